/*
 * Whole-file reads and writes go through File objects opened on an entry, and the application
 * paths are forwarded to the process-wide FileSystem. SetupFileLimits adjusts the process's
 * open-file limits with getrlimit and setrlimit, and shares no state with the other functions.
 */
#include "runtime/file/FileUtilities.h"

#include "runtime/file/File.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <cerrno>
#include <sys/resource.h>

namespace
{
FileSystemEntry AbsoluteEntry(const core::string& path)
{
    return FileSystemEntry(GetFileSystem().ToAbsolute(path));
}

constexpr rlim_t kOpenFileLimit = 10240;
} // namespace

bool ReadStringFromFile(core::string& out, const core::string& path)
{
    out.clear();
    FileSystemEntry entry = AbsoluteEntry(path);
    const std::uint64_t size = entry.Size();
    File file;
    // A size of all ones is refused before any open. A size of 0 opens the file but reads nothing,
    // so an empty file gives true with out empty.
    if (size == ~std::uint64_t(0) || !file.OpenFileSystemEntry(entry, kReadPermission))
        return false;
    out.resize(static_cast<std::size_t>(size));
    const std::uint64_t count = size != 0 ? file.Read(out.data(), size) : 0;
    // A failed close also fails the call and empties out, even when every byte was read.
    const bool closed = file.Close();
    if (count != size || !closed)
    {
        out.clear();
        return false;
    }
    return true;
}

bool WriteBytesToFile(const void* data, std::size_t size, const core::string& path)
{
    File file;
    if (!file.Open(path, kWritePermission))
        return false;
    const bool written = file.Write(data, size);
    const bool closed = file.Close();
    return written && closed;
}

bool ReadFromFile(const core::string& path, void* buffer, std::uint64_t offset, std::uint64_t size)
{
    File file;
    // Unlike ReadStringFromFile, the path is not made absolute. The result of the close does not
    // affect the answer.
    if (!file.OpenFileSystemEntry(FileSystemEntry(path), kReadPermission))
        return false;
    const bool read = file.Read(offset, buffer, size) == size;
    file.Close();
    return read;
}

core::string GetApplicationPath()
{
    return GetFileSystem().GetApplicationPath();
}

core::string GetApplicationFolder()
{
    return GetFileSystem().GetApplicationFolder();
}

core::string GetApplicationContentsPath()
{
    return GetFileSystem().GetApplicationContentsPath();
}

void SetupFileLimits()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    {
        printf_console("setrlimit() failed with errno=%d\n", errno);
        return;
    }
    if (limit.rlim_cur >= kOpenFileLimit) // RLIM_INFINITY included
        return;
    rlimit raised = limit;
    raised.rlim_cur = kOpenFileLimit;
    // Example: soft 256 and hard 4096 become a request for 10240 and 10240. A hard limit that is
    // infinite or already at least 10240 is left as it is.
    if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < kOpenFileLimit)
        raised.rlim_max = kOpenFileLimit; // needs the privilege to raise the hard limit
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
        return;
    // This is retried only when the first request tried to raise the hard limit. In the example,
    // the second request is 4096 and 4096.
    if (raised.rlim_max != limit.rlim_max)
    {
        // Without that privilege: as far as the hard limit allows.
        raised.rlim_max = limit.rlim_max;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return;
    }
    printf_console("setrlimit() failed with errno=%d\n", errno);
}
