// Texture work through the client: uploads of every dimension, sub-rectangles, deletion,
// sparse textures and their tiles, copies, sampling parameters and native textures. Pixels
// are copied into the stream unless the upload flags say they outlive the upload; large
// uploads stream through the ring in chunks. Sizes come from game files: an upload whose
// data is shorter than its mips is refused before anything is written.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GfxTextureSamplingParams.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/graphics/GraphicsFormat.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
// A stream carries no block of 2 GiB or more.
constexpr std::int64_t kMaxUploadBytes = INT32_MAX;
// A side of at most 2^31 halves to 1 within 32 levels; every level after is 1 x 1 x 1.
constexpr int kMaxDistinctMips = 32;
// No level of more texels fits in what a stream carries, whatever the format.
constexpr std::int64_t kMaxTexels = std::int64_t{1} << 40;
// One byte more than any stream block. MipChainBytes returns it when a texel count passes
// kMaxTexels. Every data size that reaches HasDataForMips is at most INT32_MAX, so such an upload
// is always refused.
constexpr std::int64_t kUnreachableBytes = kMaxUploadBytes + 1;

// Bit 0 of the upload flags: when set, the stream carries the caller's pointer instead of a copy
// of the pixels. Sub-rectangle and sparse-tile uploads never read it.
bool ByPointer(TextureUploadFlags flags)
{
    return (static_cast<std::int32_t>(flags) & 1) != 0;
}

// The bytes of one image's mip chain as the device reads it: each level halves each side,
// none below 1.
std::int64_t MipChainBytes(int width, int height, int depth, GraphicsFormat format, int mipCount)
{
    // A zero or negative side or mip count needs no bytes, so any non-negative data size passes.
    if (mipCount <= 0 || width <= 0 || height <= 0 || depth <= 0)
        return 0;
    // The area is taken in 64 bits, and the depth is checked by division so area times depth never
    // overflows. Example: 65536 x 65536 is 2^32 texels; depth 256 passes, but depth 257 exceeds
    // 2^40 / 2^32 = 256 and returns kUnreachableBytes.
    const std::int64_t area = std::int64_t{width} * height;
    if (area > kMaxTexels || depth > kMaxTexels / area)
        return kUnreachableBytes;
    std::int64_t total = 0;
    // Levels past 32 are all 1 x 1 x 1, so one multiplication counts them and no shift reaches 32
    // bits. Example: 256 x 128 with mipCount 9 sums the levels 256x128, 128x64 and so on down to
    // 2x1, then 1x1. With mipCount 40 the loop runs 32 levels and 8 more sizes of a 1 x 1 x 1
    // level are added.
    const int distinct = std::min(mipCount, kMaxDistinctMips);
    for (int level = 0; level < distinct; ++level)
        total += ComputeMipmapSize(std::max(width >> level, 1), std::max(height >> level, 1),
                                   std::max(depth >> level, 1), format);
    if (mipCount > distinct)
        total += static_cast<std::int64_t>(mipCount - distinct) * ComputeMipmapSize(1, 1, 1, format);
    return total;
}

// False (logged) when the data an upload was given cannot hold what its mips need.
bool HasDataForMips(const char* operation, std::int64_t given, std::int64_t needed)
{
    // A negative given size is refused even when nothing is needed. dataSize -1 with needed 0 is
    // refused; dataSize 0 with needed 0 passes.
    if (given >= 0 && given >= needed)
        return true;
    ErrorString(Format("GfxDevice: %s got %lld bytes of data, its mips need %lld; upload refused", operation,
                       static_cast<long long>(given), static_cast<long long>(needed)));
    return false;
}

// The bytes of an upload of `images` images of `imageBytes` each; -1 (logged) for a negative
// count or more bytes than a stream carries.
std::int64_t ImagesBytes(const char* operation, std::size_t imageBytes, std::int64_t images)
{
    if (images < 0)
    {
        ErrorString(Format("GfxDevice: %s got %lld images; upload refused", operation, static_cast<long long>(images)));
        return -1;
    }
    // The count is checked by division so images times imageBytes never overflows. Example:
    // 4194304-byte images allow at most 2147483647 / 4194304 = 511 images (2143289344 bytes), so
    // 512 is refused. Zero-byte images give 0 for any non-negative count.
    if (imageBytes > static_cast<std::size_t>(kMaxUploadBytes) ||
        (imageBytes != 0 && images > kMaxUploadBytes / static_cast<std::int64_t>(imageBytes)))
    {
        ErrorString(Format("GfxDevice: %s of %lld images of %llu bytes is too large; upload refused", operation,
                           static_cast<long long>(images), static_cast<unsigned long long>(imageBytes)));
        return -1;
    }
    return images * static_cast<std::int64_t>(imageBytes);
}
} // namespace

bool GfxDeviceClient::QueuesTextureWork() const
{
    // Work is queued when serializing, and also when the device is threaded and the caller is not
    // the real device's thread. Native-texture registration, deletion and tile uploads test only
    // m_Serialize instead.
    return m_Serialize || (m_Threaded && !IsRealGfxDeviceThread());
}

void GfxDeviceClient::WriteTextureData(const std::uint8_t* data, std::size_t size, bool byPointer)
{
    // Only null data with a nonzero size that is to be copied takes the zeros path. That way a
    // copied upload always streams size bytes after its arguments. Null data sent by pointer
    // travels as null.
    if (byPointer || data != nullptr || size == 0)
    {
        WriteBufferData(data, size, byPointer);
        return;
    }
    // Absent pixels, as a device takes them when it only allocates storage.
    dynamic_array<std::uint8_t> zeros(size, 0, kMemTempAlloc);
    WriteBufferData(zeros.data(), size, false);
}

void GfxDeviceClient::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    if (!QueuesTextureWork())
    {
        m_RealDevice->SetTextureSamplingParams(texture, params);
        return;
    }
    // Unlike the upload and copy commands, this one is submitted as soon as it is written.
    WriteCommand(kGfxCmd_SetTextureSamplingParams);
    WriteValue<std::uint32_t>(texture.m_ID);
    WriteRecord(params);
    SubmitCommands();
}

void GfxDeviceClient::RegisterNativeTexture(TextureID texture, std::intptr_t nativeTexture, TextureDimension dim)
{
    if (!m_Serialize)
    {
        m_RealDevice->RegisterNativeTexture(texture, nativeTexture, dim);
        return;
    }
    WriteCommand(kGfxCmd_RegisterNativeTexture);
    // The native handle is widened to a 64-bit field, so the written record does not depend on
    // pointer width.
    const RegisterNativeTextureArguments arguments{texture.m_ID, 0, static_cast<std::int64_t>(nativeTexture), dim, 0};
    gfxstream::WriteRecord8(*m_CommandQueue, arguments);
    SubmitCommands();
}

void GfxDeviceClient::UnregisterNativeTexture(TextureID texture)
{
    if (!m_Serialize)
    {
        m_RealDevice->UnregisterNativeTexture(texture);
        return;
    }
    WriteCommand(kGfxCmd_UnregisterNativeTexture);
    WriteValue<std::uint32_t>(texture.m_ID);
    SubmitCommands();
}

void GfxDeviceClient::UploadTexture2D(TextureID texture, TextureDimension dim, const std::uint8_t* data, int dataSize,
                                      int width, int height, GraphicsFormat format, int mipCount,
                                      TextureUploadFlags uploadFlags, TextureUsageMode usageMode)
{
    // The check runs before the branch, so a short upload is refused on the direct path too.
    // Example: if one 4 x 4 level needs 64 bytes, a dataSize of 60 is refused and nothing is
    // written.
    if (!HasDataForMips("UploadTexture2D", dataSize, MipChainBytes(width, height, 1, format, mipCount)))
        return;
    if (!QueuesTextureWork())
    {
        m_RealDevice->UploadTexture2D(texture, dim, data, dataSize, width, height, format, mipCount, uploadFlags,
                                      usageMode);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_UploadTexture2D);
    WriteRecord(UploadTexture2DArguments{texture.m_ID, dim, dataSize, width, height, format, mipCount, uploadFlags,
                                         usageMode});
    // All dataSize bytes are streamed even when they exceed the chain; only a shortfall is
    // refused.
    WriteTextureData(data, static_cast<std::size_t>(dataSize), ByPointer(uploadFlags));
}

void GfxDeviceClient::UploadTextureSubData2D(TextureID texture, const std::uint8_t* data, int dataSize, int mipLevel,
                                             int x, int y, int width, int height, GraphicsFormat format)
{
    // A sub-rectangle needs only the bytes of its own single level, with no chain.
    if (!HasDataForMips("UploadTextureSubData2D", dataSize, ComputeMipmapSize(width, height, format)))
        return;
    if (!QueuesTextureWork())
    {
        m_RealDevice->UploadTextureSubData2D(texture, data, dataSize, mipLevel, x, y, width, height, format);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_UploadTextureSubData2D);
    WriteRecord(UploadTextureSubData2DArguments{texture.m_ID, dataSize, mipLevel, x, y, width, height, format});
    // This call has no upload flags, so its pixels are always copied.
    WriteTextureData(data, static_cast<std::size_t>(dataSize), false);
}

// faceDataSize must hold one face's whole chain, and dataSize must hold all six faces. The product
// is counted in 64 bits so six times faceDataSize cannot overflow an int. Example: faceDataSize
// 1000 needs a dataSize of at least 6000, so 5999 is refused.
void GfxDeviceClient::UploadTextureCube(TextureID texture, const std::uint8_t* data, int faceDataSize, int size,
                                        int mipCount, GraphicsFormat format, int dataSize,
                                        TextureUploadFlags uploadFlags)
{
    // Six faces, each its own mip chain, faceDataSize apart.
    if (!HasDataForMips("UploadTextureCube", faceDataSize, MipChainBytes(size, size, 1, format, mipCount)) ||
        !HasDataForMips("UploadTextureCube", dataSize, 6 * std::int64_t{faceDataSize}))
        return;
    if (!QueuesTextureWork())
    {
        m_RealDevice->UploadTextureCube(texture, data, faceDataSize, size, mipCount, format, dataSize, uploadFlags);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_UploadTextureCube);
    WriteRecord(UploadTextureCubeArguments{texture.m_ID, dataSize, faceDataSize, size, format, mipCount, uploadFlags});
    // dataSize, not six times faceDataSize, decides how many bytes are streamed.
    WriteTextureData(data, static_cast<std::size_t>(dataSize), ByPointer(uploadFlags));
}

void GfxDeviceClient::UploadTexture3D(TextureID texture, const std::uint8_t* data, int dataSize, int width,
                                      int height, int depth, GraphicsFormat format, int mipCount,
                                      TextureUploadFlags uploadFlags)
{
    // Depth halves at each level too, floored at 1. Example: 16 x 16 x 4 with 3 mips sums the
    // levels 16x16x4, 8x8x2 and 4x4x1.
    if (!HasDataForMips("UploadTexture3D", dataSize, MipChainBytes(width, height, depth, format, mipCount)))
        return;
    if (!QueuesTextureWork())
    {
        m_RealDevice->UploadTexture3D(texture, data, dataSize, width, height, depth, format, mipCount, uploadFlags);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_UploadTexture3D);
    WriteRecord(UploadTexture3DArguments{texture.m_ID, dataSize, width, height, depth, format, mipCount, uploadFlags});
    WriteTextureData(data, static_cast<std::size_t>(dataSize), ByPointer(uploadFlags));
}

void GfxDeviceClient::UploadTexture2DArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize,
                                           int width, int height, int depth, GraphicsFormat format, int mipCount,
                                           TextureUploadFlags uploadFlags)
{
    // Each layer is its own mip chain, elementSize apart.
    const std::int64_t bytes = ImagesBytes("UploadTexture2DArray", elementSize, depth);
    // elementSize must hold one layer's chain. The streamed size is elementSize times depth from
    // ImagesBytes, since there is no caller-given total. Example: elementSize 1024 with depth 3
    // streams 3072 bytes, depth 0 streams none, and a negative depth is refused.
    if (bytes < 0 || !HasDataForMips("UploadTexture2DArray", static_cast<std::int64_t>(elementSize),
                                     MipChainBytes(width, height, 1, format, mipCount)))
        return;
    if (!QueuesTextureWork())
    {
        m_RealDevice->UploadTexture2DArray(texture, data, elementSize, width, height, depth, format, mipCount,
                                           uploadFlags);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_UploadTexture2DArray);
    const UploadTexture2DArrayArguments arguments{texture.m_ID, 0, elementSize, width, height, depth,
                                                  format, mipCount, uploadFlags};
    gfxstream::WriteRecord8(*m_CommandQueue, arguments);
    WriteTextureData(data, static_cast<std::size_t>(bytes), ByPointer(uploadFlags));
}

void GfxDeviceClient::UploadTextureCubeArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize,
                                             int width, int cubeCount, GraphicsFormat format, int mipCount,
                                             TextureUploadFlags uploadFlags)
{
    // Six faces per cube, each its own mip chain, elementSize apart.
    const std::int64_t bytes = ImagesBytes("UploadTextureCubeArray", elementSize, 6 * std::int64_t{cubeCount});
    // Each face is width x width. The image count is six times cubeCount in 64 bits. Example:
    // cubeCount 2 with elementSize 512 streams 6144 bytes, and a negative cubeCount is refused.
    if (bytes < 0 || !HasDataForMips("UploadTextureCubeArray", static_cast<std::int64_t>(elementSize),
                                     MipChainBytes(width, width, 1, format, mipCount)))
        return;
    if (!QueuesTextureWork())
    {
        m_RealDevice->UploadTextureCubeArray(texture, data, elementSize, width, cubeCount, format, mipCount,
                                             uploadFlags);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_UploadTextureCubeArray);
    const UploadTextureCubeArrayArguments arguments{texture.m_ID, 0, elementSize, width, cubeCount,
                                                    format, mipCount, uploadFlags, 0};
    gfxstream::WriteRecord8(*m_CommandQueue, arguments);
    WriteTextureData(data, static_cast<std::size_t>(bytes), ByPointer(uploadFlags));
}

// The wait comes before the serialize test, so both direct and queued deletion follow it.
void GfxDeviceClient::DeleteTexture(TextureID texture)
{
    // Render jobs may still read the texture.
    GfxDeviceWaitForAllRenderJobsToComplete();
    if (!m_Serialize)
    {
        m_RealDevice->DeleteTexture(texture);
        return;
    }
    WriteCommand(kGfxCmd_DeleteTexture);
    WriteValue<std::uint32_t>(texture.m_ID);
}

SparseTextureTileSize GfxDeviceClient::CreateSparseTexture(TextureID texture, int width, int height,
                                                           GraphicsFormat format, int mipCount)
{
    // The tile size must come back to the caller, so the queued path blocks. When waiting is not
    // allowed, nothing is queued and a default tile size is returned.
    if (RepliesDirectly())
        return m_RealDevice->CreateSparseTexture(texture, width, height, format, mipCount);
    if (!CanWaitForReply("CreateSparseTexture"))
        return SparseTextureTileSize();
    m_CurrentContext->unsupported = true;
    SparseTextureTileSize result;
    ReplyScope scope(*this);
    WriteCommand(kGfxCmd_CreateSparseTexture);
    // The command carries the address of the local result. Returning only after WaitForSignal
    // keeps that local alive until the reply has been given.
    const CreateSparseTextureArguments arguments{texture.m_ID, width, height, format, mipCount, 0, &result};
    gfxstream::WriteRecord8(*m_CommandQueue, arguments);
    SubmitCommands();
    WaitForSignal();
    return result;
}

void GfxDeviceClient::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip,
                                              const std::uint8_t* data, int dataSize, int dataStride)
{
    // A negative size is refused on both paths; zero passes.
    if (dataSize < 0)
    {
        ErrorString(Format("GfxDevice: UploadSparseTextureTile got %d bytes of data; upload refused", dataSize));
        return;
    }
    if (!m_Serialize)
    {
        m_RealDevice->UploadSparseTextureTile(texture, tileX, tileY, mip, data, dataSize, dataStride);
        return;
    }
    m_CurrentContext->unsupported = true;
    // With null data nothing is streamed and the record says 0 bytes, even when dataSize is
    // nonzero. The stride travels unchanged.
    const int streamed = data != nullptr ? dataSize : 0;
    WriteCommand(kGfxCmd_UploadSparseTextureTile);
    WriteRecord(UploadSparseTextureTileArguments{texture.m_ID, tileX, tileY, mip, streamed, dataStride});
    if (streamed != 0)
        WriteBufferData(data, static_cast<std::size_t>(streamed), false);
}

// Each of the three CopyTexture overloads has its own command: whole texture, element and mip
// range, and region. Each queued one writes its arguments in the order of its signature.
void GfxDeviceClient::CopyTexture(TextureID source, TextureID destination)
{
    if (!QueuesTextureWork())
    {
        m_RealDevice->CopyTexture(source, destination);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_CopyTexture);
    WriteValue<std::uint32_t>(source.m_ID);
    WriteValue<std::uint32_t>(destination.m_ID);
}

void GfxDeviceClient::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount,
                                  TextureID destination, int destElement, int destMip, int destMipCount)
{
    if (!QueuesTextureWork())
    {
        m_RealDevice->CopyTexture(source, sourceElement, sourceMip, sourceMipCount, destination, destElement, destMip,
                                  destMipCount);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_CopyTextureElement);
    WriteRecord(CopyTextureElementArguments{source.m_ID, sourceElement, sourceMip, sourceMipCount, destination.m_ID,
                                            destElement, destMip, destMipCount});
}

void GfxDeviceClient::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                                  int sourceWidth, int sourceHeight, int sourceMipCount, TextureID destination,
                                  int destElement, int destMip, int destX, int destY, int destMipCount)
{
    if (!QueuesTextureWork())
    {
        m_RealDevice->CopyTexture(source, sourceElement, sourceMip, sourceX, sourceY, sourceWidth, sourceHeight,
                                  sourceMipCount, destination, destElement, destMip, destX, destY, destMipCount);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_CopyTextureRegion);
    WriteRecord(CopyTextureRegionArguments{source.m_ID, sourceElement, sourceMip, sourceX, sourceY, sourceWidth,
                                           sourceHeight, sourceMipCount, destination.m_ID, destElement, destMip,
                                           destX, destY, destMipCount});
}
