// The base device's render surfaces, render targets and render passes. Passes are emulated
// on plain render-target changes: each subpass binds its attachments with the load and store
// actions the pass allows, clears what the pass clears on first use, and hands the
// attachments it reads to shaders as the framebuffer-input textures.
#include "runtime/gfxdevice/GfxDevice.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>
#include <new>

// ---- Surface memory -----------------------------------------------------------------

RenderSurfaceBase* GfxDevice::AllocRenderSurface(bool colorSurface)
{
    // The block size depends on the kind of surface, so color and depth surfaces may occupy
    // different amounts of memory. CopyRenderSurfaceDesc later copies exactly this many bytes.
    const std::size_t size = RenderSurfaceStructMemorySize(colorSurface);
    void* block = PLX_MALLOC_ALIGNED(kMemGfxDevice, size, 16);
    // The whole block is zeroed before the constructor runs on its start. Any bytes past
    // RenderSurfaceBase that the size counts start at zero, as do the load and store actions that
    // CreateRenderSurface does not set.
    std::memset(block, 0, size);
    RenderSurfaceBase* surface = new (block) RenderSurfaceBase();
    // These are the only non-zero defaults. A sample count of one replaces the zero from the fill,
    // and the surface kind set here is what later copies read to choose their size.
    surface->samples = 1;
    surface->colorSurface = colorSurface;
    return surface;
}

void GfxDevice::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    // This pairs with AllocRenderSurface and returns the block under the same kMemGfxDevice label.
    // No destructor runs on the placement-constructed object.
    PLX_FREE(kMemGfxDevice, surface);
}

void GfxDevice::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    // The byte count comes from the source's kind, so the destination must be a block at least
    // that large, such as one allocated for the same kind. Every field is overwritten, including
    // textureID, flags and backBuffer.
    std::memcpy(static_cast<void*>(destination), source, RenderSurfaceStructMemorySize(source->colorSurface));
}

RenderSurfaceBase* GfxDevice::CloneRenderSurface(const RenderSurfaceBase* source)
{
    // The copy overwrites the defaults AllocRenderSurface just wrote, so the clone matches the
    // source field for field.
    RenderSurfaceBase* surface = AllocRenderSurface(source->colorSurface);
    CopyRenderSurfaceDesc(surface, source);
    return surface;
}

bool GfxDevice::IsScalableSurface(const RenderSurfaceBase* surface)
{
    // Dynamic scaling must be requested and the surface must have real backing. Depth surfaces
    // also need kSurfaceCreateNoDepthScale clear. For example, a depth surface with DynamicScale
    // and NoDepthScale returns false, while a color surface with the same flags returns true.
    if ((surface->flags & kSurfaceCreateDynamicScale) == 0 || (surface->flags & kSurfaceCreateNeverBacked) != 0)
        return false;
    return surface->colorSurface || (surface->flags & kSurfaceCreateNoDepthScale) == 0;
}

RenderSurfaceBase* GfxDevice::AliasRenderSurface(TextureID textureID, const RenderSurfaceBase* source)
{
    // The clone keeps the source's size, flags and kind, but gets its own texture id. The platform
    // hook receives the source's id so it can share the source's resource. A scalable alias is
    // registered here, so DestroyRenderSurface must be the path that frees it, because that is
    // where it is unregistered.
    RenderSurfaceBase* surface = CloneRenderSurface(source);
    surface->textureID = textureID;
    AliasRenderSurfacePlatform(surface, source->textureID);
    if (IsScalableSurface(surface))
        ScalableBufferManager::GetInstance().RegisterRenderSurface(surface);
    return surface;
}

// ---- Creation and destruction -------------------------------------------------------

RenderSurfaceHandle GfxDevice::CreateRenderSurface(bool colorSurface, TextureID textureID, int width, int height,
                                                   int samples, int depth, TextureDimension dim,
                                                   SurfaceCreateFlags flags)
{
    RenderSurfaceBase* surface = AllocRenderSurface(colorSurface);
    surface->textureID = textureID;
    surface->width = width;
    surface->height = height;
    surface->depth = depth;
    surface->samples = samples;
    surface->flags = flags;
    surface->dim = dim;
    surface->backBuffer = false;
    // Memoryless surfaces get don't-care actions only where the caps support them, so their
    // contents are neither loaded nor stored. Otherwise the actions stay at the zero left by the
    // fill.
    if ((flags & kSurfaceCreateMemoryless) != 0 && GetGraphicsCaps().hasMemorylessSurfaces)
    {
        surface->loadAction = kGfxRTLoadActionDontCare;
        surface->storeAction = kGfxRTStoreActionDontCare;
    }
    return RenderSurfaceHandle(surface);
}

RenderSurfaceHandle GfxDevice::FinishRenderSurface(RenderSurfaceHandle handle, bool created)
{
    // When the platform creation fails, the surface is marked never backed. This makes
    // IsScalableSurface false, so it is not registered for scaling. The handle is still returned
    // to the caller in that case.
    if (!created)
        handle.object->flags |= kSurfaceCreateNeverBacked;
    if (IsScalableSurface(handle.object))
        ScalableBufferManager::GetInstance().RegisterRenderSurface(handle.object);
    return handle;
}

RenderSurfaceHandle GfxDevice::CreateRenderColorSurface(TextureID textureID, int width, int height, int samples,
                                                        int depth, TextureDimension dim, RenderTextureFormat format,
                                                        SurfaceCreateFlags createFlags)
{
    const RenderSurfaceHandle handle =
        CreateRenderSurface(true, textureID, width, height, samples, depth, dim, createFlags);
    // The creation flags are already in the surface, which is where the back ends read them.
    return FinishRenderSurface(handle, CreateColorRenderSurfacePlatform(handle.object, format));
}

RenderSurfaceHandle GfxDevice::CreateRenderDepthSurface(TextureID textureID, int width, int height, int samples,
                                                        int depth, TextureDimension dim, DepthBufferFormat format,
                                                        SurfaceCreateFlags createFlags)
{
    const RenderSurfaceHandle handle =
        CreateRenderSurface(false, textureID, width, height, samples, depth, dim, createFlags);
    return FinishRenderSurface(handle, CreateDepthRenderSurfacePlatform(handle.object, format));
}

void GfxDevice::DestroyRenderSurface(RenderSurfaceHandle& handle)
{
    RenderSurfaceBase* surface = handle.object;
    // Null handles and back-buffer surfaces are left untouched. The back-buffer objects are the
    // ones stored by SetBackBufferSurfaces and are not freed here.
    if (surface == nullptr || surface->backBuffer)
        return;
    // Outstanding async jobs are completed through EndAsyncJobFrame before anything is freed, so
    // no job scheduled by ScheduleAsyncJob still runs while the surface is being released.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->EndAsyncJobFrame();
    // Unregistering uses the same flag test that registration used. Changing the surface's flags
    // between creation and destruction would therefore unbalance the ScalableBufferManager.
    if (IsScalableSurface(surface))
        ScalableBufferManager::GetInstance().UnregisterRenderSurface(surface, false);
    DestroyRenderSurfacePlatform(surface);
    DeallocRenderSurface(surface);
    // The caller's handle is cleared so it no longer points at the freed block.
    handle.Reset();
}

void GfxDevice::UpdateRenderSurfaceWrapper(RenderSurfaceHandle& wrapper, RenderSurfaceBase* surface,
                                           DepthBufferFormat)
{
    // The base device ignores the depth format and only repoints the wrapper.
    wrapper.object = surface;
}

void GfxDevice::CleanupRenderSurfaceWrapper(RenderSurfaceHandle& wrapper)
{
    wrapper.Reset();
}

bool GfxDevice::IsRenderTargetConfigValid(std::uint32_t width, std::uint32_t height, RenderTextureFormat,
                                          DepthBufferFormat)
{
    const std::int32_t maxSize = GetGraphicsCaps().maxRenderTextureSize;
    // A negative maximum rejects every size. Otherwise both sides are compared as unsigned values:
    // with a maximum of 4096, a width of 4096 passes and 4097 fails.
    return maxSize >= 0 && width <= static_cast<std::uint32_t>(maxSize) && height <= static_cast<std::uint32_t>(maxSize);
}

// ---- Back buffer and active targets -------------------------------------------------

void GfxDevice::SetBackBufferSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    m_BackBufferColor = color;
    m_BackBufferDepth = depth;
}

RenderSurfaceHandle GfxDevice::GetBackBufferColorSurface()
{
    return RenderSurfaceHandle(m_BackBufferColor);
}

RenderSurfaceHandle GfxDevice::GetBackBufferDepthSurface()
{
    return RenderSurfaceHandle(m_BackBufferDepth);
}

void GfxDevice::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // The new description is copied into the existing back-buffer objects instead of replacing the
    // pointers, so handles already given out stay valid. The memcpy overwrites backBuffer with the
    // source's value, so the flag is set again afterwards.
    if (color != nullptr && m_BackBufferColor != nullptr && color != m_BackBufferColor)
    {
        CopyRenderSurfaceDesc(m_BackBufferColor, color);
        m_BackBufferColor->backBuffer = true;
    }
    if (depth != nullptr && m_BackBufferDepth != nullptr && depth != m_BackBufferDepth)
    {
        CopyRenderSurfaceDesc(m_BackBufferDepth, depth);
        m_BackBufferDepth->backBuffer = true;
    }
}

int GfxDevice::GetActiveRenderTargets(RenderSurfaceHandle (&outColors)[kMaxSupportedRenderTargets],
                                      RenderSurfaceHandle& outDepth) const
{
    // The count is clamped to the output array's size. Entries at or past the returned count are
    // left as they were, so callers must read only the first count entries.
    const int count = std::clamp(GetActiveRenderTargetCount(), 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < count; ++i)
        outColors[i] = GetActiveRenderColorSurface(i);
    outDepth = GetActiveRenderDepthSurface();
    return count;
}

int GfxDevice::GetActiveRenderSurfaceWidth() const
{
    const RenderSurfaceHandle color = GetActiveRenderColorSurface(0);
    // The size is that of the first color target, or 0 when no valid color target is bound. The
    // same holds for the height.
    return color.IsValid() ? color.object->width : 0;
}

int GfxDevice::GetActiveRenderSurfaceHeight() const
{
    const RenderSurfaceHandle color = GetActiveRenderColorSurface(0);
    return color.IsValid() ? color.object->height : 0;
}

bool GfxDevice::IsRenderingToBackBuffer() const
{
    const RenderSurfaceHandle color = GetActiveRenderColorSurface(0);
    return color.IsValid() && color.object->backBuffer;
}

void GfxDevice::SetRenderTargets(const GfxRenderTargetSetup& setup)
{
    // Every surface is validated before any state changes, so a wrong kind of surface leaves both
    // the context and the bound targets untouched.
    const int colorCount = std::clamp(setup.colorCount, 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < colorCount; ++i)
        if (setup.color[i] != nullptr && !setup.color[i]->colorSurface)
        {
            ErrorString("SetRenderTargets: Cannot set a depth surface as a color render target");
            return;
        }
    if (setup.depth != nullptr && setup.depth->colorSurface)
    {
        ErrorString("SetRenderTargets: Cannot set a color surface as a depth render target");
        return;
    }
    // The subresource is recorded in the context and the state is marked dirty before the platform
    // call, so later state application sees the new face, mip and slice.
    m_Context.activeCubemapFace = setup.cubemapFace;
    m_Context.activeMipLevel = setup.mipLevel;
    m_Context.activeDepthSlice = setup.depthSlice;
    m_Context.stateDirty = true;
    SetRenderTargetsImpl(setup);
}

void GfxDevice::FlipRectForSurface(const RenderSurfaceBase* surface, RectInt& rect)
{
    // Only back-buffer surfaces and surfaces created with kSurfaceCreateFlippedLikeBackBuffer are
    // flipped. A null surface leaves the rect as it is.
    if (surface == nullptr || (!surface->backBuffer && (surface->flags & kSurfaceCreateFlippedLikeBackBuffer) == 0))
        return;
    FlipRectForHeight(surface->height, rect);
}

void GfxDevice::FlipRectForHeight(int height, RectInt& rect)
{
    // Example with height 100. A rect at y 10 with height 20 gives top 90 and bottom 70, so it
    // becomes y 70, height 20. A rect at y 90 with height 20 gives top 10 and bottom -10, so it is
    // clamped to y 0, height 10.
    const int top = height - rect.y;
    const int bottom = top - rect.height;
    const int y = std::max(std::min(top, bottom), 0);
    rect.height = std::max(std::max(top, bottom) - y, 0);
    rect.y = y;
}

// ---- Render passes ------------------------------------------------------------------

bool GfxDevice::CheckRenderPassSetup(const RenderPassSetup& setup) const
{
    if (setup.attachments.empty())
    {
        ErrorString("BeginRenderPass: No attachments specified");
        return false;
    }
    if (setup.subPasses.empty())
    {
        ErrorString("BeginRenderPass: No subpasses specified");
        return false;
    }

    // The first attachment with a non-zero width and height becomes the reference. Zero-sized
    // attachments must still be non-null, but they skip the size and sample checks. For example,
    // attachments of 0x0, 512x512 and 256x256 fail on the third.
    bool haveReference = false;
    int referenceWidth = 0;
    int referenceHeight = 0;
    int referenceSamples = 0;
    for (std::size_t i = 0; i < setup.attachments.size(); ++i)
    {
        const RenderSurfaceBase* surface = setup.attachments[i].surface;
        if (surface == nullptr)
        {
            ErrorString("BeginRenderPass: Attachment surface == NULL");
            return false;
        }
        if (surface->width == 0 || surface->height == 0)
            continue;
        if (!haveReference)
        {
            haveReference = true;
            referenceWidth = surface->width;
            referenceHeight = surface->height;
            referenceSamples = surface->samples;
            continue;
        }
        if (surface->width != referenceWidth || surface->height != referenceHeight)
        {
            ErrorString(Format("BeginRenderPass: Attachment resolutions must match: (%dx%d) vs (%dx%d) in attachment %d",
                               referenceWidth, referenceHeight, surface->width, surface->height, static_cast<int>(i)));
            return false;
        }
        if (surface->samples != referenceSamples)
        {
            ErrorString("BeginRenderPass: Attachment AA sample counts must match");
            return false;
        }
    }

    const int attachmentCount = static_cast<int>(setup.attachments.size());
    // The value -1 means the pass has no depth attachment. Any other value must index an
    // attachment that is not a color surface.
    if (setup.depthAttachmentIndex != -1)
    {
        if (setup.depthAttachmentIndex < 0 || setup.depthAttachmentIndex >= attachmentCount)
        {
            ErrorString("BeginRenderPass: the depth attachment index names no attachment");
            return false;
        }
        if (setup.attachments[static_cast<std::size_t>(setup.depthAttachmentIndex)].surface->colorSurface)
        {
            ErrorString("BeginRenderPass: Cannot use color surface as depth attachment");
            return false;
        }
    }
    auto namesAttachments = [attachmentCount](const dynamic_array<std::int32_t>& indices) {
        for (std::int32_t index : indices)
            if (index < 0 || index >= attachmentCount)
                return false;
        return true;
    };
    for (const RenderPassSetup::SubPass& subPass : setup.subPasses)
    {
        // A subpass may list at most kMaxSupportedRenderTargets colors and 8 inputs. Every index
        // must name an attachment. The input limit bounds the index NextSubPassImpl uses into
        // m_FramebufferInputNames.
        if (subPass.colors.size() > static_cast<std::size_t>(kMaxSupportedRenderTargets) || subPass.inputs.size() > 8 ||
            !namesAttachments(subPass.colors) || !namesAttachments(subPass.inputs))
        {
            ErrorString("BeginRenderPass: a subpass names attachments that the pass cannot bind");
            return false;
        }
        // Color slots must name color surfaces. Inputs may name attachments of either kind.
        for (std::int32_t index : subPass.colors)
            if (!setup.attachments[static_cast<std::size_t>(index)].surface->colorSurface)
            {
                ErrorString("BeginRenderPass: Cannot use depth surface as color attachment");
                return false;
            }
    }
    return true;
}

void GfxDevice::BeginRenderPass(const RenderPassSetup& setup)
{
    if (!CheckRenderPassSetup(setup))
        return;
    // The pass is copied, so the caller's setup need not outlive this call. m_CurrentSubPass is
    // set to 0 before BeginRenderPassImpl because NextSubPassImpl reads it. Any value other than
    // -1 marks the device as inside a pass.
    m_RenderPassSubPasses = setup.subPasses;
    m_RenderPassAttachments = setup.attachments;
    m_RenderPassDepthIndex = setup.depthAttachmentIndex;
    m_CurrentSubPass = 0;
    BeginRenderPassImpl(setup);
}

void GfxDevice::NextSubPass()
{
    if (m_CurrentSubPass == -1)
    {
        ErrorString("NextSubPass: Not inside a renderpass");
        return;
    }
    // With 3 subpasses and the current one at 2, 2 + 1 >= 3 reports an error and stays on the last
    // subpass.
    if (m_CurrentSubPass + 1 >= static_cast<int>(m_RenderPassSubPasses.size()))
    {
        ErrorString("NextSubPass: Already at the last subpass");
        return;
    }
    // The index is advanced before the implementation runs, because NextSubPassImpl binds the
    // subpass at m_CurrentSubPass.
    ++m_CurrentSubPass;
    NextSubPassImpl();
}

void GfxDevice::EndRenderPass()
{
    if (m_CurrentSubPass == -1)
    {
        ErrorString("EndRenderPass: Not inside a renderpass");
        return;
    }
    // The implementation still sees the current subpass. Only then is the device marked as outside
    // any pass.
    EndRenderPassImpl();
    m_CurrentSubPass = -1;
}

void GfxDevice::BeginRenderPassImpl(const RenderPassSetup&)
{
    const std::size_t attachmentCount = m_RenderPassAttachments.size();
    dynamic_array<bool> usedAsInput(attachmentCount, false, kMemTempAlloc);
    dynamic_array<bool> usedBefore(attachmentCount, false, kMemTempAlloc);
    // An attachment read as an input in any subpass is marked for the whole pass, including
    // subpasses that come before the one that reads it.
    for (const RenderPassSetup::SubPass& subPass : m_RenderPassSubPasses)
        for (std::int32_t index : subPass.inputs)
            usedAsInput[static_cast<std::size_t>(index)] = true;

    // A clear happens in the first subpass that uses the attachment; later ones load it. An
    // attachment read as an input must be stored for the subpass that reads it.
    auto actionsFor = [&](std::size_t index, std::uint8_t& load, std::uint8_t& store) {
        const RenderPassSetup::Attachment& attachment = m_RenderPassAttachments[index];
        load = static_cast<std::uint8_t>(attachment.loadAction);
        // Example: an attachment with a clear action, used as a color in subpasses 0 and 1, clears
        // in subpass 0 and loads in subpass 1. The depth attachment is processed in every subpass,
        // so it clears only in the first.
        if (load == kGfxRTLoadActionClear && usedBefore[index])
            load = kGfxRTLoadActionLoad;
        store = usedAsInput[index] ? static_cast<std::uint8_t>(kGfxRTStoreActionStore)
                                   : static_cast<std::uint8_t>(attachment.storeAction);
        // The attachment is marked as used only after its load action is chosen, so the first use
        // keeps its clear.
        usedBefore[index] = true;
    };

    // Actions are computed in subpass order before anything is bound, because each subpass's
    // choice depends on which earlier subpasses used the same attachment.
    m_SubPassActions.assign(m_RenderPassSubPasses.size(), SubPassActions());
    for (std::size_t s = 0; s < m_RenderPassSubPasses.size(); ++s)
    {
        const RenderPassSetup::SubPass& subPass = m_RenderPassSubPasses[s];
        SubPassActions& actions = m_SubPassActions[s];
        for (std::size_t j = 0; j < subPass.colors.size(); ++j)
            actionsFor(static_cast<std::size_t>(subPass.colors[j]), actions.colorLoadActions[j], actions.colorStoreActions[j]);
        if (m_RenderPassDepthIndex != -1)
            actionsFor(static_cast<std::size_t>(m_RenderPassDepthIndex), actions.depthLoadAction, actions.depthStoreAction);
    }
    // This binds subpass 0; BeginRenderPass has already set the index.
    NextSubPassImpl();
}

void GfxDevice::NextSubPassImpl()
{
    const std::size_t s = static_cast<std::size_t>(m_CurrentSubPass);
    const RenderPassSetup::SubPass& subPass = m_RenderPassSubPasses[s];
    const SubPassActions& actions = m_SubPassActions[s];

    GfxRenderTargetSetup setup;
    GfxClearFlags clearFlags = 0;
    ColorRGBAf clearColor;
    // These defaults are used only when no attachment in this subpass clears.
    float clearDepth = 1.0f;
    std::uint32_t clearStencil = 0;

    setup.colorCount = static_cast<int>(subPass.colors.size());
    for (std::size_t j = 0; j < subPass.colors.size(); ++j)
    {
        const RenderPassSetup::Attachment& attachment = m_RenderPassAttachments[static_cast<std::size_t>(subPass.colors[j])];
        setup.color[j] = attachment.surface;
        setup.colorLoadAction[j] = actions.colorLoadActions[j];
        setup.colorStoreAction[j] = actions.colorStoreActions[j];
        // A single clear color is passed to Clear. It comes from the last color attachment in this
        // subpass whose action is clear.
        if (actions.colorLoadActions[j] == kGfxRTLoadActionClear)
        {
            clearFlags |= kGfxClearColor;
            clearColor = attachment.clearValue;
        }
    }

    // The cube face, mip level and depth slice come from the first color attachment, or from the
    // depth attachment when the subpass has no colors. Otherwise the defaults of
    // GfxRenderTargetSetup are used.
    const RenderPassSetup::Attachment* subresourceSource = nullptr;
    if (!subPass.colors.empty())
        subresourceSource = &m_RenderPassAttachments[static_cast<std::size_t>(subPass.colors[0])];
    if (m_RenderPassDepthIndex != -1)
    {
        const RenderPassSetup::Attachment& depth = m_RenderPassAttachments[static_cast<std::size_t>(m_RenderPassDepthIndex)];
        setup.depth = depth.surface;
        setup.depthLoadAction = actions.depthLoadAction;
        setup.depthStoreAction = actions.depthStoreAction;
        if (actions.depthLoadAction == kGfxRTLoadActionClear)
        {
            clearFlags |= kGfxClearDepthStencil;
            clearDepth = depth.GetClearDepth();
            clearStencil = depth.GetClearStencil();
        }
        if (subPass.readOnlyDepth)
            setup.flags |= kGfxRenderTargetReadOnlyDepth;
        if (subresourceSource == nullptr)
            subresourceSource = &depth;
    }
    if (subresourceSource != nullptr)
    {
        setup.cubemapFace = subresourceSource->GetCubeFace();
        setup.mipLevel = subresourceSource->GetMipLevel();
        setup.depthSlice = subresourceSource->GetDepthSlice();
    }

    // SetRenderTargets validates and binds first, so the clear that follows applies to this
    // subpass's targets.
    SetRenderTargets(setup);
    if (clearFlags != 0)
        Clear(clearFlags, clearColor, clearDepth, clearStencil);

    ShaderPropertySheet& globals = GetDefaultPassContext().m_Properties;
    // The j-th input is published as a global 2D texture at mip 0, under the j-th
    // framebuffer-input name.
    for (std::size_t j = 0; j < subPass.inputs.size(); ++j)
    {
        const RenderPassSetup::Attachment& input = m_RenderPassAttachments[static_cast<std::size_t>(subPass.inputs[j])];
        globals.SetTextureWithNoAuxiliaryProperties(m_FramebufferInputNames[j], input.surface->textureID, kTexDim2D, 0);
    }
}
