#pragma once
// Stand-in for the virtual file system that the path and file utilities work through:
// the process-wide FileSystem, entries, accessors and folder enumeration, served by one
// local disk handler (no mounted archives or in-memory handlers yet). Callers use the
// names the virtual file system will have; it replaces this file when it lands.
//
// Paths longer than an entry can hold are refused (the entry has no handler and behaves
// as missing) rather than cut, so that an operation never reaches another path than the
// one it was given.

#include "runtime/containers/DynamicBlockArray.h"
#include "runtime/containers/String.h"
#include "runtime/threads/Mutex.h"

#include <cstddef>
#include <cstdint>

// Characters an entry path holds, the terminating zero included.
inline constexpr std::size_t kFileSystemEntryPathSize = 1040;
// Characters of the current-directory buffer.
inline constexpr std::size_t kCurrentDirectorySize = 1040;

enum FilePermission : int
{
    kFilePermissionRead = 0,
    kFilePermissionWrite = 1,     // created or truncated
    kFilePermissionReadWrite = 2, // created empty when missing
    kFilePermissionAppend = 3,    // created when missing, writes at the end
};

enum FileLockMode : int
{
    kFileLockShared = 1,
    kFileLockExclusive = 2,
    kFileLockRelease = 8,
};

// Which entries an enumeration leaves out; none by default.
enum FileEnumerationFlag : std::uint32_t
{
    kFileEnumerationAll = 0,
    kFileEnumerationSkipHidden = 1u << 0, // names starting with '.'
    kFileEnumerationSkipFolders = 1u << 1,
    kFileEnumerationSkipFiles = 1u << 2,
};

class FileAccessor;
class LocalFileSystemHandler;

// The path and handler of an entry. Copying copies both; a lock the source holds stays
// with the source. Destroying it releases the lock it holds.
class FileEntryData
{
public:
    FileEntryData();
    FileEntryData(const FileEntryData& other);
    FileEntryData& operator=(const FileEntryData& other);
    ~FileEntryData();

    const char* Path() const { return m_Path; }
    LocalFileSystemHandler* Handler() const { return m_Handler; }

private:
    friend class FileSystemEntry;
    friend class LocalFileSystemHandler;

    char m_Path[kFileSystemEntryPathSize];
    LocalFileSystemHandler* m_Handler;
    int m_LockDescriptor; // open only while this entry holds an advisory lock
};

// One entry of an enumeration: the full path first, then what the folder listing knows.
struct FileEntryInfo
{
    char path[kFileSystemEntryPathSize];
    std::int64_t modificationTime; // seconds since 1970
    bool isDirectory;
    bool isSymlink;
    bool isHidden;
};

typedef dynamic_block_array<FileEntryInfo, 32> FileEntryInfoArray;

// An entry for a path: '\\' becomes '/', and the handler that takes the path is chosen.
class FileSystemEntry
{
public:
    FileSystemEntry();
    explicit FileSystemEntry(const char* path);
    explicit FileSystemEntry(const core::string& path) : FileSystemEntry(path.c_str()) {}

    const char* Path() const { return m_Data.m_Path; }
    const FileEntryData& Data() const { return m_Data; }
    FileEntryData& Data() { return m_Data; }

    // Forwarded to the handler; false (0 for Size) without one.
    bool Exists() const;
    bool IsDir() const;
    bool FolderExists() const { return IsDir() && Exists(); }
    bool CreateAsDir() const;
    bool CreateAsFile() const;
    bool Delete(bool recursive) const;
    bool IsLocked() const;
    bool IsSymLink() const;
    // The entry a symbolic link points at.
    bool Target(FileSystemEntry& target) const;
    std::uint64_t Size() const;
    bool SetFlags(std::uint32_t mask, std::uint32_t flags) const;
    // A non-blocking advisory lock (shared or exclusive) or its release. Without an open
    // accessor the entry opens the file itself and keeps it open while locked.
    bool Lock(FileLockMode mode, FileAccessor* accessor);

private:
    FileEntryData m_Data;
};

// An open file. Reads and writes move the system's file position; interrupted calls are
// retried.
class FileAccessor
{
public:
    FileAccessor() = default;
    virtual ~FileAccessor();
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    // New files get mode 0666 (less the process's mask).
    bool Open(const FileEntryData& entry, FilePermission permission, std::uint32_t behavior = 0);
    bool Read(std::uint64_t size, void* buffer, std::uint64_t* count);
    bool Read(std::uint64_t offset, std::uint64_t size, void* buffer, std::uint64_t* count);
    bool Write(std::uint64_t size, const void* buffer, std::uint64_t* count);
    // True when it was not open.
    bool Close();
    bool IsOpen() const { return m_Descriptor != -1; }
    int GetDescriptor() const { return m_Descriptor; }

private:
    int m_Descriptor = -1;
};

// The local disk: what each entry operation does on this machine.
class LocalFileSystemHandler
{
public:
    bool Exists(const FileEntryData& entry) const;
    bool IsDir(const FileEntryData& entry) const;
    bool CreateAsDir(const FileEntryData& entry) const;
    bool CreateAsFile(const FileEntryData& entry) const;
    bool Delete(const FileEntryData& entry, bool recursive) const;
    bool IsLocked(const FileEntryData& entry) const;
    bool IsSymLink(const FileEntryData& entry) const;
    bool Target(const FileEntryData& entry, FileSystemEntry& target) const;
    std::uint64_t Size(const FileEntryData& entry) const;
    bool SetFlags(const FileEntryData& entry, std::uint32_t mask, std::uint32_t flags) const;
    bool Lock(FileEntryData& entry, FileLockMode mode, FileAccessor* accessor) const;
    bool Enumerate(const char* path, FileEntryInfoArray& entries, bool recursive, std::uint32_t flags) const;
    // Renames within the disk; an existing file at the target is replaced.
    bool Move(const FileEntryData& from, const FileEntryData& to) const;
};

class FileSystem
{
public:
    FileSystem();

    // '/' paths unchanged; "~" replaced by the home folder; any other path joined to the
    // current directory.
    core::string ToAbsolute(const core::string& path) const;
    bool IsAbsoluteFilePath(const core::string& path) const;

    core::string CurrentDirectory() const;
    // A path that does not fit the buffer is refused with an error; the old value stays.
    void SetCurrentDirectory(const core::string& path);

    // The system's text for the calling thread's last error number.
    core::string LastErrorMessage() const;

    bool Delete(const core::string& path, bool recursive);
    // Moves an entry to another path of the same handler.
    bool Move(const core::string& from, const core::string& to);
    // Appends one record per entry of the folder (not "." or ".."); whether the folder
    // could be read.
    bool Enumerate(const core::string& path, FileEntryInfoArray& entries, bool recursive, std::uint32_t flags);

    // The application bundle (here the running executable), computed once; the folder
    // that holds it; the bundle joined with "Contents".
    core::string GetApplicationPath() const;
    core::string GetApplicationFolder() const;
    core::string GetApplicationContentsPath() const;

    LocalFileSystemHandler& GetLocalHandler() { return m_LocalHandler; }

private:
    mutable Mutex m_CurrentDirectoryMutex;
    char m_CurrentDirectory[kCurrentDirectorySize];
    LocalFileSystemHandler m_LocalHandler;
};

// The process-wide file system, made on first use.
FileSystem& GetFileSystem();
