#pragma once
// The files the read manager keeps open: up to 10, the least recently used one closed when
// an eleventh is needed, so reading many blocks of one serialized file reuses one handle.
// No lock of its own: the read manager's cache mutex guards it and every read through it.
// Paths are compared exactly (letter case matters); no two slots hold the same path.

#include "runtime/containers/String.h"
#include "runtime/file/File.h"

#include <cstdint>

class OpenFileCache
{
public:
    static constexpr int kSlotCount = 10;

    explicit OpenFileCache(MemLabelId label);
    ~OpenFileCache();
    OpenFileCache(const OpenFileCache&) = delete;
    OpenFileCache& operator=(const OpenFileCache&) = delete;

    // The open file of the path, opened into the least recently used slot when it is not
    // cached; null (logged) when it cannot be opened.
    File* OpenCached(const core::string& path);
    void ForceClose(const core::string& path);
    void ForceCloseAll();

    // The slot that holds the path, -1 when none does.
    int FindSlot(const core::string& path) const;

private:
    struct Slot
    {
        File file;
        core::string path;
        std::uint32_t stamp = 0;
    };

    static void CloseSlot(Slot& slot);

    MemLabelId m_Label;
    Slot m_Slots[kSlotCount];
    std::uint32_t m_UseCounter;
};
