#pragma once
// The player's local file system handler: the Linux handler with the application's
// well-known folders found from its bundle (Contents, Managed, the executable) and the
// user's folders under "Library" in the home folder. Items are created exclusively, "moved
// to the trash" by deleting them, and copied from the target of a linked source. Hidden
// items stay those whose name starts with ".": Linux
// keeps no hidden flag, so SetFlags accepts the hidden attribute and changes nothing.

#include "runtime/virtualfilesystem/LocalFileSystemLinux.h"

class LocalFileSystemOSX : public LocalFileSystemLinux
{
public:
    // The file system's factory of the player's handler (FileSystem::SetLocalHandlerFactory).
    static LocalFileSystemHandler* Create(MemLabelId label);

    bool CreateAsFile(FileEntryData& entry) override;
    bool MoveToTrash(FileEntryData& entry) override;
    bool Target(FileEntryData& entry, FileSystemEntry& out) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;

    // The bundle's path, read once (a path stored through the file system wins). The
    // folder holding it and its "Contents" are the bases' answers over this path.
    core::string GetApplicationPath() const override;
    // "Contents/Managed" in the bundle.
    core::string GetApplicationManagedPath() const override;
    core::string GetExecutablePath() const override;
    // The user's home folder (the system's record, not "HOME") joined with "Library/Plenx".
    core::string GetUserAppDataFolder() const override;
    // The home folder joined with "Library/Caches" and kEditorBundleIdentifier.
    core::string GetUserAppCacheFolder() const override;

    static constexpr const char* kEditorBundleIdentifier = "org.plenx.editor";
};
