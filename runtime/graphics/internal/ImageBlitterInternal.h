#pragma once
// The inner-routine vocabulary shared by the blit dispatch and its routines: one call per
// row (or run of pixels), looked up in constant tables by layout tag or float index.

#include "runtime/graphics/TextureFormat.h"

#include <cstdint>

namespace prcore
{
struct InnerInfo
{
    std::uint8_t* dest;
    const std::uint8_t* source;
    const std::uint8_t* source2; // bilinear stretchers: the lower source row
    std::uint64_t count;         // destination pixels
    std::uint64_t xStart;        // stretchers: 48.16 source column of the first pixel
    std::int64_t xStep;          // stretchers: 48.16 source columns per pixel
    std::uint32_t yWeight;       // integer bilinear stretchers: lower-row weight, 0 … 65535
    float yWeightFloat;          // float bilinear stretchers: lower-row weight in [0, 1)
    std::uint64_t lastColumn;    // bilinear stretchers: the source row's last column
};

typedef void (*InnerFunc)(const InnerInfo* info);

// Layout tags of the integer formats; 0 is "no format".
enum IntegerTag : int
{
    kTagNone = 0,
    kTagI8 = 1,
    kTagA8 = 2,
    kTagRGB565 = 3,
    kTagRGB888 = 4,
    kTagARGB1555 = 5,
    kTagARGB4444 = 6,
    kTagARGB8888 = 7,
    kTagBGR888 = 8,
    kTagABGR8888 = 9,
    kTagRGBA4444 = 10,
    kTagBGRA8888 = 11,
    kTagRGBA8888 = 12,
    kIntegerTagCount = 13,
};

enum FloatIndex : int
{
    kFloatR = 0,
    kFloatRG = 1,
    kFloatRGB = 2,
    kFloatRGBA = 3,
    kFloatARGB = 4,
    kHalfR = 5,
    kHalfRG = 6,
    kHalfRGBA = 7,
    kFloatIndexCount = 8,
};

// -1 for formats without a tag (YUV, RGB9E5, RG16, R8, the float formats, anything else);
// format -1 (no format) has tag 0.
int GetIntegerTag(int format);
// -1 for formats outside the float family.
int GetFloatIndex(TextureFormat format);

extern const InnerFunc gIntegerRemapBlitTable[kIntegerTagCount * kIntegerTagCount];
extern const InnerFunc gIntegerPointFilterTable[4];
extern const InnerFunc gIntegerBilitearFilterTable[kIntegerTagCount];
extern const InnerFunc gIntegerToFloatRemapBlitTable[kFloatIndexCount];
extern const InnerFunc gFloatToIntegerRemapBlitTable[kFloatIndexCount];
extern const InnerFunc gFloatToFloatRemapBlitTable[kFloatIndexCount * kFloatIndexCount];
extern const InnerFunc gStretchBilinearFloatBlitTable[kFloatIndexCount];

void inner_stretch_argb8888_bilinear(const InnerInfo* info);

// The luminance table: entry v holds trunc(v × 0.299), trunc(v × 0.587), trunc(v × 0.114)
// and 0, in single precision. Constant data, so no thread ever sees it half built.
extern const std::uint8_t (&palmono)[256][4];

// Integer channel order of a row in the tag's layout, for the clear and the tests.
InnerFunc GetIntegerBlitter(int formatA, int formatB, int mode);
} // namespace prcore
