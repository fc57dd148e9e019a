#pragma once
// A handler made of other handlers, asked from the last member to the first: the data
// folder's chain puts the data archive in front of the local disk, so that files the
// archive holds are read from it and every other file from disk. The chain has no lock:
// it is built before it serves (under the file system's writer lock) and not changed
// afterwards. Members are not owned.

#include "runtime/containers/DynamicArray.h"
#include "runtime/virtualfilesystem/FileSystemHandler.h"

class HandlerChain : public FileSystemHandler
{
public:
    HandlerChain();

    // Empties the list and adds the handler.
    HandlerChain& First(FileSystemHandler* handler);
    HandlerChain& Then(FileSystemHandler* handler);
    void PushHandler(FileSystemHandler* handler);
    // Removes every occurrence.
    void PopHandler(FileSystemHandler* handler);
    void ClearHandlers();
    const dynamic_array<FileSystemHandler*>& Links() const { return m_Links; }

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
    const char* Name() const override { return "Chain"; }
    bool Parent(FileEntryData& entry, core::string& out) override;
    const char* Filename(FileEntryData& entry) override;
    bool IsDir(FileEntryData& entry) override;
    bool IsHidden(FileEntryData& entry) override;
    bool IsSymLink(FileEntryData& entry) override;
    DateTime LastModified(FileEntryData& entry) override;
    bool IsLocked(FileEntryData& entry) override;
    bool HasFastHash(FileEntryData& entry, Hash128& out) override;
    bool SetFlags(FileEntryData& entry, std::uint32_t mask, std::uint32_t value) override;
    bool CreateAsFile(FileEntryData& entry) override;
    bool CreateAsDir(FileEntryData& entry) override;
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool MoveToTrash(FileEntryData& entry) override;
    bool Target(FileEntryData& entry, FileSystemEntry& out) override;
    bool Lock(FileEntryData& entry, FileLockMode mode) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    bool AtomicMove(FileEntryData& from, FileEntryData& to) override;
    PlenxGUID GetAssetGUID(FileEntryData& entry) override;
    bool MakeLocal(FileEntryData& entry, bool force) override;
    bool Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void* cursor,
                   FileEnumerationFlag flags) override;
    bool Touch(FileEntryData& entry) override;
    bool Exists(FileEntryData& entry) override;

private:
    // The first member, newest first, that has the entry; null when none has.
    FileSystemHandler* MemberWithEntry(FileEntryData& entry);
    // Asks members newest first until one answers true.
    template <typename TAsk>
    bool AnyMember(TAsk ask) const;

    dynamic_array<FileSystemHandler*> m_Links;
};
