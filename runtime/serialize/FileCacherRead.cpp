/*
 * Serves a file to CachedReader in fixed-size blocks through synchronous read requests. One
 * 16-byte-aligned buffer keeps the last block read, and it is read again only when a different
 * block is locked. DirectRead copies large ranges straight into the caller's memory. The file size
 * is measured once at construction and bounds every block request. Failed reads come back as
 * zeros.
 */
#include "runtime/serialize/FileCacherRead.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <algorithm>
#include <cstring>

FileCacherRead::FileCacherRead(MemLabelId label, const core::string& path, std::size_t blockSize, bool)
    : m_Label(label), m_BlockSize(blockSize), m_FileSize(0), m_Path(PathToAbsolutePath(path)), m_Buffer(nullptr),
      m_CachedBlock(-1), m_Locked(false)
{
    m_FileSize = static_cast<std::size_t>(FileSystemEntry(m_Path).Size());
    m_Buffer = static_cast<std::uint8_t*>(PLX_MALLOC_ALIGNED(m_Label, m_BlockSize, 16));
}

FileCacherRead::~FileCacherRead()
{
    // Any outstanding block request is waited for before the buffer it writes into is freed.
    AsyncReadWaitDone(&m_BlockCommand);
    PLX_FREE(m_Label, m_Buffer);
    AsyncReadForceCloseFile(m_Path);
}

void FileCacherRead::LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end)
{
    // Locking the block already in the buffer reuses it without another request.
    if (m_CachedBlock < 0 || static_cast<std::size_t>(m_CachedBlock) != block)
    {
        m_CachedBlock = static_cast<int>(block);
        // A block at or past the measured end keeps size 0, so it is handed out as an empty range.
        m_BlockCommand.size = 0;
        const std::size_t offset = block * m_BlockSize;
        if (block < m_FileSize / m_BlockSize + 1 && offset < m_FileSize)
        {
            m_BlockCommand.fileName = m_Path;
            m_BlockCommand.buffer = m_Buffer;
            // The last block is short. For a 10000-byte file with 7168-byte blocks, block 1 gets
            // 2832 bytes.
            m_BlockCommand.size = std::min(m_BlockSize, m_FileSize - offset);
            m_BlockCommand.offset = offset;
            SyncReadRequest(&m_BlockCommand);
            if (m_BlockCommand.status != AsyncReadCommand::kCompleted)
            {
                // A file that shrank or failed to read: its bytes count as zeros, so that no
                // stale content of another block is handed out.
                std::memset(m_Buffer, 0, m_BlockCommand.size);
                ErrorString(Format("Failed to read %llu bytes at %llu of '%s'",
                                   static_cast<unsigned long long>(m_BlockCommand.size),
                                   static_cast<unsigned long long>(offset), m_Path.c_str()));
            }
        }
    }
    // The reader gets the buffer only after the request has finished.
    AsyncReadWaitDone(&m_BlockCommand);
    m_Locked = true;
    *start = m_Buffer;
    *end = m_Buffer + m_BlockCommand.size;
}

void FileCacherRead::UnlockCacheBlock(std::size_t block)
{
    if (m_CachedBlock >= 0 && static_cast<std::size_t>(m_CachedBlock) == block)
        m_Locked = false;
}

void FileCacherRead::DirectRead(void* destination, std::size_t position, std::size_t size)
{
    // A range past the measured size is logged as a fatal internal fault.
    if (position > m_FileSize || m_FileSize - position < size)
        DebugStringToFile("m_FileSize - position < size", 0, __FILE__, __LINE__,
                          kLogFlagError | kLogFlagFatal | kLogFlagInternalFault);
    m_DirectCommand.fileName = m_Path;
    m_DirectCommand.buffer = destination;
    m_DirectCommand.size = size;
    m_DirectCommand.offset = position;
    SyncReadRequest(&m_DirectCommand);
    // A failed direct read yields zeros, matching the zeros a failed block read hands out.
    if (m_DirectCommand.status != AsyncReadCommand::kCompleted)
        std::memset(destination, 0, size);
}
