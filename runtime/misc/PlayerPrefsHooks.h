#pragma once
// The integer player preferences as the engine's subsystems below the shell reach them (the
// quality settings keep their level in "PlenxGraphicsQuality"): the shell, which keeps the
// preference store, installs them when it starts, before the engine starts. Without them a
// read answers the caller's default and a write is dropped. Main thread.

#include <cstdint>

struct PlayerPrefsHooks
{
    std::int32_t (*getInt)(const char* key, std::int32_t defaultValue) = nullptr;
    void (*setInt)(const char* key, std::int32_t value) = nullptr;
};

PlayerPrefsHooks& GetPlayerPrefsHooks();

// Through the installed hooks.
std::int32_t GetPlayerPrefsInt(const char* key, std::int32_t defaultValue);
void SetPlayerPrefsInt(const char* key, std::int32_t value);
