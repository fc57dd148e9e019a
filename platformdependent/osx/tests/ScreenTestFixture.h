#pragma once
// Tests of the screens and the player window: a private X server of the size the test asks
// for (and a window manager when it asks for one), the player's display connection on it,
// the object model for the settings and the input manager, and the screen manager and
// contexts torn down after each test. A test skips when the server (or the manager) cannot
// start.

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"

#include "platform/appkit/ToolkitDisplay.h"
#include "platform/cgl/CGLContext.h"
#include "platformdependent/osx/Cursors.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "platformdependent/osx/OpenGLContextOSX.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/testing/XvfbServer.h"

#include <gtest/gtest.h>

#include "runtime/testing/WindowManagerProcess.h"

#include <cstdlib>
#include <memory>

namespace plenxtest
{
class ScreenTest : public ObjectModelTest
{
protected:
    // The engine's whole list of classes, as the engine start registers them.
    void RegisterClasses() override { RegisterAllClasses(); }
    void TearDown() override
    {
        Cursors::CleanupCursors();
        ReleaseScreenManager();
        CGLSetCurrentContext(nullptr);
        // The contexts of the test go whatever renderer it left chosen: the next test's
        // master must not be this server's.
        const std::int32_t renderer = g_Renderer;
        g_Renderer = kGfxRendererOpenGLCore;
        CleanupGraphicsContextsGL();
        g_Renderer = renderer;
        CGLTerminate();
        ToolkitCloseDisplay();
        unsetenv("DISPLAY");
        PlayerPrefs::DeleteAll();
        m_WindowManager.reset();
        m_Server.reset();
        ObjectModelTest::TearDown();
    }

    // Starts the server; false (and the test skips) when it does not start.
    bool StartServer(const char* screen = "1280x1024x24", bool windowManager = false)
    {
        m_Server = std::make_unique<XvfbServer>(screen);
        if (m_Server->Display().empty())
            return false;
        if (windowManager)
        {
            m_WindowManager = std::make_unique<WindowManagerProcess>(m_Server->Display());
            if (!m_WindowManager->Running())
                return false;
        }
        setenv("DISPLAY", m_Server->Display().c_str(), 1);
        ToolkitCloseDisplay();
        return ToolkitGetDisplay() != nullptr;
    }

    // No server: the player has no display connection and contexts are surfaceless.
    void UseNoDisplay()
    {
        unsetenv("DISPLAY");
        ToolkitCloseDisplay();
    }

    std::unique_ptr<XvfbServer> m_Server;
    std::unique_ptr<WindowManagerProcess> m_WindowManager;
};
} // namespace plenxtest

#define PLENX_START_SERVER_OR_SKIP(...)                                                                              \
    if (!StartServer(__VA_ARGS__))                                                                                     \
    GTEST_SKIP() << "Xvfb (or openbox) is not installed or did not start"
