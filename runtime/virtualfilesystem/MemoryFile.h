#pragma once
// The IFile over one memory file data object, holding one reference to it. Memory files
// on the same data share its bytes: a reader sees a writer's changes at once. Seeks from
// kEnd count forward from the end, as for every file: Seek(0, kEnd) is the end and
// Seek(-1, kEnd) the last byte. Used by one thread at a time.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/virtualfilesystem/IFile.h"

class FileSystemEntry;
class MemoryFileData;

class MemoryFile : public IFile
{
public:
    // Takes a reference on data; without data the file makes new multi-block data.
    MemoryFile(MemLabelId label, MemoryFileData* data, FilePermission permission);
    ~MemoryFile() override;

    // An entry around a new memory file on single-block data over the bytes (borrowed, or
    // owned when takeOwnership hands them over, freed with label).
    static FileSystemEntry CreateFileSystemEntry(MemLabelId label, FilePermission permission, void* bytes,
                                                 std::uint64_t size, bool takeOwnership);
    // The same around existing data; with releaseReference the caller's reference is
    // handed over to the file.
    static FileSystemEntry CreateFileSystemEntry(MemLabelId label, FilePermission permission, MemoryFileData* data,
                                                 bool releaseReference);

    bool IsOpen() const override { return m_Data != nullptr; }
    bool Close() override;
    // True with 0 bytes at the exact end; false beyond it.
    bool Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override;
    bool Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override;
    // True also when fewer bytes than asked could be written (borrowed content ends).
    bool Write(std::uint64_t position, std::uint64_t size, const void* data, std::uint64_t* bytesWritten) override;
    bool Write(std::uint64_t size, const void* data, std::uint64_t* bytesWritten) override;
    // A target beyond the end (or before the start) fails.
    bool Seek(std::int64_t offset, FileOrigin origin) override;
    std::uint64_t Position() override { return m_Position; }
    bool SetLength(std::uint64_t length) override;
    std::uint64_t Size() override;
    bool Flush() override { return true; }

    MemoryFileData* GetData() const { return m_Data; }

private:
    MemoryFileData* m_Data;
    FilePermission m_Permission;
    MemLabelId m_Label;
    std::uint64_t m_Position;
};
