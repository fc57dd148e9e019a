/*
 * Implements the bulk operations on raw block arrays, using whole-block or four-block steps where
 * alignment and aliasing allow and the header's single-bit helpers for the rest.
 */
#include "runtime/utilities/BitSetUtility.h"

#include "runtime/allocator/Allocation.h"

#include <cstring>
#include <emmintrin.h>

namespace BitSetUtility
{
std::uint32_t* CreateBitSet(std::uint32_t bitCount, MemLabelId label)
{
    const std::size_t bytes = static_cast<std::size_t>(GetNumberOfBlocks(bitCount)) * sizeof(std::uint32_t);
    auto* bits = static_cast<std::uint32_t*>(PLX_MALLOC_ALIGNED(label, bytes, 16));
    // A bit count of 0 gives a size of 0; the fill is then skipped and whatever the allocator
    // returns is handed back.
    if (bits != nullptr && bytes != 0)
        std::memset(bits, 0, bytes);
    return bits;
}

void DestroyBitSet(std::uint32_t*& bits, MemLabelId label)
{
    if (bits != nullptr)
        PLX_FREE(label, bits);
    bits = nullptr;
}

void InitBitSet(std::uint32_t* bits, std::uint32_t bitCount)
{
    const std::uint32_t blocks = GetNumberOfBlocks(bitCount);
    if (blocks != 0)
        std::memset(bits, 0, blocks * sizeof(std::uint32_t));
}

void CopyBitSet(const std::uint32_t* source, std::uint32_t bitCount, std::uint32_t* destination)
{
    const std::uint32_t blocks = GetNumberOfBlocks(bitCount);
    if (blocks != 0 && source != destination)
        std::memmove(destination, source, blocks * sizeof(std::uint32_t));
}

void AndNotBitSet(const std::uint32_t* source, std::uint32_t bitCount, std::uint32_t* destination)
{
    const std::uint32_t blocks = GetNumberOfBlocks(bitCount);
    std::uint32_t i = 0;
    // Four blocks per step when the two sets cannot alias within a step; the result is
    // that of the block-by-block loop.
    const bool disjoint = source + blocks <= destination || destination + blocks <= source;
    // When source and destination are the same array the ranges are not disjoint, so every block
    // goes through the scalar loop, which then clears the whole set.
    if (disjoint)
    {
        for (; i + 4 <= blocks; i += 4)
        {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
            // _mm_andnot_si128 computes NOT s AND d, hence the order of its arguments.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_andnot_si128(s, d));
        }
    }
    for (; i < blocks; ++i)
        destination[i] &= ~source[i];
}

void SetBits(std::uint32_t* bits, std::uint32_t first, std::uint32_t count, bool value)
{
    std::uint32_t i = first;
    const std::uint32_t end = first + count;
    // Leading bits up to a block boundary, whole blocks, then the trailing bits.
    for (; i < end && (i & 31u) != 0; ++i)
        value ? SetBit(bits, i) : ClearBit(bits, i);
    for (; i + 32 <= end; i += 32)
        bits[i >> 5] = value ? 0xFFFFFFFFu : 0u;
    for (; i < end; ++i)
        value ? SetBit(bits, i) : ClearBit(bits, i);
}

static inline void CopyOneBit(const std::uint32_t* source, std::uint32_t from, std::uint32_t* destination,
                              std::uint32_t to)
{
    if (IsBitSet(source, from))
        SetBit(destination, to);
    else
        ClearBit(destination, to);
}

void CopyBits(const std::uint32_t* source, std::uint32_t sourceFirst, std::uint32_t count,
              std::uint32_t* destination, std::uint32_t destinationFirst)
{
    std::uint32_t done = 0;
    // Whole blocks can be copied only when both starts sit at the same position in a block;
    // sourceFirst 5 and destinationFirst 37 share position 5, so 27 bits go singly before the
    // block copies. Other cases, and counts below 64, copy bit by bit.
    if (count > 63 && (sourceFirst & 31u) == (destinationFirst & 31u))
    {
        // Same phase: bits up to the block boundary, whole blocks, then the tail.
        for (; done < count && ((sourceFirst + done) & 31u) != 0; ++done)
            CopyOneBit(source, sourceFirst + done, destination, destinationFirst + done);
        for (; done + 32 <= count; done += 32)
            destination[(destinationFirst + done) >> 5] = source[(sourceFirst + done) >> 5];
    }
    for (; done < count; ++done)
        CopyOneBit(source, sourceFirst + done, destination, destinationFirst + done);
}

void MoveBits(std::uint32_t* bits, std::uint32_t from, std::uint32_t count, std::uint32_t to)
{
    if (from < to)
    {
        // Moving up copies from the last bit down, so each source bit is read before an
        // overlapping destination write reaches it; moving down goes forward for the same reason.
        for (std::uint32_t i = count; i-- > 0;)
            CopyOneBit(bits, from + i, bits, to + i);
    }
    else
    {
        for (std::uint32_t i = 0; i < count; ++i)
            CopyOneBit(bits, from + i, bits, to + i);
    }
}
} // namespace BitSetUtility
