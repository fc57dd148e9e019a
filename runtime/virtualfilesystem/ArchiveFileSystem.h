#pragma once
// A file-system handler that shows the nodes of mounted archive containers as read-only
// files. The file system makes one for the data folder's archive, named after the data
// folder; the asset-bundle file system owns one named "archive:" into which loaded
// bundles are mounted.
//
// Every node of every mounted archive is one key: the reader's mount prefix followed by
// the node's path. A path is looked up after its handler name or the folder of a mounted
// archive (and one '/') is taken off. When two archives hold the same key the one mounted
// later serves it, and unmounting it brings back the earlier one's node.
//
// One mutex guards the tables, for mounting, lookups, opening and listings; readers do
// their own locking, so node files of one archive are read from several threads at once.
//
// Lock order: a reader's storage lock comes before this mutex, never after it. The first
// use of a reader's storage opens its archive file through the file system, which asks
// the archive handlers (this one among them) under that lock; so nothing here makes or
// ends a use of a reader's storage, nor drops a reference that may be the last, while it
// holds the mutex.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/HashMap.h"
#include "runtime/containers/String.h"
#include "runtime/threads/Mutex.h"
#include "runtime/virtualfilesystem/FileSystemHandler.h"

#include <map>

class ArchiveStorageReader;

class ArchiveFileSystem : public FileSystemHandler
{
public:
    struct ArchiveItem
    {
        ArchiveStorageReader* reader;
        std::size_t nodeIndex; // in the reader's directory, which never changes once known
    };

    // One trailing '/' of the name is dropped.
    ArchiveFileSystem(MemLabelId label, const char* name);
    ~ArchiveFileSystem() override;

    // Opens the archive file at path (offset 0, closed while no node is open) and mounts
    // it under prefix. False when it cannot be read (logged by the reader) or the path is
    // mounted already.
    bool MountArchive(const char* path, const char* prefix = "");
    // Mounts a reader that the caller made, named (its mount prefix) and keeps alive; no
    // reference is taken.
    bool MountArchive(ArchiveStorageReader* reader);
    // False when nothing was mounted from the path. Open node files keep the reader alive.
    bool UnmountArchive(const char* path);
    bool UnmountArchive(ArchiveStorageReader* reader);
    bool HasMountedArchives() const;
    // The item serving the path, or null; the caller holds the mutex.
    const ArchiveItem* FindItemByPath(const char* path) const;
    Mutex& GetMutex() const { return m_Mutex; }
    const core::string& GetName() const { return m_Name; }

    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) override;
    bool Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer,
              std::uint64_t* bytesRead) override;
    bool Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override;
    bool Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
               std::uint64_t* bytesWritten) override;
    bool Write(FileEntryData& entry, std::uint64_t size, const void* data, std::uint64_t* bytesWritten) override;
    // True without an open file, as for every handler.
    bool Close(FileEntryData& entry) override;
    bool Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin) override;
    std::uint64_t Position(FileEntryData& entry) override;
    bool SetLength(FileEntryData&, std::uint64_t) override { return false; }
    std::uint64_t Size(FileEntryData& entry) override;

    bool CanHandle(const char* path) const override;
    core::string ToAbsolute(const char* path) const override;
    bool IsAbsoluteFilePath(const char* path) const override;
    void InitializeFileEntry(FileEntryData& entry) override;
    // An entry destroyed while open closes its node file.
    void DestroyFileEntry(FileEntryData& entry) override;
    const char* Name() const override { return "Archive"; }
    bool Parent(FileEntryData& entry, core::string& out) override;
    const char* Filename(FileEntryData& entry) override { return entry.m_Path; }
    bool IsDir(FileEntryData& entry) override;
    bool IsHidden(FileEntryData&) override { return false; }
    bool IsSymLink(FileEntryData&) override { return false; }
    DateTime LastModified(FileEntryData&) override { return DateTime(); }
    bool IsLocked(FileEntryData&) override { return false; }
    bool HasFastHash(FileEntryData&, Hash128&) override { return false; }
    bool SetFlags(FileEntryData&, std::uint32_t, std::uint32_t) override { return false; }
    bool CreateAsFile(FileEntryData&) override { return false; }
    bool CreateAsDir(FileEntryData&) override { return false; }
    bool Delete(FileEntryData&, bool) override { return false; }
    bool MoveToTrash(FileEntryData&) override { return false; }
    bool Target(FileEntryData&, FileSystemEntry&) override { return false; }
    bool Lock(FileEntryData&, FileLockMode) override { return false; }
    bool Copy(FileEntryData&, FileEntryData&) override { return false; }
    PlenxGUID GetAssetGUID(FileEntryData&) override { return PlenxGUID(); }
    bool MakeLocal(FileEntryData&, bool) override { return false; }
    bool Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void* cursor,
                   FileEnumerationFlag flags) override;
    bool Touch(FileEntryData&) override { return false; }
    bool Exists(FileEntryData& entry) override;

private:
    typedef std::map<core::string, ArchiveItem, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, ArchiveItem>, kMemFileId>>
        ItemMap;

    void AddStorage(ArchiveStorageReader* reader);
    void RemoveStorage(ArchiveStorageReader* reader);
    // The path less the handler name or a mounted archive's folder, and one '/'.
    const char* StripPrefix(const char* path) const;
    // The key a path names; null for an absolute path outside the name and the folders.
    const char* KeyOf(const char* path) const;
    bool StartsWithPrefix(const char* path) const;
    // The same for a caller that holds the mutex.
    bool ClaimsPath(const char* path) const;

    MemLabelId m_Label;
    core::string m_Name;
    dynamic_array<ArchiveStorageReader*> m_Storages;
    core::hash_map<core::string, ArchiveStorageReader*> m_ArchivesByPath;
    ItemMap m_Items;
    // Taken after a reader's storage lock, never before it (see above).
    mutable Mutex m_Mutex;
};
