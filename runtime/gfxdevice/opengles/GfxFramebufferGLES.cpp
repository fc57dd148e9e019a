/*
 * Manages render target binding for a GLES device through two framebuffer states. Activate records
 * the requested targets as pending, resolves their FBO and resets the pending viewport and
 * scissor; Prepare later makes pending current, binds it and acts on the surfaces' load actions.
 * FBOs are built on demand and kept in a map keyed by the GL names of the attached textures and
 * renderbuffers, so each combination is built once per context. The default back-buffer surfaces
 * stand in for any back-buffer surface a caller passes. When a surface goes away, cached FBOs
 * naming it are deleted and states using it fall back to the default targets.
 */
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"

#include "platform/cgl/CGLContext.h"
#include "runtime/gfxdevice/opengles/GfxContextGLES.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
// Unchecked downcast: callers pass surfaces created by this device. A null pointer stays null.
const RenderSurfaceGLES* AsGLES(const RenderSurfaceBase* surface)
{
    return static_cast<const RenderSurfaceGLES*>(surface);
}

// Field-by-field compare, used to skip glViewport and glScissor calls that would change nothing.
bool SameRect(const RectInt& a, const RectInt& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Sets a full-surface rect at the origin. For example, a 640x480 target gives (0,0,640,480), and a
// null surface gives a 0x0 rect.
void MarkFromSize(RectInt& rect, const RenderSurfaceBase* surface)
{
    rect = RectInt(0, 0, surface != nullptr ? surface->width : 0, surface != nullptr ? surface->height : 0);
}
} // namespace

// ---- The cache key --------------------------------------------------------------------------

GLESRenderTargetSetup::GLESRenderTargetSetup(const GfxRenderTargetSetup& setup)
{
    // A setup whose only color is a dummy surface leaves the key's color fields at their defaults.
    // It therefore shares an FBO with the same setup without that color.
    const bool onlyDummy = setup.colorCount == 1 && gles::IsDummySurface(setup.color[0]);
    if (!onlyDummy)
    {
        // The clamp keeps a negative or oversized count inside the fixed arrays. Null entries keep
        // their default names.
        colorCount = static_cast<std::uint32_t>(std::clamp(setup.colorCount, 0, kMaxSupportedRenderTargets));
        for (std::uint32_t i = 0; i < colorCount; ++i)
            if (const RenderSurfaceGLES* color = AsGLES(setup.color[i]))
            {
                colorTextureID[i] = color->textureID.m_ID;
                colorRenderbuffer[i] = color->renderbuffer;
            }
    }
    // A dummy depth counts as no depth, just like the dummy color above.
    if (setup.depth != nullptr && !gles::IsDummySurface(setup.depth))
    {
        const RenderSurfaceGLES* depth = AsGLES(setup.depth);
        hasDepth = true;
        depthTextureID = depth->textureID.m_ID;
        depthRenderbuffer = depth->renderbuffer;
        stencilRenderbuffer = depth->stencilRenderbuffer;
    }
    mipLevel = static_cast<std::uint32_t>(setup.mipLevel);
    depthSlice = setup.depthSlice;
    cubemapFace = setup.cubemapFace;
}

// Lexicographic order for the FBO map: color count, then each color's texture and renderbuffer,
// then whether there is depth (no depth sorts first). Depth names are compared only when both keys
// have depth, then mip, slice and face. Entries past colorCount are never compared.
bool GLESRenderTargetSetup::operator<(const GLESRenderTargetSetup& o) const
{
    if (colorCount != o.colorCount)
        return colorCount < o.colorCount;
    for (std::uint32_t i = 0; i < colorCount; ++i)
    {
        if (colorTextureID[i] != o.colorTextureID[i])
            return colorTextureID[i] < o.colorTextureID[i];
        if (colorRenderbuffer[i] != o.colorRenderbuffer[i])
            return colorRenderbuffer[i] < o.colorRenderbuffer[i];
    }
    if (hasDepth != o.hasDepth)
        return !hasDepth;
    if (hasDepth)
    {
        if (depthRenderbuffer != o.depthRenderbuffer)
            return depthRenderbuffer < o.depthRenderbuffer;
        if (depthTextureID != o.depthTextureID)
            return depthTextureID < o.depthTextureID;
        if (stencilRenderbuffer != o.stencilRenderbuffer)
            return stencilRenderbuffer < o.stencilRenderbuffer;
    }
    if (mipLevel != o.mipLevel)
        return mipLevel < o.mipLevel;
    if (depthSlice != o.depthSlice)
        return depthSlice < o.depthSlice;
    return cubemapFace < o.cubemapFace;
}

// True when any nonzero GL name in the key equals the matching name of the surface. Zero names
// never match, so a surface with no texture and no renderbuffers is found by no key.
bool GLESRenderTargetSetup::References(const RenderSurfaceGLES& surface) const
{
    const std::uint32_t id = surface.textureID.m_ID;
    if (hasDepth && ((depthTextureID != 0 && depthTextureID == id) ||
                     (depthRenderbuffer != 0 && depthRenderbuffer == surface.renderbuffer) ||
                     (stencilRenderbuffer != 0 && stencilRenderbuffer == surface.stencilRenderbuffer)))
        return true;
    for (std::uint32_t i = 0; i < colorCount; ++i)
        if ((colorTextureID[i] != 0 && colorTextureID[i] == id) ||
            (colorRenderbuffer[i] != 0 && colorRenderbuffer[i] == surface.renderbuffer))
            return true;
    return false;
}

namespace gles
{
// Builds a single-target setup: one color if given, mip 0, face -1, slice 0, and zero flags and
// depth actions.
void FillRenderTargetSetup(GfxRenderTargetSetup* setup, RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    *setup = GfxRenderTargetSetup();
    setup->color[0] = color;
    setup->depth = depth;
    setup->colorCount = color != nullptr ? 1 : 0;
    setup->mipLevel = 0;
    setup->cubemapFace = -1;
    setup->depthSlice = 0;
    setup->flags = 0;
    setup->depthLoadAction = 0;
    setup->depthStoreAction = 0;
}

// Dereferences the device straight away, so a GLES device must exist when this is called.
GfxFramebufferGLES& GetFramebufferGLES()
{
    return GetGfxDeviceGLES()->GetFramebuffer();
}
} // namespace gles

// ---- Construction ---------------------------------------------------------------------

GfxFramebufferGLES::GfxFramebufferGLES(ApiGLES& api, void* owner) : m_Owner(owner), m_Api(&api)
{
    // Both default surfaces describe the back buffer as a single-sampled 2D target. Their sizes
    // are filled in later by SetupDefaultFramebuffer.
    for (RenderSurfaceGLES* surface : {&m_DefaultColor, &m_DefaultDepth})
    {
        surface->samples = 1;
        surface->dim = kTexDim2D;
        surface->backBuffer = true;
    }
    m_DefaultColor.colorSurface = true;
    ResetDefaultSetup();
    // Both states start on the default targets.
    m_Current.setup = m_DefaultSetup;
    m_Pending.setup = m_DefaultSetup;
}

// Releases the blit quad only if its program exists and some GL context is current to issue the
// deletes in.
GfxFramebufferGLES::~GfxFramebufferGLES()
{
    // The quad's program and buffers are shared with the other contexts: they go now, the
    // FBOs die with this context.
    if (m_BlitQuad.program != 0 && CGLGetCurrentContext() != nullptr)
        gles::UninitializeBlitFramebuffer(m_BlitQuad);
}

void GfxFramebufferGLES::ResetDefaultSetup()
{
    gles::FillRenderTargetSetup(&m_DefaultSetup, &m_DefaultColor, &m_DefaultDepth);
}

// Runs the blit initializer (alpha copy, no color-space conversion) on each request, then returns
// the quad that the destructor and Invalidate release.
gles::BlitFramebufferDrawQuad& GfxFramebufferGLES::BlitQuad()
{
    gles::InitializeBlitFramebuffer(m_BlitQuad, gles::kBlitFramebufferAlphaCopy, gles::kBlitFramebufferColorSpaceNone);
    return m_BlitQuad;
}

// ---- Pending and current state ----------------------------------------------------------

void GfxFramebufferGLES::Activate(const GfxRenderTargetSetup& setup)
{
    // The default setup must be in the cache before any lookup, so a back-buffer setup resolves to
    // m_DefaultFBO rather than to a newly built FBO.
    EnsureDefaultFBOInited();
    // Before leaving the current targets, it discards those whose store action is DontCare and
    // resets them to Store. A discard request thus applies to one pass only.
    bool colors[kMaxSupportedRenderTargets] = {};
    bool any = false;
    const int count = std::clamp(m_Current.setup.colorCount, 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < count; ++i)
        if (RenderSurfaceBase* color = m_Current.setup.color[i])
        {
            colors[i] = color->storeAction == kGfxRTStoreActionDontCare;
            any = any || colors[i];
            color->storeAction = kGfxRTStoreActionStore;
        }
    bool depth = false;
    if (RenderSurfaceBase* surface = m_Current.setup.depth)
    {
        depth = surface->storeAction == kGfxRTStoreActionDontCare;
        any = any || depth;
        surface->storeAction = kGfxRTStoreActionStore;
    }
    // Invalidation runs while the old FBO is still current, since the new one is bound only by
    // Prepare.
    if (any)
        InvalidateAttachments(colors, depth, false);

    m_Pending.setup = setup;
    m_Pending.valid = true;
    // A back-buffer surface is swapped for the device's own default surface so its key matches the
    // cached default FBO.
    if (m_Pending.setup.color[0] != nullptr && m_Pending.setup.color[0]->backBuffer)
        m_Pending.setup.color[0] = &m_DefaultColor;
    if (m_Pending.setup.depth != nullptr && m_Pending.setup.depth->backBuffer)
        m_Pending.setup.depth = &m_DefaultDepth;
    m_Dirty = true;
    // Viewport and scissor reset to the full size of the first color, or of the depth when there
    // is no color. SetViewport and SetScissor may narrow them before Prepare.
    const RenderSurfaceBase* sizeOf = m_Pending.setup.color[0] != nullptr ? m_Pending.setup.color[0] : m_Pending.setup.depth;
    MarkFromSize(m_Pending.viewport, sizeOf);
    MarkFromSize(m_Pending.scissor, sizeOf);
    // The FBO is resolved now, and built if new, but binding waits for Prepare.
    m_Pending.fbo = GetFramebufferName(m_Pending.setup);
}

// Picks the default, pending or current setup and edits it in place when dontCareLoad is set. The
// setup and its first color and depth surfaces are then marked as not needing their old contents.
void GfxFramebufferGLES::Activate(Builtin builtin, bool dontCareLoad)
{
    GfxRenderTargetSetup& setup = builtin == kDefault   ? m_DefaultSetup
                                  : builtin == kPending ? m_Pending.setup
                                                        : m_Current.setup;
    if (dontCareLoad)
    {
        setup.colorLoadAction[0] = kGfxRTLoadActionDontCare;
        setup.depthLoadAction = kGfxRTLoadActionDontCare;
        if (setup.color[0] != nullptr)
            setup.color[0]->loadAction = kGfxRTLoadActionDontCare;
        if (setup.depth != nullptr)
            setup.depth->loadAction = kGfxRTLoadActionDontCare;
    }
    // Activate writes m_Pending.setup, which setup may be. Passing a copy keeps the argument apart
    // from that member.
    const GfxRenderTargetSetup copy = setup;
    Activate(copy);
}

void GfxFramebufferGLES::Prepare()
{
    // There is nothing to do until an Activate or a context event has marked the state dirty.
    if (!m_Dirty)
        return;
    // From here on m_Current names the new targets, so the loops below read the surfaces about to
    // be rendered to.
    MakeCurrentFramebuffer(kPending);
    // Mip generations queued by earlier passes run with the new FBO bound, before this pass's
    // targets queue their own below.
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->ProcessPendingMipGens();

    // Load actions are consumed: each is read and then reset to Load, so DontCare affects only the
    // first Prepare after it was set.
    int depthLoad = kGfxRTLoadActionLoad;
    if (RenderSurfaceBase* depth = m_Current.setup.depth)
    {
        depthLoad = depth->loadAction;
        depth->loadAction = kGfxRTLoadActionLoad;
    }
    bool colors[kMaxSupportedRenderTargets] = {};
    const int count = std::clamp(m_Current.setup.colorCount, 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < count; ++i)
        if (RenderSurfaceBase* color = m_Current.setup.color[i])
        {
            colors[i] = color->loadAction == kGfxRTLoadActionDontCare;
            color->loadAction = kGfxRTLoadActionLoad;
            // Mip generation is queued for this pass's auto-mip targets and runs when a later
            // Prepare switches away.
            if ((color->flags & kSurfaceGLESMipmaps) != 0 && (color->flags & kSurfaceGLESAutoGenerateMips) != 0)
                if (GfxDeviceGLES* device = GetGfxDeviceGLES())
                    device->AddPendingMipGen(color);
        }
    const GraphicsCapsGLES& gles = m_Api->GetCaps().gles;
    const bool depthDontCare = depthLoad == kGfxRTLoadActionDontCare;
    // Depending on the device caps, DontCare attachments are discarded or cleared (color to opaque
    // black, depth to 1, stencil to 0). The clear covers only the first color, and depth and
    // stencil share one flag.
    if (gles.invalidateOnDontCareLoad)
        InvalidateAttachments(colors, depthDontCare, false);
    if (gles.clearOnDontCareLoad)
        gles::ClearCurrentFramebuffer(m_Api, colors[0], depthDontCare, depthDontCare, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    m_Dirty = false;
}

// kCurrent keeps the setup and FBO and only re-binds them. Every path then syncs viewport and
// scissor to the pending rects, calling GL only for changes, because m_Current tracks what GL was
// last given.
void GfxFramebufferGLES::MakeCurrentFramebuffer(Builtin builtin)
{
    if (builtin == kPending)
    {
        m_Current.setup = m_Pending.setup;
        m_Current.fbo = m_Pending.fbo;
    }
    else if (builtin == kDefault)
    {
        m_Current.setup = m_DefaultSetup;
        m_Current.fbo = m_DefaultFBO;
    }
    m_Current.valid = true;
    m_Api->BindFramebuffer(gl::kDrawFramebuffer, m_Current.fbo);
    if (!SameRect(m_Current.viewport, m_Pending.viewport))
    {
        m_Current.viewport = m_Pending.viewport;
        m_Api->glViewport(m_Current.viewport.x, m_Current.viewport.y, m_Current.viewport.width,
                          m_Current.viewport.height);
    }
    if (!SameRect(m_Current.scissor, m_Pending.scissor))
    {
        m_Current.scissor = m_Pending.scissor;
        m_Api->glScissor(m_Current.scissor.x, m_Current.scissor.y, m_Current.scissor.width, m_Current.scissor.height);
    }
}

// While dirty, only the pending rect changes and MakeCurrentFramebuffer applies it later.
// Otherwise a differing rect goes straight to GL.
void GfxFramebufferGLES::SetViewport(const RectInt& rect)
{
    m_Pending.viewport = rect;
    if (m_Dirty || SameRect(m_Current.viewport, rect))
        return;
    m_Current.viewport = rect;
    m_Api->glViewport(rect.x, rect.y, rect.width, rect.height);
}

// Follows the same rule as SetViewport, for the scissor rect.
void GfxFramebufferGLES::SetScissor(const RectInt& rect)
{
    m_Pending.scissor = rect;
    if (m_Dirty || SameRect(m_Current.scissor, rect))
        return;
    m_Current.scissor = rect;
    m_Api->glScissor(rect.x, rect.y, rect.width, rect.height);
}

void GfxFramebufferGLES::Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, int stencil, bool)
{
    RenderSurfaceBase* pendingColor = m_Pending.setup.colorCount > 0 ? m_Pending.setup.color[0] : nullptr;
    // When the pending viewport covers the whole first color target, DontCare loads are turned to
    // Load, so Prepare neither discards nor clears before this clear. For example, (0,0,1024,512)
    // on a 1024x512 target qualifies, while (0,0,512,512) leaves them as they are.
    if (m_Api->GetCaps().gles.clearOnDontCareLoad && m_Dirty && pendingColor != nullptr &&
        m_Pending.viewport.x == 0 && m_Pending.viewport.y == 0 && m_Pending.viewport.width == pendingColor->width &&
        m_Pending.viewport.height == pendingColor->height)
    {
        pendingColor->loadAction = kGfxRTLoadActionLoad;
        if (m_Pending.setup.depth != nullptr)
            m_Pending.setup.depth->loadAction = kGfxRTLoadActionLoad;
    }
    Prepare();
    const RenderSurfaceBase* currentColor = m_Current.setup.colorCount > 0 ? m_Current.setup.color[0] : nullptr;
    const RenderSurfaceBase* currentDepth = m_Current.setup.depth;
    // Dummy surfaces are never cleared. Stencil is cleared only on the back buffer or on a surface
    // whose format has stencil.
    const bool clearColor = (flags & kGfxClearColor) != 0 && currentColor != nullptr && !gles::IsDummySurface(currentColor);
    const bool depthUsable = currentDepth != nullptr && !gles::IsDummySurface(currentDepth);
    const bool clearDepth = (flags & kGfxClearDepth) != 0 && depthUsable;
    const bool clearStencil = (flags & kGfxClearStencil) != 0 && depthUsable &&
                              (currentDepth->backBuffer || IsStencilFormat(AsGLES(currentDepth)->format));
    gles::ClearCurrentFramebuffer(m_Api, clearColor, clearDepth, clearStencil, color, depth, stencil);
}

// ---- Framebuffer objects ---------------------------------------------------------------

void GfxFramebufferGLES::AttachToFramebuffer(const GfxRenderTargetSetup& setup, const RenderSurfaceGLES* surface,
                                             GLenum attachment, GLuint texture, GLenum target, int textureMipCount,
                                             bool multiview)
{
    ApiGLES& api = *m_Api;
    const GraphicsCapsGLES& gles = api.GetCaps().gles;
    const GLenum fbTarget = gles.framebufferTarget != 0 ? static_cast<GLenum>(gles.framebufferTarget) : GL_FRAMEBUFFER;
    int level = setup.mipLevel;
    // Without render-to-mip support the level drops to 0 with a warning. It is then clamped to the
    // texture's levels: mip 5 on a 3-level texture attaches level 2, and a record with no levels
    // gives 0.
    if (level != 0 && !gles.hasRenderToMipLevels)
    {
        WarningString("Warning: Rendering to mipmap levels other than zero is not supported on this device");
        level = 0;
    }
    level = std::clamp(level, 0, std::max(0, textureMipCount - 1));
    switch (surface->dim)
    {
    case kTexDimCube:
        // Slice -1 means a layered attach of all faces when glFramebufferTexture exists. Otherwise
        // a single face is attached, with the index clamped to 0..5, so face -1 selects +X.
        if (setup.depthSlice == -1 && api.glFramebufferTexture != nullptr)
            api.glFramebufferTexture(fbTarget, attachment, texture, level);
        else
        {
            const int face = std::clamp(setup.cubemapFace, 0, 5);
            api.glFramebufferTexture2D(fbTarget, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face),
                                       texture, level);
        }
        break;
    case kTexDim2DArray:
        // Multiview attaches surface->depth views starting at layer 0, multisampled when the
        // surface has 2 or more samples and the device allows it. Without this path a 2D array
        // follows the layer rules below.
        if (setup.depthSlice == -1 && multiview && gles.hasMultiview && api.glFramebufferTextureMultiviewOVR != nullptr)
        {
            for (GLenum point : {attachment, GLenum(GL_DEPTH_STENCIL_ATTACHMENT)})
            {
                if (surface->samples >= 2 && gles.hasMultiviewMultisampleRenderToTexture)
                    api.glFramebufferTextureMultisampleMultiviewOVR(GL_DRAW_FRAMEBUFFER, point, texture, level,
                                                                    surface->samples, 0, surface->depth);
                else
                    api.glFramebufferTextureMultiviewOVR(GL_DRAW_FRAMEBUFFER, point, texture, level, 0, surface->depth);
                // After a stencil attachment the depth-stencil point is attached too. Any other
                // attachment stops after one attach.
                if (attachment != GL_STENCIL_ATTACHMENT)
                    break;
            }
            break;
        }
        [[fallthrough]];
    case kTexDim3D:
    case kTexDimCubeArray:
        // Slice -1 attaches all layers, or layer 0 when no layered attach exists. Any other slice
        // attaches just that layer.
        if (setup.depthSlice == -1)
        {
            if (api.glFramebufferTexture != nullptr)
                api.glFramebufferTexture(fbTarget, attachment, texture, level);
            else
                api.glFramebufferTextureLayer(fbTarget, attachment, texture, level, 0);
        }
        else
            api.glFramebufferTextureLayer(fbTarget, attachment, texture, level, setup.depthSlice);
        break;
    default:
        // 2D targets: a multisample texture uses its own target, and a multisampled surface on a
        // device with multisampled render-to-texture is attached with its sample count. Otherwise
        // a plain attach keeps the record's target only when it is 2D multisample.
        if ((surface->flags & kSurfaceGLESMultisampleTexture) != 0)
            api.glFramebufferTexture2D(fbTarget, attachment, GL_TEXTURE_2D_MULTISAMPLE, texture, level);
        else if (surface->samples >= 2 && gles.hasMultisampleRenderToTexture &&
                 api.glFramebufferTexture2DMultisample != nullptr)
            api.glFramebufferTexture2DMultisample(fbTarget, attachment, GL_TEXTURE_2D, texture, level, surface->samples);
        else
            api.glFramebufferTexture2D(fbTarget, attachment, target == GL_TEXTURE_2D_MULTISAMPLE ? target : GL_TEXTURE_2D,
                                       texture, level);
        break;
    }
}

gl::FramebufferHandle GfxFramebufferGLES::GetFramebufferName(const GfxRenderTargetSetup& setup)
{
    // A cache hit returns the FBO built earlier for the same GL names. Load and store actions are
    // not in the key, so they never cause a rebuild.
    const GLESRenderTargetSetup key(setup);
    if (auto found = m_FBOCache.find(key); found != m_FBOCache.end())
        return found->second;

    ApiGLES& api = *m_Api;
    const GraphicsCapsGLES& gles = api.GetCaps().gles;
    const GLenum fbTarget = gles.framebufferTarget != 0 ? static_cast<GLenum>(gles.framebufferTarget) : GL_FRAMEBUFFER;
    // The previous draw binding is saved and restored at the end, so building an FBO changes
    // neither GL's binding nor m_Current.
    const gl::FramebufferHandle fbo = api.CreateFramebuffer();
    const gl::FramebufferHandle previous = api.GetFramebufferBinding(gl::kDrawFramebuffer);
    api.BindFramebuffer(gl::kDrawFramebuffer, fbo);

    bool multiview = false;
    GLenum drawBuffers[kMaxSupportedRenderTargets] = {};
    for (std::uint32_t i = 0; i < key.colorCount; ++i)
    {
        const RenderSurfaceGLES* color = AsGLES(setup.color[i]);
        // Missing or dummy colors get GL_NONE, so draw buffer i still lines up with attachment i.
        // For example, colors {A, dummy, C} give {ATTACHMENT0, NONE, ATTACHMENT2}.
        drawBuffers[i] = GL_NONE;
        if (color == nullptr || gles::IsDummySurface(color))
            continue;
        drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        const GLESTexture* record = TextureIdMapGLES_Find(color->textureID);
        // A surface with a known texture and a format attaches the texture. Anything else attaches
        // its renderbuffer.
        if (record != nullptr && record->texture != 0 && color->format != kFormatNone)
            AttachToFramebuffer(setup, color, GL_COLOR_ATTACHMENT0 + i, record->texture, record->target,
                                record->mipCount, (color->flags & kSurfaceGLESMultiview) != 0);
        else
            api.glFramebufferRenderbuffer(fbTarget, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, color->renderbuffer);
        // Any multiview color makes the depth attachment multiview too.
        multiview = multiview || (color->flags & kSurfaceGLESMultiview) != 0;
    }
    if (key.hasDepth)
    {
        const RenderSurfaceGLES* depth = AsGLES(setup.depth);
        const GLESTexture* record = TextureIdMapGLES_Find(depth->textureID);
        const bool stencil = IsStencilFormat(depth->format);
        // For a depth texture with stencil, the stencil comes from the separate stencil
        // renderbuffer if there is one, otherwise from the same texture. Without stencil, or when
        // the device keeps no stencil in depth textures, the stencil point is cleared.
        if (record != nullptr && record->texture != 0)
        {
            AttachToFramebuffer(setup, depth, GL_DEPTH_ATTACHMENT, record->texture, record->target, record->mipCount,
                                multiview);
            if (stencil && !gles.noStencilInDepthTexture)
            {
                if (depth->stencilRenderbuffer != 0)
                    api.glFramebufferRenderbuffer(fbTarget, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                                  depth->stencilRenderbuffer);
                else
                    AttachToFramebuffer(setup, depth, GL_STENCIL_ATTACHMENT, record->texture, record->target,
                                        record->mipCount, multiview);
            }
            else
                api.glFramebufferTexture2D(fbTarget, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        }
        else
        {
            api.glFramebufferRenderbuffer(fbTarget, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
            // Renderbuffer path: a stencil format uses the separate stencil renderbuffer, or
            // failing that the depth renderbuffer itself. Name 0 detaches the stencil.
            const GLuint stencilName =
                stencil ? (depth->stencilRenderbuffer != 0 ? depth->stencilRenderbuffer : depth->renderbuffer) : 0;
            api.glFramebufferRenderbuffer(fbTarget, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilName);
        }
    }
    // Draw buffers follow the color count. A color-less FBO gets a single GL_NONE on devices that
    // ask for it.
    if (key.colorCount > 0 && gles.hasDrawBuffers)
        api.BindFramebufferDrawBuffers(fbo, static_cast<int>(key.colorCount), drawBuffers);
    else if (key.colorCount == 0 && gles.drawBuffersNoneWithoutColor)
    {
        const GLenum none = GL_NONE;
        api.BindFramebufferDrawBuffers(fbo, 1, &none);
    }

    // The FBO is labeled only when every non-dummy surface carries the same label in its first 128
    // bytes. For example, two colors labeled alike plus a differently labeled depth give no label.
    if (gles.hasDebugLabel)
    {
        char shared[128] = {};
        bool read = false;
        bool equal = true;
        auto visit = [&](const RenderSurfaceGLES* surface) {
            if (surface == nullptr || gles::IsDummySurface(surface) || !equal)
                return;
            char label[128] = {};
            int length = 0;
            const GLESTexture* record = surface->textureID.IsValid() ? TextureIdMapGLES_Find(surface->textureID) : nullptr;
            if (record != nullptr)
                api.GetDebugLabel(gl::kTexture, record->texture, sizeof(label), &length, label);
            else if (surface->renderbuffer != 0)
                api.GetDebugLabel(gl::kRenderbuffer, surface->renderbuffer, sizeof(label), &length, label);
            if (!read)
                std::memcpy(shared, label, sizeof(shared));
            else if (std::strncmp(shared, label, sizeof(shared)) != 0)
                equal = false;
            read = true;
        };
        for (std::uint32_t i = 0; i < key.colorCount; ++i)
            visit(AsGLES(setup.color[i]));
        if (key.hasDepth)
            visit(AsGLES(setup.depth));
        if (read && equal)
            api.DebugLabel(gl::kFramebuffer, fbo.name, shared);
    }

    // The binding is restored, then the new FBO is cached under the key that missed at the top.
    api.BindFramebuffer(gl::kDrawFramebuffer, previous);
    m_FBOCache.emplace(key, fbo);
    return fbo;
}

// Builds or finds a single-color FBO at mip 0 with no depth, through the same cache.
gl::FramebufferHandle GfxFramebufferGLES::GetFramebufferNameFromColorAttachment(RenderSurfaceBase* surface)
{
    GfxRenderTargetSetup setup;
    gles::FillRenderTargetSetup(&setup, surface, nullptr);
    return GetFramebufferName(setup);
}

gl::FramebufferHandle GfxFramebufferGLES::GetFramebufferNameFromDepthAttachment(RenderSurfaceBase* surface)
{
    GfxRenderTargetSetup setup;
    gles::FillRenderTargetSetup(&setup, nullptr, surface);
    return GetFramebufferName(setup);
}

// ---- Discards ---------------------------------------------------------------------------

void GfxFramebufferGLES::InvalidateAttachments(const bool* colors, bool depth, bool separateStencil)
{
    ApiGLES& api = *m_Api;
    // Does nothing on devices without framebuffer invalidation.
    if (!api.GetCaps().gles.hasInvalidateFramebuffer || api.glInvalidateFramebuffer == nullptr)
        return;
    // Room for 8 colors plus depth and stencil. The color loop stops at 8 entries.
    GLenum list[10];
    int count = 0;
    // FBO name 0 is the window-system framebuffer, which takes GL_COLOR, GL_DEPTH and GL_STENCIL
    // instead of attachment points.
    const bool windowSystem = m_Current.fbo.name == 0;
    const int colorCount = std::clamp(m_Current.setup.colorCount, 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < colorCount && count < 8; ++i)
        if (colors != nullptr && colors[i])
            list[count++] = windowSystem ? GLenum(GL_COLOR) : GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    // There, depth is discarded only when the current depth surface has a depth format. A null
    // depth drops the request.
    if (depth && windowSystem)
    {
        const RenderSurfaceBase* surface = m_Current.setup.depth;
        depth = surface != nullptr && IsDepthFormat(AsGLES(surface)->format);
    }
    if (depth)
    {
        // No caller asks for a separate stencil (the capability behind it is never set): the
        // stencil joins the same list.
        (void)separateStencil;
        list[count++] = windowSystem ? GLenum(GL_DEPTH) : GLenum(GL_DEPTH_ATTACHMENT);
        list[count++] = windowSystem ? GLenum(GL_STENCIL) : GLenum(GL_STENCIL_ATTACHMENT);
    }
    // GL_FRAMEBUFFER names the draw binding, so the discard hits whatever FBO is bound there.
    if (count > 0)
        api.glInvalidateFramebuffer(GL_FRAMEBUFFER, count, list);
}

// Discards the current targets whose store action is DontCare and resets them to Store, like the
// first step of Activate.
void GfxFramebufferGLES::InvalidateAttachments()
{
    bool colors[kMaxSupportedRenderTargets] = {};
    const int count = std::clamp(m_Current.setup.colorCount, 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < count; ++i)
        if (RenderSurfaceBase* color = m_Current.setup.color[i])
        {
            colors[i] = color->storeAction == kGfxRTStoreActionDontCare;
            color->storeAction = kGfxRTStoreActionStore;
        }
    bool depth = false;
    if (RenderSurfaceBase* surface = m_Current.setup.depth)
    {
        depth = surface->storeAction == kGfxRTStoreActionDontCare;
        surface->storeAction = kGfxRTStoreActionStore;
    }
    InvalidateAttachments(colors, depth, false);
}

void GfxFramebufferGLES::TryInvalidateDepthStencilBuffer(bool onlyIfDefault, bool separateStencil)
{
    if (!m_Api->GetCaps().gles.hasInvalidateFramebuffer)
        return;
    // With onlyIfDefault it acts only while the default FBO is current; both names being 0 also
    // counts as a match. Colors are never discarded here.
    if (onlyIfDefault && !((m_Current.fbo.name == 0 && m_DefaultFBO.name == 0) || m_Current.fbo == m_DefaultFBO))
        return;
    const bool none[kMaxSupportedRenderTargets] = {};
    InvalidateAttachments(none, true, separateStencil);
}

// Only marks the surface. Its store becomes DontCare when it is a pending target and the device
// can invalidate, so the next switch away discards it. Its load becomes DontCare on tiled GPUs, so
// the next Prepare may discard or clear instead.
void GfxFramebufferGLES::DiscardContents(RenderSurfaceHandle& handle) const
{
    RenderSurfaceBase* surface = handle.object;
    if (surface == nullptr)
        return;
    bool inPending = false;
    if (surface->colorSurface)
    {
        for (int i = 0; i < std::clamp(m_Pending.setup.colorCount, 0, kMaxSupportedRenderTargets); ++i)
            inPending = inPending || m_Pending.setup.color[i] == surface;
    }
    else
        inPending = m_Pending.setup.depth == surface;
    const GraphicsCapsGLES& gles = m_Api->GetCaps().gles;
    surface->storeAction = inPending && gles.hasInvalidateFramebuffer ? kGfxRTStoreActionDontCare : kGfxRTStoreActionStore;
    surface->loadAction = gles.hasTiledGPU ? kGfxRTLoadActionDontCare : kGfxRTLoadActionLoad;
}

// ---- Surfaces going away ------------------------------------------------------------------

void GfxFramebufferGLES::DeleteCachedFramebuffer(std::map<GLESRenderTargetSetup, gl::FramebufferHandle>::iterator& it)
{
    // Binds the FBO and detaches every attachment point the key used before deleting it. Entries
    // with name 0 are only dropped from the map. The iterator moves to the next entry, so callers
    // loop without incrementing.
    ApiGLES& api = *m_Api;
    const GraphicsCapsGLES& gles = api.GetCaps().gles;
    const GLenum fbTarget = gles.framebufferTarget != 0 ? static_cast<GLenum>(gles.framebufferTarget) : GL_FRAMEBUFFER;
    gl::FramebufferHandle fbo = it->second;
    if (fbo.name != 0)
    {
        api.BindFramebuffer(gl::kDrawFramebuffer, fbo);
        for (std::uint32_t i = 0; i < it->first.colorCount; ++i)
            api.glFramebufferTexture2D(fbTarget, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        if (it->first.hasDepth)
        {
            api.glFramebufferRenderbuffer(fbTarget, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            api.glFramebufferRenderbuffer(fbTarget, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        }
        api.DeleteFramebuffer(fbo, m_DefaultFBO);
    }
    it = m_FBOCache.erase(it);
}

void GfxFramebufferGLES::ReleaseFramebuffer(RenderSurfaceBase* base, GfxContextGLES* contexts)
{
    RenderSurfaceGLES* surface = static_cast<RenderSurfaceGLES*>(base);
    // The surface goes onto the contexts' deferred list, and its pending mip generation is
    // cancelled, before its names go away.
    if (contexts != nullptr)
        contexts->AddRenderSurfaceToDeferredFBOInvalidateList(surface);
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->CancelPendingMipGen(surface);

    ApiGLES& api = *m_Api;
    // The remembered binding is restored unless its FBO was deleted. Either way m_Current.fbo
    // becomes what GL now reports.
    const gl::FramebufferHandle remembered = api.GetFramebufferBinding(gl::kDrawFramebuffer);
    bool rememberedDeleted = false;
    for (auto it = m_FBOCache.begin(); it != m_FBOCache.end();)
    {
        if (!it->first.References(*surface))
        {
            ++it;
            continue;
        }
        rememberedDeleted = rememberedDeleted || it->second == remembered;
        DeleteCachedFramebuffer(it);
    }
    if (!rememberedDeleted)
        api.BindFramebuffer(gl::kDrawFramebuffer, remembered);
    m_Current.fbo = api.GetFramebufferBinding(gl::kDrawFramebuffer);

    // A state becomes invalid if its key names any GL name of the surface.
    m_Pending.valid = !GLESRenderTargetSetup(m_Pending.setup).References(*surface);
    m_Current.valid = !GLESRenderTargetSetup(m_Current.setup).References(*surface);
    // A setup that names the record itself (a surface without GL names) goes too.
    for (FramebufferState* state : {&m_Pending, &m_Current})
    {
        for (int i = 0; i < std::clamp(state->setup.colorCount, 0, kMaxSupportedRenderTargets); ++i)
            if (state->setup.color[i] == base)
                state->valid = false;
        if (state->setup.depth == base)
            state->valid = false;
    }
    // Only the targets the device was last asked for are the active ones: a bound state that
    // merely waits for the next Prepare to move on falls back without a word.
    if (!m_Pending.valid)
        ErrorString("RenderTexture warning: Destroying active render texture. Switching to main context.");
    if (!m_Pending.valid || !m_Current.valid)
        FallBackToValidState();
    // The surface is destroyed last, after every cache entry and state using its names has been
    // dealt with.
    gles::DestroyRenderSurface(m_Api, surface);
}

void GfxFramebufferGLES::FallBackToValidState()
{
    // If current is invalid and pending valid, pending becomes current. If both are invalid, the
    // default targets are bound and made pending too. If only pending is invalid, the default
    // becomes pending and the bound FBO stays until Prepare.
    if (!m_Current.valid)
    {
        if (m_Pending.valid)
            MakeCurrentFramebuffer(kPending);
        else
        {
            MakeCurrentFramebuffer(kDefault);
            Activate(m_DefaultSetup);
        }
    }
    else if (!m_Pending.valid)
        Activate(m_DefaultSetup);
}

// Removes the surface from both states, keeping the other colors in order, and invalidates any
// state it was in. For example, colors {A, B, C} without B become {A, C} with count 2. Its nonzero
// GL names are queued for ProcessInvalidatedRenderSurfaces.
void GfxFramebufferGLES::AddRenderSurfaceToDeferredFBOInvalidateList(const RenderSurfaceGLES* surface)
{
    for (FramebufferState* state : {&m_Pending, &m_Current})
    {
        GfxRenderTargetSetup& setup = state->setup;
        int count = std::clamp(setup.colorCount, 0, kMaxSupportedRenderTargets);
        bool removed = false;
        for (int i = 0; i < count;)
        {
            if (setup.color[i] == surface)
            {
                for (int j = i; j + 1 < count; ++j)
                    setup.color[j] = setup.color[j + 1];
                setup.color[--count] = nullptr;
                removed = true;
            }
            else
                ++i;
        }
        setup.colorCount = count;
        if (setup.depth == surface)
        {
            setup.depth = nullptr;
            removed = true;
        }
        if (removed)
            state->valid = false;
    }
    if (surface->textureID.IsValid())
        m_DeferredTextureIDs.push_back(surface->textureID);
    if (surface->renderbuffer != 0)
        m_DeferredRenderbuffers.push_back(surface->renderbuffer);
    if (surface->stencilRenderbuffer != 0)
        m_DeferredRenderbuffers.push_back(surface->stencilRenderbuffer);
}

// Runs from ActiveContextChanged. It drops every cached FBO naming a queued texture or
// renderbuffer, then frees the lists' storage.
void GfxFramebufferGLES::ProcessInvalidatedRenderSurfaces()
{
    for (const TextureID& id : m_DeferredTextureIDs)
        CleanupFBOMapForTextureID(id);
    for (const GLuint& renderbuffer : m_DeferredRenderbuffers)
        CleanupFBOMapForRBID(renderbuffer);
    m_DeferredTextureIDs.clear();
    m_DeferredTextureIDs.shrink_to_fit();
    m_DeferredRenderbuffers.clear();
    m_DeferredRenderbuffers.shrink_to_fit();
}

void GfxFramebufferGLES::CleanupFBOMapForTextureID(const TextureID& id)
{
    for (auto it = m_FBOCache.begin(); it != m_FBOCache.end();)
    {
        const GLESRenderTargetSetup& key = it->first;
        // Only the depth and color texture IDs are checked here. Renderbuffer names go through
        // CleanupFBOMapForRBID.
        bool match = key.hasDepth && key.depthTextureID == id.m_ID;
        for (std::uint32_t i = 0; i < key.colorCount && !match; ++i)
            match = key.colorTextureID[i] == id.m_ID;
        if (match)
            DeleteCachedFramebuffer(it);
        else
            ++it;
    }
}

void GfxFramebufferGLES::CleanupFBOMapForRBID(const unsigned& renderbuffer)
{
    for (auto it = m_FBOCache.begin(); it != m_FBOCache.end();)
    {
        const GLESRenderTargetSetup& key = it->first;
        bool match = false;
        // Entries with FBO name 0 are never matched, so a window-system mapping survives.
        if (it->second.name != 0)
        {
            match = key.hasDepth && (key.depthRenderbuffer == renderbuffer || key.stencilRenderbuffer == renderbuffer);
            for (std::uint32_t i = 0; i < key.colorCount && !match; ++i)
                match = key.colorRenderbuffer[i] == renderbuffer;
        }
        if (match)
            DeleteCachedFramebuffer(it);
        else
            ++it;
    }
}

// ---- Context events and the default framebuffer -----------------------------------------

void GfxFramebufferGLES::ActiveContextChanged(RenderSurfaceBase** outColor, RenderSurfaceBase** outDepth)
{
    // The default surfaces and FBO are re-registered for the new context first.
    SetupDefaultFramebuffer(outColor, outDepth, m_DefaultFBO);
    m_Dirty = true;
    // GL's real binding is read back and viewport and scissor are zeroed, so the next
    // MakeCurrentFramebuffer re-issues any non-empty rect. m_Dirty makes the next Prepare rebind.
    m_Current.fbo = m_Api->GetFramebufferBinding(gl::kDrawFramebuffer);
    m_Current.viewport = RectInt(0, 0, 0, 0);
    m_Current.scissor = RectInt(0, 0, 0, 0);
    if (!m_Pending.valid || !m_Current.valid)
        FallBackToValidState();
    // Deferred cache cleanup runs last, now that this context is the active one.
    ProcessInvalidatedRenderSurfaces();
}

// Applies the same state reset as a context change, but leaves the cache and the default surfaces
// alone.
void GfxFramebufferGLES::InvalidateActiveFramebufferState()
{
    m_Dirty = true;
    m_Current.fbo = m_Api->GetFramebufferBinding(gl::kDrawFramebuffer);
    m_Current.viewport = RectInt(0, 0, 0, 0);
    m_Current.scissor = RectInt(0, 0, 0, 0);
}

void GfxFramebufferGLES::Invalidate()
{
    // Drops every cache entry, then re-adds the default entry by clearing the flag first. The blit
    // quad is released as well.
    m_FBOCache.clear();
    m_DefaultFBOInited = false;
    EnsureDefaultFBOInited();
    gles::UninitializeBlitFramebuffer(m_BlitQuad);
}

// Resets both default surfaces to an empty back buffer, registers fbo under the default key and
// sizes the surfaces from the screen. The out pointers, when given, receive those surfaces.
void GfxFramebufferGLES::SetupDefaultFramebuffer(RenderSurfaceBase** outColor, RenderSurfaceBase** outDepth,
                                                 gl::FramebufferHandle fbo)
{
    for (RenderSurfaceGLES* surface : {&m_DefaultColor, &m_DefaultDepth})
    {
        surface->textureID = TextureID();
        surface->width = surface->height = surface->depth = 0;
        surface->flags = 0;
        surface->samples = 1;
        surface->dim = kTexDim2D;
        surface->loadAction = kGfxRTLoadActionLoad;
        surface->storeAction = kGfxRTStoreActionStore;
        surface->backBuffer = true;
    }
    m_DefaultColor.colorSurface = true;
    m_DefaultDepth.colorSurface = false;
    ResetDefaultSetup();
    m_FBOCache[GLESRenderTargetSetup(m_DefaultSetup)] = fbo;
    m_DefaultFBO = fbo;
    UpdateDefaultFramebufferViewport();
    if (outColor != nullptr)
        *outColor = &m_DefaultColor;
    if (outDepth != nullptr)
        *outDepth = &m_DefaultDepth;
}

// Both default surfaces take the same size: the screen manager's when there is one, otherwise the
// current context's drawable.
void GfxFramebufferGLES::UpdateDefaultFramebufferViewport()
{
    int width = 0;
    int height = 0;
    if (const ScreenManager* screen = GetScreenManagerPtr())
    {
        width = screen->GetWidth();
        height = screen->GetHeight();
    }
    else
        // Without a screen manager (tests, tools) the context's own drawable says.
        CGLGetDrawableSize(CGLGetCurrentContext(), width, height);
    m_DefaultColor.width = m_DefaultDepth.width = width;
    m_DefaultColor.height = m_DefaultDepth.height = height;
}

// Copies the given surfaces' GLES fields into the default ones, so the default setup then names
// their GL objects. Their FBO, found or built through the cache, becomes the default FBO.
void GfxFramebufferGLES::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (color != nullptr && color != &m_DefaultColor)
        static_cast<RenderSurfaceGLES&>(m_DefaultColor) = *static_cast<const RenderSurfaceGLES*>(color);
    if (depth != nullptr && depth != &m_DefaultDepth)
        static_cast<RenderSurfaceGLES&>(m_DefaultDepth) = *static_cast<const RenderSurfaceGLES*>(depth);
    ResetDefaultSetup();
    const gl::FramebufferHandle fbo = GetFramebufferName(m_DefaultSetup);
    m_FBOCache[GLESRenderTargetSetup(m_DefaultSetup)] = fbo;
    m_DefaultFBO = fbo;
}

void GfxFramebufferGLES::EnsureDefaultFBOInited()
{
    // Runs once, until Invalidate clears the flag.
    if (m_DefaultFBOInited)
        return;
    m_DefaultFBOInited = true;
    m_FBOCache[GLESRenderTargetSetup(m_DefaultSetup)] = m_DefaultFBO;
    // When the default FBO has a real name, a key that names no GL objects, with one color and
    // depth, slice 0 and face -1, maps to a default-constructed handle.
    if (m_DefaultFBO.name != 0)
    {
        GLESRenderTargetSetup zero;
        zero.colorCount = 1;
        zero.hasDepth = true;
        zero.depthSlice = 0;
        zero.cubemapFace = -1;
        m_FBOCache[zero] = gl::FramebufferHandle();
    }
}
