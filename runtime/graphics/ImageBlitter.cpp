/*
 * Routes every blit by its pair of formats. Equal formats at equal size are copied row by row.
 * Integer conversions use one table entry, or two through ARGB32 with a reusable intermediate row.
 * Float and half formats convert pair by pair or through ARGB32. Scaling steps 48.16 fixed-point
 * source positions and hands one row at a time to an inner routine; integer stretches pick one
 * work format, convert source rows into it with the last two rows cached, and convert each output
 * row out of it. Offset and flipped blits build narrowed or negative-stride views and reuse the
 * same paths.
 */
#include "runtime/graphics/ImageBlitter.h"

#include "runtime/graphics/Image.h"
#include "runtime/graphics/internal/ImageBlitterInternal.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace prcore
{
namespace
{
// The shared error for every format pair without a route; callers return right after it, leaving
// the destination untouched.
void LogRemapUnsupported(int sourceFormat, int destFormat)
{
    DebugStringToFile(Format("Remapping between formats %d -> %d is not supported", sourceFormat, destFormat), 0, "",
                      0, kLogFlagError);
}

// Some formats report 0 from GetBytesFromTextureFormat; for them the format info's bytesPerPixel
// is used instead.
int BytesPerPixel(TextureFormat format)
{
    const int bytes = GetBytesFromTextureFormat(format);
    return bytes != 0 ? bytes : static_cast<int>(GetTextureFormatInfo(format).bytesPerPixel);
}

bool IsFloatFamily(TextureFormat format)
{
    return GetFloatIndex(format) >= 0;
}

// Row arithmetic is 64-bit and accepts a negative row size, which FlippedView relies on to walk
// rows upwards.
std::uint8_t* Row(const ImageReference& image, std::int64_t row)
{
    return image.GetImageData() + row * image.GetRowBytes();
}

// A conversion of one format into another, directly or in two steps through ARGB32. The
// intermediate row belongs to the value and grows to the widest row it is given.
struct BlitterRemapAny
{
    // With twoStep, first converts into the ARGB32 intermediate row and second converts out of it;
    // otherwise only first runs.
    bool twoStep = false;
    InnerFunc first = nullptr;
    InnerFunc second = nullptr;
    // capacity counts pixels, not bytes, and only grows, so a blitter reused for every row of an
    // image allocates once, for its widest row.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint64_t capacity = 0;
    // Bytes per pixel of the ARGB32 pivot.
    int elementSize = 4;

    // A two-step route needs both halves, and either can be null when a format has no table entry
    // to or from ARGB32.
    bool IsUsable() const { return twoStep ? first != nullptr && second != nullptr : first != nullptr; }

    // Converts count pixels from source to dest.
    void Convert(std::uint8_t* dest, const std::uint8_t* source, std::uint64_t count)
    {
        if (!twoStep)
        {
            const InnerInfo info{dest, source, nullptr, count, 0, 0, 0, 0.0f, 0};
            first(&info);
            return;
        }
        if (capacity < count)
        {
            // One spare pixel beyond count is allocated and zeroed.
            buffer.reset(new std::uint8_t[(count + 1) * elementSize]);
            std::memset(buffer.get() + count * elementSize, 0, elementSize);
            capacity = count;
        }
        const InnerInfo toPivot{buffer.get(), source, nullptr, count, 0, 0, 0, 0.0f, 0};
        first(&toPivot);
        const InnerInfo fromPivot{dest, buffer.get(), nullptr, count, 0, 0, 0, 0.0f, 0};
        second(&fromPivot);
    }
};

// Null when either format has no integer tag or the table has no entry for the pair. The table is
// row-major: source tag × kIntegerTagCount + destination tag.
InnerFunc IntegerEntry(int sourceFormat, int destFormat)
{
    const int s = GetIntegerTag(sourceFormat);
    const int d = GetIntegerTag(destFormat);
    if (s < 0 || d < 0)
        return nullptr;
    return gIntegerRemapBlitTable[s * kIntegerTagCount + d];
}

// A direct entry wins. Otherwise a two-step route is returned even when its halves are null, so
// callers must check IsUsable before calling Convert.
BlitterRemapAny CreateRemapAnyBlitter(int sourceFormat, int destFormat)
{
    BlitterRemapAny blitter;
    if (InnerFunc direct = IntegerEntry(sourceFormat, destFormat))
    {
        blitter.first = direct;
        return blitter;
    }
    blitter.twoStep = true;
    blitter.first = IntegerEntry(sourceFormat, kTextureFormatARGB32);
    blitter.second = IntegerEntry(kTextureFormatARGB32, destFormat);
    return blitter;
}

// Converts only the overlapping top-left rectangle; extra columns and rows of the larger view are
// left as they were.
void BlitCopyWithBlitter(const ImageReference& dest, const ImageReference& source, BlitterRemapAny& blitter)
{
    const std::int64_t width = std::min(source.GetWidth(), dest.GetWidth());
    const std::int64_t rows = std::min(source.GetHeight(), dest.GetHeight());
    for (std::int64_t r = 0; r < rows; ++r)
        blitter.Convert(Row(dest, r), Row(source, r), static_cast<std::uint64_t>(width));
}

// 48.16 steps of a scaled blit along one axis.
void PointSteps(std::int64_t from, std::int64_t to, std::uint64_t& start, std::int64_t& step)
{
    // Samples at pixel centres. For 4 → 2 the step is 0x20000 and the start 0x10000, so columns 1
    // and 3 are taken. For 2 → 4 the step is 0x8000 and the start 0x4000, giving columns 0, 0, 1,
    // 1.
    step = (from << 16) / to;
    start = static_cast<std::uint64_t>(step >> 1);
}

// Shrinking centres each sample between source pixels: 4 → 2 gives step 0x20000 and start 0x8000,
// blending columns 0 and 1, then 2 and 3, at half weight. Enlarging maps the first and last output
// pixels onto the first and last source pixels: 2 → 3 gives step 0x8000 from 0, so positions 0,
// 0.5 and 1.0. The max keeps a one-pixel output from dividing by zero.
void BilinearSteps(std::int64_t from, std::int64_t to, std::uint64_t& start, std::int64_t& step)
{
    if (to < from)
    {
        step = (from << 16) / to;
        start = static_cast<std::uint64_t>((step >> 1) - 0x8000);
    }
    else
    {
        step = ((from << 16) - 65536) / std::max<std::int64_t>(to - 1, 1);
        start = 0;
    }
}

// Order matters: the first entry equal to either the source or the destination format becomes the
// bilinear work format, so ARGB32 on either side wins over the rest.
constexpr TextureFormat kBilinearWorkFormats[] = {
    kTextureFormatARGB32, kTextureFormatABGR32, kTextureFormatBGRA32, kTextureFormatRGBA32,
    kTextureFormatRGB24,  kTextureFormatBGR24,  kTextureFormatRGB16,  kTextureFormatARGB16,
    kTextureFormatRGBA16, kTextureFormatAlpha8, kTextureFormatI8,
};

void BlitStretchInteger(const ImageReference& source, const ImageReference& dest, int mode)
{
    const TextureFormat sourceFormat = source.GetFormat();
    const TextureFormat destFormat = dest.GetFormat();
    int work = -1;
    // Equal formats need no conversion. Point scaling works in the source format when the width
    // shrinks and in the destination format otherwise, so the per-row conversion runs on the
    // narrower of the two rows.
    if (sourceFormat == destFormat)
        work = sourceFormat;
    else if (mode == ImageReference::kBlitPointScale)
        work = dest.GetWidth() < source.GetWidth() ? sourceFormat : destFormat;
    else
    {
        // Example: RGB24 to ARGB16 meets RGB24 first in the list, so rows are stretched as RGB24
        // and only output rows are converted. When neither format is listed, work stays -1 and the
        // fallback below applies.
        for (TextureFormat candidate : kBilinearWorkFormats)
            if (candidate == sourceFormat || candidate == destFormat)
            {
                work = candidate;
                break;
            }
    }
    // A null stretcher (no tag, no bilinear routine for the tag as with ARGB1555, or a pixel size
    // outside 1 to 4) switches the work format to ARGB32 and its 4-byte point or bilinear routine.
    InnerFunc stretcher = GetIntegerBlitter(work, work, mode);
    if (stretcher == nullptr)
    {
        work = DefaultIntegerBlitFormat(mode);
        stretcher = mode == ImageReference::kBlitPointScale ? gIntegerPointFilterTable[3]
                                                             : &inner_stretch_argb8888_bilinear;
    }

    BlitterRemapAny pre;
    BlitterRemapAny post;
    // A conversion is needed on each side whose format differs from the work format. Both are
    // checked before any row is written, so an unsupported pair leaves dest untouched.
    const bool hasPre = work != sourceFormat;
    const bool hasPost = work != destFormat;
    if (hasPre)
        pre = CreateRemapAnyBlitter(sourceFormat, work);
    if (hasPost)
        post = CreateRemapAnyBlitter(work, destFormat);
    if ((hasPre && !pre.IsUsable()) || (hasPost && !post.IsUsable()))
    {
        LogRemapUnsupported(sourceFormat, destFormat);
        return;
    }

    const std::int64_t W = source.GetWidth(), H = source.GetHeight();
    const std::int64_t w = dest.GetWidth(), h = dest.GetHeight();
    std::uint64_t xStart, yStart;
    std::int64_t xStep, yStep;
    if (mode == ImageReference::kBlitPointScale)
    {
        PointSteps(W, w, xStart, xStep);
        PointSteps(H, h, yStart, yStep);
    }
    else
    {
        BilinearSteps(W, w, xStart, xStep);
        BilinearSteps(H, h, yStart, yStep);
    }

    // One block holds two converted source rows for bilinear (a row and the one below it), one for
    // point, plus one output row when a post conversion follows. Each slot fits the wider of the
    // two rows plus one spare pixel, in the work format.
    const int workBytes = BytesPerPixel(static_cast<TextureFormat>(work));
    const int preRows = hasPre ? (mode == ImageReference::kBlitBilinearScale ? 2 : 1) : 0;
    const int postRows = hasPost ? 1 : 0;
    const std::int64_t rowSize = (std::max(hasPre ? W : 0, hasPost ? w : 0) + 1) * workBytes;
    std::unique_ptr<std::uint8_t[]> block;
    if (preRows + postRows > 0)
        block.reset(new std::uint8_t[static_cast<std::size_t>(rowSize * (preRows + postRows))]);
    std::uint8_t* bufferA = block.get();
    // With a single pre row, bufferB aliases bufferA, so upper and lower read the same converted
    // row.
    std::uint8_t* bufferB = preRows == 2 ? bufferA + rowSize : bufferA;
    std::uint8_t* postBuffer = hasPost ? block.get() + rowSize * preRows : nullptr;
    // Source rows currently held by bufferA and bufferB; -1 means the buffer holds none yet.
    std::int64_t rowA = -1, rowB = -1;

    InnerInfo info{};
    info.count = static_cast<std::uint64_t>(w);
    info.xStart = xStart;
    info.xStep = xStep;
    // The stretchers read a right-hand neighbour only while the column is below lastColumn.
    info.lastColumn = static_cast<std::uint64_t>(W - 1);
    for (std::int64_t r = 0; r < h; ++r)
    {
        // A 64-bit 48.16 position: the integer part picks the source row, and the low 16 bits are
        // the weight of the row below.
        const std::uint64_t y = yStart + static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(yStep);
        // Clamped so rounding at the bottom edge never reads past the last row; sy1 then repeats
        // that row.
        const std::int64_t sy = std::min<std::int64_t>(static_cast<std::int64_t>(y >> 16), H - 1);
        const std::int64_t sy1 = sy + 1 < H ? sy + 1 : sy;
        const std::uint8_t* upper;
        const std::uint8_t* lower;
        if (!hasPre)
        {
            upper = Row(source, sy);
            lower = Row(source, sy1);
        }
        else
        {
            // Converted rows are cached. When the new upper row is the previous lower row, the
            // buffers swap instead of converting again. Example: sy moving from 0 to 1 with row 1
            // in bufferB swaps the buffers, rowA becomes 1, and only row 2 is converted into
            // bufferB.
            if (sy != rowA)
            {
                if (sy == rowB)
                {
                    std::swap(bufferA, bufferB);
                    std::swap(rowA, rowB);
                }
                else
                    pre.Convert(bufferA, Row(source, sy), static_cast<std::uint64_t>(W));
            }
            if (mode == ImageReference::kBlitBilinearScale && sy1 != rowB)
            {
                // On the last row the lower row equals the upper one, so it is copied rather than
                // converted a second time.
                if (sy1 == sy)
                    std::memcpy(bufferB, bufferA, static_cast<std::size_t>(W * workBytes));
                else
                    pre.Convert(bufferB, Row(source, sy1), static_cast<std::uint64_t>(W));
                rowB = sy1;
            }
            rowA = sy;
            upper = bufferA;
            lower = preRows == 2 ? bufferB : bufferA;
        }
        // With a post conversion, the stretcher writes into the work-format output row, which is
        // then converted into dest.
        info.dest = hasPost ? postBuffer : Row(dest, r);
        info.source = upper;
        info.source2 = lower;
        info.yWeight = static_cast<std::uint32_t>(y & 0xFFFF);
        stretcher(&info);
        if (hasPost)
            post.Convert(Row(dest, r), postBuffer, static_cast<std::uint64_t>(w));
    }
}

// Works only within one format; mixed float blits convert first or last at the other image's size
// in BlitImageFloat.
void BlitBilinearFloat(const ImageReference& source, const ImageReference& dest)
{
    if (source.GetFormat() != dest.GetFormat())
    {
        DebugStringToFile("Bilinear floating-point blitter is not supported for different pixel formats", 0, "", 0,
                          kLogFlagError);
        return;
    }
    const std::int64_t W = source.GetWidth(), H = source.GetHeight();
    const std::int64_t w = dest.GetWidth(), h = dest.GetHeight();
    std::uint64_t xStart, yStart;
    std::int64_t xStep, yStep;
    BilinearSteps(W, w, xStart, xStep);
    BilinearSteps(H, h, yStart, yStep);
    const InnerFunc stretcher = gStretchBilinearFloatBlitTable[GetFloatIndex(source.GetFormat())];
    InnerInfo info{};
    info.count = static_cast<std::uint64_t>(w);
    info.xStart = xStart;
    info.xStep = xStep;
    info.lastColumn = static_cast<std::uint64_t>(W - 1);
    for (std::int64_t r = 0; r < h; ++r)
    {
        const std::uint64_t y = yStart + static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(yStep);
        const std::int64_t sy = std::min<std::int64_t>(static_cast<std::int64_t>(y >> 16), H - 1);
        info.dest = Row(dest, r);
        info.source = Row(source, sy);
        info.source2 = Row(source, sy + 1 < H ? sy + 1 : sy);
        info.yWeightFloat = static_cast<float>(y & 0xFFFF) * (1.0f / 65536.0f);
        stretcher(&info);
    }
}

// Wraps one or two converters in a BlitterRemapAny and copies the overlap; a null second means a
// single step.
void RunSteps(const ImageReference& source, const ImageReference& dest, InnerFunc first, InnerFunc second)
{
    BlitterRemapAny blitter;
    blitter.twoStep = second != nullptr;
    blitter.first = first;
    blitter.second = second;
    BlitCopyWithBlitter(dest, source, blitter);
}

// The integer-to-float routines read ARGB32 bytes, so any other integer source first goes to
// ARGB32, then to float through the intermediate row.
void BlitIntegerToFloat(const ImageReference& source, const ImageReference& dest)
{
    const InnerFunc toFloat = gIntegerToFloatRemapBlitTable[GetFloatIndex(dest.GetFormat())];
    if (source.GetFormat() == kTextureFormatARGB32)
        return RunSteps(source, dest, toFloat, nullptr);
    const InnerFunc toPivot = IntegerEntry(source.GetFormat(), kTextureFormatARGB32);
    if (toPivot == nullptr)
        return LogRemapUnsupported(source.GetFormat(), dest.GetFormat());
    RunSteps(source, dest, toPivot, toFloat);
}

// The float-to-integer routines write ARGB32 bytes; any other destination is reached by a second
// step from ARGB32.
void BlitFloatToInteger(const ImageReference& source, const ImageReference& dest)
{
    const InnerFunc toInteger = gFloatToIntegerRemapBlitTable[GetFloatIndex(source.GetFormat())];
    if (dest.GetFormat() == kTextureFormatARGB32)
        return RunSteps(source, dest, toInteger, nullptr);
    const InnerFunc fromPivot = IntegerEntry(kTextureFormatARGB32, dest.GetFormat());
    if (fromPivot == nullptr)
        return LogRemapUnsupported(source.GetFormat(), dest.GetFormat());
    RunSteps(source, dest, toInteger, fromPivot);
}

// Formats with neither an integer tag nor a float index have no route to or from float.
bool IsUntaggedInteger(TextureFormat format)
{
    return GetIntegerTag(format) < 0 && !IsFloatFamily(format);
}

void BlitImageFloat(const ImageReference& source, const ImageReference& dest, int mode, bool scaled)
{
    const bool sourceFloat = IsFloatFamily(source.GetFormat());
    const bool destFloat = IsFloatFamily(dest.GetFormat());
    // Same-format float pairs never arrive here unscaled, since BlitImage copies those directly,
    // so the null diagonal of the float table is not used.
    if (sourceFloat && destFloat)
    {
        if (scaled)
            BlitBilinearFloat(source, dest);
        else
            RunSteps(source, dest,
                     gFloatToFloatRemapBlitTable[GetFloatIndex(source.GetFormat()) * kFloatIndexCount +
                                                 GetFloatIndex(dest.GetFormat())],
                     nullptr);
        return;
    }
    // The integer side must have a route before any temporary is made or written.
    if ((sourceFloat && IsUntaggedInteger(dest.GetFormat())) || (destFloat && IsUntaggedInteger(source.GetFormat())))
        return LogRemapUnsupported(source.GetFormat(), dest.GetFormat());
    (void)mode;
    // Float scaling is bilinear whatever mode asks for. A float source is stretched in its own
    // format to the destination size, then converted. Each temporary has the float format of its
    // float partner, so BlitBilinearFloat always sees matching formats.
    if (sourceFloat)
    {
        if (!scaled)
            return BlitFloatToInteger(source, dest);
        Image temp(dest.GetWidth(), dest.GetHeight(), source.GetFormat());
        // A temporary that cannot be allocated ends the blit with dest unchanged.
        if (temp.GetImageData() == nullptr)
            return;
        BlitBilinearFloat(source, temp);
        BlitFloatToInteger(temp, dest);
    }
    else
    {
        if (!scaled)
            return BlitIntegerToFloat(source, dest);
        // An integer source is converted at its own size into the destination's float format, then
        // stretched.
        Image temp(source.GetWidth(), source.GetHeight(), dest.GetFormat());
        if (temp.GetImageData() == nullptr)
            return;
        BlitIntegerToFloat(source, temp);
        BlitBilinearFloat(temp, dest);
    }
}

// A view of the same pixels with the rows reversed: data starts at the last row and the row size
// is negated, so row r of the view is row height − 1 − r of source.
ImageReference FlippedView(const ImageReference& source)
{
    return ImageReference(source.GetWidth(), source.GetHeight(), -source.GetRowBytes(), source.GetFormat(),
                          source.GetImageData() == nullptr ? nullptr : Row(source, source.GetHeight() - 1));
}

// Swaps two equal-length ranges through a 256-byte stack chunk, so rows of any length need no
// allocation.
template <int Bytes>
void SwapUnits(std::uint8_t* a, std::uint8_t* b, std::int64_t count)
{
    std::uint8_t tmp[256];
    std::int64_t bytes = count * Bytes;
    while (bytes > 0)
    {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(bytes, sizeof(tmp)));
        std::memcpy(tmp, a, n);
        std::memcpy(a, b, n);
        std::memcpy(b, tmp, n);
        a += n;
        b += n;
        bytes -= static_cast<std::int64_t>(n);
    }
}

// Each pixel is read, modified and written back: bits in keep come from the old pixel, and value
// supplies the rest.
template <int Bytes>
void inner_clear(std::uint8_t* row, std::int64_t count, std::uint32_t value, std::uint32_t keep)
{
    for (std::int64_t i = 0; i < count; ++i, row += Bytes)
    {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row, Bytes);
        pixel = value | (pixel & keep);
        std::memcpy(row, &pixel, Bytes);
    }
}
} // namespace

// Maps a texture format to the index used by the integer tables and kLayouts. An input of -1 maps
// to kTagNone; any other format not listed gives -1, which IntegerEntry treats as no route.
int GetIntegerTag(int format)
{
    switch (format)
    {
    case -1: return kTagNone;
    case kTextureFormatI8: return kTagI8;
    case kTextureFormatAlpha8: return kTagA8;
    case kTextureFormatRGB16: return kTagRGB565;
    case kTextureFormatRGB24: return kTagRGB888;
    case kTextureFormatARGB1555: return kTagARGB1555;
    case kTextureFormatARGB16: return kTagARGB4444;
    case kTextureFormatARGB32: return kTagARGB8888;
    case kTextureFormatBGR24: return kTagBGR888;
    case kTextureFormatABGR32: return kTagABGR8888;
    case kTextureFormatRGBA16: return kTagRGBA4444;
    case kTextureFormatBGRA32: return kTagBGRA8888;
    case kTextureFormatRGBA32: return kTagRGBA8888;
    default: return -1;
    }
}

// Index into the float tables, or -1 for any format without one; IsFloatFamily is exactly this
// test.
int GetFloatIndex(TextureFormat format)
{
    switch (format)
    {
    case kTextureFormatRFloat: return kFloatR;
    case kTextureFormatRGFloat: return kFloatRG;
    case kTextureFormatRGBFloat: return kFloatRGB;
    case kTextureFormatRGBAFloat: return kFloatRGBA;
    case kTextureFormatARGBFloat: return kFloatARGB;
    case kTextureFormatRHalf: return kHalfR;
    case kTextureFormatRGHalf: return kHalfRG;
    case kTextureFormatRGBAHalf: return kHalfRGBA;
    default: return -1;
    }
}

// Copy mode looks up the conversion table. Point mode depends only on pixel size, since it moves
// whole pixels. Bilinear mode depends on the tag's channel layout.
InnerFunc GetIntegerBlitter(int formatA, int formatB, int mode)
{
    switch (mode)
    {
    case ImageReference::kBlitCopy: return IntegerEntry(formatA, formatB);
    case ImageReference::kBlitPointScale:
    {
        const int bytes = BytesPerPixel(static_cast<TextureFormat>(formatA));
        return bytes >= 1 && bytes <= 4 ? gIntegerPointFilterTable[bytes - 1] : nullptr;
    }
    case ImageReference::kBlitBilinearScale:
    {
        const int tag = GetIntegerTag(formatA);
        return tag < 0 ? nullptr : gIntegerBilitearFilterTable[tag];
    }
    default: return nullptr;
    }
}

TextureFormat DefaultIntegerBlitFormat(int)
{
    return kTextureFormatARGB32;
}

// Nothing happens when either side lacks pixels or has an empty size.
void BlitImage(const ImageReference& source, const ImageReference& dest, int mode)
{
    if (dest.GetImageData() == nullptr || source.GetImageData() == nullptr || source.GetWidth() <= 0 ||
        source.GetHeight() <= 0 || dest.GetWidth() <= 0 || dest.GetHeight() <= 0)
        return;
    // Copy mode with different sizes, and the scale modes with equal sizes, are not scaled; they
    // copy the overlapping top-left part.
    const bool scaled = (mode == ImageReference::kBlitPointScale || mode == ImageReference::kBlitBilinearScale) &&
                        (source.GetWidth() != dest.GetWidth() || source.GetHeight() != dest.GetHeight());
    if (!scaled && source.GetFormat() == dest.GetFormat())
    {
        const std::size_t bytes = static_cast<std::size_t>(BytesPerPixel(source.GetFormat())) *
                                  static_cast<std::size_t>(std::min(source.GetWidth(), dest.GetWidth()));
        const std::int64_t rows = std::min(source.GetHeight(), dest.GetHeight());
        // Each row is moved with memmove, which allows a row's source and destination bytes to
        // overlap.
        for (std::int64_t r = 0; r < rows; ++r)
            std::memmove(Row(dest, r), Row(source, r), bytes);
        return;
    }
    // A float or half format on either side takes the float routes, even when the other side is
    // integer.
    if (IsFloatFamily(source.GetFormat()) || IsFloatFamily(dest.GetFormat()))
        return BlitImageFloat(source, dest, mode, scaled);
    if (scaled)
        return BlitStretchInteger(source, dest, mode);
    // An unscaled integer conversion: one direct entry, or two through ARGB32 with the
    // intermediate row reused for every row.
    BlitterRemapAny blitter = CreateRemapAnyBlitter(source.GetFormat(), dest.GetFormat());
    if (!blitter.IsUsable())
        return LogRemapUnsupported(source.GetFormat(), dest.GetFormat());
    BlitCopyWithBlitter(dest, source, blitter);
}

// Clips the source against dest's edges and offsets both views. Example: a 4×4 source at x = -1, y
// = 2 in a 10×10 dest gives w = min(3, 10) − 0 = 3 and h = min(6, 10) − 2 = 4; dest starts at row
// 2, column 0, and source at row 0, column 1.
void BlitImage(const ImageReference& source, const ImageReference& dest, int x, int y)
{
    const std::int64_t w = std::min<std::int64_t>(std::int64_t(source.GetWidth()) + x, dest.GetWidth()) -
                           std::max(x, 0);
    if (w <= 0)
        return;
    const std::int64_t h = std::min<std::int64_t>(std::int64_t(source.GetHeight()) + y, dest.GetHeight()) -
                           std::max(y, 0);
    if (h <= 0 || dest.GetImageData() == nullptr || source.GetImageData() == nullptr)
        return;
    const ImageReference d(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), dest.GetRowBytes(),
                           dest.GetFormat(),
                           Row(dest, std::max(y, 0)) + std::int64_t(std::max(x, 0)) * BytesPerPixel(dest.GetFormat()));
    const ImageReference s(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), source.GetRowBytes(),
                           source.GetFormat(),
                           Row(source, std::int64_t(std::max(y, 0)) - y) +
                               (std::int64_t(std::max(x, 0)) - x) * BytesPerPixel(source.GetFormat()));
    BlitImage(s, d, ImageReference::kBlitCopy);
}

// The same as BlitImage but reading source bottom row first; the flip costs only the construction
// of a view.
void BlitImageFlipY(const ImageReference& source, const ImageReference& dest, int mode)
{
    BlitImage(FlippedView(source), dest, mode);
}

void BlitImageFlipY(const ImageReference& source, const ImageReference& dest, int x, int y)
{
    BlitImage(FlippedView(source), dest, x, y);
}

void FlipImageY(const ImageReference& image)
{
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0 || image.GetImageData() == nullptr ||
        image.GetRowBytes() <= 0)
        return;
    const TextureFormatInfo& info = GetTextureFormatInfo(image.GetFormat());
    const std::int64_t rowPixelsBytes = std::int64_t(image.GetWidth()) * BytesPerPixel(image.GetFormat());
    std::uint8_t* top = image.GetImageData();
    std::uint8_t* bottom = Row(image, image.GetHeight() - 1);
    // top and bottom meet in the middle, so an odd height leaves the centre row in place.
    for (; top < bottom; top += image.GetRowBytes(), bottom -= image.GetRowBytes())
    {
        // The unit size follows the format kind, so half and float rows are swapped in whole 2- or
        // 4-byte components.
        if (info.kind == kTextureFormatKindHalf)
            SwapUnits<2>(top, bottom, rowPixelsBytes / 2);
        else if (info.kind == kTextureFormatKindFloat)
            SwapUnits<4>(top, bottom, rowPixelsBytes / 4);
        else
            SwapUnits<1>(top, bottom, rowPixelsBytes);
    }
}

void ClearImage(const ImageReference& image, const ColorRGBA32& color, int mode)
{
    if (IsFloatFamily(image.GetFormat()))
    {
        DebugStringToFile("Clearing float images not supported in player", 0, "", 0, kLogFlagError);
        return;
    }
    if (image.GetImageData() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return;
    const TextureFormatInfo& d = GetTextureFormatInfo(image.GetFormat());
    // The write mask selects the colour channels, the alpha channel, or both, according to the
    // bits of mode.
    const std::uint32_t writeMask = ((mode & ImageReference::kClearColor) ? d.red.mask | d.green.mask | d.blue.mask
                                                                           : 0u) |
                                    ((mode & ImageReference::kClearAlpha) ? d.alpha.mask : 0u);
    // Moves the colour byte so its top bit lands on the mask's top bit, then keeps the mask's
    // bits. For a mask 0xF800 the top bit is 15 and the shift 8, so 0xFF becomes 0xF800; for a
    // mask 0x000F the shift is −4, so 0xFF becomes 0x0F.
    auto place = [](std::uint32_t mask, std::uint8_t c) -> std::uint32_t {
        if (mask == 0)
            return 0;
        const int shift = (31 - std::countl_zero(mask)) - 7;
        const std::uint32_t v = shift >= 0 ? std::uint32_t(c) << shift : std::uint32_t(c) >> -shift;
        return v & mask;
    };
    const std::uint32_t value = (place(d.red.mask, color.r) | place(d.green.mask, color.g) |
                                 place(d.blue.mask, color.b) | place(d.alpha.mask, color.a)) &
                                writeMask;
    // Pixel sizes outside 1 to 4 bytes leave the rows untouched.
    const int bytes = BytesPerPixel(image.GetFormat());
    for (std::int64_t r = 0; r < image.GetHeight(); ++r)
    {
        std::uint8_t* row = Row(image, r);
        switch (bytes)
        {
        case 1: inner_clear<1>(row, image.GetWidth(), value, ~writeMask); break;
        case 2: inner_clear<2>(row, image.GetWidth(), value, ~writeMask); break;
        case 3: inner_clear<3>(row, image.GetWidth(), value, ~writeMask); break;
        case 4: inner_clear<4>(row, image.GetWidth(), value, ~writeMask); break;
        default: break;
        }
    }
}
} // namespace prcore
