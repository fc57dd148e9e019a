/*
 * Manages the bitset's storage: construction, copy and move, resizing, and whole-word queries.
 * Every block is allocated and freed under the object's own memory label. Free releases the block
 * but leaves the counts for the caller to set. resize and set_all end with ClearUnusedBits, so
 * bits past the bit count stay 0 and count, any and operator== can work on whole words.
 */
#include "runtime/containers/DynamicBitset.h"
#include "runtime/allocator/Allocation.h"

#include <bit>
#include <cstring>
#include <utility>

dynamic_bitset::dynamic_bitset(size_type bits, bool value, MemLabelId label) : dynamic_bitset(label)
{
    resize(bits, value);
}

// The copy starts empty under the source's label, so copy assignment then allocates under that
// label.
dynamic_bitset::dynamic_bitset(const dynamic_bitset& other) : dynamic_bitset(other.m_Label)
{
    *this = other;
}

dynamic_bitset::dynamic_bitset(dynamic_bitset&& other) noexcept
    : m_Label(other.m_Label), m_Words(other.m_Words), m_BitCount(other.m_BitCount), m_WordCount(other.m_WordCount)
{
    // The moved-from object is left empty but keeps its label, so it can still be reused or
    // destroyed.
    other.m_Words = nullptr;
    other.m_BitCount = 0;
    other.m_WordCount = 0;
}

dynamic_bitset& dynamic_bitset::operator=(const dynamic_bitset& other)
{
    if (this == &other)
        return *this;
    // Storage is reused when the word counts match. Otherwise it is reallocated under this
    // object's label, which copy assignment never changes.
    if (m_WordCount != other.m_WordCount)
    {
        Free();
        if (other.m_WordCount != 0)
            m_Words = static_cast<word_type*>(malloc_internal(other.m_WordCount * sizeof(word_type), alignof(word_type),
                                                              m_Label, kAllocateOptionNone, __FILE__, __LINE__));
    }
    if (other.m_WordCount != 0)
        std::memcpy(m_Words, other.m_Words, other.m_WordCount * sizeof(word_type));
    m_BitCount = other.m_BitCount;
    m_WordCount = other.m_WordCount;
    return *this;
}

dynamic_bitset& dynamic_bitset::operator=(dynamic_bitset&& other) noexcept
{
    if (this != &other)
    {
        Free();
        // The label moves with the words because they must later be freed under the label they
        // were allocated with.
        m_Label = other.m_Label;
        m_Words = std::exchange(other.m_Words, nullptr);
        m_BitCount = std::exchange(other.m_BitCount, 0);
        m_WordCount = std::exchange(other.m_WordCount, 0);
    }
    return *this;
}

dynamic_bitset::~dynamic_bitset()
{
    Free();
}

void dynamic_bitset::Free()
{
    if (m_Words != nullptr)
        free_alloc_internal(m_Words, m_Label);
    m_Words = nullptr;
}

void dynamic_bitset::resize(size_type n, bool value)
{
    if (n == m_BitCount)
        return;
    if (n == 0)
    {
        Free();
        m_BitCount = 0;
        m_WordCount = 0;
        return;
    }
    // For example, n = 40 gives (40 + 31) / 32 = 2 words.
    const size_type newWordCount = WordsFor(n);
    word_type* words = static_cast<word_type*>(malloc_internal(newWordCount * sizeof(word_type), alignof(word_type),
                                                               m_Label, kAllocateOptionNone, __FILE__, __LINE__));
    // Shrinking copies only the leading words. Stale bits above n in the last word are cleared by
    // ClearUnusedBits at the end.
    if (n < m_BitCount)
        std::memcpy(words, m_Words, newWordCount * sizeof(word_type));
    else
    {
        if (m_WordCount != 0)
            std::memcpy(words, m_Words, m_WordCount * sizeof(word_type));
        const word_type fill = value ? ~word_type(0) : word_type(0);
        for (size_type w = m_WordCount; w < newWordCount; ++w)
            words[w] = fill;
        // The rest of the old last word, which the invariant kept at 0.
        const size_type oldEnd = m_WordCount * kBitsPerWord;
        // Growing from 40 to 100 bits with value true fills words 2 and 3 with ones, then sets
        // bits 40 to 63 of word 1 one at a time.
        for (size_type i = m_BitCount; i < oldEnd; ++i)
        {
            if (value)
                words[i / kBitsPerWord] |= Mask(i);
            else
                words[i / kBitsPerWord] &= ~Mask(i);
        }
    }
    // The old block is freed only after its words have been copied out.
    Free();
    m_Words = words;
    m_BitCount = n;
    m_WordCount = newWordCount;
    ClearUnusedBits();
}

void dynamic_bitset::ClearUnusedBits()
{
    // With 40 bits, used = 8 and the last word is masked with 0xFF. A multiple of 32 gives used =
    // 0, and no mask is needed.
    const size_type used = m_BitCount % kBitsPerWord;
    if (m_WordCount != 0 && used != 0)
        m_Words[m_WordCount - 1] &= (word_type(1) << used) - 1;
}

void dynamic_bitset::set_all(bool value)
{
    if (m_WordCount == 0)
        return;
    std::memset(m_Words, value ? 0xFF : 0, m_WordCount * sizeof(word_type));
    ClearUnusedBits();
}

dynamic_bitset::size_type dynamic_bitset::count() const
{
    size_type n = 0;
    for (size_type w = 0; w < m_WordCount; ++w)
        n += static_cast<size_type>(std::popcount(m_Words[w]));
    return n;
}

bool dynamic_bitset::any() const
{
    for (size_type w = 0; w < m_WordCount; ++w)
        if (m_Words[w] != 0)
            return true;
    return false;
}

bool dynamic_bitset::operator==(const dynamic_bitset& other) const
{
    // Equal bit counts imply equal word counts, and whole-word comparison holds because unused
    // bits are always 0.
    return m_BitCount == other.m_BitCount &&
           (m_WordCount == 0 || std::memcmp(m_Words, other.m_Words, m_WordCount * sizeof(word_type)) == 0);
}
