/*
 * Answers the runtime's systeminfo queries from kernel files under /sys and /proc, the locale
 * environment variables, uname, sysconf and gethostname, while naming the system "Mac OS X".
 * Anonymous helpers read the first line or number of a small file and list a folder in sorted
 * order, and the battery, CPU and GPU queries build on them. The *From functions and the text
 * helpers take their folder or text as an argument, and the public wrappers pass fixed paths.
 * Kernel version, language, identifier, device name and model are computed once into
 * function-local statics, and later calls reuse them.
 */
#include "platformdependent/osx/SystemInfoOSX.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/misc/SystemInfo.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/utsname.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{
// The first line of a small file, without its line break; false when it cannot be read.
bool ReadFirstLine(const core::string& path, core::string& out)
{
    // The "e" mode flag is glibc's close-on-exec. At most 1023 characters are read, so a longer
    // line is cut.
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        return false;
    char line[1024];
    const bool ok = std::fgets(line, sizeof(line), file) != nullptr;
    std::fclose(file);
    if (!ok)
        return false;
    // Cuts at the first CR or LF, so "Battery\n" becomes "Battery"; a line with neither is kept
    // whole.
    line[std::strcspn(line, "\r\n")] = '\0';
    out = line;
    return true;
}

bool ReadNumber(const core::string& path, long long& out)
{
    core::string text;
    if (!ReadFirstLine(path, text))
        return false;
    char* end = nullptr;
    // strtoll skips leading white space and stops at the first non-digit, so "42 kB" reads 42. The
    // result is false only when no digit was consumed.
    out = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str();
}

// The entries of a folder in name order (so that "the first" battery is stable).
dynamic_array<core::string> FolderEntries(const char* folder)
{
    dynamic_array<core::string> names(kMemString);
    DIR* directory = ::opendir(folder);
    if (directory == nullptr)
        return names;
    // Every name starting with a dot is skipped, "." and ".." included.
    while (const dirent* entry = ::readdir(directory))
        if (entry->d_name[0] != '.')
            names.push_back(core::string(entry->d_name));
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the full path of the first supply in name order whose type is "Battery" and that is not
// device-scoped, or an empty string. A missing scope file counts as internal.
core::string FindInternalBattery(const char* folder)
{
    for (const core::string& name : FolderEntries(folder))
    {
        const core::string supply = Format("%s/%s", folder, name.c_str());
        core::string type;
        core::string scope;
        // A device's own battery (a mouse, a game pad) reports the "Device" scope.
        if (ReadFirstLine(supply + "/type", type) && type == "Battery" &&
            !(ReadFirstLine(supply + "/scope", scope) && scope == "Device"))
            return supply;
    }
    return core::string();
}

// True when any supply of type "Mains" reports online as exactly 1; unreadable files count as
// offline.
bool IsOnMains(const char* folder)
{
    for (const core::string& name : FolderEntries(folder))
    {
        const core::string supply = Format("%s/%s", folder, name.c_str());
        core::string type;
        long long online = 0;
        if (ReadFirstLine(supply + "/type", type) && type == "Mains" && ReadNumber(supply + "/online", online) &&
            online == 1)
            return true;
    }
    return false;
}

struct OperatingSystemVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

const OperatingSystemVersion& GetVersion()
{
    // uname runs once. If it fails, or the release does not begin with a digit, the version stays
    // 0.0.0.
    static const OperatingSystemVersion s_Version = [] {
        OperatingSystemVersion version;
        utsname name;
        if (::uname(&name) == 0)
            systeminfo::ParseKernelRelease(name.release, version.major, version.minor, version.patch);
        return version;
    }();
    return s_Version;
}

struct LanguagePrefix
{
    const char* prefix;
    int code;
};

// Tested in this order: the first prefix the preferred language begins with wins.
const LanguagePrefix kLanguagePrefixes[] = {
    {"af", 0},  {"ar", 1},  {"eu", 2},  {"be", 3},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"hr", 31}, {"cs", 7},
    {"da", 8},  {"nl", 9},  {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15}, {"el", 16},
    {"he", 17}, {"iw", 17}, {"hu", 18}, {"is", 19}, {"id", 20}, {"in", 20}, {"it", 21}, {"ja", 22}, {"ko", 23},
    {"lv", 24}, {"lt", 25}, {"no", 26}, {"pl", 27}, {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sr", 31}, {"sk", 32},
    {"sl", 33}, {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39},
};

// "pt_BR.UTF-8" becomes "pt-BR" and "sr_RS@latin" becomes "sr-RS"; "C" and "POSIX" give an empty
// tag.
core::string LocaleToTag(const char* locale)
{
    core::string tag;
    for (const char* c = locale; *c != '\0' && *c != '.' && *c != '@'; ++c)
        tag.push_back(*c == '_' ? '-' : *c);
    if (tag == "C" || tag == "POSIX")
        tag.clear();
    return tag;
}

// Splits on space, tab and newline and drops empty pieces, so "  Radeon\tPro " gives "Radeon" and
// "Pro". The views point into text, which must outlive them.
std::vector<std::string_view> Words(const char* text)
{
    std::vector<std::string_view> words;
    const std::string_view all(text);
    std::size_t i = 0;
    while (i < all.size())
    {
        const std::size_t start = all.find_first_not_of(" \t\n", i);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = all.find_first_of(" \t\n", start);
        words.push_back(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        i = end == std::string_view::npos ? all.size() : end;
    }
    return words;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

namespace systeminfo
{
float GetBatteryLevelFrom(const char* folder)
{
    // The level is a fraction from 0 to 1, or -1 when there is no internal battery or no usable
    // reading.
    const core::string battery = FindInternalBattery(folder);
    if (battery.empty())
        return -1.0f;
    long long now = 0;
    long long full = 0;
    // The energy files are tried before the charge files, and a pair counts only when both files
    // read. For example, energy_now 30000000 and energy_full 60000000 give 0.5. A full value of 0
    // gives -1.
    if ((ReadNumber(battery + "/energy_now", now) && ReadNumber(battery + "/energy_full", full)) ||
        (ReadNumber(battery + "/charge_now", now) && ReadNumber(battery + "/charge_full", full)))
        return full != 0 ? static_cast<float>(static_cast<std::int32_t>(now)) / static_cast<float>(static_cast<std::int32_t>(full)) : -1.0f;
    long long percent = 0;
    // This is the percentage fallback: a capacity of 87 gives 0.87.
    if (ReadNumber(battery + "/capacity", percent))
        return static_cast<float>(percent) / 100.0f;
    return -1.0f;
}

int GetBatteryStatusFrom(const char* folder)
{
    const core::string battery = FindInternalBattery(folder);
    if (battery.empty())
        return kBatteryStatusUnknown;
    // Mains power is checked before the status file, so a battery off mains reports discharging
    // whatever its status says.
    if (!IsOnMains(folder))
        return kBatteryStatusDischarging;
    core::string status;
    (void)ReadFirstLine(battery + "/status", status);
    if (status == "Full")
        return kBatteryStatusFull;
    if (status == "Charging")
        return kBatteryStatusCharging;
    return kBatteryStatusNotCharging;
}

float GetBatteryLevel()
{
    return GetBatteryLevelFrom("/sys/class/power_supply");
}

int GetBatteryStatus()
{
    return GetBatteryStatusFrom("/sys/class/power_supply");
}

// Reads up to three dot-separated numbers from the start of the release. "5.15.0-91-generic" gives
// 5, 15, 0 and "6.8" gives 6, 8, 0. Parsing stops at the first character that is neither a digit
// nor a dot, and later parts stay 0.
void ParseKernelRelease(const char* release, int& major, int& minor, int& patch)
{
    major = minor = patch = 0;
    int* parts[] = {&major, &minor, &patch};
    const char* c = release;
    for (int* part : parts)
    {
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return;
        long value = 0;
        // Accumulation stops once value reaches 100000, which keeps it within int. The leftover
        // digits are not consumed, so the dot check below fails and parsing ends.
        while (std::isdigit(static_cast<unsigned char>(*c)) && value < 100000)
            value = value * 10 + (*c++ - '0');
        *part = static_cast<int>(value);
        if (*c != '.')
            return;
        ++c;
    }
}

int GetOperatingSystemNumeric()
{
    const OperatingSystemVersion& version = GetVersion();
    // Packs the version as major*10000 + minor*100 + patch, so 5.15.0 gives 51500.
    return version.major * 10000 + version.minor * 100 + version.patch;
}

int GetGraphicsOperatingSystemNumeric()
{
    // This value is fixed and does not depend on the running kernel.
    return 101300;
}

core::string GetOperatingSystem()
{
    const OperatingSystemVersion& version = GetVersion();
    return Format("Mac OS X %i.%i.%i", version.major, version.minor, version.patch);
}

const char* GetDeviceSystemName()
{
    return "Mac OS X";
}

const char* GetDeviceSystemVersion()
{
    static char s_Text[64];
    // The buffer is filled once on the first call, and every call returns the same buffer.
    static const bool s_Filled = [] {
        const OperatingSystemVersion& version = GetVersion();
        std::snprintf(s_Text, sizeof(s_Text), "Mac OS X %i.%i.%i", version.major, version.minor, version.patch);
        return true;
    }();
    (void)s_Filled;
    return s_Text;
}

// A white-space character is dropped when the next one is also white space, so each run keeps only
// its last character. For example, "Intel(R)   Core" becomes "Intel(R) Core", and a single
// trailing space stays.
core::string CollapseWhiteSpaceRuns(const char* text)
{
    core::string out;
    for (const char* c = text; *c != '\0'; ++c)
        if (!(std::isspace(static_cast<unsigned char>(c[0])) && std::isspace(static_cast<unsigned char>(c[1]))))
            out.push_back(*c);
    return out;
}

core::string GetProcessorType()
{
    std::FILE* file = std::fopen("/proc/cpuinfo", "re");
    if (file == nullptr)
        return core::string("Unknown");
    char line[999];
    core::string brand;
    // Only the first "model name" line is used. With none, or with an empty brand, the answer is
    // "Unknown".
    while (std::fgets(line, sizeof(line), file) != nullptr)
    {
        if (std::strncmp(line, "model name", 10) != 0)
            continue;
        const char* colon = std::strchr(line, ':');
        if (colon == nullptr)
            continue;
        // The newline is cut before collapsing; otherwise it would survive as the last character
        // of a trailing white-space run.
        line[std::strcspn(line, "\n")] = '\0';
        // The brand text begins after ": ".
        brand = CollapseWhiteSpaceRuns(colon[1] == ' ' ? colon + 2 : colon + 1);
        break;
    }
    std::fclose(file);
    return brand.empty() ? core::string("Unknown") : brand;
}

int GetProcessorFrequencyMHz()
{
    long long kilohertz = 0;
    // cpuinfo_max_freq is in kilohertz, so 3600000 gives 3600 MHz. When that file is missing or
    // not positive, the first "cpu MHz" line of /proc/cpuinfo is used.
    if (ReadNumber(core::string("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), kilohertz) && kilohertz > 0)
        return static_cast<int>(kilohertz / 1000);
    std::FILE* file = std::fopen("/proc/cpuinfo", "re");
    if (file == nullptr)
        return 0;
    char line[999];
    double megahertz = 0;
    while (std::fgets(line, sizeof(line), file) != nullptr)
        if (std::strncmp(line, "cpu MHz", 7) == 0 && std::strchr(line, ':') != nullptr)
        {
            megahertz = std::atof(std::strchr(line, ':') + 1);
            break;
        }
    std::fclose(file);
    // A value of 0 or less, or one beyond int, gives 0. Fractions are truncated, so 2893.204 gives
    // 2893.
    return megahertz > 0 && megahertz < INT_MAX ? static_cast<int>(megahertz) : 0;
}

int GetPhysicalMemoryMB()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
    {
        LogString("Could not retrieve amount of RAM, using 1024MB. ");
        return 1024;
    }
    // Shifting the byte count right by 20 gives mebibytes: 4194304 pages of 4096 bytes give 16384.
    return static_cast<int>((static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)) >> 20);
}

int SystemLanguageFromPreferredLanguage(const char* language)
{
    // Only the first two characters are compared, in table order. An empty language matches
    // nothing and gives unknown.
    for (const LanguagePrefix& entry : kLanguagePrefixes)
        if (std::strncmp(language, entry.prefix, 2) == 0)
            return entry.code;
    return kSystemLanguageUnknown;
}

core::string GetPreferredLanguage()
{
    // LANGUAGE is a colon-separated list, and only its first entry is tried. An entry that gives
    // an empty tag, such as "C", falls through to the locale variables.
    const char* list = std::getenv("LANGUAGE");
    if (list != nullptr && list[0] != '\0')
    {
        const char* end = std::strchr(list, ':');
        const core::string first(list, end != nullptr ? static_cast<std::size_t>(end - list) : std::strlen(list));
        const core::string tag = LocaleToTag(first.c_str());
        if (!tag.empty())
            return tag;
    }
    // The first non-empty variable decides, even when it gives an empty tag, as LANG=C does.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
            return LocaleToTag(value);
    }
    return core::string();
}

SystemLanguage GetSystemLanguage()
{
    // The language is resolved once, so environment changes after the first call are not seen.
    static const int s_Language = SystemLanguageFromPreferredLanguage(GetPreferredLanguage().c_str());
    return static_cast<SystemLanguage>(s_Language);
}

core::string FormatMachineIdentifier(const char* text)
{
    // Takes exactly 32 hex digits and puts a dash before digits 8, 12, 16 and 20, giving an
    // upper-case 8-4-4-4-12 form of 36 characters. Any other input gives an empty string.
    if (std::strlen(text) != 32)
        return core::string();
    core::string out;
    for (int i = 0; i < 32; ++i)
    {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return core::string();
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out.push_back('-');
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    }
    return out;
}

const char* GetDeviceUniqueIdentifier()
{
    static char s_Identifier[40];
    static const bool s_Read = [] {
        // The first file that yields a well-formed identifier wins; if neither does, the buffer
        // stays empty.
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
        {
            core::string line;
            if (!ReadFirstLine(core::string(path), line))
                continue;
            const core::string formatted = FormatMachineIdentifier(line.c_str());
            if (!formatted.empty())
            {
                std::snprintf(s_Identifier, sizeof(s_Identifier), "%s", formatted.c_str());
                break;
            }
        }
        return true;
    }();
    (void)s_Read;
    return s_Identifier;
}

const char* GetDeviceName()
{
    static char s_Name[HOST_NAME_MAX + 1];
    static const bool s_Read = [] {
        if (::gethostname(s_Name, sizeof(s_Name)) != 0)
            s_Name[0] = '\0';
        // The last byte is set because gethostname need not terminate a truncated name.
        s_Name[sizeof(s_Name) - 1] = '\0';
        return true;
    }();
    (void)s_Read;
    return s_Name;
}

const char* GetDeviceModel()
{
    static char s_Model[256];
    static const bool s_Read = [] {
        core::string model;
        // An unreadable or empty product name falls back to uname's machine field, or to empty
        // text if uname fails.
        if (!ReadFirstLine(core::string("/sys/devices/virtual/dmi/id/product_name"), model) || model.empty())
        {
            utsname name;
            model = ::uname(&name) == 0 ? name.machine : "";
        }
        std::snprintf(s_Model, sizeof(s_Model), "%s", model.c_str());
        return true;
    }();
    (void)s_Read;
    return s_Model;
}

std::uint64_t LittleEndianBytesToInteger(const std::uint8_t* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    // Reads at most eight bytes, from the highest index down, so byte 0 ends up least significant:
    // {0x01, 0x02} gives 0x0201.
    for (std::size_t i = count < 8 ? count : 8; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

int ChooseVideoMemoryMB(const char* rendererName, const dynamic_array<GfxRendererInfoApple>& records)
{
    // With no display devices, the answer is 1024.
    if (records.empty())
        return 1024;
    // Each record scores the number of case-insensitive word pairs it shares with the renderer
    // name: "AMD Radeon Pro 560" against the model "Radeon Pro 560" scores 3. The strict
    // comparison keeps the earliest record on ties, and starting at -1 picks the first record when
    // nothing matches.
    const std::vector<std::string_view> rendererWords = Words(rendererName);
    std::size_t best = 0;
    int bestScore = -1;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        int score = 0;
        for (std::string_view modelWord : Words(records[i].model.c_str()))
            for (std::string_view rendererWord : rendererWords)
                score += EqualIgnoringCase(modelWord, rendererWord) ? 1 : 0;
        if (score > bestScore)
        {
            bestScore = score;
            best = i;
        }
    }
    const GfxRendererInfoApple& chosen = records[best];
    // When the chosen record has no memory figure, the answer is 1024, even if another record has
    // a figure.
    if (chosen.videoMemoryMB == 0)
    {
        LogString(Format("Could not retrieve amount of GPU RAM, using 1024MB. Current renderer \"%s\", found IOKit "
                         "renderer \"%s\"",
                         rendererName, chosen.model.c_str()));
        return 1024;
    }
    return static_cast<int>(chosen.videoMemoryMB);
}

int GetVideoMemoryMBApple(const char* rendererName)
{
    // The display devices of the PCI bus (class 0x03); the kernel tells the video memory of
    // the drivers that report it.
    dynamic_array<GfxRendererInfoApple> records(kMemString);
    const char* kDevices = "/sys/bus/pci/devices";
    for (const core::string& name : FolderEntries(kDevices))
    {
        const core::string device = Format("%s/%s", kDevices, name.c_str());
        long long deviceClass = 0;
        core::string classText;
        if (!ReadFirstLine(device + "/class", classText))
            continue;
        // The class file holds hex text such as "0x030000". Shifting right by 16 leaves the base
        // class, and only 0x03 is kept.
        deviceClass = std::strtoll(classText.c_str(), nullptr, 16);
        if ((deviceClass >> 16) != 0x03)
            continue;
        GfxRendererInfoApple record;
        core::string text;
        if (ReadFirstLine(device + "/vendor", text))
            record.vendorID = static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
        if (ReadFirstLine(device + "/device", text))
            record.deviceID = static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
        if (ReadFirstLine(device + "/label", text))
            record.model = text;
        long long bytes = 0;
        // Bytes become megabytes by shifting right by 20. A missing or zero figure leaves
        // videoMemoryMB as the record was built.
        if (ReadNumber(device + "/mem_info_vram_total", bytes) && bytes > 0)
            record.videoMemoryMB = static_cast<std::uint32_t>(bytes >> 20);
        // Records without a label or a memory figure are still kept and take part in the scoring.
        records.push_back(record);
    }
    return ChooseVideoMemoryMB(rendererName, records);
}
} // namespace systeminfo
