#pragma once
// Stand-in for the global shader keyword table of the shader runtime until shaders and
// materials land: keyword names get indices in registration order, and a keyword set is a
// 256-bit mask over those indices. Replaced when the shader runtime lands; the names stay.

#include <cstdint>

inline constexpr int kMaxShaderKeywords = 256;

class ShaderKeywordSet
{
public:
    // Indices at or past kMaxShaderKeywords are ignored.
    void Enable(int index)
    {
        if (index >= 0 && index < kMaxShaderKeywords)
            m_Bits[index / 64] |= std::uint64_t(1) << (index % 64);
    }
    bool IsEnabled(int index) const
    {
        return index >= 0 && index < kMaxShaderKeywords && (m_Bits[index / 64] >> (index % 64) & 1) != 0;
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
    bool IsEmpty() const
    {
        for (int i = 0; i < kWords; ++i)
            if (m_Bits[i] != 0)
                return false;
        return true;
    }

private:
    static constexpr int kWords = kMaxShaderKeywords / 64;
    std::uint64_t m_Bits[kWords] = {};
};

namespace keywords
{
// The index of the keyword, added when new (any thread; the table takes a lock). Names past
// the table's capacity get -1.
int Create(const char* name);
} // namespace keywords
