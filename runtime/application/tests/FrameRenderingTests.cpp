/*
 * Tests frame drawing and presenting against recording doubles. PlayerRender walks the active
 * displays, and on a stereoscopic screen the eyes. The device's target overrides and the two
 * overlay slots the fixture fills all write to one shared list, so a test can check their
 * interleaving. SetUp installs the fake display table, a recording screen and a fresh device.
 * TearDown empties the slots and restores those globals, because the slots, the frame flag and the
 * graphics caps are process state.
 */
#include "runtime/application/FrameRendering.h"

#include "runtime/application/IDisplays.h"
#include "runtime/application/PlayerLoop.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/tests/FrameCountingDevice.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/input/tests/FakeScreenManager.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using plenxtest::FakeScreenManager;

// Shared by the device overrides and the overlay recorders so one list shows their order; SetUp
// clears it.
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
    // Counts the calls so a test can check a lost device is asked once per render; the result is
    // whether the device claims to have recovered.
    bool HandleInvalidState() override
    {
        ++handleAttempts;
        return recovers;
    }
    void PresentFrame(ShaderChannelMask channels) override
    {
        lastChannels = channels;
        // Calls the base so its present count still moves, which the presenting test reads.
        FrameCountingDevice::PresentFrame(channels);
    }

    // Starts on, so a test can see that the GUI's sRGB-off drawing is undone afterwards.
    bool m_SRGB = true;
    bool recovers = false;
    int handleAttempts = 0;
    ShaderChannelMask lastChannels = 0;
};

TargetRecordingDevice* s_Device = nullptr;

// A screen that records the displays set up and may be stereoscopic.
class DisplayRecordingScreen : public FakeScreenManager
{
public:
    void SetupDisplay(int display) override
    {
        lastSetupDisplay = display;
        ++displaySetups;
    }
    bool IsStereoscopic() const override { return stereoscopic; }

    int lastSetupDisplay = -1;
    int displaySetups = 0;
    bool stereoscopic = false;
};

// The display table the shell would keep: `count` displays, those of the mask active (display
// 0 always).
class FakeDisplays : public IDisplays
{
public:
    bool Initialize() override { return true; }
    int GetDisplayCount() override { return count; }
    bool IsDisplayActive(int index) override
    {
        // Display 0 is active whatever the count or mask, so with a count of 0 the main display is
        // still drawn. With count 3 and mask 0b101, displays 0 and 2 are active and 1 is not.
        return index == 0 || (index >= 0 && index < count && (activeMask >> index & 1u) != 0);
    }

    int count = 0;
    unsigned activeMask = 0;
};
FakeDisplays s_Displays;

void SetDisplays(int count, unsigned activeMask)
{
    // Clamped to kMaxDisplayDevices.
    s_Displays.count = count < kMaxDisplayDevices ? count : kMaxDisplayDevices;
    s_Displays.activeMask = activeMask;
}

void RecordOverlayCanvases(int display)
{
    s_Drawn.push_back("canvases " + std::to_string(display));
}
void RecordGUI(int display)
{
    // Appends " srgb" only if sRGB writing is on while the GUI draws; the expected lists never
    // contain it.
    s_Drawn.push_back("gui " + std::to_string(display) + (s_Device->GetSRGBWrite() ? " srgb" : ""));
}

class FrameRenderingTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        s_Drawn.clear();
        GetCamerasStandInCalls() = CamerasStandInCalls();
        GetRendererComponentsStandInCalls() = RendererComponentsStandInCalls();
        GetStandInCallLog().Reset();
        SetIDisplays(&s_Displays);
        m_Screen = new DisplayRecordingScreen();
        SetScreenManager(m_Screen);
        SetDisplays(1, 1);
        ResetGraphicsCaps();
        m_Device = std::make_unique<TargetRecordingDevice>();
        s_Device = m_Device.get();
        gPlayerLoopCallbacks.UIEventsCanvasManagerRenderOverlays = RecordOverlayCanvases;
        gPlayerLoopCallbacks.UIEventsIMGUIRenderOverlays = RecordGUI;
        // Each test starts with no frame waiting.
        SetHasFrameToPresent(false);
    }
    void TearDown() override
    {
        // Empties every slot so the recorders cannot run in other tests.
        gPlayerLoopCallbacks = PlayerLoopCallbacks();
        SetDisplays(0, 0);
        SetIDisplays(nullptr);
        SetScreenManager(nullptr);
        m_Screen = nullptr;
        GetStandInCallLog().Reset();
        m_Device.reset();
        s_Device = nullptr;
        ResetGraphicsCaps();
        RuntimeTest::TearDown();
    }

    std::unique_ptr<TargetRecordingDevice> m_Device;
    DisplayRecordingScreen* m_Screen = nullptr;
};

TEST_F(FrameRenderingTest, EveryActiveDisplayIsDrawnInOrderAndDisplayZeroIsSetUpAgain)
{
    SetDisplays(3, 0b101);
    PlayerRender(false);
    EXPECT_EQ(s_Drawn, (std::vector<std::string>{"display 0", "canvases 0", "gui 0", "display 2", "canvases 2",
                                                 "gui 2"}))
        << "inactive display 1 is skipped; the GUI draws without sRGB";
    EXPECT_TRUE(m_Device->GetSRGBWrite()) << "the sRGB state is restored";
    const CamerasStandInCalls& rendering = GetCamerasStandInCalls();
    EXPECT_EQ(rendering.offscreenCameraRenders, 1);
    // One camera render per drawn display: 0 and 2.
    EXPECT_EQ(rendering.cameraRenders, 2);
    EXPECT_EQ(GetRendererComponentsStandInCalls().splashScreenDraws, 2);
    EXPECT_EQ(m_Screen->lastSetupDisplay, 0);
    // Three setups are one each for displays 0 and 2, plus display 0 set up again at the end,
    // which is why the last one is 0.
    EXPECT_EQ(m_Screen->displaySetups, 3);
    EXPECT_TRUE(HasFrameToPresent());
    EXPECT_EQ(m_Device->frameBegins, 1);
}

TEST_F(FrameRenderingTest, AStereoscopicScreenDrawsTheOverlaysForBothEyesAndEndsOnTheLeft)
{
    m_Screen->stereoscopic = true;
    PlayerRender(false);
    // The right-eye pass redraws only the GUI, and the left eye is set last.
    EXPECT_EQ(s_Drawn, (std::vector<std::string>{"display 0", "canvases 0", "gui 0", "right eye", "gui 0",
                                                 "left eye"}));
    // One splash-screen draw per eye.
    EXPECT_EQ(GetRendererComponentsStandInCalls().splashScreenDraws, 2);
}

TEST_F(FrameRenderingTest, TheMainDisplayIsDrawnWhenNoScreenIsReported)
{
    // Even with no displays reported, display 0 still counts as active.
    SetDisplays(0, 0);
    PlayerRender(false);
    EXPECT_EQ(s_Drawn, (std::vector<std::string>{"display 0", "canvases 0", "gui 0"}));
    EXPECT_TRUE(HasFrameToPresent());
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
    // The device now claims recovery but validState stays false, so it is asked once and the frame
    // is still skipped.
    m_Device->handleAttempts = 0;
    EXPECT_LOG(kLogTypeLog, "Skipped rendering frame because GfxDevice is in invalid state (device lost)");
    PlayerRender(false);
    EXPECT_EQ(m_Device->handleAttempts, 1);
    EXPECT_FALSE(HasFrameToPresent());
}

TEST_F(FrameRenderingTest, PresentingUsesTheBlitMaterialsChannelsWhenTheCapsSaySo)
{
    SetHasFrameToPresent(true);
    PresentFrame();
    EXPECT_EQ(m_Device->presents, 1);
    // Without a blit, every channel is presented.
    EXPECT_EQ(m_Device->lastChannels, kShaderChannelMaskAll);
    EXPECT_FALSE(HasFrameToPresent());

    // Through the blit material, which needs the screen manager (its own tests cover the
    // channels of the material's pass): without one every channel is presented.
    GetGraphicsCaps().presentNeedsBlit = true;
    // Without a screen manager the blit path presents every channel; it also ends with the
    // projection matrix no longer inverted.
    SetScreenManager(nullptr);
    m_Screen = nullptr;
    m_Device->SetInvertProjectionMatrix(true);
    PresentFrame();
    EXPECT_EQ(m_Device->lastChannels, kShaderChannelMaskAll);
    EXPECT_FALSE(m_Device->GetInvertProjectionMatrix());
}
} // namespace
