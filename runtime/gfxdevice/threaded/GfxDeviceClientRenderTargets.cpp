// Render targets, render passes, resolves, discards, the back buffer and the display through
// the client. The client keeps the active targets itself, so that the engine's frequent
// queries never wait for the render thread, and hands each change on with its records
// replaced by their real surfaces.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The size of the first colour target: its own, else its real surface's (a back buffer's
// record has none of its own), scaled when it follows the dynamic resolution.
int ActiveSurfaceSize(const RenderSurfaceBase* color, bool width)
{
    if (color == nullptr)
        return 0;
    int size = width ? color->width : color->height;
    // A zero size means the record carries no dimensions of its own, as with a back buffer's
    // record. The real surface found through InnerOf supplies them, and a missing real surface
    // also gives zero.
    if (size == 0)
    {
        const RenderSurfaceBase* inner = InnerOf(color);
        size = inner == nullptr ? 0 : (width ? inner->width : inner->height);
    }
    // Surfaces created with the dynamic-scale flag report the scaled size, rounded up: a width of
    // 1001 at a scale of 0.5 gives ceil(500.5) = 501, and 1920 at 0.75 gives exactly 1440.
    if ((color->flags & kSurfaceCreateDynamicScale) != 0)
    {
        const ScalableBufferManager& scaling = ScalableBufferManager::GetInstance();
        const float scale = width ? scaling.GetWidthScaleFactor() : scaling.GetHeightScaleFactor();
        size = static_cast<int>(std::ceil(scale * static_cast<float>(size)));
    }
    return size;
}

bool NativeRenderPasses()
{
    // Begin, next and end of a render pass each ask this separately, so they take matching
    // branches only while the capability stays the same across a pass.
    return GetGraphicsCaps().hasNativeRenderPass;
}

// The render-pass record of the stream: the sub-passes with their index lists and flag, the
// attachments as laid out in memory, the depth attachment's index.
void WriteRenderPass(ThreadedStreamBuffer& stream, const RenderPassSetup& setup)
{
    // Counts travel as 64-bit values aligned to 8, and each index list follows its count as raw
    // 4-byte entries. A sub-pass with two inputs and three colours writes 8 + 8 + 8 + 12 bytes
    // before its depth flag byte.
    stream.WriteValueType<std::uint64_t>(setup.subPasses.size(), 8);
    for (const RenderPassSetup::SubPass& subPass : setup.subPasses)
    {
        // Inputs come before colours in every sub-pass, and the render thread must read them in
        // that order.
        for (const dynamic_array<std::int32_t>* indices : {&subPass.inputs, &subPass.colors})
        {
            stream.WriteValueType<std::uint64_t>(indices->size(), 8);
            // An empty list writes only its zero count and reserves no data.
            if (!indices->empty())
                std::memcpy(stream.GetWriteDataPointer(static_cast<std::uint32_t>(indices->size() * 4), 4),
                            indices->data(), indices->size() * 4);
        }
        gfxstream::WriteBoolByte(stream, subPass.readOnlyDepth);
    }
    stream.WriteValueType<std::uint64_t>(setup.attachments.size(), 8);
    if (!setup.attachments.empty())
    {
        // Attachments are copied byte for byte as the struct lies in memory, so their surface
        // pointers still name the client's records rather than real surfaces.
        const std::size_t bytes = setup.attachments.size() * sizeof(RenderPassSetup::Attachment);
        std::memcpy(stream.GetWriteDataPointer(static_cast<std::uint32_t>(bytes), 8),
                    static_cast<const void*>(setup.attachments.data()), bytes);
    }
    // A value of -1 means no depth attachment, which GetActiveRenderDepthSurface relies on.
    stream.WriteValueType<std::int32_t>(setup.depthAttachmentIndex, 4);
}
} // namespace

void GfxDeviceClient::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    // A count of 10 against a limit of 8 becomes 8, and a negative count becomes 0. Slots at or
    // past the count are reset to null, so targets from an earlier call never show through the
    // getters.
    const int count = std::clamp(setup.colorCount, 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_ActiveColorSurfaces[i] = RenderSurfaceHandle(i < count ? setup.color[i] : nullptr);
    m_ActiveDepthSurface = RenderSurfaceHandle(setup.depth);
    m_ActiveColorCount = count;

    // Only a colour target that is not a back buffer is checked against the depth surface, since a
    // back buffer's record may carry no size. A mismatch is only logged, and the targets stay set.
    const RenderSurfaceBase* color = m_ActiveColorSurfaces[0].object;
    const RenderSurfaceBase* depth = setup.depth;
    if (color != nullptr && !color->backBuffer && depth != nullptr &&
        (color->width != depth->width || color->height != depth->height))
        ErrorString("Dimensions of color surface does not match dimensions of depth surface");

    if (!m_Serialize)
    {
        // On the thread that owns the real device, the setup's records are swapped for their real
        // surfaces before the call.
        m_RealDevice->SetRenderTargets(MapRenderTargetsToReal(setup, *m_RealDevice));
        return;
    }
    WriteCommand(kGfxCmd_SetRenderTargets);
    // The whole setup goes into the stream with the client's records in it and is submitted at
    // once.
    gfxstream::WriteRecord8(*m_CommandQueue, setup);
    SubmitCommands();
}

RenderSurfaceHandle GfxDeviceClient::GetActiveRenderColorSurface(int index) const
{
    if (index < 0 || index >= kMaxSupportedRenderTargets)
        return RenderSurfaceHandle();
    // A sub-pass index of -1 means no native sub-pass is active, so the targets stored by
    // SetRenderTargetsImpl answer. Inside a sub-pass the slot indexes the sub-pass colour list:
    // colours {2, 0} make slot 0 return attachment 2's surface.
    if (GetCurrentSubPassIndex() == -1)
        return m_ActiveColorSurfaces[index];
    if (index >= GetActiveRenderTargetCount())
        return RenderSurfaceHandle();
    const RenderPassSetup::SubPass& subPass = GetRenderPassSubPasses()[static_cast<std::size_t>(GetCurrentSubPassIndex())];
    const std::int32_t attachment = subPass.colors[static_cast<std::size_t>(index)];
    return RenderSurfaceHandle(GetRenderPassAttachments()[static_cast<std::size_t>(attachment)].surface);
}

RenderSurfaceHandle GfxDeviceClient::GetActiveRenderDepthSurface() const
{
    if (GetCurrentSubPassIndex() == -1)
        return m_ActiveDepthSurface;
    // A value of -1 marks a render pass set up without a depth attachment.
    const int depth = GetRenderPassDepthIndex();
    if (depth == -1)
        return RenderSurfaceHandle();
    return RenderSurfaceHandle(GetRenderPassAttachments()[static_cast<std::size_t>(depth)].surface);
}

int GfxDeviceClient::GetActiveRenderTargetCount() const
{
    if (GetCurrentSubPassIndex() == -1)
        return m_ActiveColorCount;
    return static_cast<int>(GetRenderPassSubPasses()[static_cast<std::size_t>(GetCurrentSubPassIndex())].colors.size());
}

int GfxDeviceClient::GetActiveRenderSurfaceWidth() const
{
    // The size is always measured on slot 0 of the targets stored by SetRenderTargetsImpl, and the
    // sub-pass attachments are not consulted.
    return ActiveSurfaceSize(m_ActiveColorSurfaces[0].object, true);
}

int GfxDeviceClient::GetActiveRenderSurfaceHeight() const
{
    return ActiveSurfaceSize(m_ActiveColorSurfaces[0].object, false);
}

bool GfxDeviceClient::IsRenderingToBackBuffer() const
{
    const RenderSurfaceBase* color = m_ActiveColorSurfaces[0].object;
    // SetBackBufferColorDepthSurface sets this flag on the back buffer's records.
    return color != nullptr && color->backBuffer;
}

bool GfxDeviceClient::IsRenderTargetConfigValid(std::uint32_t width, std::uint32_t height,
                                                RenderTextureFormat colorFormat, DepthBufferFormat depthFormat)
{
    if (m_RealDevice == nullptr)
        return GfxDevice::IsRenderTargetConfigValid(width, height, colorFormat, depthFormat);
    return m_RealDevice->IsRenderTargetConfigValid(width, height, colorFormat, depthFormat);
}

void GfxDeviceClient::BeginRenderPassImpl(const RenderPassSetup& setup)
{
    // Without native render-pass support the base class implementation runs, and nothing is sent
    // or passed to the real device here.
    if (!NativeRenderPasses())
    {
        GfxDevice::BeginRenderPassImpl(setup);
        return;
    }
    if (!m_Serialize)
    {
        // The mapping works on a copy, because it rewrites attachment surfaces in place and the
        // caller's setup must keep the client's records.
        RenderPassSetup real = setup;
        MapRenderPassToReal(real);
        m_RealDevice->BeginRenderPass(real);
        return;
    }
    WriteCommand(kGfxCmd_BeginRenderPass);
    WriteRenderPass(*m_CommandQueue, setup);
    SubmitCommands();
}

void GfxDeviceClient::NextSubPassImpl()
{
    if (!NativeRenderPasses())
        GfxDevice::NextSubPassImpl();
    else if (!m_Serialize)
        m_RealDevice->NextSubPass();
    else
    {
        WriteCommand(kGfxCmd_NextSubPass);
        SubmitCommands();
    }
}

void GfxDeviceClient::EndRenderPassImpl()
{
    if (!NativeRenderPasses())
        GfxDevice::EndRenderPassImpl();
    else if (!m_Serialize)
        m_RealDevice->EndRenderPass();
    else
    {
        WriteCommand(kGfxCmd_EndRenderPass);
        SubmitCommands();
    }
}

void GfxDeviceClient::DiscardContents(RenderSurfaceHandle& surface)
{
    if (!surface.IsValid())
        return;
    // The load action changes on the client's record at once on both paths, before the discard
    // reaches the real surface.
    surface.object->loadAction = kGfxRTLoadActionDontCare;
    if (m_Serialize)
    {
        // This is not submitted here and leaves with the next submission.
        WriteRecordCommand(kGfxCmd_DiscardContents, surface.object);
        return;
    }
    RenderSurfaceHandle inner(InnerOf(surface.object));
    m_RealDevice->DiscardContents(inner);
}

void GfxDeviceClient::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    if (!m_Serialize)
    {
        m_RealDevice->ResolveColorSurface(RenderSurfaceHandle(InnerOf(source.object)),
                                          RenderSurfaceHandle(InnerOf(destination.object)));
        return;
    }
    // The source record goes with the command and the destination record follows it. Unlike a
    // change of targets, this is not submitted immediately.
    WriteRecordCommand(kGfxCmd_ResolveColorSurface, source.object);
    WriteValue<const void*>(destination.object);
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface)
{
    if (!m_Serialize)
    {
        m_RealDevice->ResolveDepthIntoTexture(RenderSurfaceHandle(InnerOf(colorSurface.object)),
                                              RenderSurfaceHandle(InnerOf(depthSurface.object)));
        return;
    }
    WriteRecordCommand(kGfxCmd_ResolveDepthIntoTexture, colorSurface.object);
    WriteValue<const void*>(depthSurface.object);
}

void GfxDeviceClient::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // When serialized, the client's own records travel and the render thread maps them. On the
    // direct path, their real surfaces are passed.
    if (m_Serialize)
    {
        WriteRecordCommand(kGfxCmd_SetBackBufferColorDepthSurface, color);
        WriteValue<const void*>(depth);
        SubmitCommands();
    }
    else
        m_RealDevice->SetBackBufferColorDepthSurface(InnerOf(color), InnerOf(depth));
    // The back buffer's records take the descriptors and keep their own real surfaces.
    if (color != nullptr)
        CopySurfaceDescriptor(*m_BackBufferColorRecord, *color);
    if (depth != nullptr)
        CopySurfaceDescriptor(*m_BackBufferDepthRecord, *depth);
    // Both records are marked as back buffers even when a null argument left a descriptor
    // unchanged, so IsRenderingToBackBuffer and the size lookup treat them as back buffers.
    m_BackBufferColorRecord->backBuffer = true;
    m_BackBufferDepthRecord->backBuffer = true;
}

bool GfxDeviceClient::SetDisplayTarget(std::uint32_t displayID)
{
    // This always returns true. The stream carries both back-buffer records, so the render thread
    // can attach the new display's surfaces to them.
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetDisplayTarget);
        WriteValue<std::uint32_t>(displayID);
        WriteValue<const void*>(m_BackBufferColorRecord);
        WriteValue<const void*>(m_BackBufferDepthRecord);
        SubmitCommands();
        return true;
    }
    m_RealDevice->SetDisplayTarget(displayID);
    // These are read after the switch, since the real device's back-buffer surfaces change with
    // the display target, and the records then resolve to the new ones.
    m_BackBufferColorRecord->SetInner(m_RealDevice->GetBackBufferColorSurface().object);
    m_BackBufferDepthRecord->SetInner(m_RealDevice->GetBackBufferDepthSurface().object);
    return true;
}
