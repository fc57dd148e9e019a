/*
 * Builds and answers a 256-entry table from hardware key codes to engine key codes. BuildKeyMap
 * fills the table in three passes: the fixed entries, then names from the current keyboard layout
 * for codes 0 to 126, then the keypad entries again. InitCocoaScancodeToSDL builds it once,
 * RebuildCocoaScancodeToSDL always rebuilds it, and MapCocoaScancodeToSDL reads it.
 */
#include "runtime/input/CocoaKeyMap.h"

#include "platform/carbon/KeyboardLayout.h"

namespace
{
constexpr int kKeyMapSize = 256;
int s_KeyMap[kKeyMapSize];
bool s_KeyMapBuilt = false;

struct FixedKey
{
    int code;
    int key;
};
constexpr FixedKey kFixedKeys[] = {
    {0, 97},    {1, 115},   {2, 100},   {3, 102},   {4, 104},   {5, 103},   {6, 122},   {7, 120},   {8, 99},
    {9, 118},   {11, 98},   {12, 113},  {13, 119},  {14, 101},  {15, 114},  {16, 121},  {17, 116},  {18, 49},
    {19, 50},   {20, 51},   {21, 52},   {22, 54},   {23, 53},   {24, 61},   {25, 57},   {26, 55},   {27, 45},
    {28, 56},   {29, 48},   {30, 93},   {31, 111},  {32, 117},  {33, 91},   {34, 105},  {35, 112},  {36, 13},
    {37, 108},  {38, 106},  {39, 39},   {40, 107},  {41, 59},   {42, 92},   {43, 44},   {44, 47},   {45, 110},
    {46, 109},  {47, 46},   {48, 9},    {49, 32},   {50, 96},   {51, 8},    {53, 27},   {55, 310},  {56, 304},
    {57, 301},  {58, 308},  {59, 306},  {65, 266},  {67, 268},  {69, 270},  {71, 300},  {75, 267},  {76, 271},
    {78, 269},  {81, 272},  {82, 256},  {83, 257},  {84, 258},  {85, 259},  {86, 260},  {87, 261},  {88, 262},
    {89, 263},  {91, 264},  {92, 265},  {96, 286},  {97, 287},  {98, 288},  {99, 284},  {100, 289}, {101, 290},
    {103, 292}, {105, 294}, {107, 295}, {109, 291}, {111, 293}, {113, 296}, {114, 277}, {115, 278}, {116, 280},
    {117, 127}, {118, 285}, {119, 279}, {120, 283}, {121, 281}, {122, 282}, {123, 276}, {124, 275}, {125, 274},
    {126, 273}, {127, 320},
};

// Keypad codes and their keys, which no layout renames.
constexpr FixedKey kKeypadKeys[] = {
    {82, 256}, {83, 257}, {84, 258}, {85, 259}, {86, 260}, {87, 261}, {88, 262}, {89, 263}, {91, 264},
    {92, 265}, {65, 266}, {75, 267}, {67, 268}, {78, 269}, {69, 270}, {76, 271}, {81, 272},
};

void BuildKeyMap()
{
    // Cleared first so a rebuild drops names from an earlier layout; codes with no entry map to 0.
    for (int& entry : s_KeyMap)
        entry = 0;
    for (const FixedKey& fixed : kFixedKeys)
        s_KeyMap[fixed.code] = fixed.key;

    const KeyboardLayout& layout = GetCurrentKeyboardLayout();
    int worldKey = 160;
    for (int code = 0; code <= 126; ++code)
    {
        std::uint32_t deadKeyState = 0;
        char16_t text[255];
        int count = layout.TranslateKey(code, 0, deadKeyState, text, 255);
        // A dead key's accent is what it types before space.
        if (count == 0 && deadKeyState != 0)
            count = layout.TranslateKey(49, 0, deadKeyState, text, 255);
        // A key that types nothing keeps its fixed entry.
        if (count <= 0)
            continue;
        const char16_t unit = text[0];
        // A character from 32 to 127 becomes the key code itself; units below 32 leave the fixed
        // entry alone.
        if (unit >= 32 && unit <= 127)
            s_KeyMap[code] = unit;
        else if (unit >= 128 && worldKey < kKeyMapSize)
            s_KeyMap[code] = worldKey++;
    }

    // Applied after the layout pass so no layout can override the keypad keys.
    for (const FixedKey& keypad : kKeypadKeys)
        s_KeyMap[keypad.code] = keypad.key;
    s_KeyMapBuilt = true;
}
} // namespace

void InitCocoaScancodeToSDL()
{
    if (!s_KeyMapBuilt)
        BuildKeyMap();
}

void RebuildCocoaScancodeToSDL()
{
    BuildKeyMap();
}

int MapCocoaScancodeToSDL(int code)
{
    // Guards the array index; negative or large codes read as no key.
    if (code < 0 || code >= kKeyMapSize)
        return 0;
    return s_KeyMap[code];
}
