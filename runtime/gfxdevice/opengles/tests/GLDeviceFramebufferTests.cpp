// Clears, render targets, resolves and read-back of the OpenGL device on Mesa, through the
// engine's device of each threading mode: what the device was asked to draw is read back
// and compared with the bytes the test computes.
#include "runtime/gfxdevice/opengles/tests/GLDeviceFixture.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/ImageReference.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
std::uint8_t Byte(float value)
{
    return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

// Every pixel of an RGBA8 read equals the colour.
::testing::AssertionResult AllPixels(const std::vector<std::uint8_t>& pixels, const ColorRGBAf& color)
{
    const std::uint8_t expected[4] = {Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a)};
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (pixels[i + c] != expected[c])
                return ::testing::AssertionFailure()
                       << "pixel " << i / 4 << " channel " << c << " is " << int(pixels[i + c]) << ", not "
                       << int(expected[c]);
    return ::testing::AssertionSuccess();
}
} // namespace

TEST_P(GLDeviceModesTest, TheBackBufferAndRenderTexturesClearToTheirColours)
{
    const ColorRGBAf window(0.25f, 0.5f, 0.75f, 1.0f);
    Device().Clear(kGfxClearAll, window, 1.0f, 0);
    EXPECT_TRUE(AllPixels(ReadRGBA8(gldevice::kWindowWidth, gldevice::kWindowHeight), window));

    RenderSurfaceHandle color = MakeColor(32, 16, kRTFormatARGB32);
    RenderSurfaceHandle depth = MakeDepth(32, 16);
    Bind(color, depth);
    const ColorRGBAf target(1.0f, 0.0f, 0.2f, 0.6f);
    Device().Clear(kGfxClearAll, target, 1.0f, 0);
    EXPECT_TRUE(AllPixels(ReadRGBA8(32, 16), target));

    BindBackBuffer();
    EXPECT_TRUE(AllPixels(ReadRGBA8(gldevice::kWindowWidth, gldevice::kWindowHeight), window))
        << "the render texture's clear stayed in it";
}

INSTANTIATE_TEST_SUITE_P(Modes, GLDeviceModesTest, ::testing::Values(0, 1, 2), gldevice::ModeName);
