#pragma once
// An entry: a path bound to the handler that owns it. Entries hold their path inline, so
// they are made on the stack for every single query; they are plain values used by one
// thread at a time. Every query forwards to the handler and answers false (0, zero)
// without one. The last error of a failed operation stays in the entry it worked on.

#include "runtime/containers/String.h"
#include "runtime/virtualfilesystem/FileEntryData.h"
#include "runtime/utilities/Hash128.h"
#include "runtime/utilities/PlenxGUID.h"

class FileAccessor;

class FileSystemEntry : public FileEntryData
{
public:
    FileSystemEntry() = default;
    // Binds the path; needs a started file system.
    explicit FileSystemEntry(const char* path);
    explicit FileSystemEntry(const core::string& path) : FileSystemEntry(path.c_str()) {}
    // Binds the path to the given handler without asking the file system (handlers that
    // are not mounted).
    FileSystemEntry(const char* path, FileSystemHandler* handler);
    FileSystemEntry(const FileEntryData& other) : FileEntryData(other) {}
    FileSystemEntry(const FileSystemEntry& other) = default;
    FileSystemEntry& operator=(const FileSystemEntry& other) = default;
    FileSystemEntry& operator=(const FileEntryData& other)
    {
        FileEntryData::operator=(other);
        return *this;
    }

    // Releases the old binding and binds the path to the handler the file system chooses
    // for it. '\\' becomes '/'. A path longer than an entry holds is kept cut short for
    // reports but bound to no handler, so no operation can reach the shorter path: the
    // entry behaves as missing and the refusal is logged.
    void Set(const char* path);
    void Set(const core::string& path) { Set(path.c_str()); }
    void Set(const char* path, FileSystemHandler* handler);

    // The text after the last '/', else after the last '\\', else the whole path.
    const char* Filename() const;

    bool Exists();
    bool FolderExists() { return IsDir() && Exists(); }
    bool IsDir();
    bool IsHidden();
    bool IsReadOnly();
    bool IsSymLink();
    bool IsLocked();
    bool SetReadOnly(bool readOnly);
    bool SetFlags(std::uint32_t mask, std::uint32_t value);
    bool Touch();
    bool CreateAsFile();
    bool CreateAsDir();
    bool Delete(bool recursive);
    bool MoveToTrash();
    // Binds out to the path the entry resolves to.
    bool Target(FileSystemEntry& out);
    DateTime LastModified();
    PlenxGUID GetAssetGUID();
    bool MakeLocal(bool force);
    // On success out is bound to the parent path.
    bool Parent(FileSystemEntry* out);
    // The size as the entry's file-operations object tells it.
    std::uint64_t Size();

    // The handler's AtomicMove when both entries have the same handler and file
    // operations; otherwise kFileSystemErrorCrossDevice on this entry and false.
    bool AtomicMove(FileSystemEntry& destination);
    // Whether the local disk has the entry, whatever handler it is bound to.
    bool IsLocal();
    // Clears out; false for entries of the local disk, else the handler's answer.
    bool HasFastHash(Hash128& out);
    // The handler's lock. With an accessor, the accessor's entry becomes a copy of this
    // one and takes over the locked open file, so it reads and writes that file and its
    // close releases the lock.
    bool Lock(FileLockMode mode, FileAccessor* accessor);

    // Copies a file or a folder tree, between any two handlers.
    bool CopyTo(FileSystemEntry& destination, FileSystemCopyMoveFlags flags);
    // Moves atomically where the handler can, otherwise by copying and deleting; with
    // kCopyMoveBackup the old destination is kept until the move succeeded.
    bool Move(FileSystemEntry& destination, FileSystemCopyMoveFlags flags);
    bool MoveByCopying(FileSystemEntry& destination, FileSystemCopyMoveFlags flags);

private:
    bool SharesHandlerWith(const FileSystemEntry& other) const;
    // Deletes the destination after a failed copy; logs when that fails too.
    void CleanupAfterFailedMove(FileSystemEntry& destination);
};

// Copies the bytes of one file into another through two accessors: the source opened for
// reading, the destination for writing (created or truncated). False when either open,
// a read or a write fails, when the source ends before its size, or when the
// destination cannot be closed.
bool StreamCopyFile(FileEntryData& from, FileEntryData& to);
