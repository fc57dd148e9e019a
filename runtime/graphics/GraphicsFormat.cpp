/*
 * Answers questions about graphics formats from one constant descriptor table whose row index is
 * the GraphicsFormat value. Almost every query goes through GetDesc, which maps out-of-range
 * values to row 0, and the Is* predicates test flag bits of that row. Reverse lookups from texture
 * and render-texture formats are built from the same table at compile time. Size helpers combine
 * block size and block dimensions, ConvertMipmap hands those sizes to an image blitter or
 * decompressor, and GetGraphicsFormatString rebuilds a readable name from a row's columns.
 */
#include "runtime/graphics/GraphicsFormat.h"

#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/ImageReference.h"
#include "runtime/graphics/TextureDecompressionStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>

namespace
{
// blockSize, block width × height × depth, swizzle, fallback, alpha form, texture format,
// render-texture format, colour and alpha components, family name, property bits.
#define S(r, g, b, a)                                                                                                  \
    {                                                                                                                  \
        FormatSwizzle(r), FormatSwizzle(g), FormatSwizzle(b), FormatSwizzle(a)                                         \
    }
// Row order must match the enum values. GetDesc indexes by format, the PVRTC, ETC and EAC tests
// use fixed numeric ranges, and the reverse tables keep the first match. A row inserted in the
// middle would shift all of them. The fallback and alpha-form columns hold row numbers of this
// same table.
constexpr GraphicsFormatDesc kFormatTable[kGraphicsFormatCount] = {
    {0, 0, 0, 0, S(4, 4, 4, 5), GraphicsFormat(0), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 0, 0, "None", 0x0}, // 0 None
    {1, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(4), GraphicsFormat(4), TextureFormat(0), RenderTextureFormat(28), 1, 0, "", 0x1C}, // 1 R8 sRGB
    {2, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(4), GraphicsFormat(4), TextureFormat(0), RenderTextureFormat(28), 2, 0, "", 0x1C}, // 2 RG8 sRGB
    {3, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(4), GraphicsFormat(4), TextureFormat(3), RenderTextureFormat(28), 3, 0, "", 0x1C}, // 3 RGB8 sRGB
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(4), TextureFormat(4), RenderTextureFormat(0), 3, 1, "", 0x1C}, // 4 RGBA8 sRGB
    {1, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(8), GraphicsFormat(8), TextureFormat(63), RenderTextureFormat(16), 1, 0, "", 0x18}, // 5 R8 UNorm
    {2, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(8), GraphicsFormat(8), TextureFormat(62), RenderTextureFormat(25), 2, 0, "", 0x18}, // 6 RG8 UNorm
    {3, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(8), GraphicsFormat(8), TextureFormat(3), RenderTextureFormat(28), 3, 0, "", 0x18}, // 7 RGB8 UNorm
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(8), TextureFormat(4), RenderTextureFormat(0), 3, 1, "", 0x18}, // 8 RGBA8 UNorm
    {1, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(12), GraphicsFormat(12), TextureFormat(0), RenderTextureFormat(28), 1, 0, "", 0x28}, // 9 R8 SNorm
    {2, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(12), GraphicsFormat(12), TextureFormat(0), RenderTextureFormat(28), 2, 0, "", 0x28}, // 10 RG8 SNorm
    {3, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(12), GraphicsFormat(12), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x28}, // 11 RGB8 SNorm
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(12), TextureFormat(0), RenderTextureFormat(28), 3, 1, "", 0x28}, // 12 RGBA8 SNorm
    {1, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(16), GraphicsFormat(16), TextureFormat(0), RenderTextureFormat(28), 1, 0, "", 0x50}, // 13 R8 UInt
    {2, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(16), GraphicsFormat(16), TextureFormat(0), RenderTextureFormat(28), 2, 0, "", 0x50}, // 14 RG8 UInt
    {3, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(16), GraphicsFormat(16), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x50}, // 15 RGB8 UInt
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(16), TextureFormat(0), RenderTextureFormat(28), 3, 1, "", 0x50}, // 16 RGBA8 UInt
    {1, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(20), GraphicsFormat(20), TextureFormat(0), RenderTextureFormat(28), 1, 0, "", 0x60}, // 17 R8 SInt
    {2, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(20), GraphicsFormat(20), TextureFormat(0), RenderTextureFormat(28), 2, 0, "", 0x60}, // 18 RG8 SInt
    {3, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(20), GraphicsFormat(20), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x60}, // 19 RGB8 SInt
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(20), TextureFormat(0), RenderTextureFormat(28), 3, 1, "", 0x60}, // 20 RGBA8 SInt
    {2, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(24), GraphicsFormat(24), TextureFormat(0), RenderTextureFormat(28), 1, 0, "", 0x18}, // 21 R16 UNorm
    {4, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(24), GraphicsFormat(24), TextureFormat(0), RenderTextureFormat(23), 2, 0, "", 0x18}, // 22 RG16 UNorm
    {6, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(24), GraphicsFormat(24), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x18}, // 23 RGB16 UNorm
    {8, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(24), TextureFormat(0), RenderTextureFormat(10), 3, 1, "", 0x18}, // 24 RGBA16 UNorm
    {2, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(28), GraphicsFormat(28), TextureFormat(0), RenderTextureFormat(28), 1, 0, "", 0x28}, // 25 R16 SNorm
    {4, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(28), GraphicsFormat(28), TextureFormat(0), RenderTextureFormat(28), 2, 0, "", 0x28}, // 26 RG16 SNorm
    {6, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(28), GraphicsFormat(28), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x28}, // 27 RGB16 SNorm
    {8, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(28), TextureFormat(0), RenderTextureFormat(28), 3, 1, "", 0x28}, // 28 RGBA16 SNorm
    {2, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(32), GraphicsFormat(32), TextureFormat(0), RenderTextureFormat(28), 1, 0, "", 0x50}, // 29 R16 UInt
    {4, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(32), GraphicsFormat(32), TextureFormat(0), RenderTextureFormat(28), 2, 0, "", 0x50}, // 30 RG16 UInt
    {6, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(32), GraphicsFormat(32), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x50}, // 31 RGB16 UInt
    {8, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(32), TextureFormat(0), RenderTextureFormat(24), 3, 1, "", 0x50}, // 32 RGBA16 UInt
    {2, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(36), GraphicsFormat(36), TextureFormat(0), RenderTextureFormat(28), 1, 0, "", 0x60}, // 33 R16 SInt
    {4, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(36), GraphicsFormat(36), TextureFormat(0), RenderTextureFormat(28), 2, 0, "", 0x60}, // 34 RG16 SInt
    {6, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(36), GraphicsFormat(36), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x60}, // 35 RGB16 SInt
    {8, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(36), TextureFormat(0), RenderTextureFormat(28), 3, 1, "", 0x60}, // 36 RGBA16 SInt
    {4, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(0), GraphicsFormat(40), TextureFormat(0), RenderTextureFormat(28), 1, 0, "", 0x50}, // 37 R32 UInt
    {8, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(0), GraphicsFormat(40), TextureFormat(0), RenderTextureFormat(28), 2, 0, "", 0x50}, // 38 RG32 UInt
    {12, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(0), GraphicsFormat(40), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x50}, // 39 RGB32 UInt
    {16, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(40), TextureFormat(0), RenderTextureFormat(28), 3, 1, "", 0x50}, // 40 RGBA32 UInt
    {4, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(0), GraphicsFormat(44), TextureFormat(0), RenderTextureFormat(19), 1, 0, "", 0x60}, // 41 R32 SInt
    {8, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(0), GraphicsFormat(44), TextureFormat(0), RenderTextureFormat(18), 2, 0, "", 0x60}, // 42 RG32 SInt
    {12, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(0), GraphicsFormat(44), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x60}, // 43 RGB32 SInt
    {16, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(44), TextureFormat(0), RenderTextureFormat(17), 3, 1, "", 0x60}, // 44 RGBA32 SInt
    {2, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(48), GraphicsFormat(48), TextureFormat(15), RenderTextureFormat(15), 1, 0, "", 0xA0}, // 45 R16 SFloat
    {4, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(48), GraphicsFormat(48), TextureFormat(16), RenderTextureFormat(13), 2, 0, "", 0xA0}, // 46 RG16 SFloat
    {6, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(48), GraphicsFormat(48), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0xA0}, // 47 RGB16 SFloat
    {8, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(52), GraphicsFormat(48), TextureFormat(17), RenderTextureFormat(2), 3, 1, "", 0xA0}, // 48 RGBA16 SFloat
    {4, 1, 1, 1, S(0, 4, 4, 5), GraphicsFormat(52), GraphicsFormat(52), TextureFormat(18), RenderTextureFormat(14), 1, 0, "", 0xA0}, // 49 R32 SFloat
    {8, 1, 1, 1, S(0, 1, 4, 5), GraphicsFormat(52), GraphicsFormat(52), TextureFormat(19), RenderTextureFormat(12), 2, 0, "", 0xA0}, // 50 RG32 SFloat
    {12, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(52), GraphicsFormat(52), TextureFormat(23), RenderTextureFormat(28), 3, 0, "", 0xA0}, // 51 RGB32 SFloat
    {16, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(52), TextureFormat(20), RenderTextureFormat(11), 3, 1, "", 0xA0}, // 52 RGBA32 SFloat
    {2, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(8), GraphicsFormat(55), TextureFormat(7), RenderTextureFormat(4), 3, 0, "R5G6B5", 0x1A}, // 53 R5G6B5 UNorm
    {2, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(55), TextureFormat(0), RenderTextureFormat(6), 3, 1, "RGB5A1", 0x1A}, // 54 RGB5A1 UNorm
    {2, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(55), TextureFormat(13), RenderTextureFormat(5), 3, 1, "RGBA4", 0x1A}, // 55 RGBA4 UNorm
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(56), TextureFormat(0), RenderTextureFormat(8), 3, 1, "RGB10A2", 0x1A}, // 56 RGB10A2 UNorm
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(57), TextureFormat(0), RenderTextureFormat(28), 3, 1, "RGB10A2", 0x52}, // 57 RGB10A2 UInt
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(58), TextureFormat(0), RenderTextureFormat(28), 3, 1, "RGB10A2", 0x62}, // 58 RGB10A2 SInt
    {4, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(47), GraphicsFormat(48), TextureFormat(22), RenderTextureFormat(28), 3, 0, "RGB9E5", 0x92}, // 59 RGB9E5 UFloat
    {4, 1, 1, 1, S(0, 1, 2, 5), GraphicsFormat(47), GraphicsFormat(48), TextureFormat(0), RenderTextureFormat(22), 3, 0, "RG11B10", 0x92}, // 60 RG11B10 UFloat
    {1, 1, 1, 1, S(4, 4, 4, 0), GraphicsFormat(8), GraphicsFormat(61), TextureFormat(1), RenderTextureFormat(28), 0, 1, "", 0x18}, // 61 Alpha8 UNorm
    {2, 1, 1, 1, S(4, 4, 4, 0), GraphicsFormat(61), GraphicsFormat(62), TextureFormat(9), RenderTextureFormat(28), 0, 1, "", 0x18}, // 62 Alpha16 UNorm
    {3, 1, 1, 1, S(2, 1, 0, 5), GraphicsFormat(3), GraphicsFormat(64), TextureFormat(8), RenderTextureFormat(28), 3, 0, "", 0x1C}, // 63 BGR8 sRGB
    {4, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(4), GraphicsFormat(64), TextureFormat(14), RenderTextureFormat(20), 3, 1, "", 0x1C}, // 64 BGRA8 sRGB
    {3, 1, 1, 1, S(2, 1, 0, 5), GraphicsFormat(7), GraphicsFormat(66), TextureFormat(8), RenderTextureFormat(28), 3, 0, "", 0x18}, // 65 BGR8 UNorm
    {4, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(8), GraphicsFormat(66), TextureFormat(14), RenderTextureFormat(20), 3, 1, "", 0x18}, // 66 BGRA8 UNorm
    {3, 1, 1, 1, S(2, 1, 0, 5), GraphicsFormat(11), GraphicsFormat(68), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x28}, // 67 BGR8 SNorm
    {4, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(12), GraphicsFormat(68), TextureFormat(0), RenderTextureFormat(28), 3, 1, "", 0x28}, // 68 BGRA8 SNorm
    {3, 1, 1, 1, S(2, 1, 0, 5), GraphicsFormat(15), GraphicsFormat(70), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x50}, // 69 BGR8 UInt
    {4, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(16), GraphicsFormat(70), TextureFormat(0), RenderTextureFormat(28), 3, 1, "", 0x50}, // 70 BGRA8 UInt
    {3, 1, 1, 1, S(2, 1, 0, 5), GraphicsFormat(19), GraphicsFormat(72), TextureFormat(0), RenderTextureFormat(28), 3, 0, "", 0x60}, // 71 BGR8 SInt
    {4, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(20), GraphicsFormat(72), TextureFormat(0), RenderTextureFormat(28), 3, 1, "", 0x60}, // 72 BGRA8 SInt
    {2, 1, 1, 1, S(2, 1, 0, 5), GraphicsFormat(53), GraphicsFormat(75), TextureFormat(0), RenderTextureFormat(28), 3, 0, "B5G6B5", 0x1A}, // 73 B5G6B5 UNorm
    {2, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(54), GraphicsFormat(75), TextureFormat(0), RenderTextureFormat(28), 3, 1, "BGR5A1", 0x1A}, // 74 BGR5A1 UNorm
    {2, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(55), GraphicsFormat(75), TextureFormat(2), RenderTextureFormat(28), 3, 1, "BGRA4", 0x1A}, // 75 BGRA4 UNorm
    {4, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(56), GraphicsFormat(76), TextureFormat(0), RenderTextureFormat(28), 3, 1, "BGR10A2", 0x1A}, // 76 BGR10A2 UNorm
    {4, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(57), GraphicsFormat(77), TextureFormat(0), RenderTextureFormat(28), 3, 1, "BGR10A2", 0x52}, // 77 BGR10A2 UInt
    {4, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(0), GraphicsFormat(78), TextureFormat(0), RenderTextureFormat(28), 3, 1, "BGR10A2XR", 0x1E}, // 78 BGR10A2XR sRGB
    {4, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(0), GraphicsFormat(79), TextureFormat(0), RenderTextureFormat(28), 3, 1, "BGR10A2XR", 0x1A}, // 79 BGR10A2XR UNorm
    {4, 1, 1, 1, S(2, 1, 0, 5), GraphicsFormat(0), GraphicsFormat(82), TextureFormat(0), RenderTextureFormat(28), 3, 0, "BGR10XR", 0x1E}, // 80 BGR10XR sRGB
    {4, 1, 1, 1, S(2, 1, 0, 5), GraphicsFormat(0), GraphicsFormat(83), TextureFormat(0), RenderTextureFormat(27), 3, 0, "BGR10XR", 0x1A}, // 81 BGR10XR UNorm
    {8, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(0), GraphicsFormat(82), TextureFormat(0), RenderTextureFormat(28), 3, 1, "BGRA10XR", 0x1E}, // 82 BGRA10XR sRGB
    {8, 1, 1, 1, S(2, 1, 0, 3), GraphicsFormat(0), GraphicsFormat(83), TextureFormat(0), RenderTextureFormat(26), 3, 1, "BGRA10XR", 0x1A}, // 83 BGRA10XR UNorm
    {4, 1, 1, 1, S(3, 0, 1, 2), GraphicsFormat(4), GraphicsFormat(84), TextureFormat(5), RenderTextureFormat(28), 3, 1, "", 0x1C}, // 84 ARGB8 sRGB
    {4, 1, 1, 1, S(3, 0, 1, 2), GraphicsFormat(8), GraphicsFormat(85), TextureFormat(5), RenderTextureFormat(28), 3, 1, "", 0x18}, // 85 ARGB8 UNorm
    {16, 1, 1, 1, S(3, 0, 1, 2), GraphicsFormat(52), GraphicsFormat(86), TextureFormat(6), RenderTextureFormat(28), 3, 1, "", 0xA0}, // 86 ARGB32 SFloat
    {2, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 1, 0, "D16 UInt", 0x142}, // 87 D16 UInt
    {3, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 1, 0, "D24 UInt", 0x142}, // 88 D24 UInt
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 2, 0, "D24 UInt S8 UInt", 0x342}, // 89 D24 UInt S8 UInt
    {4, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 1, 0, "D32 SFloat", 0x182}, // 90 D32 SFloat
    {8, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 2, 0, "D32 SFloat S8 UInt", 0x382}, // 91 D32 SFloat S8 UInt
    {1, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(0), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 1, 0, "S8 UInt", 0x242}, // 92 S8 UInt
    {8, 4, 4, 1, S(0, 1, 2, 5), GraphicsFormat(4), GraphicsFormat(97), TextureFormat(10), RenderTextureFormat(28), 3, 0, "DXT1", 0x1D}, // 93 RGB Compressed DXT1 sRGB
    {8, 4, 4, 1, S(0, 1, 2, 5), GraphicsFormat(8), GraphicsFormat(98), TextureFormat(10), RenderTextureFormat(28), 3, 0, "DXT1", 0x19}, // 94 RGB Compressed DXT1 UNorm
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(95), TextureFormat(11), RenderTextureFormat(28), 3, 1, "DXT3", 0x1D}, // 95 RGBA Compressed DXT3 sRGB
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(96), TextureFormat(11), RenderTextureFormat(28), 3, 1, "DXT3", 0x19}, // 96 RGBA Compressed DXT3 UNorm
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(97), TextureFormat(12), RenderTextureFormat(28), 3, 1, "DXT5", 0x1D}, // 97 RGBA Compressed DXT5 sRGB
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(98), TextureFormat(12), RenderTextureFormat(28), 3, 1, "DXT5", 0x19}, // 98 RGBA Compressed DXT5 UNorm
    {8, 4, 4, 1, S(0, 4, 4, 5), GraphicsFormat(5), GraphicsFormat(0), TextureFormat(26), RenderTextureFormat(28), 1, 0, "BC4", 0x19}, // 99 R Compressed BC4 UNorm
    {8, 4, 4, 1, S(0, 4, 4, 5), GraphicsFormat(10), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 1, 0, "BC4", 0x29}, // 100 R Compressed BC4 SNorm
    {16, 4, 4, 1, S(0, 1, 4, 5), GraphicsFormat(6), GraphicsFormat(0), TextureFormat(27), RenderTextureFormat(28), 2, 0, "BC5", 0x19}, // 101 RG Compressed BC5 UNorm
    {16, 4, 4, 1, S(0, 1, 4, 5), GraphicsFormat(10), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 2, 0, "BC5", 0x29}, // 102 RG Compressed BC5 SNorm
    {16, 4, 4, 1, S(0, 1, 2, 5), GraphicsFormat(48), GraphicsFormat(0), TextureFormat(24), RenderTextureFormat(28), 3, 0, "BC6H", 0x91}, // 103 RGB Compressed BC6H UFloat
    {16, 4, 4, 1, S(0, 1, 2, 5), GraphicsFormat(48), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(28), 3, 0, "BC6H", 0xA1}, // 104 RGB Compressed BC6H SFloat
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(105), TextureFormat(25), RenderTextureFormat(28), 3, 1, "BC7", 0x1D}, // 105 RGBA Compressed BC7 sRGB
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(106), TextureFormat(25), RenderTextureFormat(28), 3, 1, "BC7", 0x19}, // 106 RGBA Compressed BC7 UNorm
    {32, 16, 8, 1, S(0, 1, 2, 5), GraphicsFormat(4), GraphicsFormat(111), TextureFormat(30), RenderTextureFormat(28), 3, 0, "PVRTC 2BPP", 0x41D}, // 107 RGB Compressed PVRTC 2BPP sRGB
    {32, 16, 8, 1, S(0, 1, 2, 5), GraphicsFormat(8), GraphicsFormat(112), TextureFormat(30), RenderTextureFormat(28), 3, 0, "PVRTC 2BPP", 0x419}, // 108 RGB Compressed PVRTC 2BPP UNorm
    {32, 8, 8, 1, S(0, 1, 2, 5), GraphicsFormat(4), GraphicsFormat(113), TextureFormat(32), RenderTextureFormat(28), 3, 0, "PVRTC 4BPP", 0x41D}, // 109 RGB Compressed PVRTC 4BPP sRGB
    {32, 8, 8, 1, S(0, 1, 2, 5), GraphicsFormat(8), GraphicsFormat(114), TextureFormat(32), RenderTextureFormat(28), 3, 0, "PVRTC 4BPP", 0x419}, // 110 RGB Compressed PVRTC 4BPP UNorm
    {32, 16, 8, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(111), TextureFormat(31), RenderTextureFormat(28), 3, 1, "PVRTC 2BPP", 0x41D}, // 111 RGBA Compressed PVRTC 2BPP sRGB
    {32, 16, 8, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(112), TextureFormat(31), RenderTextureFormat(28), 3, 1, "PVRTC 2BPP", 0x419}, // 112 RGBA Compressed PVRTC 2BPP UNorm
    {32, 8, 8, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(113), TextureFormat(33), RenderTextureFormat(28), 3, 1, "PVRTC 4BPP", 0x41D}, // 113 RGBA Compressed PVRTC 4BPP sRGB
    {32, 8, 8, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(114), TextureFormat(33), RenderTextureFormat(28), 3, 1, "PVRTC 4BPP", 0x419}, // 114 RGBA Compressed PVRTC 4BPP UNorm
    {8, 4, 4, 1, S(0, 1, 2, 5), GraphicsFormat(8), GraphicsFormat(116), TextureFormat(35), RenderTextureFormat(28), 3, 0, "ATC", 0x19}, // 115 RGB Compressed ATC UNorm
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(116), TextureFormat(36), RenderTextureFormat(28), 3, 1, "ATC", 0x19}, // 116 RGBA Compressed ATC UNorm
    {8, 4, 4, 1, S(0, 1, 2, 5), GraphicsFormat(8), GraphicsFormat(123), TextureFormat(34), RenderTextureFormat(28), 3, 0, "ETC", 0x419}, // 117 RGB Compressed ETC UNorm
    {8, 4, 4, 1, S(0, 1, 2, 5), GraphicsFormat(4), GraphicsFormat(122), TextureFormat(45), RenderTextureFormat(28), 3, 0, "ETC2", 0x41D}, // 118 RGB Compressed ETC2 sRGB
    {8, 4, 4, 1, S(0, 1, 2, 5), GraphicsFormat(8), GraphicsFormat(123), TextureFormat(45), RenderTextureFormat(28), 3, 0, "ETC2", 0x419}, // 119 RGB Compressed ETC2 UNorm
    {8, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(122), TextureFormat(46), RenderTextureFormat(28), 3, 1, "ETC2 punchthrough", 0x41D}, // 120 RGBA Compressed ETC2 punchthrough sRGB
    {8, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(123), TextureFormat(46), RenderTextureFormat(28), 3, 1, "ETC2 punchthrough", 0x419}, // 121 RGBA Compressed ETC2 punchthrough UNorm
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(122), TextureFormat(47), RenderTextureFormat(28), 3, 1, "ETC2", 0x41D}, // 122 RGBA Compressed ETC2 sRGB
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(123), TextureFormat(47), RenderTextureFormat(28), 3, 1, "ETC2", 0x419}, // 123 RGBA Compressed ETC2 UNorm
    {8, 4, 4, 1, S(0, 4, 4, 5), GraphicsFormat(5), GraphicsFormat(0), TextureFormat(41), RenderTextureFormat(28), 1, 0, "EAC", 0x419}, // 124 R Compressed EAC UNorm
    {8, 4, 4, 1, S(0, 4, 4, 5), GraphicsFormat(10), GraphicsFormat(0), TextureFormat(42), RenderTextureFormat(28), 1, 0, "EAC", 0x429}, // 125 R Compressed EAC SNorm
    {16, 4, 4, 1, S(0, 1, 4, 5), GraphicsFormat(6), GraphicsFormat(0), TextureFormat(43), RenderTextureFormat(28), 2, 0, "EAC", 0x419}, // 126 RG Compressed EAC UNorm
    {16, 4, 4, 1, S(0, 1, 4, 5), GraphicsFormat(10), GraphicsFormat(0), TextureFormat(44), RenderTextureFormat(28), 2, 0, "EAC", 0x429}, // 127 RG Compressed EAC SNorm
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(128), TextureFormat(48), RenderTextureFormat(28), 3, 1, "ASTC4X4", 0x1D}, // 128 RGBA Compressed ASTC4X4 sRGB
    {16, 4, 4, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(129), TextureFormat(48), RenderTextureFormat(28), 3, 1, "ASTC4X4", 0x19}, // 129 RGBA Compressed ASTC4X4 UNorm
    {16, 5, 5, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(130), TextureFormat(49), RenderTextureFormat(28), 3, 1, "ASTC5X5", 0x1D}, // 130 RGBA Compressed ASTC5X5 sRGB
    {16, 5, 5, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(131), TextureFormat(49), RenderTextureFormat(28), 3, 1, "ASTC5X5", 0x19}, // 131 RGBA Compressed ASTC5X5 UNorm
    {16, 6, 6, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(132), TextureFormat(50), RenderTextureFormat(28), 3, 1, "ASTC6X6", 0x1D}, // 132 RGBA Compressed ASTC6X6 sRGB
    {16, 6, 6, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(133), TextureFormat(50), RenderTextureFormat(28), 3, 1, "ASTC6X6", 0x19}, // 133 RGBA Compressed ASTC6X6 UNorm
    {16, 8, 8, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(134), TextureFormat(51), RenderTextureFormat(28), 3, 1, "ASTC8X8", 0x1D}, // 134 RGBA Compressed ASTC8X8 sRGB
    {16, 8, 8, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(135), TextureFormat(51), RenderTextureFormat(28), 3, 1, "ASTC8X8", 0x19}, // 135 RGBA Compressed ASTC8X8 UNorm
    {16, 10, 10, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(136), TextureFormat(52), RenderTextureFormat(28), 3, 1, "ASTC10X10", 0x1D}, // 136 RGBA Compressed ASTC10X10 sRGB
    {16, 10, 10, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(137), TextureFormat(52), RenderTextureFormat(28), 3, 1, "ASTC10X10", 0x19}, // 137 RGBA Compressed ASTC10X10 UNorm
    {16, 12, 12, 1, S(0, 1, 2, 3), GraphicsFormat(4), GraphicsFormat(138), TextureFormat(53), RenderTextureFormat(28), 3, 1, "ASTC12X12", 0x1D}, // 138 RGBA Compressed ASTC12X12 sRGB
    {16, 12, 12, 1, S(0, 1, 2, 3), GraphicsFormat(8), GraphicsFormat(139), TextureFormat(53), RenderTextureFormat(28), 3, 1, "ASTC12X12", 0x19}, // 139 RGBA Compressed ASTC12X12 UNorm
    {2, 2, 2, 2, S(4, 4, 4, 5), GraphicsFormat(0), GraphicsFormat(0), TextureFormat(21), RenderTextureFormat(28), 3, 0, "YUV", 0x0}, // 140 YUV
    {2, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(55), GraphicsFormat(141), TextureFormat(13), RenderTextureFormat(7), 3, 1, "RGBA4", 0x1A}, // 141 RGBA4 UNorm
    {2, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(55), GraphicsFormat(142), TextureFormat(13), RenderTextureFormat(9), 3, 1, "RGBA4", 0x1A}, // 142 RGBA4 UNorm
    {2, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(55), GraphicsFormat(0), TextureFormat(13), RenderTextureFormat(1), 3, 1, "RGBA4", 0x11A}, // 143 RGBA4
    {2, 1, 1, 1, S(0, 1, 2, 3), GraphicsFormat(55), GraphicsFormat(0), TextureFormat(13), RenderTextureFormat(3), 3, 1, "RGBA4", 0x11A}, // 144 RGBA4
    {2, 2, 2, 2, S(4, 4, 4, 5), GraphicsFormat(0), GraphicsFormat(0), TextureFormat(0), RenderTextureFormat(21), 3, 0, "Video", 0x0}, // 145 YUV
};
#undef S

// Index of the highest set bit of a 4-bit value, -1 for zero; HighestBit uses it for the last
// nibble and MatchUsageFlagsSampleCount uses it to choose an MSAA entry.
constexpr std::int8_t gHighestBitLut[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};

// One entry per MSAALevel, in level order; read through GetMSAALevelDesc or, in
// MatchUsageFlagsSampleCount, by the highest shared usage bit.
constexpr MSAALevelDesc kMSAALevelDescs[kMSAALevelCount] = {{4, 1}, {5, 2}, {6, 4}, {7, 8}};

// Finds the most significant set bit by narrowing the search by 16, 8 and then 4 bits before the
// nibble lookup, and returns -1 for 0. For 0x30 the first two tests fail, the third adds 4 and
// leaves 3, and the table gives 1, so the result is 5.
int HighestBit(std::uint32_t v)
{
    int base = 0;
    if (v & 0xFFFF0000u) { base += 16; v >>= 16; }
    if (v & 0xFF00u) { base += 8; v >>= 8; }
    if (v & 0xF0u) { base += 4; v >>= 4; }
    const int low = gHighestBitLut[v];
    return low < 0 ? (base == 0 ? -1 : base) : base + low;
}

// Reads through GetDesc, so an invalid format reads row 0, whose flags are 0; every predicate
// built on Flag is then false.
bool Flag(GraphicsFormat format, std::uint32_t bit)
{
    return (GetDesc(format).flags & bit) != 0;
}

// Reverse of the table's texture-format and render-texture-format columns: for each value
// the first sRGB row and the first other row that translate to it.
struct ReverseTranslation
{
    GraphicsFormat srgb = kFormatNone;
    GraphicsFormat linear = kFormatNone;

    // Any colour space other than linear prefers the sRGB row when one exists. Otherwise the
    // non-sRGB row is returned, falling back to the sRGB row and finally to kFormatNone when no
    // row maps to this value.
    GraphicsFormat Pick(TextureColorSpace colorSpace) const
    {
        if (colorSpace != kTexColorSpaceLinear && srgb != kFormatNone)
            return srgb;
        return linear != kFormatNone ? linear : srgb;
    }
};

struct ReverseTables
{
    ReverseTranslation texture[kTextureFormatTotalCount];
    ReverseTranslation renderTexture[kRTFormatCount];

    // Being constexpr, the constructor fills kReverseTables at compile time, so no start-up order
    // matters. Row 0 is skipped. Among rows sharing a target value, the lowest-numbered row of
    // each sRGB kind is kept, because a slot is written only while it still holds kFormatNone.
    constexpr ReverseTables()
    {
        for (int i = 1; i < kGraphicsFormatCount; ++i)
        {
            const GraphicsFormatDesc& d = kFormatTable[i];
            const bool srgb = (d.flags & kFormatPropertySRGBBit) != 0;
            // A texture-format column of 0, or one past the reverse table, records nothing.
            if (d.textureFormat > 0 && d.textureFormat < kTextureFormatTotalCount)
            {
                GraphicsFormat& slot = srgb ? texture[d.textureFormat].srgb : texture[d.textureFormat].linear;
                if (slot == kFormatNone)
                    slot = GraphicsFormat(i);
            }
            // Render-texture values at or past kRTFormatCount, including the no-translation marker
            // tested by HasRenderTextureFormatTranslation, are skipped; 0 is recorded like any
            // other value.
            if (d.renderTextureFormat >= 0 && d.renderTextureFormat < kRTFormatCount)
            {
                GraphicsFormat& slot =
                    srgb ? renderTexture[d.renderTextureFormat].srgb : renderTexture[d.renderTextureFormat].linear;
                if (slot == kFormatNone)
                    slot = GraphicsFormat(i);
            }
        }
    }
};
constexpr ReverseTables kReverseTables;
} // namespace

// A pure range check: every value from 0 to kGraphicsFormatCount - 1 counts as valid, kFormatNone
// included.
bool IsValidGraphicsFormat(int format)
{
    return format >= 0 && format < kGraphicsFormatCount;
}

// Never fails: out-of-range values read row 0, so callers get its zero sizes and flags instead of
// reading past the table.
const GraphicsFormatDesc& GetDesc(GraphicsFormat format)
{
    return kFormatTable[IsValidGraphicsFormat(format) ? format : 0];
}

std::uint32_t GetBlockSize(GraphicsFormat format) { return GetDesc(format).blockSize; }
std::uint32_t GetColorComponentCount(GraphicsFormat format) { return GetDesc(format).colorComponents; }
std::uint32_t GetAlphaComponentCount(GraphicsFormat format) { return GetDesc(format).alphaComponents; }
// Sum of the colour and alpha columns; row 0 gives 0, which BytesPerComponent guards against
// before dividing.
std::uint32_t GetComponentCount(GraphicsFormat format)
{
    return GetColorComponentCount(format) + GetAlphaComponentCount(format);
}

// Each predicate tests one property bit of the row.
bool IsCompressedFormat(GraphicsFormat format) { return Flag(format, kFormatPropertyBlockBit); }
bool IsPackedFormat(GraphicsFormat format) { return Flag(format, kFormatPropertyPackedBit); }
bool IsSRGBFormat(GraphicsFormat format) { return Flag(format, kFormatPropertySRGBBit); }
bool IsNormFormat(GraphicsFormat format) { return Flag(format, kFormatPropertyNormBit); }
bool IsUnsignedFormat(GraphicsFormat format) { return Flag(format, kFormatPropertyUnsignedBit); }
bool IsSignedFormat(GraphicsFormat format) { return Flag(format, kFormatPropertySignedBit); }
bool IsIEEE754Format(GraphicsFormat format) { return Flag(format, kFormatPropertyIEEE754Bit); }
bool IsDepthFormat(GraphicsFormat format) { return Flag(format, kFormatPropertyDepthBit); }
bool IsStencilFormat(GraphicsFormat format) { return Flag(format, kFormatPropertyStencilBit); }
// Both bits are needed; a norm row without the unsigned bit is not UNorm.
bool IsUNormFormat(GraphicsFormat format) { return IsNormFormat(format) && IsUnsignedFormat(format); }
bool IsIntegerFormat(GraphicsFormat format)
{
    // True whenever the norm bit is clear, so row 0 and every non-norm row count as integer; a
    // norm row counts only if it also carries the integer bit.
    return !IsNormFormat(format) || Flag(format, kFormatPropertyIntegerBit);
}

// Average bytes per component by integer division of the block size: an 8-byte four-component row
// gives 2, a 4-byte three-component row gives 1, and a 16-byte three-component row gives 5.
static std::uint32_t BytesPerComponent(GraphicsFormat format)
{
    const std::uint32_t components = GetComponentCount(format);
    return components == 0 ? 0 : GetBlockSize(format) / components;
}

// Float and half are told apart only by that quotient, so an IEEE-flagged row counts as float at
// 4, half at 2, and neither for any other quotient.
bool IsFloatFormat(GraphicsFormat format) { return IsIEEE754Format(format) && BytesPerComponent(format) == 4; }
bool IsHalfFormat(GraphicsFormat format) { return IsIEEE754Format(format) && BytesPerComponent(format) == 2; }
// Exactly one alpha component and no colour ones; HasAlphaChannel only needs a non-zero alpha
// count.
bool IsAlphaOnlyFormat(GraphicsFormat format)
{
    return GetAlphaComponentCount(format) == 1 && GetColorComponentCount(format) == 0;
}
bool HasAlphaChannel(GraphicsFormat format) { return GetAlphaComponentCount(format) != 0; }

// A swizzle counts as plain when each of the first three entries is its own channel or the zero
// constant and the fourth is alpha or the one constant; any other arrangement counts as swizzled.
bool IsSwizzledFormat(GraphicsFormat format)
{
    const FormatSwizzle* s = GetDesc(format).swizzle;
    const bool plain = (s[0] == kFormatSwizzleR || s[0] == kFormatSwizzle0) &&
                       (s[1] == kFormatSwizzleG || s[1] == kFormatSwizzle0) &&
                       (s[2] == kFormatSwizzleB || s[2] == kFormatSwizzle0) &&
                       (s[3] == kFormatSwizzleA || s[3] == kFormatSwizzle1);
    return !plain;
}

// These test fixed numeric ranges of the enum that match the table's row order; they never read
// the table.
bool IsPVRTCFormat(GraphicsFormat format) { return format >= 107 && format <= 114; }
bool IsETCFormat(GraphicsFormat format) { return format >= 117 && format <= 123; }
bool IsEACFormat(GraphicsFormat format) { return format >= 124 && format <= 127; }

// Direct column reads; an invalid format returns row 0's entries.
GraphicsFormat ConvertToAlphaFormat(GraphicsFormat format) { return GetDesc(format).alphaFormat; }
TextureFormat GetTextureFormat(GraphicsFormat format) { return GetDesc(format).textureFormat; }
bool HasTextureFormatTranslation(GraphicsFormat format) { return GetTextureFormat(format) != kTextureFormatNone; }
RenderTextureFormat GetRenderTextureFormat(GraphicsFormat format) { return GetDesc(format).renderTextureFormat; }
// kRTFormatCount is the no-translation marker here, so a render-texture column of 0 is a real
// translation.
bool HasRenderTextureFormatTranslation(GraphicsFormat format)
{
    return GetRenderTextureFormat(format) != kRTFormatCount;
}

// Reverse lookup in the compile-time table; values at or below 0, or at or past
// kTextureFormatTotalCount, give kFormatNone before any indexing.
GraphicsFormat GetGraphicsFormat(TextureFormat format, TextureColorSpace colorSpace)
{
    if (format <= 0 || format >= kTextureFormatTotalCount)
        return kFormatNone;
    return kReverseTables.texture[format].Pick(colorSpace);
}

// Only negative and too-large values are rejected here; 0 is looked up like any other
// render-texture format.
GraphicsFormat GetGraphicsFormat(RenderTextureFormat format, TextureColorSpace colorSpace)
{
    if (format < 0 || format >= kRTFormatCount)
        return kFormatNone;
    return kReverseTables.renderTexture[format].Pick(colorSpace);
}

// Only these two depth-buffer settings map to a format; every other value gives kFormatNone.
GraphicsFormat GetDepthStencilFormat(DepthBufferFormat format)
{
    switch (format)
    {
    case kDepthFormatMin16bits_NoStencil: return kFormatD16_UInt;
    case kDepthFormatMin24bits_Stencil: return kFormatD24_UInt_S8_UInt;
    default: return kFormatNone;
    }
}

// Bytes in one row of blocks: blockSize × width / blockWidth with truncating division, e.g. 16 ×
// 10 / 4 = 40 for a 16-byte, 4-wide block. Row 0 has blockWidth 0 and returns 0 instead of
// dividing by zero.
std::int64_t GetRowSize(std::int64_t width, GraphicsFormat format)
{
    const GraphicsFormatDesc& d = GetDesc(format);
    if (d.blockWidth == 0)
        return 0;
    return static_cast<std::int64_t>(d.blockSize) * width / d.blockWidth;
}

// Smallest mip dimension allowed: 1 unless the row has the bits-per-texel flag, in which case it
// is the largest block dimension, e.g. 16 for a 16×8×1 block.
std::int32_t ComputeMinMipmapWidth(GraphicsFormat format)
{
    const GraphicsFormatDesc& d = GetDesc(format);
    if ((d.flags & kFormatPropertyBitsPerTexelSizeBit) == 0)
        return 1;
    return std::max({d.blockWidth, d.blockHeight, d.blockDepth});
}

// Byte size of one 2D level. Both dimensions are first raised to the minimum mip width. One of
// three formulas then applies: bits per texel, whole compressed blocks, or blockSize per texel.
std::int64_t ComputeMipmapSize(std::int32_t width, std::int32_t height, GraphicsFormat format)
{
    // Zero or negative dimensions return 0 before the table is read.
    if (width <= 0 || height <= 0)
        return 0;
    const GraphicsFormatDesc& d = GetDesc(format);
    const std::int64_t minimum = ComputeMinMipmapWidth(format);
    const std::int64_t w = std::max<std::int64_t>(width, minimum);
    const std::int64_t h = std::max<std::int64_t>(height, minimum);
    if (d.flags & kFormatPropertyBitsPerTexelSizeBit)
    {
        // Bits per texel from one block: a 32-byte 16×8 block gives 2. A 4×4 level is raised to
        // 16×16, so it costs 16 × 16 × 2 = 512 bits, 64 bytes after rounding up to whole bytes.
        const std::int64_t bits = d.blockSize * 8 / d.blockWidth / d.blockHeight;
        return (std::max<std::int64_t>(w, d.blockWidth) * std::max<std::int64_t>(h, d.blockHeight) * bits + 7) / 8;
    }
    // Rows without the block flag, or with a zero block dimension such as row 0, are sized at
    // blockSize per texel; row 0's blockSize of 0 then gives 0.
    if ((d.flags & kFormatPropertyBlockBit) == 0 || d.blockWidth == 0 || d.blockHeight == 0)
        return static_cast<std::int64_t>(d.blockSize) * w * h;
    // Partial blocks count as whole ones: 10×10 texels of a 16-byte 4×4 block need 3 × 3 blocks,
    // 144 bytes.
    return static_cast<std::int64_t>(d.blockSize) * ((w + d.blockWidth - 1) / d.blockWidth) *
           ((h + d.blockHeight - 1) / d.blockHeight);
}

// Depth is a plain multiplier on the 2D size and is not raised to any minimum.
std::int64_t ComputeMipmapSize(std::int32_t width, std::int32_t height, std::int32_t depth, GraphicsFormat format)
{
    return ComputeMipmapSize(width, height, format) * depth;
}

// Estimates a whole texture's memory by summing its levels. Each level costs arraySize × faces ×
// depth × its 2D size. Width, height and depth are then halved with rounding down and clamped to
// 1.
std::int64_t ComputeTextureSizeForTypicalGPU(std::int32_t width, std::int32_t height, std::int32_t depth,
                                             GraphicsFormat format, std::int32_t mipCount, std::int32_t arraySize,
                                             bool isCubemap)
{
    if (mipCount <= 0)
        return 0;
    const GraphicsFormatDesc& d = GetDesc(format);
    // A row with three colour components, no alpha and 3-byte blocks is sized as RGBA8 UNorm; the
    // reassignment affects only this estimate.
    if (d.colorComponents == 3 && d.alphaComponents == 0 && d.blockSize == 3)
        format = kFormatRGBA8_UNorm;
    // The level count is the smaller of mipCount and the full chain from CalculateMipMapCount3D,
    // so asking for more levels than exist adds nothing.
    const int levels = std::min(CalculateMipMapCount3D(width, height, depth), mipCount);
    const std::int64_t faces = isCubemap ? 6 : 1;
    std::int64_t total = 0;
    // Example at 4 bytes per texel, 8×8×1, no array or cube: the levels cost 256, 64 and 16 bytes,
    // 336 in total for three levels.
    for (int level = 0; level < levels; ++level)
    {
        total += arraySize * faces * depth * ComputeMipmapSize(width, height, format);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        depth = std::max(depth / 2, 1);
    }
    return total;
}

// Converts one mip level slice by slice from srcFormat to dstFormat. Invalid formats are logged
// and rejected. Bad sizes or null pointers are rejected without a log. Nothing is written in any
// of these cases.
bool ConvertMipmap(GraphicsFormat srcFormat, const void* src, GraphicsFormat dstFormat, void* dst,
                   std::int64_t dstRowBytes, std::int32_t width, std::int32_t height, std::int32_t depth)
{
    if (!IsValidGraphicsFormat(srcFormat) || !IsValidGraphicsFormat(dstFormat))
    {
        DebugStringToFile(Format("Converting a mip level between graphics formats %d -> %d: not a graphics format",
                                 srcFormat, dstFormat),
                          0, "", 0, kLogFlagError);
        return false;
    }
    if (width <= 0 || height <= 0 || src == nullptr || dst == nullptr)
        return false;
    // Compressed sources go to the decompressor with their texture-format translations, passing
    // the full width and height as both source and destination size; dstRowBytes and depth are not
    // used on this path.
    if (IsCompressedFormat(srcFormat))
        return DecompressNativeTextureFormat(GetTextureFormat(srcFormat), GetTextureFormat(dstFormat), width, height,
                                             static_cast<const std::uint8_t*>(src), width, height,
                                             static_cast<std::uint8_t*>(dst));
    // Source rows are taken as tightly packed. Both strides must fit the 32-bit stride of
    // ImageReference, and a larger value returns false before anything is written.
    const std::int64_t srcRowBytes = GetRowSize(width, srcFormat);
    if (srcRowBytes > INT32_MAX || dstRowBytes > INT32_MAX || dstRowBytes < INT32_MIN)
        return false;
    const std::uint8_t* s = static_cast<const std::uint8_t*>(src);
    std::uint8_t* t = static_cast<std::uint8_t*>(dst);
    // Slices advance by their packed sizes in both buffers, so with depth above 1 the destination
    // slices sit ComputeMipmapSize(dstFormat) bytes apart whatever dstRowBytes is.
    const std::int64_t srcSlice = ComputeMipmapSize(width, height, srcFormat);
    const std::int64_t dstSlice = ComputeMipmapSize(width, height, dstFormat);
    for (int slice = 0; slice < depth; ++slice)
    {
        // Each slice is wrapped with its texture format and stride and copied with kBlitCopy; the
        // function returns true once every slice has been visited.
        ImageReference source(width, height, static_cast<std::int32_t>(srcRowBytes), GetTextureFormat(srcFormat),
                              const_cast<std::uint8_t*>(s));
        ImageReference dest(width, height, static_cast<std::int32_t>(dstRowBytes), GetTextureFormat(dstFormat), t);
        dest.BlitImage(source, ImageReference::kBlitCopy);
        s += srcSlice;
        t += dstSlice;
    }
    return true;
}

// Packed destination: the stride is derived from width and dstFormat through GetRowSize.
bool ConvertMipmap(GraphicsFormat srcFormat, const void* src, GraphicsFormat dstFormat, void* dst,
                   std::int32_t width, std::int32_t height, std::int32_t depth)
{
    return ConvertMipmap(srcFormat, src, dstFormat, dst, GetRowSize(width, dstFormat), width, height, depth);
}

// Builds a name from a row's columns: a channel part, then a size or compressed-family part, then
// a numeric-kind suffix.
core::string GetGraphicsFormatString(GraphicsFormat format)
{
    if (!IsValidGraphicsFormat(format))
        return core::string("Unknown");
    if (format == kFormatNone)
        return core::string("None");
    // Both video rows get this one name instead of the family names in their rows.
    if (format == kFormatYUV2 || format == kFormatVideoAuto)
        return core::string("YUV");
    const GraphicsFormatDesc& d = GetDesc(format);
    core::string text;
    // Packed rows use the family name as the channel part and alpha-only rows use Alpha. Other
    // rows turn each swizzle entry between R and A into the letter of RGBA it indexes, so an entry
    // of 2 gives B; constant entries are skipped.
    if (d.flags & kFormatPropertyPackedBit)
        text += d.familyName;
    else if (IsAlphaOnlyFormat(format))
        text += "Alpha";
    else
    {
        static const char kLetters[] = "RGBA";
        for (FormatSwizzle s : d.swizzle)
            if (s >= kFormatSwizzleR && s <= kFormatSwizzleA)
                text += kLetters[s];
    }
    // Compressed rows append the family name after the channel letters. Other non-packed rows
    // append bits per component: blockSize 8 over four components gives 16.
    if (d.flags & kFormatPropertyBlockBit)
    {
        text += " Compressed ";
        text += d.familyName;
    }
    else if ((d.flags & kFormatPropertyPackedBit) == 0)
    {
        const int components = d.colorComponents + d.alphaComponents;
        if (components > 0)
            text += Format("%d", d.blockSize * 8 / components);
    }
    const std::uint32_t f = d.flags;
    const bool norm = (f & kFormatPropertyNormBit) != 0;
    const bool integer = (f & kFormatPropertyIntegerBit) != 0;
    const bool isUnsigned = (f & kFormatPropertyUnsignedBit) != 0;
    const bool isSigned = (f & kFormatPropertySignedBit) != 0;
    // Only the first matching suffix is used. Depth and stencil rows get none, sRGB wins over
    // every numeric kind, and IEEE rows become UFloat or SFloat. The UInt and SInt branches are
    // reached only after the norm tests have failed.
    if (f & (kFormatPropertyDepthBit | kFormatPropertyStencilBit))
        ;
    else if (f & kFormatPropertySRGBBit)
        text += " sRGB";
    else if ((f & kFormatPropertyIEEE754Bit) && isUnsigned)
        text += " UFloat";
    else if ((f & kFormatPropertyIEEE754Bit) && isSigned)
        text += " SFloat";
    else if (norm && isUnsigned)
        text += " UNorm";
    else if (norm && isSigned)
        text += " SNorm";
    else if ((!norm || integer) && isUnsigned)
        text += " UInt";
    else if ((!norm || integer) && isSigned)
        text += " SInt";
    return text;
}

// The message names the format with GetGraphicsFormatString, so invalid values print as Unknown.
void PrintWarningAboutDecompressingTexture(GraphicsFormat format)
{
    printf_console("%s format is not supported, decompressing texture\n", GetGraphicsFormatString(format).c_str());
}

// Out-of-range levels read entry 0 instead of indexing past the array.
const MSAALevelDesc& GetMSAALevelDesc(MSAALevel level)
{
    return kMSAALevelDescs[level >= 0 && level < kMSAALevelCount ? level : 0];
}

// Only exactly 2, 4 or 8 samples map to a level; 1, 16, odd counts and non-positive counts all
// give kMSAALevelNone.
MSAALevel GetMSAALevel(std::int32_t sampleCount)
{
    switch (sampleCount)
    {
    case 2: return kMSAALevel2;
    case 4: return kMSAALevel4;
    case 8: return kMSAALevel8;
    default: return kMSAALevelNone;
    }
}

// Largest sample count both usages can support that does not exceed the request. The request is
// rounded down to a power of two, so 6 becomes 4. It is then capped by the MSAA entry chosen by
// the highest of usage bits 4 to 7 set in both flags.
std::int32_t MatchUsageFlagsSampleCount(std::int32_t sampleCount, FormatUsageFlags usageA, FormatUsageFlags usageB)
{
    std::int32_t lowered = 0;
    // A request of 0 or less stays 0, and the final min keeps it 0.
    if (sampleCount > 0)
        lowered = std::int32_t(1) << HighestBit(static_cast<std::uint32_t>(sampleCount));
    // Bits 4 to 7 shifted down to 0..15; when this is non-zero the nibble lookup gives 0..3, which
    // stays within the four MSAA entries.
    const std::uint32_t shared = (usageA & usageB & 0xF0u) >> 4;
    // No shared render bit: nothing better than one sample can be promised.
    const std::int32_t limit = shared == 0 ? 1 : kMSAALevelDescs[gHighestBitLut[shared]].sampleCount;
    return std::min(lowered, limit);
}
