#pragma once
// The files inside loaded asset bundles, addressed under the root "archive:/". While at
// least one bundle is loaded this handler is mounted in the file system and claims every
// path under the root; it performs no file operation itself but hands each entry on to
// an archive file system in which the readers of all loaded bundles are mounted, so an
// entry's later operations go straight there. One instance serves the process; it is
// destroyed by the runtime shut-down.
//
// The handler has no lock of its own: bundles are added and removed by the threads that
// load and unload them, never at the same time.

#include "runtime/virtualfilesystem/FileSystemHandler.h"

class ArchiveFileSystem;
class ArchiveStorageReader;

class AssetBundleFileSystem : public FileSystemHandler
{
public:
    static constexpr const char* kRootPath = "archive:/";

    AssetBundleFileSystem();
    ~AssetBundleFileSystem() override;

    // Makes a loaded bundle's files reachable under the root and the reader's mount
    // prefix. The caller keeps the reader alive until RemoveArchive.
    bool AddArchive(ArchiveStorageReader* reader);
    void RemoveArchive(ArchiveStorageReader* reader);
    bool IsMountedInFileSystem() const { return m_MountedInFileSystem; }
    ArchiveFileSystem* GetArchives() const { return m_Archives; }

    bool Open(FileEntryData&, FilePermission, FileAutoBehavior) override { return false; }
    bool Read(FileEntryData&, std::uint64_t, std::uint64_t, void*, std::uint64_t*) override { return false; }
    bool Read(FileEntryData&, std::uint64_t, void*, std::uint64_t*) override { return false; }
    bool Write(FileEntryData&, std::uint64_t, std::uint64_t, const void*, std::uint64_t*) override { return false; }
    bool Write(FileEntryData&, std::uint64_t, const void*, std::uint64_t*) override { return false; }
    bool Close(FileEntryData&) override { return false; }
    bool Seek(FileEntryData&, std::int64_t, FileOrigin) override { return false; }
    std::uint64_t Position(FileEntryData&) override { return 0; }
    bool SetLength(FileEntryData&, std::uint64_t) override { return false; }
    std::uint64_t Size(FileEntryData&) override { return 0; }

    bool CanHandle(const char* path) const override;
    core::string ToAbsolute(const char* path) const override;
    bool IsAbsoluteFilePath(const char* path) const override;
    // Hands the entry to the bundles' archive file system, or to the local disk while no
    // bundle was ever loaded.
    void InitializeFileEntry(FileEntryData& entry) override;
    void DestroyFileEntry(FileEntryData&) override {}
    const char* Name() const override { return "ArchiveRedirect"; }
    bool IsDir(FileEntryData&) override { return false; }
    bool CreateAsDir(FileEntryData&) override { return false; }
    bool Delete(FileEntryData&, bool) override { return false; }
    bool Enumerate(const char*, FileEntryInfoArray&, bool, void*, FileEnumerationFlag) override { return false; }
    bool Exists(FileEntryData&) override { return false; }

private:
    ArchiveFileSystem* m_Archives;
    bool m_MountedInFileSystem;
};

// The process's instance, made on first use.
AssetBundleFileSystem& GetAssetBundleFileSystem();
