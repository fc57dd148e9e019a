#pragma once
// The player's preferences: small typed values a game and the player keep between runs
// (the chosen resolution, the quality level, input re-bindings, whatever scripts store),
// in the application's per-user preference store. Every key is stored with each "@"
// replaced by "_". A read answers the caller's default unless the stored value is of the
// kind it asks for: GetInt takes integers and booleans, GetFloat single and double reals,
// GetString texts; nothing is converted between kinds. Writes stay in memory until Sync.
// Main thread.

#include "runtime/containers/String.h"

#include <cstdint>

class PlayerPrefs
{
public:
    static bool SetInt(const core::string& key, std::int32_t value);
    static bool SetFloat(const core::string& key, float value);
    static bool SetString(const core::string& key, const core::string& value);
    static std::int32_t GetInt(const core::string& key, std::int32_t defaultValue = 0);
    static float GetFloat(const core::string& key, float defaultValue = 0.0f);
    static core::string GetString(const core::string& key, const core::string& defaultValue = core::string());
    static bool HasKey(const core::string& key);
    static void DeleteKey(const core::string& key);
    static void DeleteAll();
    static void Sync();

    // Registers the bundle's "DefaultPreferences" property list as the defaults layer; a
    // missing resource registers nothing. Called once at launch.
    static void RegisterBundleDefaults();

    // The stored form of an engine key.
    static core::string MapKey(const core::string& key);
};

// The engine's text as the platform's, and back: the platform keeps valid UTF-8 only, so a
// text that is not valid UTF-8 becomes the empty text.
core::string MakeNSString(const core::string& text);
core::string MakeNSString(const char* text);
