#pragma once
// Folders and entries named by path. Engine code does not call the system to touch them:
// it calls these functions, which make a path absolute (FileSystem::ToAbsolute) and hand
// it to the virtual file system, whose handler for the path does the work. Failures come
// back as false or an empty result; a path that no handler takes behaves as missing. Any
// thread. Whole files and the application's paths are the file layer's
// (runtime/file/FileUtilities.h).

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/String.h"
#include "runtime/virtualfilesystem/FileEntryData.h"

#include <cstdint>
#include <set>

// How GetFolderContentsAtPath writes the entry paths.
enum FolderContentsPathMode : int
{
    kFolderContentsRelativeToCurrentDirectory = 0,
    kFolderContentsRelativeToBase = 1,
    kFolderContentsAbsolute = 2,
};

typedef std::set<core::string, std::less<core::string>, stl_allocator<core::string, kMemFileId>> FolderContentsSet;

// ---- Folders and entries ----------------------------------------------------------------

// Creates the folder and every missing parent, top-down; true when the folder exists
// afterwards (false where a file stands in the way).
bool CreateDirectoryRecursive(const core::string& path);
// An existing entry: whether it is a folder. Otherwise creates the folder; a failure is
// printed with the system's reason and the current directory.
bool CreateDirectory(const core::string& path);
bool CreateAsDirectoryIfNotExists(const core::string& path, bool recursive);
bool CreateAsFileIfNotExists(const core::string& path);
bool IsDirectoryCreated(const core::string& path);
bool IsFileCreated(const core::string& path);
bool IsPathCreated(const core::string& path);
// Whether the parent folder of the path exists.
bool IsParentDirectoryCreated(const core::string& path);
// A folder goes with its contents.
bool DeleteFileOrDirectory(const core::string& path);
bool DeleteFileOrDirectoryIfExists(const core::string& path, bool recursive);
// Moves a file or folder; the target's parent folder must exist. An existing file at the
// target is replaced. Across devices the move copies and deletes.
bool MoveFileOrDirectory(const core::string& from, const core::string& to);
std::uint64_t GetFileLength(const core::string& path);
bool SetFileFlags(const core::string& path, std::uint32_t mask, std::uint32_t flags);
// Whether the file, or any entry of the folder, is locked (the path is used as given).
bool IsFileOrDirectoryInUse(const core::string& path);
core::string PathToAbsolutePath(const core::string& path);
bool IsAbsoluteFilePath(const core::string& path);
// A new empty folder named base followed directly by a random GUID text; the empty text
// when attempts tries fail.
core::string CreateUniqueTempDirectory(const core::string& base, int attempts);
// Adds the paths of the folder's direct entries to contents in the chosen form; always
// true.
bool GetFolderContentsAtPath(const core::string& path, std::uint32_t enumerationFlags, FolderContentsSet& contents,
                             FolderContentsPathMode mode, const core::string& base);
bool GetFolderContentsAtPath(const core::string& path, FolderContentsSet& contents, FolderContentsPathMode mode,
                             const core::string& base);
// The target of a symbolic link (the path is used as given), else a copy of the path.
core::string ResolveSymlinks(const core::string& path);
