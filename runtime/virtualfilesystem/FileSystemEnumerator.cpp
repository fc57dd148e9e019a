/*
 * Walks folder trees one level at a time. WalkDirectory lists a folder, hands every record to the
 * callback, then recurses into the folders it accepted. One EnteredFolder per recursion level,
 * kept on the stack, holds the resolved paths of the folders being walked, which breaks link
 * cycles. FileSystemEnumerator keeps mount points, and Enumerate walks each one's path in turn.
 */
#include "runtime/virtualfilesystem/FileSystemEnumerator.h"

#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

namespace
{
// The folders the walk is inside, innermost first, by the path their links resolve to.
struct EnteredFolder
{
    core::string resolvedPath;
    const EnteredFolder* outer;
};

// Uses the link target when Target succeeds. The default handler Target is unsupported and answers
// false, so the plain path is kept.
core::string ResolvedPath(const char* path)
{
    FileSystemEntry entry(path);
    FileSystemEntry target;
    if (entry.Target(target))
        return core::string(target.Path(), kMemTempAlloc);
    return core::string(path, kMemTempAlloc);
}

// Compares exact strings from the innermost folder outward. Only folders on the current chain
// count, so a folder reached through two sibling links is walked once per link.
bool IsEntered(const EnteredFolder* folders, const core::string& resolvedPath)
{
    for (; folders != nullptr; folders = folders->outer)
    {
        if (folders->resolvedPath == resolvedPath)
            return true;
    }
    return false;
}

void WalkDirectory(const char* path, const EnteredFolder* outer, FileSystemEnumerator::Callback callback,
                   void* userData, FileEnumerationFlag flags)
{
    const EnteredFolder folder{ResolvedPath(path), outer};
    FileEntryInfoArray records(kMemDynamicArray);
    GetFileSystem().Enumerate(path, records, false, flags);
    // Descent waits until every record of this level has been reported. The callback's answer
    // matters only for folders.
    dynamic_array<std::size_t> descend(kMemTempAlloc);
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        if (callback(records[i], userData) && records[i].isDirectory)
            descend.push_back(i);
    }
    for (std::size_t index : descend)
    {
        const char* childPath = records[index].path;
        // The chain starts at this folder itself, so a link leading back to it is reported but not
        // followed.
        if (!IsEntered(&folder, ResolvedPath(childPath)))
            WalkDirectory(childPath, &folder, callback, userData, flags);
    }
}
} // namespace

FileSystemEnumerator::FileSystemEnumerator() : m_MountPoints(kMemFile)
{
}

void FileSystemEnumerator::Mount(const core::string& path, FileSystemHandler* handler)
{
    // Without a mounted file system the handler stays null.
    if (handler == nullptr && FileSystemIsMounted())
        handler = GetFileSystem().LocalFileSystem();
    m_MountPoints.push_back(MountPoint{core::string(path, kMemFile), handler});
}

void FileSystemEnumerator::Clear()
{
    m_MountPoints.clear();
}

bool FileSystemEnumerator::Enumerate(Callback callback, void* userData, FileEnumerationFlag flags)
{
    for (std::size_t i = 0; i < m_MountPoints.size(); ++i)
    {
        // A copy: the callback may mount further points.
        const core::string path(m_MountPoints[i].path, kMemTempAlloc);
        EnumerateDirectory(path.c_str(), callback, userData, flags);
    }
    return true;
}

void FileSystemEnumerator::EnumerateDirectory(const char* path, Callback callback, void* userData,
                                              FileEnumerationFlag flags)
{
    WalkDirectory(path, nullptr, callback, userData, flags);
}
