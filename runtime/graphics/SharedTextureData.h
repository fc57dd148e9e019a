#pragma once
// The CPU copy of a 2D texture's pixels: one block holding every image (one for a 2D
// texture, six for a cubemap) with all of its mip levels, and the description of that
// block. The texture, upload jobs and the thread that owns the graphics device may hold it
// at once: the count is atomic, each holder releases its reference, and the last release
// frees the bytes and the record. A writer on the main thread first makes its own copy
// while anyone else holds one (Texture2D::UnshareTextureData), so a shared block is never
// written.
//
// Image i starts at i × image size; within an image, level m starts at
// CalculateMipMapOffset(width, height, format, m) and is max(width >> m, 1) × max(height >> m,
// 1) pixels. An owned block of an uncompressed format is one pixel longer than its images.
//
// TextureData is the same description as a plain view that owns nothing (upload
// instructions and image extraction pass it around).

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/graphics/ImageReference.h"
#include "runtime/graphics/TextureFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct TextureData
{
    std::uint8_t* data = nullptr;
    std::uint64_t imageSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t imageCount = 0;
    TextureFormat format = kTextureFormatNone;
    std::int32_t mipCount = 0;

    // Everything but the format back to 0.
    void Reset();
    // A view of level mip of image; no bounds check (the caller checks the image index).
    ImageReference GetImageReference(int image, int mip) const;
};

class SharedTextureData
{
public:
    typedef dynamic_array<std::uint8_t, 32> Bytes;

    // No bytes and a zero description.
    explicit SharedTextureData(MemLabelId label);
    // The description; with allocate, image size × image count (+ one pixel of uncompressed
    // formats) bytes under the label, filled with 0xCD when fill is set.
    SharedTextureData(MemLabelId label, int width, int height, TextureFormat format, std::size_t imageSize,
                      int imageCount, int mipCount, bool fill, bool allocate);
    // Wraps memory the caller keeps alive: image size × image count bytes, never freed here.
    SharedTextureData(MemLabelId label, int width, int height, TextureFormat format, std::size_t imageSize,
                      int imageCount, int mipCount, void* data);
    // Only the last Release destroys a record that was handed out.
    ~SharedTextureData() = default;
    SharedTextureData(const SharedTextureData&) = delete;
    SharedTextureData& operator=(const SharedTextureData&) = delete;

    // A new record (count 1) under the label, or null when the bytes cannot be had; the
    // sizes are the caller's to check first.
    static SharedTextureData* Create(MemLabelId label, int width, int height, TextureFormat format,
                                     std::size_t imageSize, int imageCount, int mipCount, bool fill, bool allocate);

    // One more holder; returns this.
    SharedTextureData* Acquire();
    // One holder less; the last one frees the bytes and the record. Any thread.
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    bool CheckIfParametersMatch(const SharedTextureData& other) const;
    // A view of level mip of image: false without bytes or for a compressed format (whose
    // levels are no pixel views). No bounds check of image and mip.
    bool GetImageReference(ImageReference* out, int image, int mip) const;
    ImageReference GetImageReference(int image, int mip) const;

    // A private copy (count 1) with the same label, bytes and description.
    SharedTextureData* Clone() const;

    MemLabelId GetLabel() const { return m_Label; }
    const std::uint8_t* GetData() const { return m_Bytes.data(); }
    std::uint8_t* GetData() { return m_Bytes.data(); }
    std::size_t GetDataSize() const { return m_Bytes.size(); }
    bool HasData() const { return !m_Bytes.empty(); }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    TextureFormat GetFormat() const { return m_Format; }
    std::uint64_t GetImageSize() const { return m_ImageSize; }
    int GetImageCount() const { return m_ImageCount; }
    int GetMipCount() const { return m_MipCount; }
    // The bytes of one image.
    std::uint8_t* GetImageData(int image) { return m_Bytes.data() + image * m_ImageSize; }
    const std::uint8_t* GetImageData(int image) const { return m_Bytes.data() + image * m_ImageSize; }
    // The description as a view over these bytes.
    TextureData AsTextureData() const;

private:
    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount{1};
    Bytes m_Bytes;
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    TextureFormat m_Format = kTextureFormatNone;
    std::uint64_t m_ImageSize = 0;
    std::int32_t m_ImageCount = 0;
    std::int32_t m_MipCount = 0;
};

// The bytes an owned block of that description takes: image size × image count plus one
// pixel of an uncompressed format; false when that does not fit in 64 bits.
[[nodiscard]] bool CalculateSharedTextureDataSize(std::uint64_t imageSize, std::int64_t imageCount,
                                                  TextureFormat format, std::uint64_t& outBytes);
