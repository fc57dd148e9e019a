/*
 * Tests the OpenGL context layer and the display table: the pixel-attribute lists that contexts
 * are chosen by, new contexts sharing with the master, the cap on the swap interval, shutdown
 * under each renderer, and secondary displays with their own windows. Tests that need real windows
 * start a window server at a given size and skip when none can be started. The others run without
 * a display and draw offscreen. Each test restores the globals it changes, such as the forced
 * reference device, the capabilities, the VR device and the renderer, so later tests are
 * unaffected.
 */
#include "platformdependent/osx/tests/ScreenTestFixture.h"

#include "artifacts/generated/ScriptingDisplayStandIn.h"
#include "platform/appkit/ToolkitWindow.h"
#include "platformdependent/osx/DisplayManager.h"
#include "platformdependent/osx/GfxDisplayGLES.h"
#include "platformdependent/osx/OpenGLContextOSX.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/interfaces/tests/FakeVRDevice.h"

#include <GL/gl.h>

#include <vector>

namespace
{
using plenxtest::ScreenTest;

// Always asks for the Core 3.2 level and passes false as the last flag, so the cases differ only
// in buffer sizes and double buffering. The result is copied into a std::vector so whole lists can
// be compared.
std::vector<std::int32_t> Attributes(int color, int depth, int stencil, bool doubleBuffer)
{
    PixelAttributes attrs;
    GeneratePixelAttributes(color, depth, stencil, attrs, kGfxLevelCore32, doubleBuffer, false);
    return std::vector<std::int32_t>(attrs.begin(), attrs.end());
}
} // namespace

TEST_F(ScreenTest, PixelAttributesAskForTheCoreProfileAndTheSoftwareRendererWhenForced)
{
    EXPECT_EQ(Attributes(32, 24, 8, true), (std::vector<std::int32_t>{99, 0x3200, 8, 32, 12, 24, 13, 8, 5, 72, 0}));
    // With no depth or stencil and single buffering, the list keeps only the entries common to
    // every call.
    EXPECT_EQ(Attributes(32, 0, 0, false), (std::vector<std::int32_t>{99, 0x3200, 8, 32, 72, 0}));
    // Forcing the reference device changes the tail of the list. The flag is cleared again so
    // later tests get the normal renderer.
    g_ForceGLRefDevice = true;
    EXPECT_EQ(Attributes(16, 16, 0, true), (std::vector<std::int32_t>{99, 0x3200, 8, 16, 12, 16, 5, 70, 0x20400, 0}));
    g_ForceGLRefDevice = false;
}

TEST_F(ScreenTest, NewContextsShareWithTheMasterAndTakeTheirDepthFormat)
{
    UseNoDisplay();
    struct Case
    {
        DepthBufferFormat depth;
        int depthBits;
        int stencilBits;
    };
    const Case cases[] = {{kDepthFormatNone, 0, 0}, {kDepthFormatMin16bits_NoStencil, 16, 0},
                          {kDepthFormatMin24bits_Stencil, 24, 8}};
    for (const Case& c : cases)
    {
        GraphicsContextGL* context = MakeNewContext(kGfxLevelCore32, 64, 64, 0, true, c.depth);
        ASSERT_NE(context, nullptr);
        EXPECT_TRUE(IsMasterGraphicsContextValid());
        // An 8 by 8 offscreen surface gives the context something to draw to without a window.
        ASSERT_TRUE(CGLAttachOffscreen(context->context, 8, 8));
        ASSERT_TRUE(ActivateGraphicsContextGL(*context, 0));
        GLint depth = -1;
        GLint stencil = -1;
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_STENCIL_BITS, &stencil);
        // Core profiles may reject queries of GL_DEPTH_BITS and GL_STENCIL_BITS, so the sizes are
        // checked only when the queries raised no error.
        if (glGetError() == GL_NO_ERROR)
        {
            EXPECT_GE(depth, c.depthBits);
            EXPECT_GE(stencil, c.stencilBits);
        }
        // The context is released from the thread before it is destroyed.
        CGLSetCurrentContext(nullptr);
        std::string error;
        EXPECT_TRUE(CGLDestroyContext(context->context, error)) << error;
        delete context;
    }
}

TEST_F(ScreenTest, TheSwapIntervalIsCappedByTheCapabilitiesAndOffForAVRDeviceThatAsks)
{
    UseNoDisplay();
    GraphicsContextGL* context = MakeNewContext(kGfxLevelCore32, 64, 64, 0, true, kDepthFormatNone);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(CGLGetSwapInterval(context->context), 0) << "made with swaps not waiting";
    GetGraphicsCaps().maxVSyncInterval = 1;
    // A request of 4 is capped at the capabilities' maximum of 1.
    SetSyncToVBL(context, 4);
    EXPECT_EQ(CGLGetSwapInterval(context->context), 1);
    plenxtest::FakeVRDevice vr;
    vr.disableVSync = true;
    SetIVRDevice(&vr);
    // A VR device that asks for VSync to be off forces the interval to 0, whatever was requested.
    SetSyncToVBL(context, 1);
    EXPECT_EQ(CGLGetSwapInterval(context->context), 0);
    SetIVRDevice(nullptr);
    // The VR device, sync setting and capabilities go back to their defaults for later tests.
    SetSyncToVBL(nullptr, 1);
    ResetGraphicsCaps();
    std::string error;
    CGLDestroyContext(context->context, error);
    delete context;
}

TEST_F(ScreenTest, ShuttingDownWithTheNullDeviceLeavesTheContextsAlone)
{
    UseNoDisplay();
    ASSERT_TRUE(GetMasterGraphicsContext()->IsValid());
    // With the null renderer, cleanup leaves the master context alone. Only after switching to
    // OpenGL Core does the same call destroy it.
    g_Renderer = kGfxRendererNull;
    CleanupGraphicsContextsGL();
    EXPECT_TRUE(IsMasterGraphicsContextValid());
    g_Renderer = kGfxRendererOpenGLCore;
    CleanupGraphicsContextsGL();
    EXPECT_FALSE(IsMasterGraphicsContextValid());
}

TEST_F(ScreenTest, TheDisplayTableListsTheScreenAndAnswersOutsideIndicesSafely)
{
    PLENX_START_SERVER_OR_SKIP("1024x768x24");
    ASSERT_TRUE(PlenxDisplayManager_Initialize());
    EXPECT_EQ(PlenxDisplayManager_DisplayCount(), 1);
    EXPECT_TRUE(PlenxDisplayManager_DisplayActive(0));
    EXPECT_TRUE(PlenxDisplayManager_DisplayAvailable(0));
    EXPECT_TRUE(PlenxDisplayManager_GetDisplayDeviceAt(0)->isMain);
    int w = 0;
    int h = 0;
    PlenxDisplayManager_DisplaySystemResolution(0, &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);

    InitScreenManager();
    // Display 0's rendering size follows the 320 by 200 window, while its system size stays the
    // 1024 by 768 screen.
    ASSERT_TRUE(GetScreenManager().SetResolutionImmediate(320, 200, false, 0));
    PlenxDisplayManager_DisplayRenderingResolution(0, &w, &h, nullptr);
    EXPECT_EQ(w, 320) << "display 0 renders at the window's size";
    EXPECT_EQ(h, 200);
    PlenxDisplayManager_DisplaySystemResolution(0, &w, &h);
    EXPECT_EQ(w, 1024) << "while the system size stays the screen's";

    // Each index outside the one-entry table gives null or false, and leaves the output values at
    // their −7 sentinel.
    for (int index : {-1, 1, 8, 1000})
    {
        SCOPED_TRACE(index);
        int x = -7;
        int y = -7;
        EXPECT_EQ(PlenxDisplayManager_GetDisplayDeviceAt(index), nullptr);
        EXPECT_FALSE(PlenxDisplayManager_DisplayAvailable(index));
        EXPECT_FALSE(PlenxDisplayManager_DisplayActive(index));
        EXPECT_FALSE(PlenxDisplayManager_ActivateDisplay(index, 0, 0, 0));
        PlenxDisplayManager_DisplaySystemResolution(index, &x, &y);
        PlenxDisplayManager_DisplayRenderingResolution(index, &x, &y, nullptr);
        EXPECT_EQ(x, -7);
        EXPECT_EQ(y, -7);
    }
    EXPECT_EQ(GetScreenManager().GetRect(5), Rectf());
    PlenxDisplayManager_InitScripting();
    // Scripting initialisation hands over one display, index 0.
    ASSERT_EQ(GetRecreatedDisplayListStandIn().size(), 1u);
    EXPECT_EQ(GetRecreatedDisplayListStandIn()[0], 0);

    // Display 0 switches the player to full screen at the display's size, once.
    EXPECT_TRUE(PlenxDisplayManager_ActivateDisplay(0, 0, 0, 0));
    EXPECT_TRUE(GetScreenManager().IsMultiDisplayEnabled());
    EXPECT_TRUE(GetScreenManager().IsFullScreen());
    EXPECT_EQ(GetScreenManager().GetWidth(), 1024);
}

TEST_F(ScreenTest, ASecondaryDisplayGetsABorderlessWindowWithItsOwnContextOnce)
{
    PLENX_START_SERVER_OR_SKIP("800x600x24");
    ASSERT_TRUE(PlenxDisplayManager_Initialize());
    InitScreenManager();
    ASSERT_TRUE(GetScreenManager().SetResolutionImmediate(320, 200, false, 0));
    ScreenManagerOSX& screen = dynamic_cast<ScreenManagerOSX&>(GetScreenManager());
    const std::uint32_t displayID = screen.GetDisplayID();
    DisplayDevice display = *PlenxDisplayManager_GetDisplayDeviceAt(0);
    // A copy of display 0 under another id stands for a second display.
    display.displayID = 1234;
    {
        GfxDisplayGLES output;
        // Activation opens a borderless window covering the whole 800 by 600 display. It then
        // gives the screen manager its own display back, and makes the main context current again.
        ASSERT_TRUE(output.Activate(&display, 0));
        EXPECT_EQ(screen.GetDisplayID(), displayID) << "the screen manager's display is put back";
        EXPECT_EQ(output.GetWindow()->GetContentRect(), RectInt(0, 0, 800, 600));
        EXPECT_FALSE(output.Activate(&display, 0)) << "once";
        EXPECT_EQ(CGLGetCurrentContext(), GetMainGraphicsContext()->context) << "the main context is current again";

        ASSERT_TRUE(ActivateGraphicsContextGL(*output.GetContext(), 0));
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        unsigned char pixel[4] = {};
        // Reading back the green clear checks that the output's own context draws into its window.
        glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(pixel[1], 255);
        EXPECT_TRUE(output.Present());
    }
    GfxDisplayGLES inactive;
    // An output that was never activated has nothing to present.
    EXPECT_FALSE(inactive.Present());
}
