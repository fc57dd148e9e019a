/*
 * Computes the 32-, 64- and 128-bit CityHash functions of a byte buffer. Each public function
 * picks a routine by length: short inputs are mixed from a few overlapping words read at the
 * start, middle and end. Longer inputs keep several state words, take in the tail of the input
 * first, then loop over fixed-size chunks from the start. The seeded variants fold their seeds
 * into the unseeded hash or start the 128-bit state from them; no state outlives a call.
 */
#include "runtime/utilities/CityHash.h"

#include <cstring>

namespace
{
typedef std::uint64_t uint64;
typedef std::uint32_t uint32;
typedef std::uint8_t uint8;

// Primes between 2^63 and 2^64.
constexpr uint64 k0 = 0xC3A5C85C97CB3127ull;
constexpr uint64 k1 = 0xB492B66FBE98F273ull;
constexpr uint64 k2 = 0x9AE16A3B2F90404Full;

// Constants of the 32-bit mixing steps.
constexpr uint32 c1 = 0xCC9E2D51;
constexpr uint32 c2 = 0x1B873593;

// memcpy reads unaligned words in the host byte order, so the hashes differ between little- and
// big-endian hosts.
inline uint64 Fetch64(const char* p)
{
    uint64 result;
    std::memcpy(&result, p, sizeof(result));
    return result;
}

inline uint32 Fetch32(const char* p)
{
    uint32 result;
    std::memcpy(&result, p, sizeof(result));
    return result;
}

inline uint32 Bswap32(uint32 x)
{
    return __builtin_bswap32(x);
}

inline uint64 Bswap64(uint64 x)
{
    return __builtin_bswap64(x);
}

inline uint32 Fmix(uint32 h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6B;
    h ^= h >> 13;
    h *= 0xC2B2AE35;
    h ^= h >> 16;
    return h;
}

// The zero case avoids a shift by 32, which is undefined for a 32-bit value.
inline uint32 Rotate32(uint32 val, int shift)
{
    return shift == 0 ? val : ((val >> shift) | (val << (32 - shift)));
}

// Rotates the three values: afterwards a holds the old c, b the old a and c the old b.
inline void Permute3(uint32& a, uint32& b, uint32& c)
{
    std::swap(a, b);
    std::swap(a, c);
}

inline uint32 Mur(uint32 a, uint32 h)
{
    a *= c1;
    a = Rotate32(a, 17);
    a *= c2;
    h ^= a;
    h = Rotate32(h, 19);
    return h * 5 + 0xE6546B64;
}

uint32 Hash32Len13to24(const char* s, std::size_t len)
{
    // Six words at offsets that overlap on short inputs; for len 13 they start at 2, 4, 5, 6, 0
    // and 9, all inside the 13 bytes.
    uint32 a = Fetch32(s - 4 + (len >> 1));
    uint32 b = Fetch32(s + 4);
    uint32 c = Fetch32(s + len - 8);
    uint32 d = Fetch32(s + (len >> 1));
    uint32 e = Fetch32(s);
    uint32 f = Fetch32(s + len - 4);
    uint32 h = static_cast<uint32>(len);
    return Fmix(Mur(f, Mur(e, Mur(d, Mur(c, Mur(b, Mur(a, h)))))));
}

uint32 Hash32Len0to4(const char* s, std::size_t len)
{
    uint32 b = 0;
    uint32 c = 9;
    for (std::size_t i = 0; i < len; i++)
    {
        // The bytes are taken as signed, so a byte of 0x80 or above adds a sign-extended value.
        signed char v = static_cast<signed char>(s[i]);
        b = b * c1 + static_cast<uint32>(v);
        c ^= b;
    }
    return Fmix(Mur(b, Mur(static_cast<uint32>(len), c)));
}

uint32 Hash32Len5to12(const char* s, std::size_t len)
{
    uint32 a = static_cast<uint32>(len), b = static_cast<uint32>(len) * 5, c = 9, d = b;
    a += Fetch32(s);
    b += Fetch32(s + len - 4);
    // (len >> 1) & 4 is 0 for lengths 5 to 7 and 4 for lengths 8 to 12, so the third word always
    // lies inside the input.
    c += Fetch32(s + ((len >> 1) & 4));
    return Fmix(Mur(c, Mur(b, Mur(a, d))));
}

inline uint64 Rotate(uint64 val, int shift)
{
    return shift == 0 ? val : ((val >> shift) | (val << (64 - shift)));
}

inline uint64 ShiftMix(uint64 val)
{
    return val ^ (val >> 47);
}

inline uint64 HashLen16(uint64 u, uint64 v)
{
    return Hash128to64(uint128(u, v));
}

// Mixes two words with a multiplier of the caller's choosing; the short routines pass one that
// grows with len, so the length enters the mixing.
inline uint64 HashLen16(uint64 u, uint64 v, uint64 mul)
{
    uint64 a = (u ^ v) * mul;
    a ^= (a >> 47);
    uint64 b = (v ^ a) * mul;
    b ^= (b >> 47);
    b *= mul;
    return b;
}

uint64 HashLen0to16(const char* s, std::size_t len)
{
    if (len >= 8)
    {
        uint64 mul = k2 + len * 2;
        uint64 a = Fetch64(s) + k2;
        uint64 b = Fetch64(s + len - 8);
        uint64 c = Rotate(b, 37) * mul + a;
        uint64 d = (Rotate(a, 25) + b) * mul;
        return HashLen16(c, d, mul);
    }
    if (len >= 4)
    {
        uint64 mul = k2 + len * 2;
        uint64 a = Fetch32(s);
        // For len 4 both words are the same four bytes; for 5 to 7 they overlap.
        return HashLen16(len + (a << 3), Fetch32(s + len - 4), mul);
    }
    if (len > 0)
    {
        // First, middle and last byte; for len 1 all three are the same byte.
        uint8 a = static_cast<uint8>(s[0]);
        uint8 b = static_cast<uint8>(s[len >> 1]);
        uint8 c = static_cast<uint8>(s[len - 1]);
        uint32 y = static_cast<uint32>(a) + (static_cast<uint32>(b) << 8);
        uint32 z = static_cast<uint32>(len) + (static_cast<uint32>(c) << 2);
        return ShiftMix(y * k2 ^ z * k0) * k2;
    }
    // An empty input hashes to k2.
    return k2;
}

uint64 HashLen17to32(const char* s, std::size_t len)
{
    uint64 mul = k2 + len * 2;
    // The first 16 and the last 16 bytes, which overlap when len is below 32.
    uint64 a = Fetch64(s) * k1;
    uint64 b = Fetch64(s + 8);
    uint64 c = Fetch64(s + len - 8) * mul;
    uint64 d = Fetch64(s + len - 16) * k2;
    return HashLen16(Rotate(a + b, 43) + Rotate(c, 30) + d, a + Rotate(b + k2, 18) + c, mul);
}

// A 16-byte hash of 48 bytes; callers pass random-looking values for a and b.
inline std::pair<uint64, uint64> WeakHashLen32WithSeeds(uint64 w, uint64 x, uint64 y, uint64 z, uint64 a, uint64 b)
{
    a += w;
    b = Rotate(b + a + z, 21);
    uint64 c = a;
    a += x;
    a += y;
    b += Rotate(a, 44);
    return std::make_pair(a + z, b + c);
}

inline std::pair<uint64, uint64> WeakHashLen32WithSeeds(const char* s, uint64 a, uint64 b)
{
    return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a, b);
}

uint64 HashLen33to64(const char* s, std::size_t len)
{
    uint64 mul = k2 + len * 2;
    // The first 32 and the last 32 bytes, which overlap when len is below 64.
    uint64 a = Fetch64(s) * k2;
    uint64 b = Fetch64(s + 8);
    uint64 c = Fetch64(s + len - 24);
    uint64 d = Fetch64(s + len - 32);
    uint64 e = Fetch64(s + 16) * k2;
    uint64 f = Fetch64(s + 24) * 9;
    uint64 g = Fetch64(s + len - 8);
    uint64 h = Fetch64(s + len - 16) * mul;
    uint64 u = Rotate(a + g, 43) + (Rotate(b, 30) + c) * 9;
    uint64 v = ((a + g) ^ d) + f + 1;
    uint64 w = Bswap64((u + v) * mul) + h;
    uint64 x = Rotate(e + f, 42) + c;
    uint64 y = (Bswap64((v + w) * mul) + g) * mul;
    uint64 z = e + f + c;
    a = Bswap64((x + z) * mul + y) + b;
    b = ShiftMix((z + a) * mul + d + h) * mul;
    return b + x;
}

// The 128-bit hash of inputs shorter than 128 bytes.
uint128 CityMurmur(const char* s, std::size_t len, uint128 seed)
{
    uint64 a = Uint128Low64(seed);
    uint64 b = Uint128High64(seed);
    uint64 c = 0;
    uint64 d = 0;
    if (len <= 16)
    {
        a = ShiftMix(a * k1) * k1;
        c = b * k1 + HashLen0to16(s, len);
        d = ShiftMix(a + (len >= 8 ? Fetch64(s) : c));
    }
    else
    {
        c = HashLen16(Fetch64(s + len - 8) + k1, a);
        d = HashLen16(b + len, c + Fetch64(s + len - 16));
        a += d;
        // For 17 to 127 bytes the loop reads 16-byte chunks from the start until l drops to 0 or
        // below; for len 40, l starts at 24 and two steps read bytes 0 to 31, while bytes 24 to 39
        // already went into c and d.
        std::ptrdiff_t l = static_cast<std::ptrdiff_t>(len) - 16;
        do
        {
            a ^= ShiftMix(Fetch64(s) * k1) * k1;
            a *= k1;
            b ^= a;
            c ^= ShiftMix(Fetch64(s + 8) * k1) * k1;
            c *= k1;
            d ^= c;
            s += 16;
            l -= 16;
        } while (l > 0);
    }
    a = HashLen16(a, c);
    b = HashLen16(d, b);
    return uint128(a ^ b, HashLen16(b, a));
}
}

std::uint32_t CityHash32(const char* s, std::size_t len)
{
    if (len <= 24)
        return len <= 12 ? (len <= 4 ? Hash32Len0to4(s, len) : Hash32Len5to12(s, len)) : Hash32Len13to24(s, len);

    uint32 h = static_cast<uint32>(len), g = c1 * static_cast<uint32>(len), f = g;
    uint32 a0 = Rotate32(Fetch32(s + len - 4) * c1, 17) * c2;
    uint32 a1 = Rotate32(Fetch32(s + len - 8) * c1, 17) * c2;
    uint32 a2 = Rotate32(Fetch32(s + len - 16) * c1, 17) * c2;
    uint32 a3 = Rotate32(Fetch32(s + len - 12) * c1, 17) * c2;
    uint32 a4 = Rotate32(Fetch32(s + len - 20) * c1, 17) * c2;
    h ^= a0;
    h = Rotate32(h, 19);
    h = h * 5 + 0xE6546B64;
    h ^= a2;
    h = Rotate32(h, 19);
    h = h * 5 + 0xE6546B64;
    g ^= a1;
    g = Rotate32(g, 19);
    g = g * 5 + 0xE6546B64;
    g ^= a3;
    g = Rotate32(g, 19);
    g = g * 5 + 0xE6546B64;
    f += a4;
    f = Rotate32(f, 19);
    f = f * 5 + 0xE6546B64;
    // len is at least 25 here, so iters is at least 1 and the do-while never counts down from 0;
    // for len 25 one step reads bytes 0 to 19, while the last 20 bytes were read above.
    std::size_t iters = (len - 1) / 20;
    do
    {
        uint32 b0 = Rotate32(Fetch32(s) * c1, 17) * c2;
        uint32 b1 = Fetch32(s + 4);
        uint32 b2 = Rotate32(Fetch32(s + 8) * c1, 17) * c2;
        uint32 b3 = Rotate32(Fetch32(s + 12) * c1, 17) * c2;
        uint32 b4 = Fetch32(s + 16);
        h ^= b0;
        h = Rotate32(h, 18);
        h = h * 5 + 0xE6546B64;
        f += b1;
        f = Rotate32(f, 19);
        f = f * c1;
        g += b2;
        g = Rotate32(g, 18);
        g = g * 5 + 0xE6546B64;
        h ^= b3 + b1;
        h = Rotate32(h, 19);
        h = h * 5 + 0xE6546B64;
        g ^= b4;
        g = Bswap32(g) * 5;
        h += b4 * 5;
        h = Bswap32(h);
        f += b0;
        Permute3(f, h, g);
        s += 20;
    } while (--iters != 0);
    g = Rotate32(g, 11) * c1;
    g = Rotate32(g, 17) * c1;
    f = Rotate32(f, 11) * c1;
    f = Rotate32(f, 17) * c1;
    h = Rotate32(h + g, 19);
    h = h * 5 + 0xE6546B64;
    h = Rotate32(h, 17) * c1;
    h = Rotate32(h + f, 19);
    h = h * 5 + 0xE6546B64;
    h = Rotate32(h, 17) * c1;
    return h;
}

std::uint64_t CityHash64(const char* s, std::size_t len)
{
    if (len <= 32)
    {
        if (len <= 16)
            return HashLen0to16(s, len);
        return HashLen17to32(s, len);
    }
    if (len <= 64)
        return HashLen33to64(s, len);

    // Longer inputs: hash the end first, then loop over 64-byte chunks keeping 56 bytes
    // of state in v, w, x, y and z.
    uint64 x = Fetch64(s + len - 40);
    uint64 y = Fetch64(s + len - 16) + Fetch64(s + len - 56);
    uint64 z = HashLen16(Fetch64(s + len - 48) + len, Fetch64(s + len - 24));
    // The last 64 bytes enter the state before the loop, so they are hashed even where the loop's
    // chunks overlap them.
    std::pair<uint64, uint64> v = WeakHashLen32WithSeeds(s + len - 64, len, z);
    std::pair<uint64, uint64> w = WeakHashLen32WithSeeds(s + len - 32, y + k1, x);
    x = x * k1 + Fetch64(s);

    // Rounds len - 1 down to a multiple of 64, the bytes the loop consumes: len 65 and len 128
    // both give 64 (one step), len 129 gives 128 (two steps).
    len = (len - 1) & ~static_cast<std::size_t>(63);
    do
    {
        x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
        y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + Fetch64(s + 40);
        z = Rotate(z + w.first, 33) * k1;
        v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z, HashLen16(v.second, w.second) + x);
}

std::uint64_t CityHash64WithSeed(const char* s, std::size_t len, std::uint64_t seed)
{
    return CityHash64WithSeeds(s, len, k2, seed);
}

std::uint64_t CityHash64WithSeeds(const char* s, std::size_t len, std::uint64_t seed0, std::uint64_t seed1)
{
    return HashLen16(CityHash64(s, len) - seed0, seed1);
}

uint128 CityHash128WithSeed(const char* s, std::size_t len, uint128 seed)
{
    // Below 128 bytes the seed goes to CityMurmur instead of the chunk loop.
    if (len < 128)
        return CityMurmur(s, len, seed);

    std::pair<uint64, uint64> v, w;
    uint64 x = Uint128Low64(seed);
    uint64 y = Uint128High64(seed);
    uint64 z = len * k1;
    v.first = Rotate(y ^ k1, 49) * k1 + Fetch64(s);
    v.second = Rotate(v.first, 42) * k1 + Fetch64(s + 8);
    w.first = Rotate(y + z, 35) * k1 + x;
    w.second = Rotate(x + Fetch64(s + 88), 53) * k1;

    // The inner loop of CityHash64, two chunks per step.
    do
    {
        for (int half = 0; half < 2; ++half)
        {
            x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
            y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
            x ^= w.second;
            y += v.first + Fetch64(s + 40);
            z = Rotate(z + w.first, 33) * k1;
            v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
            w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
            std::swap(z, x);
            s += 64;
        }
        // Each step consumes 128 bytes; the loop runs at least once, since len is 128 or more
        // here, and leaves len below 128.
        len -= 128;
    } while (len >= 128);
    x += Rotate(v.first + z, 49) * k0;
    y = y * k0 + Rotate(w.second, 37);
    z = z * k0 + Rotate(w.first, 27);
    w.first *= 9;
    v.first *= k0;
    // Up to four 32-byte chunks from the end of what is left.
    for (std::size_t tailDone = 0; tailDone < len;)
    {
        tailDone += 32;
        y = Rotate(x + y, 42) * k0 + v.second;
        w.first += Fetch64(s + len - tailDone + 16);
        x = x * k0 + w.first;
        z += w.second + Fetch64(s + len - tailDone);
        w.second += v.first;
        v = WeakHashLen32WithSeeds(s + len - tailDone, v.first + z, v.second);
        v.first *= k0;
    }
    // Two different 56-byte-to-8-byte hashes make the 16-byte result.
    x = HashLen16(x, v.first);
    y = HashLen16(y + z, w.first);
    return uint128(HashLen16(x + v.second, w.second) + y, HashLen16(x + w.second, y + v.second));
}

uint128 CityHash128(const char* s, std::size_t len)
{
    // From 16 bytes on, the first 16 bytes become the seed and only the rest is hashed, so inputs
    // of 16 to 143 bytes reach CityMurmur; shorter ones use the fixed seed k0, k1.
    return len >= 16 ? CityHash128WithSeed(s + 16, len - 16, uint128(Fetch64(s), Fetch64(s + 8) + k0))
                     : CityHash128WithSeed(s, len, uint128(k0, k1));
}
