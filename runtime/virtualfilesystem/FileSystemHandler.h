#pragma once
// A file-system handler serves the paths the virtual file system hands it: the local disk,
// an in-memory tree, an archive. Every operation reports failure by its result (false, 0
// or a zero value) and, where it can tell why, a FileSystemError in the entry it worked on;
// handlers never throw and never log. A handler that opens a file makes itself the entry's
// handler and file-operations object, so later reads reach it directly. Handlers guard
// their own state: any thread may call any operation on different entries.
//
// The defaults below are what a handler that does not offer an operation answers:
// "unsupported" sets kFileSystemErrorNotSupported on the entry and returns false.

#include "runtime/containers/String.h"
#include "runtime/utilities/Hash128.h"
#include "runtime/utilities/PlenxGUID.h"
#include "runtime/virtualfilesystem/IFileOperations.h"

class FileSystemEntry;

class FileSystemHandler : public IFileOperations
{
public:
    ~FileSystemHandler() override = default;

    // Whether the handler serves the path; asked under the file system's reader lock.
    virtual bool CanHandle(const char* path) const = 0;
    virtual core::string ToAbsolute(const char* path) const = 0;
    virtual bool IsAbsoluteFilePath(const char* path) const = 0;
    // Makes the entry the handler's own (handler and file-operations object).
    virtual void InitializeFileEntry(FileEntryData& entry) = 0;
    // Releases what the handler attached to the entry.
    virtual void DestroyFileEntry(FileEntryData& entry) = 0;
    virtual const char* Name() const = 0;
    virtual bool Parent(FileEntryData& entry, core::string& out);
    // A text within the entry's path; null by default.
    virtual const char* Filename(FileEntryData& entry);
    virtual bool IsDir(FileEntryData& entry) = 0;
    virtual bool IsHidden(FileEntryData& entry);
    virtual bool IsSymLink(FileEntryData& entry);
    virtual bool IsReadOnly(FileEntryData& entry);
    virtual DateTime LastModified(FileEntryData& entry);
    virtual bool IsLocked(FileEntryData& entry);
    virtual bool HasFastHash(FileEntryData& entry, Hash128& out);
    virtual bool SetFlags(FileEntryData& entry, std::uint32_t mask, std::uint32_t value);
    virtual bool CreateAsFile(FileEntryData& entry);
    virtual bool CreateAsDir(FileEntryData& entry) = 0;
    virtual bool Delete(FileEntryData& entry, bool recursive) = 0;
    // Deletes recursively and reports success whatever the delete gave.
    virtual bool MoveToTrash(FileEntryData& entry);
    virtual bool Target(FileEntryData& entry, FileSystemEntry& out);
    virtual bool Lock(FileEntryData& entry, FileLockMode mode);
    virtual bool SetReadOnly(FileEntryData& entry, bool readOnly);
    // The unsupported defaults of these two set the error on from.
    virtual bool Copy(FileEntryData& from, FileEntryData& to);
    virtual bool AtomicMove(FileEntryData& from, FileEntryData& to);
    virtual PlenxGUID GetAssetGUID(FileEntryData& entry);
    virtual bool MakeLocal(FileEntryData& entry, bool force);
    // Appends one record per item of the folder (the folder itself is not listed). The
    // cursor is handed down unchanged and never read.
    virtual bool Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void* cursor,
                           FileEnumerationFlag flags) = 0;
    virtual bool Touch(FileEntryData& entry);
    virtual bool Exists(FileEntryData& entry) = 0;
    virtual bool CreateFileWithContentAtomically(FileEntryData& entry, const void* data, std::uint64_t size);
    // Whether the file system may use this handler's ToAbsolute for the path.
    virtual bool CanConvertToAbsolutePath(const char* path) const;

protected:
    static bool Unsupported(FileEntryData& entry);
};

// Whether the listing filter leaves out an item of that name (its last path component).
bool FlaggedAsSkipped(const char* name, bool isDirectory, bool isHidden, FileEnumerationFlag flags);
// The text after the last '/', else after the last '\\', else the whole path.
const char* FilenameOfPath(const char* path);
