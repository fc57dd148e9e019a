#pragma once
// A sorted table from parameter names to built-in indices, searched by binary search. Several
// names may share an index (synonyms, array names); for array-valued built-ins the table also
// keeps the array size of each index. Built once at start-up, then only read, from any
// thread, without a lock.

#include "runtime/containers/DynamicArray.h"

#include <cstdint>

class ParamNameLookup
{
public:
    struct Entry
    {
        const char* name; // a constant text, never freed
        std::int32_t index;
    };

    ParamNameLookup();

    // Replaces the entries with (names[i], i) for i below count; with array sizes, sizes the
    // array-size table to count with every entry 1.
    void AddBuiltinNames(const char* const* names, int count, bool withArraySizes);
    // Adds one more name for an index.
    void AddName(const char* name, int index);
    // Adds an array name for its first index and records the array's size there.
    void AddArrayName(const char* name, int firstIndex, int arraySize);
    // Sorts the entries by strcmp of their names; lookups need it first.
    void Sort();

    // True when the name (exact, case-sensitive) is present; writes the index only then, and
    // only when the pointer is not null.
    bool Find(const char* name, int* outIndex) const;
    // 1 for indices outside the array-size table.
    int GetArraySize(int index) const;

private:
    dynamic_array<Entry> m_Entries;
    dynamic_array<std::uint16_t> m_ArraySizes;
};
