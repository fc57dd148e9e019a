#include "runtime/virtualfilesystem/ArchiveReadFile.h"

#include "runtime/virtualfilesystem/ArchiveStorageReader.h"

ArchiveReadFile::ArchiveReadFile(ArchiveStorageReader* reader, std::size_t nodeIndex)
    : m_Reader(reader), m_Offset(0), m_Size(0), m_Position(0)
{
    const ArchiveStorageHeader::Node& node = reader->GetDirectoryInfo().nodes[nodeIndex];
    m_Offset = node.offset;
    m_Size = node.size;
    m_Reader->AddRef();
    // An archive file that cannot be opened is logged there; reads of this file then fail.
    m_Reader->MakeStorageUsed();
}

ArchiveReadFile::~ArchiveReadFile()
{
    Close();
}

bool ArchiveReadFile::Close()
{
    if (m_Reader != nullptr)
    {
        m_Reader->MakeStorageUnused();
        m_Reader->Release();
        m_Reader = nullptr;
    }
    return true;
}

bool ArchiveReadFile::Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (m_Reader == nullptr || position > m_Size)
        return false;
    const std::uint64_t wanted = size < m_Size - position ? size : m_Size - position;
    if (wanted == 0)
    {
        m_Position = position;
        return true;
    }
    // A node may reach beyond the archive's stream (it reads up to the stream's end), even
    // beyond the largest offset: such bytes are none of the stream's.
    if (m_Offset + position < m_Offset)
        return false;
    std::uint64_t count = 0;
    const bool ok = m_Reader->Read(m_Offset + position, wanted, buffer, &count);
    m_Position = ok ? position + count : position;
    if (bytesRead != nullptr)
        *bytesRead = ok ? count : 0;
    return ok;
}

bool ArchiveReadFile::Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    return Read(m_Position, size, buffer, bytesRead);
}

bool ArchiveReadFile::Write(std::uint64_t, std::uint64_t, const void*, std::uint64_t* bytesWritten)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    return false;
}

bool ArchiveReadFile::Write(std::uint64_t, const void*, std::uint64_t* bytesWritten)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    return false;
}

bool ArchiveReadFile::Seek(std::int64_t offset, FileOrigin origin)
{
    // kEnd counts forward from the end, as for every file of the engine.
    std::uint64_t base = 0;
    if (origin == kCurrent)
        base = m_Position;
    else if (origin == kEnd)
        base = m_Size;
    // Unsigned arithmetic: a target before the start wraps beyond the end and fails too.
    const std::uint64_t target = base + static_cast<std::uint64_t>(offset);
    if (target >= m_Size)
        return false;
    m_Position = target;
    return true;
}
