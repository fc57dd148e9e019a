#pragma once
// The handler of the machine's own disk, platform-neutral part: it claims every path, so
// it serves whatever no other handler takes, and it keeps the process-wide current
// directory and application path. The platform handlers implement the operations and the
// special-folder queries.

#include "runtime/virtualfilesystem/FileSystemHandler.h"

class LocalFileSystemHandler : public FileSystemHandler
{
public:
    bool CanHandle(const char* path) const override { return true; }
    bool CanConvertToAbsolutePath(const char* path) const override { return true; }
    bool IsAbsoluteFilePath(const char* path) const override;
    // Absolute paths unchanged; others joined to the current directory.
    core::string ToAbsolute(const char* path) const override;
    void InitializeFileEntry(FileEntryData& entry) override;
    void DestroyFileEntry(FileEntryData& entry) override {}
    const char* Name() const override { return "Local"; }
    // False when forced; otherwise whether the entry exists.
    bool MakeLocal(FileEntryData& entry, bool force) override;

    virtual core::string GetApplicationPath() const = 0;
    virtual core::string GetApplicationFolder() const = 0;
    virtual core::string GetApplicationManagedPath() const;
    virtual core::string GetApplicationContentsPath() const;
    virtual core::string GetExecutablePath() const;
    virtual core::string GetUserAppCacheFolder() const;
    virtual core::string GetUserAppDataFolder() const;
    virtual core::string GetUserConfigFolder() const;
    virtual core::string LastErrorMessage() const;
    virtual int LastError() const;
    virtual bool GetAvailableDiskSpace(const char* path, std::uint64_t& out) const;

    // The process-wide texts (at most 1039 bytes each). A current directory that does not
    // fit is refused with an error and the old value stays: cut short it would lead every
    // relative path into another folder. Any thread.
    static core::string CurrentDirectory();
    static void SetCurrentDirectory(const char* path);
    static core::string StoredApplicationPath();
    static void SetApplicationPath(const char* path);
};
