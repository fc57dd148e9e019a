// The render thread's side of the render-surface commands: it gives each client record its
// real surface, gives that surface the descriptor the record had at the call when it creates
// or aliases it, marks a failed creation in both, and frees the record last.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/allocator/MemLabelId.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/ClientDeviceRenderSurface.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

namespace
{
// Returns the client record as written, without resolving it. Callers use InnerOf or GetInner when
// they need the real surface.
ClientDeviceRenderSurface* ReadSurface(ThreadedStreamBuffer& stream)
{
    return gfxstream::Read<ClientDeviceRenderSurface*>(stream);
}

// The descriptor the command carries, into the record's real surface.
void ReadDescriptorIntoInner(ThreadedStreamBuffer& stream, ClientDeviceRenderSurface& record)
{
    // The descriptor is always read at 4-byte alignment, even when the record has no real surface,
    // so the stream stays in step. It is copied only when there is a real surface.
    RenderSurfaceBase descriptor;
    gfxstream::ReadRecord4(stream, descriptor);
    if (RenderSurfaceBase* inner = record.GetInner())
        CopySurfaceDescriptor(*inner, descriptor);
}

// The never-backed flag is set on the record as well as on the real surface, so the failure is
// visible from the record even when no real surface exists.
void MarkFailedCreation(ClientDeviceRenderSurface& record)
{
    if (RenderSurfaceBase* inner = record.GetInner())
        inner->flags |= kSurfaceCreateNeverBacked;
    record.flags |= kSurfaceCreateNeverBacked;
}
} // namespace

bool GfxDeviceWorker::RunSurfaceCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_AllocRenderSurface:
    {
        ClientDeviceRenderSurface* record = ReadSurface(stream);
        const bool colorSurface = gfxstream::ReadBoolByte(stream);
        // The real surface made here is what the create and alias commands later copy their
        // descriptor into. Those commands find it only if this one ran first.
        record->SetInner(device.AllocRenderSurface(colorSurface));
        break;
    }
    case kGfxCmd_CreateColorRenderSurfacePlatform:
    {
        ClientDeviceRenderSurface* record = ReadSurface(stream);
        const auto format = static_cast<RenderTextureFormat>(gfxstream::Read<std::int32_t>(stream));
        // The descriptor is copied before creation, so the device creates the surface with the
        // values the record had at the call.
        ReadDescriptorIntoInner(stream, *record);
        if (!device.CreateColorRenderSurfacePlatform(record->GetInner(), format))
            MarkFailedCreation(*record);
        break;
    }
    case kGfxCmd_CreateDepthRenderSurfacePlatform:
    {
        ClientDeviceRenderSurface* record = ReadSurface(stream);
        const auto format = static_cast<DepthBufferFormat>(gfxstream::Read<std::int32_t>(stream));
        ReadDescriptorIntoInner(stream, *record);
        if (!device.CreateDepthRenderSurfacePlatform(record->GetInner(), format))
            MarkFailedCreation(*record);
        break;
    }
    case kGfxCmd_AliasRenderSurfacePlatform:
    {
        ClientDeviceRenderSurface* record = ReadSurface(stream);
        const TextureID source(gfxstream::Read<std::uint32_t>(stream));
        ReadDescriptorIntoInner(stream, *record);
        // Aliasing returns no result, so there is no failure to mark.
        device.AliasRenderSurfacePlatform(record->GetInner(), source);
        break;
    }
    case kGfxCmd_CopyRenderSurfaceDesc:
    {
        RenderSurfaceBase* destination = InnerOf(ReadSurface(stream));
        const RenderSurfaceBase* source = InnerOf(ReadSurface(stream));
        // The copy is skipped when either record has no real surface.
        if (destination != nullptr && source != nullptr)
            device.CopyRenderSurfaceDesc(destination, source);
        break;
    }
    case kGfxCmd_SwitchColorRenderSurfaceOutOfFastMemoryPlatform:
    {
        RenderSurfaceBase* surface = InnerOf(ReadSurface(stream));
        device.SwitchColorRenderSurfaceOutOfFastMemoryPlatform(surface, gfxstream::ReadBoolByte(stream));
        break;
    }
    case kGfxCmd_SwitchDepthRenderSurfaceOutOfFastMemoryPlatform:
    {
        RenderSurfaceBase* surface = InnerOf(ReadSurface(stream));
        device.SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(surface, gfxstream::ReadBoolByte(stream));
        break;
    }
    case kGfxCmd_SwitchColorRenderSurfaceIntoFastMemoryPlatform:
    {
        RenderSurfaceBase* surface = InnerOf(ReadSurface(stream));
        const auto usage = static_cast<SurfaceUsage>(gfxstream::Read<std::int32_t>(stream));
        const auto flags = static_cast<FastMemoryFlags>(gfxstream::Read<std::uint32_t>(stream));
        const bool copyContents = gfxstream::ReadBoolByte(stream);
        const float residency = gfxstream::Read<float>(stream);
        device.SwitchColorRenderSurfaceIntoFastMemoryPlatform(surface, usage, flags, copyContents, residency);
        // The stream is published only after the surface has moved into fast memory.
        gfxstream::Publish(stream);
        break;
    }
    case kGfxCmd_SwitchDepthRenderSurfaceIntoFastMemoryPlatform:
    {
        RenderSurfaceBase* surface = InnerOf(ReadSurface(stream));
        const bool stencil = gfxstream::ReadBoolByte(stream);
        const auto usage = static_cast<SurfaceUsage>(gfxstream::Read<std::int32_t>(stream));
        const auto flags = static_cast<FastMemoryFlags>(gfxstream::Read<std::uint32_t>(stream));
        const bool copyContents = gfxstream::ReadBoolByte(stream);
        const float residency = gfxstream::Read<float>(stream);
        device.SwitchDepthRenderSurfaceIntoFastMemoryPlatform(surface, stencil, usage, flags, copyContents, residency);
        gfxstream::Publish(stream);
        break;
    }
    case kGfxCmd_ResizeRenderSurface:
    {
        RenderSurfaceBase* surface = InnerOf(ReadSurface(stream));
        const float widthScale = gfxstream::Read<float>(stream);
        const float heightScale = gfxstream::Read<float>(stream);
        device.ResizeRenderSurface(surface, widthScale, heightScale);
        // The stream is published only after the resize.
        gfxstream::Publish(stream);
        break;
    }
    case kGfxCmd_SetSurfaceFlags:
    {
        // A fixed 16-byte block at 8-byte alignment holds the record pointer at offset 0 and the
        // 32-bit flags at offset 8. Both are copied out with memcpy, and the remaining bytes are
        // not read.
        const std::uint8_t* block = static_cast<const std::uint8_t*>(stream.GetReadDataPointer(16, 8));
        ClientDeviceRenderSurface* record;
        std::uint32_t flags;
        std::memcpy(&record, block, sizeof(record));
        std::memcpy(&flags, block + 8, sizeof(flags));
        device.SetSurfaceFlags(RenderSurfaceHandle(InnerOf(record)), flags);
        break;
    }
    case kGfxCmd_GenerateRenderSurfaceMips:
        device.GenerateRenderSurfaceMips(InnerOf(ReadSurface(stream)));
        break;
    case kGfxCmd_DestroyRenderSurfacePlatform:
        // Only the real surface is destroyed here. The record stays valid until the dealloc
        // command frees it.
        if (RenderSurfaceBase* surface = InnerOf(ReadSurface(stream)))
            device.DestroyRenderSurfacePlatform(surface);
        break;
    case kGfxCmd_DeallocRenderSurface:
    {
        ClientDeviceRenderSurface* record = ReadSurface(stream);
        // The real surface is deallocated if there is one, and the record is freed last. No later
        // command may name this record.
        if (RenderSurfaceBase* inner = record->GetInner())
            device.DeallocRenderSurface(inner);
        FreeClientSurface(kMemGfxThread, record);
        break;
    }
    default:
        break;
    }
    return false;
}
