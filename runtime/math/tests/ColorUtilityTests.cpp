/*
 * Checks two colour helpers with GoogleTest tables and spot values. The first is the
 * colour-temperature curve, which the tests expect to clamp its input to the range 1000 to 40000
 * and keep every RGB channel within 0..1. The second is the HTML colour parser, which takes #RGB,
 * #RGBA, #RRGGBB and #RRGGBBAA hex forms and case-insensitive names, and writes opaque white
 * whenever it fails.
 */
#include "runtime/math/ColorUtility.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ColorTemperature, ClampsAndFollowsTheCurve)
{
    // 500 and 1000 must give the same colour, so inputs below 1000 are clamped rather than
    // extrapolated; 100000 against 40000 checks the upper clamp the same way.
    const ColorRGBAf low = CorrelatedColorTemperatureToRGB(500.0f);
    EXPECT_EQ(low, CorrelatedColorTemperatureToRGB(1000.0f));
    EXPECT_EQ(low.r, 1.0f);
    EXPECT_LT(low.b, 0.1f);
    EXPECT_EQ(CorrelatedColorTemperatureToRGB(100000.0f), CorrelatedColorTemperatureToRGB(40000.0f));

    const ColorRGBAf daylight = CorrelatedColorTemperatureToRGB(6500.0f);
    EXPECT_EQ(daylight.r, 1.0f);
    EXPECT_LT(daylight.b, 1.0f);
    EXPECT_GT(daylight.b, 0.9f);
    EXPECT_EQ(daylight.a, 1.0f);

    // Hot light is blue with red and green below 1.
    const ColorRGBAf hot = CorrelatedColorTemperatureToRGB(20000.0f);
    EXPECT_EQ(hot.b, 1.0f);
    EXPECT_LT(hot.r, 1.0f);
    EXPECT_LT(hot.g, 1.0f);

    // Steps of 250 from 1000 to 40000 give 157 samples; only indices 0..2 (r, g, b) are
    // range-checked here, alpha is checked at 6500 alone.
    for (float k = 1000.0f; k <= 40000.0f; k += 250.0f)
    {
        const ColorRGBAf c = CorrelatedColorTemperatureToRGB(k);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_GE(c[i], 0.0f) << k;
            EXPECT_LE(c[i], 1.0f) << k;
        }
    }
    // NaN is not clamped into range: it reaches the green channel unchanged.
    EXPECT_TRUE(std::isnan(CorrelatedColorTemperatureToRGB(std::numeric_limits<float>::quiet_NaN()).g));
}

TEST(HtmlColor, ParsesHexFormsAndNames)
{
    struct Case
    {
        const char* text;
        bool ok;
        ColorRGBA32 expected;
    };
    const ColorRGBA32 white(255, 255, 255, 255);
    // Short forms double each digit, so #1a2 gives 0x11, 0xAA, 0x22 with alpha 0xFF when no alpha
    // digit is present, and #1234 gives alpha 0x44; five or ten digits, a non-hex digit, an empty
    // body and hex without # fail, and grey is accepted while gray is not.
    const Case cases[] = {
        {"#FFF", true, white},
        {"#fff", true, white},
        {"#FFFFFF", true, white},
        {"#12345678", true, {0x12, 0x34, 0x56, 0x78}},
        {"#1234", true, {0x11, 0x22, 0x33, 0x44}},
        {"#1a2", true, {0x11, 0xAA, 0x22, 0xFF}},
        {"#00ff7F", true, {0x00, 0xFF, 0x7F, 0xFF}},
        {"#12345", false, white},
        {"#1234567890", false, white},
        {"#GG0000", false, white},
        {"#00000G", false, white},
        {"#", false, white},
        {"", false, white},
        {"RED", true, {255, 0, 0, 255}},
        {"Red", true, {255, 0, 0, 255}},
        {"red", true, {255, 0, 0, 255}},
        {"LightBlue", true, {173, 216, 230, 255}},
        {"magenta", true, {255, 0, 255, 255}},
        {"grey", true, {128, 128, 128, 255}},
        {"gray", false, white},
        {"reds", false, white},
        {"FFF", false, white},
    };
    for (const Case& c : cases)
    {
        // Seeded with a value no case expects, so both success and failure must overwrite it; on
        // failure the expected value is white.
        ColorRGBA32 out(1, 2, 3, 4);
        EXPECT_EQ(TryParseHtmlColor(core::string(c.text), out), c.ok) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }

    // The whole text must be the name: a zero inside does not end the comparison early.
    ColorRGBA32 out;
    // The explicit length 5 keeps the embedded zero byte and the trailing x in the string, so the
    // parse has to compare all five characters.
    EXPECT_FALSE(TryParseHtmlColor(core::string("red\0x", 5), out));
}
