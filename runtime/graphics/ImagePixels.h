#pragma once
// Single pixels and rectangles of texture data on the CPU: every supported format to and
// from ColorRGBA32 and ColorRGBAf, wrap modes, bilinear sampling, and rectangles of DXT and
// BC data read by decoding only the blocks the rectangle touches. Raw images are (data,
// width, height, format) with packed rows. Failures are logged once as errors; rectangles
// are checked in 64 bits before anything is read or written.

#include "runtime/graphics/ImageReference.h"
#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/ColorRGBAf.h"

#include <cstdint>

extern const char* const kUnsupportedGetPixelOpFormatMessage;
extern const char* const kUnsupportedSetPixelOpFormatMessage;

// 0 repeats; every other value clamps.
enum TextureWrapMode : std::int32_t
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
};

// False (error logged, out untouched) for a format the readers do not handle.
bool ReadPixelImpl(const std::uint8_t* src, TextureFormat format, ColorRGBA32& out);
bool ReadPixelImpl(const std::uint8_t* src, TextureFormat format, ColorRGBAf& out);
template <class T>
T ReadPixel(const std::uint8_t* src, TextureFormat format)
{
    T color;
    (void)ReadPixelImpl(src, format, color);
    return color;
}
bool WritePixel(std::uint8_t* dst, const ColorRGBA32& color, TextureFormat format);
bool WritePixel(std::uint8_t* dst, const ColorRGBAf& color, TextureFormat format);

std::int32_t WrapPixelCoordinate(std::int32_t c, std::int32_t size, TextureWrapMode mode);

// Writes at (x, y), both wrapped, of an image with data.
void SetImagePixel(const ImageReference& image, std::int32_t x, std::int32_t y, TextureWrapMode wrapU,
                   TextureWrapMode wrapV, const ColorRGBAf& color);

// The pixel at (x, y), both wrapped; opaque white for formats that cannot be read.
template <class T>
T GetImagePixel(const std::uint8_t* data, std::int32_t width, std::int32_t height, TextureFormat format,
                TextureWrapMode wrapU, TextureWrapMode wrapV, std::int32_t x, std::int32_t y);
// Texel centres at integer positions: u = 0 samples pixel 0 exactly.
ColorRGBAf GetImagePixelBilinear(const std::uint8_t* data, std::int32_t width, std::int32_t height,
                                 TextureFormat format, TextureWrapMode wrapU, TextureWrapMode wrapV, float u, float v);

// blockWidth × blockHeight colours, row after row, top row first.
template <class T>
[[nodiscard]] bool GetImagePixelBlock(const std::uint8_t* data, std::int32_t width, std::int32_t height,
                                      TextureFormat format, std::int32_t x, std::int32_t y, std::int32_t blockWidth,
                                      std::int32_t blockHeight, T* out);
[[nodiscard]] bool SetImagePixelBlock(std::uint8_t* data, std::int32_t width, std::int32_t height,
                                      TextureFormat format, std::int32_t x, std::int32_t y, std::int32_t blockWidth,
                                      std::int32_t blockHeight, std::int64_t colorCount, const ColorRGBAf* colors);
