/*
 * Copies the chosen vertex channels between two interleaved vertex layouts, converting component
 * formats and dimensions on the way. CopyChannels walks the set bits of the mask and picks one of
 * four paths for each channel: a byte copy when the formats match, a byte-wise re-encode when both
 * are integer formats, a four-wide SSE path for float colours into four bytes, or a per-component
 * loop driven by a small conversion functor chosen by FindConversion. NearestHalf builds the two
 * byte-to-half tables at compile time, and the 8-bit to half conversions read from them. Nothing
 * is kept between calls.
 */
#include "runtime/graphics/mesh/CopyChannels.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/math/FloatToHalfConverter.h"
#include "runtime/utilities/Format.h"

#include <emmintrin.h>

#include <array>
#include <cmath>
#include <cstring>

namespace
{
// The half nearest to num / den (den > 0), ties to even; exact enough in double for the
// two byte tables, whose values are never halfway between two halves.
constexpr std::uint16_t NearestHalf(int num, int den)
{
    // Works on the magnitude and ORs the sign bit in at the end, so a negative input gives the
    // mirrored half; a zero numerator stays all-zero bits.
    const bool negative = num < 0;
    double v = static_cast<double>(negative ? -num : num) / den;
    std::uint16_t bits = 0;
    if (v != 0.0)
    {
        int exponent = 0;
        // Finds the exponent from above and then from below. The first loop raises it while v is
        // at least twice 2^exponent, capped at 16. The second lowers scale until scale <= v,
        // stopping at -14, the smallest normal half exponent. For 1/255 (about 0.00392) the
        // exponent falls to -8, since 2^-8 is about 0.003906.
        while (v >= 2.0 * (1 << exponent) && exponent < 16)
            ++exponent;
        double scale = 1.0;
        for (int e = 0; e < exponent; ++e)
            scale *= 2.0;
        while (v < scale && exponent > -14)
        {
            --exponent;
            scale /= 2.0;
        }
        // A value still below scale at exponent -14 is under the smallest normal half, so it is
        // stored as a count of 2^-24 steps with no exponent bits.
        if (v < scale)
        {
            // Subnormal: units of 2^-24.
            double units = v * 16777216.0;
            std::uint32_t m = static_cast<std::uint32_t>(units);
            const double rest = units - m;
            // Round half to even: a remainder above one half rounds up, and an exact half rounds
            // up only when m is odd.
            if (rest > 0.5 || (rest == 0.5 && (m & 1)))
                ++m;
            bits = static_cast<std::uint16_t>(m);
        }
        else
        {
            // The mantissa is the fraction above the leading one, in units of 2^-10. For 1/255, v
            // / 2^-8 is about 1.00392, which gives 4.016, so m = 4 and e = 7; this yields the
            // asserted 0x1C04.
            double frac = (v / scale - 1.0) * 1024.0;
            std::uint32_t m = static_cast<std::uint32_t>(frac);
            const double rest = frac - m;
            if (rest > 0.5 || (rest == 0.5 && (m & 1)))
                ++m;
            std::uint32_t e = static_cast<std::uint32_t>(exponent + 15);
            // A mantissa rounded up to 1024 is the next power of two, so it becomes mantissa 0
            // with one more in the exponent.
            if (m == 1024)
            {
                m = 0;
                ++e;
            }
            bits = static_cast<std::uint16_t>(e << 10 | m);
        }
    }
    return static_cast<std::uint16_t>(bits | (negative ? 0x8000 : 0));
}

// Unsigned entries divide b by 255. Signed entries read b as a two's-complement byte and divide by
// 127, so byte 128 (-128) lands just below -1 and byte 129 (-127) is exactly -1.
constexpr std::array<std::uint16_t, 256> MakeTable(bool isSigned)
{
    std::array<std::uint16_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = isSigned ? NearestHalf(b < 128 ? b : b - 256, 127) : NearestHalf(b, 255);
    return table;
}

constexpr std::array<std::uint16_t, 256> kByteToHalf = MakeTable(false);
constexpr std::array<std::uint16_t, 256> kSignedByteToHalf = MakeTable(true);
// Compile-time checks of the generated tables. 0x3C00 is the half bit pattern of 1.0, so unsigned
// 255 and signed 127 both map exactly to one.
static_assert(kByteToHalf[1] == 0x1C04 && kByteToHalf[255] == 0x3C00);
static_assert(kSignedByteToHalf[128] == 0xBC08 && kSignedByteToHalf[129] == 0xBC00 && kSignedByteToHalf[127] == 0x3C00);
} // namespace

// Exported copies of the constexpr tables, spelled out element by element through the row macros
// so the arrays are initialised from the generated constant values.
const std::uint16_t g_ByteToNormalizedHalf[256] = {
#define PLX_ROW(i) kByteToHalf[i], kByteToHalf[i + 1], kByteToHalf[i + 2], kByteToHalf[i + 3]
#define PLX_ROW16(i) PLX_ROW(i), PLX_ROW(i + 4), PLX_ROW(i + 8), PLX_ROW(i + 12)
    PLX_ROW16(0),   PLX_ROW16(16),  PLX_ROW16(32),  PLX_ROW16(48),  PLX_ROW16(64),  PLX_ROW16(80),
    PLX_ROW16(96),  PLX_ROW16(112), PLX_ROW16(128), PLX_ROW16(144), PLX_ROW16(160), PLX_ROW16(176),
    PLX_ROW16(192), PLX_ROW16(208), PLX_ROW16(224), PLX_ROW16(240),
#undef PLX_ROW
};
const std::uint16_t g_SignedByteToNormalizedHalf[256] = {
#define PLX_ROW(i) kSignedByteToHalf[i], kSignedByteToHalf[i + 1], kSignedByteToHalf[i + 2], kSignedByteToHalf[i + 3]
    PLX_ROW16(0),   PLX_ROW16(16),  PLX_ROW16(32),  PLX_ROW16(48),  PLX_ROW16(64),  PLX_ROW16(80),
    PLX_ROW16(96),  PLX_ROW16(112), PLX_ROW16(128), PLX_ROW16(144), PLX_ROW16(160), PLX_ROW16(176),
    PLX_ROW16(192), PLX_ROW16(208), PLX_ROW16(224), PLX_ROW16(240),
#undef PLX_ROW
#undef PLX_ROW16
};

namespace
{
// Coarse groups used by CopyChannels. Conversions are only attempted between float and 8-bit norm
// formats, integer formats convert only among themselves, and 16-bit norm formats never convert to
// another format.
enum Family
{
    kFamilyFloat,
    kFamilyNorm8,
    kFamilyInteger,
    kFamilyNorm16,
};

Family GetFamily(int format)
{
    switch (format)
    {
    case kVertexFormatFloat:
    case kVertexFormatFloat16: return kFamilyFloat;
    case kVertexFormatColor:
    case kVertexFormatUNorm8:
    case kVertexFormatSNorm8: return kFamilyNorm8;
    case kVertexFormatUNorm16:
    case kVertexFormatSNorm16: return kFamilyNorm16;
    // Every format not listed, including any unknown value, counts as an integer format.
    default: return kFamilyInteger;
    }
}

bool IsUnsignedNorm8(int format)
{
    return format == kVertexFormatColor || format == kVertexFormatUNorm8;
}

inline std::uint8_t FloatToUNorm8(float x)
{
    // max first and with 0 as the first operand: a NaN gives 0.
    const float c = std::fmin(1.0f, x > 0.0f ? x : 0.0f);
    // Scales to 0..255 and rounds half up by adding 0.5 before truncation; 0.5 gives 128.0 and so
    // 128.
    return static_cast<std::uint8_t>(static_cast<int>(c * 255.0f + 0.5f));
}

inline std::int8_t FloatToSNorm8(float x)
{
    // Clamps to [-1, 1]. A NaN fails both comparisons and becomes 0.
    const float c = x >= -1.0f ? (x <= 1.0f ? x : 1.0f) : (x < -1.0f ? -1.0f : 0.0f);
    float y = c * 127.0f + 0.5f;
    // The cast truncates towards zero, so negative sums are pushed down by just under one to make
    // it act as floor; together with the added 0.5 this rounds half up. For x = -0.5, y = -63.0
    // becomes -63.99999994 and truncates to -63. For x = -1, y = -126.5 gives -127.
    if (!(y >= 0.0f))
        y += -0.99999994f;
    return static_cast<std::int8_t>(static_cast<int>(y));
}

// Each functor names its source and destination component types, and ConvertLoop uses them for the
// byte offset and memcpy size of each component.
struct FloatToHalfOp
{
    typedef float Src;
    typedef std::uint16_t Dst;
    Dst operator()(Src x) const { return FloatToHalf(x); }
};
struct FloatToUNorm8Op
{
    typedef float Src;
    typedef std::uint8_t Dst;
    Dst operator()(Src x) const { return FloatToUNorm8(x); }
};
struct FloatToSNorm8Op
{
    typedef float Src;
    typedef std::int8_t Dst;
    Dst operator()(Src x) const { return FloatToSNorm8(x); }
};
struct HalfToFloatOp
{
    typedef std::uint16_t Src;
    typedef float Dst;
    Dst operator()(Src x) const { return HalfToFloat(x); }
};
// Half to 8-bit goes through float, so it shares the float clamping and rounding rules.
struct HalfToUNorm8Op
{
    typedef std::uint16_t Src;
    typedef std::uint8_t Dst;
    Dst operator()(Src x) const { return FloatToUNorm8(HalfToFloat(x)); }
};
struct HalfToSNorm8Op
{
    typedef std::uint16_t Src;
    typedef std::int8_t Dst;
    Dst operator()(Src x) const { return FloatToSNorm8(HalfToFloat(x)); }
};
struct UNorm8ToFloatOp
{
    typedef std::uint8_t Src;
    typedef float Dst;
    Dst operator()(Src x) const { return static_cast<float>(x) / 255.0f; }
};
struct UNorm8ToHalfOp
{
    typedef std::uint8_t Src;
    typedef std::uint16_t Dst;
    Dst operator()(Src x) const { return g_ByteToNormalizedHalf[x]; }
};
struct SNorm8ToFloatOp
{
    typedef std::int8_t Src;
    typedef float Dst;
    // Scales by about 1/127, so -127 and 127 map to about -1 and 1, while -128 maps slightly below
    // -1.
    Dst operator()(Src x) const { return static_cast<float>(x) * 0.007874016f; }
};
struct SNorm8ToHalfOp
{
    typedef std::int8_t Src;
    typedef std::uint16_t Dst;
    // The signed byte is reinterpreted as 0..255 to index the table, which matches the table's own
    // two's-complement reading.
    Dst operator()(Src x) const { return g_SignedByteToNormalizedHalf[static_cast<std::uint8_t>(x)]; }
};

// The value written at component 3 of a position whose source has fewer components: 1 in the
// destination's encoding. Float copies the bits of 1.0f, half uses 0x3C00, signed 8-bit uses 127,
// and every other format uses 255.
template <class T>
T FillValue(int format)
{
    switch (format)
    {
    case kVertexFormatFloat: { float one = 1.0f; T v; std::memcpy(&v, &one, sizeof(v)); return v; }
    case kVertexFormatFloat16: return static_cast<T>(0x3C00);
    case kVertexFormatSNorm8: return static_cast<T>(127);
    default: return static_cast<T>(255);
    }
}

// One converted pair: n components by the rule, then the fill (w = 1 for positions) at
// component 3 and zeros for the rest of the destination's components.
template <class Op>
void ConvertLoop(const std::uint8_t* src, const std::uint8_t* srcEnd, std::uint32_t srcStride, std::uint8_t* dst,
                 std::uint32_t dstStride, int n, int dstDimension, int dstFormat, bool isPosition)
{
    typedef typename Op::Src Src;
    typedef typename Op::Dst Dst;
    const Op op;
    // The fill applies only to positions; every extra component of other channels gets zero.
    const Dst fill = isPosition ? FillValue<Dst>(dstFormat) : Dst(0);
    // The vertex count is carried only by srcEnd. src and dst advance by their own strides until
    // src reaches it.
    for (; src < srcEnd; src += srcStride, dst += dstStride)
    {
        for (int k = 0; k < n; ++k)
        {
            Src x;
            // memcpy reads and writes components at any alignment the strides give.
            std::memcpy(&x, src + k * sizeof(Src), sizeof(Src));
            const Dst y = op(x);
            std::memcpy(dst + k * sizeof(Dst), &y, sizeof(Dst));
        }
        // Example: a half xyz position into a Float dimension-4 channel writes the converted x, y
        // and z, then 1.0f at component 3. Into a dimension-3 channel nothing is added.
        for (int k = n; k < dstDimension; ++k)
        {
            const Dst y = k == 3 ? fill : Dst(0);
            std::memcpy(dst + k * sizeof(Dst), &y, sizeof(Dst));
        }
    }
}

// Copies the leading bytes of each element in Word-sized pieces. bytes must be a multiple of
// sizeof(Word), and SameFormatCopy picks Word so that it is.
template <class Word>
void CopyWords(const std::uint8_t* src, const std::uint8_t* srcEnd, std::uint32_t srcStride, std::uint8_t* dst,
               std::uint32_t dstStride, std::uint32_t bytes)
{
    const std::uint32_t words = bytes / sizeof(Word);
    for (; src < srcEnd; src += srcStride, dst += dstStride)
        for (std::uint32_t w = 0; w < words; ++w)
        {
            Word v;
            std::memcpy(&v, src + w * sizeof(Word), sizeof(Word));
            std::memcpy(dst + w * sizeof(Word), &v, sizeof(Word));
        }
}

void SameFormatCopy(const std::uint8_t* src, const std::uint8_t* srcEnd, std::uint32_t srcStride, std::uint8_t* dst,
                    std::uint32_t dstStride, std::uint32_t srcSize, std::uint32_t dstSize, std::uint32_t count)
{
    // Only the shorter element is copied, so a same-format change of dimension keeps the leading
    // components.
    const std::uint32_t bytes = srcSize < dstSize ? srcSize : dstSize;
    // When both sides are tightly packed with equal element sizes, the whole range is one
    // contiguous block and a single memcpy covers every vertex.
    if (srcSize == dstSize && srcStride == srcSize && dstStride == dstSize)
        std::memcpy(dst, src, static_cast<std::size_t>(count) * bytes);
    else if (bytes % 4 == 0)
        CopyWords<std::uint32_t>(src, srcEnd, srcStride, dst, dstStride, bytes);
    else if (bytes % 2 == 0)
        CopyWords<std::uint16_t>(src, srcEnd, srcStride, dst, dstStride, bytes);
    else
        CopyWords<std::uint8_t>(src, srcEnd, srcStride, dst, dstStride, bytes);
    // A wider destination gets its extra bytes zeroed, with no fill value even for positions.
    // Example: Float dimension 2 into Float dimension 3 copies 8 bytes as two 32-bit words and
    // zeros the last 4.
    if (dstSize > srcSize)
        for (std::uint8_t* d = dst; count-- != 0; d += dstStride)
            std::memset(d + srcSize, 0, dstSize - srcSize);
}

// Widens one integer component to 64 bits, sign-extending the signed formats; the default case
// reads a 32-bit signed value.
std::int64_t ReadInteger(const std::uint8_t* p, int format)
{
    switch (format)
    {
    case kVertexFormatUInt8: return *p;
    case kVertexFormatSInt8: return static_cast<std::int8_t>(*p);
    case kVertexFormatUInt16: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    case kVertexFormatSInt16: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
    case kVertexFormatUInt32: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

// Re-encodes each component by writing the low dstSize bytes of the widened value, least
// significant byte first, which truncates to the destination width. Example: SInt8 0xFF is -1,
// becomes all ones, and as UInt16 writes 0xFF 0xFF. Bytes past the n components are zeroed up to
// the destination element size.
void IntegerLoop(const std::uint8_t* src, const std::uint8_t* srcEnd, std::uint32_t srcStride, std::uint8_t* dst,
                 std::uint32_t dstStride, const ChannelInfo& s, const ChannelInfo& d, int n)
{
    const std::uint32_t srcSize = kVertexFormatSizes[s.format];
    const std::uint32_t dstSize = kVertexFormatSizes[d.format];
    const std::uint32_t elementBytes = d.CalcElementSize();
    for (; src < srcEnd; src += srcStride, dst += dstStride)
    {
        for (int k = 0; k < n; ++k)
        {
            const std::uint64_t v = static_cast<std::uint64_t>(ReadInteger(src + k * srcSize, s.format));
            for (std::uint32_t b = 0; b < dstSize; ++b)
                dst[k * dstSize + b] = static_cast<std::uint8_t>(v >> (8 * b));
        }
        if (n * dstSize < elementBytes)
            std::memset(dst + n * dstSize, 0, elementBytes - n * dstSize);
    }
}

// Four floats to four bytes per vertex (colours): the clamps as maxps(x, 0) then minps,
// so a NaN gives 0 as in the scalar rule.
void FloatToUNorm8x4(const std::uint8_t* src, const std::uint8_t* srcEnd, std::uint32_t srcStride, std::uint8_t* dst,
                     std::uint32_t dstStride)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (; src < srcEnd; src += srcStride, dst += dstStride)
    {
        // Reads four floats per vertex. CopyChannels takes this path only when both sides have
        // four components.
        const __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(src));
        const __m128 c = _mm_min_ps(one, _mm_max_ps(x, zero));
        const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
        // The lanes already lie in 0..255, so the two saturating packs only narrow them to bytes;
        // the low 32 bits then hold the four channel bytes in order.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
        const int word = _mm_cvtsi128_si32(packed);
        std::memcpy(dst, &word, 4);
    }
}

// Gives every conversion the same signature, so FindConversion can return one function pointer
// type.
template <class Op>
void Convert(const std::uint8_t* src, const std::uint8_t* srcEnd, std::uint32_t srcStride, std::uint8_t* dst,
             std::uint32_t dstStride, int n, const ChannelInfo& d, bool isPosition)
{
    ConvertLoop<Op>(src, srcEnd, srcStride, dst, dstStride, n, d.dimension, d.format, isPosition);
}

typedef void ConvertFunction(const std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t, int,
                             const ChannelInfo&, bool);

// The rule of a pair of the float and 8-bit normalised families; null when unsupported.
ConvertFunction* FindConversion(int srcFormat, int dstFormat)
{
    // Any pair not listed returns null, including every pair of two different 8-bit formats.
    const bool dstUNorm = IsUnsignedNorm8(dstFormat);
    switch (srcFormat)
    {
    case kVertexFormatFloat:
        if (dstFormat == kVertexFormatFloat16) return &Convert<FloatToHalfOp>;
        if (dstUNorm) return &Convert<FloatToUNorm8Op>;
        if (dstFormat == kVertexFormatSNorm8) return &Convert<FloatToSNorm8Op>;
        return nullptr;
    case kVertexFormatFloat16:
        if (dstFormat == kVertexFormatFloat) return &Convert<HalfToFloatOp>;
        if (dstUNorm) return &Convert<HalfToUNorm8Op>;
        if (dstFormat == kVertexFormatSNorm8) return &Convert<HalfToSNorm8Op>;
        return nullptr;
    case kVertexFormatColor:
    case kVertexFormatUNorm8:
        if (dstFormat == kVertexFormatFloat) return &Convert<UNorm8ToFloatOp>;
        if (dstFormat == kVertexFormatFloat16) return &Convert<UNorm8ToHalfOp>;
        return nullptr;
    case kVertexFormatSNorm8:
        if (dstFormat == kVertexFormatFloat) return &Convert<SNorm8ToFloatOp>;
        if (dstFormat == kVertexFormatFloat16) return &Convert<SNorm8ToHalfOp>;
        return nullptr;
    default: return nullptr;
    }
}
} // namespace

void CopyChannels(std::uint32_t vertexCount, ShaderChannelMask mask, const StreamInfo (&srcStreams)[kMaxVertexStreams],
                  const ChannelInfo (&srcChannels)[kShaderChannelCount], const std::uint8_t* srcData,
                  const StreamInfo (&dstStreams)[kMaxVertexStreams], const ChannelInfo (&dstChannels)[kShaderChannelCount],
                  std::uint8_t* dstData)
{
    // Stops once 1 << channel exceeds the mask, because no higher bit can then be set. Example:
    // mask 0b101 visits channels 0 and 2 and stops at channel 3, since 8 > 5.
    for (int channel = 0; channel < kShaderChannelCount && (1u << channel) <= mask; ++channel)
    {
        if ((mask & (1u << channel)) == 0)
            continue;
        const ChannelInfo& s = srcChannels[channel];
        const ChannelInfo& d = dstChannels[channel];
        // n is the number of components converted. The smaller dimension wins, so extra source
        // components are dropped and extra destination components are filled.
        const int n = s.dimension < d.dimension ? s.dimension : d.dimension;

        ConvertFunction* convert = nullptr;
        bool integer = false;
        // Matching formats skip the family check and later take SameFormatCopy, even when the
        // dimensions differ.
        if (s.format != d.format)
        {
            const Family sf = GetFamily(s.format);
            const Family df = GetFamily(d.format);
            if (sf == kFamilyInteger && df == kFamilyInteger)
                integer = true;
            else if (sf != kFamilyNorm16 && df != kFamilyNorm16 && sf != kFamilyInteger && df != kFamilyInteger)
                convert = FindConversion(s.format, d.format);
            // An unsupported pair is logged, and that channel's destination bytes are left
            // untouched while the other channels still run.
            if (!integer && convert == nullptr)
            {
                ErrorString(Format("Unsupported conversion of vertex data (format %d to %d, dimensions %d to %d)",
                                   s.format, d.format, s.dimension, d.dimension));
                continue;
            }
        }

        // The stream index is masked to 0..3 before it indexes the stream arrays.
        const StreamInfo& ss = srcStreams[s.stream & 3];
        const StreamInfo& ds = dstStreams[d.stream & 3];
        // Nothing is written for this channel when the source stride or the vertex count is zero.
        if (ss.stride == 0 || vertexCount == 0)
            continue;
        const std::uint8_t* src = srcData + ss.offset + s.offset;
        const std::uint8_t* srcEnd = src + static_cast<std::size_t>(ss.stride) * vertexCount;
        std::uint8_t* dst = dstData + ds.offset + d.offset;
        if (s.format == d.format)
            SameFormatCopy(src, srcEnd, ss.stride, dst, ds.stride, s.CalcElementSize(), d.CalcElementSize(), vertexCount);
        else if (integer)
            IntegerLoop(src, srcEnd, ss.stride, dst, ds.stride, s, d, n);
        else if (convert == &Convert<FloatToUNorm8Op> && n == 4 && d.dimension == 4)
            FloatToUNorm8x4(src, srcEnd, ss.stride, dst, ds.stride);
        else
            convert(src, srcEnd, ss.stride, dst, ds.stride, n, d, channel == kShaderChannelVertex);
    }
}
