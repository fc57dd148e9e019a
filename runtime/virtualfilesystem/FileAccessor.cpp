/*
 * Forwards each operation of an accessor to the file-operations object bound into the accessor's
 * own entry, answering false or 0 whenever the entry has none. Both Open overloads first bind the
 * entry, by path lookup or by copying another entry, and then share OpenBoundEntry. That function
 * marks the accessor as opened before it tries, so the destructor and Close reach the serving
 * object even after a failed open.
 */
#include "runtime/virtualfilesystem/FileAccessor.h"

#include "runtime/virtualfilesystem/IFileOperations.h"

FileAccessor::~FileAccessor()
{
    // Closes only after an open attempt on an entry with an operations object; the close result is
    // dropped because a destructor cannot report it.
    if (m_Open && m_Entry.m_FileOperations != nullptr)
        m_Entry.m_FileOperations->Close(m_Entry);
}

bool FileAccessor::OpenBoundEntry(FilePermission permission, FileAutoBehavior behavior)
{
    // The serving object records its open file here on success; starting from null keeps a failed
    // open from leaving a pointer behind.
    m_Entry.m_OpenFile = nullptr;
    // Set before the attempt, also for an unbound entry, so a failed open still counts as
    // attempted and is closed later.
    m_Open = true;
    return m_Entry.m_FileOperations != nullptr && m_Entry.m_FileOperations->Open(m_Entry, permission, behavior);
}

bool FileAccessor::Open(const char* path, FilePermission permission, FileAutoBehavior behavior)
{
    m_Entry.Set(path);
    return OpenBoundEntry(permission, behavior);
}

bool FileAccessor::Open(const FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior)
{
    m_Entry = entry;
    return OpenBoundEntry(permission, behavior);
}

bool FileAccessor::Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    return m_Entry.m_FileOperations != nullptr && m_Entry.m_FileOperations->Read(m_Entry, size, buffer, bytesRead);
}

bool FileAccessor::Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    return m_Entry.m_FileOperations != nullptr &&
           m_Entry.m_FileOperations->Read(m_Entry, position, size, buffer, bytesRead);
}

bool FileAccessor::Write(std::uint64_t size, const void* data, std::uint64_t* bytesWritten)
{
    return m_Entry.m_FileOperations != nullptr &&
           m_Entry.m_FileOperations->Write(m_Entry, size, data, bytesWritten);
}

bool FileAccessor::Write(std::uint64_t position, std::uint64_t size, const void* data, std::uint64_t* bytesWritten)
{
    return m_Entry.m_FileOperations != nullptr &&
           m_Entry.m_FileOperations->Write(m_Entry, position, size, data, bytesWritten);
}

bool FileAccessor::Seek(std::int64_t offset, FileOrigin origin)
{
    return m_Entry.m_FileOperations != nullptr && m_Entry.m_FileOperations->Seek(m_Entry, offset, origin);
}

bool FileAccessor::SetLength(std::uint64_t length)
{
    return m_Entry.m_FileOperations != nullptr && m_Entry.m_FileOperations->SetLength(m_Entry, length);
}

std::uint64_t FileAccessor::Position()
{
    return m_Entry.m_FileOperations != nullptr ? m_Entry.m_FileOperations->Position(m_Entry) : 0;
}

std::uint64_t FileAccessor::Size()
{
    return m_Entry.m_FileOperations != nullptr ? m_Entry.m_FileOperations->Size(m_Entry) : 0;
}

bool FileAccessor::Close()
{
    if (!m_Open)
        return true;
    // After an attempted open on an entry with no operations object, Close reports failure.
    return m_Entry.m_FileOperations != nullptr && m_Entry.m_FileOperations->Close(m_Entry);
}
