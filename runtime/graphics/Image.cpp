/*
 * Image owns its pixels on top of the ImageReference description. AllocateBuffer sizes a block as
 * packed rows plus a zeroed tail and refuses anything above the 32-bit limit; FreeBuffer releases
 * it. The constructors allocate and can copy pixels in through prcore::BlitImage. SetImage
 * re-describes the image and keeps the old block when it is large enough. ReformatImage fills a
 * fresh block through a blit before the old one is released, so the image may be its own source.
 */
#include "runtime/graphics/Image.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/graphics/ImageBlitter.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cstring>

namespace
{
constexpr std::int64_t kMaxImageBufferBytes = INT32_MAX;

// rowBytes × height + the tail, in 64 bits; -1 when the description has no pixels.
std::int64_t BufferSize(std::int32_t width, std::int32_t height, TextureFormat format)
{
    if (!CheckImageFormatValid(width, height, format))
        return -1;
    return GetRowBytesFromWidthAndFormat(width, format) * height + GetMaxBytesPerPixel(format);
}

// The size SetImage compares to decide whether the buffer can stay (rows + one pixel).
std::int64_t DescribedSize(std::int64_t rowBytes, std::int32_t height, TextureFormat format)
{
    // Takes the row size as passed rather than recomputing it, so SetImage can measure the block
    // the image currently describes from its stored row bytes.
    return rowBytes * height + GetBytesFromTextureFormat(format);
}
} // namespace

std::uint8_t* Image::AllocateBuffer(std::int32_t width, std::int32_t height, TextureFormat format)
{
    const std::int64_t size = BufferSize(width, height, format);
    // A negative size marks an invalid description and returns null with no message, unlike the
    // too-large case below.
    if (size < 0)
        return nullptr;
    if (size > kMaxImageBufferBytes)
    {
        DebugStringToFile(Format("Image of %dx%d is too large; left without pixels", width, height), 0, "", 0,
                          kLogFlagError);
        return nullptr;
    }
    std::uint8_t* buffer = static_cast<std::uint8_t*>(
        malloc_internal(static_cast<std::size_t>(size), 16, kMemNewDelete, kAllocateOptionNone, __FILE__, __LINE__));
    const int tail = GetMaxBytesPerPixel(format);
    // Only the tail after the last row is cleared; the pixel rows are left uninitialised for the
    // caller or a blit to fill.
    std::memset(buffer + size - tail, 0, tail);
    return buffer;
}

void Image::FreeBuffer(std::uint8_t* buffer)
{
    if (buffer != nullptr)
        free_alloc_internal(buffer, kMemNewDelete);
}

Image::Image(std::int32_t width, std::int32_t height, TextureFormat format) : ImageReference(width, height, format)
{
    m_Image = AllocateBuffer(width, height, format);
}

// The copy runs only when the allocation succeeded and data was given. data is read through a
// temporary view with the caller's rowBytes, which may differ from this image's packed rows.
Image::Image(std::int32_t width, std::int32_t height, std::int32_t rowBytes, TextureFormat format, const void* data)
    : Image(width, height, format)
{
    if (m_Image != nullptr && data != nullptr)
        prcore::BlitImage(ImageReference(width, height, rowBytes, format, const_cast<void*>(data)), *this, kBlitCopy);
}

Image::~Image()
{
    FreeBuffer(m_Image);
}

void Image::SetImage(std::int32_t width, std::int32_t height, TextureFormat format, bool exactSize)
{
    // The old size must be read from the fields before they are overwritten below. Example: 100×10
    // ARGB32 re-described as 50×20 gives 4000 row bytes in both cases, so even exactSize keeps the
    // block.
    const std::int64_t oldSize = DescribedSize(m_RowBytes, m_Height, m_Format);
    const std::int64_t rowBytes = GetRowBytesFromWidthAndFormat(width, format);
    const std::int64_t newSize = DescribedSize(rowBytes, height, format);
    m_Width = width;
    m_Height = height;
    m_Format = format;
    // A row size outside the 32-bit range is stored as 0 rather than truncated.
    m_RowBytes = rowBytes >= INT32_MIN && rowBytes <= INT32_MAX ? static_cast<std::int32_t>(rowBytes) : 0;

    // Only a real buffer is kept, and only for a description that carries pixels: keeping
    // a null buffer would leave a valid image without pixels, and keeping one for an
    // invalid description would hand pixels to a view that must have none.
    const bool fits = exactSize ? oldSize == newSize : oldSize >= newSize;
    if (m_Image != nullptr && fits && CheckImageFormatValid(width, height, format))
        return;
    // Otherwise the old block is released before the new one is made, so its pixels are gone; this
    // overload never copies.
    FreeBuffer(m_Image);
    m_Image = AllocateBuffer(width, height, format);
}

void Image::SetImage(const ImageReference& source, bool exactSize)
{
    // Re-describing itself could release or reuse the buffer it is about to copy from, so setting
    // an image to itself does nothing.
    if (&source == this)
        return;
    SetImage(source.GetWidth(), source.GetHeight(), source.GetFormat(), exactSize);
    // The copy is skipped when allocation failed or source has no pixels. The image still takes
    // the new description.
    if (m_Image != nullptr && source.GetImageData() != nullptr)
        prcore::BlitImage(source, *this, kBlitCopy);
}

void Image::ReformatImage(const ImageReference& source, std::int32_t width, std::int32_t height,
                          TextureFormat format, BlitMode mode)
{
    // fresh is first built only to learn the packed row size for this description, then rebuilt
    // around the new buffer.
    ImageReference fresh(width, height, format);
    std::uint8_t* buffer = AllocateBuffer(width, height, format);
    fresh = ImageReference(width, height, fresh.GetRowBytes(), format, buffer);
    // The blit runs before FreeBuffer, so source may still point into m_Image when the image
    // reformats itself.
    BlitImageImpl(fresh, 0, 0, source, kImageColorSpaceLinear, mode, false);
    FreeBuffer(m_Image);
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = fresh.GetRowBytes();
    m_Image = buffer;
}

void Image::ReformatImage(std::int32_t width, std::int32_t height, TextureFormat format, BlitMode mode)
{
    // Passes this image as its own source, which the blit-then-free order of the other overload
    // allows.
    if (NeedsReformat(width, height, format))
        ReformatImage(*this, width, height, format, mode);
}
