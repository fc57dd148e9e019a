#pragma once
// File: a handle on one file of the virtual file system, with a byte position and an
// optional retrying open for files another process may briefly hold. Reads and writes
// carry on until every byte asked for is transferred, the file ends or a call fails, so a
// handler that transfers less per call (a descriptor, a borrowed memory block) still
// yields whole reads. Used by one thread at a time.

#include "runtime/containers/String.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <cstddef>
#include <cstdint>

class FileAccessor;

class File
{
public:
    typedef FilePermission Permission;
    typedef FileLockMode LockMode;

    // Bits of the open behaviour.
    enum AutoBehavior : std::uint32_t
    {
        kNormalBehavior = 0,
        kRetryOnOpenFail = 1u << 1, // up to 5 attempts, 0.2 seconds apart
    };

    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Makes the path absolute and opens its entry.
    bool Open(const core::string& path, Permission permission, std::uint32_t behavior = kNormalBehavior);
    // Closes what was open, then opens a copy of the entry.
    bool OpenFileSystemEntry(const FileSystemEntry& entry, Permission permission,
                             std::uint32_t behavior = kNormalBehavior);

    // The bytes read; the position moves past them (the offset form starts at offset).
    std::uint64_t Read(void* buffer, std::uint64_t size);
    std::uint64_t Read(std::uint64_t offset, void* buffer, std::uint64_t size);
    // True when every byte was written.
    bool Write(const void* buffer, std::uint64_t size);
    std::uint64_t GetFileLength();
    std::uint64_t GetPosition() const { return m_Position; }

    // A non-blocking lock or its release; wait is not used.
    bool Lock(LockMode mode, bool wait);

    // True when the close succeeded or nothing was open; a failed close is logged.
    bool Close();
    bool IsValid() const { return m_Entry != nullptr && m_Accessor != nullptr; }

    static core::string GetCurrentDirectory();
    static void SetCurrentDirectory(const core::string& path);
    // Runtime shut-down: the current directory becomes the empty text. Runs as an ordered
    // shut-down callback right after the file system's, the last of all.
    static void CleanupClass();

private:
    FileSystemEntry* m_Entry;
    FileAccessor* m_Accessor;
    std::uint64_t m_Position;
    core::string m_Path;
    std::uint64_t m_Reserved;
};
