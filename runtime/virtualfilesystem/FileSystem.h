#pragma once
// The virtual file system: the one road by which engine code reaches a file. It decides
// which handler serves a path: handlers are mounted into an ordered list, the most
// recently mounted handler that claims a path serves it, and a root handler serves every
// path that no mounted handler claims. The root is the local disk until the data folder's
// archive is installed in front of it (a HandlerChain that asks the archive first).
//
// Path resolution happens on every file access of every thread, so the mounted list is a
// plain array searched from its end under a reader-writer lock that costs one atomic
// operation to enter and one to leave while no writer is about. Handlers are called
// outside the lock, except CanHandle, IsAbsoluteFilePath, CanConvertToAbsolutePath and
// ToAbsolute, which must therefore never mount or unmount.
//
// The file system also owns the in-memory file system "mem:/", mounted while its users
// (asset-bundle streaming) ask for it, and forwards the special-folder queries to the
// local handler.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/ReadWriteLock.h"
#include "runtime/virtualfilesystem/FileEntryData.h"

class ArchiveFileSystem;
class FileSystemHandler;
class HandlerChain;
class LocalFileSystemHandler;
class MemoryFileSystem;

class FileSystem
{
public:
    explicit FileSystem(MemLabelId label);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Makes the process-wide file system and destroys it. Entries can be bound only in
    // between. Both run as the ordered runtime callbacks of kRuntimeCallbackOrder, and
    // while the file system runs the console makes its log folders through it.
    static void Start();
    static void Shutdown();
    // Below every other start-up and shut-down order, the thread-local values' reset
    // (-1000000) included: the file system starts before any other runtime callback and
    // stops after all of them. The file layer's clean-up comes right after (one below).
    static constexpr int kRuntimeCallbackOrder = -2000000;

    // Makes the local disk handler of a new file system (under the given label). The shell
    // sets its own before the runtime starts, on the main thread; null, the default, makes
    // the plain handler of this platform (LocalFileSystemLinux).
    typedef LocalFileSystemHandler* (*LocalHandlerFactory)(MemLabelId label);
    static void SetLocalHandlerFactory(LocalHandlerFactory factory);

    // The newest mounted handler that claims the path, else the root. Any thread.
    FileSystemHandler* GetHandlerForPath(const char* path);
    // False for null and for a handler that is mounted already. Mounted handlers stay
    // their mounter's; unmounting keeps the order of the others.
    bool MountHandler(FileSystemHandler* handler);
    bool UnmountHandler(FileSystemHandler* handler);
    // Counted: the first user mounts "mem:/", the last one unmounts it. Users pair the
    // calls.
    MemoryFileSystem* MountMemoryFileSystem();
    void UnmountMemoryFileSystem();
    MemoryFileSystem* GetMemoryFileSystem() const { return m_MemoryFileSystem; }
    // Puts the data folder's archive in front of the disk: from then on files the archive
    // holds are read from it and every other file of the data folder from disk. False,
    // without a message, when the archive file does not exist; false with a console line
    // when it cannot be installed. Called once by the engine start.
    bool MountDataFolderFileSystem(const char* dataFolder, const char* archivePath);
    ArchiveFileSystem* GetDataArchiveFileSystem() const { return m_DataArchiveFileSystem; }

    // A path a mounted handler calls absolute stays; one a mounted handler can convert is
    // converted by it; the local handler decides the rest.
    core::string ToAbsolute(const char* path);
    core::string ToAbsolute(const core::string& path) { return ToAbsolute(path.c_str()); }
    bool IsAbsoluteFilePath(const char* path);
    bool IsAbsoluteFilePath(const core::string& path) { return IsAbsoluteFilePath(path.c_str()); }
    // Lists the folder through the handler of its path into the caller's array.
    bool Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, FileEnumerationFlag flags);
    bool Enumerate(const core::string& path, FileEntryInfoArray& list, bool recursive, FileEnumerationFlag flags)
    {
        return Enumerate(path.c_str(), list, recursive, flags);
    }
    bool Delete(const char* path, bool recursive);
    bool Delete(const core::string& path, bool recursive) { return Delete(path.c_str(), recursive); }
    bool MoveToTrash(const char* path);
    // Creates every folder of the path; callers test the folder's existence themselves.
    bool CreatePath(const char* path);

    core::string CurrentDirectory() const;
    void SetCurrentDirectory(const char* path);
    void SetCurrentDirectory(const core::string& path) { SetCurrentDirectory(path.c_str()); }
    void SetApplicationPath(const char* path);

    core::string GetApplicationPath() const;
    core::string GetApplicationFolder() const;
    core::string GetApplicationContentsPath() const;
    core::string GetApplicationManagedPath() const;
    core::string GetExecutablePath() const;
    core::string GetUserAppDataFolder() const;
    core::string GetUserAppCacheFolder() const;
    core::string GetUserConfigFolder() const;
    core::string LastErrorMessage() const;
    int LastError() const;
    bool GetAvailableDiskSpace(const char* path, std::uint64_t& out) const;

    LocalFileSystemHandler* LocalFileSystem() const { return m_LocalHandler; }

private:
    FileSystemHandler* m_RootHandler;
    LocalFileSystemHandler* m_LocalHandler;
    // The data folder's archive file system, made with the chain; owned.
    ArchiveFileSystem* m_DataArchiveFileSystem;
    // The data folder's chain once its archive is installed; owned.
    HandlerChain* m_DataChain;
    MemoryFileSystem* m_MemoryFileSystem;
    dynamic_array<FileSystemHandler*> m_MountedHandlers;
    MemLabelId m_Label;
    ReadWriteLock m_HandlerLock;
    Mutex m_MemoryMountMutex;
    int m_MemoryMountCount;
};

// The process-wide file system; FileSystemIsMounted says whether it exists.
FileSystem& GetFileSystem();
bool FileSystemIsMounted();
