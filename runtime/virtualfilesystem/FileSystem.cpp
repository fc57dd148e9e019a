/*
 * Holds the process-wide FileSystem, created and destroyed by ordered runtime callbacks, and the
 * handler lookup that every entry binding goes through. The constructor makes the local handler
 * (through an optional factory) the root and prepares an unmounted "mem:/" handler.
 * MountDataFolderFileSystem can later replace the root with a chain that puts the data archive in
 * front of the disk. Mounting, unmounting, root changes and lookups share m_HandlerLock, and
 * lookups search the mounted list from its newest end. Absolute-path questions fall back to the
 * local handler, and the special-folder queries go straight to it.
 */
#include "runtime/virtualfilesystem/FileSystem.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/threads/ThreadSpecificValue.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/virtualfilesystem/ArchiveFileSystem.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "runtime/virtualfilesystem/FileSystemUtilities.h"
#include "runtime/virtualfilesystem/HandlerChain.h"
#include "runtime/virtualfilesystem/LocalFileSystemLinux.h"
#include "runtime/virtualfilesystem/MemoryFileSystem.h"

#include <cstring>

namespace
{
FileSystem* s_FileSystem = nullptr;
// Read only by the constructor, so a factory set after Start has no effect on the running file
// system.
FileSystem::LocalHandlerFactory s_LocalHandlerFactory = nullptr;

static_assert(FileSystem::kRuntimeCallbackOrder < ThreadSpecificValueBase::kCleanupOrder,
              "the file system outlives the thread-local values' reset");

void StartFileSystem(void*)
{
    FileSystem::Start();
}
void ShutdownFileSystem(void*)
{
    FileSystem::Shutdown();
}
RegisterRuntimeInitializeAndCleanup s_FileSystemCallbacks(StartFileSystem, ShutdownFileSystem,
                                                          FileSystem::kRuntimeCallbackOrder);
} // namespace

FileSystem::FileSystem(MemLabelId label)
    : m_RootHandler(nullptr), m_LocalHandler(nullptr), m_DataArchiveFileSystem(nullptr), m_DataChain(nullptr),
      m_MemoryFileSystem(nullptr),
      m_MountedHandlers(label), m_Label(label), m_MemoryMountCount(0)
{
    // A factory-made handler is owned and deleted by the file system just like the default one.
    m_LocalHandler =
        s_LocalHandlerFactory != nullptr ? s_LocalHandlerFactory(label) : PLX_NEW(LocalFileSystemLinux, label)();
    m_RootHandler = m_LocalHandler;
    m_MemoryFileSystem = PLX_NEW(MemoryFileSystem, label)("mem:/");
}

FileSystem::~FileSystem()
{
    // The chain and the data archive are deleted before the local handler that the chain asks.
    plx_delete(m_MemoryFileSystem, m_Label);
    plx_delete(m_DataArchiveFileSystem, m_Label);
    plx_delete(m_DataChain, m_Label);
    plx_delete(m_LocalHandler, m_Label);
}

void FileSystem::Start()
{
    // A repeated Start keeps the existing instance and only sets the log folder creator again.
    if (s_FileSystem == nullptr)
        s_FileSystem = PLX_NEW(FileSystem, kMemFile)(kMemFile);
    SetLogFolderCreator(CreateDirectoryRecursive);
}

void FileSystem::Shutdown()
{
    // The log folder creator is cleared before deletion so logging during teardown does not make
    // folders through a file system being destroyed.
    SetLogFolderCreator(nullptr);
    PLX_DELETE(s_FileSystem, kMemFile);
}

void FileSystem::SetLocalHandlerFactory(LocalHandlerFactory factory)
{
    s_LocalHandlerFactory = factory;
}

FileSystem& GetFileSystem()
{
    // No check here; callers that may run before Start or after Shutdown test FileSystemIsMounted
    // first, as FileSystemEntry::Set does.
    return *s_FileSystem;
}

bool FileSystemIsMounted()
{
    return s_FileSystem != nullptr;
}

// ---- Handlers -----------------------------------------------------------------------------

FileSystemHandler* FileSystem::GetHandlerForPath(const char* path)
{
    ReadWriteLock::AutoReadLock lock(m_HandlerLock);
    // The test i-- > 0 checks the old value, so i runs from size-1 down to 0 and an empty list
    // skips the loop. With A then B mounted and both claiming a path, B serves it.
    for (std::size_t i = m_MountedHandlers.size(); i-- > 0;)
    {
        if (m_MountedHandlers[i]->CanHandle(path))
            return m_MountedHandlers[i];
    }
    // The lock ends on return, so callers use the returned handler outside it.
    return m_RootHandler;
}

bool FileSystem::MountHandler(FileSystemHandler* handler)
{
    if (handler == nullptr)
        return false;
    ReadWriteLock::AutoWriteLock lock(m_HandlerLock);
    // Linear duplicate check; the list is expected to stay short.
    for (FileSystemHandler* mounted : m_MountedHandlers)
    {
        if (mounted == handler)
            return false;
    }
    m_MountedHandlers.push_back(handler);
    return true;
}

bool FileSystem::UnmountHandler(FileSystemHandler* handler)
{
    ReadWriteLock::AutoWriteLock lock(m_HandlerLock);
    for (std::size_t i = 0; i < m_MountedHandlers.size(); ++i)
    {
        if (m_MountedHandlers[i] == handler)
        {
            // erase shifts the later handlers down, keeping their relative order and thus their
            // priority.
            m_MountedHandlers.erase(m_MountedHandlers.begin() + i);
            return true;
        }
    }
    return false;
}

MemoryFileSystem* FileSystem::MountMemoryFileSystem()
{
    Mutex::AutoLock lock(m_MemoryMountMutex);
    // Post-increment means only the change from 0 to 1 mounts; the mutex keeps the count and the
    // mounting in step across threads.
    if (m_MemoryMountCount++ == 0)
        MountHandler(m_MemoryFileSystem);
    return m_MemoryFileSystem;
}

void FileSystem::UnmountMemoryFileSystem()
{
    Mutex::AutoLock lock(m_MemoryMountMutex);
    // An extra unmount at count 0 is ignored, so the count never goes negative.
    if (m_MemoryMountCount > 0 && --m_MemoryMountCount == 0)
        UnmountHandler(m_MemoryFileSystem);
}

bool FileSystem::MountDataFolderFileSystem(const char* dataFolder, const char* archivePath)
{
    {
        // The probe entry is scoped so it is released before the handler list is changed. It
        // resolves the archive path through the current root.
        FileSystemEntry archive(archivePath);
        if (archive.m_FileSystemHandler == nullptr || !archive.Exists())
            return false;
    }
    printf_console("Loading player data from %s\n", archivePath);
    ArchiveFileSystem* archives = nullptr;
    {
        ReadWriteLock::AutoWriteLock lock(m_HandlerLock);
        // Only the first call builds the chain; a later call mounts another archive into the same
        // archive file system.
        if (m_DataArchiveFileSystem == nullptr)
        {
            m_DataArchiveFileSystem = PLX_NEW(ArchiveFileSystem, m_Label)(m_Label, dataFolder);
            m_DataChain = PLX_NEW(HandlerChain, m_Label)();
            // The chain asks its last member first: the archive, then the disk.
            m_DataChain->First(m_LocalHandler).Then(m_DataArchiveFileSystem);
            // Swapped under the write lock, so a concurrent lookup sees either the old root or the
            // finished chain.
            m_RootHandler = m_DataChain;
        }
        archives = m_DataArchiveFileSystem;
    }
    // Mounted outside the lock; when this fails the chain stays installed as root with whatever
    // archives it already holds.
    if (!archives->MountArchive(archivePath))
    {
        printf_console("Failed to install Player data archive: %s!\n", archivePath);
        return false;
    }
    return true;
}

// ---- Paths --------------------------------------------------------------------------------

core::string FileSystem::ToAbsolute(const char* path)
{
    {
        ReadWriteLock::AutoReadLock lock(m_HandlerLock);
        // A newer handler that calls the path absolute returns it unchanged before any older
        // handler can try to convert it.
        for (std::size_t i = m_MountedHandlers.size(); i-- > 0;)
        {
            FileSystemHandler* handler = m_MountedHandlers[i];
            if (handler->IsAbsoluteFilePath(path))
                return core::string(path, kMemString);
            if (handler->CanConvertToAbsolutePath(path))
                return handler->ToAbsolute(path);
        }
    }
    // The local handler decides, not the root, so an installed data chain never converts paths.
    return m_LocalHandler->ToAbsolute(path);
}

bool FileSystem::IsAbsoluteFilePath(const char* path)
{
    {
        ReadWriteLock::AutoReadLock lock(m_HandlerLock);
        for (std::size_t i = m_MountedHandlers.size(); i-- > 0;)
        {
            if (m_MountedHandlers[i]->IsAbsoluteFilePath(path))
                return true;
        }
    }
    return m_LocalHandler->IsAbsoluteFilePath(path);
}

bool FileSystem::Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, FileEnumerationFlag flags)
{
    // The handler is chosen under the lock but enumerates outside it, with a null user argument.
    return GetHandlerForPath(path)->Enumerate(path, list, recursive, nullptr, flags);
}

bool FileSystem::Delete(const char* path, bool recursive)
{
    FileSystemEntry entry(path);
    // An entry left unbound, for example because its path was too long, fails without reaching any
    // handler.
    return entry.m_FileSystemHandler != nullptr && entry.m_FileSystemHandler->Delete(entry, recursive);
}

bool FileSystem::MoveToTrash(const char* path)
{
    FileSystemEntry entry(path);
    return entry.m_FileSystemHandler != nullptr && entry.m_FileSystemHandler->MoveToTrash(entry);
}

bool FileSystem::CreatePath(const char* path)
{
    const std::vector<core::string> components = FindSeparatedPathComponents(path, std::strlen(path), '/');
    core::string built(kMemTempAlloc);
    // An absolute path is first created in one call; only when that fails is it built up from "/"
    // one component at a time.
    if (IsAbsoluteFilePath(path))
    {
        FileSystemEntry whole(path);
        if (whole.CreateAsDir())
            return true;
        built = "/";
    }
    // With components a, b, c of "/a/b/c", built goes "/", "/a", "/a/b", "/a/b/c"; the slash test
    // avoids doubling after the leading "/". A relative "x/y" builds "x" then "x/y".
    for (const core::string& component : components)
    {
        if (!built.empty() && built.back() != '/')
            built.push_back('/');
        built.append(component);
        // Each result is ignored, since already existing folders fail here too; the function
        // therefore returns true.
        FileSystemEntry(built).CreateAsDir();
    }
    return true;
}

// ---- Process-wide texts and special folders -----------------------------------------------

core::string FileSystem::CurrentDirectory() const
{
    // Static calls: the current directory and application path are process-wide, not tied to
    // m_LocalHandler.
    return LocalFileSystemHandler::CurrentDirectory();
}

void FileSystem::SetCurrentDirectory(const char* path)
{
    LocalFileSystemHandler::SetCurrentDirectory(path);
}

void FileSystem::SetApplicationPath(const char* path)
{
    LocalFileSystemHandler::SetApplicationPath(path);
}

core::string FileSystem::GetApplicationPath() const
{
    return m_LocalHandler->GetApplicationPath();
}

core::string FileSystem::GetApplicationFolder() const
{
    return m_LocalHandler->GetApplicationFolder();
}

core::string FileSystem::GetApplicationContentsPath() const
{
    return m_LocalHandler->GetApplicationContentsPath();
}

core::string FileSystem::GetApplicationManagedPath() const
{
    return m_LocalHandler->GetApplicationManagedPath();
}

core::string FileSystem::GetExecutablePath() const
{
    return m_LocalHandler->GetExecutablePath();
}

core::string FileSystem::GetUserAppDataFolder() const
{
    return m_LocalHandler->GetUserAppDataFolder();
}

core::string FileSystem::GetUserAppCacheFolder() const
{
    return m_LocalHandler->GetUserAppCacheFolder();
}

core::string FileSystem::GetUserConfigFolder() const
{
    return m_LocalHandler->GetUserConfigFolder();
}

core::string FileSystem::LastErrorMessage() const
{
    // These report the local handler's last error, not the m_LastError of any entry.
    return m_LocalHandler->LastErrorMessage();
}

int FileSystem::LastError() const
{
    return m_LocalHandler->LastError();
}

bool FileSystem::GetAvailableDiskSpace(const char* path, std::uint64_t& out) const
{
    return m_LocalHandler->GetAvailableDiskSpace(path, out);
}
