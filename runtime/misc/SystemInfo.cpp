/*
 * Answers questions about the running platform mostly from fixed values and static tables. The
 * platform is always kOSXPlayer, the operating-system family is 1, and the handheld,
 * accelerometer, location and vibration queries are false; only SupportsAudio asks another module.
 * SystemLanguage values index kLanguages directly for names and culture codes. ISOToSystemLanguage
 * matches two-letter prefixes in two tables, with a Chinese substring test between them, and
 * StringToSystemLanguage compares exact names. LocaleNameToLanguageTag splits a POSIX locale name,
 * and the two path functions read HOME and TMPDIR.
 */
#include "runtime/misc/SystemInfo.h"

#include "runtime/interfaces/AudioModuleStandIn.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/utilities/Format.h"

#include <cstdlib>
#include <cstring>

namespace
{
struct PlatformName
{
    RuntimePlatform platform;
    const char* name;
};

// Searched linearly; a platform absent from this table is named "Unknown". The WebGL entry is
// spelt "WebGL", without "Player".
const PlatformName kPlatformNames[] = {
    {kOSXEditor, "OSXEditor"},           {kOSXPlayer, "OSXPlayer"},           {kWindowsPlayer, "WindowsPlayer"},
    {kWindowsEditor, "WindowsEditor"},   {kiPhonePlayer, "iPhonePlayer"},     {kAndroidPlayer, "AndroidPlayer"},
    {kLinuxPlayer, "LinuxPlayer"},       {kLinuxEditor, "LinuxEditor"},       {kWebGLPlayer, "WebGL"},
    {kMetroPlayerX86, "MetroPlayerX86"}, {kMetroPlayerX64, "MetroPlayerX64"}, {kMetroPlayerARM, "MetroPlayerARM"},
    {kTizenPlayer, "TizenPlayer"},       {kWiiUPlayer, "WiiUPlayer"},         {kTvOSPlayer, "tvOSPlayer"},
    {kSwitchPlayer, "SwitchPlayer"},
};

struct LanguageEntry
{
    const char* name;
    // A lower-case culture code; the two Chinese scripts use "zh-hans" and "zh-hant".
    const char* culture;
};

// Indexed by SystemLanguage.
const LanguageEntry kLanguages[kSystemLanguageUnknown] = {
    {"Afrikaans", "af"},
    {"Arabic", "ar"},
    {"Basque", "eu"},
    {"Belarusian", "be"},
    {"Bulgarian", "bg"},
    {"Catalan", "ca"},
    {"Chinese", "zh"},
    {"Czech", "cs"},
    {"Danish", "da"},
    {"Dutch", "nl"},
    {"English", "en"},
    {"Estonian", "et"},
    {"Faroese", "fo"},
    {"Finnish", "fi"},
    {"French", "fr"},
    {"German", "de"},
    {"Greek", "el"},
    {"Hebrew", "he"},
    {"Hungarian", "hu"},
    {"Icelandic", "is"},
    {"Indonesian", "id"},
    {"Italian", "it"},
    {"Japanese", "ja"},
    {"Korean", "ko"},
    {"Latvian", "lv"},
    {"Lithuanian", "lt"},
    {"Norwegian", "no"},
    {"Polish", "pl"},
    {"Portuguese", "pt"},
    {"Romanian", "ro"},
    {"Russian", "ru"},
    {"SerboCroatian", "hr"},
    {"Slovak", "sk"},
    {"Slovenian", "sl"},
    {"Spanish", "es"},
    {"Swedish", "sv"},
    {"Thai", "th"},
    {"Turkish", "tr"},
    {"Ukrainian", "uk"},
    {"Vietnamese", "vi"},
    {"ChineseSimplified", "zh-hans"},
    {"ChineseTraditional", "zh-hant"},
};

struct IsoCode
{
    const char* code;
    SystemLanguage language;
};

// Tested before the Chinese rule.
const IsoCode kCodesBeforeChinese[] = {
    {"af", kSystemLanguageAfrikaans},  {"ar", kSystemLanguageArabic},    {"eu", kSystemLanguageBasque},
    {"be", kSystemLanguageBelarusian}, {"bg", kSystemLanguageBulgarian}, {"ca", kSystemLanguageCatalan},
};
// Tested after it; "sr" is the one code of Serbo-Croatian.
const IsoCode kCodesAfterChinese[] = {
    {"cs", kSystemLanguageCzech},         {"da", kSystemLanguageDanish},     {"nl", kSystemLanguageDutch},
    {"en", kSystemLanguageEnglish},       {"et", kSystemLanguageEstonian},   {"fo", kSystemLanguageFaroese},
    {"fi", kSystemLanguageFinnish},       {"fr", kSystemLanguageFrench},     {"de", kSystemLanguageGerman},
    {"el", kSystemLanguageGreek},         {"he", kSystemLanguageHebrew},     {"hu", kSystemLanguageHungarian},
    {"is", kSystemLanguageIcelandic},     {"id", kSystemLanguageIndonesian}, {"it", kSystemLanguageItalian},
    {"ja", kSystemLanguageJapanese},      {"ko", kSystemLanguageKorean},     {"lv", kSystemLanguageLatvian},
    {"lt", kSystemLanguageLithuanian},    {"no", kSystemLanguageNorwegian},  {"pl", kSystemLanguagePolish},
    {"pt", kSystemLanguagePortuguese},    {"ro", kSystemLanguageRomanian},   {"ru", kSystemLanguageRussian},
    {"sr", kSystemLanguageSerboCroatian}, {"sk", kSystemLanguageSlovak},     {"sl", kSystemLanguageSlovenian},
    {"es", kSystemLanguageSpanish},       {"sv", kSystemLanguageSwedish},    {"th", kSystemLanguageThai},
    {"tr", kSystemLanguageTurkish},       {"uk", kSystemLanguageUkrainian},  {"vi", kSystemLanguageVietnamese},
};

bool StartsWithCode(const core::string& text, const char* code)
{
    // Only the first two characters are compared, case-sensitively, so "english" matches "en" and
    // "EN" matches nothing.
    return text.size() >= 2 && text[0] == code[0] && text[1] == code[1];
}

bool Contains(const core::string& text, const char* part)
{
    // strstr stops at the first zero byte, so the search only sees text up to that byte.
    return std::strstr(text.c_str(), part) != nullptr;
}

bool IsValidLanguage(SystemLanguage language)
{
    // kSystemLanguageUnknown fails this check, as does any negative value, so neither can index
    // past kLanguages.
    return language >= 0 && language < kSystemLanguageUnknown;
}
} // namespace

namespace systeminfo
{
RuntimePlatform GetRuntimePlatform()
{
    return kOSXPlayer;
}

const char* GetRuntimePlatformString()
{
    return GetRuntimePlatformString(GetRuntimePlatform());
}

const char* GetRuntimePlatformString(RuntimePlatform platform)
{
    for (const PlatformName& entry : kPlatformNames)
        if (entry.platform == platform)
            return entry.name;
    return "Unknown";
}

bool IsPlatformStandalone(RuntimePlatform platform)
{
    // Only the three desktop players count; the editors do not.
    return platform == kOSXPlayer || platform == kWindowsPlayer || platform == kLinuxPlayer;
}

std::int32_t GetOperatingSystemFamily()
{
    return 1;
}

bool IsHandheldPlatform()
{
    return false;
}

bool SupportsAccelerometer()
{
    return false;
}

bool SupportsLocationService()
{
    return false;
}

bool SupportsVibration()
{
    return false;
}

bool SupportsAudio()
{
    IAudio* audio = GetIAudio();
    // A missing audio module and a module with zero devices both give false.
    return audio != nullptr && audio->GetNumDevices() > 0;
}

const char* GetSystemLanguageString(SystemLanguage language)
{
    return IsValidLanguage(language) ? kLanguages[language].name : "";
}

const char* GetSystemLanguageCulture(SystemLanguage language)
{
    return IsValidLanguage(language) ? kLanguages[language].culture : "";
}

SystemLanguage ISOToSystemLanguage(const core::string& text)
{
    // These six codes win even when "zh" appears later, so "af-zh" gives Afrikaans.
    for (const IsoCode& entry : kCodesBeforeChinese)
        if (StartsWithCode(text, entry.code))
            return entry.language;
    // "zh" is matched anywhere in the text, so "en-zh" gives kSystemLanguageChinese, because this
    // test runs before "en" is tried.
    if (Contains(text, "zh"))
    {
        // A text shorter than 4 characters, such as "zh" or "zh-", cannot hold a script name, so
        // it gives plain Chinese. Longer texts are searched anywhere for "hans" or "hant":
        // "zh-hans-CN" gives Simplified, while "zh-TW" falls through to plain Chinese.
        if (text.size() < 4)
            return kSystemLanguageChinese;
        if (Contains(text, "hans"))
            return kSystemLanguageChineseSimplified;
        if (Contains(text, "hant"))
            return kSystemLanguageChineseTraditional;
        return kSystemLanguageChinese;
    }
    for (const IsoCode& entry : kCodesAfterChinese)
        if (StartsWithCode(text, entry.code))
            return entry.language;
    return kSystemLanguageUnknown;
}

SystemLanguage StringToSystemLanguage(const core::string& text)
{
    // An exact, case-sensitive comparison against each table name in turn, so "english" gives
    // kSystemLanguageUnknown.
    for (int language = 0; language < kSystemLanguageUnknown; ++language)
        if (std::strcmp(kLanguages[language].name, text.c_str()) == 0)
            return static_cast<SystemLanguage>(language);
    return kSystemLanguageUnknown;
}

core::string LocaleNameToLanguageTag(const char* localeName)
{
    // A null name, "C", "POSIX" and any "C.codeset" all give the empty tag.
    if (localeName == nullptr || std::strcmp(localeName, "C") == 0 || std::strcmp(localeName, "POSIX") == 0 ||
        std::strncmp(localeName, "C.", 2) == 0)
        return core::string();
    // language[_territory][.codeset][@modifier]
    const std::size_t nameLength = std::strcspn(localeName, ".@");
    // For "pt_BR.UTF-8", nameLength is 5 (the scan stops at '.') and languageLength is 2 (it stops
    // at '_'). That gives language "pt" and a territory of 5 - 2 - 1 = 2 characters, "BR", so the
    // tag is "pt-BR". Without '_' the two lengths are equal and the territory stays empty, so
    // "de.UTF-8" gives "de".
    const std::size_t languageLength = std::strcspn(localeName, "_.@");
    core::string language(localeName, languageLength);
    core::string territory;
    if (languageLength < nameLength)
        territory.assign(localeName + languageLength + 1, nameLength - languageLength - 1);

    // Norwegian Bokmål and Nynorsk are one language of the table.
    if (language == "nb" || language == "nn")
        language = "no";
    // Chinese locales name a territory; the engine's languages name the script.
    if (language == "zh")
    {
        // Only these five territories pick a script; "zh_TW" gives "zh-hant-TW", while "zh" alone
        // or "zh_US" keeps "zh".
        if (territory == "CN" || territory == "SG")
            language = "zh-hans";
        else if (territory == "TW" || territory == "HK" || territory == "MO")
            language = "zh-hant";
    }
    return territory.empty() ? language : language + "-" + territory;
}

core::string GetPersistentDataPath()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return core::string();
    // A slash is added only when HOME does not already end in one, so "/" gives
    // "/Library/Application Support". The empty check above guarantees that strlen(home) - 1 names
    // a real character.
    return Format("%s%sLibrary/Application Support", home, home[std::strlen(home) - 1] == '/' ? "" : "/");
}

core::string GetTemporaryCachePath()
{
    const char* folder = std::getenv("TMPDIR");
    // TMPDIR is returned exactly as set, with no slash added or removed.
    return core::string(folder != nullptr ? folder : "");
}
} // namespace systeminfo
