#pragma once
// What the player tells scripts, the online services and the graphics back ends about the
// machine, read from Linux's own sources: the power supplies of sysfs for the battery,
// the kernel's release for the operating-system version, the processor's record in
// /proc/cpuinfo and cpufreq, the memory size, the user's preferred language from the
// locale environment, the machine identifier, host name and hardware model, and the PCI
// display devices for video memory. Every answer has a fixed fallback for when the system
// cannot tell. Cached values are filled on first use (the first calls happen on the main
// thread during start-up) and kept; the other functions read afresh. Any thread.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/misc/SystemInfo.h"
#include "runtime/utilities/ProcessorCount.h"

#include <cstdint>

namespace systeminfo
{
enum BatteryStatus
{
    kBatteryStatusUnknown = 0,
    kBatteryStatusCharging = 1,
    kBatteryStatusDischarging = 2,
    kBatteryStatusNotCharging = 3,
    kBatteryStatusFull = 4,
};

// The internal battery's charge from 0 to 1; -1 when there is none or it cannot tell.
float GetBatteryLevel();
int GetBatteryStatus();
// The same, read from a folder laid out like /sys/class/power_supply.
float GetBatteryLevelFrom(const char* powerSupplyFolder);
int GetBatteryStatusFrom(const char* powerSupplyFolder);

// major * 10000 + minor * 100 + patch of the kernel's release.
int GetOperatingSystemNumeric();
// The system version the graphics devices' rules are given: their levels and quirks are
// keyed to the versions of the system the player was made for, which the kernel's numbers do
// not name; this platform answers the version its OpenGL behaves as (10.13: core contexts
// up to 4.1, no older version's quirks).
int GetGraphicsOperatingSystemNumeric();
// "Mac OS X %i.%i.%i" with the same three numbers: the text the scripts of this player
// parse.
core::string GetOperatingSystem();
const char* GetDeviceSystemName();
// GetOperatingSystem's text, valid for the life of the process.
const char* GetDeviceSystemVersion();
// Parses "6.1.0-13-amd64" into its three leading numbers (missing ones are 0).
void ParseKernelRelease(const char* release, int& major, int& minor, int& patch);

// The processor's brand text with every run of white space collapsed to its last
// character; "Unknown" when it cannot be read.
core::string GetProcessorType();
core::string CollapseWhiteSpaceRuns(const char* text);
int GetProcessorFrequencyMHz();
// GetProcessorCount, the logical processors, comes with runtime/utilities/ProcessorCount.h.
// Installed memory in MiB; 1024 (with a message) when the system cannot tell.
int GetPhysicalMemoryMB();

// GetPersistentDataPath and GetTemporaryCachePath, the folders of the user's data, come
// with runtime/misc/SystemInfo.h.

// The code of a preferred-language tag ("en-GB", "zh-Hans", "sr-Latn"): the first of the
// table's language prefixes it begins with, 42 (unknown) for none.
int SystemLanguageFromPreferredLanguage(const char* language);
// The user's first preferred language: the first entry of "LANGUAGE", else the locale of
// "LC_ALL", "LC_MESSAGES" or "LANG" (the first set and not empty), as a tag ("pt_BR.UTF-8"
// gives "pt-BR"); empty for none and for "C" and "POSIX".
core::string GetPreferredLanguage();
// The user's first preferred language, read once and kept for the process.
SystemLanguage GetSystemLanguage();

// The machine identifier as 36 characters of upper-case hexadecimal digits and dashes,
// the same on every run; empty when the machine has none.
const char* GetDeviceUniqueIdentifier();
// Formats a 32-digit identifier; empty when the text is not one.
core::string FormatMachineIdentifier(const char* text);
const char* GetDeviceName();
const char* GetDeviceModel();

// One display device: PCI vendor and device ids, model name and video memory in MiB; zero
// or empty when unknown.
struct GfxRendererInfoApple
{
    std::uint16_t vendorID = 0;
    std::uint16_t deviceID = 0;
    core::string model;
    std::uint32_t videoMemoryMB = 0;
};
// The video memory of the display device whose model best matches the renderer name.
int GetVideoMemoryMBApple(const char* rendererName);
// The choice itself: the record sharing the most lower-case words with the renderer name
// (the earlier one on a tie, the first when none shares any); 1024 without records or
// when the chosen one's memory is unknown (with a message).
int ChooseVideoMemoryMB(const char* rendererName, const dynamic_array<GfxRendererInfoApple>& records);
// A property's raw bytes as an unsigned number, first byte least significant.
std::uint64_t LittleEndianBytesToInteger(const std::uint8_t* bytes, std::size_t count);
} // namespace systeminfo
