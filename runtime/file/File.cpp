#include "runtime/file/File.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadHelper.h"

File::File() : m_Entry(nullptr), m_Accessor(nullptr), m_Position(0), m_Path(kMemString), m_Reserved(0)
{
}

File::~File()
{
    Close();
}

bool File::Open(const core::string& path, Permission permission, std::uint32_t behavior)
{
    return OpenFileSystemEntry(FileSystemEntry(GetFileSystem().ToAbsolute(path)), permission, behavior);
}

bool File::OpenFileSystemEntry(const FileSystemEntry& entry, Permission permission, std::uint32_t behavior)
{
    Close();
    m_Entry = PLX_NEW(FileEntryData, kMemResource)(entry.Data());
    m_Accessor = PLX_NEW(FileAccessor, kMemResource)();
    m_Position = 0;
    int tries = (behavior & kRetryOnOpenFail) ? 6 : 1;
    for (;;)
    {
        if (m_Accessor->Open(*m_Entry, permission))
            return true;
        if (--tries < 2)
            break;
        ThreadHelper::SleepInSeconds(0.2);
    }
    Close();
    return false;
}

std::uint64_t File::Read(void* buffer, std::uint64_t size)
{
    std::uint64_t count = 0;
    if (m_Accessor != nullptr)
        m_Accessor->Read(size, buffer, &count);
    m_Position += count;
    return count;
}

std::uint64_t File::Read(std::uint64_t offset, void* buffer, std::uint64_t size)
{
    std::uint64_t count = 0;
    if (m_Accessor != nullptr)
        m_Accessor->Read(offset, size, buffer, &count);
    m_Position = offset + count;
    return count;
}

bool File::Write(const void* buffer, std::uint64_t size)
{
    std::uint64_t count = 0;
    const bool ok = m_Accessor != nullptr && m_Accessor->Write(size, buffer, &count);
    m_Position += count;
    return ok && count == size;
}

std::uint64_t File::GetFileLength() const
{
    if (m_Entry == nullptr || m_Entry->Handler() == nullptr)
        return 0;
    return m_Entry->Handler()->Size(*m_Entry);
}

bool File::Lock(LockMode mode, bool wait)
{
    if (m_Entry == nullptr || m_Entry->Handler() == nullptr)
        return false;
    return m_Entry->Handler()->Lock(*m_Entry, mode, nullptr);
}

bool File::Close()
{
    bool closed = true;
    if (m_Accessor != nullptr && !m_Accessor->Close())
    {
        closed = false;
        DebugStringToFile((core::string("Closing file ", kMemTempAlloc) + m_Entry->Path()).c_str(), 0, __FILE__,
                          __LINE__, kLogFlagError);
    }
    PLX_DELETE(m_Accessor, kMemResource);
    PLX_DELETE(m_Entry, kMemResource);
    m_Reserved = 0;
    return closed;
}

core::string File::GetCurrentDirectory()
{
    return GetFileSystem().CurrentDirectory();
}

void File::SetCurrentDirectory(const core::string& path)
{
    GetFileSystem().SetCurrentDirectory(path);
}

void File::CleanupClass()
{
    GetFileSystem().SetCurrentDirectory(core::string(kMemString));
}
