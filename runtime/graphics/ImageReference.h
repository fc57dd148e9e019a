#pragma once
// A view of a rectangle of pixels in one TextureFormat lying somewhere in memory. Only
// positive sizes in an uncompressed format with a byte size per pixel (formats 1 to 8, 13
// to 23, 62, 63, 1000 and 1002) carry pixels: every other description keeps its numbers
// but no data, and every operation on a view without data does nothing. A view never owns
// its memory; Image (Image.h) is the view that does. Row y starts at data + y × rowBytes,
// rowBytes may be negative (a view taken bottom-up) and offsets are taken in 64 bits.

#include "runtime/graphics/TextureFormat.h"
#include "runtime/math/ColorRGBA32.h"

#include <cstddef>
#include <cstdint>

// The validity rule without the data test: width ≥ 1, height ≥ 1, format accepted.
bool CheckImageFormatValid(int width, int height, TextureFormat format);
// Whether views of this format can carry pixels.
bool IsImageFormatAccepted(TextureFormat format);

class ImageReference
{
public:
    enum BlitMode : std::int32_t
    {
        kBlitCopy = 0,
        kBlitPointScale = 1,
        kBlitBilinearScale = 2,
        kBlitFilteredScale = 3,
    };
    enum ClearMode : std::int32_t
    {
        kClearColor = 1,
        kClearAlpha = 2,
        kClearAll = 3,
    };
    enum ColorSpace : std::int32_t
    {
        kImageColorSpaceLinear = 0,
        kImageColorSpaceSRGB = 1,
    };

    ImageReference() = default;
    // Stores the four numbers unchanged and data only when the description is valid.
    ImageReference(std::int32_t width, std::int32_t height, std::int32_t rowBytes, TextureFormat format, void* data);
    // Packed rows, no data.
    ImageReference(std::int32_t width, std::int32_t height, TextureFormat format);

    TextureFormat GetFormat() const { return m_Format; }
    std::int32_t GetWidth() const { return m_Width; }
    std::int32_t GetHeight() const { return m_Height; }
    std::int32_t GetRowBytes() const { return m_RowBytes; }
    std::uint8_t* GetImageData() const { return m_Image; }
    std::uint8_t* GetRowPtr(std::int32_t row) const
    {
        return m_Image + static_cast<std::ptrdiff_t>(row) * m_RowBytes;
    }

    bool IsValidImage() const;
    bool NeedsReformat(std::int32_t width, std::int32_t height, TextureFormat format) const;

    // The part of this view inside the rectangle; negative x or y are clamped to 0 without
    // shortening the rectangle. No data when the result is empty.
    ImageReference ClipImage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const;

    // Blits of source into this view (the destination).
    void BlitImage(const ImageReference& source, BlitMode mode = kBlitCopy);
    void BlitImage(const ImageReference& source, ColorSpace colorSpace, BlitMode mode);
    void BlitImageFlipY(const ImageReference& source, BlitMode mode = kBlitCopy);
    void BlitImageFlipY(const ImageReference& source, ColorSpace colorSpace, BlitMode mode);
    // Places the source's pixel (0, 0) at column x, row y of this view, clipped to both.
    void BlitImage(std::int32_t x, std::int32_t y, const ImageReference& source);
    void BlitImageFlipY(std::int32_t x, std::int32_t y, const ImageReference& source);

    void FlipImageY();
    void ClearImage(const ColorRGBA32& color, ClearMode mode = kClearAll);

protected:
    TextureFormat m_Format = kTextureFormatNone;
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    std::int32_t m_RowBytes = 0;
    std::uint8_t* m_Image = nullptr;
};

// Same numbers, and (when both carry data) the same bytes of every row, the bytes between
// a row's last pixel and the next row included.
bool operator==(const ImageReference& a, const ImageReference& b);
inline bool operator!=(const ImageReference& a, const ImageReference& b)
{
    return !(a == b);
}

// The blit behind every view blit: (x, y) ≠ (0, 0) places the source, modes 0 to 2 go to
// the blit dispatch, mode 3 scales through a work format with the resize filters, modes
// above 3 do nothing. With flipY the source is taken bottom-up.
void BlitImageImpl(ImageReference& dest, std::int32_t x, std::int32_t y, const ImageReference& source,
                   ImageReference::ColorSpace colorSpace, ImageReference::BlitMode mode, bool flipY);

// The format the filtered scale between these two formats runs in; kTextureFormatNone when
// there is none (the destination is then left unchanged).
TextureFormat GetFilteredScaleWorkFormat(TextureFormat source, TextureFormat dest);
