/*
 * Linux-specific local file handling on top of the POSIX handler. The executable's path is read
 * once from /proc/self/exe into a static buffer. Copy first tries a copy inside the kernel,
 * falling back to the POSIX stream copy only when the kernel reports it cannot copy between the
 * two files; a hard failure is returned as is. The application folders start from
 * GetApplicationPath, so a path stored through SetApplicationPath redirects them.
 */
#include "runtime/virtualfilesystem/LocalFileSystemLinux.h"

#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The running executable, read once. A plain buffer: it outlives the memory manager.
const char* ExecutablePath()
{
    // readlink writes no terminator, so it is given one byte less than the buffer and the
    // terminator always fits.
    static char s_Path[PATH_MAX];
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const bool s_Read = [] {
        const ssize_t length = ::readlink("/proc/self/exe", s_Path, sizeof(s_Path) - 1);
        // readlink returns -1 on failure, which leaves an empty text instead of indexing before
        // the buffer.
        s_Path[length > 0 ? length : 0] = '\0';
        return true;
    }();
    (void)s_Read;
    return s_Path;
}

// Only kNotPossible sends Copy on to the stream fallback.
enum class KernelCopy
{
    kDone,
    kFailed,
    kNotPossible, // the kernel cannot copy between these two files: copy the bytes instead
};

KernelCopy CopyInKernel(const char* from, const char* to)
{
    const int source = ::open(from, O_RDONLY | O_CLOEXEC);
    if (source == -1)
        return KernelCopy::kFailed;
    struct stat info;
    // Only regular files are copied here, since a size from fstat means nothing for pipes or
    // devices.
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(source);
        return KernelCopy::kNotPossible;
    }
    const int destination = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (destination == -1)
    {
        ::close(source);
        return KernelCopy::kFailed;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t copied = 0;
    KernelCopy result = KernelCopy::kDone;
    // copy_file_range may move fewer bytes than asked, so each count is added and the rest
    // requested again; a 10 MiB file copied as 6 MiB then 4 MiB ends after two calls.
    while (copied < size)
    {
        const ssize_t count = ::copy_file_range(source, nullptr, destination, nullptr,
                                                static_cast<std::size_t>(size - copied), 0);
        if (count > 0)
        {
            copied += static_cast<std::uint64_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // Only a refusal on the very first call means the kernel cannot handle this pair; once
        // bytes have moved, the destination is partly written and a later error counts as failure.
        if (count < 0 && copied == 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF))
            result = KernelCopy::kNotPossible;
        else
            result = KernelCopy::kFailed; // an error, or a source that shrank meanwhile
        break;
    }
    // A close error can report a late write failure, so it turns success into failure; EINTR is
    // ignored because the descriptor is released anyway.
    if (::close(destination) != 0 && errno != EINTR && result == KernelCopy::kDone)
        result = KernelCopy::kFailed;
    ::close(source);
    return result;
}
} // namespace

bool LocalFileSystemLinux::IsHidden(FileEntryData& entry)
{
    // A dotted name is not enough on its own: the entry must also exist.
    return FilenameOfPath(entry.m_Path)[0] == '.' && Exists(entry);
}

bool LocalFileSystemLinux::Copy(FileEntryData& from, FileEntryData& to)
{
    switch (CopyInKernel(from.m_Path, to.m_Path))
    {
    case KernelCopy::kDone: return true;
    case KernelCopy::kFailed: return false;
    case KernelCopy::kNotPossible: break;
    }
    return LocalFileSystemPosix::Copy(from, to);
}

bool LocalFileSystemLinux::Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void* cursor,
                                     FileEnumerationFlag flags)
{
    return path != nullptr && LocalFileSystemPosix::Enumerate(path, list, recursive, cursor, flags);
}

core::string LocalFileSystemLinux::GetApplicationPath() const
{
    core::string stored = StoredApplicationPath();
    if (!stored.empty())
        return stored;
    // No stored path: the running executable.
    return core::string(ExecutablePath(), kMemString);
}

core::string LocalFileSystemLinux::GetApplicationContentsPath() const
{
    return AppendPathName(GetApplicationPath(), core::string("Contents", kMemTempAlloc));
}

core::string LocalFileSystemLinux::GetApplicationManagedPath() const
{
    return AppendPathName(GetApplicationContentsPath(), core::string("Resources/Data/Managed", kMemTempAlloc));
}

core::string LocalFileSystemLinux::GetExecutablePath() const
{
    return core::string(ExecutablePath(), kMemString);
}

core::string LocalFileSystemLinux::LastErrorMessage() const
{
    return core::string(std::strerror(errno), kMemString);
}
