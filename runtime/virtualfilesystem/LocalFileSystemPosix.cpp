/*
 * Implements the local file operations with direct POSIX calls, either on the entry's path or on a
 * descriptor kept in a heap cell on the entry's m_OpenFile. Open attaches the cell, and the
 * transfer, seek and lock calls read it through Descriptor. Close or DestroyFileEntry frees it, so
 * an entry holds at most one descriptor. Calls that can be interrupted run through
 * RetryOnInterrupt, and several failures are recorded on the entry as FileSystemError values.
 * Recursive walks share a thread-local chain of the folders they are inside, so listing and lock
 * queries refuse to enter a folder again through a link. The home folder is looked up once and
 * cached under a mutex.
 */
#include "runtime/virtualfilesystem/LocalFileSystemPosix.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "runtime/virtualfilesystem/FileSystemUtilities.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

namespace
{
// Repeats the call only while it fails with EINTR; any other result is returned with errno from
// the last try. A read interrupted twice that then returns 512 yields 512 after three calls.
template <typename TCall>
auto RetryOnInterrupt(TCall call) -> decltype(call())
{
    decltype(call()) result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

bool StatPath(const char* path, struct stat& info)
{
    return RetryOnInterrupt([&] { return ::stat(path, &info); }) == 0;
}

bool LstatPath(const char* path, struct stat& info)
{
    return RetryOnInterrupt([&] { return ::lstat(path, &info); }) == 0;
}

// Reads the thread's current errno, so it must run before any other call that may change it.
void SetErrorFromErrno(FileEntryData& entry)
{
    entry.m_LastError = ConvertErrnoToFileSystemError(errno);
}

DateTime ModificationTime(const struct stat& info)
{
    DateTime time;
    // Whole seconds only: st_mtime has no fraction.
    UnixTimeToPlenxTime(static_cast<std::int64_t>(info.st_mtime), time);
    return time;
}

// The folders a recursive walk of this thread is inside, innermost first.
struct WalkedFolder
{
    // Device and inode together identify a folder however it was reached, by name or through a
    // link.
    dev_t device;
    ino_t inode;
    // The next folder out; each node lives inside the FolderWalkScope that links it.
    const WalkedFolder* outer;
};
// Kept per thread, so walks on different threads never see each other's chain.
thread_local const WalkedFolder* t_WalkedFolders = nullptr;

// Enters a folder for the length of a scope; Entered() is false when the walk is already
// inside that folder (a link led back to it).
class FolderWalkScope
{
public:
    // The node is always built, but it is linked in only when no enclosing folder has the same
    // device and inode; otherwise the chain stays as it was and Entered stays false.
    explicit FolderWalkScope(const struct stat& info) : m_Folder{info.st_dev, info.st_ino, t_WalkedFolders}
    {
        for (const WalkedFolder* folder = t_WalkedFolders; folder != nullptr; folder = folder->outer)
        {
            if (folder->device == info.st_dev && folder->inode == info.st_ino)
                return;
        }
        t_WalkedFolders = &m_Folder;
        m_Entered = true;
    }
    // Only a scope that linked itself unlinks; scopes end in reverse order, so this node is the
    // head here.
    ~FolderWalkScope()
    {
        if (m_Entered)
            t_WalkedFolders = m_Folder.outer;
    }
    // The chain points at this object's own m_Folder, which a copy would not be.
    FolderWalkScope(const FolderWalkScope&) = delete;
    FolderWalkScope& operator=(const FolderWalkScope&) = delete;

    bool Entered() const { return m_Entered; }

private:
    WalkedFolder m_Folder;
    bool m_Entered = false;
};

int OpenFlags(FilePermission permission)
{
    switch (permission)
    {
    // Write empties the file, while append creates a missing file but keeps existing contents;
    // unknown values open read-only.
    case kWritePermission: return O_WRONLY | O_CREAT | O_TRUNC;
    case kReadWritePermission: return O_RDWR;
    case kAppendPermission: return O_WRONLY | O_CREAT | O_APPEND;
    case kReadPermission:
    default: return O_RDONLY;
    }
}

int OpenPath(const char* path, int flags)
{
    // O_CLOEXEC keeps descriptors out of child processes; 0666 applies only on creation and is
    // narrowed by umask.
    return RetryOnInterrupt([&] { return ::open(path, flags | O_CLOEXEC, 0666); });
}
} // namespace

// Only a few error numbers have their own value; every other one becomes kFileSystemErrorUnknown.
FileSystemError ConvertErrnoToFileSystemError(int error)
{
    switch (error)
    {
    case 0: return kFileSystemErrorNone;
    case EPERM:
    case EACCES: return kFileSystemErrorAccessDenied;
    case ENOENT: return kFileSystemErrorNotFound;
    case EXDEV: return kFileSystemErrorCrossDevice;
    default: return kFileSystemErrorUnknown;
    }
}

LocalFileSystemPosix::LocalFileSystemPosix() : m_HomeFolder(kMemFile)
{
}

int LocalFileSystemPosix::Descriptor(const FileEntryData& entry)
{
    return entry.m_OpenFile != nullptr ? *static_cast<const int*>(entry.m_OpenFile) : -1;
}

void LocalFileSystemPosix::AttachDescriptor(FileEntryData& entry, int descriptor)
{
    // From here the entry owns the cell, and only Close frees it.
    int* cell = PLX_NEW(int, kMemFile)(descriptor);
    entry.m_OpenFile = cell;
    entry.m_FileSystemHandler = this;
    entry.m_FileOperations = this;
}

// ---- Open files -------------------------------------------------------------------------

bool LocalFileSystemPosix::Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior)
{
    const int flags = OpenFlags(permission);
    int descriptor = OpenPath(entry.m_Path, flags);
    // When read-write cannot open the file, a second try creates it empty, so a missing file
    // opened read-write becomes a new empty file.
    if (descriptor == -1 && permission == kReadWritePermission)
        descriptor = OpenPath(entry.m_Path, O_RDWR | O_CREAT | O_TRUNC);
    if (descriptor == -1)
    {
        SetErrorFromErrno(entry);
        return false;
    }
    // O_APPEND already writes at the end; this seek makes Position report the end from the start.
    if (permission == kAppendPermission)
        ::lseek(descriptor, 0, SEEK_END);
    // The old descriptor is released only after the new open succeeds, so a failed Open leaves the
    // previous file open.
    Close(entry);
    AttachDescriptor(entry, descriptor);
    entry.m_LastError = kFileSystemErrorNone;
    return true;
}

bool LocalFileSystemPosix::Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    const int descriptor = Descriptor(entry);
    if (descriptor == -1)
        return false;
    const ssize_t count =
        RetryOnInterrupt([&] { return ::read(descriptor, buffer, static_cast<std::size_t>(size)); });
    if (count < 0)
    {
        SetErrorFromErrno(entry);
        return false;
    }
    if (bytesRead != nullptr)
        *bytesRead = static_cast<std::uint64_t>(count);
    // At end of file zero bytes are read and false is returned with no error recorded.
    return count > 0;
}

bool LocalFileSystemPosix::SeekTo(FileEntryData& entry, std::uint64_t position, std::uint64_t* count)
{
    if (count != nullptr)
        *count = 0;
    // lseek takes a signed offset, so positions above INT64_MAX are refused.
    return position <= static_cast<std::uint64_t>(INT64_MAX) &&
           Seek(entry, static_cast<std::int64_t>(position), kBeginning);
}

bool LocalFileSystemPosix::Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer,
                                std::uint64_t* bytesRead)
{
    return SeekTo(entry, position, bytesRead) && Read(entry, size, buffer, bytesRead);
}

bool LocalFileSystemPosix::Write(FileEntryData& entry, std::uint64_t size, const void* data,
                                 std::uint64_t* bytesWritten)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    const int descriptor = Descriptor(entry);
    if (descriptor == -1)
        return false;
    const ssize_t count = RetryOnInterrupt([&] { return ::write(descriptor, data, static_cast<std::size_t>(size)); });
    if (count < 0)
    {
        SetErrorFromErrno(entry);
        return false;
    }
    if (bytesWritten != nullptr)
        *bytesWritten = static_cast<std::uint64_t>(count);
    // A short write still returns true; callers compare bytesWritten with size.
    return true;
}

bool LocalFileSystemPosix::Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
                                 std::uint64_t* bytesWritten)
{
    return SeekTo(entry, position, bytesWritten) && Write(entry, size, data, bytesWritten);
}

bool LocalFileSystemPosix::Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin)
{
    const int descriptor = Descriptor(entry);
    if (descriptor == -1)
        return false;
    // Any origin other than kCurrent or kEnd counts from the beginning.
    const int whence = origin == kCurrent ? SEEK_CUR : origin == kEnd ? SEEK_END : SEEK_SET;
    return ::lseek(descriptor, static_cast<off_t>(offset), whence) >= 0;
}

std::uint64_t LocalFileSystemPosix::Position(FileEntryData& entry)
{
    const int descriptor = Descriptor(entry);
    if (descriptor == -1)
        return 0;
    const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
    // A failing lseek gives all bits set; an entry with no descriptor gives 0.
    return position < 0 ? ~std::uint64_t(0) : static_cast<std::uint64_t>(position);
}

bool LocalFileSystemPosix::Close(FileEntryData& entry)
{
    int* cell = static_cast<int*>(entry.m_OpenFile);
    if (cell == nullptr)
        return true;
    const int descriptor = *cell;
    // The cell is freed before close is called, so the entry ends up closed even when close
    // reports an error.
    PLX_DELETE(cell, kMemFile);
    entry.m_OpenFile = nullptr;
    if (descriptor == -1)
        return true;
    entry.m_LastError = kFileSystemErrorNone;
    // Not repeated on EINTR: the descriptor is released even then, and a second close
    // could close a descriptor another thread has just been given.
    if (::close(descriptor) == 0 || errno == EINTR)
        return true;
    SetErrorFromErrno(entry);
    return false;
}

std::uint64_t LocalFileSystemPosix::Size(FileEntryData& entry)
{
    // An open file answers for itself: no second walk of the path, and the size is that of
    // the file being read even when the path was replaced meanwhile.
    struct stat info;
    const int descriptor = Descriptor(entry);
    if (descriptor != -1)
        return ::fstat(descriptor, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return StatPath(entry.m_Path, info) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool LocalFileSystemPosix::SetLength(FileEntryData& entry, std::uint64_t length)
{
    if (length > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    // Works on the path, so the result does not depend on whether the entry is open.
    return RetryOnInterrupt([&] { return ::truncate(entry.m_Path, static_cast<off_t>(length)); }) == 0;
}

void LocalFileSystemPosix::DestroyFileEntry(FileEntryData& entry)
{
    Close(entry);
}

// ---- Queries ----------------------------------------------------------------------------

bool LocalFileSystemPosix::Exists(FileEntryData& entry)
{
    // access follows links, so a link whose target is missing counts as absent.
    return ::access(entry.m_Path, F_OK) == 0;
}

bool LocalFileSystemPosix::IsDir(FileEntryData& entry)
{
    struct stat info;
    return StatPath(entry.m_Path, info) && S_ISDIR(info.st_mode);
}

bool LocalFileSystemPosix::IsSymLink(FileEntryData& entry)
{
    struct stat info;
    return LstatPath(entry.m_Path, info) && S_ISLNK(info.st_mode);
}

bool LocalFileSystemPosix::IsHidden(FileEntryData&)
{
    return false;
}

bool LocalFileSystemPosix::IsReadOnly(FileEntryData& entry)
{
    struct stat info;
    // Only the owner's write bit decides.
    return LstatPath(entry.m_Path, info) && (info.st_mode & S_IWUSR) == 0;
}

bool LocalFileSystemPosix::SetReadOnly(FileEntryData& entry, bool readOnly)
{
    struct stat info;
    if (!LstatPath(entry.m_Path, info))
        return false;
    // Read-only clears all three write bits, but clearing it restores only the owner's. For
    // example, mode 0100664 made read-only becomes 0100444, which is passed to chmod as 0444 after
    // the file-type bits are masked off.
    const mode_t mode = readOnly ? (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (info.st_mode | S_IWUSR);
    return ::chmod(entry.m_Path, mode & 07777) == 0;
}

DateTime LocalFileSystemPosix::LastModified(FileEntryData& entry)
{
    struct stat info;
    return StatPath(entry.m_Path, info) ? ModificationTime(info) : DateTime();
}

bool LocalFileSystemPosix::Touch(FileEntryData& entry)
{
    // A null time sets both times to now; a missing file is not created, so the call fails.
    return ::utime(entry.m_Path, nullptr) == 0;
}

bool LocalFileSystemPosix::SetFlags(FileEntryData&, std::uint32_t, std::uint32_t)
{
    return true;
}

const char* LocalFileSystemPosix::Filename(FileEntryData& entry)
{
    return FilenameOfPath(entry.m_Path);
}

bool LocalFileSystemPosix::Parent(FileEntryData& entry, core::string& out)
{
    core::string path(entry.m_Path, kMemTempAlloc);
    ConvertSeparatorsToPlenx(path);
    std::size_t end = path.size();
    // Trailing separators are skipped first, so "a/b/" has the same parent as "a/b".
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
        --end;
    std::size_t slash = end;
    while (slash > 0 && path[slash - 1] != '/')
        --slash;
    if (slash == 0)
        return false;
    // Cuts just before the separator. For "/x/y", slash is 3 and the parent is "/x"; a bare name
    // like "file" already returned false above.
    out.assign(path.c_str(), slash - 1);
    return true;
}

// ---- Creating, deleting, moving -----------------------------------------------------------

bool LocalFileSystemPosix::CreateAsFile(FileEntryData& entry)
{
    // Created only when missing, in one step, so that a file made meanwhile by someone
    // else is never truncated.
    const int descriptor = OpenPath(entry.m_Path, O_WRONLY | O_CREAT | O_EXCL);
    // O_EXCL makes this fail when the file already exists.
    if (descriptor == -1)
        return false;
    ::close(descriptor);
    return true;
}

bool LocalFileSystemPosix::CreateAsDir(FileEntryData& entry)
{
    return ::mkdir(entry.m_Path, 0755) == 0;
}

bool LocalFileSystemPosix::Delete(FileEntryData& entry, bool recursive)
{
    // IsDir follows links, so a link to a folder comes here and unlink removes only the link.
    if (IsDir(entry))
    {
        if (IsSymLink(entry))
            return ::unlink(entry.m_Path) == 0;
        if (recursive)
        {
            FileEntryInfoArray children(kMemDynamicArray);
            // One level only; each child is deleted recursively by the handler that claims its
            // path.
            Enumerate(entry.m_Path, children, false, nullptr, kEnumerateAll);
            for (std::size_t i = 0; i < children.size(); ++i)
            {
                FileSystemEntry child(children[i].path);
                if (child.m_FileSystemHandler != nullptr)
                    child.m_FileSystemHandler->Delete(child, true);
            }
        }
        return ::rmdir(entry.m_Path) == 0;
    }
    return ::unlink(entry.m_Path) == 0;
}

bool LocalFileSystemPosix::Target(FileEntryData& entry, FileSystemEntry& out)
{
    char resolved[PATH_MAX];
    if (::realpath(entry.m_Path, resolved) == nullptr)
        return false;
    out.Set(resolved);
    return true;
}

bool LocalFileSystemPosix::AtomicMove(FileEntryData& from, FileEntryData& to)
{
    const core::string source = ToAbsolute(from.m_Path);
    const core::string destination = ToAbsolute(to.m_Path);
    // rename works within one file system only; across devices EXDEV is recorded as
    // kFileSystemErrorCrossDevice.
    const bool moved = ::rename(source.c_str(), destination.c_str()) == 0;
    from.m_LastError = moved ? kFileSystemErrorNone : ConvertErrnoToFileSystemError(errno);
    return moved;
}

bool LocalFileSystemPosix::Copy(FileEntryData& from, FileEntryData& to)
{
    return StreamCopyFile(from, to);
}

// ---- Locks ------------------------------------------------------------------------------

bool LocalFileSystemPosix::Lock(FileEntryData& entry, FileLockMode mode)
{
    if (mode == kUnlock)
    {
        const int descriptor = Descriptor(entry);
        if (descriptor == -1)
            return false;
        if (RetryOnInterrupt([&] { return ::flock(descriptor, LOCK_UN); }) != 0)
            return false;
        return Close(entry);
    }
    // An entry that is not open is opened read-write, which creates a missing file.
    if (Descriptor(entry) == -1 && !Open(entry, kReadWritePermission, 1))
        return false;
    // LOCK_NB makes a conflicting lock fail at once instead of waiting.
    const int operation = (mode == kSharedLock ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const int descriptor = Descriptor(entry);
    if (RetryOnInterrupt([&] { return ::flock(descriptor, operation); }) == 0)
        return true;
    Close(entry);
    return false;
}

bool LocalFileSystemPosix::IsLocked(FileEntryData& entry)
{
    const core::string path(entry.m_Path, kMemTempAlloc);
    if (IsDirectoryCreated(path))
    {
        struct stat info;
        if (!StatPath(entry.m_Path, info))
            return false;
        FolderContentsSet children;
        GetFolderContentsAtPath(path, children, kFolderContentsAbsolute, core::string(kMemTempAlloc));
        // Entered after the listing, which walks the same folder itself.
        FolderWalkScope scope(info);
        // Already inside this folder through a link, so its children are being checked further
        // out.
        if (!scope.Entered())
            return false;
        for (const core::string& child : children)
        {
            if (IsFileOrDirectoryInUse(child))
                return true;
        }
        return false;
    }
    if (!IsFileCreated(path))
        return false;
    FileSystemEntry copy(entry);
    // A file that cannot be opened for reading counts as locked.
    if (!Open(copy, kReadPermission, 0))
        return true;
    const int descriptor = Descriptor(copy);
    // flock locks on separate open files conflict even within one process, so a lock this process
    // holds through another entry is seen.
    const bool locked = RetryOnInterrupt([&] { return ::flock(descriptor, LOCK_EX | LOCK_NB); }) != 0;
    if (!locked)
        ::flock(descriptor, LOCK_UN | LOCK_NB);
    Close(copy);
    return locked;
}

// ---- Listing ----------------------------------------------------------------------------

bool LocalFileSystemPosix::Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void* cursor,
                                     FileEnumerationFlag flags)
{
    DIR* folder = ::opendir(path);
    if (folder == nullptr)
        return false;
    struct stat folderInfo;
    // The identity is taken from the open directory, so it belongs to the folder actually being
    // listed.
    if (::fstat(::dirfd(folder), &folderInfo) != 0)
    {
        ::closedir(folder);
        return false;
    }
    FolderWalkScope scope(folderInfo);
    if (!scope.Entered())
    {
        // Reached again through a link: listed once already.
        ::closedir(folder);
        return true;
    }
    // base holds "path/"; each name is appended after baseLength, so one buffer is reused for
    // every child.
    core::string base(path, kMemTempAlloc);
    if (base.empty() || base.back() != '/')
        base.push_back('/');
    const std::size_t baseLength = base.size();
    bool ok = true;
    while (ok)
    {
        const dirent* item = ::readdir(folder);
        if (item == nullptr)
            break;
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        base.resize(baseLength);
        base.append(name);
        struct stat info;
        // stat follows links, so a link to a folder is listed and walked as a folder; a child that
        // cannot be examined is listed as a file with an empty time.
        const bool known = StatPath(base.c_str(), info);
        const bool isDirectory = known && S_ISDIR(info.st_mode);
        const bool isHidden = name[0] == '.';
        if (FlaggedAsSkipped(name, isDirectory, isHidden, flags))
            continue;
        FileEntryInfo* record = list.emplace_back_uninitialized();
        SetFileEntryInfo(*record, base.c_str(), known ? ModificationTime(info) : DateTime(), isDirectory, false,
                         isHidden);
        if (isDirectory && recursive)
            ok = Enumerate(base.c_str(), list, true, cursor, flags);
    }
    ::closedir(folder);
    return ok;
}

// ---- Paths ------------------------------------------------------------------------------

core::string LocalFileSystemPosix::HomeFolder() const
{
    // Once set, the text never changes, so it can be read without the mutex.
    if (m_HomeFolderKnown.load(std::memory_order_acquire))
        return m_HomeFolder;
    Mutex::AutoLock lock(m_HomeFolderMutex);
    // Checked again under the lock, since another thread may have filled it in the meantime.
    if (!m_HomeFolderKnown.load(std::memory_order_relaxed))
    {
        const char* home = std::getenv("HOME");
        if (home == nullptr)
        {
            if (const passwd* user = ::getpwuid(::getuid()))
                home = user->pw_dir;
        }
        // An empty or missing home is not cached, so a later call looks again; until then the
        // result is empty.
        if (home != nullptr && home[0] != '\0')
        {
            m_HomeFolder.assign(home);
            m_HomeFolderKnown.store(true, std::memory_order_release);
        }
    }
    return m_HomeFolder;
}

core::string LocalFileSystemPosix::ToAbsolute(const char* path) const
{
    // Only a leading '~' is replaced by the home folder: home "/h" turns "~/notes" into
    // "/h/notes".
    if (path != nullptr && path[0] == '~')
    {
        core::string result = HomeFolder();
        result.append(path + 1);
        return result;
    }
    return LocalFileSystemHandler::ToAbsolute(path);
}

core::string LocalFileSystemPosix::GetApplicationPath() const
{
    return StoredApplicationPath();
}

core::string LocalFileSystemPosix::GetApplicationFolder() const
{
    return DeleteLastPathNameComponent(GetApplicationPath());
}

core::string LocalFileSystemPosix::GetApplicationContentsPath() const
{
    return AppendPathName(GetApplicationFolder(), core::string("Data", kMemTempAlloc));
}

core::string LocalFileSystemPosix::GetApplicationManagedPath() const
{
    return AppendPathName(GetApplicationContentsPath(), core::string("Managed", kMemTempAlloc));
}

core::string LocalFileSystemPosix::GetUserConfigFolder() const
{
    // Reads HOME directly, without HomeFolder's user-database fallback.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return core::string(kMemString);
    const core::string configHome = AppendPathName(core::string(home, kMemTempAlloc), core::string(".config", kMemTempAlloc));
    const core::string folder = AppendPathName(configHome, core::string("plenx3d", kMemTempAlloc));
    struct stat info;
    // Missing folders are created with owner-only access; mkdir results are not checked.
    if (!StatPath(folder.c_str(), info))
    {
        printf_console("Creating user config folder: %s\n", folder.c_str());
        // The folder of every user's configuration may be missing on a fresh account too.
        if (!StatPath(configHome.c_str(), info))
            ::mkdir(configHome.c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
    }
    return folder;
}

core::string LocalFileSystemPosix::GetUserAppDataFolder() const
{
    return GetUserConfigFolder();
}

core::string LocalFileSystemPosix::GetUserAppCacheFolder() const
{
    const core::string data = GetUserAppDataFolder();
    if (data.empty())
        return core::string(kMemString);
    const core::string caches = AppendPathName(data, core::string("Caches", kMemTempAlloc));
    // Created on every call; the folder may already exist.
    CreateDirectory(caches);
    return caches;
}

bool LocalFileSystemPosix::GetAvailableDiskSpace(const char* path, std::uint64_t& out) const
{
    struct statvfs info;
    if (::statvfs(path, &info) != 0)
    {
        printf_console("statvfs failed with errno=%d; path was %s\n", errno, path);
        return false;
    }
    // Blocks free to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
    // 4096000 bytes.
    out = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    return true;
}
