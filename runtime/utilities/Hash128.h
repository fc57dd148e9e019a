#pragma once
// The engine's 128-bit hash value. Every 128-bit hash the engine computes from bytes is
// made by SpookyHash (SpookyHash.h); this type only holds, orders, prints and parses it.
// The same 16 bytes are read as bytes, as four 32-bit words or as two 64-bit words, each
// word little-endian, so the text form (bytes in order) and the order (64-bit words) are
// the same on every machine that stores a hash.

#include "runtime/containers/String.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "Hash128 word views assume a little-endian machine");

struct Hash128
{
    union
    {
        std::uint8_t u8[16];
        std::uint32_t u32[4];
        std::uint64_t u64[2];
    } hashData;

    Hash128() { Reset(); }
    // Copies the first min(length, 16) bytes and zeroes the rest.
    Hash128(const void* data, std::size_t length) { SetData(data, length); }

    void Reset()
    {
        hashData.u64[0] = 0;
        hashData.u64[1] = 0;
    }
    void SetData(const void* data, std::size_t length)
    {
        Reset();
        std::memcpy(hashData.u8, data, length < 16 ? length : 16);
    }

    // Folds the hash into a 32-bit code for hash tables.
    std::uint32_t PackToUInt32() const
    {
        return hashData.u32[0] ^ hashData.u32[1] ^ hashData.u32[2] ^ hashData.u32[3];
    }

    bool operator==(const Hash128& o) const
    {
        return hashData.u64[0] == o.hashData.u64[0] && hashData.u64[1] == o.hashData.u64[1];
    }
    bool operator!=(const Hash128& o) const { return !(*this == o); }
    // Orders by the first 64-bit word, then the second; every sorted container keyed by
    // Hash128 relies on this order.
    bool operator<(const Hash128& o) const
    {
        if (hashData.u64[0] != o.hashData.u64[0])
            return hashData.u64[0] < o.hashData.u64[0];
        return hashData.u64[1] < o.hashData.u64[1];
    }

    // Sixteen "UInt8" fields "bytes[0]" to "bytes[15]", no alignment after the last.
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(Hash128) == 16, "Hash128 is 16 bytes");

template <class TransferFunction>
void Hash128::Transfer(TransferFunction& transfer)
{
    static const char* const kFieldNames[16] = {
        "bytes[0]", "bytes[1]", "bytes[2]",  "bytes[3]",  "bytes[4]",  "bytes[5]",  "bytes[6]",  "bytes[7]",
        "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
    for (int i = 0; i < 16; ++i)
        transfer.Transfer(hashData.u8[i], kFieldNames[i]);
}

// The 32 lowercase hexadecimal digits of the hash: bytes in order, high nibble first.
core::string Hash128ToString(const Hash128& hash);
// The same text for the hash whose 32-bit words 0 to 3 are these values.
core::string Hash128ToString(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2, std::uint32_t word3);

// Parses up to 32 hexadecimal digits, two per byte; characters that are not hexadecimal
// digits count as 0, bytes not reached stay 0. Never fails.
Hash128 StringToHash128(const char* text, std::size_t length);
Hash128 StringToHash128(const core::string& text);
