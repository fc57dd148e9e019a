// The OpenGL device as the player uses it: made on the master context, drawing into the
// window's context the screen manager makes, presenting the window, the downscaled
// full-screen buffer and the secondary displays; what it drew is read back from the X
// server.
#include "platformdependent/osx/tests/ScreenTestFixture.h"

#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitWindow.h"
#include "platformdependent/osx/DisplayManager.h"
#include "platformdependent/osx/GfxDisplayGLES.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/math/ColorRGBAf.h"

#include "platformdependent/osx/tests/WindowPixels.h"

#include <chrono>
#include <thread>

namespace
{
using plenxtest::ClearChannel;
using plenxtest::ReadWindowPixel;
using plenxtest::WindowPixel;

const int kClearR = ClearChannel(kCamerasStandInClearColor[0]);
const int kClearG = ClearChannel(kCamerasStandInClearColor[1]);
const int kClearB = ClearChannel(kCamerasStandInClearColor[2]);

class OpenGLDeviceTest : public plenxtest::ScreenTest
{
protected:
    void SetUp() override
    {
        plenxtest::ScreenTest::SetUp();
        m_PreviousRenderer = g_Renderer;
        g_Renderer = kGfxRendererOpenGLCore;
    }
    void TearDown() override
    {
        // The screen manager lets go of its surfaces while the device still exists.
        SetScreenManager(nullptr);
        SetRealGfxDevice(nullptr);
        SetGfxDevice(nullptr);
        if (m_Device != nullptr)
            plx_delete(m_Device, kMemGfxDevice);
        SetDisplayDevicesForTests(nullptr, 0);
        plenxtest::ScreenTest::TearDown();
        g_Renderer = m_PreviousRenderer;
    }

    bool MakeDevice()
    {
        m_Device = CreateGLESGfxDevice(kGfxRendererOpenGLCore);
        SetGfxDevice(m_Device);
        SetRealGfxDevice(m_Device);
        return m_Device != nullptr;
    }

    ScreenManagerOSXStandalone& Screen()
    {
        if (GetScreenManagerPtr() == nullptr)
            InitScreenManager();
        return *dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr());
    }

    // A frame as the player draws one before cameras exist: each display targeted and
    // cleared to the cameras' colour, then presented.
    void RunFrame(int displays = 1)
    {
        m_Device->BeginFrame();
        for (int display = displays - 1; display >= 0; --display)
        {
            m_Device->SetDisplayTarget(static_cast<std::uint32_t>(display));
            RenderCameras(display);
        }
        m_Device->EndFrame();
        m_Device->PresentFrame();
    }

    // The server may show the swapped frame a moment later than the swap returns.
    static WindowPixel WaitForPixel(unsigned long window, int x, int y, int r, int g, int b)
    {
        WindowPixel pixel;
        for (int i = 0; i < 100; ++i)
        {
            pixel = ReadWindowPixel(ToolkitGetDisplay(), window, x, y);
            if (pixel.Near(r, g, b))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pixel;
    }

    GfxDevice* m_Device = nullptr;
    std::int32_t m_PreviousRenderer = kGfxRendererNull;
};

#define EXPECT_PIXEL(pixel, red, green, blue)                                                                          \
    EXPECT_TRUE((pixel).Near(red, green, blue)) << "(" << (pixel).r << ", " << (pixel).g << ", " << (pixel).b << ")"
} // namespace

TEST_F(OpenGLDeviceTest, OnlyTheOpenGLRenderersMakeTheDevice)
{
    UseNoDisplay();
    for (GfxDeviceRenderer renderer : {kGfxRendererNull, kGfxRendererMetal, kGfxRendererD3D11})
        EXPECT_EQ(CreateGLESGfxDevice(renderer), nullptr) << renderer;
    // Without a display the device still starts, on the surfaceless master context.
    ASSERT_TRUE(MakeDevice());
    EXPECT_EQ(m_Device->GetRenderer(), kGfxRendererOpenGLCore);
    EXPECT_NE(GetGraphicsCaps().fixedVersionString.find("Core Profile"), std::string::npos)
        << GetGraphicsCaps().fixedVersionString.c_str();
    EXPECT_EQ(m_Device->GetBackBufferDepthFormat(), kDepthFormatMin24bits_Stencil);
    RunFrame(); // no window context yet: nothing to show, nothing to fail
}

TEST_F(OpenGLDeviceTest, EachFrameClearsTheWindowAndPresentsIt)
{
    PLENX_START_SERVER_OR_SKIP("1024x768x24");
    ASSERT_TRUE(MakeDevice());
    ScreenManagerOSXStandalone& screen = Screen();
    ASSERT_TRUE(screen.SetResolutionImmediate(320, 200, false, 0));
    const unsigned long window = screen.GetWindow()->GetNativeWindow();
    RunFrame();
    EXPECT_PIXEL(WaitForPixel(window, 5, 5, kClearR, kClearG, kClearB), kClearR, kClearG, kClearB);
    EXPECT_PIXEL(WaitForPixel(window, 315, 195, kClearR, kClearG, kClearB), kClearR, kClearG, kClearB);

    // A new mode makes a new context; the next frame fills the new size.
    ASSERT_TRUE(screen.SetResolutionImmediate(400, 300, false, 0));
    RunFrame();
    EXPECT_PIXEL(WaitForPixel(window, 395, 295, kClearR, kClearG, kClearB), kClearR, kClearG, kClearB);
}

TEST_F(OpenGLDeviceTest, ADownscaledFullScreenFrameFillsTheLetterboxAndLeavesTheBarsBlack)
{
    PLENX_START_SERVER_OR_SKIP("1920x1080x24");
    ASSERT_TRUE(MakeDevice());
    ScreenManagerOSXStandalone& screen = Screen();
    ASSERT_TRUE(screen.SetResolutionImmediate(1280, 1024, true, 0));
    ASSERT_TRUE(screen.IsDownscaled());
    const unsigned long window = screen.GetWindow()->GetNativeWindow();
    RunFrame();
    EXPECT_EQ(screen.GetLastPreBlitRect(), RectInt(285, 0, 1350, 1080));
    // Inside the letterbox rectangle (285 to 1634) the frame, outside it black.
    EXPECT_PIXEL(WaitForPixel(window, 290, 540, kClearR, kClearG, kClearB), kClearR, kClearG, kClearB);
    EXPECT_PIXEL(WaitForPixel(window, 1630, 5, kClearR, kClearG, kClearB), kClearR, kClearG, kClearB);
    EXPECT_PIXEL(WaitForPixel(window, 280, 540, 0, 0, 0), 0, 0, 0);
    EXPECT_PIXEL(WaitForPixel(window, 1640, 1075, 0, 0, 0), 0, 0, 0);

    // Back to windowed: the frame goes straight into the window again.
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    EXPECT_FALSE(screen.IsDownscaled());
    RunFrame();
    EXPECT_PIXEL(WaitForPixel(window, 5, 5, kClearR, kClearG, kClearB), kClearR, kClearG, kClearB);
}

TEST_F(OpenGLDeviceTest, AnActivatedSecondaryDisplayDrawsInItsOwnWindow)
{
    PLENX_START_SERVER_OR_SKIP("1024x768x24");
    ASSERT_TRUE(PlenxDisplayManager_Initialize());
    DisplayDevice displays[2] = {*PlenxDisplayManager_GetDisplayDeviceAt(0), {}};
    displays[1] = displays[0];
    displays[1].index = 1;
    displays[1].isMain = false;
    displays[1].active = false;
    displays[1].systemWidth = displays[1].renderingWidth = 200;
    displays[1].systemHeight = displays[1].renderingHeight = 150;
    displays[1].x = 600;
    displays[1].y = 400;
    SetDisplayDevicesForTests(displays, 2);
    ASSERT_TRUE(MakeDevice());
    ASSERT_TRUE(Screen().SetResolutionImmediate(320, 200, false, 0));

    EXPECT_FALSE(PlenxDisplayManager_DisplayActive(1));
    ASSERT_TRUE(PlenxDisplayManager_ActivateDisplay(1, 0, 0, 0));
    EXPECT_TRUE(PlenxDisplayManager_DisplayActive(1));
    EXPECT_TRUE(PlenxDisplayManager_ActivateDisplay(1, 0, 0, 0));
    EXPECT_TRUE(PlenxDisplayManager_DisplayActive(1)) << "a second activation keeps the display's output";

    // Its window lies at the display's origin and shows the frame's clear.
    Window root = 0;
    Window* children = nullptr;
    Window parent = 0;
    unsigned int count = 0;
    ASSERT_NE(XQueryTree(ToolkitGetDisplay(), DefaultRootWindow(ToolkitGetDisplay()), &root, &parent, &children, &count), 0);
    unsigned long secondary = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        char* title = nullptr;
        if (XFetchName(ToolkitGetDisplay(), children[i], &title) != 0 && title != nullptr)
        {
            if (std::string(title) == "Plenx Secondary Display")
                secondary = children[i];
            XFree(title);
        }
    }
    if (children != nullptr)
        XFree(children);
    ASSERT_NE(secondary, 0u);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(ToolkitGetDisplay(), secondary, &attributes), 0);
    EXPECT_EQ(attributes.x, 600);
    EXPECT_EQ(attributes.y, 400);
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 150);
    RunFrame(2);
    EXPECT_PIXEL(WaitForPixel(secondary, 100, 75, kClearR, kClearG, kClearB), kClearR, kClearG, kClearB);
    EXPECT_EQ(CGLGetCurrentContext(), GetMainGraphicsContext()->context) << "the window's context is current again";

    // Display 0 is the window; displays outside the table have no output.
    EXPECT_FALSE(m_Device->ActivateDisplay(0));
    EXPECT_FALSE(m_Device->ActivateDisplay(kMaxDisplayDevices));
    EXPECT_FALSE(m_Device->SetDisplayTarget(5));
    EXPECT_TRUE(m_Device->SetDisplayTarget(1));
    EXPECT_TRUE(m_Device->SetDisplayTarget(0));
}
