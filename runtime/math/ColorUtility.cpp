/*
 * Turns a black-body temperature into a colour through per-channel rational fits in thousands of
 * kelvin, and parses HTML colour texts either as hex digits, with short forms widened to full
 * pairs before HexStringToBytes, or by a case-insensitive search of the fixed name table.
 */
#include "runtime/math/ColorUtility.h"

#include "runtime/utilities/StringEncodings.h"
#include "runtime/utilities/StringUtilities.h"

#include <cmath>
#include <cstring>

namespace
{
struct NamedColor
{
    const char* name;
    ColorRGBA32 color;
};

// Searched in this order; "gray" is not accepted.
const NamedColor kNamedColors[] = {
    {"red", {255, 0, 0, 255}},        {"cyan", {0, 255, 255, 255}},     {"blue", {0, 0, 255, 255}},
    {"darkblue", {0, 0, 160, 255}},   {"lightblue", {173, 216, 230, 255}}, {"purple", {128, 0, 128, 255}},
    {"yellow", {255, 255, 0, 255}},   {"lime", {0, 255, 0, 255}},       {"fuchsia", {255, 0, 255, 255}},
    {"white", {255, 255, 255, 255}},  {"silver", {192, 192, 192, 255}}, {"grey", {128, 128, 128, 255}},
    {"black", {0, 0, 0, 255}},        {"orange", {255, 165, 0, 255}},   {"brown", {165, 42, 42, 255}},
    {"maroon", {128, 0, 0, 255}},     {"green", {0, 128, 0, 255}},      {"olive", {128, 128, 0, 255}},
    {"navy", {0, 0, 128, 255}},       {"teal", {0, 128, 128, 255}},     {"aqua", {0, 255, 255, 255}},
    {"magenta", {255, 0, 255, 255}},
};

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A ratio of quadratics in t clamped to [0, 1]; NaN stays NaN.
float Channel(float value)
{
    if (value < 0.0f)
        return 0.0f;
    if (value > 1.0f)
        return 1.0f;
    return value;
}
}

ColorRGBAf CorrelatedColorTemperatureToRGB(float kelvin)
{
    // NaN fails both comparisons and stays NaN.
    const float tt = kelvin < 1000.0f ? 1.0f : (kelvin > 40000.0f ? 40000.0f : kelvin) / 1000.0f;
    const float t2 = tt * tt;

    float red, green, blue;
    // Below 6.57 red is full and green uses the first fit; at or above it red and green use the
    // second fits. Blue is full only strictly above 6.57, so at exactly 6.57 all three channels
    // come from fitted curves. A kelvin of 500 gives tt = 1, the same as 1000 K.
    if (tt < 6.57f)
    {
        red = 1.0f;
        green = (111.543f * t2 + 414.271f * tt - 399.809f) / (84.7356f * t2 + 164.143f * tt + 2779.24f);
    }
    else
    {
        red = (0.000633715f * t2 + 0.216422f * tt + 1.35651f) / (0.918711f * tt - 3.24223f);
        green = (0.689955f * t2 + 734.616f * tt + 1370.38f) / (1699.87f * tt - 4625.69f);
    }
    if (tt > 6.57f)
        blue = 1.0f;
    else
        blue = (183.62f * t2 - 523.53f * tt + 348.963f) / (78.8614f * t2 - 214.52f * tt + 2848.82f);
    // The fits can leave [0, 1]: at tt = 6.57 red's second fit gives about 2.806 / 2.794, roughly
    // 1.004, so every channel is clamped.
    return ColorRGBAf(Channel(red), Channel(green), Channel(blue), 1.0f);
}

bool TryParseHtmlColor(const core::string& text, ColorRGBA32& out)
{
    out = ColorRGBA32(255, 255, 255, 255);
    const std::size_t length = text.size();
    const char* s = text.c_str();

    if (length > 0 && s[0] == '#')
    {
        // At most '#' plus eight digits; longer text is rejected before any digit is scanned.
        if (length > 9)
            return false;
        for (std::size_t i = 1; i < length; ++i)
            if (!IsHexDigit(s[i]))
                return false;

        char digits[8];
        std::size_t pairs;
        // Only 3, 4, 6 or 8 digits are accepted; a bare '#' and every other length reach default
        // and fail.
        switch (length)
        {
        case 4:
        case 5:
            // Short forms: each digit doubled, "#1a2" reads as "#11aa22".
            pairs = length - 1;
            for (std::size_t i = 0; i < pairs && i < 4; ++i)
                digits[2 * i] = digits[2 * i + 1] = s[1 + i];
            break;
        case 7:
        case 9:
            // Seven characters give 3 pairs and nine give 4; the digits are copied unchanged.
            pairs = (length - 1) / 2;
            for (std::size_t i = 0; i < 2 * pairs; ++i)
                digits[i] = s[1 + i];
            break;
        default:
            return false;
        }
        // The bytes start at 255, so with three pairs the fourth slot, which gets no digits, reads
        // as opaque alpha.
        std::uint8_t bytes[4] = {255, 255, 255, 255};
        HexStringToBytes(digits, pairs, bytes);
        out = ColorRGBA32(bytes[0], bytes[1], bytes[2], bytes[3]);
        return true;
    }

    // Linear search in table order; "aqua" and "cyan", like "fuchsia" and "magenta", give the same
    // colour.
    for (const NamedColor& named : kNamedColors)
    {
        // The whole text must match: a zero inside the string ends the C text early.
        if (std::strlen(named.name) == length && StrICmp(s, named.name) == 0)
        {
            out = named.color;
            return true;
        }
    }
    return false;
}
