#include "runtime/geometry/RadixSorter.h"

#include "runtime/allocator/Allocation.h"

#include <cstring>
#include <utility>

RadixSorter::RadixSorter()
    : m_Histogram(static_cast<std::uint32_t*>(PLX_MALLOC(kMemGeometry, 1024 * sizeof(std::uint32_t)))),
      m_Offset(static_cast<std::uint32_t*>(PLX_MALLOC(kMemGeometry, 256 * sizeof(std::uint32_t)))),
      m_CurrentSize(0), m_Indices(nullptr), m_Indices2(nullptr)
{
}

RadixSorter::~RadixSorter()
{
    PLX_FREE(kMemGeometry, m_Indices2);
    PLX_FREE(kMemGeometry, m_Indices);
    PLX_FREE(kMemGeometry, m_Offset);
    PLX_FREE(kMemGeometry, m_Histogram);
}

void RadixSorter::ResetIndices()
{
    for (std::uint32_t i = 0; i < m_CurrentSize; ++i)
        m_Indices[i] = i;
}

RadixSorter& RadixSorter::Sort(const std::uint32_t* keys, std::uint32_t count, bool signedKeys)
{
    if (count == 0)
        return *this;

    if (count > m_CurrentSize)
    {
        PLX_FREE(kMemGeometry, m_Indices2);
        PLX_FREE(kMemGeometry, m_Indices);
        m_Indices = static_cast<std::uint32_t*>(PLX_MALLOC(kMemGeometry, count * sizeof(std::uint32_t)));
        m_Indices2 = static_cast<std::uint32_t*>(PLX_MALLOC(kMemGeometry, count * sizeof(std::uint32_t)));
        m_CurrentSize = count;
        ResetIndices();
    }
    else if (count < m_CurrentSize)
    {
        // The index arrays always hold a permutation of their whole size. Its first count
        // entries are usable only when they index these keys (they then are a permutation
        // of them); otherwise they would read past the keys, so the order starts afresh.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (m_Indices[i] >= count)
            {
                ResetIndices();
                break;
            }
        }
        // The passes rewrite only the first count entries; both arrays share the rest.
        std::memcpy(m_Indices2 + count, m_Indices + count, (m_CurrentSize - count) * sizeof(std::uint32_t));
    }

    std::memset(m_Histogram, 0, 1024 * sizeof(std::uint32_t));
    std::uint32_t* h0 = m_Histogram;
    std::uint32_t* h1 = m_Histogram + 256;
    std::uint32_t* h2 = m_Histogram + 512;
    std::uint32_t* h3 = m_Histogram + 768;

    // One pass: all four histograms, and whether the kept order already sorts the keys.
    bool sorted = true;
    if (signedKeys)
    {
        std::int32_t previous = static_cast<std::int32_t>(keys[m_Indices[0]]);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint32_t k = keys[i];
            h0[k & 0xFF]++;
            h1[(k >> 8) & 0xFF]++;
            h2[(k >> 16) & 0xFF]++;
            h3[k >> 24]++;
            const std::int32_t current = static_cast<std::int32_t>(keys[m_Indices[i]]);
            sorted = sorted && current >= previous;
            previous = current;
        }
    }
    else
    {
        std::uint32_t previous = keys[m_Indices[0]];
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint32_t k = keys[i];
            h0[k & 0xFF]++;
            h1[(k >> 8) & 0xFF]++;
            h2[(k >> 16) & 0xFF]++;
            h3[k >> 24]++;
            const std::uint32_t current = keys[m_Indices[i]];
            sorted = sorted && current >= previous;
            previous = current;
        }
    }
    if (sorted)
        return *this;

    std::uint32_t negatives = 0;
    if (signedKeys)
        for (int i = 128; i < 256; ++i)
            negatives += h3[i];

    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(keys);
    for (int pass = 0; pass < 4; ++pass)
    {
        const std::uint32_t* counters = m_Histogram + 256 * pass;

        // All keys share this byte when the first counter in use holds them all.
        int first = 0;
        while (counters[first] == 0)
            ++first;
        if (counters[first] == count)
            continue;

        if (pass == 3 && signedKeys)
        {
            // Keys with the top bit set come first.
            m_Offset[0] = negatives;
            for (int i = 1; i < 128; ++i)
                m_Offset[i] = m_Offset[i - 1] + counters[i - 1];
            m_Offset[128] = 0;
            for (int i = 129; i < 256; ++i)
                m_Offset[i] = m_Offset[i - 1] + counters[i - 1];
        }
        else
        {
            m_Offset[0] = 0;
            for (int i = 1; i < 256; ++i)
                m_Offset[i] = m_Offset[i - 1] + counters[i - 1];
        }

        // Keys are little-endian words: byte p of key i is at 4 i + p.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint32_t index = m_Indices[i];
            const std::uint8_t b = bytes[4 * static_cast<std::size_t>(index) + pass];
            m_Indices2[m_Offset[b]++] = index;
        }
        std::swap(m_Indices, m_Indices2);
    }
    return *this;
}

RadixSorter& RadixSorter::Sort(const float* keys, std::uint32_t count)
{
    // Map the floats onto unsigned keys of the same order: negative values have all bits
    // flipped (larger magnitudes become smaller keys), the others only the sign bit.
    constexpr std::uint32_t kStackKeys = 1999 / sizeof(std::uint32_t);
    std::uint32_t stackKeys[kStackKeys];
    std::uint32_t* mapped = count <= kStackKeys
                                ? stackKeys
                                : static_cast<std::uint32_t*>(PLX_MALLOC(kMemTempAlloc, count * sizeof(std::uint32_t)));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &keys[i], sizeof(bits));
        mapped[i] = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    }
    // The optimiser cannot see that every one of the first count keys was just written.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    Sort(mapped, count, false);
#pragma GCC diagnostic pop
    if (mapped != stackKeys)
        PLX_FREE(kMemTempAlloc, mapped);
    return *this;
}
