// The inner routines of the blit dispatch: each converts or stretches one row of pixels for
// one fixed pair of layouts. They never allocate, never fail and never look at image sizes.
// Every integer conversion follows one channel rule (narrowing keeps the top bits,
// widening repeats the bit pattern from the top, missing alpha is all ones), written once
// as a template over the two layouts; the lane forms of the bilinear stretchers give
// exactly the per-channel results.
#include "runtime/graphics/internal/ImageBlitterInternal.h"

#include "runtime/math/FloatToHalfConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Enables the SSE paths below on x86 builds; other targets use only the scalar loops.
#define PLX_BLITTER_X86 1
#endif

namespace prcore
{
namespace
{
// One channel of a pixel word: its width in bits and the position of its lowest bit. A width of 0
// means the layout lacks that channel.
struct Field
{
    int bits;
    int shift;
};

// Channels of an integer layout as fields of the little-endian pixel word.
struct Layout
{
    // bytes is the pixel size that Load and Store move. RemapPixel copies i into r, g and b when
    // the source has no colour, and fills i from the luminance of r, g and b when the destination
    // has it.
    int bytes;
    Field i, a, r, g, b;
};

constexpr Field kNoField{0, 0};

// Per-byte weights of r, g and b for a grey value: entries[v] holds v × 0.299, v × 0.587 and v ×
// 0.114, each truncated. White gives 76 + 149 + 29 = 254, so a sum never overflows a byte.
struct Luminance
{
    std::uint8_t entries[256][4] = {};
    constexpr Luminance()
    {
        for (int v = 0; v < 256; ++v)
        {
            entries[v][0] = static_cast<std::uint8_t>(static_cast<float>(v) * 0.299f);
            entries[v][1] = static_cast<std::uint8_t>(static_cast<float>(v) * 0.587f);
            entries[v][2] = static_cast<std::uint8_t>(static_cast<float>(v) * 0.114f);
        }
    }
};
constexpr Luminance kLuminance;

// Indexed by integer tag, so the row order must match the tag values. Shifts are positions in the
// pixel word: RGB565's red is 5 bits from bit 11, and ARGB8888 keeps A at shift 0 and B at shift
// 24.
constexpr Layout kLayouts[kIntegerTagCount] = {
    {0, kNoField, kNoField, kNoField, kNoField, kNoField},                 // none
    {1, {8, 0}, kNoField, kNoField, kNoField, kNoField},                   // I8
    {1, kNoField, {8, 0}, kNoField, kNoField, kNoField},                   // A8
    {2, kNoField, kNoField, {5, 11}, {6, 5}, {5, 0}},                      // RGB565
    {3, kNoField, kNoField, {8, 0}, {8, 8}, {8, 16}},                      // RGB888: bytes R, G, B
    {2, kNoField, {1, 15}, {5, 10}, {5, 5}, {5, 0}},                       // ARGB1555
    {2, kNoField, {4, 12}, {4, 8}, {4, 4}, {4, 0}},                        // ARGB4444
    {4, kNoField, {8, 0}, {8, 8}, {8, 16}, {8, 24}},                       // ARGB8888: bytes A, R, G, B
    {3, kNoField, kNoField, {8, 16}, {8, 8}, {8, 0}},                      // BGR888: bytes B, G, R
    {4, kNoField, {8, 0}, {8, 24}, {8, 16}, {8, 8}},                       // ABGR8888: bytes A, B, G, R
    {2, kNoField, {4, 0}, {4, 12}, {4, 8}, {4, 4}},                        // RGBA4444
    {4, kNoField, {8, 24}, {8, 16}, {8, 8}, {8, 0}},                       // BGRA8888: bytes B, G, R, A
    {4, kNoField, {8, 24}, {8, 0}, {8, 8}, {8, 16}},                       // RGBA8888: bytes R, G, B, A
};

// memcpy allows unaligned rows; the 3-byte case assembles the bytes one by one, so it never reads
// a fourth byte.
template <int Bytes>
inline std::uint32_t Load(const std::uint8_t* p)
{
    if constexpr (Bytes == 1)
        return p[0];
    else if constexpr (Bytes == 2)
    {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    else if constexpr (Bytes == 3)
        return p[0] | (p[1] << 8) | (p[2] << 16);
    else
    {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// Writes exactly Bytes bytes; higher bits of v are dropped.
template <int Bytes>
inline void Store(std::uint8_t* p, std::uint32_t v)
{
    if constexpr (Bytes == 1)
        p[0] = static_cast<std::uint8_t>(v);
    else if constexpr (Bytes == 2)
    {
        const std::uint16_t w = static_cast<std::uint16_t>(v);
        std::memcpy(p, &w, 2);
    }
    else if constexpr (Bytes == 3)
    {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    }
    else
        std::memcpy(p, &v, 4);
}

// n-bit to m-bit: the top bits when narrowing, the bit pattern repeated from the top when
// widening (5 → 8 is (v << 3) | (v >> 2), 4 → 8 is v × 17, 1 → 8 is 0 or 255).
template <int N, int M>
constexpr std::uint32_t ConvertWidth(std::uint32_t v)
{
    if constexpr (N >= M)
        return v >> (N - M);
    else
    {
        std::uint32_t result = 0;
        // ORs copies of v at shifts M − N, M − 2N, … while any of its bits still lands. For 5 → 8
        // and v = 22 the shifts are 3 and −2, giving 176 | 5 = 181.
        for (int shift = M - N; shift > -N; shift -= N)
            result |= shift >= 0 ? v << shift : v >> -shift;
        return result;
    }
}

template <Field F>
constexpr std::uint32_t Extract(std::uint32_t v)
{
    return (v >> F.shift) & ((1u << F.bits) - 1);
}

template <Field S, Field D>
constexpr std::uint32_t CarryChannel(std::uint32_t v)
{
    // Moves one channel from its source position to its destination position, converting its width
    // on the way, so ARGB4444's red 0xA becomes 0xAA in an 8-bit field.
    return ConvertWidth<S.bits, D.bits>(Extract<S>(v)) << D.shift;
}

template <int SourceTag, int DestTag>
inline std::uint32_t RemapPixel(std::uint32_t v)
{
    constexpr Layout s = kLayouts[SourceTag];
    constexpr Layout d = kLayouts[DestTag];
    std::uint32_t out = 0;
    // Alpha is carried when the source has it and set to all ones when it does not. A8 0x80 into
    // ARGB8888 therefore gives alpha 0x80 and zero colour, since A8 has neither colour nor
    // intensity.
    if constexpr (d.a.bits != 0)
    {
        if constexpr (s.a.bits != 0)
            out |= CarryChannel<s.a, d.a>(v);
        else
            out |= ((1u << d.a.bits) - 1) << d.a.shift;
    }
    // Colour comes from the source's r, g and b or, for I8, the one intensity copied into all
    // three. Testing r stands for all three, since every layout with r also has g and b.
    if constexpr (d.r.bits != 0)
    {
        if constexpr (s.r.bits != 0)
            out |= CarryChannel<s.r, d.r>(v) | CarryChannel<s.g, d.g>(v) | CarryChannel<s.b, d.b>(v);
        else if constexpr (s.i.bits != 0)
            out |= CarryChannel<s.i, d.r>(v) | CarryChannel<s.i, d.g>(v) | CarryChannel<s.i, d.b>(v);
    }
    if constexpr (d.i.bits != 0)
    {
        if constexpr (s.i.bits != 0)
            out |= CarryChannel<s.i, d.i>(v);
        else if constexpr (s.r.bits != 0)
        {
            // Each colour channel is widened to 8 bits before the lookup, because the table is
            // indexed by byte values.
            const std::uint32_t r = ConvertWidth<s.r.bits, 8>(Extract<s.r>(v));
            const std::uint32_t g = ConvertWidth<s.g.bits, 8>(Extract<s.g>(v));
            const std::uint32_t b = ConvertWidth<s.b.bits, 8>(Extract<s.b>(v));
            out |= (kLuminance.entries[r][0] + kLuminance.entries[g][1] + kLuminance.entries[b][2]) << d.i.shift;
        }
    }
    return out;
}

// A 4-byte layout with four 8-bit channels: destination byte j comes from source byte
// kPermutation[j], so the conversion is a byte shuffle.
template <int SourceTag, int DestTag>
struct BytePermutation
{
    static constexpr Layout s = kLayouts[SourceTag];
    static constexpr Layout d = kLayouts[DestTag];
    // Holds only for 4-byte layouts with 8-bit alpha and red, which in kLayouts are the four 8888
    // layouts, so a byte shuffle moves whole channels.
    static constexpr bool kIsPermutation = s.bytes == 4 && d.bytes == 4 && s.a.bits == 8 && d.a.bits == 8 &&
                                           s.r.bits == 8 && d.r.bits == 8;
    // Finds the channel stored at destByte and returns the byte it comes from. ARGB8888 to
    // BGRA8888 gives 3, 2, 1, 0, a byte reversal.
    static constexpr int SourceByte(int destByte)
    {
        const Field sf[4] = {s.a, s.r, s.g, s.b};
        const Field df[4] = {d.a, d.r, d.g, d.b};
        for (int c = 0; c < 4; ++c)
            if (df[c].shift == destByte * 8)
                return sf[c].shift / 8;
        return 0;
    }
};

#if PLX_BLITTER_X86
template <int SourceTag, int DestTag>
__attribute__((target("ssse3"))) void ShuffleRowSSSE3(std::uint8_t* dst, const std::uint8_t* src,
                                                      std::uint64_t& count)
{
    using P = BytePermutation<SourceTag, DestTag>;
    const int b0 = P::SourceByte(0), b1 = P::SourceByte(1), b2 = P::SourceByte(2), b3 = P::SourceByte(3);
    // The same four-byte pattern repeated for the four pixels held in one 16-byte register.
    const __m128i mask = _mm_setr_epi8(b0, b1, b2, b3, 4 + b0, 4 + b1, 4 + b2, 4 + b3, 8 + b0, 8 + b1, 8 + b2,
                                       8 + b3, 12 + b0, 12 + b1, 12 + b2, 12 + b3);
    // count is both input and output: the shuffle takes multiples of 4 pixels, 16 per unrolled
    // step, and leaves the 0 to 3 remaining pixels for the scalar loop.
    std::uint64_t n = count;
    for (; n >= 16; n -= 16, src += 64, dst += 64)
    {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v0, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_shuffle_epi8(v1, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_shuffle_epi8(v2, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), _mm_shuffle_epi8(v3, mask));
    }
    for (; n >= 4; n -= 4, src += 16, dst += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), mask));
    count = n;
}

// Queried once during static initialisation; every row reuses the result.
const bool s_HasSSSE3 = __builtin_cpu_supports("ssse3");
#endif

template <int SourceTag, int DestTag>
void RemapGeneric(const InnerInfo* info)
{
    constexpr Layout s = kLayouts[SourceTag];
    constexpr Layout d = kLayouts[DestTag];
    const std::uint8_t* src = info->source;
    std::uint8_t* dst = info->dest;
    std::uint64_t n = info->count;
#if PLX_BLITTER_X86
    if constexpr (BytePermutation<SourceTag, DestTag>::kIsPermutation)
    {
        if (s_HasSSSE3)
        {
            // Advances both pointers past the pixels the shuffle did, 4 bytes each, since both
            // layouts are 4-byte.
            const std::uint64_t total = n;
            ShuffleRowSSSE3<SourceTag, DestTag>(dst, src, n);
            src += (total - n) * 4;
            dst += (total - n) * 4;
        }
    }
#endif
    // Two pixels per iteration, then the odd one. RemapPixel is resolved at compile time for the
    // pair, so each iteration is only shifts, masks and, for intensity targets, table reads.
    for (; n >= 2; n -= 2, src += 2 * s.bytes, dst += 2 * d.bytes)
    {
        const std::uint32_t v0 = Load<s.bytes>(src);
        const std::uint32_t v1 = Load<s.bytes>(src + s.bytes);
        Store<d.bytes>(dst, RemapPixel<SourceTag, DestTag>(v0));
        Store<d.bytes>(dst + d.bytes, RemapPixel<SourceTag, DestTag>(v1));
    }
    if (n != 0)
        Store<d.bytes>(dst, RemapPixel<SourceTag, DestTag>(Load<s.bytes>(src)));
}

// ---- Point stretch --------------------------------------------------------------------

template <int Bytes>
void inner_stretch(const InnerInfo* info)
{
    const std::uint8_t* src = info->source;
    std::uint8_t* dst = info->dest;
    std::uint64_t x = info->xStart;
    const std::uint64_t step = static_cast<std::uint64_t>(info->xStep);
    // Point sampling: the integer part of the 48.16 position picks the source pixel. No bounds
    // check is made, so the caller's start and step must keep every position inside the source
    // row.
    for (std::uint64_t i = 0; i < info->count; ++i, x += step, dst += Bytes)
        Store<Bytes>(dst, Load<Bytes>(src + (x >> 16) * Bytes));
}

// ---- Integer bilinear stretch ---------------------------------------------------------

// Blends a and b in 0x00FF00FF lanes with weight w of b, w in 0 … 256 (exact per byte).
inline std::uint32_t LerpLanes8(std::uint32_t a, std::uint32_t b, std::uint32_t w)
{
    // w runs from 0 to 256, and each 16-bit lane holds one channel, so products never carry into
    // the next channel: 0xFF blended with 0x00 at w = 128 gives 127.
    const std::uint32_t iw = 256 - w;
    const std::uint32_t rb = (((a & 0x00FF00FF) * iw + (b & 0x00FF00FF) * w) >> 8) & 0x00FF00FF;
    const std::uint32_t ag = ((((a >> 8) & 0x00FF00FF) * iw + ((b >> 8) & 0x00FF00FF) * w) >> 8) & 0x00FF00FF;
    return rb | (ag << 8);
}

template <int Bytes>
void StretchBilinear8(const InnerInfo* info)
{
    const std::uint8_t* upper = info->source;
    const std::uint8_t* lower = info->source2;
    std::uint8_t* dst = info->dest;
    std::uint64_t x = info->xStart;
    const std::uint64_t step = static_cast<std::uint64_t>(info->xStep);
    // Both weights are cut to 8 bits, 0 … 255, from the 16-bit fractions.
    const std::uint32_t wy = info->yWeight >> 8;
    const std::uint64_t last = info->lastColumn;
    for (std::uint64_t i = 0; i < info->count; ++i, x += step, dst += Bytes)
    {
        const std::uint64_t c = x >> 16;
        const std::uint32_t wx = static_cast<std::uint32_t>(x & 0xFFFF) >> 8;
        const std::uint32_t p00 = Load<Bytes>(upper + c * Bytes);
        const std::uint32_t p10 = Load<Bytes>(lower + c * Bytes);
        std::uint32_t p01 = 0, p11 = 0;
        // The right neighbour is read only while c is below lastColumn; at the last column it
        // stays 0 and enters the blend with weight wx.
        if (c < last)
        {
            p01 = Load<Bytes>(upper + (c + 1) * Bytes);
            p11 = Load<Bytes>(lower + (c + 1) * Bytes);
        }
        const std::uint32_t top = LerpLanes8(p00, p01, wx);
        const std::uint32_t bottom = LerpLanes8(p10, p11, wx);
        Store<Bytes>(dst, LerpLanes8(top, bottom, wy));
    }
}

void inner_stretch_i8_bilinear(const InnerInfo* info)
{
    StretchBilinear8<1>(info);
}

void inner_stretch_rgb888_bilinear(const InnerInfo* info)
{
    StretchBilinear8<3>(info);
}

// R5, G6 and B5 spread over one word (G in the upper half) and blended with 5-bit weights.
void inner_stretch_rgb565_bilinear(const InnerInfo* info)
{
    // Spreads the channels over one word with gaps: R stays at bits 11–15 and B at 0–4, and G
    // moves to 21–26. A 5-bit weight times a field needs 5 more bits, which each gap provides, so
    // the blends cannot mix channels.
    constexpr std::uint32_t kMask = 0x07E0F81F;
    auto spread = [](std::uint32_t p) { return (p | (p << 16)) & kMask; };
    auto lerp = [](std::uint32_t a, std::uint32_t b, std::uint32_t w) {
        return ((a * (32 - w) + b * w) >> 5) & kMask;
    };
    const std::uint8_t* upper = info->source;
    const std::uint8_t* lower = info->source2;
    std::uint8_t* dst = info->dest;
    std::uint64_t x = info->xStart;
    const std::uint64_t step = static_cast<std::uint64_t>(info->xStep);
    // 5-bit weights, 0 … 31, from the top of the 16-bit fractions.
    const std::uint32_t wy = info->yWeight >> 11;
    const std::uint64_t last = info->lastColumn;
    for (std::uint64_t i = 0; i < info->count; ++i, x += step, dst += 2)
    {
        const std::uint64_t c = x >> 16;
        const std::uint32_t wx = static_cast<std::uint32_t>(x & 0xFFFF) >> 11;
        const std::uint32_t p00 = spread(Load<2>(upper + c * 2));
        const std::uint32_t p10 = spread(Load<2>(lower + c * 2));
        std::uint32_t p01 = 0, p11 = 0;
        if (c < last)
        {
            p01 = spread(Load<2>(upper + (c + 1) * 2));
            p11 = spread(Load<2>(lower + (c + 1) * 2));
        }
        const std::uint32_t v = lerp(lerp(p00, p01, wx), lerp(p10, p11, wx), wy);
        // Folds G back from the upper half onto bits 5–10, beside R and B.
        Store<2>(dst, (v & 0xFFFF) | (v >> 16));
    }
}

// Four nibbles spread into byte lanes and blended with 4-bit weights.
void inner_stretch_argb4444_bilinear(const InnerInfo* info)
{
    // Nibbles 0 and 2 stay in bytes 0 and 1, and nibbles 1 and 3 move to the low halves of bytes 2
    // and 3. Each channel thus has 4 spare bits for its product with a 4-bit weight.
    auto spread = [](std::uint32_t p) { return (p & 0x0F0F) | ((p & 0xF0F0) << 12); };
    auto lerp = [](std::uint32_t a, std::uint32_t b, std::uint32_t w) {
        return ((a * (16 - w) + b * w) >> 4) & 0x0F0F0F0F;
    };
    const std::uint8_t* upper = info->source;
    const std::uint8_t* lower = info->source2;
    std::uint8_t* dst = info->dest;
    std::uint64_t x = info->xStart;
    const std::uint64_t step = static_cast<std::uint64_t>(info->xStep);
    const std::uint32_t wy = info->yWeight >> 12;
    const std::uint64_t last = info->lastColumn;
    for (std::uint64_t i = 0; i < info->count; ++i, x += step, dst += 2)
    {
        const std::uint64_t c = x >> 16;
        const std::uint32_t wx = static_cast<std::uint32_t>(x & 0xFFFF) >> 12;
        const std::uint32_t p00 = spread(Load<2>(upper + c * 2));
        const std::uint32_t p10 = spread(Load<2>(lower + c * 2));
        std::uint32_t p01 = 0, p11 = 0;
        if (c < last)
        {
            p01 = spread(Load<2>(upper + (c + 1) * 2));
            p11 = spread(Load<2>(lower + (c + 1) * 2));
        }
        const std::uint32_t v = lerp(lerp(p00, p01, wx), lerp(p10, p11, wx), wy);
        // Shifting back by 12 returns nibbles 1 and 3 to bits 4–7 and 12–15.
        Store<2>(dst, (v & 0x0F0F) | ((v >> 12) & 0xF0F0));
    }
}

// ---- Float layouts --------------------------------------------------------------------

struct FloatLayout
{
    // Selects 2-byte half components instead of 4-byte floats; the component size is derived from
    // it everywhere below.
    bool half;
    int components;
    int r, g, b, a; // component index of each channel, -1 when absent
};

// The entries must follow the order of the float index values, since every float table is indexed
// by them.
constexpr FloatLayout kFloatLayouts[kFloatIndexCount] = {
    {false, 1, 0, -1, -1, -1}, {false, 2, 0, 1, -1, -1}, {false, 3, 0, 1, 2, -1}, {false, 4, 0, 1, 2, 3},
    {false, 4, 1, 2, 3, 0},    {true, 1, 0, -1, -1, -1},  {true, 2, 0, 1, -1, -1},  {true, 4, 0, 1, 2, 3},
};

template <bool Half>
inline float LoadComponent(const std::uint8_t* p, int index)
{
    if constexpr (Half)
    {
        std::uint16_t h;
        std::memcpy(&h, p + index * 2, 2);
        // Half values are widened to float for arithmetic, and StoreComponent narrows them back.
        return HalfToFloat(h);
    }
    else
    {
        float f;
        std::memcpy(&f, p + index * 4, 4);
        return f;
    }
}

template <bool Half>
inline void StoreComponent(std::uint8_t* p, int index, float value)
{
    if constexpr (Half)
    {
        const std::uint16_t h = FloatToHalf(value);
        std::memcpy(p + index * 2, &h, 2);
    }
    else
        std::memcpy(p + index * 4, &value, 4);
}

template <int F>
void RemapGenericIntegerToFloat(const InnerInfo* info)
{
    constexpr FloatLayout d = kFloatLayouts[F];
    constexpr int kBytes = d.components * (d.half ? 2 : 4);
    // About 1/255, mapping bytes 0 … 255 onto 0 … 1.
    constexpr float kScale = 0.003921569f;
    const std::uint8_t* src = info->source;
    std::uint8_t* dst = info->dest;
    // The source is always ARGB32, 4 bytes per pixel. Channels the float layout lacks are dropped,
    // so RFloat keeps only red.
    for (std::uint64_t i = 0; i < info->count; ++i, src += 4, dst += kBytes)
    {
        // Source bytes A, R, G, B.
        if constexpr (d.r >= 0) StoreComponent<d.half>(dst, d.r, static_cast<float>(src[1]) * kScale);
        if constexpr (d.g >= 0) StoreComponent<d.half>(dst, d.g, static_cast<float>(src[2]) * kScale);
        if constexpr (d.b >= 0) StoreComponent<d.half>(dst, d.b, static_cast<float>(src[3]) * kScale);
        if constexpr (d.a >= 0) StoreComponent<d.half>(dst, d.a, static_cast<float>(src[0]) * kScale);
    }
}

inline std::uint8_t FloatToByte(float v)
{
    // NaN fails every comparison, so this one test sends both NaN and negatives to 0. Values are
    // then clamped to 1 and rounded, so 0.5 gives 128.
    if (!(v >= 0.0f)) // negative or NaN
        return 0;
    v = v < 1.0f ? v : 1.0f;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

template <int F>
void RemapGenericFloatToInteger(const InnerInfo* info)
{
    constexpr FloatLayout s = kFloatLayouts[F];
    constexpr int kBytes = s.components * (s.half ? 2 : 4);
    const std::uint8_t* src = info->source;
    std::uint8_t* dst = info->dest;
    for (std::uint64_t i = 0; i < info->count; ++i, src += kBytes, dst += 4)
    {
        // Missing channels become 255: an RFloat pixel of 0.5 gives bytes A 255, R 128, G 255, B
        // 255.
        dst[0] = s.a >= 0 ? FloatToByte(LoadComponent<s.half>(src, s.a)) : 255;
        dst[1] = s.r >= 0 ? FloatToByte(LoadComponent<s.half>(src, s.r)) : 255;
        dst[2] = s.g >= 0 ? FloatToByte(LoadComponent<s.half>(src, s.g)) : 255;
        dst[3] = s.b >= 0 ? FloatToByte(LoadComponent<s.half>(src, s.b)) : 255;
    }
}

// One component by name: bits copied within a kind, converted between float and half, 1.0
// where the source lacks it.
template <bool SourceHalf, bool DestHalf>
inline void CarryFloatComponent(std::uint8_t* out, int destIndex, const std::uint8_t* in, int sourceIndex)
{
    if (destIndex < 0)
        return;
    if (sourceIndex < 0)
    {
        if constexpr (DestHalf)
        {
            // 0x3C00 is 1.0 in IEEE half precision.
            const std::uint16_t one = 0x3C00;
            std::memcpy(out + destIndex * 2, &one, 2);
        }
        else
        {
            const float one = 1.0f;
            std::memcpy(out + destIndex * 4, &one, 4);
        }
    }
    else if constexpr (SourceHalf == DestHalf)
        std::memcpy(out + destIndex * (DestHalf ? 2 : 4), in + sourceIndex * (SourceHalf ? 2 : 4), DestHalf ? 2 : 4);
    else
        StoreComponent<DestHalf>(out, destIndex, LoadComponent<SourceHalf>(in, sourceIndex));
}

template <int A, int B>
void RemapGenericFloat(const InnerInfo* info)
{
    constexpr FloatLayout s = kFloatLayouts[A];
    constexpr FloatLayout d = kFloatLayouts[B];
    constexpr int kSourceBytes = s.components * (s.half ? 2 : 4);
    constexpr int kDestBytes = d.components * (d.half ? 2 : 4);
    const std::uint8_t* src = info->source;
    std::uint8_t* dst = info->dest;
    for (std::uint64_t i = 0; i < info->count; ++i, src += kSourceBytes, dst += kDestBytes)
    {
        // Every destination channel is filled by name: RFloat to RGBAHalf converts red and writes
        // 1.0 into green, blue and alpha.
        CarryFloatComponent<s.half, d.half>(dst, d.r, src, s.r);
        CarryFloatComponent<s.half, d.half>(dst, d.g, src, s.g);
        CarryFloatComponent<s.half, d.half>(dst, d.b, src, s.b);
        CarryFloatComponent<s.half, d.half>(dst, d.a, src, s.a);
    }
}

template <int F>
void StretchGenericFloatBilinear(const InnerInfo* info)
{
    constexpr FloatLayout l = kFloatLayouts[F];
    constexpr int kBytes = l.components * (l.half ? 2 : 4);
    const std::uint8_t* upper = info->source;
    const std::uint8_t* lower = info->source2;
    std::uint8_t* dst = info->dest;
    std::uint64_t x = info->xStart;
    const std::uint64_t step = static_cast<std::uint64_t>(info->xStep);
    const float wy = info->yWeightFloat;
    const std::uint64_t last = info->lastColumn;
    for (std::uint64_t i = 0; i < info->count; ++i, x += step, dst += kBytes)
    {
        const std::uint64_t c = x >> 16;
        const float fx = static_cast<float>(x & 0xFFFF) * (1.0f / 65536.0f);
        // Both rows share one layout, and each component is blended left to right with fx, then
        // top to bottom with yWeightFloat. The right neighbour counts as 0 at the last column.
        const bool hasNext = c < last;
        for (int k = 0; k < l.components; ++k)
        {
            const float a = LoadComponent<l.half>(upper + c * kBytes, k);
            const float d = LoadComponent<l.half>(lower + c * kBytes, k);
            const float b = hasNext ? LoadComponent<l.half>(upper + (c + 1) * kBytes, k) : 0.0f;
            const float e = hasNext ? LoadComponent<l.half>(lower + (c + 1) * kBytes, k) : 0.0f;
            const float top = b * fx + a * (1.0f - fx);
            const float bottom = e * fx + d * (1.0f - fx);
            StoreComponent<l.half>(dst, k, bottom * wy + top * (1.0f - wy));
        }
    }
}

// Row-major index, source tag first, matching the lookup that IntegerEntry does.
constexpr int Entry(int source, int dest)
{
    return source * kIntegerTagCount + dest;
}

struct IntegerRemapTable
{
    // Pairs not set stay null. Every tag except none has entries both to and from ARGB8888, so any
    // two different tagged formats convert, either directly or in two steps through it.
    InnerFunc entries[kIntegerTagCount * kIntegerTagCount] = {};

    template <int S, int D>
    constexpr void Set()
    {
        entries[Entry(S, D)] = &RemapGeneric<S, D>;
    }

    constexpr IntegerRemapTable()
    {
        Set<kTagI8, kTagRGB565>();
        Set<kTagI8, kTagRGB888>();
        Set<kTagI8, kTagARGB4444>();
        Set<kTagI8, kTagARGB8888>();
        Set<kTagA8, kTagARGB8888>();
        Set<kTagRGB565, kTagI8>();
        Set<kTagRGB565, kTagRGB888>();
        Set<kTagRGB565, kTagARGB4444>();
        Set<kTagRGB565, kTagARGB8888>();
        Set<kTagRGB565, kTagBGR888>();
        Set<kTagRGB888, kTagI8>();
        Set<kTagRGB888, kTagRGB565>();
        Set<kTagRGB888, kTagARGB4444>();
        Set<kTagRGB888, kTagARGB8888>();
        Set<kTagARGB1555, kTagARGB8888>();
        Set<kTagARGB1555, kTagRGBA8888>();
        Set<kTagARGB4444, kTagI8>();
        Set<kTagARGB4444, kTagRGB565>();
        Set<kTagARGB4444, kTagRGB888>();
        Set<kTagARGB4444, kTagARGB8888>();
        Set<kTagARGB4444, kTagABGR8888>();
        Set<kTagARGB8888, kTagI8>();
        Set<kTagARGB8888, kTagA8>();
        Set<kTagARGB8888, kTagRGB565>();
        Set<kTagARGB8888, kTagRGB888>();
        Set<kTagARGB8888, kTagARGB1555>();
        Set<kTagARGB8888, kTagARGB4444>();
        Set<kTagARGB8888, kTagBGR888>();
        Set<kTagARGB8888, kTagABGR8888>();
        Set<kTagARGB8888, kTagRGBA4444>();
        Set<kTagARGB8888, kTagBGRA8888>();
        Set<kTagARGB8888, kTagRGBA8888>();
        Set<kTagBGR888, kTagARGB8888>();
        Set<kTagABGR8888, kTagARGB8888>();
        Set<kTagRGBA4444, kTagARGB8888>();
        Set<kTagRGBA4444, kTagABGR8888>();
        Set<kTagBGRA8888, kTagARGB8888>();
        Set<kTagBGRA8888, kTagABGR8888>();
        Set<kTagRGBA8888, kTagARGB1555>();
        Set<kTagRGBA8888, kTagARGB8888>();
        Set<kTagRGBA8888, kTagABGR8888>();
    }
};
constexpr IntegerRemapTable kIntegerRemapTable;

// Same-format pairs are null; BlitImage copies those itself.
template <int A, int B>
constexpr InnerFunc FloatPair()
{
    if constexpr (A == B)
        return nullptr;
    else
        return &RemapGenericFloat<A, B>;
}

// A fold expression that writes one row: the entries for source A and every destination B.
template <int A, int... B>
constexpr void FillFloatRow(InnerFunc* row, std::integer_sequence<int, B...>)
{
    ((row[B] = FloatPair<A, B>()), ...);
}

struct FloatRemapTable
{
    InnerFunc entries[kFloatIndexCount * kFloatIndexCount] = {};
    constexpr FloatRemapTable()
    {
        Fill(std::make_integer_sequence<int, kFloatIndexCount>());
    }
    // Expands to one FillFloatRow per source index, so the whole table is filled at compile time.
    template <int... A>
    constexpr void Fill(std::integer_sequence<int, A...>)
    {
        ((FillFloatRow<A>(entries + A * kFloatIndexCount, std::make_integer_sequence<int, kFloatIndexCount>())),
         ...);
    }
};
constexpr FloatRemapTable kFloatRemapTable;

} // namespace

#if PLX_BLITTER_X86
namespace
{
// (a × (256 − w) + b × w) >> 8 per byte of four pixels, in 16-bit lanes (exact: each sum is
// at most 255 × 256).
inline __m128i LerpBytes(__m128i a, __m128i b, __m128i weight, __m128i inverse)
{
    // Bytes are widened to 16-bit lanes with a zero high byte, in two halves of four pixels.
    // packus then narrows without clamping, since no result exceeds 255.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), inverse),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), weight)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), inverse),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), weight)),
                                      8);
    return _mm_packus_epi16(lo, hi);
}

// (a + b) >> 1 per byte, which is the blend above at weight 128: the rounding average
// minus the carry of the odd sums.
inline __m128i HalveBytes(__m128i a, __m128i b)
{
    // avg rounds up. Subtracting the low bit of a ^ b, which is 1 exactly when a + b is odd, turns
    // that into the floor: 1 and 2 give 2 − 1 = 1.
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// A stretch by exactly two source columns per pixel (halving, and every mip level) keeps
// one column weight for the whole row, and each pixel blends a pair of neighbours: four
// pixels at a time are the even and odd pixels of eight consecutive ones. Returns the
// pixels done; the rest (those whose pair reaches past the row) go on per pixel.
std::uint64_t StretchPairsBilinear(const InnerInfo* info)
{
    const std::uint64_t x = info->xStart;
    const std::uint64_t first = x >> 16;
    // Group g reads columns first + 8g … first + 8g + 7, all of which must lie in the row.
    if (info->lastColumn < first + 7)
        return 0;
    // Each group reads 8 source columns and yields 4 pixels. Example: first 0, lastColumn 15 and
    // count 8 give min(2, (15 − 0 − 7) / 8 + 1) = 2 groups, all 8 pixels.
    const std::uint64_t groups = std::min(info->count / 4, (info->lastColumn - first - 7) / 8 + 1);
    const std::uint8_t* upper = info->source + first * 4;
    const std::uint8_t* lower = info->source2 + first * 4;
    std::uint8_t* dst = info->dest;
    // With a step of exactly two columns, the fraction is the same for every pixel, so one weight
    // serves the whole row.
    const int wx = static_cast<int>((x & 0xFFFF) >> 8);
    const int wy = static_cast<int>(info->yWeight >> 8);
    // evens takes 32-bit pixels 0 and 2 of each input, and odds takes pixels 1 and 3. Across eight
    // pixels these are the left and right neighbours of each output pixel.
    auto evens = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    auto odds = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    };
    auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Weight 128 on both axes is what BilinearSteps gives when halving (start 0x8000). The average
    // path then gives the same bytes as LerpBytes would.
    if (wx == 128 && wy == 128)
    {
        for (std::uint64_t g = 0; g < groups; ++g, upper += 32, lower += 32, dst += 16)
        {
            const __m128i u0 = load(upper), u1 = load(upper + 16);
            const __m128i l0 = load(lower), l1 = load(lower + 16);
            const __m128i top = HalveBytes(evens(u0, u1), odds(u0, u1));
            const __m128i bottom = HalveBytes(evens(l0, l1), odds(l0, l1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), HalveBytes(top, bottom));
        }
        return groups * 4;
    }
    const __m128i wxv = _mm_set1_epi16(static_cast<short>(wx)), iwxv = _mm_set1_epi16(static_cast<short>(256 - wx));
    const __m128i wyv = _mm_set1_epi16(static_cast<short>(wy)), iwyv = _mm_set1_epi16(static_cast<short>(256 - wy));
    for (std::uint64_t g = 0; g < groups; ++g, upper += 32, lower += 32, dst += 16)
    {
        const __m128i u0 = load(upper), u1 = load(upper + 16);
        const __m128i l0 = load(lower), l1 = load(lower + 16);
        const __m128i top = LerpBytes(evens(u0, u1), odds(u0, u1), wxv, iwxv);
        const __m128i bottom = LerpBytes(evens(l0, l1), odds(l0, l1), wxv, iwxv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), LerpBytes(top, bottom, wyv, iwyv));
    }
    return groups * 4;
}
} // namespace
#endif

void inner_stretch_argb8888_bilinear(const InnerInfo* whole)
{
#if PLX_BLITTER_X86
    const InnerInfo* info = whole;
    InnerInfo remainder;
    // 0x20000 is a step of exactly two source columns. The pairs routine takes what it can, and
    // the rest continue from the next position.
    if (whole->xStep == 0x20000)
    {
        const std::uint64_t done = StretchPairsBilinear(whole);
        if (done == whole->count)
            return;
        remainder = *whole;
        remainder.dest = whole->dest + done * 4;
        remainder.count = whole->count - done;
        // Each finished pixel advanced the position by one step, so the remainder starts done ×
        // 0x20000 further on.
        remainder.xStart = whole->xStart + done * 0x20000;
        info = &remainder;
    }
    // Four channels of one pixel in 16-bit lanes: each product is at most 255 × 256, so the
    // lanes give exactly the per-channel results. Pixels whose right neighbour is past the
    // row's end take the scalar path, which counts that neighbour as 0.
    const std::uint8_t* upper = info->source;
    const std::uint8_t* lower = info->source2;
    std::uint8_t* dst = info->dest;
    std::uint64_t x = info->xStart;
    const std::uint64_t step = static_cast<std::uint64_t>(info->xStep);
    const std::uint64_t last = info->lastColumn;
    const int wy = static_cast<int>(info->yWeight >> 8);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wyv = _mm_set1_epi16(static_cast<short>(wy));
    const __m128i iwyv = _mm_set1_epi16(static_cast<short>(256 - wy));
    std::uint64_t i = 0;
    for (; i < info->count; ++i, x += step, dst += 4)
    {
        const std::uint64_t c = x >> 16;
        if (c >= last)
            break;
        const int wx = static_cast<int>((x & 0xFFFF) >> 8);
        // The low four lanes weigh pixel c by 256 − wx and the high four weigh pixel c + 1 by wx;
        // adding the register to itself shifted down 8 bytes sums the two.
        const __m128i weights = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(256 - wx)),
                                                   _mm_set1_epi16(static_cast<short>(wx)));
        // The 8-byte load reads pixels c and c + 1, which is why c must be below lastColumn.
        const __m128i u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + c * 4)), zero);
        const __m128i l = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + c * 4)), zero);
        __m128i tu = _mm_mullo_epi16(u, weights);
        __m128i tl = _mm_mullo_epi16(l, weights);
        tu = _mm_srli_epi16(_mm_add_epi16(tu, _mm_srli_si128(tu, 8)), 8);
        tl = _mm_srli_epi16(_mm_add_epi16(tl, _mm_srli_si128(tl, 8)), 8);
        // The vertical blend of the two horizontal results, in the same 8-bit weights as
        // LerpLanes8.
        const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(tu, iwyv), _mm_mullo_epi16(tl, wyv)), 8);
        const std::uint32_t pixel = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        std::memcpy(dst, &pixel, 4);
    }
    if (i == info->count)
        return;
    InnerInfo rest = *info;
    rest.dest = dst;
    rest.count = info->count - i;
    rest.xStart = x;
    StretchBilinear8<4>(&rest);
#else
    StretchBilinear8<4>(whole);
#endif
}

// The luminance table under another name: a reference to kLuminance's entries, not a copy.
const std::uint8_t (&palmono)[256][4] = kLuminance.entries;

// Eight routines from one template, one per float index 0 … 7.
#define PLX_FLOAT_ROW(F) &F<0>, &F<1>, &F<2>, &F<3>, &F<4>, &F<5>, &F<6>, &F<7>

// Row r holds the 13 routines whose source tag is r, copied from the compile-time table; a null
// entry marks a pair without a direct conversion.
const InnerFunc gIntegerRemapBlitTable[kIntegerTagCount * kIntegerTagCount] = {
#define PLX_E(i) kIntegerRemapTable.entries[i]
#define PLX_ROW(r)                                                                                                     \
    PLX_E(r * 13 + 0), PLX_E(r * 13 + 1), PLX_E(r * 13 + 2), PLX_E(r * 13 + 3), PLX_E(r * 13 + 4), PLX_E(r * 13 + 5),  \
        PLX_E(r * 13 + 6), PLX_E(r * 13 + 7), PLX_E(r * 13 + 8), PLX_E(r * 13 + 9), PLX_E(r * 13 + 10),               \
        PLX_E(r * 13 + 11), PLX_E(r * 13 + 12)
    PLX_ROW(0), PLX_ROW(1), PLX_ROW(2), PLX_ROW(3), PLX_ROW(4), PLX_ROW(5), PLX_ROW(6),
    PLX_ROW(7), PLX_ROW(8), PLX_ROW(9), PLX_ROW(10), PLX_ROW(11), PLX_ROW(12),
#undef PLX_ROW
#undef PLX_E
};

// Point stretching depends only on pixel size: entry n − 1 moves n-byte pixels.
const InnerFunc gIntegerPointFilterTable[4] = {&inner_stretch<1>, &inner_stretch<2>, &inner_stretch<3>,
                                               &inner_stretch<4>};

// Layouts that differ only in channel order share a routine, since every channel is blended alike.
// A8 uses the I8 routine, BGR888 the RGB888 one, RGBA4444 the ARGB4444 one, and all four 8888
// layouts the ARGB8888 one. ARGB1555 has none, so BlitStretchInteger falls back to ARGB32 for it.
const InnerFunc gIntegerBilitearFilterTable[kIntegerTagCount] = {
    nullptr,                          // none
    &inner_stretch_i8_bilinear,       // I8
    &inner_stretch_i8_bilinear,       // A8
    &inner_stretch_rgb565_bilinear,   // RGB565
    &inner_stretch_rgb888_bilinear,   // RGB888
    nullptr,                          // ARGB1555
    &inner_stretch_argb4444_bilinear, // ARGB4444
    &inner_stretch_argb8888_bilinear, // ARGB8888
    &inner_stretch_rgb888_bilinear,   // BGR888
    &inner_stretch_argb8888_bilinear, // ABGR8888
    &inner_stretch_argb4444_bilinear, // RGBA4444
    &inner_stretch_argb8888_bilinear, // BGRA8888
    &inner_stretch_argb8888_bilinear, // RGBA8888
};

// The integer-to-float entries read ARGB32 bytes, and the float-to-integer entries write them.
const InnerFunc gIntegerToFloatRemapBlitTable[kFloatIndexCount] = {PLX_FLOAT_ROW(RemapGenericIntegerToFloat)};
const InnerFunc gFloatToIntegerRemapBlitTable[kFloatIndexCount] = {PLX_FLOAT_ROW(RemapGenericFloatToInteger)};
const InnerFunc gStretchBilinearFloatBlitTable[kFloatIndexCount] = {PLX_FLOAT_ROW(StretchGenericFloatBilinear)};

// Indexed by source float index × kFloatIndexCount + destination index; the diagonal is null.
const InnerFunc gFloatToFloatRemapBlitTable[kFloatIndexCount * kFloatIndexCount] = {
#define PLX_F(i) kFloatRemapTable.entries[i]
#define PLX_FROW(r)                                                                                                    \
    PLX_F(r * 8 + 0), PLX_F(r * 8 + 1), PLX_F(r * 8 + 2), PLX_F(r * 8 + 3), PLX_F(r * 8 + 4), PLX_F(r * 8 + 5),        \
        PLX_F(r * 8 + 6), PLX_F(r * 8 + 7)
    PLX_FROW(0), PLX_FROW(1), PLX_FROW(2), PLX_FROW(3), PLX_FROW(4), PLX_FROW(5), PLX_FROW(6), PLX_FROW(7),
#undef PLX_FROW
#undef PLX_F
};
#undef PLX_FLOAT_ROW
} // namespace prcore
