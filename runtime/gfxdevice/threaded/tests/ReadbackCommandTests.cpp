// Read-back through the client: a screenshot and an image read-back wait for the render
// thread, which has then run everything written before them, and answer what the real
// device answered; a grab is queued and reaches the device with real surfaces.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/graphics/ImageReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using clienttest::CallNames;
using clienttest::ClientTest;
using clienttest::EffectCalls;
using gfxtest::DeviceCall;

TEST_F(ClientTest, EveryModeGivesTheRealDeviceTheSameReadBacks)
{
    auto script = [this](GfxDevice& device) {
        std::uint8_t pixels[4 * 4 * 4] = {};
        EXPECT_TRUE(device.CaptureScreenshot(1, 2, 4, 4, pixels));
        EXPECT_EQ(pixels[63], m_Recording->readbackFill);
        ImageReference image(4, 4, 16, kTextureFormatRGBA32, pixels);
        EXPECT_TRUE(device.ReadbackImage(image, 3, 4, 2, 2, 1, 1));
        EXPECT_EQ(m_Recording->lastReadbackImage, &image);
        RenderSurfaceHandle color =
            device.CreateRenderColorSurface(TextureID(1), 16, 16, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        device.GrabIntoRenderTexture(color, RenderSurfaceHandle(), 5, 6, 7, 8);
        device.DestroyRenderSurface(color);
    };
    const std::vector<DeviceCall> direct = RunInMode(kGfxThreadingModeDirect, script);
    std::vector<std::string> names = CallNames(direct);
    EXPECT_EQ(std::count(names.begin(), names.end(), "GrabIntoRenderTexture"), 1);
    // The surface's creation and destruction run on the client, their parts on the device.
    auto withoutWrappers = [](std::vector<DeviceCall> log) {
        std::erase_if(log, [](const DeviceCall& call) {
            return call.name == "CreateRenderColorSurface" || call.name == "DestroyRenderSurface" ||
                   call.name == "EndAsyncJobFrame";
        });
        return log;
    };
    EXPECT_EQ(withoutWrappers(RunInMode(kGfxThreadingModeNonThreadedClient, script)), withoutWrappers(direct));
    EXPECT_EQ(withoutWrappers(RunInMode(kGfxThreadingModeThreaded, script)), withoutWrappers(direct));
}

TEST_F(ClientTest, AScreenshotReturnsAfterEverythingBeforeItRanWithTheDevicesAnswer)
{
    GfxDeviceClient& client = static_cast<GfxDeviceClient&>(MakeDevice(kGfxThreadingModeThreaded));
    client.Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    client.SetViewport(RectInt(0, 0, 8, 8));
    m_Recording->readbackResult = false;
    m_Recording->readbackFill = 0x11;
    std::uint8_t pixels[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_FALSE(client.CaptureScreenshot(0, 0, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 0x11) << "the destination holds what the device left";
    // No finish: the answer itself says the render thread got this far.
    EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())),
              (std::vector<std::string>{"Clear", "SetViewport", "CaptureScreenshot"}));
    ImageReference image;
    EXPECT_FALSE(client.ReadbackImage(image, 0, 0, 1, 1, 0, 0));
    m_Recording->readbackResult = true;
    EXPECT_TRUE(client.ReadbackImage(image, 0, 0, 1, 1, 0, 0));
}
} // namespace
