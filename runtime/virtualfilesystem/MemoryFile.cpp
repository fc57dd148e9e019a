/*
 * Implements an IFile over a reference-counted MemoryFileData, so several files can share one set
 * of bytes. The constructor takes a reference, or makes new multi-block data. Close and the
 * destructor drop that reference, and the null data pointer left behind makes every later call
 * fail. Reads and writes go to the data at an explicit position and move the file's own position
 * past the bytes moved; the overloads without a position start at that position.
 */
#include "runtime/virtualfilesystem/MemoryFile.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "runtime/virtualfilesystem/IFileAdapter.h"
#include "runtime/virtualfilesystem/MultiBlocksMemoryFileData.h"
#include "runtime/virtualfilesystem/SingleBlockMemoryFileData.h"

MemoryFile::MemoryFile(MemLabelId label, MemoryFileData* data, FilePermission permission)
    : m_Data(data), m_Permission(permission), m_Label(label), m_Position(0)
{
    if (m_Data != nullptr)
        m_Data->AddRef();
    else
        m_Data = PLX_NEW(MultiBlocksMemoryFileData, label)(label, MultiBlocksMemoryFileData::kDefaultBlockSize);
}

MemoryFile::~MemoryFile()
{
    // A file already closed has null data here, so the release does nothing more.
    Close();
}

FileSystemEntry MemoryFile::CreateFileSystemEntry(MemLabelId label, FilePermission permission, void* bytes,
                                                  std::uint64_t size, bool takeOwnership)
{
    MemoryFileData* data = PLX_NEW(SingleBlockMemoryFileData, label)(label, bytes, size, takeOwnership);
    // The new data starts at count 1. The file's constructor raises it to 2, and releaseReference
    // drops it back to 1, so the file holds the only reference.
    return CreateFileSystemEntry(label, permission, data, true);
}

FileSystemEntry MemoryFile::CreateFileSystemEntry(MemLabelId label, FilePermission permission, MemoryFileData* data,
                                                  bool releaseReference)
{
    MemoryFile* file = PLX_NEW(MemoryFile, label)(label, data, permission);
    if (releaseReference)
        ReleaseMemoryFileData(data);
    return IFileAdapter::CreateFileSystemEntry(file, label, true);
}

bool MemoryFile::Close()
{
    ReleaseMemoryFileData(m_Data);
    return true;
}

bool MemoryFile::Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    // Reads need read or read-write permission; any other permission fails before touching the
    // data.
    if (m_Data == nullptr || (m_Permission != kReadPermission && m_Permission != kReadWritePermission))
        return false;
    const std::uint64_t count = m_Data->Read(position, size, buffer);
    if (bytesRead != nullptr)
        *bytesRead = count;
    if (count > 0)
    {
        m_Position = position + count;
        return true;
    }
    // When nothing was copied, the position stays where it was. With 10 bytes, Read at 10 returns
    // true with 0 bytes, and Read at 11 returns false.
    return position <= m_Data->Size();
}

bool MemoryFile::Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    return Read(m_Position, size, buffer, bytesRead);
}

bool MemoryFile::Write(std::uint64_t position, std::uint64_t size, const void* data, std::uint64_t* bytesWritten)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    // Every permission except read-only may write, append and write included.
    if (m_Data == nullptr || m_Permission == kReadPermission)
        return false;
    const std::uint64_t count = m_Data->Write(position, size, data);
    // The position is advanced by the bytes actually written, which may be fewer than size.
    m_Position = position + count;
    if (bytesWritten != nullptr)
        *bytesWritten = count;
    return true;
}

bool MemoryFile::Write(std::uint64_t size, const void* data, std::uint64_t* bytesWritten)
{
    return Write(m_Position, size, data, bytesWritten);
}

bool MemoryFile::Seek(std::int64_t offset, FileOrigin origin)
{
    if (m_Data == nullptr)
        return false;
    const std::uint64_t size = m_Data->Size();
    std::uint64_t base = 0;
    // Any origin other than kEnd or kCurrent counts from the start. With 10 bytes and position 4,
    // Seek(-5, kCurrent) targets 4 + 2^64 - 5, which wraps to 2^64 - 1 and fails.
    if (origin == kEnd)
        base = size;
    else if (origin == kCurrent)
        base = m_Position;
    // Unsigned arithmetic: a target before the start wraps beyond the end and fails too.
    const std::uint64_t target = base + static_cast<std::uint64_t>(offset);
    if (target > size)
        return false;
    m_Position = target;
    return true;
}

bool MemoryFile::SetLength(std::uint64_t length)
{
    if (m_Data == nullptr || m_Permission == kReadPermission)
        return false;
    m_Data->SetLength(length);
    return true;
}

std::uint64_t MemoryFile::Size()
{
    return m_Data != nullptr ? m_Data->Size() : 0;
}
