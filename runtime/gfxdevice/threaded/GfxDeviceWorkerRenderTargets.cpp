// The render thread's side of render targets, render passes, resolves, discards, the back
// buffer and the display: every client record becomes its real surface before the real
// device sees it.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/ClientDeviceRenderSurface.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

namespace
{
// Reads a client surface record from the stream and returns the real surface behind it through
// InnerOf.
RenderSurfaceBase* ReadInner(ThreadedStreamBuffer& stream)
{
    return InnerOf(gfxstream::Read<const RenderSurfaceBase*>(stream));
}

// Reads a 64-bit count at 8-byte alignment, then count int32s at 4-byte alignment. A count of 3
// copies 12 bytes. A count of 0 resizes the array to empty and reads no data.
void ReadIndices(ThreadedStreamBuffer& stream, dynamic_array<std::int32_t>& out)
{
    const std::uint64_t count = stream.ReadValueType<std::uint64_t>(8);
    out.resize_uninitialized(static_cast<std::size_t>(count));
    if (count != 0)
        std::memcpy(out.data(), stream.GetReadDataPointer(static_cast<std::uint32_t>(count * 4), 4), count * 4);
}

// The pass as the client wrote it, its attachments still client records.
void ReadRenderPass(ThreadedStreamBuffer& stream, RenderPassSetup& setup)
{
    // Subpasses are appended with emplace_back, so the setup must start empty. Each subpass is
    // read as input indices, color indices, then a read-only-depth byte, in the order the client
    // wrote them.
    const std::uint64_t subPasses = stream.ReadValueType<std::uint64_t>(8);
    for (std::uint64_t i = 0; i < subPasses; ++i)
    {
        RenderPassSetup::SubPass& subPass = setup.subPasses.emplace_back();
        ReadIndices(stream, subPass.inputs);
        ReadIndices(stream, subPass.colors);
        subPass.readOnlyDepth = gfxstream::ReadBoolByte(stream);
    }
    const std::uint64_t attachments = stream.ReadValueType<std::uint64_t>(8);
    if (attachments != 0)
    {
        // Attachments are copied as raw bytes: 2 attachments take 2 ×
        // sizeof(RenderPassSetup::Attachment) bytes at 8-byte alignment. A count of 0 reads
        // nothing.
        const std::size_t bytes = static_cast<std::size_t>(attachments) * sizeof(RenderPassSetup::Attachment);
        setup.attachments.resize_uninitialized(static_cast<std::size_t>(attachments));
        std::memcpy(static_cast<void*>(setup.attachments.data()),
                    stream.GetReadDataPointer(static_cast<std::uint32_t>(bytes), 8), bytes);
    }
    // The depth attachment index is the last field of the pass and is read as an int32 at 4-byte
    // alignment.
    setup.depthAttachmentIndex = stream.ReadValueType<std::int32_t>(4);
}
} // namespace

bool GfxDeviceWorker::RunRenderTargetCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_SetRenderTargets:
    {
        GfxRenderTargetSetup setup;
        gfxstream::ReadRecord8(stream, setup);
        // The setup is copied out of the stream, then its client records are mapped to real
        // surfaces before the device uses it.
        device.SetRenderTargets(MapRenderTargetsToReal(setup, device));
        break;
    }
    case kGfxCmd_DiscardContents:
    {
        RenderSurfaceHandle surface(ReadInner(stream));
        device.DiscardContents(surface);
        break;
    }
    case kGfxCmd_ResolveColorSurface:
    {
        RenderSurfaceBase* source = ReadInner(stream);
        RenderSurfaceBase* destination = ReadInner(stream);
        // The source is read before the destination, matching the order in which they were
        // written.
        device.ResolveColorSurface(RenderSurfaceHandle(source), RenderSurfaceHandle(destination));
        break;
    }
    case kGfxCmd_ResolveDepthIntoTexture:
    {
        RenderSurfaceBase* color = ReadInner(stream);
        RenderSurfaceBase* depth = ReadInner(stream);
        device.ResolveDepthIntoTexture(RenderSurfaceHandle(color), RenderSurfaceHandle(depth));
        break;
    }
    case kGfxCmd_SetBackBufferColorDepthSurface:
    {
        RenderSurfaceBase* color = ReadInner(stream);
        RenderSurfaceBase* depth = ReadInner(stream);
        // This call takes the real surface pointers directly, not handles.
        device.SetBackBufferColorDepthSurface(color, depth);
        break;
    }
    case kGfxCmd_SetDisplayTarget:
    {
        const std::uint32_t display = gfxstream::Read<std::uint32_t>(stream);
        ClientDeviceRenderSurface* color = gfxstream::Read<ClientDeviceRenderSurface*>(stream);
        ClientDeviceRenderSurface* depth = gfxstream::Read<ClientDeviceRenderSurface*>(stream);
        // The display is switched first, so the back-buffer surfaces read next belong to it. The
        // client's color and depth records are then pointed at them.
        device.SetDisplayTarget(display);
        color->SetInner(device.GetBackBufferColorSurface().object);
        depth->SetInner(device.GetBackBufferDepthSurface().object);
        break;
    }
    case kGfxCmd_BeginRenderPass:
    {
        RenderPassSetup setup;
        ReadRenderPass(stream, setup);
        // The attachments still hold client records until this mapping. The mapping must come
        // before BeginRenderPass.
        MapRenderPassToReal(setup);
        device.BeginRenderPass(setup);
        // The stream is published only after the device has begun the pass.
        gfxstream::Publish(stream);
        break;
    }
    case kGfxCmd_NextSubPass:
        device.NextSubPass();
        gfxstream::Publish(stream);
        break;
    case kGfxCmd_EndRenderPass:
        device.EndRenderPass();
        gfxstream::Publish(stream);
        break;
    default:
        break;
    }
    return false;
}
