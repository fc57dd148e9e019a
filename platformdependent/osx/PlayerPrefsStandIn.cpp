/*
 * Keeps preferences in a process-wide map in memory: ints and texts only, with keys mapped "@" to
 * "_" like the platform store's. Nothing is written anywhere, and Sync always answers true. A read
 * of the wrong kind answers the caller's default.
 */
#include "platformdependent/osx/PlayerPrefsStandIn.h"

#include <map>
#include <string>
#include <variant>

namespace
{
// Keys map "@" to "_", as the store does.
std::string StoredKey(const core::string& key)
{
    std::string stored(key.c_str());
    for (char& c : stored)
        if (c == '@')
            c = '_';
    return stored;
}

// The map is created on first use and lives until the process ends.
std::map<std::string, std::variant<int, std::string>>& Values()
{
    static std::map<std::string, std::variant<int, std::string>> s_Values;
    return s_Values;
}
} // namespace

namespace PlayerPrefs
{
int GetInt(const core::string& key, int defaultValue)
{
    auto it = Values().find(StoredKey(key));
    if (it == Values().end() || !std::holds_alternative<int>(it->second))
        return defaultValue;
    return std::get<int>(it->second);
}

bool SetInt(const core::string& key, int value)
{
    Values()[StoredKey(key)] = value;
    return true;
}

core::string GetString(const core::string& key, const core::string& defaultValue)
{
    auto it = Values().find(StoredKey(key));
    if (it == Values().end() || !std::holds_alternative<std::string>(it->second))
        return defaultValue;
    return core::string(std::get<std::string>(it->second).c_str());
}

// A set replaces both the value and its kind. Example: SetInt then SetString on "a" leaves a text,
// so GetInt("a", 5) then answers 5.
bool SetString(const core::string& key, const core::string& value)
{
    Values()[StoredKey(key)] = std::string(value.c_str());
    return true;
}

bool HasKey(const core::string& key)
{
    return Values().count(StoredKey(key)) != 0;
}

void DeleteAll()
{
    Values().clear();
}

bool Sync()
{
    return true;
}
} // namespace PlayerPrefs
