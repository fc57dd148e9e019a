#pragma once
// The local disk through the POSIX file interface: descriptors, stat, rename, flock,
// opendir. Every query is one system call on the path, uncached, so answers are always
// current; every call that fails with EINTR is repeated, except close, which releases the
// descriptor even then. The handler keeps no state but the home folder, so operations on
// different entries may run on any threads at once.
//
// An open entry holds a heap cell with its descriptor; destroying an entry that is still
// open closes it, so a forgotten close cannot leak a descriptor or keep a lock.
//
// Recursive walks (listing, lock queries) follow symbolic links to folders but never
// descend into a folder they are already inside, so a link to an ancestor cannot lead
// them round in a circle.

#include "runtime/threads/Mutex.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <atomic>

class LocalFileSystemPosix : public LocalFileSystemHandler
{
public:
    LocalFileSystemPosix();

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
    // The size of the open file, else of the file at the entry's path.
    std::uint64_t Size(FileEntryData& entry) override;

    core::string ToAbsolute(const char* path) const override;
    void DestroyFileEntry(FileEntryData& entry) override;
    bool Parent(FileEntryData& entry, core::string& out) override;
    const char* Filename(FileEntryData& entry) override;
    bool IsDir(FileEntryData& entry) override;
    bool IsHidden(FileEntryData& entry) override;
    bool IsSymLink(FileEntryData& entry) override;
    bool IsReadOnly(FileEntryData& entry) override;
    DateTime LastModified(FileEntryData& entry) override;
    bool IsLocked(FileEntryData& entry) override;
    bool SetFlags(FileEntryData& entry, std::uint32_t mask, std::uint32_t value) override;
    bool CreateAsFile(FileEntryData& entry) override;
    bool CreateAsDir(FileEntryData& entry) override;
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool Target(FileEntryData& entry, FileSystemEntry& out) override;
    bool Lock(FileEntryData& entry, FileLockMode mode) override;
    bool SetReadOnly(FileEntryData& entry, bool readOnly) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    bool AtomicMove(FileEntryData& from, FileEntryData& to) override;
    bool Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void* cursor,
                   FileEnumerationFlag flags) override;
    bool Touch(FileEntryData& entry) override;
    bool Exists(FileEntryData& entry) override;

    core::string GetApplicationPath() const override;
    core::string GetApplicationFolder() const override;
    core::string GetApplicationContentsPath() const override;
    core::string GetApplicationManagedPath() const override;
    core::string GetUserConfigFolder() const override;
    core::string GetUserAppDataFolder() const override;
    core::string GetUserAppCacheFolder() const override;
    bool GetAvailableDiskSpace(const char* path, std::uint64_t& out) const override;

    // HOME, or the user database's home folder when HOME is unset; cached once known.
    core::string HomeFolder() const;

protected:
    // The open descriptor of the entry, -1 when it has none.
    static int Descriptor(const FileEntryData& entry);
    // Makes the descriptor the entry's open file.
    void AttachDescriptor(FileEntryData& entry, int descriptor);
    // The first step of the positioned transfers: the count cleared, the position sought.
    bool SeekTo(FileEntryData& entry, std::uint64_t position, std::uint64_t* count);

private:
    mutable Mutex m_HomeFolderMutex;
    mutable core::string m_HomeFolder;
    mutable std::atomic<bool> m_HomeFolderKnown{false};
};

// The FileSystemError of an error number.
FileSystemError ConvertErrnoToFileSystemError(int error);
