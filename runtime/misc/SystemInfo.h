#pragma once
// What scripts, the online services and the plug-in loader ask about the running
// platform: its runtime platform and name, the operating-system family, which mobile
// features exist, whether sound can be heard, and the engine's language enumeration with
// its names, culture codes and parsers. Tables and fixed answers; any thread, except
// SupportsAudio (main thread, it asks the audio module).

#include "runtime/containers/String.h"

#include <cstdint>

enum RuntimePlatform : std::int32_t
{
    kOSXEditor = 0,
    kOSXPlayer = 1,
    kWindowsPlayer = 2,
    kWindowsEditor = 7,
    kiPhonePlayer = 8,
    kAndroidPlayer = 11,
    kLinuxPlayer = 13,
    kLinuxEditor = 16,
    kWebGLPlayer = 17,
    kMetroPlayerX86 = 18,
    kMetroPlayerX64 = 19,
    kMetroPlayerARM = 20,
    kTizenPlayer = 23,
    kWiiUPlayer = 30,
    kTvOSPlayer = 31,
    kSwitchPlayer = 32,
};

enum SystemLanguage : std::int32_t
{
    kSystemLanguageAfrikaans = 0,
    kSystemLanguageArabic,
    kSystemLanguageBasque,
    kSystemLanguageBelarusian,
    kSystemLanguageBulgarian,
    kSystemLanguageCatalan,
    kSystemLanguageChinese,
    kSystemLanguageCzech,
    kSystemLanguageDanish,
    kSystemLanguageDutch,
    kSystemLanguageEnglish,
    kSystemLanguageEstonian,
    kSystemLanguageFaroese,
    kSystemLanguageFinnish,
    kSystemLanguageFrench,
    kSystemLanguageGerman,
    kSystemLanguageGreek,
    kSystemLanguageHebrew,
    kSystemLanguageHungarian,
    kSystemLanguageIcelandic,
    kSystemLanguageIndonesian,
    kSystemLanguageItalian,
    kSystemLanguageJapanese,
    kSystemLanguageKorean,
    kSystemLanguageLatvian,
    kSystemLanguageLithuanian,
    kSystemLanguageNorwegian,
    kSystemLanguagePolish,
    kSystemLanguagePortuguese,
    kSystemLanguageRomanian,
    kSystemLanguageRussian,
    kSystemLanguageSerboCroatian,
    kSystemLanguageSlovak,
    kSystemLanguageSlovenian,
    kSystemLanguageSpanish,
    kSystemLanguageSwedish,
    kSystemLanguageThai,
    kSystemLanguageTurkish,
    kSystemLanguageUkrainian,
    kSystemLanguageVietnamese,
    kSystemLanguageChineseSimplified,
    kSystemLanguageChineseTraditional,
    kSystemLanguageUnknown,
};

namespace systeminfo
{
// The player reports itself as the desktop player of the platform family it was made for.
RuntimePlatform GetRuntimePlatform();
const char* GetRuntimePlatformString();
// "Unknown" for a value the table does not name.
const char* GetRuntimePlatformString(RuntimePlatform platform);
bool IsPlatformStandalone(RuntimePlatform platform);
// 1, the family of the player's desktop platform.
std::int32_t GetOperatingSystemFamily();
bool IsHandheldPlatform();
bool SupportsAccelerometer();
bool SupportsLocationService();
bool SupportsVibration();
// True when the audio module is present and reports an output device.
bool SupportsAudio();

// Empty texts outside 0 to 41.
const char* GetSystemLanguageString(SystemLanguage language);
const char* GetSystemLanguageCulture(SystemLanguage language);
// From an ISO 639 code ("en", "en-US", "zh-hans-CN"): case-sensitive, Chinese tested before
// the codes from "cs" on; kSystemLanguageUnknown when nothing matches.
SystemLanguage ISOToSystemLanguage(const core::string& text);
// From the language's name exactly as the table spells it; kSystemLanguageUnknown otherwise.
SystemLanguage StringToSystemLanguage(const core::string& text);

// The tag of one locale name ("pt_BR.UTF-8" gives "pt-BR"; Chinese territories name their
// script, "zh_TW" gives "zh-hant-TW"); empty for "C" and "POSIX".
core::string LocaleNameToLanguageTag(const char* localeName);

// "HOME" joined with "Library/Application Support"; empty when "HOME" is unset or empty.
core::string GetPersistentDataPath();
// "TMPDIR" unchanged; empty when unset.
core::string GetTemporaryCachePath();
} // namespace systeminfo
