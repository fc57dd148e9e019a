#pragma once
// CityHash version 1.1 (the release with CityHash32), the published non-cryptographic
// string hash. CityHash64 keys a few of the engine's hash tables; its value must stay the
// same on every build, so input is always read as unaligned little-endian words.

#include <cstddef>
#include <cstdint>
#include <utility>

typedef std::pair<std::uint64_t, std::uint64_t> uint128;

inline std::uint64_t Uint128Low64(const uint128& x)
{
    return x.first;
}
inline std::uint64_t Uint128High64(const uint128& x)
{
    return x.second;
}

std::uint64_t CityHash64(const char* s, std::size_t len);
std::uint64_t CityHash64WithSeed(const char* s, std::size_t len, std::uint64_t seed);
std::uint64_t CityHash64WithSeeds(const char* s, std::size_t len, std::uint64_t seed0, std::uint64_t seed1);
uint128 CityHash128(const char* s, std::size_t len);
uint128 CityHash128WithSeed(const char* s, std::size_t len, uint128 seed);
std::uint32_t CityHash32(const char* s, std::size_t len);

// Hashes 128 input bits down to 64 bits of output.
inline std::uint64_t Hash128to64(const uint128& x)
{
    const std::uint64_t kMul = 0x9DDFEA08EB382D69ull;
    std::uint64_t a = (Uint128Low64(x) ^ Uint128High64(x)) * kMul;
    a ^= (a >> 47);
    std::uint64_t b = (Uint128High64(x) ^ a) * kMul;
    b ^= (b >> 47);
    b *= kMul;
    return b;
}
