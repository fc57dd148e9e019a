/*
 * Answers renderer queries with one fixed software renderer and finds the GPU's PCI ids in sysfs.
 * CGLQueryRendererInfo allocates a one-entry list that CGLDescribeRenderer reads by index and
 * CGLDestroyRendererInfo deletes; the display mask is not looked at. CGLGetVideoCardIDs lists the
 * numbered card directories under the root, orders them by number and takes the ids of the first
 * card whose vendor file parses.
 */
#include "platform/cgl/CGLRendererInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

struct CGLRendererInfoObj
{
    // Number of renderers in the list; the describe call checks indexes against it, so only index
    // 0 is valid.
    int count = 1;
};

namespace
{
constexpr int kErrorBadProperty = 10000;
constexpr int kErrorBadRendererInfo = 10007;

// A sysfs id file holds one hexadecimal number ("0x10de\n"); anything else reads as 0.
int ReadHexFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return 0;
    char text[32] = {};
    const std::size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[length] = 0;
    char* end = nullptr;
    // Base 16 accepts the "0x" prefix and stops at the newline, so "0x10de\n" gives 0x10de; "not
    // hex" leaves end at text and "0xffffff" is above 16 bits, so both give 0.
    const unsigned long value = std::strtoul(text, &end, 16);
    if (end == text || value > 0xFFFFu)
        return 0;
    return static_cast<int>(value);
}
} // namespace

int CGLQueryRendererInfo(std::uint32_t, CGLRendererInfo* info, int* count)
{
    if (info == nullptr || count == nullptr)
        return kErrorBadRendererInfo;
    *info = new CGLRendererInfoObj;
    *count = (*info)->count;
    return 0;
}

int CGLDescribeRenderer(CGLRendererInfo info, int index, CGLRendererProperty property, int* value)
{
    if (info == nullptr || value == nullptr || index < 0 || index >= info->count)
        return kErrorBadRendererInfo;
    switch (property)
    {
    // A fixed id, the same whatever display mask was queried.
    case kCGLRPRendererID:
        *value = 0x20400;
        return 0;
    case kCGLRPAccelerated:
        *value = 0;
        return 0;
    case kCGLRPVideoMemoryMegabytes:
        *value = 0;
        return 0;
    }
    return kErrorBadProperty;
}

void CGLDestroyRendererInfo(CGLRendererInfo info)
{
    delete info;
}

void CGLGetVideoCardIDs(int& vendorID, int& deviceID, const char* root)
{
    vendorID = 0;
    deviceID = 0;
    DIR* directory = opendir(root != nullptr ? root : "/sys/class/drm");
    if (directory == nullptr)
        return;
    // The primary nodes are "card<N>"; their connectors ("card0-HDMI-A-1") are skipped.
    std::vector<std::string> cards;
    while (const dirent* entry = readdir(directory))
    {
        const char* name = entry->d_name;
        if (std::strncmp(name, "card", 4) != 0 || name[4] == 0)
            continue;
        bool digits = true;
        for (const char* c = name + 4; *c != 0; ++c)
            digits = digits && *c >= '0' && *c <= '9';
        if (digits)
            cards.push_back(name);
    }
    closedir(directory);
    // Sorted by the number after "card", not by text: card3 comes before card10, which a text
    // order would put first.
    std::sort(cards.begin(), cards.end(),
              [](const std::string& a, const std::string& b)
              { return std::atoi(a.c_str() + 4) < std::atoi(b.c_str() + 4); });
    for (const std::string& card : cards)
    {
        const std::string device = std::string(root) + "/" + card + "/device/";
        const int vendor = ReadHexFile(device + "vendor");
        // A vendor of 0 (absent, unreadable or out of range) moves on to the next card, so both
        // ids stay 0 when no card has one.
        if (vendor == 0)
            continue;
        vendorID = vendor;
        deviceID = ReadHexFile(device + "device");
        return;
    }
}
