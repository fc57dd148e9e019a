#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
core::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return core::string(home);
    const passwd* user = ::getpwuid(::getuid());
    return core::string(user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/tmp");
}

// Renames the file to to, unless something is there already.
bool RenameWithoutReplacing(const core::string& from, const core::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the exclusive rename; the store's lock keeps other players out.
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0)
    {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves a store file that cannot be read out of the way of the next write, under a name
// no earlier such file took; the name it got, or empty (errno tells why) when it stays.
core::string KeepUnreadableFileAside(const core::string& path)
{
    for (int attempt = 1; attempt <= 1000; ++attempt)
    {
        const core::string aside = attempt == 1 ? Format("%s.unreadable", path.c_str())
                                                : Format("%s.unreadable.%d", path.c_str(), attempt);
        if (RenameWithoutReplacing(path, aside))
            return aside;
        if (errno != EEXIST && errno != ENOTEMPTY)
            return core::string();
    }
    errno = EEXIST;
    return core::string();
}
} // namespace

UserDefaults::UserDefaults(const core::string& applicationFile, const core::string& globalFile)
    : m_ApplicationFile(applicationFile), m_GlobalFile(globalFile)
{
    (void)PropertyList::ReadFile(m_ApplicationFile, m_Application);
    if (!m_GlobalFile.empty())
        (void)PropertyList::ReadFile(m_GlobalFile, m_Global);
}

core::string UserDefaults::PreferencesFolder()
{
    core::string folder = HomeFolder();
    folder += "/Library/Preferences";
    return folder;
}

UserDefaults& UserDefaults::Standard()
{
    static UserDefaults s_Standard(
        Format("%s/%s.plist", PreferencesFolder().c_str(), Bundle::Main().GetIdentifier().c_str()),
        Format("%s/.GlobalPreferences.plist", PreferencesFolder().c_str()));
    return s_Standard;
}

void UserDefaults::RegisterDefaults(const PropertyListDictionary& defaults)
{
    for (const auto& [key, value] : defaults)
        m_Registered[key] = value;
}

const PropertyListValue* UserDefaults::Find(const core::string& key) const
{
    for (const PropertyListDictionary* layer : {&m_Application, &m_Global, &m_Registered})
    {
        const auto found = layer->find(key);
        if (found != layer->end())
            return &found->second;
    }
    return nullptr;
}

dynamic_array<core::string> UserDefaults::AllKeys() const
{
    PropertyListDictionary merged = m_Registered;
    for (const auto& entry : m_Global)
        merged[entry.first] = entry.second;
    for (const auto& entry : m_Application)
        merged[entry.first] = entry.second;
    dynamic_array<core::string> keys(kMemString);
    keys.reserve(merged.size());
    for (const auto& entry : merged)
        keys.push_back(entry.first);
    return keys;
}

void UserDefaults::Set(const core::string& key, const PropertyListValue& value)
{
    m_Application[key] = value;
    m_Pending[key] = value;
}

void UserDefaults::Remove(const core::string& key)
{
    m_Application.erase(key);
    m_Pending[key] = std::nullopt;
}

bool UserDefaults::Synchronize()
{
    // The lock file sits beside the store, so that the store itself can be replaced by a
    // rename while the lock is held.
    const core::string lockPath = Format("%s.lock", m_ApplicationFile.c_str());
    // The folder first: the lock file lives in it. Without changes and without a folder
    // there is nothing to lock: only the read below runs.
    if (!m_Pending.empty() && !PropertyList::MakeParentFolders(m_ApplicationFile))
        return false;
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0)
        while (::flock(lock, LOCK_EX) != 0 && errno == EINTR)
        {
        }

    PropertyListDictionary stored;
    const PropertyList::ReadResult read = PropertyList::Read(m_ApplicationFile, stored);
    // A file that cannot be read may still hold every preference the user has (one bad
    // entity, or more than the reader takes): writing this run's changes over it would
    // lose them all. It is kept under a name of its own for the user to mend.
    if (read == PropertyList::ReadResult::kUnreadable && !m_Pending.empty())
    {
        const core::string aside = KeepUnreadableFileAside(m_ApplicationFile);
        if (aside.empty())
        {
            ErrorString(Format("The preferences file %s cannot be read, and it cannot be moved aside (%s): it is left "
                               "as it is and the changes stay unsaved.",
                               m_ApplicationFile.c_str(), std::strerror(errno)));
            if (lock >= 0)
                ::close(lock);
            return false;
        }
        ErrorString(Format("The preferences file %s cannot be read; it is kept as %s and a new %s holds this run's "
                           "changes only.",
                           m_ApplicationFile.c_str(), aside.c_str(), m_ApplicationFile.c_str()));
    }
    for (const auto& [key, change] : m_Pending)
    {
        if (change.has_value())
            stored[key] = *change;
        else
            stored.erase(key);
    }
    bool ok = true;
    if (!m_Pending.empty())
        ok = PropertyList::WriteFile(m_ApplicationFile, stored);
    if (lock >= 0)
        ::close(lock);
    if (!ok)
        return false;
    m_Application.swap(stored);
    m_Pending.clear();
    if (!m_GlobalFile.empty())
        (void)PropertyList::ReadFile(m_GlobalFile, m_Global);
    return true;
}
