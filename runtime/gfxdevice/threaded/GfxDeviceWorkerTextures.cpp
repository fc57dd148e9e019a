// The render thread's side of the texture commands: each upload's pixels are read as the
// client wrote them (its pointer, a place in the stream, or the scratch array filled from
// streamed chunks) and handed back as soon as the real device has taken them.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GfxTextureSamplingParams.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

namespace
{
// Tests bit 0 of the upload flags, which is passed to ReadBufferData to choose how the pixels are
// read. Flags 5 give true; flags 4 give false.
bool ByPointer(std::int32_t flags)
{
    return (flags & 1) != 0;
}
} // namespace

bool GfxDeviceWorker::RunTextureCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_SetTextureSamplingParams:
    {
        const TextureID texture(gfxstream::Read<std::uint32_t>(stream));
        // The sampling parameters are read in place at 4-byte alignment. The reference is only
        // used during the device call.
        const auto* params = static_cast<const GfxTextureSamplingParams*>(
            stream.GetReadDataPointer(sizeof(GfxTextureSamplingParams), 4));
        device.SetTextureSamplingParams(texture, *params);
        break;
    }
    case kGfxCmd_RegisterNativeTexture:
    {
        RegisterNativeTextureArguments a;
        gfxstream::ReadRecord8(stream, a);
        // The native texture handle is widened to intptr_t, and the dimension is cast back from
        // its stored integer.
        device.RegisterNativeTexture(TextureID(a.texture), static_cast<std::intptr_t>(a.nativeTexture),
                                     static_cast<TextureDimension>(a.dimension));
        break;
    }
    case kGfxCmd_UnregisterNativeTexture:
        device.UnregisterNativeTexture(TextureID(gfxstream::Read<std::uint32_t>(stream)));
        break;
    case kGfxCmd_UploadTexture2D:
    {
        UploadTexture2DArguments a;
        gfxstream::ReadRecord4(stream, a);
        // The pixels come as the flags choose. The device must have taken them before
        // ReadBufferDataComplete hands the stream space or scratch back.
        const void* data = gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(a.dataSize),
                                                     ByPointer(a.flags));
        device.UploadTexture2D(TextureID(a.texture), static_cast<TextureDimension>(a.dimension),
                               static_cast<const std::uint8_t*>(data), a.dataSize, a.width, a.height,
                               static_cast<GraphicsFormat>(a.format), a.mipCount,
                               static_cast<TextureUploadFlags>(a.flags), static_cast<TextureUsageMode>(a.usage));
        // ReadBufferDataComplete comes after the upload, not before, so the data pointer stays
        // valid while the device reads it.
        gfxstream::ReadBufferDataComplete(stream, m_Scratch);
        break;
    }
    case kGfxCmd_UploadTextureSubData2D:
    {
        UploadTextureSubData2DArguments a;
        gfxstream::ReadRecord4(stream, a);
        // A sub-data upload always passes false, whatever flags the record holds.
        const void* data =
            gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(a.dataSize), false);
        device.UploadTextureSubData2D(TextureID(a.texture), static_cast<const std::uint8_t*>(data), a.dataSize,
                                      a.mipLevel, a.x, a.y, a.width, a.height, static_cast<GraphicsFormat>(a.format));
        gfxstream::ReadBufferDataComplete(stream, m_Scratch);
        break;
    }
    case kGfxCmd_UploadTextureCube:
    {
        UploadTextureCubeArguments a;
        gfxstream::ReadRecord4(stream, a);
        const void* data = gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(a.dataSize),
                                                     ByPointer(a.flags));
        // The cube upload gets both the size of one face's data and the total size of the data
        // read.
        device.UploadTextureCube(TextureID(a.texture), static_cast<const std::uint8_t*>(data), a.faceDataSize, a.size,
                                 a.mipCount, static_cast<GraphicsFormat>(a.format), a.dataSize,
                                 static_cast<TextureUploadFlags>(a.flags));
        gfxstream::ReadBufferDataComplete(stream, m_Scratch);
        break;
    }
    case kGfxCmd_UploadTexture3D:
    {
        UploadTexture3DArguments a;
        gfxstream::ReadRecord4(stream, a);
        const void* data = gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(a.dataSize),
                                                     ByPointer(a.flags));
        device.UploadTexture3D(TextureID(a.texture), static_cast<const std::uint8_t*>(data), a.dataSize, a.width,
                               a.height, a.depth, static_cast<GraphicsFormat>(a.format), a.mipCount,
                               static_cast<TextureUploadFlags>(a.flags));
        gfxstream::ReadBufferDataComplete(stream, m_Scratch);
        break;
    }
    case kGfxCmd_UploadTexture2DArray:
    {
        UploadTexture2DArrayArguments a;
        gfxstream::ReadRecord8(stream, a);
        // The size read is layers × element size: 4 layers of 1024 bytes read 4096 bytes.
        const std::size_t bytes = static_cast<std::size_t>(a.depth) * static_cast<std::size_t>(a.elementSize);
        const void* data = gfxstream::ReadBufferData(stream, m_Scratch, bytes, ByPointer(a.flags));
        device.UploadTexture2DArray(TextureID(a.texture), static_cast<const std::uint8_t*>(data),
                                    static_cast<std::size_t>(a.elementSize), a.width, a.height, a.depth,
                                    static_cast<GraphicsFormat>(a.format), a.mipCount,
                                    static_cast<TextureUploadFlags>(a.flags));
        gfxstream::ReadBufferDataComplete(stream, m_Scratch);
        break;
    }
    case kGfxCmd_UploadTextureCubeArray:
    {
        UploadTextureCubeArrayArguments a;
        gfxstream::ReadRecord8(stream, a);
        // The size read is cubes × 6 faces × element size: 2 cubes of 512-byte faces read 6144
        // bytes.
        const std::size_t bytes = static_cast<std::size_t>(a.count) * 6 * static_cast<std::size_t>(a.elementSize);
        const void* data = gfxstream::ReadBufferData(stream, m_Scratch, bytes, ByPointer(a.flags));
        device.UploadTextureCubeArray(TextureID(a.texture), static_cast<const std::uint8_t*>(data),
                                      static_cast<std::size_t>(a.elementSize), a.size, a.count,
                                      static_cast<GraphicsFormat>(a.format), a.mipCount,
                                      static_cast<TextureUploadFlags>(a.flags));
        gfxstream::ReadBufferDataComplete(stream, m_Scratch);
        break;
    }
    case kGfxCmd_DeleteTexture:
        device.DeleteTexture(TextureID(gfxstream::Read<std::uint32_t>(stream)));
        break;
    case kGfxCmd_CreateSparseTexture:
    {
        CreateSparseTextureArguments a;
        gfxstream::ReadRecord8(stream, a);
        *static_cast<SparseTextureTileSize*>(a.result) = device.CreateSparseTexture(
            TextureID(a.texture), a.width, a.height, static_cast<GraphicsFormat>(a.format), a.mipCount);
        // Signal comes after the tile size has been written through the caller's pointer, so the
        // waiting caller sees it.
        Signal();
        break;
    }
    case kGfxCmd_UploadSparseTextureTile:
    {
        UploadSparseTextureTileArguments a;
        gfxstream::ReadRecord4(stream, a);
        // A tile with a dataSize of 0 reads nothing from the stream and passes a null pointer to
        // the device.
        const void* data = a.dataSize != 0
                               ? gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(a.dataSize), false)
                               : nullptr;
        device.UploadSparseTextureTile(TextureID(a.texture), a.tileX, a.tileY, a.mipLevel,
                                       static_cast<const std::uint8_t*>(data), a.dataSize, a.rowPitch);
        gfxstream::ReadBufferDataComplete(stream, m_Scratch);
        break;
    }
    case kGfxCmd_CopyTexture:
    {
        const TextureID source(gfxstream::Read<std::uint32_t>(stream));
        const TextureID destination(gfxstream::Read<std::uint32_t>(stream));
        device.CopyTexture(source, destination);
        break;
    }
    case kGfxCmd_CopyTextureElement:
    {
        CopyTextureElementArguments a;
        gfxstream::ReadRecord4(stream, a);
        // An element copy and a region copy use different CopyTexture overloads. The source
        // arguments come before the destination arguments, as in the record.
        device.CopyTexture(TextureID(a.source), a.sourceElement, a.sourceMip, a.sourceMipCount,
                           TextureID(a.destination), a.destElement, a.destMip, a.destMipCount);
        break;
    }
    case kGfxCmd_CopyTextureRegion:
    {
        CopyTextureRegionArguments a;
        gfxstream::ReadRecord4(stream, a);
        device.CopyTexture(TextureID(a.source), a.sourceElement, a.sourceMip, a.sourceX, a.sourceY, a.sourceWidth,
                           a.sourceHeight, a.sourceMipCount, TextureID(a.destination), a.destElement, a.destMip,
                           a.destX, a.destY, a.destMipCount);
        break;
    }
    default:
        break;
    }
    return false;
}
