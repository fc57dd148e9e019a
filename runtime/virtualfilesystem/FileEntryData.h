#pragma once
// Every file access of the engine is made of a few small values: an entry (a path bound to
// the handler that owns it), an accessor (an open file on such an entry) and listing
// records. They carry no file-system logic: each operation forwards to the handler the
// virtual file system chose for the path, so code never needs to know whether a file
// lives on disk, in memory or in an archive. This header holds the state inside every
// entry and the values every handler and caller shares; the numbers are fixed because
// callers pass them as numbers.

#include "runtime/containers/DynamicBlockArray.h"
#include "runtime/utilities/DateTime.h"

#include <cstddef>
#include <cstdint>

// Bytes of an entry's path buffer: at most 1039 bytes of path and the terminating zero.
inline constexpr std::size_t kFileSystemEntryPathSize = 1040;
inline constexpr std::size_t kFileSystemEntryMaxPathLength = kFileSystemEntryPathSize - 1;

enum FilePermission : int
{
    kReadPermission = 0,      // an existing file
    kWritePermission = 1,     // created or truncated, write only
    kReadWritePermission = 2, // an existing file, created empty when missing
    kAppendPermission = 3,    // created when missing, writes at the end
};

// Every kEnd offset counts from the end forward, as lseek does: 0 is the end, -1 the last
// byte, and a positive offset lies beyond the end.
enum FileOrigin : int
{
    kBeginning = 1,
    kCurrent = 2,
    kEnd = 3,
};

enum FileLockMode : int
{
    kSharedLock = 1,
    kExclusiveLock = 2,
    kUnlock = 8, // releases the lock and closes
};

// Which items a listing leaves out; 0 keeps everything. The tests apply to the item's own
// name (its last path component).
enum FileEnumerationFlag : std::uint32_t
{
    kEnumerateAll = 0,
    kSkipHiddenFiles = 0x2,
    kSkipHiddenFolders = 0x4,
    kSkipFiles = 0x8,   // files that are not hidden
    kSkipFolders = 0x10, // folders that are not hidden
    kSkipVersionControlAndBackups = 0x20, // names starting with '.', "cvs" in any case, ending in '~'
    kSkipTemporaryFiles = 0x40,           // files (not folders) ending in ".tmp" in any case
};

enum FileSystemCopyMoveFlags : std::uint32_t
{
    kCopyMoveNone = 0,
    kCopyMoveReplace = 0x1,      // the destination is deleted (recursively) first
    kCopyMoveBackup = 0x2,       // without kCopyMoveReplace, Move keeps the old destination until it succeeded
    kCopyMoveSkipExisting = 0x4, // a file whose destination exists is not copied and counts as copied
};

enum FileSystemError : std::int32_t
{
    kFileSystemErrorNone = 0,
    kFileSystemErrorNotFound = 1,
    kFileSystemErrorAccessDenied = 9,
    kFileSystemErrorCrossDevice = 10, // across devices or handlers
    kFileSystemErrorUnknown = 14,
    kFileSystemErrorNotSupported = 15, // the handler does not offer the operation
};

// Passed with every open and handed to the handler unchanged; no handler interprets it.
typedef std::uint32_t FileAutoBehavior;

// Entry flags (SetFlags sets the flags to (flags without mask) plus value).
inline constexpr std::uint32_t kFileFlagHidden = 0x4;

class FileSystemHandler;
class IFileOperations;

// One record of a folder listing. Handlers that cannot tell a value leave it false.
struct FileEntryInfo
{
    char path[kFileSystemEntryPathSize]; // the item's full path
    DateTime lastModified;
    bool isDirectory;
    bool isSymbolicLink;
    bool isHidden;
};

// Appending never moves earlier records.
typedef dynamic_block_array<FileEntryInfo, 32> FileEntryInfoArray;

// Fills a record; the path is cut at the longest path an entry holds.
void SetFileEntryInfo(FileEntryInfo& info, const char* path, const DateTime& lastModified, bool isDirectory,
                      bool isSymbolicLink, bool isHidden);

// The state inside every entry and accessor. A copy takes the path, the handler and the
// file-operations object and nothing else: it never shares an open file with its source,
// and its handler prepares it afresh (InitializeFileEntry). Destroying it lets the handler
// release what it attached (DestroyFileEntry).
class FileEntryData
{
public:
    FileEntryData();
    FileEntryData(const FileEntryData& other);
    FileEntryData& operator=(const FileEntryData& other);
    ~FileEntryData();

    const char* Path() const { return m_Path; }
    std::size_t PathLength() const;

    // Releases the binding and clears every field.
    void Reset();

    // UTF-8, '/' separators, always zero-terminated.
    char m_Path[kFileSystemEntryPathSize];
    // Answers every metadata operation; null for an unbound entry and for entries made
    // around one IFile.
    FileSystemHandler* m_FileSystemHandler;
    // Serves open, read, write, seek, position, set-length, size and close.
    IFileOperations* m_FileOperations;
    // Reserved for the handler.
    std::uint64_t m_HandlerWord;
    // What the serving object needs to reach the open file; null while nothing is open.
    void* m_OpenFile;
    FileSystemError m_LastError;

protected:
    // Copies the binding of other (path, handler, file operations) into this cleared
    // entry and lets the handler prepare it.
    void CopyBindingFrom(const FileEntryData& other);
};
