/*
 * Sizes, builds and reference-counts a block of texture pixels together with its description, and
 * produces pixel views of single mip levels. The owning constructor sizes its storage with
 * CalculateSharedTextureDataSize, while the data-pointer constructor wraps caller memory. Create
 * returns a record whose count starts at 1; Acquire and Release move that count, and the last
 * Release deletes the record under its own label. Pixel views go through AsTextureData, a
 * non-owning TextureData view whose GetImageReference finds the level.
 */
#include "runtime/graphics/SharedTextureData.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/graphics/ImageMipMap.h"

#include <cstring>
#include <limits>

// Adds GetBytesForOnePixel(format) to image size × count; for example 1024 bytes × 6 images with a
// 4-byte pixel gives 6144 + 4 = 6148.
bool CalculateSharedTextureDataSize(std::uint64_t imageSize, std::int64_t imageCount, TextureFormat format,
                                    std::uint64_t& outBytes)
{
    if (imageCount < 0)
        return false;
    const std::uint64_t count = static_cast<std::uint64_t>(imageCount);
    // A zero count skips the division and leaves a product of 0; otherwise, for example, imageSize
    // 2^33 with count 2^31 fails because 2^33 exceeds max / 2^31.
    if (count != 0 && imageSize > std::numeric_limits<std::uint64_t>::max() / count)
        return false;
    const std::uint64_t images = imageSize * count;
    const std::uint64_t extra = static_cast<std::uint64_t>(GetBytesForOnePixel(format));
    // The extra pixel is checked separately, so a product just under the 64-bit maximum still
    // fails here instead of wrapping.
    if (images > std::numeric_limits<std::uint64_t>::max() - extra)
        return false;
    outBytes = images + extra;
    return true;
}

void TextureData::Reset()
{
    // The format is left alone.
    data = nullptr;
    imageSize = 0;
    width = 0;
    height = 0;
    imageCount = 0;
    mipCount = 0;
}

ImageReference TextureData::GetImageReference(int image, int mip) const
{
    // Each halving is clamped to 1, so for 256×64 at mip 7 the width is 2 and the height is 1 (64
    // >> 7 is 0).
    const int w = std::max(width >> mip, 1);
    const int h = std::max(height >> mip, 1);
    // The image offset is multiplied in 64 bits so that a large image size times the index does
    // not overflow int; the mip offset inside that image is added after it.
    std::uint8_t* level = data + static_cast<std::uint64_t>(image) * imageSize +
                          CalculateMipMapOffset(width, height, format, mip);
    return ImageReference(w, h, static_cast<std::int32_t>(GetRowBytesFromWidthAndFormat(w, format)), format, level);
}

SharedTextureData::SharedTextureData(MemLabelId label) : m_Label(label), m_Bytes(label)
{
}

SharedTextureData::SharedTextureData(MemLabelId label, int width, int height, TextureFormat format,
                                     std::size_t imageSize, int imageCount, int mipCount, bool fill, bool allocate)
    : m_Label(label), m_Bytes(label), m_Width(width), m_Height(height), m_Format(format), m_ImageSize(imageSize),
      m_ImageCount(imageCount), m_MipCount(mipCount)
{
    std::uint64_t bytes = 0;
    // Bytes are allocated only when allocate is set, the size fits in 64 bits and it is not zero;
    // otherwise the record keeps its description with no bytes, so HasData is false.
    if (allocate && CalculateSharedTextureDataSize(imageSize, imageCount, format, bytes) && bytes != 0)
    {
        m_Bytes.resize_uninitialized(static_cast<std::size_t>(bytes));
        // fill writes 0xCD over the whole block, tail included; without fill the image bytes stay
        // uninitialised.
        if (fill)
            std::memset(m_Bytes.data(), 0xCD, m_Bytes.size());
        else if (bytes > imageSize * static_cast<std::uint64_t>(imageCount))
            // The pixel behind the images is only padding for the blitters; keep it defined.
            std::memset(m_Bytes.data() + imageSize * static_cast<std::uint64_t>(imageCount), 0,
                        static_cast<std::size_t>(bytes - imageSize * static_cast<std::uint64_t>(imageCount)));
    }
}

SharedTextureData::SharedTextureData(MemLabelId label, int width, int height, TextureFormat format,
                                     std::size_t imageSize, int imageCount, int mipCount, void* data)
    : m_Label(label), m_Bytes(label), m_Width(width), m_Height(height), m_Format(format), m_ImageSize(imageSize),
      m_ImageCount(imageCount), m_MipCount(mipCount)
{
    std::uint8_t* first = static_cast<std::uint8_t*>(data);
    // A negative count spans zero bytes, and no extra pixel is added to caller memory.
    m_Bytes.assign_external(first, first + imageSize * static_cast<std::size_t>(imageCount > 0 ? imageCount : 0));
}

SharedTextureData* SharedTextureData::Create(MemLabelId label, int width, int height, TextureFormat format,
                                             std::size_t imageSize, int imageCount, int mipCount, bool fill,
                                             bool allocate)
{
    return PLX_NEW(SharedTextureData, label)(label, width, height, format, imageSize, imageCount, mipCount, fill,
                                             allocate);
}

SharedTextureData* SharedTextureData::Acquire()
{
    // Relaxed ordering is enough for the increment because the caller already holds a live
    // reference.
    m_RefCount.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void SharedTextureData::Release()
{
    // fetch_sub returns the previous value, so 1 means this holder was the last; acq_rel makes
    // every earlier holder's writes visible before the delete.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        plx_delete(this, m_Label);
}

bool SharedTextureData::CheckIfParametersMatch(const SharedTextureData& other) const
{
    // Only the description is compared; the bytes and the label are not.
    return m_Width == other.m_Width && m_Height == other.m_Height && m_Format == other.m_Format &&
           m_ImageSize == other.m_ImageSize && m_ImageCount == other.m_ImageCount && m_MipCount == other.m_MipCount;
}

bool SharedTextureData::GetImageReference(ImageReference* out, int image, int mip) const
{
    // On failure *out is left untouched.
    if (m_Bytes.empty() || IsCompressedTextureFormat(m_Format))
        return false;
    *out = AsTextureData().GetImageReference(image, mip);
    return true;
}

ImageReference SharedTextureData::GetImageReference(int image, int mip) const
{
    ImageReference reference;
    // A failed lookup yields a default-constructed reference.
    if (!GetImageReference(&reference, image, mip))
        return ImageReference();
    return reference;
}

SharedTextureData* SharedTextureData::Clone() const
{
    // The new record starts with a count of 1 and shares nothing with this one; the bytes are
    // copied element by element.
    SharedTextureData* copy = PLX_NEW(SharedTextureData, m_Label)(m_Label);
    copy->m_Bytes.assign(m_Bytes.begin(), m_Bytes.end());
    copy->m_Width = m_Width;
    copy->m_Height = m_Height;
    copy->m_Format = m_Format;
    copy->m_ImageSize = m_ImageSize;
    copy->m_ImageCount = m_ImageCount;
    copy->m_MipCount = m_MipCount;
    return copy;
}

TextureData SharedTextureData::AsTextureData() const
{
    TextureData view;
    // The view carries a mutable pointer into these bytes and stays valid only while this record
    // is alive and its bytes are not resized.
    view.data = const_cast<std::uint8_t*>(m_Bytes.data());
    view.imageSize = m_ImageSize;
    view.width = m_Width;
    view.height = m_Height;
    view.imageCount = m_ImageCount;
    view.format = m_Format;
    view.mipCount = m_MipCount;
    return view;
}
