#pragma once
// Least-significant-byte-first radix sort of 32-bit keys with temporal coherence. The keys
// are never moved: the sorter produces the permutation that lists them in ascending order,
// and keeps it between calls. Each sort starts from the kept permutation, so already
// sorted input costs one pass over the keys, and successive sorts by several keys give a
// stable multi-key order (the key sorted last is the most significant).
//
// Four passes of 8 bits; a pass in which all keys share the byte costs nothing. The
// histograms and offsets are allocated once per sorter.

#include <cstdint>

class RadixSorter
{
public:
    RadixSorter();
    ~RadixSorter();
    RadixSorter(const RadixSorter&) = delete;
    RadixSorter& operator=(const RadixSorter&) = delete;

    // Sorts count keys (signed or unsigned comparison); returns the sorter so that sorts
    // chain. Equal keys keep their order from the permutation the call started with.
    RadixSorter& Sort(const std::uint32_t* keys, std::uint32_t count, bool signedKeys = true);
    // IEEE single-precision keys; negative values come first.
    RadixSorter& Sort(const float* keys, std::uint32_t count);

    // The permutation: GetRanks()[i] is the index of the i-th smallest key.
    const std::uint32_t* GetRanks() const { return m_Indices; }
    std::uint32_t GetCurrentSize() const { return m_CurrentSize; }
    // Sets the permutation to 0, 1, ..., current size - 1.
    void ResetIndices();

private:
    std::uint32_t* m_Histogram; // four histograms of 256 counters, byte 0 first
    std::uint32_t* m_Offset;    // write positions of one pass
    std::uint32_t m_CurrentSize;
    std::uint32_t* m_Indices;
    std::uint32_t* m_Indices2;
};
