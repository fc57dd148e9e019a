#pragma once
// A Metal texture of the layer: its description, and in place of pixels a contents tag, a
// number that whoever renders into the texture writes and that copies carry along, so that
// tests can follow a frame from the texture it was drawn into to the screen.

#include "platform/metal/MTLObject.h"

#include <atomic>
#include <cstdint>

// Pixel formats, texture types, storage modes and usages, numbered as Metal numbers them.
enum : std::uint32_t
{
    kMTLPixelFormatInvalid = 0,
    kMTLPixelFormatBGRA8Unorm = 80,
    kMTLPixelFormatBGRA8Unorm_sRGB = 81,
    kMTLPixelFormatRGBA16Float = 115,
    kMTLPixelFormatDepth32Float_Stencil8 = 260,
};
enum : std::uint32_t
{
    kMTLTextureType2D = 2,
    kMTLTextureType2DMultisample = 4,
};
enum : std::uint32_t
{
    kMTLStorageModeShared = 0,
    kMTLStorageModeManaged = 1,
    kMTLStorageModePrivate = 2,
};
enum : std::uint32_t
{
    kMTLTextureUsageShaderRead = 1,
    kMTLTextureUsageShaderWrite = 2,
    kMTLTextureUsageRenderTarget = 4,
};

struct MTLTextureDescriptor
{
    std::uint32_t textureType = kMTLTextureType2D;
    std::uint32_t pixelFormat = kMTLPixelFormatBGRA8Unorm;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t mipmapLevelCount = 1;
    std::uint32_t sampleCount = 1;
    std::uint32_t storageMode = kMTLStorageModeManaged;
    std::uint32_t usage = kMTLTextureUsageShaderRead;
};

class MTLTexture : public MTLObject
{
public:
    explicit MTLTexture(const MTLTextureDescriptor& descriptor) : m_Descriptor(descriptor) {}

    const MTLTextureDescriptor& GetDescriptor() const { return m_Descriptor; }
    std::uint32_t GetWidth() const { return m_Descriptor.width; }
    std::uint32_t GetHeight() const { return m_Descriptor.height; }
    std::uint32_t GetPixelFormat() const { return m_Descriptor.pixelFormat; }
    std::uint32_t GetSampleCount() const { return m_Descriptor.sampleCount; }

    // What was last rendered or copied into the texture; 0 for nothing yet.
    std::uint64_t GetContents() const { return m_Contents.load(std::memory_order_acquire); }
    void SetContents(std::uint64_t contents) { m_Contents.store(contents, std::memory_order_release); }

private:
    MTLTextureDescriptor m_Descriptor;
    std::atomic<std::uint64_t> m_Contents{0};
};
