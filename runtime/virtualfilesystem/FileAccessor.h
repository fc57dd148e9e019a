#pragma once
// An open file on an entry. The accessor keeps its own copy of the entry, so the error of
// a failed operation lives in the accessor's entry. The open flag is set from the first
// open attempt on and never cleared: Close always reaches the serving object after an
// open (a repeated close is a successful no-op there), and the destructor closes once more.
// Used by one thread at a time.

#include "runtime/virtualfilesystem/FileSystemEntry.h"

class FileAccessor
{
public:
    FileAccessor() = default;
    virtual ~FileAccessor();
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    // Binds the accessor's entry to the path (or to a copy of the entry) and opens it.
    bool Open(const char* path, FilePermission permission, FileAutoBehavior behavior);
    bool Open(const core::string& path, FilePermission permission, FileAutoBehavior behavior)
    {
        return Open(path.c_str(), permission, behavior);
    }
    bool Open(const FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior);

    bool Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead);
    bool Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead);
    bool Write(std::uint64_t size, const void* data, std::uint64_t* bytesWritten);
    bool Write(std::uint64_t position, std::uint64_t size, const void* data, std::uint64_t* bytesWritten);
    bool Seek(std::int64_t offset, FileOrigin origin);
    bool SetLength(std::uint64_t length);
    std::uint64_t Position();
    std::uint64_t Size();
    // True when it was never opened; otherwise the serving object's close.
    bool Close();

    FileSystemEntry& GetEntry() { return m_Entry; }
    const FileSystemEntry& GetEntry() const { return m_Entry; }
    bool IsOpenAttempted() const { return m_Open; }

private:
    bool OpenBoundEntry(FilePermission permission, FileAutoBehavior behavior);

    FileSystemEntry m_Entry;
    bool m_Open = false;
};
