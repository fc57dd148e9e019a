#pragma once
// The property names a pass's programs and state read, kept sorted and without repeats so
// that a look-up is a binary search. Programs add to it while they compile, on any thread,
// so the array sits behind the device vocabulary's spin reader-writer lock.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"

#include <algorithm>
#include <cstdint>

class PropertyNamesSet
{
public:
    // Adds the name unless it is present.
    void insert(std::int32_t name)
    {
        SpinReadWriteLock::AutoWriteLock lock(m_Lock);
        InsertLocked(name);
    }
    // Adds every name of the other set that is not present. The other set is the caller's
    // own (not shared), so only this set's lock is taken.
    void insert(const PropertyNamesSet& other)
    {
        SpinReadWriteLock::AutoWriteLock lock(m_Lock);
        m_Names.reserve(m_Names.size() + other.m_Names.size());
        for (std::int32_t name : other.m_Names)
            InsertLocked(name);
    }
    bool contains(std::int32_t name) const
    {
        SpinReadWriteLock::AutoReadLock lock(m_Lock);
        return std::binary_search(m_Names.begin(), m_Names.end(), name);
    }
    std::size_t size() const
    {
        SpinReadWriteLock::AutoReadLock lock(m_Lock);
        return m_Names.size();
    }

private:
    void InsertLocked(std::int32_t name)
    {
        std::int32_t* at = std::lower_bound(m_Names.begin(), m_Names.end(), name);
        if (at == m_Names.end() || *at != name)
            m_Names.insert(at, name);
    }

    mutable SpinReadWriteLock m_Lock;
    dynamic_array<std::int32_t> m_Names;
};
