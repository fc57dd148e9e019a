#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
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
    (void)PropertyList::ReadFile(m_ApplicationFile, stored);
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
