#pragma once
// An ImageReference that owns its pixels: packed rows (rowBytes = width × bytes per pixel)
// in one block under NewDelete, 16-byte aligned, with 16 zeroed bytes after the last row.
// A buffer exists only for a valid description; a description whose buffer would exceed
// 2^31 - 1 bytes is refused with an error and left without pixels. Not copyable.

#include "runtime/graphics/ImageReference.h"

class Image : public ImageReference
{
public:
    Image() = default;
    Image(std::int32_t width, std::int32_t height, TextureFormat format);
    // As Image(width, height, format), then the pixels copied from the view
    // (width, height, rowBytes, format, data).
    Image(std::int32_t width, std::int32_t height, std::int32_t rowBytes, TextureFormat format, const void* data);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Re-describes the image, keeping the buffer and its bytes when it is large enough
    // (exactly as large with exactSize); new pixels are not initialised.
    void SetImage(std::int32_t width, std::int32_t height, TextureFormat format, bool exactSize);
    // The same for source's description, then source's pixels copied in.
    void SetImage(const ImageReference& source, bool exactSize);

    // A new buffer of this description filled from source through the blit of mode; source
    // may be this image itself.
    void ReformatImage(const ImageReference& source, std::int32_t width, std::int32_t height, TextureFormat format,
                       BlitMode mode = kBlitBilinearScale);
    void ReformatImage(std::int32_t width, std::int32_t height, TextureFormat format,
                       BlitMode mode = kBlitBilinearScale);

    // A buffer for this description (the tail zeroed), or null with an error when it would
    // be too large; null without a message for an invalid description.
    static std::uint8_t* AllocateBuffer(std::int32_t width, std::int32_t height, TextureFormat format);
    static void FreeBuffer(std::uint8_t* buffer);
};
