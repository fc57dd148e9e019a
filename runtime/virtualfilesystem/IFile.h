#pragma once
// One open stream that is not a path of any handler: a memory file, a file inside an
// archive, a script's stream. It reaches the file system's callers wrapped in an entry by
// IFileAdapter. Seeks from kEnd count forward from the end (0 is the end, -1 the last
// byte), as for every file of the engine. Counts are optional (null when not wanted).

#include "runtime/virtualfilesystem/FileEntryData.h"

#include <cstdint>

class IFile
{
public:
    virtual ~IFile() = default;

    virtual bool IsOpen() const = 0;
    virtual bool Close() = 0;
    virtual bool Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead) = 0;
    virtual bool Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead) = 0;
    virtual bool Write(std::uint64_t position, std::uint64_t size, const void* data, std::uint64_t* bytesWritten) = 0;
    virtual bool Write(std::uint64_t size, const void* data, std::uint64_t* bytesWritten) = 0;
    virtual bool Seek(std::int64_t offset, FileOrigin origin) = 0;
    virtual std::uint64_t Position() = 0;
    virtual bool SetLength(std::uint64_t length) = 0;
    virtual std::uint64_t Size() = 0;
    virtual bool Flush() = 0;
};
