/*
 * Holds the local-disk handler's path logic and the process-wide current directory and application
 * path. Both paths live in fixed char buffers inside one function-local static and are read and
 * written under its mutex. ToAbsolute keeps paths that start with '/' and joins any other path
 * onto the stored current directory. The application folders, the error state and disk space
 * answer empty, 0 or false here.
 */
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"

#include <cstring>

namespace
{
// Plain buffers: they outlive the memory manager and every file system instance.
struct ProcessPaths
{
    Mutex mutex;
    char currentDirectory[kFileSystemEntryPathSize] = {};
    char applicationPath[kFileSystemEntryPathSize] = {};
};

ProcessPaths& GetProcessPaths()
{
    // A function-local static is built on first use, and in C++11 that construction is safe to run
    // on several threads at once.
    static ProcessPaths s_Paths;
    return s_Paths;
}

core::string ReadPath(const char* buffer)
{
    ProcessPaths& paths = GetProcessPaths();
    // The copy is taken under the lock, so a concurrent WritePath cannot tear it.
    Mutex::AutoLock lock(paths.mutex);
    return core::string(buffer, kMemString);
}

void WritePath(char* buffer, const char* path, const char* what)
{
    // A null path is stored as empty, which clears the stored value.
    if (path == nullptr)
        path = "";
    const std::size_t length = std::strlen(path);
    // The length check excludes the terminator. A path that is too long is reported with only its
    // first 64 characters and leaves the stored path unchanged.
    if (length > kFileSystemEntryMaxPathLength)
    {
        ErrorString(Format("The %s '%.64s...' is too long (%zu characters at most)", what, path,
                           kFileSystemEntryMaxPathLength));
        return;
    }
    ProcessPaths& paths = GetProcessPaths();
    Mutex::AutoLock lock(paths.mutex);
    // length + 1 also copies the terminating zero.
    std::memcpy(buffer, path, length + 1);
}
} // namespace

bool LocalFileSystemHandler::IsAbsoluteFilePath(const char* path) const
{
    // Only a leading '/' counts as absolute; null is not absolute.
    return path != nullptr && path[0] == '/';
}

core::string LocalFileSystemHandler::ToAbsolute(const char* path) const
{
    if (IsAbsoluteFilePath(path))
        return core::string(path, kMemString);
    // For example, "data/a.txt" is joined onto the stored current directory by AppendPathName; a
    // null path joins an empty name.
    return AppendPathName(CurrentDirectory(), core::string(path != nullptr ? path : "", kMemTempAlloc));
}

void LocalFileSystemHandler::InitializeFileEntry(FileEntryData& entry)
{
    entry.m_FileSystemHandler = this;
    entry.m_FileOperations = this;
}

bool LocalFileSystemHandler::MakeLocal(FileEntryData& entry, bool force)
{
    // Without force it succeeds when the entry exists on disk; with force it always fails.
    return !force && Exists(entry);
}

core::string LocalFileSystemHandler::GetApplicationManagedPath() const
{
    return core::string(kMemString);
}

core::string LocalFileSystemHandler::GetApplicationContentsPath() const
{
    return core::string(kMemString);
}

core::string LocalFileSystemHandler::GetExecutablePath() const
{
    return GetApplicationPath();
}

core::string LocalFileSystemHandler::GetUserAppCacheFolder() const
{
    return core::string(kMemString);
}

core::string LocalFileSystemHandler::GetUserAppDataFolder() const
{
    return core::string(kMemString);
}

core::string LocalFileSystemHandler::GetUserConfigFolder() const
{
    return core::string(kMemString);
}

core::string LocalFileSystemHandler::LastErrorMessage() const
{
    return core::string(kMemString);
}

int LocalFileSystemHandler::LastError() const
{
    return 0;
}

bool LocalFileSystemHandler::GetAvailableDiskSpace(const char*, std::uint64_t&) const
{
    return false;
}

core::string LocalFileSystemHandler::CurrentDirectory()
{
    return ReadPath(GetProcessPaths().currentDirectory);
}

void LocalFileSystemHandler::SetCurrentDirectory(const char* path)
{
    WritePath(GetProcessPaths().currentDirectory, path, "current directory");
}

core::string LocalFileSystemHandler::StoredApplicationPath()
{
    return ReadPath(GetProcessPaths().applicationPath);
}

void LocalFileSystemHandler::SetApplicationPath(const char* path)
{
    WritePath(GetProcessPaths().applicationPath, path, "application path");
}
