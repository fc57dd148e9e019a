#pragma once
// A file-system handler whose files and folders live in memory under a root prefix. The
// file system owns one with the root "mem:/", mounted while asset-bundle streaming needs
// it; archives held in memory get private ones with an empty root, which claim every path.
//
// Paths name nodes case-insensitively: the node key is the path after the root text and
// the '/' characters that follow it, without one trailing '/', with A to Z lower-cased.
// Folders are nodes of their own, and a file a/b may exist without a node a. Keys lie in
// byte order, so a folder's descendants follow it together: listings and recursive
// deletes walk neighbouring keys instead of the whole map.
//
// Copies share data until one of them is opened for writing (copy on write). Several
// readers may have a node open; one writer at a time, and no new reader while it writes.
// One recursive mutex guards the map and every node, so any thread may use the handler;
// the bytes of open files are read and written outside it, under the data's own lock.
// Lock order: the tree's mutex, then a data's lock, never the other way round. A caller
// holding data locked with LockFileData must not call into the handler other than to
// unlock it, which takes no part of the tree.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/String.h"
#include "runtime/threads/Mutex.h"
#include "runtime/virtualfilesystem/FileSystemHandler.h"

#include <map>
#include <thread>
#include <vector>

class MemoryFile;
class MemoryFileData;

class MemoryFileSystem : public FileSystemHandler
{
public:
    enum NodeOpenState : std::uint32_t
    {
        kNodeNotOpen = 8,
        kNodeOpenForReading = 1,
        kNodeOpenForWriting = 2,
    };

    struct Node
    {
        MemoryFileData* data = nullptr; // one counted reference; null for a folder
        DateTime lastModified;
        std::uint32_t openState = kNodeNotOpen;
        std::uint32_t flags = 0;
        std::uint32_t copyOnWrite = 0;
        core::string displayPath{kMemFile}; // kept only when it differs from the key
    };

    explicit MemoryFileSystem(const char* root);
    ~MemoryFileSystem() override;

    // True when only the root folder exists.
    bool IsEmpty() const;
    // The node of the path's key, made when missing (as a folder with withoutData, else as
    // an empty file). The caller holds the mutex.
    Node* FindNodeOrCreate(const char* path, bool withoutData);
    Node* FindNode(const char* path);
    // The node of the path (made when missing) gets new single-block data over the bytes,
    // borrowed or owned as takeOwnership says.
    bool CreateFileFromData(const char* path, void* bytes, std::uint64_t size, bool takeOwnership);
    // The whole content of a file in one piece, locked until UnlockFileData, which the same
    // thread calls with the same path. The bytes stay valid meanwhile even if the node is
    // deleted or replaced. False for folders and missing paths.
    bool LockFileData(const char* path, void*& bytes, std::uint64_t& size);
    // False when this thread holds no data locked under the path.
    bool UnlockFileData(const char* path, void* bytes);
    // The reference count of the node's data; 0 for folders and missing paths.
    int GetFileRefCount(const char* path);

    const core::string& GetRoot() const { return m_Root; }
    Mutex& GetMutex() { return m_Mutex; }

    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) override;
    bool Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer,
              std::uint64_t* bytesRead) override;
    bool Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override;
    bool Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
               std::uint64_t* bytesWritten) override;
    bool Write(FileEntryData& entry, std::uint64_t size, const void* data, std::uint64_t* bytesWritten) override;
    bool Close(FileEntryData& entry) override;
    bool Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin) override;
    std::uint64_t Position(FileEntryData& entry) override;
    bool SetLength(FileEntryData& entry, std::uint64_t length) override;
    std::uint64_t Size(FileEntryData& entry) override;

    bool CanHandle(const char* path) const override;
    core::string ToAbsolute(const char* path) const override;
    bool IsAbsoluteFilePath(const char* path) const override;
    void InitializeFileEntry(FileEntryData& entry) override;
    void DestroyFileEntry(FileEntryData& entry) override;
    const char* Name() const override { return "Memory"; }
    bool Parent(FileEntryData& entry, core::string& out) override;
    const char* Filename(FileEntryData& entry) override;
    bool IsDir(FileEntryData& entry) override;
    bool IsHidden(FileEntryData& entry) override;
    bool IsSymLink(FileEntryData& entry) override { return false; }
    DateTime LastModified(FileEntryData& entry) override;
    bool IsLocked(FileEntryData& entry) override;
    bool SetFlags(FileEntryData& entry, std::uint32_t mask, std::uint32_t value) override;
    bool CreateAsFile(FileEntryData& entry) override;
    bool CreateAsDir(FileEntryData& entry) override;
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool MoveToTrash(FileEntryData&) override { return false; }
    bool Target(FileEntryData&, FileSystemEntry&) override { return false; }
    bool Lock(FileEntryData& entry, FileLockMode mode) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    bool AtomicMove(FileEntryData& from, FileEntryData& to) override;
    bool HasFastHash(FileEntryData&, Hash128&) override { return false; }
    bool MakeLocal(FileEntryData&, bool) override { return false; }
    bool Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void* cursor,
                   FileEnumerationFlag flags) override;
    bool Touch(FileEntryData& entry) override;
    bool Exists(FileEntryData& entry) override;

    // The node key of a path (see above).
    core::string GetRelativeCaseInsensitivePath(const char* path) const;

private:
    typedef std::map<core::string, Node*, std::less<core::string>, stl_allocator<std::pair<const core::string, Node*>, kMemFileId>>
        NodeMap;

    Node* NewNode(const char* path, const core::string& key, bool withoutData);
    void DestroyNode(NodeMap::iterator node);
    // The path after the root text and the '/' that follow it.
    const char* SkipRoot(const char* path) const;
    static MemoryFile* OpenFile(const FileEntryData& entry);
    // The data of a file node; null for folders and missing paths.
    MemoryFileData* FileDataOf(const char* path);

    // Data locked through LockFileData, with a reference each, newest last.
    struct LockedData
    {
        core::string key;
        MemoryFileData* data;
        std::thread::id owner;
    };

    NodeMap m_Nodes;
    // Before any data's lock (see above).
    mutable Mutex m_Mutex;
    core::string m_Root;
    std::vector<LockedData, stl_allocator<LockedData, kMemFileId>> m_LockedData;
    // Last of all: taken with a data's lock held, and nothing is locked under it.
    Mutex m_LockedDataMutex;
};
