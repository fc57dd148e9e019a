/*
 * Drives PlayerRender and PresentFrame against a device that records display and eye targets, with
 * the canvas and GUI overlay callbacks replaced by recorders that append to s_Drawn. Before each
 * test the fixture resets the engine services, screen manager and graphics caps, creates the
 * device, installs the callbacks and clears the present flag; TearDown restores default callbacks
 * and a single active display. The tests check the draw order per display and per eye, the sRGB
 * state around the GUI, the handling of a lost device and the channels used to present.
 */
#include "runtime/misc/FrameRendering.h"

#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/gfxdevice/GraphicsCapsStandIn.h"
#include "runtime/gfxdevice/tests/FrameCountingDevice.h"
#include "runtime/misc/EngineServicesStandIn.h"
#include "runtime/misc/PlayerLoop.h"
#include "runtime/misc/PlayerShellStandIn.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_Drawn;

// A device that records the display and eye targets and the sRGB state of the overlays.
class TargetRecordingDevice : public gfxtest::FrameCountingDevice
{
public:
    bool SetDisplayTarget(std::uint32_t display) override
    {
        s_Drawn.push_back("display " + std::to_string(display));
        return true;
    }
    void SetStereoTarget(StereoscopicEye eye) override
    {
        s_Drawn.push_back(eye == kStereoscopicEyeRight ? "right eye" : "left eye");
    }
    void SetSRGBWrite(bool enable) override { m_SRGB = enable; }
    bool GetSRGBWrite() override { return m_SRGB; }
    // Counts each recovery attempt and reports the recovers flag while leaving validState
    // untouched, so a device can claim recovery yet stay lost.
    bool HandleInvalidState() override
    {
        ++handleAttempts;
        return recovers;
    }
    void PresentFrame(ShaderChannelMask channels) override
    {
        lastChannels = channels;
        FrameCountingDevice::PresentFrame(channels);
    }

    bool m_SRGB = true;
    bool recovers = false;
    int handleAttempts = 0;
    ShaderChannelMask lastChannels = 0;
};

// Held globally because the overlay callbacks are plain functions that cannot reach the fixture,
// and RecordGUI reads the sRGB state through it.
TargetRecordingDevice* s_Device = nullptr;

void RecordOverlayCanvases(int display)
{
    s_Drawn.push_back("canvases " + std::to_string(display));
}
void RecordGUI(int display)
{
    s_Drawn.push_back("gui " + std::to_string(display) + (s_Device->GetSRGBWrite() ? " srgb" : ""));
}

class FrameRenderingTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        s_Drawn.clear();
        GetEngineServicesStandIn().Reset();
        GetScreenManagerStandIn().Reset();
        ResetGraphicsCapsStandIn();
        m_Device = std::make_unique<TargetRecordingDevice>();
        s_Device = m_Device.get();
        gPlayerLoopCallbacks.UIEventsCanvasManagerRenderOverlays = RecordOverlayCanvases;
        gPlayerLoopCallbacks.UIEventsIMGUIRenderOverlays = RecordGUI;
        SetHasFrameToPresent(false);
    }
    void TearDown() override
    {
        gPlayerLoopCallbacks = PlayerLoopCallbacks();
        SetDisplaysStandIn(1, 1);
        GetScreenManagerStandIn().Reset();
        m_Device.reset();
        s_Device = nullptr;
        ResetGraphicsCapsStandIn();
        RuntimeTest::TearDown();
    }

    std::unique_ptr<TargetRecordingDevice> m_Device;
};

TEST_F(FrameRenderingTest, EveryActiveDisplayIsDrawnInOrderAndDisplayZeroIsSetUpAgain)
{
    // Three displays with mask 0b101: bits 0 and 2 are set, so displays 0 and 2 are drawn and
    // display 1, whose bit is clear, is skipped.
    SetDisplaysStandIn(3, 0b101);
    PlayerRender(false);
    EXPECT_EQ(s_Drawn, (std::vector<std::string>{"display 0", "canvases 0", "gui 0", "display 2", "canvases 2",
                                                 "gui 2"}))
        << "inactive display 1 is skipped; the GUI draws without sRGB";
    EXPECT_TRUE(m_Device->GetSRGBWrite()) << "the sRGB state is restored";
    const EngineServicesStandIn::Rendering& rendering = GetEngineServicesStandIn().rendering;
    // One offscreen camera pass for the frame, against one camera render and one splash-screen
    // draw per active display, here two of each.
    EXPECT_EQ(rendering.offscreenCameraRenders, 1);
    EXPECT_EQ(rendering.cameraRenders, 2);
    EXPECT_EQ(rendering.splashScreenDraws, 2);
    // Display 0 is set up again after the last display, and the frame is flagged for presenting
    // after a single BeginFrame.
    EXPECT_EQ(GetScreenManagerStandIn().GetLastSetupDisplay(), 0);
    EXPECT_TRUE(HasFrameToPresent());
    EXPECT_EQ(m_Device->frameBegins, 1);
}

TEST_F(FrameRenderingTest, AStereoscopicScreenDrawsTheOverlaysForBothEyesAndEndsOnTheLeft)
{
    GetScreenManagerStandIn().SetStereoscopicStandIn(true);
    PlayerRender(false);
    // The canvases draw once, the GUI once per eye with the right eye first, and the target ends
    // on the left eye.
    EXPECT_EQ(s_Drawn, (std::vector<std::string>{"display 0", "canvases 0", "gui 0", "right eye", "gui 0",
                                                 "left eye"}));
    EXPECT_EQ(GetEngineServicesStandIn().rendering.splashScreenDraws, 2);
}

TEST_F(FrameRenderingTest, ALostDeviceDrawsNothingAndChangesNoFlag)
{
    m_Device->validState = false;
    EXPECT_LOG(kLogTypeLog, "Skipped rendering frame because GfxDevice is in invalid state (device lost)");
    PlayerRender(false);
    EXPECT_TRUE(s_Drawn.empty());
    EXPECT_FALSE(HasFrameToPresent());
    EXPECT_EQ(m_Device->frameBegins, 0);

    // A device that says it recovered but stays lost is not asked forever.
    m_Device->recovers = true;
    m_Device->handleAttempts = 0;
    EXPECT_LOG(kLogTypeLog, "Skipped rendering frame because GfxDevice is in invalid state (device lost)");
    PlayerRender(false);
    // Even when the device claims recovery, HandleInvalidState is called only once in the frame
    // and nothing is flagged to present.
    EXPECT_EQ(m_Device->handleAttempts, 1);
    EXPECT_FALSE(HasFrameToPresent());
}

TEST_F(FrameRenderingTest, PresentingUsesTheBlitMaterialsChannelsWhenTheCapsSaySo)
{
    SetHasFrameToPresent(true);
    // Without the blit-material caps every channel is presented, and presenting clears the frame
    // flag.
    PresentFrame();
    EXPECT_EQ(m_Device->presents, 1);
    EXPECT_EQ(m_Device->lastChannels, kShaderChannelMaskAll);
    EXPECT_FALSE(HasFrameToPresent());

    // With the caps set, the screen manager's blit channels, here 0x3, are presented, the blit
    // material is set once and the inverted projection is switched off.
    GetGraphicsCaps().usesBlitMaterialForPresent = true;
    GetScreenManagerStandIn().SetBlitChannelsStandIn(0x3);
    m_Device->SetInvertProjectionMatrix(true);
    PresentFrame();
    EXPECT_EQ(m_Device->lastChannels, 0x3u);
    EXPECT_EQ(GetScreenManagerStandIn().GetBlitMaterialSets(), 1);
    EXPECT_FALSE(m_Device->GetInvertProjectionMatrix());
}
} // namespace
