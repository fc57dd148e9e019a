/*
 * Backs the virtual file system with POSIX calls. FileSystemEntry copies a path into a fixed
 * buffer and binds it to the local handler, and each of its methods forwards to that handler. An
 * entry without a handler, from a default construction or a path that was too long, answers false
 * or 0. FileAccessor owns one descriptor and loops reads and writes over partial transfers and
 * EINTR. FileSystem keeps a current directory under a mutex and is built on first use by
 * GetFileSystem.
 */
#include "runtime/file/FileSystemStandIn.h"

#include "runtime/file/PathNameUtility.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Copies text into a buffer of the given size; false (nothing usable) when it does not fit.
bool CopyPath(char* buffer, std::size_t size, const char* text)
{
    // It fails when the text plus its terminator does not fit; for a size of 10, a 10-character
    // text needs 11 bytes.
    const std::size_t length = std::strlen(text);
    if (length >= size)
    {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text, length + 1);
    return true;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int descriptor;
    do
        descriptor = ::open(path, flags | O_CLOEXEC, mode);
    while (descriptor == -1 && errno == EINTR);
    return descriptor;
}

void CloseDescriptor(int descriptor)
{
    if (descriptor != -1)
        ::close(descriptor);
}

bool DeleteRecursive(const core::string& path)
{
    struct stat info;
    // lstat does not follow links, so a link to a folder is unlinked rather than emptied.
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr)
        return false;
    bool ok = true;
    while (dirent* item = ::readdir(folder))
    {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        // The recursive call comes before && ok so that every child is still tried after one
        // fails; the rmdir below is attempted as well, and it fails if anything is left.
        ok = DeleteRecursive(AppendPathName(path, core::string(item->d_name, kMemTempAlloc))) && ok;
    }
    ::closedir(folder);
    return ::rmdir(path.c_str()) == 0 && ok;
}

bool EnumerateFolder(const char* path, FileEntryInfoArray& entries, bool recursive, std::uint32_t flags)
{
    DIR* folder = ::opendir(path);
    if (folder == nullptr)
        return false;
    const std::size_t pathLength = std::strlen(path);
    // A path that already ends in '/' gets no second one, so "/tmp/" and "/tmp" both yield
    // "/tmp/name".
    const bool addSeparator = pathLength == 0 || path[pathLength - 1] != '/';
    while (dirent* item = ::readdir(folder))
    {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const core::string fullPath = Format("%s%s%s", path, addSeparator ? "/" : "", name);
        // The path is later copied with its terminator, so only paths shorter than
        // kFileSystemEntryPathSize are listed.
        if (fullPath.size() >= kFileSystemEntryPathSize)
        {
            ErrorString(Format("Skipping '%s' while listing a folder: the path is too long", fullPath.c_str()));
            continue;
        }
        struct stat linkInfo;
        struct stat info;
        if (::lstat(fullPath.c_str(), &linkInfo) != 0)
            continue;
        const bool isSymlink = S_ISLNK(linkInfo.st_mode);
        // A link is described by its target. For a broken link stat fails, so the link's own lstat
        // data is used and it lists as a non-folder.
        if (!isSymlink || ::stat(fullPath.c_str(), &info) != 0)
            info = linkInfo;
        const bool isDirectory = S_ISDIR(info.st_mode);
        // Hidden means the name starts with a dot.
        const bool isHidden = name[0] == '.';
        if ((isHidden && (flags & kFileEnumerationSkipHidden)) ||
            (isDirectory && (flags & kFileEnumerationSkipFolders)) ||
            (!isDirectory && (flags & kFileEnumerationSkipFiles)))
            continue;
        // The record is created before any field is set; only the fields assigned below are given
        // values.
        FileEntryInfo* record = entries.emplace_back_uninitialized();
        std::memcpy(record->path, fullPath.c_str(), fullPath.size() + 1);
        record->modificationTime = static_cast<std::int64_t>(info.st_mtime);
        record->isDirectory = isDirectory;
        record->isSymlink = isSymlink;
        record->isHidden = isHidden;
        // Links are listed, not followed, so a link cannot lead the walk in a circle.
        if (recursive && isDirectory && !isSymlink)
            EnumerateFolder(fullPath.c_str(), entries, true, flags);
    }
    ::closedir(folder);
    return true;
}

core::string HomeFolder()
{
    // HOME wins unless it is unset or empty. Next comes the password database, and the empty text
    // is the last fallback.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return core::string(home, kMemString);
    if (const passwd* user = ::getpwuid(::getuid()))
        return core::string(user->pw_dir, kMemString);
    return core::string(kMemString);
}
} // namespace

// ---- FileEntryData --------------------------------------------------------------------

FileEntryData::FileEntryData() : m_Handler(nullptr), m_LockDescriptor(-1)
{
    m_Path[0] = '\0';
}

FileEntryData::FileEntryData(const FileEntryData& other) : m_Handler(other.m_Handler), m_LockDescriptor(-1)
{
    std::memcpy(m_Path, other.m_Path, std::strlen(other.m_Path) + 1);
}

FileEntryData& FileEntryData::operator=(const FileEntryData& other)
{
    if (this != &other)
    {
        // Assignment keeps this object's own lock descriptor and copies only the path up to its
        // terminator plus the handler.
        std::memcpy(m_Path, other.m_Path, std::strlen(other.m_Path) + 1);
        m_Handler = other.m_Handler;
    }
    return *this;
}

FileEntryData::~FileEntryData()
{
    // Destroying the entry closes its lock descriptor, which drops any lock taken through it.
    CloseDescriptor(m_LockDescriptor);
}

// ---- FileSystemEntry ------------------------------------------------------------------

FileSystemEntry::FileSystemEntry() = default;

FileSystemEntry::FileSystemEntry(const char* path)
{
    // A null path is treated as the empty text.
    if (path == nullptr)
        path = "";
    if (!CopyPath(m_Data.m_Path, sizeof(m_Data.m_Path), path))
    {
        // The message shows at most 64 characters of the path. The buffer is left empty and the
        // handler null, so every later call on this entry fails.
        ErrorString(Format("The path '%.64s...' is too long for the file system (%zu characters at most)", path,
                           kFileSystemEntryPathSize - 1));
        return;
    }
    ConvertSeparatorsToPlenx(m_Data.m_Path);
    m_Data.m_Handler = &GetFileSystem().GetLocalHandler();
}

bool FileSystemEntry::Exists() const
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->Exists(m_Data);
}

bool FileSystemEntry::IsDir() const
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->IsDir(m_Data);
}

bool FileSystemEntry::CreateAsDir() const
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->CreateAsDir(m_Data);
}

bool FileSystemEntry::CreateAsFile() const
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->CreateAsFile(m_Data);
}

bool FileSystemEntry::Delete(bool recursive) const
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->Delete(m_Data, recursive);
}

bool FileSystemEntry::IsLocked() const
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->IsLocked(m_Data);
}

bool FileSystemEntry::IsSymLink() const
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->IsSymLink(m_Data);
}

bool FileSystemEntry::Target(FileSystemEntry& target) const
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->Target(m_Data, target);
}

std::uint64_t FileSystemEntry::Size() const
{
    return m_Data.m_Handler != nullptr ? m_Data.m_Handler->Size(m_Data) : 0;
}

bool FileSystemEntry::SetFlags(std::uint32_t mask, std::uint32_t flags) const
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->SetFlags(m_Data, mask, flags);
}

bool FileSystemEntry::Lock(FileLockMode mode, FileAccessor* accessor)
{
    return m_Data.m_Handler != nullptr && m_Data.m_Handler->Lock(m_Data, mode, accessor);
}

// ---- FileAccessor ---------------------------------------------------------------------

FileAccessor::~FileAccessor()
{
    Close();
}

bool FileAccessor::Open(const FileEntryData& entry, FilePermission permission, std::uint32_t)
{
    // Any descriptor already open is closed first; the behaviour argument is not used.
    Close();
    if (entry.Handler() == nullptr)
        return false;
    const char* path = entry.Path();
    switch (permission)
    {
    case kFilePermissionRead: m_Descriptor = OpenRetrying(path, O_RDONLY); break;
    // Write creates the file or truncates it to zero length.
    case kFilePermissionWrite: m_Descriptor = OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0666); break;
    case kFilePermissionReadWrite:
        // ReadWrite opens an existing file without truncating it, and creates the file only when
        // that open fails.
        m_Descriptor = OpenRetrying(path, O_RDWR);
        if (m_Descriptor == -1)
            m_Descriptor = OpenRetrying(path, O_RDWR | O_CREAT, 0666);
        break;
    // Append creates the file if needed, and every write goes to its end.
    case kFilePermissionAppend: m_Descriptor = OpenRetrying(path, O_WRONLY | O_APPEND | O_CREAT, 0666); break;
    default: return false;
    }
    return m_Descriptor != -1;
}

bool FileAccessor::Read(std::uint64_t size, void* buffer, std::uint64_t* count)
{
    std::uint64_t done = 0;
    bool ok = m_Descriptor != -1;
    while (ok && done < size)
    {
        const ssize_t n = ::read(m_Descriptor, static_cast<char*>(buffer) + done, static_cast<std::size_t>(size - done));
        // A return of 0 is end of file: the loop stops with ok still true and a short count. An
        // error other than EINTR stops it with ok false, and the bytes read so far are still
        // reported.
        if (n > 0)
            done += static_cast<std::uint64_t>(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    if (count != nullptr)
        *count = done;
    return ok;
}

bool FileAccessor::Read(std::uint64_t offset, std::uint64_t size, void* buffer, std::uint64_t* count)
{
    std::uint64_t done = 0;
    bool ok = m_Descriptor != -1;
    while (ok && done < size)
    {
        // pread reads at an explicit offset and does not move the descriptor's file position.
        const ssize_t n = ::pread(m_Descriptor, static_cast<char*>(buffer) + done, static_cast<std::size_t>(size - done),
                                  static_cast<off_t>(offset + done));
        if (n > 0)
            done += static_cast<std::uint64_t>(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    if (count != nullptr)
        *count = done;
    return ok;
}

bool FileAccessor::Write(std::uint64_t size, const void* buffer, std::uint64_t* count)
{
    std::uint64_t done = 0;
    bool ok = m_Descriptor != -1;
    while (ok && done < size)
    {
        const ssize_t n =
            ::write(m_Descriptor, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(size - done));
        // Partial writes continue from where they stopped; an error other than EINTR ends the loop
        // with the partial count.
        if (n > 0)
            done += static_cast<std::uint64_t>(n);
        else if (n < 0 && errno != EINTR)
            ok = false;
    }
    if (count != nullptr)
        *count = done;
    return ok;
}

bool FileAccessor::Close()
{
    if (m_Descriptor == -1)
        return true;
    const int result = ::close(m_Descriptor);
    // The descriptor is cleared even when close fails, so a second Close returns true.
    m_Descriptor = -1;
    return result == 0;
}

// ---- LocalFileSystemHandler -----------------------------------------------------------

bool LocalFileSystemHandler::Exists(const FileEntryData& entry) const
{
    struct stat info;
    // lstat makes a broken link count as existing.
    return ::lstat(entry.Path(), &info) == 0;
}

bool LocalFileSystemHandler::IsDir(const FileEntryData& entry) const
{
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(entry.Path(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool LocalFileSystemHandler::CreateAsDir(const FileEntryData& entry) const
{
    // The mode is reduced by the process umask; an existing folder makes mkdir fail.
    return ::mkdir(entry.Path(), 0777) == 0;
}

bool LocalFileSystemHandler::CreateAsFile(const FileEntryData& entry) const
{
    // Without O_TRUNC an existing file is left as it is, and the call still succeeds.
    const int descriptor = OpenRetrying(entry.Path(), O_WRONLY | O_CREAT, 0666);
    CloseDescriptor(descriptor);
    return descriptor != -1;
}

bool LocalFileSystemHandler::Delete(const FileEntryData& entry, bool recursive) const
{
    struct stat info;
    // A link, including one to a folder, is unlinked rather than followed.
    if (::lstat(entry.Path(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(entry.Path()) == 0;
    if (recursive)
        return DeleteRecursive(core::string(entry.Path(), kMemTempAlloc));
    return ::rmdir(entry.Path()) == 0;
}

bool LocalFileSystemHandler::IsLocked(const FileEntryData& entry) const
{
    if (IsDir(entry))
    {
        FileEntryInfoArray entries(kMemTempAlloc);
        // A folder counts as locked when any entry in it is. Each child that is a folder is
        // checked again through this method, so the whole tree under the folder is searched.
        if (!EnumerateFolder(entry.Path(), entries, false, kFileEnumerationAll))
            return false;
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            if (FileSystemEntry(entries[i].path).IsLocked())
                return true;
        }
        return false;
    }
    // A file that cannot be opened for reading counts as unlocked.
    const int descriptor = OpenRetrying(entry.Path(), O_RDONLY);
    if (descriptor == -1)
        return false;
    // The probe takes an exclusive lock without waiting. Failure means someone holds a lock;
    // success is undone at once.
    const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    if (!locked)
        ::flock(descriptor, LOCK_UN);
    CloseDescriptor(descriptor);
    return locked;
}

bool LocalFileSystemHandler::IsSymLink(const FileEntryData& entry) const
{
    struct stat info;
    return ::lstat(entry.Path(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool LocalFileSystemHandler::Target(const FileEntryData& entry, FileSystemEntry& target) const
{
    char buffer[kFileSystemEntryPathSize];
    const ssize_t length = ::readlink(entry.Path(), buffer, sizeof(buffer));
    // readlink does not add a terminator, and a result that fills the buffer may be truncated, so
    // that case fails.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof(buffer))
        return false;
    buffer[length] = '\0';
    if (buffer[0] == '/')
    {
        target = FileSystemEntry(buffer);
        return true;
    }
    // A relative target is relative to the folder that holds the link.
    const core::string folder = DeleteLastPathNameComponent(core::string(entry.Path(), kMemTempAlloc));
    target = FileSystemEntry(AppendPathName(folder, core::string(buffer, kMemTempAlloc)));
    return true;
}

std::uint64_t LocalFileSystemHandler::Size(const FileEntryData& entry) const
{
    struct stat info;
    // A failed stat gives 0, the same as an empty file; links are followed.
    if (::stat(entry.Path(), &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool LocalFileSystemHandler::SetFlags(const FileEntryData&, std::uint32_t, std::uint32_t) const
{
    // Flags are accepted and ignored.
    return true;
}

bool LocalFileSystemHandler::Lock(FileEntryData& entry, FileLockMode mode, FileAccessor* accessor) const
{
    // A lock goes through the accessor's descriptor when it is open; otherwise it goes through the
    // descriptor stored in the entry.
    const bool useAccessor = accessor != nullptr && accessor->IsOpen();
    if (mode == kFileLockRelease)
    {
        const int descriptor = useAccessor ? accessor->GetDescriptor() : entry.m_LockDescriptor;
        if (descriptor == -1)
            return false;
        const bool released = ::flock(descriptor, LOCK_UN) == 0;
        if (!useAccessor)
        {
            // Only the entry's own descriptor is closed after a release; the accessor's stays
            // open.
            CloseDescriptor(entry.m_LockDescriptor);
            entry.m_LockDescriptor = -1;
        }
        return released;
    }
    if (mode != kFileLockShared && mode != kFileLockExclusive)
        return false;
    int descriptor = useAccessor ? accessor->GetDescriptor() : entry.m_LockDescriptor;
    bool openedHere = false;
    if (descriptor == -1)
    {
        // The file is opened for reading and writing, so a file without write permission cannot be
        // locked this way.
        descriptor = OpenRetrying(entry.Path(), O_RDWR);
        if (descriptor == -1)
            return false;
        openedHere = true;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. On a descriptor that
    // already holds a lock, flock converts it between shared and exclusive.
    if (::flock(descriptor, (mode == kFileLockShared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
    {
        if (openedHere)
            CloseDescriptor(descriptor);
        return false;
    }
    if (openedHere)
        entry.m_LockDescriptor = descriptor;
    return true;
}

bool LocalFileSystemHandler::Enumerate(const char* path, FileEntryInfoArray& entries, bool recursive,
                                       std::uint32_t flags) const
{
    return EnumerateFolder(path, entries, recursive, flags);
}

bool LocalFileSystemHandler::Move(const FileEntryData& from, const FileEntryData& to) const
{
    // rename replaces an existing target and fails across devices.
    return ::rename(from.Path(), to.Path()) == 0;
}

// ---- FileSystem -----------------------------------------------------------------------

FileSystem::FileSystem()
{
    // A failed getcwd, for example one whose path does not fit the buffer, leaves the current
    // directory empty.
    if (::getcwd(m_CurrentDirectory, sizeof(m_CurrentDirectory)) == nullptr)
        m_CurrentDirectory[0] = '\0';
}

core::string FileSystem::ToAbsolute(const core::string& path) const
{
    // Only the leading '~' is replaced, and the rest is appended as it stands: with HOME=/home/u,
    // "~/x" becomes "/home/u/x".
    if (!path.empty() && path[0] == '/')
        return path;
    if (!path.empty() && path[0] == '~')
    {
        core::string result = HomeFolder();
        result.append(path.data() + 1, path.size() - 1);
        return result;
    }
    // Every other path is joined to the stored current directory.
    return AppendPathName(CurrentDirectory(), path);
}

bool FileSystem::IsAbsoluteFilePath(const core::string& path) const
{
    return !path.empty() && path[0] == '/';
}

core::string FileSystem::CurrentDirectory() const
{
    // The copy is taken under the mutex, so a concurrent SetCurrentDirectory cannot tear it.
    Mutex::AutoLock lock(m_CurrentDirectoryMutex);
    return core::string(m_CurrentDirectory, kMemString);
}

void FileSystem::SetCurrentDirectory(const core::string& path)
{
    Mutex::AutoLock lock(m_CurrentDirectoryMutex);
    // A path that does not fit is rejected and the old directory stays. The process's own working
    // directory is never changed here.
    if (path.size() >= sizeof(m_CurrentDirectory))
    {
        ErrorString(Format("The current directory '%.64s...' is too long (%zu characters at most)", path.c_str(),
                           sizeof(m_CurrentDirectory) - 1));
        return;
    }
    std::memcpy(m_CurrentDirectory, path.c_str(), path.size() + 1);
}

core::string FileSystem::LastErrorMessage() const
{
    // Reads errno of the calling thread, so it must run before any other call can change it.
    return core::string(std::strerror(errno), kMemString);
}

bool FileSystem::Delete(const core::string& path, bool recursive)
{
    return FileSystemEntry(path).Delete(recursive);
}

bool FileSystem::Move(const core::string& from, const core::string& to)
{
    const FileSystemEntry source(from);
    const FileSystemEntry target(to);
    // Both paths must have bound to the same handler; a path that was too long has none and makes
    // the move fail.
    if (source.Data().Handler() == nullptr || source.Data().Handler() != target.Data().Handler())
        return false;
    return source.Data().Handler()->Move(source.Data(), target.Data());
}

bool FileSystem::Enumerate(const core::string& path, FileEntryInfoArray& entries, bool recursive, std::uint32_t flags)
{
    const FileSystemEntry entry(path);
    if (entry.Data().Handler() == nullptr)
        return false;
    return entry.Data().Handler()->Enumerate(entry.Path(), entries, recursive, flags);
}

core::string FileSystem::GetApplicationPath() const
{
    // A plain buffer: it outlives the memory manager at exit.
    static char s_ApplicationPath[PATH_MAX];
    // The lambda runs once on first use, and the initialisation of the local static is
    // thread-safe.
    static const bool s_Computed = [] {
        const ssize_t length = ::readlink("/proc/self/exe", s_ApplicationPath, sizeof(s_ApplicationPath) - 1);
        // readlink was given one byte less than the buffer, leaving room for this terminator; a
        // failure gives the empty text.
        s_ApplicationPath[length > 0 ? length : 0] = '\0';
        return true;
    }();
    (void)s_Computed;
    return core::string(s_ApplicationPath, kMemString);
}

core::string FileSystem::GetApplicationFolder() const
{
    return DeleteLastPathNameComponent(GetApplicationPath());
}

core::string FileSystem::GetApplicationContentsPath() const
{
    return AppendPathName(GetApplicationPath(), core::string("Contents", kMemString));
}

FileSystem& GetFileSystem()
{
    // Built on first use with the working directory of that moment, and destroyed at process exit.
    static FileSystem s_FileSystem;
    return s_FileSystem;
}
