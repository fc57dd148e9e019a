#pragma once
// dynamic_bitset: a resizable set of bits in 32-bit words. Bit i is bit i % 32 (from the
// least significant) of word i / 32; bits at or above the bit count in the last word are
// always 0, so whole words can be compared and counted. Not thread-safe.

#include "runtime/allocator/MemLabelId.h"

#include <cstddef>
#include <cstdint>

class dynamic_bitset
{
public:
    using size_type = std::size_t;
    using word_type = std::uint32_t;
    static constexpr size_type kBitsPerWord = 32;

    dynamic_bitset() : dynamic_bitset(kMemDynamicArray) {}
    explicit dynamic_bitset(MemLabelId label) : m_Label(label), m_Words(nullptr), m_BitCount(0), m_WordCount(0) {}
    dynamic_bitset(size_type bits, bool value, MemLabelId label = kMemDynamicArray);
    dynamic_bitset(const dynamic_bitset& other);
    dynamic_bitset(dynamic_bitset&& other) noexcept;
    dynamic_bitset& operator=(const dynamic_bitset& other);
    dynamic_bitset& operator=(dynamic_bitset&& other) noexcept;
    ~dynamic_bitset();

    // Bits from the old count up are set to value; n = 0 frees the words.
    void resize(size_type n, bool value = false);

    bool test(size_type i) const { return (m_Words[i / kBitsPerWord] & Mask(i)) != 0; }
    bool operator[](size_type i) const { return test(i); }
    void set(size_type i) { m_Words[i / kBitsPerWord] |= Mask(i); }
    void set(size_type i, bool value) { value ? set(i) : reset(i); }
    void reset(size_type i) { m_Words[i / kBitsPerWord] &= ~Mask(i); }
    void flip(size_type i) { m_Words[i / kBitsPerWord] ^= Mask(i); }
    // Sets or clears every bit.
    void set_all(bool value);
    // Number of set bits.
    size_type count() const;
    bool any() const;

    size_type size() const { return m_BitCount; }
    bool empty() const { return m_BitCount == 0; }
    size_type word_count() const { return m_WordCount; }
    const word_type* words() const { return m_Words; }
    MemLabelId get_memory_label() const { return m_Label; }

    bool operator==(const dynamic_bitset& other) const;

private:
    static word_type Mask(size_type i) { return word_type(1) << (i % kBitsPerWord); }
    static size_type WordsFor(size_type bits) { return (bits + kBitsPerWord - 1) / kBitsPerWord; }
    void ClearUnusedBits();
    void Free();

    MemLabelId m_Label;
    word_type* m_Words;
    size_type m_BitCount;
    size_type m_WordCount;
};
