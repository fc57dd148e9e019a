/*
 * Adapts the Linux local file handler to OS X. Creation, trash, link targets and copies are
 * overridden, and the application's and user's folders are derived from the main bundle and the
 * passwd database. The handler is made through Create, which the file system calls as its factory.
 */
#include "platformdependent/osx/LocalFileSystemOSX.h"

#include "platform/foundation/Bundle.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
core::string UserHomeFolder()
{
    // The passwd entry of the real user, so a changed HOME does not move the folders; an empty
    // string when there is none.
    const passwd* user = ::getpwuid(::getuid());
    if (user != nullptr && user->pw_dir != nullptr)
        return core::string(user->pw_dir, kMemString);
    return core::string(kMemString);
}
} // namespace

LocalFileSystemHandler* LocalFileSystemOSX::Create(MemLabelId label)
{
    return PLX_NEW(LocalFileSystemOSX, label)();
}

bool LocalFileSystemOSX::CreateAsFile(FileEntryData& entry)
{
    // O_EXCL makes creation fail when the item already exists; the file is closed at once, leaving
    // it empty.
    const int file = ::open(entry.m_Path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    ::close(file);
    return true;
}

bool LocalFileSystemOSX::MoveToTrash(FileEntryData& entry)
{
    return Delete(entry, false);
}

bool LocalFileSystemOSX::Target(FileEntryData& entry, FileSystemEntry& out)
{
    // realpath fills resolved only on success, so the entry's own path is used otherwise.
    char resolved[PATH_MAX];
    // A path whose links cannot all be resolved (a missing item) is its own target.
    out.Set(::realpath(entry.m_Path, resolved) != nullptr ? resolved : entry.m_Path);
    return true;
}

bool LocalFileSystemOSX::Copy(FileEntryData& from, FileEntryData& to)
{
    const core::string source = ToAbsolute(from.m_Path);
    // An existing destination is replaced: the file system's copy asks the handler only
    // after it decided, by its own flags, whether an existing item may be overwritten.
    const core::string destination = ToAbsolute(to.m_Path);
    char resolved[PATH_MAX];
    // The source is resolved through its links so the copy takes the linked item; the destination
    // is not resolved.
    FileSystemEntry resolvedSource(::realpath(source.c_str(), resolved) != nullptr ? resolved : source.c_str(), this);
    FileSystemEntry target(destination.c_str(), this);
    return LocalFileSystemLinux::Copy(resolvedSource, target);
}

core::string LocalFileSystemOSX::GetApplicationPath() const
{
    const core::string stored = StoredApplicationPath();
    if (!stored.empty())
        return stored;
    // Read from the bundle on the first call that finds no stored path, then reused.
    static const core::string s_ApplicationPath(Bundle::Main().GetBundlePath().c_str(), kMemString);
    return core::string(s_ApplicationPath, kMemString);
}

core::string LocalFileSystemOSX::GetApplicationManagedPath() const
{
    return AppendPathName(GetApplicationContentsPath(), core::string("Managed", kMemTempAlloc));
}

core::string LocalFileSystemOSX::GetExecutablePath() const
{
    return core::string(Bundle::Main().GetExecutablePath().c_str(), kMemString);
}

core::string LocalFileSystemOSX::GetUserAppDataFolder() const
{
    return AppendPathName(UserHomeFolder(), core::string("Library/Plenx", kMemTempAlloc));
}

core::string LocalFileSystemOSX::GetUserAppCacheFolder() const
{
    const core::string caches = AppendPathName(UserHomeFolder(), core::string("Library/Caches", kMemTempAlloc));
    // Example: a home folder of /Users/a gives /Users/a/Library/Caches/org.plenx.editor.
    return AppendPathName(caches, core::string(kEditorBundleIdentifier, kMemTempAlloc));
}
