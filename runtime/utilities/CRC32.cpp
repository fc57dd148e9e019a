#include "runtime/utilities/CRC32.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLENX_CRC_CARRYLESS 1
#else
#define PLENX_CRC_CARRYLESS 0
#endif

namespace
{
constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// Table k gives the state change of one byte followed by k zero bytes, so sixteen bytes are
// sixteen independent lookups instead of a chain of sixteen dependent ones.
using CRCTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr CRCTables MakeCRCTables()
{
    CRCTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (kPolynomial ^ (c >> 1)) : (c >> 1);
        tables[0][i] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    return tables;
}

constexpr CRCTables kCRCTables = MakeCRCTables();
static_assert(kCRCTables[0][1] == 0x77073096u && kCRCTables[0][255] == 0x2D02EF8Du, "CRC-32 table");

inline std::uint32_t FeedByte(std::uint32_t state, std::uint8_t b)
{
    return (state >> 8) ^ kCRCTables[0][(state ^ b) & 0xFF];
}

inline std::uint32_t LoadLittleEndian32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

#if PLENX_CRC_CARRYLESS
#define PLENX_CRC_FOLDING_TARGET __attribute__((target("pclmul,sse2")))

PLENX_CRC_FOLDING_TARGET inline __m128i Load(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The lane carried forward by the distance k stands for, plus the next block.
PLENX_CRC_FOLDING_TARGET inline __m128i Fold(__m128i lane, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
                         next);
}

// Folding with carry-less multiplication: four 128-bit lanes each absorb 16 bytes per step
// (multiplied forward by x^512 modulo the polynomial), then fold into one lane, then reduce
// 128 to 32 bits (Barrett reduction). The constants are x^n mod P for the fold distances,
// in the reflected bit order of the checksum, and the Barrett pair (P and floor(x^64 / P)).
// Takes length >= 64 and consumes whole 16-byte blocks; the rest is left to the tables.
PLENX_CRC_FOLDING_TARGET std::uint32_t FeedFolding(std::uint32_t state, const std::uint8_t*& data,
                                                                  std::size_t& length)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1C6E41596LL, 0x154442BD4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x0CCAA009ELL, 0x1751997D0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x163CD6124LL);
    const __m128i barrett = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x1 = Load(data + 16);
    __m128i x2 = Load(data + 32);
    __m128i x3 = Load(data + 48);
    data += 64;
    length -= 64;
    while (length >= 64)
    {
        x0 = Fold(x0, k1k2, Load(data));
        x1 = Fold(x1, k1k2, Load(data + 16));
        x2 = Fold(x2, k1k2, Load(data + 32));
        x3 = Fold(x3, k1k2, Load(data + 48));
        data += 64;
        length -= 64;
    }
    x0 = Fold(x0, k3k4, x1);
    x0 = Fold(x0, k3k4, x2);
    x0 = Fold(x0, k3k4, x3);
    while (length >= 16)
    {
        x0 = Fold(x0, k3k4, Load(data));
        data += 16;
        length -= 16;
    }

    // 128 to 64 bits, then 64 to 32 (both appending the 32 zero bits a CRC implies).
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, k3k4, 0x10));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, low32), k5, 0x00));
    // Barrett reduction to the 32-bit remainder.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    x0 = _mm_xor_si128(x0, t);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x0, 4)));
}

bool ProcessorHasCarrylessMultiply()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}
#endif

// Below this the folding's fixed cost (the final reduction) outweighs its speed.
constexpr std::size_t kFoldingMinimum = 64;
} // namespace

std::uint32_t CRCFeedPortable(std::uint32_t state, const std::uint8_t* data, std::size_t length)
{
    const auto& t = kCRCTables;
    for (; length >= 16; length -= 16, data += 16)
    {
        const std::uint32_t a = LoadLittleEndian32(data) ^ state;
        const std::uint32_t b = LoadLittleEndian32(data + 4);
        const std::uint32_t c = LoadLittleEndian32(data + 8);
        const std::uint32_t d = LoadLittleEndian32(data + 12);
        state = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
                t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
                t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
                t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    }
    while (length-- != 0)
        state = FeedByte(state, *data++);
    return state;
}

bool CRCUsesCarrylessMultiply()
{
#if PLENX_CRC_CARRYLESS
    static const bool kAvailable = ProcessorHasCarrylessMultiply();
    return kAvailable;
#else
    return false;
#endif
}

std::uint32_t CRCFeed(std::uint32_t state, const std::uint8_t* data, std::size_t length)
{
#if PLENX_CRC_CARRYLESS
    if (length >= kFoldingMinimum && CRCUsesCarrylessMultiply())
        state = FeedFolding(state, data, length);
#endif
    return CRCFeedPortable(state, data, length);
}
