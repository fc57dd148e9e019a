#pragma once
// Raw bit sets: plain arrays of 32-bit blocks whose bit count the caller keeps. They serve
// where a set is indexed by a dense number and must live without a container object (the
// handle-indexed side arrays, per-renderer state bits, scratch sets). Bit i is bit i % 32
// of block i / 32, bit 0 the least significant. Bits of the last block past the count
// exist and take part in every whole-block operation. No shared state: callers
// synchronise access to a set themselves.

#include "runtime/allocator/MemLabelId.h"

#include <cstdint>

namespace BitSetUtility
{
// (bitCount + 31) / 32.
inline std::uint32_t GetNumberOfBlocks(std::uint32_t bitCount)
{
    return (bitCount + 31u) / 32u;
}

inline bool IsBitSet(const std::uint32_t* bits, std::uint32_t index)
{
    return (bits[index >> 5] & (1u << (index & 31u))) != 0;
}
inline void SetBit(std::uint32_t* bits, std::uint32_t index)
{
    bits[index >> 5] |= 1u << (index & 31u);
}
inline void ClearBit(std::uint32_t* bits, std::uint32_t index)
{
    bits[index >> 5] &= ~(1u << (index & 31u));
}

// A zero-filled set of bitCount bits, 16-byte aligned, allocated under label.
std::uint32_t* CreateBitSet(std::uint32_t bitCount, MemLabelId label);
// Frees the set under label and nulls the pointer; a null set only stays null.
void DestroyBitSet(std::uint32_t*& bits, MemLabelId label);

// Every block of the set to zero.
void InitBitSet(std::uint32_t* bits, std::uint32_t bitCount);
// Every block of source into destination.
void CopyBitSet(const std::uint32_t* source, std::uint32_t bitCount, std::uint32_t* destination);
// destination = destination AND NOT source, block by block (source may be destination).
void AndNotBitSet(const std::uint32_t* source, std::uint32_t bitCount, std::uint32_t* destination);

// Sets (value true) or clears the count bits starting at bit first.
void SetBits(std::uint32_t* bits, std::uint32_t first, std::uint32_t count, bool value);
// Copies count bits from source (starting at sourceFirst) to destination (starting at
// destinationFirst); the two sets must not overlap.
void CopyBits(const std::uint32_t* source, std::uint32_t sourceFirst, std::uint32_t count,
              std::uint32_t* destination, std::uint32_t destinationFirst);
// Copies count bits within one set from bit from to bit to; overlapping ranges move
// correctly.
void MoveBits(std::uint32_t* bits, std::uint32_t from, std::uint32_t count, std::uint32_t to);
} // namespace BitSetUtility
