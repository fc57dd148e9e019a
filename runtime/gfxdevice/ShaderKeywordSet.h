#pragma once
// A set of shader keywords: 256 bits, keyword index i being bit (i mod 64) of word (i / 64).
// Plain data, copied by value between threads; enabling, comparing and hashing never
// allocate.

#include <bit>
#include <cstdint>

inline constexpr int kMaxShaderKeywords = 256;

class ShaderKeywordSet
{
public:
    // Indices outside 0 to 255 are ignored.
    void Enable(int index)
    {
        if (IsInRange(index))
            m_Bits[index / 64] |= std::uint64_t(1) << (index % 64);
    }
    void Disable(int index)
    {
        if (IsInRange(index))
            m_Bits[index / 64] &= ~(std::uint64_t(1) << (index % 64));
    }
    bool IsEnabled(int index) const { return IsInRange(index) && (m_Bits[index / 64] >> (index % 64) & 1) != 0; }
    void Reset()
    {
        for (std::uint64_t& word : m_Bits)
            word = 0;
    }
    void Union(const ShaderKeywordSet& other)
    {
        for (int i = 0; i < kWords; ++i)
            m_Bits[i] |= other.m_Bits[i];
    }
    bool Intersects(const ShaderKeywordSet& other) const
    {
        for (int i = 0; i < kWords; ++i)
            if ((m_Bits[i] & other.m_Bits[i]) != 0)
                return true;
        return false;
    }
    bool IsEmpty() const { return (m_Bits[0] | m_Bits[1] | m_Bits[2] | m_Bits[3]) == 0; }
    int CountEnabled() const
    {
        int count = 0;
        for (std::uint64_t word : m_Bits)
            count += std::popcount(word);
        return count;
    }
    // XXH32 of the four words with the engine's seed.
    std::uint32_t GetHash() const;

    const std::uint64_t* GetWords() const { return m_Bits; }

    bool operator==(const ShaderKeywordSet& o) const
    {
        return m_Bits[0] == o.m_Bits[0] && m_Bits[1] == o.m_Bits[1] && m_Bits[2] == o.m_Bits[2] &&
               m_Bits[3] == o.m_Bits[3];
    }
    bool operator!=(const ShaderKeywordSet& o) const { return !(*this == o); }

private:
    static constexpr int kWords = kMaxShaderKeywords / 64;
    static bool IsInRange(int index) { return index >= 0 && index < kMaxShaderKeywords; }
    std::uint64_t m_Bits[kWords] = {};
};
