// Render surfaces through the client: the engine holds client records and the real device
// works on the real surface behind each (ClientDeviceRenderSurface.h). Creation, aliasing and
// the descriptor copy change the record on the calling thread and never wait. The commands
// that create or alias carry the record's descriptor as it is at the call: the render thread
// gives it to the real surface, and never reads a record that the caller goes on changing
// (a discard, a descriptor copy) while the command waits in the stream.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

// The bool is ignored: color and depth surfaces use the same record type, so both need the same
// size.
std::size_t GfxDeviceClient::RenderSurfaceStructMemorySize(bool)
{
    return sizeof(ClientDeviceRenderSurface);
}

// The record is allocated on the calling thread and returned at once on both paths. When
// serializing, the real surface comes later from the queued command, which carries the record
// pointer and the color flag. Otherwise the record gets its real surface before it is returned.
RenderSurfaceBase* GfxDeviceClient::AllocRenderSurface(bool colorSurface)
{
    ClientDeviceRenderSurface* record = NewClientSurface(kMemGfxThread, colorSurface);
    if (m_Serialize)
    {
        WriteRecordCommand(kGfxCmd_AllocRenderSurface, record);
        WriteBoolByte(colorSurface);
    }
    else
        record->SetInner(m_RealDevice->AllocRenderSurface(colorSurface));
    return record;
}

// When serializing, only the record pointer goes into the stream and the record is not freed on
// this path. On the direct path a record with no real surface skips the device call, and only the
// record is freed.
void GfxDeviceClient::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (m_Serialize)
    {
        WriteRecordCommand(kGfxCmd_DeallocRenderSurface, surface);
        return;
    }
    if (RenderSurfaceBase* inner = InnerOf(surface))
        m_RealDevice->DeallocRenderSurface(inner);
    FreeClientSurface(kMemGfxThread, surface);
}

// When serializing, the call returns true without knowing whether the real creation succeeds. Only
// the direct path returns the device's answer. The payload order is record, format, then the
// descriptor snapshot.
bool GfxDeviceClient::CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, RenderTextureFormat format)
{
    if (m_Serialize)
    {
        WriteRecordCommand(kGfxCmd_CreateColorRenderSurfacePlatform, surface);
        WriteValue<std::int32_t>(format);
        WriteRecord(*surface); // the descriptor as it is now
        return true;
    }
    // The descriptor is copied onto the real surface first, so the device creates it with the
    // record's current size and settings.
    ClientDeviceRenderSurface& record = *static_cast<ClientDeviceRenderSurface*>(surface);
    CopyDescriptorToInner(record);
    return m_RealDevice->CreateColorRenderSurfacePlatform(record.GetInner(), format);
}

bool GfxDeviceClient::CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format)
{
    if (m_Serialize)
    {
        WriteRecordCommand(kGfxCmd_CreateDepthRenderSurfacePlatform, surface);
        WriteValue<std::int32_t>(format);
        WriteRecord(*surface); // the descriptor as it is now
        return true;
    }
    ClientDeviceRenderSurface& record = *static_cast<ClientDeviceRenderSurface*>(surface);
    CopyDescriptorToInner(record);
    return m_RealDevice->CreateDepthRenderSurfacePlatform(record.GetInner(), format);
}

// The texture ID travels as its raw 32-bit value, ahead of the descriptor snapshot.
void GfxDeviceClient::AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID sourceTexture)
{
    if (m_Serialize)
    {
        WriteRecordCommand(kGfxCmd_AliasRenderSurfacePlatform, surface);
        WriteValue<std::uint32_t>(sourceTexture.m_ID);
        WriteRecord(*surface); // the descriptor as it is now
        return;
    }
    ClientDeviceRenderSurface& record = *static_cast<ClientDeviceRenderSurface*>(surface);
    CopyDescriptorToInner(record);
    m_RealDevice->AliasRenderSurfacePlatform(record.GetInner(), sourceTexture);
}

// The destination record changes on the calling thread before either path, so later calls on this
// thread see the new descriptor at once. The queued command carries the source record's pointer,
// not a snapshot.
void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    CopySurfaceDescriptor(*destination, *source);
    if (m_Serialize)
    {
        WriteRecordCommand(kGfxCmd_CopyRenderSurfaceDesc, destination);
        WriteValue<const void*>(source);
        return;
    }
    RenderSurfaceBase* destinationInner = InnerOf(destination);
    RenderSurfaceBase* sourceInner = InnerOf(source);
    // The real descriptors are copied only when both records have real surfaces. Otherwise only
    // the records change.
    if (destinationInner != nullptr && sourceInner != nullptr)
        m_RealDevice->CopyRenderSurfaceDesc(destinationInner, sourceInner);
}

void GfxDeviceClient::SwitchColorRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents)
{
    if (!m_Serialize)
    {
        m_RealDevice->SwitchColorRenderSurfaceOutOfFastMemoryPlatform(InnerOf(surface), copyContents);
        return;
    }
    // Payload: the record, then copyContents as one byte.
    WriteRecordCommand(kGfxCmd_SwitchColorRenderSurfaceOutOfFastMemoryPlatform, surface);
    WriteBoolByte(copyContents);
}

void GfxDeviceClient::SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents)
{
    if (!m_Serialize)
    {
        m_RealDevice->SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(InnerOf(surface), copyContents);
        return;
    }
    WriteRecordCommand(kGfxCmd_SwitchDepthRenderSurfaceOutOfFastMemoryPlatform, surface);
    WriteBoolByte(copyContents);
}

void GfxDeviceClient::SwitchColorRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, SurfaceUsage usage,
                                                                     FastMemoryFlags flags, bool copyContents,
                                                                     float residency)
{
    if (!m_Serialize)
    {
        m_RealDevice->SwitchColorRenderSurfaceIntoFastMemoryPlatform(InnerOf(surface), usage, flags, copyContents,
                                                                     residency);
        return;
    }
    // Payload order: usage as a 32-bit int, flags as a 32-bit unsigned value, the copy byte, then
    // residency as a float.
    WriteRecordCommand(kGfxCmd_SwitchColorRenderSurfaceIntoFastMemoryPlatform, surface);
    WriteValue<std::int32_t>(usage);
    WriteValue<std::uint32_t>(static_cast<std::uint32_t>(flags));
    WriteBoolByte(copyContents);
    WriteValue<float>(residency);
}

void GfxDeviceClient::SwitchDepthRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, bool stencil,
                                                                     SurfaceUsage usage, FastMemoryFlags flags,
                                                                     bool copyContents, float residency)
{
    if (!m_Serialize)
    {
        m_RealDevice->SwitchDepthRenderSurfaceIntoFastMemoryPlatform(InnerOf(surface), stencil, usage, flags,
                                                                     copyContents, residency);
        return;
    }
    // Same as the color switch with the stencil byte in front, so both the order and the field
    // widths must match the reader.
    WriteRecordCommand(kGfxCmd_SwitchDepthRenderSurfaceIntoFastMemoryPlatform, surface);
    WriteBoolByte(stencil);
    WriteValue<std::int32_t>(usage);
    WriteValue<std::uint32_t>(static_cast<std::uint32_t>(flags));
    WriteBoolByte(copyContents);
    WriteValue<float>(residency);
}

void GfxDeviceClient::ResizeRenderSurface(RenderSurfaceBase* surface, float widthScale, float heightScale)
{
    if (!m_Serialize)
    {
        m_RealDevice->ResizeRenderSurface(InnerOf(surface), widthScale, heightScale);
        return;
    }
    // The stream carries scale factors, not sizes: the real device derives the new size from them.
    WriteRecordCommand(kGfxCmd_ResizeRenderSurface, surface);
    WriteValue<float>(widthScale);
    WriteValue<float>(heightScale);
}

void GfxDeviceClient::SetSurfaceFlags(RenderSurfaceHandle surface, std::uint32_t flags)
{
    if (!m_Serialize)
    {
        m_RealDevice->SetSurfaceFlags(RenderSurfaceHandle(InnerOf(surface.object)), flags);
        return;
    }
    // The record pointer fills bytes 0 to 7 of the 16-byte, 8-aligned block, and the flags fill
    // bytes 8 to 11.
    WriteCommand(kGfxCmd_SetSurfaceFlags);
    // One block: the record, the flags and four bytes left unused.
    std::uint8_t* block = static_cast<std::uint8_t*>(WriteBlock(16, 8));
    std::memcpy(block, &surface.object, sizeof(surface.object));
    std::memcpy(block + 8, &flags, sizeof(flags));
}

void GfxDeviceClient::GenerateRenderSurfaceMips(RenderSurfaceBase* surface)
{
    if (m_Serialize)
        WriteRecordCommand(kGfxCmd_GenerateRenderSurfaceMips, surface);
    else
        m_RealDevice->GenerateRenderSurfaceMips(InnerOf(surface));
}

// Destroy releases the platform surface but keeps the record, unlike DeallocRenderSurface. On the
// direct path a record without a real surface is left alone.
void GfxDeviceClient::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    if (m_Serialize)
        WriteRecordCommand(kGfxCmd_DestroyRenderSurfacePlatform, surface);
    else if (RenderSurfaceBase* inner = InnerOf(surface))
        m_RealDevice->DestroyRenderSurfacePlatform(inner);
}

void GfxDeviceClient::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    // The back end names its own surface, which exists once the render thread gave the
    // device up for the call (the surface's creation came before in the stream).
    ForwardScope scope(*this, "SetRenderSurfaceName");
    // The call is never queued. When the scope does not allow forwarding, the name is dropped.
    if (scope.allowed)
        m_RealDevice->SetRenderSurfaceName(InnerOf(surface), name);
}

// A wrapper is a depth-kind record with no real surface and no command, allocated under
// kMemGfxDevice rather than the kMemGfxThread used by AllocRenderSurface.
RenderSurfaceHandle GfxDeviceClient::CreateRenderSurfaceWrapper()
{
    return RenderSurfaceHandle(NewClientSurface(kMemGfxDevice, false));
}

void GfxDeviceClient::UpdateRenderSurfaceWrapper(RenderSurfaceHandle& wrapper, RenderSurfaceBase* surface,
                                                 DepthBufferFormat)
{
    // A handle with no record is ignored. The depth format argument is not used.
    ClientDeviceRenderSurface* record = static_cast<ClientDeviceRenderSurface*>(wrapper.object);
    if (record == nullptr)
        return;
    // With a null surface the old descriptor stays, but the inner pointer is cleared. With a
    // surface, the record takes its descriptor and points at that surface itself.
    if (surface != nullptr)
        CopySurfaceDescriptor(*record, *surface);
    record->SetInner(surface);
}

void GfxDeviceClient::CleanupRenderSurfaceWrapper(RenderSurfaceHandle& wrapper)
{
    // Freed under kMemGfxDevice to match CreateRenderSurfaceWrapper. The reset keeps the handle
    // from pointing at freed memory.
    FreeClientSurface(kMemGfxDevice, wrapper.object);
    wrapper.Reset();
}
