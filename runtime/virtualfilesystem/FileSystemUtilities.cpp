/*
 * Path-string helpers built on FileSystemEntry. Most make the path absolute through the file
 * system's ToAbsolute, bind a fresh entry and ask it one question or run one operation. The
 * creation helpers check for an existing item first. CreateDirectory logs a failed create, and
 * CreateUniqueTempDirectory logs each failed attempt. Folder listings go through the file system's
 * Enumerate and can strip a prefix from each result.
 */
#include "runtime/virtualfilesystem/FileSystemUtilities.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/PlenxGUID.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

namespace
{
FileSystemEntry AbsoluteEntry(const core::string& path)
{
    return FileSystemEntry(GetFileSystem().ToAbsolute(path));
}
} // namespace

bool CreateDirectoryRecursive(const core::string& path)
{
    // An empty path skips the existence tests and goes straight to CreateDirectory.
    if (path.empty())
        return CreateDirectory(path);
    if (IsDirectoryCreated(path))
        return true;
    const core::string parent = DeleteLastPathNameComponent(path);
    if (IsDirectoryCreated(parent))
    {
        // A file already at path blocks the folder: false, with no log.
        if (IsFileCreated(path))
            return false;
        return CreateDirectory(path);
    }
    // A relative path of one name: its parent is the current directory.
    if (parent.empty())
        return CreateDirectory(path);
    // Each level first makes sure of its parent. The recursion climbs until a parent exists or is
    // empty, then creates folders on the way back down. The final call finds the parent present
    // and creates path itself.
    if (!CreateDirectoryRecursive(parent))
        return false;
    return CreateDirectoryRecursive(path);
}

bool CreateDirectory(const core::string& path)
{
    const core::string absolute = GetFileSystem().ToAbsolute(path);
    FileSystemEntry entry(absolute);
    // An existing item counts as success only if it is a folder. A file at the path gives false
    // without a log.
    if (entry.Exists())
        return entry.IsDir();
    if (entry.CreateAsDir())
        return true;
    const core::string reason = GetFileSystem().LastErrorMessage();
    printf_console("CreateDirectory '%s' failed: %s (current dir: %s)\n", absolute.c_str(), reason.c_str(),
                   GetFileSystem().CurrentDirectory().c_str());
    return false;
}

bool CreateAsDirectoryIfNotExists(const core::string& path, bool recursive)
{
    FileSystemEntry entry = AbsoluteEntry(path);
    if (entry.Exists())
        return entry.IsDir();
    // The recursive branch gets the path as given, because CreateDirectoryRecursive makes each
    // level absolute itself.
    return recursive ? CreateDirectoryRecursive(path) : entry.CreateAsDir();
}

bool CreateAsFileIfNotExists(const core::string& path)
{
    FileSystemEntry entry = AbsoluteEntry(path);
    if (entry.Exists())
        return !entry.IsDir();
    return entry.CreateAsFile();
}

bool IsDirectoryCreated(const core::string& path)
{
    return AbsoluteEntry(path).FolderExists();
}

bool IsFileCreated(const core::string& path)
{
    FileSystemEntry entry = AbsoluteEntry(path);
    return entry.Exists() && !entry.IsDir();
}

bool IsPathCreated(const core::string& path)
{
    // An empty path is false without asking the file system.
    return !path.empty() && AbsoluteEntry(path).Exists();
}

bool IsParentDirectoryCreated(const core::string& path)
{
    // The path is made absolute before its last component is dropped, so a relative name is
    // checked against the folder ToAbsolute places it in.
    return IsDirectoryCreated(DeleteLastPathNameComponent(GetFileSystem().ToAbsolute(path)));
}

bool DeleteFileOrDirectory(const core::string& path)
{
    return GetFileSystem().Delete(GetFileSystem().ToAbsolute(path), true);
}

bool DeleteFileOrDirectoryIfExists(const core::string& path, bool recursive)
{
    FileSystemEntry entry = AbsoluteEntry(path);
    // A missing item and a failed delete both give false.
    if (!entry.Exists())
        return false;
    return entry.Delete(recursive);
}

bool MoveFileOrDirectory(const core::string& from, const core::string& to)
{
    // The move is refused unless the destination's folder already exists. With kCopyMoveNone, no
    // backup of an old destination is kept.
    if (!IsParentDirectoryCreated(to))
        return false;
    FileSystemEntry source = AbsoluteEntry(from);
    FileSystemEntry destination = AbsoluteEntry(to);
    return source.Move(destination, kCopyMoveNone);
}

std::uint64_t GetFileLength(const core::string& path)
{
    return AbsoluteEntry(path).Size();
}

bool SetFileFlags(const core::string& path, std::uint32_t mask, std::uint32_t flags)
{
    return AbsoluteEntry(path).SetFlags(mask, flags);
}

bool IsFileOrDirectoryInUse(const core::string& path)
{
    // Unlike its neighbours, this binds the path as given, without ToAbsolute.
    return FileSystemEntry(path).IsLocked();
}

core::string PathToAbsolutePath(const core::string& path)
{
    return GetFileSystem().ToAbsolute(path);
}

bool IsAbsoluteFilePath(const core::string& path)
{
    return GetFileSystem().IsAbsoluteFilePath(path);
}

core::string CreateUniqueTempDirectory(const core::string& base, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        core::string candidate(base, kMemString);
        // The GUID text is appended with no separator, so base needs a trailing one for the folder
        // to sit inside it.
        candidate.append(GUIDToString(GenerateGUID()));
        FileSystemEntry entry = AbsoluteEntry(candidate);
        if (entry.Exists())
        {
            DebugStringToFile(Format("Temporary cache directory '%s' exists", candidate.c_str()), 0, __FILE__,
                              __LINE__, kLogFlagScriptingWarning);
            continue;
        }
        if (entry.CreateAsDir())
            return candidate;
        DebugStringToFile(Format("Failed to create temporary cache directory '%s'", candidate.c_str()), 0, __FILE__,
                          __LINE__, kLogFlagScriptingWarning);
    }
    // Reached when every attempt found an existing folder or failed to create one, or at once when
    // attempts is zero or less.
    return core::string(kMemString);
}

bool GetFolderContentsAtPath(const core::string& path, std::uint32_t enumerationFlags, FolderContentsSet& contents,
                             FolderContentsPathMode mode, const core::string& base)
{
    FileEntryInfoArray entries(kMemTempAlloc);
    // The listing is one level deep and its result is not checked, so the function answers true
    // either way.
    GetFileSystem().Enumerate(GetFileSystem().ToAbsolute(path), entries, false,
                              static_cast<FileEnumerationFlag>(enumerationFlags));
    // Any other mode leaves contents untouched.
    if (mode != kFolderContentsAbsolute && mode != kFolderContentsRelativeToBase &&
        mode != kFolderContentsRelativeToCurrentDirectory)
        return true;
    const core::string prefix =
        mode == kFolderContentsRelativeToCurrentDirectory ? GetFileSystem().CurrentDirectory() : base;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const char* entryPath = entries[i].path;
        // Absolute mode inserts each path as the file system reported it.
        if (mode != kFolderContentsAbsolute)
            entryPath = SkipPathPrefix(entryPath, prefix.c_str(), prefix.size(), true);
        contents.insert(core::string(entryPath, kMemString));
    }
    return true;
}

bool GetFolderContentsAtPath(const core::string& path, FolderContentsSet& contents, FolderContentsPathMode mode,
                             const core::string& base)
{
    return GetFolderContentsAtPath(path, 0, contents, mode, base);
}

core::string ResolveSymlinks(const core::string& path)
{
    FileSystemEntry entry(path);
    FileSystemEntry target;
    // Only a link whose Target succeeds is replaced. Otherwise the path comes back unchanged, and
    // it is never made absolute.
    if (entry.IsSymLink() && entry.Target(target))
        return core::string(target.Path(), kMemString);
    return path;
}
