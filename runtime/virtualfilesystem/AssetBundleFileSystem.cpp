/*
 * Keeps the process's single asset-bundle handler, made on first call of GetAssetBundleFileSystem
 * and deleted by a registered runtime clean-up. AddArchive mounts the handler in the file system
 * when it is not mounted and creates the archive file system rooted at kRootPath on first need.
 * RemoveArchive unmounts the handler once no archive is left mounted, but the archive file system
 * itself lives until the handler is destroyed. Path queries only test for the root prefix, and
 * entries are handed on to the archives, or to the local handler while no archive file system
 * exists yet.
 */
#include "runtime/virtualfilesystem/AssetBundleFileSystem.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/virtualfilesystem/ArchiveFileSystem.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <cstring>

namespace
{
AssetBundleFileSystem* s_AssetBundleFileSystem = nullptr;

void DestroyAssetBundleFileSystem(void*)
{
    PLX_DELETE(s_AssetBundleFileSystem, kMemFile);
}

// Registers only a clean-up callback; the start callback is null because the instance is made
// lazily.
RegisterRuntimeInitializeAndCleanup s_AssetBundleFileSystemCleanup(nullptr, DestroyAssetBundleFileSystem, 0);

// The root's length without its terminating zero; the static_assert breaks the build if kRootPath
// changes and this count does not.
constexpr std::size_t kRootPathLength = 9;
static_assert(kRootPathLength == std::char_traits<char>::length(AssetBundleFileSystem::kRootPath));
} // namespace

AssetBundleFileSystem& GetAssetBundleFileSystem()
{
    if (s_AssetBundleFileSystem == nullptr)
        s_AssetBundleFileSystem = PLX_NEW(AssetBundleFileSystem, kMemFile)();
    return *s_AssetBundleFileSystem;
}

AssetBundleFileSystem::AssetBundleFileSystem() : m_Archives(nullptr), m_MountedInFileSystem(false)
{
}

AssetBundleFileSystem::~AssetBundleFileSystem()
{
    // Unmounting is skipped once the process-wide file system is gone, so a late destruction never
    // calls into a deleted file system.
    if (m_MountedInFileSystem && FileSystemIsMounted())
        GetFileSystem().UnmountHandler(this);
    PLX_DELETE(m_Archives, kMemFile);
}

bool AssetBundleFileSystem::AddArchive(ArchiveStorageReader* reader)
{
    if (!m_MountedInFileSystem)
    {
        GetFileSystem().MountHandler(this);
        m_MountedInFileSystem = true;
    }
    if (m_Archives == nullptr)
        m_Archives = PLX_NEW(ArchiveFileSystem, kMemFile)(kMemFile, kRootPath);
    return m_Archives->MountArchive(reader);
}

void AssetBundleFileSystem::RemoveArchive(ArchiveStorageReader* reader)
{
    if (m_Archives == nullptr)
        return;
    m_Archives->UnmountArchive(reader);
    // The emptied archive file system is kept for reuse; only the handler's mounting follows
    // whether any archive remains.
    if (m_MountedInFileSystem && !m_Archives->HasMountedArchives())
    {
        GetFileSystem().UnmountHandler(this);
        m_MountedInFileSystem = false;
    }
}

bool AssetBundleFileSystem::CanHandle(const char* path) const
{
    // A prefix test: strncmp stops at a mismatch or at the path's zero, so a path shorter than the
    // root, such as "archive:", is not claimed.
    return std::strncmp(path, kRootPath, kRootPathLength) == 0;
}

bool AssetBundleFileSystem::IsAbsoluteFilePath(const char* path) const
{
    return CanHandle(path);
}

core::string AssetBundleFileSystem::ToAbsolute(const char* path) const
{
    if (IsAbsoluteFilePath(path))
        return core::string(path, kMemString);
    // Any path without the root prefix is joined under it.
    return AppendPathName(core::string(kRootPath, kMemTempAlloc), core::string(path, kMemTempAlloc));
}

void AssetBundleFileSystem::InitializeFileEntry(FileEntryData& entry)
{
    if (m_Archives != nullptr)
        m_Archives->InitializeFileEntry(entry);
    else
        GetFileSystem().LocalFileSystem()->InitializeFileEntry(entry);
}
