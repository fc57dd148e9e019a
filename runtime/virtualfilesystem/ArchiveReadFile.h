#pragma once
// One node of a mounted archive, open for reading: the node's byte range of the archive's
// uncompressed stream, read through its reader. The file holds a reference on the reader
// and a use of its storage, so the archive file stays open (and the reader alive) until the
// file is closed, even when the archive is unmounted meanwhile. Node files of one archive
// can be read from several threads at once, each with its own position; one file is used
// by one thread at a time.

#include "runtime/virtualfilesystem/IFile.h"

class ArchiveStorageReader;

class ArchiveReadFile : public IFile
{
public:
    // The node is the reader's directory entry at nodeIndex.
    ArchiveReadFile(ArchiveStorageReader* reader, std::size_t nodeIndex);
    ~ArchiveReadFile() override;

    bool IsOpen() const override { return m_Reader != nullptr; }
    // Gives back the storage use and the reference.
    bool Close() override;
    // A position beyond the node reads nothing and fails; the end itself reads nothing.
    bool Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override;
    bool Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override;
    bool Write(std::uint64_t position, std::uint64_t size, const void* data, std::uint64_t* bytesWritten) override;
    bool Write(std::uint64_t size, const void* data, std::uint64_t* bytesWritten) override;
    // A target at or beyond the node's size fails and leaves the position.
    bool Seek(std::int64_t offset, FileOrigin origin) override;
    std::uint64_t Position() override { return m_Position; }
    bool SetLength(std::uint64_t) override { return false; }
    std::uint64_t Size() override { return m_Size; }
    bool Flush() override { return true; }

private:
    ArchiveStorageReader* m_Reader;
    std::uint64_t m_Offset;
    std::uint64_t m_Size;
    std::uint64_t m_Position;
};
