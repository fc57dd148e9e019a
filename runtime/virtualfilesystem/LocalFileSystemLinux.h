#pragma once
// The local handler of this platform, the one the file system makes: the POSIX handler
// with what Linux offers beyond it. Hidden items are those whose name starts with '.'
// (Linux keeps no hidden flag, so SetFlags still accepts and changes nothing); copies run
// inside the kernel (copy_file_range) where the two files allow it; the application is
// the running executable unless the shell stored another path.

#include "runtime/virtualfilesystem/LocalFileSystemPosix.h"

class LocalFileSystemLinux : public LocalFileSystemPosix
{
public:
    bool IsHidden(FileEntryData& entry) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    bool Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void* cursor,
                   FileEnumerationFlag flags) override;

    core::string GetApplicationPath() const override;
    // The application joined with "Contents".
    core::string GetApplicationContentsPath() const override;
    core::string GetApplicationManagedPath() const override;
    core::string GetExecutablePath() const override;
    // The system's text for the calling thread's last error number.
    core::string LastErrorMessage() const override;
};
