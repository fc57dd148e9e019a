/*
 * Supplies the base-class answers for operations a handler does not override, plus two path
 * helpers. Most defaults go through Unsupported, which records kFileSystemErrorNotSupported on the
 * entry and returns false. A few return false, null or an empty value without touching the entry's
 * error.
 */
#include "runtime/virtualfilesystem/FileSystemHandler.h"

#include "runtime/utilities/StringUtilities.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <cstring>

bool FileSystemHandler::Unsupported(FileEntryData& entry)
{
    entry.m_LastError = kFileSystemErrorNotSupported;
    return false;
}

// Parent, Filename, HasFastHash, SetFlags, CreateAsFile and GetAssetGUID leave m_LastError alone,
// so the entry keeps whatever error it held before.
bool FileSystemHandler::Parent(FileEntryData&, core::string&)
{
    return false;
}

const char* FileSystemHandler::Filename(FileEntryData&)
{
    return nullptr;
}

bool FileSystemHandler::IsHidden(FileEntryData& entry)
{
    return Unsupported(entry);
}

bool FileSystemHandler::IsSymLink(FileEntryData& entry)
{
    return Unsupported(entry);
}

bool FileSystemHandler::IsReadOnly(FileEntryData& entry)
{
    return Unsupported(entry);
}

// The returned value is a default DateTime, so only the entry's error marks the failure.
DateTime FileSystemHandler::LastModified(FileEntryData& entry)
{
    Unsupported(entry);
    return DateTime();
}

bool FileSystemHandler::IsLocked(FileEntryData& entry)
{
    return Unsupported(entry);
}

// out is left untouched here.
bool FileSystemHandler::HasFastHash(FileEntryData&, Hash128&)
{
    return false;
}

bool FileSystemHandler::SetFlags(FileEntryData&, std::uint32_t, std::uint32_t)
{
    return false;
}

bool FileSystemHandler::CreateAsFile(FileEntryData&)
{
    return false;
}

bool FileSystemHandler::MoveToTrash(FileEntryData& entry)
{
    Delete(entry, true);
    return true;
}

bool FileSystemHandler::Target(FileEntryData& entry, FileSystemEntry&)
{
    return Unsupported(entry);
}

bool FileSystemHandler::Lock(FileEntryData& entry, FileLockMode)
{
    return Unsupported(entry);
}

bool FileSystemHandler::SetReadOnly(FileEntryData& entry, bool)
{
    return Unsupported(entry);
}

bool FileSystemHandler::Copy(FileEntryData& from, FileEntryData&)
{
    return Unsupported(from);
}

bool FileSystemHandler::AtomicMove(FileEntryData& from, FileEntryData&)
{
    return Unsupported(from);
}

PlenxGUID FileSystemHandler::GetAssetGUID(FileEntryData&)
{
    return PlenxGUID();
}

bool FileSystemHandler::MakeLocal(FileEntryData& entry, bool)
{
    return Unsupported(entry);
}

bool FileSystemHandler::Touch(FileEntryData& entry)
{
    return Unsupported(entry);
}

bool FileSystemHandler::CreateFileWithContentAtomically(FileEntryData& entry, const void*, std::uint64_t)
{
    return Unsupported(entry);
}

bool FileSystemHandler::CanConvertToAbsolutePath(const char*) const
{
    return false;
}

bool FlaggedAsSkipped(const char* name, bool isDirectory, bool isHidden, FileEnumerationFlag flags)
{
    // kEnumerateAll ends the check before any name test.
    if (flags == kEnumerateAll)
        return false;
    if (isDirectory)
    {
        // A hidden item is tested only against the hidden bit. With only kSkipFolders set, a
        // hidden folder passes this step; with only kSkipHiddenFolders set, a visible folder does.
        if ((flags & (isHidden ? kSkipHiddenFolders : kSkipFolders)) != 0)
            return true;
    }
    else if ((flags & (isHidden ? kSkipHiddenFiles : kSkipFiles)) != 0)
        return true;
    const std::size_t length = std::strlen(name);
    // Any name starting with '.' counts, e.g. ".git". The length guard keeps an empty name from
    // being read before its start.
    if ((flags & kSkipVersionControlAndBackups) &&
        (name[0] == '.' || StrICmp(name, "cvs") == 0 || (length > 0 && name[length - 1] == '~')))
        return true;
    // Folders whose names end in ".tmp" are never dropped by this flag.
    if ((flags & kSkipTemporaryFiles) && !isDirectory && EndsWithCaseInsensitive(name, length, ".tmp", 4))
        return true;
    return false;
}

const char* FilenameOfPath(const char* path)
{
    // '/' wins even when a '\\' comes later. "a\\b/c" gives "c", but "a/b\\c" gives "b\\c".
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    if (const char* backslash = std::strrchr(path, '\\'))
        return backslash + 1;
    return path;
}
