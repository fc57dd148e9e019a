/*
 * Wraps the GL entry-point table for the device. Load resolves core names through the CGL core
 * lookup, then fills still-empty slots from extension-suffixed names. Init publishes the object in
 * gGL, stores the feature level, loads, probes caps and writes per-format support into the
 * engine's caps record. Extension questions go either to the ES2 extension string or to a sorted
 * per-context copy of the driver's list. Enable and Disable keep a bit mask so repeated calls skip
 * GL while the cache is valid. Invalidate drives GL to fixed defaults and resets every shadow
 * binding to match, so it needs the entry points that Init loads.
 */
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/DebugGLES.h"
#include "runtime/gfxdevice/opengles/GfxContextGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "platform/cgl/CGLContext.h"
#include "platform/cgl/CGLProcAddress.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Argv.h"

#include <algorithm>
#include <cstring>

// The active wrapper; Init sets it and the destructor clears it only while it still points at the
// object being destroyed.
ApiGLES* gGL = nullptr;

namespace
{
// Indexed by gl::EnabledCap, so entry i must be the enumerant for cap i; Enable and Disable also
// use the cap as a bit position in a 32-bit mask, which these 18 entries fit.
const GLenum kEnabledCapTable[gl::kEnabledCapCount] = {
    GL_BLEND,
    GL_CULL_FACE,
    GL_DEBUG_OUTPUT,
    GL_DEBUG_OUTPUT_SYNCHRONOUS,
    GL_DEPTH_TEST,
    GL_DITHER,
    GL_FRAMEBUFFER_SRGB,
    GL_LINE_SMOOTH,
    GL_MULTISAMPLE,
    GL_POLYGON_OFFSET_FILL,
    GL_POLYGON_OFFSET_LINE,
    GL_RASTERIZER_DISCARD,
    GL_SAMPLE_ALPHA_TO_COVERAGE,
    GL_SCISSOR_TEST,
    GL_STENCIL_TEST,
    GL_TEXTURE_CUBE_MAP_SEAMLESS,
    GL_PROGRAM_POINT_SIZE,
    GL_DEPTH_CLAMP,
};

// Writes only an empty slot, so among several candidate names the first that resolves wins, and a
// name that resolves to null leaves the slot open; glRenderbufferStorageMultisample, for example,
// takes the IMG, APPLE and NV names only while both the core and EXT lookups have given nothing.
template <class Slot> void Fill(Slot& slot, const char* name)
{
    if (slot == nullptr)
        if (void* address = gles::GetProcAddress(name))
            slot = reinterpret_cast<Slot>(address);
}
} // namespace

namespace gl
{
// The handle is the CGL context's address, so calls on the same current context give equal
// handles; no current context gives kNoContext.
ContextHandle GetCurrentContext()
{
    CGLContext* context = CGLGetCurrentContext();
    return context != nullptr ? static_cast<ContextHandle>(reinterpret_cast<std::uintptr_t>(context)) : kNoContext;
}
} // namespace gl

namespace gles
{
// Core entry points and suffixed ones go through separate CGL lookups; Load uses this one for the
// core list and the three late core names.
void* GetProcAddress_core(const char* name)
{
    return CGLGetProcAddressCore(name);
}

void* GetProcAddress(const char* name)
{
    return CGLGetProcAddress(name);
}
} // namespace gles

// Until Init runs, m_Caps points at the engine's caps record and the owner thread is the
// constructing one; every texture-target selector starts as TargetBySelection.
ApiGLES::ApiGLES()
    : translate(new TranslateGLES), m_Caps(&GetGraphicsCaps()), m_OwnerThread(Thread::GetCurrentThreadID())
{
    debug = new DebugGLES(*this);
    m_FramebufferBinding[0] = m_FramebufferBinding[1] = gl::FramebufferHandle();
    for (TextureTargetFunc& f : m_GetTextureTargetFunc)
        f = &ApiGLES::TargetBySelection;
}

ApiGLES::~ApiGLES()
{
    delete translate;
    translate = nullptr;
    delete debug;
    debug = nullptr;
    if (gGL == this)
        gGL = nullptr;
}

GfxDeviceLevelGL ApiGLES::GetLevel() const
{
    // The level lives in the caps record, so this reads whatever Init last stored there;
    // QueryExtension uses it to choose the ES2 path.
    return static_cast<GfxDeviceLevelGL>(m_Caps->gles.featureLevel);
}

void ApiGLES::Init(const GfxContextGLES&, GfxDeviceLevelGL& level)
{
    // The format queries below read the engine's record, so the probe writes that one.
    GraphicsCaps& caps = GetGraphicsCaps();
    m_Caps = &caps;
    m_Context = gl::GetCurrentContext();
    gGL = this;
    // Stored before Load so the extension queries made while loading already take the ES2 or the
    // list path for this level.
    caps.gles.featureLevel = level;

    Load(level);
    gles::InitCaps(this, &caps, level);
    translate->Init(caps, level);

    // Every unit's texture-target shadow starts as GL_TEXTURE_2D, the target Invalidate also
    // binds.
    for (GLenum& target : m_TextureTarget)
        target = GL_TEXTURE_2D;

    // A texture format counts as supported only with exact sampled support for its linear-space
    // graphics format.
    for (int i = 0; i < kTexFormatCount; ++i)
    {
        const GraphicsFormat format = GetGraphicsFormat(static_cast<TextureFormat>(i), kTexColorSpaceLinear);
        caps.supportsTextureFormat[i] = HasSampledTexture(format, kFormatSupportExact);
    }
    // Each render-texture format gets three more flags from the same exact, linear-space lookups:
    // render target, load/store and blending support.
    for (int i = 0; i < kRTFormatCount; ++i)
    {
        const GraphicsFormat format = GetGraphicsFormat(static_cast<RenderTextureFormat>(i), kTexColorSpaceLinear);
        caps.supportsRenderTextureFormat[i] = HasRenderTexture(format, 0, kFormatSupportExact);
        caps.glesRenderTextureFormatFlags[i] = HasLoadStoreTexture(format, kFormatSupportExact);
        caps.supportsBlendingOnRenderTextureFormat[i] = HasBlendedRenderTexture(format, kFormatSupportExact);
    }
}

void ApiGLES::Load(GfxDeviceLevelGL level)
{
    // Core names, in list order; three are resolved later, as the fall-backs need.
#define PLX_LOAD_CORE(type, name)                                                                                      \
    if (std::strcmp(#name, "glGetTextureParameteriv") != 0 &&                                                          \
        std::strcmp(#name, "glGetTextureLevelParameteriv") != 0 && std::strcmp(#name, "glCompressedTexImage3D") != 0)  \
    {                                                                                                                  \
        name = reinterpret_cast<type>(gles::GetProcAddress_core(#name));                                               \
        if (std::strcmp(#name, "glGetVertexAttribiv") == 0)                                                            \
            glIsEnabled = reinterpret_cast<PFNGLISENABLEDPROC>(gles::GetProcAddress_core("glIsEnabled"));              \
    }
    // Each core slot is filled from the core lookup, null when the driver lacks it, except the
    // three names the test skips; glIsEnabled is fetched alongside the glGetVertexAttribiv entry.
    // The name tests are string comparisons run once per slot.
    PLX_GLES_CORE_SLOTS(PLX_LOAD_CORE)
#undef PLX_LOAD_CORE

    auto levelIn = [level](int first, int last) { return level >= first && level <= last; };

    // The ARB per-draw-buffer blend names fill only slots the core lookup left empty.
    if (QueryExtension("GL_ARB_draw_buffers_blend"))
    {
        Fill(glBlendFuncSeparatei, "glBlendFuncSeparateiARB");
        Fill(glBlendEquationi, "glBlendEquationiARB");
        Fill(glBlendEquationSeparatei, "glBlendEquationSeparateiARB");
    }
    // Loaded here from the core lookup whatever the list held; glGetTextureParameteriv gets a
    // second try through the extension lookup further down when direct state access is advertised,
    // while the level query gets none.
    glGetTextureParameteriv =
        reinterpret_cast<PFNGLGETTEXTUREPARAMETERIVPROC>(gles::GetProcAddress_core("glGetTextureParameteriv"));
    glGetTextureLevelParameteriv = reinterpret_cast<PFNGLGETTEXTURELEVELPARAMETERIVPROC>(
        gles::GetProcAddress_core("glGetTextureLevelParameteriv"));

    // The extension's multisample storage wins over the core one where a driver has both.
    if (void* address = gles::GetProcAddress("glRenderbufferStorageMultisampleEXT"))
        glRenderbufferStorageMultisample = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC>(address);
    // The multisample render-to-texture attach takes the EXT name first, then the IMG one.
    Fill(glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleEXT");
    Fill(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleIMG");
    Fill(glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleIMG");
    Fill(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleAPPLE");
    Fill(glResolveMultisampleFramebufferAPPLE, "glResolveMultisampleFramebufferAPPLE");
    Fill(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleNV");

    // Levels 1 to 4 take the KHR-suffixed debug names, 5 to 12 the bare ones, and any other level
    // skips them; at level 3 the first lookup is glDebugMessageControlKHR.
    const char* suffix = levelIn(1, 4) ? "KHR" : levelIn(5, 12) ? "" : nullptr;
    if (suffix != nullptr)
    {
        // Each concatenated name is a temporary that lives until its Fill call returns, long
        // enough for the lookup.
        const std::string s = suffix;
        Fill(glDebugMessageControl, ("glDebugMessageControl" + s).c_str());
        Fill(glDebugMessageCallback, ("glDebugMessageCallback" + s).c_str());
        Fill(glDebugMessageInsert, ("glDebugMessageInsert" + s).c_str());
        Fill(glObjectLabel, ("glObjectLabel" + s).c_str());
        Fill(glGetObjectLabel, ("glGetObjectLabel" + s).c_str());
        Fill(glPushDebugGroup, ("glPushDebugGroup" + s).c_str());
        Fill(glPopDebugGroup, ("glPopDebugGroup" + s).c_str());
    }
    Fill(glPushGroupMarkerEXT, "glPushGroupMarkerEXT");
    Fill(glPopGroupMarkerEXT, "glPopGroupMarkerEXT");
    Fill(glLabelObjectEXT, "glLabelObjectEXT");
    Fill(glGetObjectLabelEXT, "glGetObjectLabelEXT");
    // Query objects fall back to EXT names, and the 64-bit result query tries the EXT name before
    // the NV one.
    Fill(glGenQueries, "glGenQueriesEXT");
    Fill(glDeleteQueries, "glDeleteQueriesEXT");
    Fill(glBeginQuery, "glBeginQueryEXT");
    Fill(glEndQuery, "glEndQueryEXT");
    Fill(glGetQueryObjectui64v, "glGetQueryObjectui64vEXT");
    Fill(glGetQueryObjectui64v, "glGetQueryObjectui64vNV");
    // For glTexBuffer, levels 3 and 4 try the EXT name and 10 to 12 the bare one; other levels
    // keep only what the core list gave.
    if (levelIn(3, 4))
        Fill(glTexBuffer, "glTexBufferEXT");
    if (levelIn(10, 12))
        Fill(glTexBuffer, "glTexBuffer");
    // Only one texture-view name is tried: the bare one at levels 10 to 12 or with the ARB
    // extension, else the OES name, else the EXT name.
    if (levelIn(10, 12) || QueryExtension("GL_ARB_texture_view"))
        Fill(glTextureView, "glTextureView");
    else if (QueryExtension("GL_OES_texture_view"))
        Fill(glTextureView, "glTextureViewOES");
    else if (QueryExtension("GL_EXT_texture_view"))
        Fill(glTextureView, "glTextureViewEXT");
    if (QueryExtension("GL_OES_texture_3D"))
    {
        Fill(glTexImage3D, "glTexImage3DOES");
        Fill(glTexSubImage3D, "glTexSubImage3DOES");
    }
    if (QueryExtension("GL_OES_vertex_array_object"))
    {
        Fill(glBindVertexArray, "glBindVertexArrayOES");
        Fill(glDeleteVertexArrays, "glDeleteVertexArraysOES");
        Fill(glGenVertexArrays, "glGenVertexArraysOES");
    }
    if (QueryExtension("GL_EXT_draw_buffers"))
        Fill(glDrawBuffers, "glDrawBuffersEXT");
    else if (QueryExtension("GL_NV_draw_buffers"))
        Fill(glDrawBuffers, "glDrawBuffersNV");
    if (QueryExtension("GL_NV_read_buffer"))
        Fill(glReadBuffer, "glReadBufferNV");
    if (QueryExtension("GL_NV_framebuffer_blit"))
        Fill(glBlitFramebuffer, "glBlitFramebufferNV");
    // The EXT discard entry point fills the invalidate slot; both take a target, an attachment
    // count and an attachment list.
    if (QueryExtension("GL_EXT_discard_framebuffer"))
        Fill(glInvalidateFramebuffer, "glDiscardFramebufferEXT");
    if (QueryExtension("GL_EXT_map_buffer_range"))
    {
        Fill(glMapBufferRange, "glMapBufferRangeEXT");
        Fill(glFlushMappedBufferRange, "glFlushMappedBufferRangeEXT");
        // glUnmapBuffer tries the OES name, then EXT; the OES map-buffer block below can still
        // fill it if both failed.
        Fill(glUnmapBuffer, "glUnmapBufferOES");
        Fill(glUnmapBuffer, "glUnmapBufferEXT");
    }
    if (QueryExtension("GL_OES_map_buffer"))
    {
        Fill(glMapBufferOES, "glMapBufferOES");
        Fill(glUnmapBuffer, "glUnmapBufferOES");
    }
    if (QueryExtension("GL_OES_get_program_binary"))
    {
        Fill(glGetProgramBinary, "glGetProgramBinaryOES");
        Fill(glProgramBinary, "glProgramBinaryOES");
    }
    if (QueryExtension("GL_OES_copy_image"))
        Fill(glCopyImageSubData, "glCopyImageSubDataOES");
    else if (QueryExtension("GL_EXT_copy_image"))
        Fill(glCopyImageSubData, "glCopyImageSubDataEXT");
    if (QueryExtension("GL_OES_tessellation_shader"))
        Fill(glPatchParameteri, "glPatchParameteriOES");
    else if (QueryExtension("GL_EXT_tessellation_shader"))
        Fill(glPatchParameteri, "glPatchParameteriEXT");
    if (QueryExtension("GL_OES_draw_elements_base_vertex"))
    {
        Fill(glDrawElementsBaseVertex, "glDrawElementsBaseVertexOES");
        Fill(glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexOES");
    }
    else if (QueryExtension("GL_EXT_draw_elements_base_vertex"))
    {
        Fill(glDrawElementsBaseVertex, "glDrawElementsBaseVertexEXT");
        Fill(glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexEXT");
    }
    if (QueryExtension("GL_ARB_sparse_texture"))
        Fill(glTexPageCommitment, "glTexPageCommitmentARB");
    else if (QueryExtension("GL_EXT_sparse_texture"))
        Fill(glTexPageCommitment, "glTexPageCommitmentEXT");
    if (QueryExtension("GL_EXT_texture_storage"))
    {
        Fill(glTexStorage2D, "glTexStorage2DEXT");
        Fill(glTexStorage3D, "glTexStorage3DEXT");
    }
    if (QueryExtension("GL_KHR_blend_equation_advanced"))
        Fill(glBlendBarrier, "glBlendBarrierKHR");
    else if (QueryExtension("GL_NV_blend_equation_advanced"))
        Fill(glBlendBarrier, "glBlendBarrierNV");
    // OVR multiview is wired only at levels 2 to 4, and its multisampled form also needs its own
    // extension.
    if (levelIn(2, 4) && QueryExtension("GL_OVR_multiview"))
    {
        Fill(glFramebufferTextureMultiviewOVR, "glFramebufferTextureMultiviewOVR");
        if (QueryExtension("GL_OVR_multiview_multisampled_render_to_texture"))
            Fill(glFramebufferTextureMultisampleMultiviewOVR, "glFramebufferTextureMultisampleMultiviewOVR");
    }
    // These two are looked up whatever the level or extensions, again only into empty slots.
    Fill(glTexImage2DMultisample, "glTexImage2DMultisample");
    Fill(glTexStorage2DMultisample, "glTexStorage2DMultisample");
    if (QueryExtension("GL_ARB_direct_state_access"))
        Fill(glGetTextureParameteriv, "glGetTextureParameteriv");

    // Set last from the core lookup, replacing any earlier value, so it ends null when the core
    // lookup has nothing.
    glCompressedTexImage3D =
        reinterpret_cast<PFNGLCOMPRESSEDTEXIMAGE3DPROC>(gles::GetProcAddress_core("glCompressedTexImage3D"));
}

bool ApiGLES::QueryExtension(const char* name) const
{
    // With the no-extensions argument every query is false, so Load then skips every
    // extension-gated fall-back and only the unconditional fills remain.
    if (name == nullptr || HasARGV("no-extensions"))
        return false;
    if (GetLevel() == kGfxLevelES2)
    {
        if (glGetString == nullptr)
            return false;
        // ES2 reads the driver's space-separated string on each call; for "GL_OES_texture_3D" in
        // "GL_OES_texture_3D GL_OES_map_buffer" the character after the match is a blank, so it
        // counts.
        const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (list == nullptr)
            return false;
        // Only the first occurrence counts, and only when a blank or the end follows it.
        const char* found = std::strstr(list, name);
        if (found == nullptr)
            return false;
        const char next = found[std::strlen(name)];
        return next == 0 || next == ' ';
    }
    // Other levels search the cached sorted list, so a name matches only as a whole entry.
    const std::vector<std::string>& names = ExtensionNames(false);
    return std::binary_search(names.begin(), names.end(), std::string(name));
}

const std::vector<std::string>& ApiGLES::ExtensionNames(bool driverOrder) const
{
    // The probe asks for a hundred names; reading the driver's list once per context keeps
    // each question a look-up.
    const gl::ContextHandle context = gl::GetCurrentContext();
    // A missing context never keeps the cache, so each such call rereads the list; a change of
    // current context rereads it too.
    if (context == gl::kNoContext || context != m_ExtensionContext)
    {
        m_ExtensionOrder.clear();
        m_ExtensionContext = context;
        // Without glGetStringi or glGetIntegerv the count is 0 and both lists are empty, so every
        // non-ES2 query answers false.
        const GLint count = glGetStringi != nullptr && glGetIntegerv != nullptr ? Get(GL_NUM_EXTENSIONS) : 0;
        for (GLint i = 0; i < count; ++i)
        {
            const char* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            // A null entry is kept as an empty string so the driver-order list keeps the driver's
            // count.
            m_ExtensionOrder.emplace_back(extension != nullptr ? extension : "");
        }
        // The driver order is kept for GetExtensionString, and the sorted copy serves
        // binary_search.
        m_ExtensionNames = m_ExtensionOrder;
        std::sort(m_ExtensionNames.begin(), m_ExtensionNames.end());
    }
    return driverOrder ? m_ExtensionOrder : m_ExtensionNames;
}

core::string ApiGLES::GetExtensionString() const
{
    core::string result;
    // ES2 returns the driver string unchanged, or an empty string when glGetString or its result
    // is missing.
    if (GetLevel() == kGfxLevelES2)
    {
        const char* list = glGetString != nullptr ? reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)) : nullptr;
        if (list != nullptr)
            result = list;
        return result;
    }
    // Each name is preceded by a blank, so names A and B give " A B" with a leading space, and an
    // empty list gives an empty string.
    for (const std::string& extension : ExtensionNames(true))
    {
        result += " ";
        result += extension.c_str();
    }
    return result;
}

const char* ApiGLES::GetDriverString(gl::DriverQuery query) const
{
    // A missing glGetString or a query outside the vendor-to-version range gives null; inside it
    // the query value is added to GL_VENDOR, which GL_RENDERER and GL_VERSION follow
    // consecutively.
    if (glGetString == nullptr || query < gl::kDriverQueryVendor || query > gl::kDriverQueryVersion)
        return nullptr;
    return reinterpret_cast<const char*>(glGetString(static_cast<GLenum>(GL_VENDOR + query)));
}

bool ApiGLES::ActivateContext(gl::ContextHandle context)
{
    // Only the handle is recorded and no GL call is made; kNoContext is refused with false.
    if (context == gl::kNoContext)
        return false;
    m_Context = context;
    return true;
}

void ApiGLES::Enable(gl::EnabledCap cap)
{
    // While the cache is valid, a cap already marked enabled costs no GL call; while it is
    // invalid, every call reaches GL. After Invalidate, Enable(gl::kBlend) twice makes one
    // glEnable(GL_BLEND).
    const std::uint32_t bit = 1u << cap;
    if (m_CacheValid && (m_EnabledCaps & bit) != 0)
        return;
    m_EnabledCaps |= bit;
    glEnable(kEnabledCapTable[cap]);
}

void ApiGLES::Disable(gl::EnabledCap cap)
{
    // Mirror of Enable: a cap already clear in the mask is skipped only while the cache is valid.
    const std::uint32_t bit = 1u << cap;
    if (m_CacheValid && (m_EnabledCaps & bit) == 0)
        return;
    m_EnabledCaps &= ~bit;
    glDisable(kEnabledCapTable[cap]);
}

GLint ApiGLES::Get(GLenum name) const
{
    GLint value = 0;
    // The value stays 0 if the driver writes nothing, and Get then returns 0.
    glGetIntegerv(name, &value);
    return value;
}

// The cache stays invalid until the end, so each Enable and Disable below reaches GL even when the
// mask already agrees. The vertex-state generation is bumped, and the context and owner thread
// become the caller's.
void ApiGLES::Invalidate(const GfxContextGLES& context)
{
    ++m_VertexStateGeneration;
    const GraphicsCaps& caps = *m_Caps;
    const GraphicsCapsGLES& gles = caps.gles;
    const GfxDeviceLevelGL level = GetLevel();

    m_Context = gl::GetCurrentContext();
    m_OwnerThread = Thread::GetCurrentThreadID();
    m_CacheValid = false;
    m_EnabledCaps = 0;

    // This direct call leaves the mask untouched; the depth test ends enabled by the Enable
    // further down.
    glDisable(GL_DEPTH_TEST);
    Disable(gl::kBlend);
    Disable(gl::kSampleAlphaToCoverage);
    Disable(gl::kStencilTest);
    Disable(gl::kPolygonOffsetFill);
    Disable(gl::kScissorTest);
    // The sRGB write switch, desktop multisampling, seamless cube maps and program point size are
    // touched only where the caps say the device has them.
    if (gles.hasSRGBWriteControl)
        Disable(gl::kFramebufferSRGB);

    Enable(gl::kDither);
    if (gl::IsLevelDesktop(level) && caps.hasMultiSample)
        Enable(gl::kMultisample);
    if (gles.hasSeamlessCubemap)
        Enable(gl::kTextureCubeMapSeamless);
    if (gles.hasProgramPointSize)
        Enable(gl::kProgramPointSize);

    // With depth writes off and the test enabled at GL_ALWAYS, every fragment passes and the depth
    // buffer is left as is.
    glDepthMask(GL_FALSE);
    Enable(gl::kDepthTest);
    glDepthFunc(GL_ALWAYS);
    glColorMask(1, 1, 1, 1);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // On both faces the stencil test always passes against reference 0 with a full read mask and
    // keeps every value; the write mask is full too.
    for (GLenum face : {GL_FRONT, GL_BACK})
    {
        glStencilFuncSeparate(face, GL_ALWAYS, 0, 0xFF);
        glStencilOpSeparate(face, GL_KEEP, GL_KEEP, GL_KEEP);
    }
    glStencilMask(0xFF);

    // Back faces are culled, with clockwise winding as the front.
    m_CullMode = kCullBack;
    glCullFace(GL_BACK);
    Enable(gl::kCullFace);
    glFrontFace(GL_CW);

    if (gles.hasPolygonMode)
    {
        m_Wireframe = false;
        Disable(gl::kPolygonOffsetLine);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    if (gles.hasClipDistance)
    {
        // Only clip planes the shadow marks as enabled are disabled, up to 32, and the mask is
        // then cleared.
        for (int i = 0; i < 32; ++i)
            if ((m_EnabledClipPlanes & (1u << i)) != 0)
                glDisable(GL_CLIP_DISTANCE0 + i);
        m_EnabledClipPlanes = 0;
    }

    // The driver's unit count is clamped to kMaxTextureUnits before it indexes the sampler and
    // texture shadows.
    const int units = std::min(caps.maxTexUnits, kMaxTextureUnits);
    // Every sampler shadow starts as kInvalidValue; with sampler objects the first units are
    // unbound and recorded as 0, while slots past the unit count stay invalid.
    for (GLuint& sampler : m_SamplerBinding)
        sampler = kInvalidValue;
    if (gles.hasSamplerObjects)
        for (int i = 0; i < units; ++i)
        {
            m_SamplerBinding[i] = 0;
            glBindSampler(static_cast<GLuint>(i), 0);
        }

    // Buffer shadows are marked unknown with kInvalidValue even though GL is bound to 0 just
    // below.
    for (GLuint& binding : m_BufferBinding)
        binding = kInvalidValue;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (gles.hasIndirectDraw)
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    if (gles.hasCopyBuffer)
    {
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    // Indexed bindings are cleared only up to the lower of the driver's count and the shadow's
    // limit.
    if (gles.hasUniformBuffer)
        for (int i = 0; i < std::min(gles.maxUniformBufferBindings, kMaxUniformBufferBindings); ++i)
        {
            m_UniformBufferBinding[i] = kInvalidValue;
            glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), 0);
        }
    // -1 records that no patch vertex count is known.
    m_PatchVertices = -1;
    if (gles.maxTransformFeedbackBufferBindings > 0)
        for (int i = 0; i < std::min(gles.maxTransformFeedbackBufferBindings, kMaxTransformFeedbackBufferBindings); ++i)
        {
            m_TransformFeedbackBufferBinding[i] = kInvalidValue;
            glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLuint>(i), 0);
        }
    // Storage, atomic-counter and dispatch-indirect bindings are reset only when the caps include
    // the compute requirement.
    if ((caps.shaderCaps & gles::kShaderReqCompute) != 0)
    {
        for (int i = 0; i < std::min(gles.maxShaderStorageBufferBindings, kMaxShaderStorageBufferBindings); ++i)
        {
            m_ShaderStorageBufferBinding[i] = kInvalidValue;
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(i), 0);
        }
        for (int i = 0; i < std::min(gles.maxAtomicCounterBufferBindings, kMaxAtomicCounterBufferBindings); ++i)
        {
            m_AtomicCounterBufferBinding[i] = kInvalidValue;
            glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(i), 0);
        }
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
    }

    m_CurrentProgram = 0;
    m_ProgramUsesPatches = 0;
    glUseProgram(0);
    // The stencil calls above set the defaults: the next state bound must reach GL.
    m_StencilState = nullptr;
    m_StencilRef = 0;

    m_ActiveTextureUnit = kInvalidValue;
    // Units are walked from the highest down, so the last glActiveTexture leaves unit 0 active, as
    // the shadow then records; with 8 units the order is 7 to 0. With no units the active-unit
    // shadow stays kInvalidValue.
    for (int u = units - 1; u >= 0; --u)
    {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        glBindTexture(GL_TEXTURE_2D, 0);
        m_TextureName[u] = 0;
        m_TextureTarget[u] = GL_TEXTURE_2D;
    }
    if (units > 0)
        m_ActiveTextureUnit = 0;

    // A row length of 0 (ES3 and up) and an alignment of 1 make uploads and read-backs use tightly
    // packed rows.
    if (level >= kGfxLevelES3)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // The draw shadow is made invalid first, so it cannot already match the context's default
    // framebuffer being bound.
    m_FramebufferBinding[gl::kDrawFramebuffer] = gl::FramebufferHandle(kInvalidValue, gl::kNoContext);
    BindFramebuffer(gl::kDrawFramebuffer, context.GetDefaultFBO());
    m_FramebufferBinding[gl::kReadFramebuffer] = gl::FramebufferHandle(kInvalidValue, gl::kNoContext);
    const GLenum readTarget = translate->FramebufferTarget(gl::kReadFramebuffer);
    m_FramebufferBinding[gl::kReadFramebuffer] = gl::FramebufferHandle();
    // When the translator gives GL_FRAMEBUFFER for reads, binding 0 below also replaces the draw
    // binding made above, so the draw shadow is reset to the default handle as well.
    if (readTarget == GL_FRAMEBUFFER)
        m_FramebufferBinding[gl::kDrawFramebuffer] = gl::FramebufferHandle();
    glBindFramebuffer(readTarget, 0);

    // The context's default vertex array is always recorded, but it is bound only where vertex
    // array objects exist.
    m_DefaultVertexArray = context.GetDefaultVertexArray();
    if (gles.hasVertexArrayObject)
    {
        m_VertexArrayBinding = m_DefaultVertexArray;
        glBindVertexArray(HandleName(m_DefaultVertexArray.name, m_DefaultVertexArray.context));
    }
    // Attributes are disabled up to the clamped count, and the enabled mask and every per-array
    // record are reset to match.
    for (int i = 0; i < std::min(gles.maxAttributes, kMaxVertexAttributes); ++i)
        glDisableVertexAttribArray(static_cast<GLuint>(i));
    m_EnabledVertexAttribs = 0;
    for (VertexArray& array : m_VertexArrays)
        array = VertexArray();

    // From here on, Enable and Disable skip calls that the mask shows as redundant.
    m_CacheValid = true;
}
