#pragma once
// Every download cache under the caches root, of this player and of others: the global
// index that scripts list, and the sweep that deletes whole caches whose expiry has
// passed. Only folders holding a cache info file of this system count as caches: the root
// is shared with other applications, whose folders are neither written into nor deleted.
// Main thread.

#include "runtime/allocator/MemLabelId.h"

#include <vector>

class Cache;

class GlobalCachingManager
{
public:
    explicit GlobalCachingManager(MemLabelId label);
    ~GlobalCachingManager();
    GlobalCachingManager(const GlobalCachingManager&) = delete;
    GlobalCachingManager& operator=(const GlobalCachingManager&) = delete;

    // Built on first use with threaded index reads; kept until dropped.
    const std::vector<Cache*>& GetCacheIndices();
    // Fills list (released and emptied first) with the caches under the root; expired
    // caches are deleted instead, unless a player holds an item of theirs.
    void ReadCacheIndices(std::vector<Cache*>& list, bool threaded);
    void RebuildAllCaches();
    void Dispose();
    // Deletes the expired caches, reading only their info files.
    void ClearAllExpiredCaches();

private:
    static void ReleaseAll(std::vector<Cache*>& list);

    MemLabelId m_Label;
    std::vector<Cache*>* m_Caches;
};

// Created on first use.
GlobalCachingManager* GetGlobalCachingManager();
// Drops the global index if the manager exists, without creating it.
void DisposeGlobalCachingManager();
// Runtime shut-down.
void CleanupGlobalCachingManager();
