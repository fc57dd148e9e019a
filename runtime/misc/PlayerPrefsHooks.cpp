/*
 * Keeps one hook table, built on first access with both pointers null, and forwards integer
 * preference reads and writes through it; a missing getter yields the caller's default and a
 * missing setter drops the write.
 */
#include "runtime/misc/PlayerPrefsHooks.h"

PlayerPrefsHooks& GetPlayerPrefsHooks()
{
    static PlayerPrefsHooks s_Hooks;
    return s_Hooks;
}

std::int32_t GetPlayerPrefsInt(const char* key, std::int32_t defaultValue)
{
    const PlayerPrefsHooks& hooks = GetPlayerPrefsHooks();
    return hooks.getInt != nullptr ? hooks.getInt(key, defaultValue) : defaultValue;
}

void SetPlayerPrefsInt(const char* key, std::int32_t value)
{
    const PlayerPrefsHooks& hooks = GetPlayerPrefsHooks();
    if (hooks.setInt != nullptr)
        hooks.setInt(key, value);
}
