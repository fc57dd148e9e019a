/*
 * Maps parameter names to built-in indices through a list of name/index entries that is sorted
 * once and then binary-searched. An optional parallel table, indexed by built-in index, holds
 * array sizes.
 */
#include "runtime/gfxdevice/ParamNameLookup.h"

#include <algorithm>
#include <cstring>

ParamNameLookup::ParamNameLookup() : m_Entries(kMemGfxDevice), m_ArraySizes(kMemGfxDevice)
{
}

// Replaces all entries. The array-size table is reset only when withArraySizes is set; otherwise
// any earlier table stays.
void ParamNameLookup::AddBuiltinNames(const char* const* names, int count, bool withArraySizes)
{
    m_Entries.clear();
    m_Entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        m_Entries.push_back(Entry{names[i], i});
    if (withArraySizes)
    {
        m_ArraySizes.clear();
        m_ArraySizes.resize_initialized(static_cast<std::size_t>(count), 1);
    }
}

void ParamNameLookup::AddName(const char* name, int index)
{
    m_Entries.push_back(Entry{name, index});
}

void ParamNameLookup::AddArrayName(const char* name, int firstIndex, int arraySize)
{
    AddName(name, firstIndex);
    // The size is recorded only when the index lies inside the array-size table; otherwise only
    // the name is added.
    if (firstIndex >= 0 && static_cast<std::size_t>(firstIndex) < m_ArraySizes.size())
        m_ArraySizes[static_cast<std::size_t>(firstIndex)] = static_cast<std::uint16_t>(arraySize);
}

void ParamNameLookup::Sort()
{
    // Entries are ordered by strcmp, which Find relies on, so names added after Sort are not found
    // until Sort runs again.
    std::sort(m_Entries.begin(), m_Entries.end(),
              [](const Entry& a, const Entry& b) { return std::strcmp(a.name, b.name) < 0; });
}

bool ParamNameLookup::Find(const char* name, int* outIndex) const
{
    if (name == nullptr)
        return false;
    const Entry* found = std::lower_bound(m_Entries.begin(), m_Entries.end(), name,
                                          [](const Entry& e, const char* n) { return std::strcmp(e.name, n) < 0; });
    // lower_bound yields the first entry not below the name. Only an exact match counts, and among
    // duplicate names the first in sorted order wins.
    if (found == m_Entries.end() || std::strcmp(found->name, name) != 0)
        return false;
    if (outIndex != nullptr)
        *outIndex = found->index;
    return true;
}

int ParamNameLookup::GetArraySize(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_ArraySizes.size())
        return 1;
    return m_ArraySizes[static_cast<std::size_t>(index)];
}
