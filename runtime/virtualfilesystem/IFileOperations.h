#pragma once
// The operations that serve an open file: what an entry's file-operations object answers.
// Handlers serve their own entries; an IFileAdapter serves an entry made around one IFile.
// Positions, sizes and counts are unsigned 64-bit, seek offsets signed. The forms without
// a position work at the current position. Counts are optional (null when not wanted).
// Close of an entry without an open file succeeds and does nothing.

#include "runtime/virtualfilesystem/FileEntryData.h"

#include <cstdint>

class IFileOperations
{
public:
    virtual ~IFileOperations() = default;

    virtual bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) = 0;
    virtual bool Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer,
                      std::uint64_t* bytesRead) = 0;
    virtual bool Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead) = 0;
    virtual bool Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
                       std::uint64_t* bytesWritten) = 0;
    virtual bool Write(FileEntryData& entry, std::uint64_t size, const void* data, std::uint64_t* bytesWritten) = 0;
    virtual bool Close(FileEntryData& entry) = 0;
    virtual bool Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin) = 0;
    virtual std::uint64_t Position(FileEntryData& entry) = 0;
    virtual bool SetLength(FileEntryData& entry, std::uint64_t length) = 0;
    virtual std::uint64_t Size(FileEntryData& entry) = 0;
};
