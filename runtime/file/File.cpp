/*
 * Implements File on top of a FileSystemEntry and a FileAccessor that are allocated together when
 * a file is opened and freed together by Close, so IsValid is true only while a successful open
 * stands. Open makes the path absolute through the process-wide file system. Every read and write
 * loops over the accessor until the count is met or a call stops, and moves m_Position by the
 * bytes transferred. The current-directory calls forward to the local file system handler.
 */
#include "runtime/file/File.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadHelper.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

namespace
{
void CleanupFileClass(void*)
{
    File::CleanupClass();
}
// One below the file system: its shut-down runs after the file system's.
RegisterRuntimeInitializeAndCleanup s_FileCallbacks(nullptr, CleanupFileClass, FileSystem::kRuntimeCallbackOrder - 1);
} // namespace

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
    m_Entry = PLX_NEW(FileSystemEntry, kMemResource)(entry);
    m_Accessor = PLX_NEW(FileAccessor, kMemResource)();
    m_Position = 0;
    // With the retry bit the count goes 6, 5, 4, 3, 2 after the first four failures; the fifth
    // failure makes it 1 and stops the loop. That gives five opens and four 0.2-second sleeps.
    // Without the bit there is one open and no sleep.
    int tries = (behavior & kRetryOnOpenFail) ? 6 : 1;
    for (;;)
    {
        if (m_Accessor->Open(*m_Entry, permission, 0))
            return true;
        if (--tries < 2)
            break;
        ThreadHelper::SleepInSeconds(0.2);
    }
    // Frees the entry and accessor of the failed open, so IsValid is false afterwards.
    Close();
    return false;
}

std::uint64_t File::Read(void* buffer, std::uint64_t size)
{
    std::uint64_t total = 0;
    while (m_Accessor != nullptr && total < size)
    {
        std::uint64_t count = 0;
        // A call that succeeds but returns a zero count also ends the loop, so end of file cannot
        // make it spin.
        if (!m_Accessor->Read(size - total, static_cast<char*>(buffer) + total, &count) || count == 0)
            break;
        total += count;
    }
    m_Position += total;
    return total;
}

std::uint64_t File::Read(std::uint64_t offset, void* buffer, std::uint64_t size)
{
    std::uint64_t total = 0;
    // A closed file, an empty request, or a first read that fails or yields nothing returns 0 and
    // leaves the position at offset.
    if (m_Accessor != nullptr && size != 0 && m_Accessor->Read(offset, size, buffer, &total) && total != 0)
    {
        // The rest continues where the first read ended.
        m_Position = offset + total;
        // The nested read adds its own bytes to m_Position on top of offset + total.
        total += Read(static_cast<char*>(buffer) + total, size - total);
        return total;
    }
    m_Position = offset;
    return 0;
}

bool File::Write(const void* buffer, std::uint64_t size)
{
    std::uint64_t total = 0;
    bool ok = m_Accessor != nullptr;
    while (ok && total < size)
    {
        std::uint64_t count = 0;
        // A call that writes nothing counts as a failure, but the bytes written before it still
        // move the position. An empty write returns true on an open file and false on a closed
        // one.
        ok = m_Accessor->Write(size - total, static_cast<const char*>(buffer) + total, &count) && count != 0;
        total += count;
    }
    m_Position += total;
    return ok;
}

std::uint64_t File::GetFileLength()
{
    if (m_Accessor != nullptr)
        return m_Accessor->Size();
    // Close and a failed open free the entry together with the accessor, so this fallback gives 0
    // once the file is closed.
    return m_Entry != nullptr ? m_Entry->Size() : 0;
}

bool File::Lock(LockMode mode, bool)
{
    // No accessor is passed, so the handler locks through a descriptor kept in the entry itself.
    return m_Entry != nullptr && m_Entry->Lock(mode, nullptr);
}

bool File::Close()
{
    bool closed = true;
    if (m_Accessor != nullptr && !m_Accessor->Close())
    {
        closed = false;
        // A non-null accessor implies a non-null entry, because both are created in the same open.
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
    return LocalFileSystemHandler::CurrentDirectory();
}

void File::SetCurrentDirectory(const core::string& path)
{
    LocalFileSystemHandler::SetCurrentDirectory(path.c_str());
}

void File::CleanupClass()
{
    LocalFileSystemHandler::SetCurrentDirectory("");
}
