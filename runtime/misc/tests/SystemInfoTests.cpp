// System information: the language tables and parsers, the platform's fixed answers, the
// processor flags (against the compiler's own processor query) and the locale of the
// environment.
#include "runtime/misc/SystemInfo.h"

#include "runtime/interfaces/AudioModuleStandIn.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/misc/ApplicationInfo.h"
#include "runtime/misc/CPUInfo.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
TEST(SystemInfo, IsoCodesMapOntoTheEnginesLanguages)
{
    // The cases pin four behaviours: matching is case-sensitive ("EN" is unknown, and "zh-Hans"
    // only gives plain Chinese); lowercase "zh-hans" and "zh-hant" prefixes choose the Simplified
    // or Traditional variant; a string holding two codes resolves by the order in which codes are
    // tried (Catalan, then Chinese, then English); and input too short for a code gives Unknown.
    const struct
    {
        const char* text;
        SystemLanguage language;
    } kCases[] = {
        {"zh-Hans", kSystemLanguageChinese}, // case-sensitive
        {"zh-hans-CN", kSystemLanguageChineseSimplified},
        {"zh-hant-TW", kSystemLanguageChineseTraditional},
        {"zh-TW", kSystemLanguageChinese},
        {"zh", kSystemLanguageChinese},
        {"cazh", kSystemLanguageCatalan}, // the first codes come before Chinese
        {"enzh", kSystemLanguageChinese}, // Chinese comes before English
        {"en-US", kSystemLanguageEnglish},
        {"en", kSystemLanguageEnglish},
        {"e", kSystemLanguageUnknown},
        {"", kSystemLanguageUnknown},
        {"hr", kSystemLanguageUnknown}, // only "sr" is Serbo-Croatian
        {"sr-Latn", kSystemLanguageSerboCroatian},
        {"vi", kSystemLanguageVietnamese},
        {"EN", kSystemLanguageUnknown},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(systeminfo::ISOToSystemLanguage(core::string(c.text)), c.language) << c.text;

    // Names are matched case-sensitively too: only "English" parses.
    EXPECT_EQ(systeminfo::StringToSystemLanguage(core::string("english")), kSystemLanguageUnknown);
    EXPECT_EQ(systeminfo::StringToSystemLanguage(core::string("English")), kSystemLanguageEnglish);
    EXPECT_EQ(systeminfo::StringToSystemLanguage(core::string("ChineseTraditional")),
              kSystemLanguageChineseTraditional);
    EXPECT_STREQ(systeminfo::GetSystemLanguageCulture(kSystemLanguageChineseSimplified), "zh-hans");
    // Serbo-Croatian's culture is "hr", but ISOToSystemLanguage maps "hr" to Unknown, so the
    // culture string does not parse back to the same language.
    EXPECT_STREQ(systeminfo::GetSystemLanguageCulture(kSystemLanguageSerboCroatian), "hr");
    EXPECT_STREQ(systeminfo::GetSystemLanguageCulture(kSystemLanguageUnknown), "");
    EXPECT_STREQ(systeminfo::GetSystemLanguageString(kSystemLanguageAfrikaans), "Afrikaans");
    // A value outside the table gives an empty name rather than failing.
    EXPECT_STREQ(systeminfo::GetSystemLanguageString(static_cast<SystemLanguage>(-1)), "");
    // Every name parses back to its own language.
    for (int language = 0; language < kSystemLanguageUnknown; ++language)
        EXPECT_EQ(systeminfo::StringToSystemLanguage(
                      core::string(systeminfo::GetSystemLanguageString(static_cast<SystemLanguage>(language)))),
                  language);
}

TEST(SystemInfo, ThePlatformAnswersAreFixed)
{
    EXPECT_EQ(systeminfo::GetRuntimePlatform(), kOSXPlayer);
    EXPECT_STREQ(systeminfo::GetRuntimePlatformString(), "OSXPlayer");
    EXPECT_STREQ(systeminfo::GetRuntimePlatformString(kWebGLPlayer), "WebGL");
    EXPECT_STREQ(systeminfo::GetRuntimePlatformString(kTvOSPlayer), "tvOSPlayer");
    // Values without a platform name give "Unknown".
    EXPECT_STREQ(systeminfo::GetRuntimePlatformString(static_cast<RuntimePlatform>(12)), "Unknown");
    EXPECT_STREQ(systeminfo::GetRuntimePlatformString(static_cast<RuntimePlatform>(33)), "Unknown");
    EXPECT_TRUE(systeminfo::IsPlatformStandalone(kLinuxPlayer));
    EXPECT_FALSE(systeminfo::IsPlatformStandalone(kOSXEditor));
    EXPECT_EQ(systeminfo::GetOperatingSystemFamily(), 1);
    EXPECT_FALSE(systeminfo::IsHandheldPlatform() || systeminfo::SupportsAccelerometer() ||
                 systeminfo::SupportsLocationService() || systeminfo::SupportsVibration());

    // The device count can be changed between calls, so one object covers both the no-device and
    // the device-present cases.
    struct Audio : IAudio
    {
        int devices = 0;
        int GetNumDevices() override { return devices; }
    } audio;
    // SupportsAudio needs both a registered audio module and at least one device: it is false with
    // no module, false with zero devices, and true with two.
    EXPECT_FALSE(systeminfo::SupportsAudio()) << "no audio module";
    SetIAudio(&audio);
    EXPECT_FALSE(systeminfo::SupportsAudio()) << "no output device";
    audio.devices = 2;
    EXPECT_TRUE(systeminfo::SupportsAudio());
    // Unregistered again so later tests see no audio module.
    SetIAudio(nullptr);
}

TEST(SystemInfo, ProcessorFlagsFollowTheIdentificationRegisters)
{
    // The bits shared by every case; the "no save support" case clears bit 27 of this value.
    constexpr std::uint32_t kLeaf1Ecx =
        (1u << 0) | (1u << 9) | (1u << 12) | (1u << 19) | (1u << 20) | (1u << 27) | (1u << 28) | (1u << 29);
    const struct
    {
        const char* what;
        CPUIDRegisters registers;
        bool sse2, sse41, avx, avx2, avx512;
    } kCases[] = {
        {"everything", {7, kLeaf1Ecx, 1u << 26, (1u << 5) | (1u << 16), 0x7}, true, true, true, true, true},
        {"no saved AVX state", {7, kLeaf1Ecx, 1u << 26, (1u << 5) | (1u << 16), 0x3}, true, true, false, false, false},
        {"no save support", {7, kLeaf1Ecx & ~(1u << 27), 1u << 26, 1u << 5, 0x7}, true, true, false, false, false},
        {"no leaf 7", {6, kLeaf1Ecx, 1u << 26, 1u << 5, 0x7}, true, true, true, false, false},
        {"no leaves at all", {0, kLeaf1Ecx, 1u << 26, 1u << 5, 0x7}, false, false, false, false, false},
    };
    for (const auto& c : kCases)
    {
        const CPUInfo info = CPUInfo::FromRegisters(c.registers);
        // Every case counts as initialized, including the one with no leaves.
        EXPECT_TRUE(info.m_Initialized) << c.what;
        EXPECT_EQ(info.m_IsSSE2Supported, c.sse2) << c.what;
        EXPECT_EQ(info.m_IsSSE41Supported, c.sse41) << c.what;
        // SSE4.2 and FMA are expected to follow the SSE4.1 column, since each case sets or clears
        // them together.
        EXPECT_EQ(info.m_IsSSE42Supported, c.sse41) << c.what;
        EXPECT_EQ(info.m_IsFMASupported, c.sse41) << c.what;
        EXPECT_EQ(info.m_IsAVXSupported, c.avx) << c.what;
        EXPECT_EQ(info.m_IsAVX2Supported, c.avx2) << c.what;
        EXPECT_EQ(info.m_IsAVX512Supported, c.avx512) << c.what;
    }

    // This machine, beside the compiler's own query of the processor and the system.
    const CPUInfo& machine = GetCPUInfo();
    // Must run before the __builtin_cpu_supports calls below so that they read the processor's
    // data.
    __builtin_cpu_init();
    EXPECT_TRUE(machine.m_Initialized);
    EXPECT_EQ(machine.m_IsSSE2Supported, __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ(machine.m_IsSSE3Supported, __builtin_cpu_supports("sse3") != 0);
    EXPECT_EQ(machine.m_IsSupplementalSSE3Supported, __builtin_cpu_supports("ssse3") != 0);
    EXPECT_EQ(machine.m_IsSSE41Supported, __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ(machine.m_IsSSE42Supported, __builtin_cpu_supports("sse4.2") != 0);
    EXPECT_EQ(machine.m_IsAVXSupported, __builtin_cpu_supports("avx") != 0);
    EXPECT_EQ(machine.m_IsAVX2Supported, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(machine.m_IsFMASupported, __builtin_cpu_supports("fma") != 0);
}

// The codeset after "." and any modifier after "@" are dropped, "_" becomes "-", Chinese regions
// map to the hans or hant forms, "nb" becomes "no", and the C and POSIX locales give an empty tag.
TEST(SystemInfo, TheLanguageComesFromTheLocaleEnvironment)
{
    const struct
    {
        const char* locale;
        const char* tag;
    } kTags[] = {
        {"de_DE.UTF-8", "de-DE"},
        {"pt_BR", "pt-BR"},
        {"fr", "fr"},
        {"zh_CN.GB2312", "zh-hans-CN"},
        {"zh_TW.UTF-8", "zh-hant-TW"},
        {"zh_HK", "zh-hant-HK"},
        {"nb_NO.UTF-8", "no-NO"},
        {"sr_RS@latin", "sr-RS"},
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"en_US.UTF-8@euro", "en-US"},
    };
    for (const auto& c : kTags)
        EXPECT_STREQ(systeminfo::LocaleNameToLanguageTag(c.locale).c_str(), c.tag) << c.locale;
}

TEST(SystemInfo, TheApplicationRecordExistsWithTheRuntime)
{
    // No application record exists before the runtime starts; ScopedRuntime creates it for the
    // rest of the test.
    EXPECT_EQ(GetApplicationInfo(), nullptr);
    plenxtest::ScopedRuntime runtime;
    ApplicationInfo* info = GetApplicationInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->GetInstallerName().c_str(), "");
    EXPECT_EQ(info->GetInstallMode(), 0);
    EXPECT_EQ(info->GetSandboxType(), 1); // this machine's shell is readable: not sandboxed
    EXPECT_STREQ(info->GetApplicationIdentifier().c_str(), "");
}
} // namespace
