/*
 * A fixed array of slots maps paths to open Files. Each slot is stamped from a use counter, so the
 * smallest stamp marks the least recently used slot and stamp 0 marks a free one.
 */
#include "runtime/file/OpenFileCache.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

OpenFileCache::OpenFileCache(MemLabelId label) : m_Label(label), m_UseCounter(0)
{
}

OpenFileCache::~OpenFileCache()
{
    ForceCloseAll();
}

void OpenFileCache::CloseSlot(Slot& slot)
{
    slot.file.Close();
    slot.path.clear();
    slot.stamp = 0;
}

int OpenFileCache::FindSlot(const core::string& path) const
{
    if (path.empty())
        return -1;
    for (int i = 0; i < kSlotCount; ++i)
    {
        if (m_Slots[i].stamp != 0 && m_Slots[i].path == path)
            return i;
    }
    return -1;
}

File* OpenFileCache::OpenCached(const core::string& path)
{
    if (path.empty())
    {
        ErrorString("Could not open file  for read");
        return nullptr;
    }
    // Stamp 0 marks a free slot: a counter that wraps skips it.
    if (++m_UseCounter == 0)
        ++m_UseCounter;
    const std::uint32_t stamp = m_UseCounter;
    const int hit = FindSlot(path);
    if (hit >= 0)
    {
        m_Slots[hit].stamp = stamp;
        return &m_Slots[hit].file;
    }
    // Free slots have stamp 0 and are taken first. With all ten slots in use and stamps 5 to 14,
    // the slot stamped 5 is chosen.
    Slot* chosen = &m_Slots[0];
    for (Slot& slot : m_Slots)
    {
        if (slot.stamp < chosen->stamp)
            chosen = &slot;
    }
    CloseSlot(*chosen);
    // When the open fails, the chosen slot stays closed with stamp 0, free for the next request.
    if (!chosen->file.Open(path, kReadPermission))
    {
        ErrorString(Format("Could not open file %s for read", path.c_str()));
        return nullptr;
    }
    chosen->stamp = stamp;
    chosen->path = path;
    return &chosen->file;
}

void OpenFileCache::ForceClose(const core::string& path)
{
    const int slot = FindSlot(path);
    if (slot >= 0)
        CloseSlot(m_Slots[slot]);
}

void OpenFileCache::ForceCloseAll()
{
    for (Slot& slot : m_Slots)
    {
        // Free slots are skipped; CloseSlot resets each used slot to stamp 0.
        if (slot.stamp != 0)
            CloseSlot(slot);
    }
}
