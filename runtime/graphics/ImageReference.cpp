/*
 * Implements views of pixel memory: descriptions that carry data only when valid, clipping,
 * byte-wise comparison and every view blit. The blits that take no offset go through
 * BlitImageImpl. BlitImageImpl sends placements and modes copy, point scale and bilinear scale
 * straight to the prcore blitters. For the filtered scale it picks a work format with
 * GetFilteredScaleWorkFormat, copies into temporary Images in that format where source or
 * destination differ from it, scales with BlitScaleStbImageImpl, copies back, and flips last if
 * asked.
 */
#include "runtime/graphics/ImageReference.h"

#include "runtime/graphics/Image.h"
#include "runtime/graphics/ImageBlitter.h"
#include "runtime/graphics/ImageScaling.h"

#include <algorithm>
#include <cstring>

// The two ranges follow the enum's numeric order, so any format whose value falls between those
// bounds is accepted too.
bool IsImageFormatAccepted(TextureFormat format)
{
    return (format >= kTextureFormatAlpha8 && format <= kTextureFormatBGR24) ||
           (format >= kTextureFormatRGBA16 && format <= kTextureFormatRGBFloat) || format == kTextureFormatRG16 ||
           format == kTextureFormatR8 || format == kTextureFormatABGR32 || format == kTextureFormatARGB1555;
}

bool CheckImageFormatValid(int width, int height, TextureFormat format)
{
    return width >= 1 && height >= 1 && IsImageFormatAccepted(format);
}

ImageReference::ImageReference(std::int32_t width, std::int32_t height, std::int32_t rowBytes, TextureFormat format,
                               void* data)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
    // An invalid description keeps its width, height, row bytes and format, so NeedsReformat and
    // operator== still see them, but with a null pointer every operation on the view does nothing.
    if (data != nullptr && CheckImageFormatValid(width, height, format))
        m_Image = static_cast<std::uint8_t*>(data);
}

ImageReference::ImageReference(std::int32_t width, std::int32_t height, TextureFormat format)
    : m_Format(format), m_Width(width), m_Height(height)
{
    const std::int64_t rowBytes = GetRowBytesFromWidthAndFormat(width, format);
    // A row size outside 32 bits becomes 0 instead of being truncated; the view has no data either
    // way.
    m_RowBytes = rowBytes >= INT32_MIN && rowBytes <= INT32_MAX ? static_cast<std::int32_t>(rowBytes) : 0;
}

bool ImageReference::IsValidImage() const
{
    return m_Image != nullptr && CheckImageFormatValid(m_Width, m_Height, m_Format);
}

bool ImageReference::NeedsReformat(std::int32_t width, std::int32_t height, TextureFormat format) const
{
    return width != m_Width || height != m_Height || format != m_Format;
}

ImageReference ImageReference::ClipImage(std::int32_t x, std::int32_t y, std::int32_t width,
                                         std::int32_t height) const
{
    // A view without data clips to an empty view that keeps only the format.
    if (m_Image == nullptr)
        return ImageReference(0, 0, 0, m_Format, nullptr);
    // Example for a 10-pixel-wide view: x = -3, width 5 gives x0 = 0 and w = 5 (not shortened); x
    // = 8, width 5 gives x0 = 8 and w = min(13, 10) - 8 = 2.
    const std::int64_t x0 = std::clamp<std::int64_t>(x, 0, m_Width);
    const std::int64_t y0 = std::clamp<std::int64_t>(y, 0, m_Height);
    const std::int64_t w = std::max<std::int64_t>(std::min<std::int64_t>(x0 + width, m_Width) - x0, 0);
    const std::int64_t h = std::max<std::int64_t>(std::min<std::int64_t>(y0 + height, m_Height) - y0, 0);
    // The offset is formed in 64 bits. When w or h is 0 the constructor drops the pointer, so a
    // clip entirely outside the view carries no data.
    std::uint8_t* data = m_Image + x0 * GetBytesFromTextureFormat(m_Format) + y0 * m_RowBytes;
    return ImageReference(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), m_RowBytes, m_Format, data);
}

bool operator==(const ImageReference& a, const ImageReference& b)
{
    // The numbers are compared first, so views of equal bytes but different row bytes or formats
    // are unequal.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetRowBytes() != b.GetRowBytes() ||
        a.GetFormat() != b.GetFormat())
        return false;
    // A view without data equals only another view without data and the same numbers.
    if (a.GetImageData() == nullptr || b.GetImageData() == nullptr)
        return a.GetImageData() == nullptr && b.GetImageData() == nullptr;
    // Row by row in 64-bit offsets: a single 32-bit product of height × rowBytes would
    // overflow for images of 2 GiB and compare nothing for views taken bottom-up.
    const std::size_t rowBytes = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(a.GetRowBytes())));
    for (std::int32_t row = 0; row < a.GetHeight(); ++row)
        if (std::memcmp(a.GetRowPtr(row), b.GetRowPtr(row), rowBytes) != 0)
            return false;
    return true;
}

void ImageReference::BlitImage(const ImageReference& source, BlitMode mode)
{
    BlitImageImpl(*this, 0, 0, source, kImageColorSpaceLinear, mode, false);
}

void ImageReference::BlitImage(const ImageReference& source, ColorSpace colorSpace, BlitMode mode)
{
    BlitImageImpl(*this, 0, 0, source, colorSpace, mode, false);
}

void ImageReference::BlitImageFlipY(const ImageReference& source, BlitMode mode)
{
    BlitImageImpl(*this, 0, 0, source, kImageColorSpaceLinear, mode, true);
}

void ImageReference::BlitImageFlipY(const ImageReference& source, ColorSpace colorSpace, BlitMode mode)
{
    BlitImageImpl(*this, 0, 0, source, colorSpace, mode, true);
}

void ImageReference::BlitImage(std::int32_t x, std::int32_t y, const ImageReference& source)
{
    // Offset (0, 0) takes the plain copy blit rather than placement. Unlike the other operations,
    // these two overloads do not test for data themselves.
    if (x == 0 && y == 0)
        prcore::BlitImage(source, *this, kBlitCopy);
    else
        prcore::BlitImage(source, *this, x, y);
}

void ImageReference::BlitImageFlipY(std::int32_t x, std::int32_t y, const ImageReference& source)
{
    if (x == 0 && y == 0)
        prcore::BlitImageFlipY(source, *this, kBlitCopy);
    else
        prcore::BlitImageFlipY(source, *this, x, y);
}

void ImageReference::FlipImageY()
{
    if (m_Image != nullptr)
        prcore::FlipImageY(*this);
}

void ImageReference::ClearImage(const ColorRGBA32& color, ClearMode mode)
{
    if (m_Image != nullptr)
        prcore::ClearImage(*this, color, mode);
}

TextureFormat GetFilteredScaleWorkFormat(TextureFormat source, TextureFormat dest)
{
    // These are the formats the scaler takes directly: its parameter table in ImageScaling.cpp
    // lists the same nine.
    static constexpr TextureFormat kCandidates[] = {
        kTextureFormatAlpha8,    kTextureFormatRGB24,    kTextureFormatBGR24,
        kTextureFormatRGBA32,    kTextureFormatBGRA32,   kTextureFormatARGB32,
        kTextureFormatRGBFloat,  kTextureFormatARGBFloat, kTextureFormatRGBAFloat,
    };
    // When only the source has alpha, only the source's format may be the work format. If it is
    // not a candidate, the search falls through to the 16-bit mapping below.
    if (HasAlphaTextureFormat(source) && !HasAlphaTextureFormat(dest))
    {
        // Filtering in the destination's format would drop alpha before the filter.
        for (TextureFormat candidate : kCandidates)
            if (candidate == source)
                return source;
    }
    else
    {
        // The earlier entry wins. For example, source RGB24 and destination RGBA32 give RGB24,
        // because it comes first in the list.
        for (TextureFormat candidate : kCandidates)
            if (candidate == source || candidate == dest)
                return candidate;
    }
    // 16-bit formats are scaled in their 8-bit counterparts, and the result is converted back by
    // the copy blits.
    if (source == kTextureFormatARGB16 || dest == kTextureFormatARGB16)
        return kTextureFormatARGB32;
    if (source == kTextureFormatRGBA16 || dest == kTextureFormatRGBA16)
        return kTextureFormatRGBA32;
    if (source == kTextureFormatRGB16 || dest == kTextureFormatRGB16)
        return kTextureFormatRGB24;
    return kTextureFormatNone;
}

void BlitImageImpl(ImageReference& dest, std::int32_t x, std::int32_t y, const ImageReference& source,
                   ImageReference::ColorSpace colorSpace, ImageReference::BlitMode mode, bool flipY)
{
    if (dest.GetImageData() == nullptr || source.GetImageData() == nullptr)
        return;
    // A placement ignores both mode and colour space.
    if (x != 0 || y != 0)
    {
        if (flipY)
            prcore::BlitImageFlipY(source, dest, x, y);
        else
            prcore::BlitImage(source, dest, x, y);
        return;
    }
    if (mode >= ImageReference::kBlitCopy && mode <= ImageReference::kBlitBilinearScale)
    {
        if (flipY)
            prcore::BlitImageFlipY(source, dest, mode);
        else
            prcore::BlitImage(source, dest, mode);
        return;
    }
    // Modes above the filtered scale leave the destination unchanged.
    if (mode != ImageReference::kBlitFilteredScale)
        return;

    const TextureFormat work = GetFilteredScaleWorkFormat(source.GetFormat(), dest.GetFormat());
    // Equal sizes need no filter, so a plain copy is done even when no work format exists.
    if (source.GetWidth() == dest.GetWidth() && source.GetHeight() == dest.GetHeight())
        prcore::BlitImage(source, dest, ImageReference::kBlitCopy);
    else if (work == kTextureFormatNone)
        return;
    else if (work == source.GetFormat() && work == dest.GetFormat())
        BlitScaleStbImageImpl(source, dest, colorSpace);
    else if (work == source.GetFormat())
    {
        // The scale runs in the source's format, and the copy blit then converts into the
        // destination.
        Image temp(dest.GetWidth(), dest.GetHeight(), work);
        if (temp.GetImageData() == nullptr)
            return;
        BlitScaleStbImageImpl(source, temp, colorSpace);
        prcore::BlitImage(temp, dest, ImageReference::kBlitCopy);
    }
    else if (work == dest.GetFormat())
    {
        // The source is converted first, then scaled straight into the destination.
        Image temp(source.GetWidth(), source.GetHeight(), work);
        if (temp.GetImageData() == nullptr)
            return;
        prcore::BlitImage(source, temp, ImageReference::kBlitCopy);
        BlitScaleStbImageImpl(temp, dest, colorSpace);
    }
    else
    {
        // If either temporary cannot be allocated, nothing is written to the destination.
        Image sourceWork(source.GetWidth(), source.GetHeight(), work);
        Image destWork(dest.GetWidth(), dest.GetHeight(), work);
        if (sourceWork.GetImageData() == nullptr || destWork.GetImageData() == nullptr)
            return;
        prcore::BlitImage(source, sourceWork, ImageReference::kBlitCopy);
        BlitScaleStbImageImpl(sourceWork, destWork, colorSpace);
        prcore::BlitImage(destWork, dest, ImageReference::kBlitCopy);
    }
    // The flip is applied to the finished destination, because the copy and scale steps above do
    // not flip.
    if (flipY)
        prcore::FlipImageY(dest);
}
