/*
 * Tests of the Mac system-info helpers. The pure parsers and choosers are called with fixed
 * inputs: language tags, kernel releases, machine identifiers, power-supply folders and renderer
 * records. The running machine's own answers are checked only against ranges. Tests that change
 * environment variables run their body inside EXPECT_EXIT, so the changed variables and any value
 * kept for the process stay in a child, and that child exits 0 only if every check held.
 */
#include "platformdependent/osx/SystemInfoOSX.h"

#include "runtime/misc/SystemInfo.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// "sr-Latn" and "hr-HR" both map to the same language, "nb" has no entry, and the empty and
// one-letter tags map to unknown, so a tag matching no prefix yields unknown.
TEST(SystemInfoOSX, PreferredLanguagesMapByTheirPrefixInTableOrder)
{
    struct Case
    {
        const char* language;
        int code;
    };
    const Case kCases[] = {
        {"en-GB", kSystemLanguageEnglish},  {"zh-Hans", kSystemLanguageChinese},
        {"sr-Latn", kSystemLanguageSerboCroatian}, {"hr-HR", kSystemLanguageSerboCroatian},
        {"nb", kSystemLanguageUnknown},      {"iw", kSystemLanguageHebrew},
        {"in-ID", kSystemLanguageIndonesian}, {"pt-BR", kSystemLanguagePortuguese},
        {"", kSystemLanguageUnknown},        {"x", kSystemLanguageUnknown},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(systeminfo::SystemLanguageFromPreferredLanguage(c.language), c.code) << c.language;
}

// LANGUAGE "pt_BR:en" gives its first entry with the underscore made a hyphen ("pt-BR") and wins
// over LANG. With LANGUAGE, LC_ALL and LC_MESSAGES unset, LANG "de_DE.UTF-8" gives "de-DE" with
// the codeset dropped. LC_ALL=C gives an empty tag. GetSystemLanguage, first read under C, stays
// unknown after LC_ALL becomes French.
TEST(SystemInfoOSX, ThePreferredLanguageComesFromTheLocaleEnvironment)
{
    EXPECT_EXIT(
        {
            setenv("LANGUAGE", "pt_BR:en", 1);
            setenv("LANG", "de_DE.UTF-8", 1);
            const bool language = systeminfo::GetPreferredLanguage() == "pt-BR";
            unsetenv("LANGUAGE");
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            const bool lang = systeminfo::GetPreferredLanguage() == "de-DE";
            setenv("LC_ALL", "C", 1);
            const bool none = systeminfo::GetPreferredLanguage().empty();
            // Read once and kept for the process.
            const bool unknown = systeminfo::GetSystemLanguage() == kSystemLanguageUnknown;
            setenv("LC_ALL", "fr_FR.UTF-8", 1);
            const bool kept = systeminfo::GetSystemLanguage() == kSystemLanguageUnknown;
            std::exit(language && lang && none && unknown && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SystemInfoOSX, TextsAndVersionsAreParsedAsTheScriptsExpect)
{
    // Each run of spaces becomes one space, including the runs at both ends, which are kept rather
    // than trimmed.
    EXPECT_STREQ(systeminfo::CollapseWhiteSpaceRuns("  Intel(R)  Core(TM)   i7 ").c_str(), " Intel(R) Core(TM) i7 ");
    int major = 0, minor = 0, patch = 0;
    // Only the leading numbers count: "6.1.0-13-amd64" gives 6, 1, 0, i.e. 60100, and the
    // "-13-amd64" suffix is ignored.
    systeminfo::ParseKernelRelease("6.1.0-13-amd64", major, minor, patch);
    EXPECT_EQ(major * 10000 + minor * 100 + patch, 60100);
    systeminfo::ParseKernelRelease("10.9.5", major, minor, patch);
    EXPECT_EQ(major * 10000 + minor * 100 + patch, 100905);
    // The previous call left patch at 5, so this 0 shows a missing field is reset rather than
    // kept; "junk" likewise resets major from 5 to 0.
    systeminfo::ParseKernelRelease("5.10", major, minor, patch);
    EXPECT_EQ(patch, 0);
    EXPECT_EQ(minor, 10);
    systeminfo::ParseKernelRelease("junk", major, minor, patch);
    EXPECT_EQ(major, 0);

    const std::string text = systeminfo::GetOperatingSystem().c_str();
    // rfind at position 0 checks that the text starts with "Mac OS X ".
    EXPECT_EQ(text.rfind("Mac OS X ", 0), 0u);
    EXPECT_STREQ(systeminfo::GetDeviceSystemVersion(), text.c_str());
    EXPECT_GT(systeminfo::GetOperatingSystemNumeric(), 0);

    // 32 hex digits are upper-cased and grouped 8-4-4-4-12. Too few digits, or a non-hex 'g',
    // gives an empty string.
    EXPECT_STREQ(systeminfo::FormatMachineIdentifier("0123456789abcdef0123456789ABCDEF").c_str(),
                 "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_TRUE(systeminfo::FormatMachineIdentifier("0123").empty());
    EXPECT_TRUE(systeminfo::FormatMachineIdentifier("0123456789abcdef0123456789abcdeg").empty());
    // The same on every call (and, read from the machine's identifier, on every run).
    EXPECT_STREQ(systeminfo::GetDeviceUniqueIdentifier(), systeminfo::GetDeviceUniqueIdentifier());
}

TEST(SystemInfoOSX, TheMachinesOwnAnswersAreWithinTheirRanges)
{
    EXPECT_EQ(systeminfo::GetProcessorCount(), static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_GT(systeminfo::GetPhysicalMemoryMB(), 0);
    // The frequency may be 0, so only a negative value fails.
    EXPECT_GE(systeminfo::GetProcessorFrequencyMHz(), 0);
    EXPECT_FALSE(systeminfo::GetProcessorType().empty());
    EXPECT_STREQ(systeminfo::GetDeviceSystemName(), "Mac OS X");
    // A HOME with a trailing slash still gives a single slash before "Library". An empty HOME
    // gives an empty path. TMPDIR is returned as given, trailing slash included, and an unset
    // TMPDIR gives an empty path.
    EXPECT_EXIT(
        {
            setenv("HOME", "/home/someone/", 1);
            const bool persistent = systeminfo::GetPersistentDataPath() == "/home/someone/Library/Application Support";
            setenv("HOME", "", 1);
            const bool noHome = systeminfo::GetPersistentDataPath().empty();
            setenv("TMPDIR", "/var/tmp/x/", 1);
            const bool cache = systeminfo::GetTemporaryCachePath() == "/var/tmp/x/";
            unsetenv("TMPDIR");
            const bool noCache = systeminfo::GetTemporaryCachePath().empty();
            std::exit(persistent && noHome && cache && noCache ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Creates folder/name and writes each listed file as its text plus a newline, truncating that
// file. Files not listed are left as they were, so later calls change one attribute of a supply.
void WriteSupply(const std::string& folder, const std::string& name,
                 std::initializer_list<std::pair<const char*, const char*>> files)
{
    fs::create_directories(folder + "/" + name);
    for (const auto& [file, text] : files)
        std::ofstream(folder + "/" + name + "/" + file) << text << "\n";
}

TEST(SystemInfoOSX, TheBatteryIsTheInternalOneAndItsStatusFollowsTheMains)
{
    plenxtest::TempFolder folder;
    const std::string root = folder.Path();
    // An empty folder has no battery: level -1 and status unknown.
    EXPECT_EQ(systeminfo::GetBatteryLevelFrom(root.c_str()), -1.0f);
    EXPECT_EQ(systeminfo::GetBatteryStatusFrom(root.c_str()), systeminfo::kBatteryStatusUnknown);

    // A game pad's battery is not the machine's.
    WriteSupply(root, "hid-pad", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}});
    EXPECT_EQ(systeminfo::GetBatteryLevelFrom(root.c_str()), -1.0f);

    WriteSupply(root, "BAT0", {{"type", "Battery"}, {"energy_now", "30000"}, {"energy_full", "40000"},
                               {"status", "Not charging"}});
    WriteSupply(root, "AC", {{"type", "Mains"}, {"online", "0"}});
    // energy_now over energy_full: 30000 / 40000 = 0.75.
    EXPECT_EQ(systeminfo::GetBatteryLevelFrom(root.c_str()), 0.75f);
    // The mains supply is offline, so the status is discharging even though BAT0 says "Not
    // charging".
    EXPECT_EQ(systeminfo::GetBatteryStatusFrom(root.c_str()), systeminfo::kBatteryStatusDischarging);
    struct Case
    {
        const char* status;
        int expected;
    };
    const Case kOnMains[] = {{"Not charging", systeminfo::kBatteryStatusNotCharging},
                             {"Charging", systeminfo::kBatteryStatusCharging},
                             {"Full", systeminfo::kBatteryStatusFull}};
    // With the mains online, the battery's own status text decides.
    WriteSupply(root, "AC", {{"online", "1"}});
    for (const Case& c : kOnMains)
    {
        WriteSupply(root, "BAT0", {{"status", c.status}});
        EXPECT_EQ(systeminfo::GetBatteryStatusFrom(root.c_str()), c.expected) << c.status;
    }
    // A full energy of 0 gives -1 rather than a division by zero.
    WriteSupply(root, "BAT0", {{"energy_full", "0"}});
    EXPECT_EQ(systeminfo::GetBatteryLevelFrom(root.c_str()), -1.0f);
}

TEST(SystemInfoOSX, VideoMemoryComesFromTheDisplayDeviceThatBestMatchesTheRenderer)
{
    dynamic_array<systeminfo::GfxRendererInfoApple> records(kMemTempAlloc);
    // With no records the answer is 1024.
    EXPECT_EQ(systeminfo::ChooseVideoMemoryMB("anything", records), 1024);

    systeminfo::GfxRendererInfoApple first;
    first.model = "NVIDIA GeForce GT 750M";
    first.videoMemoryMB = 2048;
    systeminfo::GfxRendererInfoApple second;
    second.model = "Intel Iris Pro";
    second.videoMemoryMB = 1536;
    records.push_back(first);
    records.push_back(second);
    // The renderer name contains the second record's model, so that record's 1536 wins. "llvmpipe
    // ..." matches neither model and falls back to the first record's 2048.
    EXPECT_EQ(systeminfo::ChooseVideoMemoryMB("Intel Iris Pro OpenGL Engine", records), 1536);
    EXPECT_EQ(systeminfo::ChooseVideoMemoryMB("llvmpipe (LLVM 15.0.6, 256 bits)", records), 2048);

    // The matched record now reports 0 MB, so the chooser logs the renderer and record names and
    // falls back to 1024.
    records[1].videoMemoryMB = 0;
    EXPECT_LOG(kLogTypeLog, "Could not retrieve amount of GPU RAM, using 1024MB. Current renderer \"Intel Iris\", "
                            "found IOKit renderer \"Intel Iris Pro\"");
    EXPECT_EQ(systeminfo::ChooseVideoMemoryMB("Intel Iris", records), 1024);

    const std::uint8_t kVram1024[] = {0x00, 0x04};
    const std::uint8_t kVram384[] = {0x80, 0x01};
    EXPECT_EQ(systeminfo::LittleEndianBytesToInteger(kVram1024, 2), 1024u);
    EXPECT_EQ(systeminfo::LittleEndianBytesToInteger(kVram384, 2), 384u);
}
} // namespace
