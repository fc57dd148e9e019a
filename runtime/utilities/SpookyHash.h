#pragma once
// SpookyHash V2, the published 128-bit non-cryptographic hash. It makes every Hash128 the
// engine computes from bytes: a fresh hash passes two zero seeds, and chained hashes pass
// the two halves of the previous result as seeds, so a combined hash depends on the order
// of its parts. Input is read as little-endian words; any alignment is accepted.

#include <cstddef>
#include <cstdint>

class SpookyHash
{
public:
    // Reads *hash1 and *hash2 as seeds and overwrites them with the two 64-bit halves of
    // the hash of length bytes at message.
    static void Hash128(const void* message, std::size_t length, std::uint64_t* hash1, std::uint64_t* hash2);

    // Incremental form: Init, any number of Update calls, Final give the same halves as
    // one Hash128 call over the concatenated pieces with the same seeds.
    void Init(std::uint64_t seed1, std::uint64_t seed2);
    void Update(const void* message, std::size_t length);
    void Final(std::uint64_t* hash1, std::uint64_t* hash2);

private:
    static constexpr std::size_t kNumVars = 12;
    static constexpr std::size_t kBlockSize = kNumVars * 8;
    static constexpr std::size_t kBufSize = 2 * kBlockSize;

    static void Short(const void* message, std::size_t length, std::uint64_t* hash1, std::uint64_t* hash2);

    std::uint64_t m_Data[2 * kNumVars];
    std::uint64_t m_State[kNumVars];
    std::size_t m_Length;
    std::uint8_t m_Remainder;
};
