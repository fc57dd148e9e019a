/*
 * Tests that contexts made by the CGL layer draw, share, refuse a second thread and report a
 * failed format choice, both without an X display and on a window of a private Xvfb server. Each
 * test fills the fixture's master and shared contexts, and the window test also its server and
 * window; TearDown releases whatever the test reached, clearing the current context first and
 * closing the toolkit's display connection at the end.
 */
#include "platform/cgl/CGLContext.h"
#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitWindow.h"
#include "runtime/testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
// Attribute list ending in 0: profile, colour, depth and stencil each take a value, while double
// buffering and no recovery are bare flags.
const std::int32_t kWindowAttributes[] = {kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAColorSize, 32,
                                          kCGLPFADepthSize, 24, kCGLPFAStencilSize, 8, kCGLPFADoubleBuffer,
                                          kCGLPFANoRecovery, 0};

// Clears the current drawable to the colour and reads the pixel in its corner back.
void ClearAndRead(float r, float g, float b, unsigned char out[4])
{
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Waits for the clear to complete, then reads the bottom-left pixel back as four RGBA bytes.
    glFinish();
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

struct Contexts : ::testing::Test
{
    void TearDown() override
    {
        std::string error;
        // No context is left current before destroying; the sharing context goes before the master
        // it was created from.
        CGLSetCurrentContext(nullptr);
        CGLDestroyContext(shared, error);
        CGLDestroyContext(master, error);
        CGLTerminate();
        window.Close();
        ToolkitCloseDisplay();
        // Undoes the DISPLAY that the window test sets, so later tests run without one.
        unsetenv("DISPLAY");
    }
    // Declared first, so the server outlives the connection, the window and the contexts.
    std::unique_ptr<plenxtest::XvfbServer> server;
    ToolkitWindow window;
    CGLContext* master = nullptr;
    CGLContext* shared = nullptr;
};
} // namespace

TEST_F(Contexts, WithoutADisplayAnOffscreenContextSharingWithTheMasterDraws)
{
    // Removes DISPLAY and closes the toolkit's connection, so the format and both contexts are
    // made with no X display.
    unsetenv("DISPLAY");
    ToolkitCloseDisplay();
    std::string error;
    CGLPixelFormat* format = CGLChoosePixelFormat(kWindowAttributes, error);
    ASSERT_NE(format, nullptr) << error;
    // More than 24 depth bits may be granted, but the stencil must be exactly 8 bits.
    EXPECT_GE(CGLDescribePixelFormat(format).depthBits, 24);
    EXPECT_EQ(CGLDescribePixelFormat(format).stencilBits, 8);
    master = CGLCreateContext(format, nullptr, error);
    ASSERT_NE(master, nullptr) << error;
    shared = CGLCreateContext(format, master, error);
    ASSERT_NE(shared, nullptr) << error;
    CGLDestroyPixelFormat(format);

    // The master has no drawable; it is made current all the same.
    ASSERT_TRUE(CGLSetCurrentContext(master));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("Core Profile"), std::string::npos) << version;

    // The sharing context gets a 64 by 32 offscreen drawable; clearing to 0, 1, 0 then reads back
    // as bytes 0, 255, 0.
    ASSERT_TRUE(CGLAttachOffscreen(shared, 64, 32));
    ASSERT_TRUE(CGLSetCurrentContext(shared));
    unsigned char pixel[4] = {};
    ClearAndRead(0, 1, 0, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[2], 0);
}

// A context is current on one thread at a time: another thread is refused, and the refusal
// is that thread's last error, with its EGL name; a success clears it.
TEST_F(Contexts, AContextCurrentOnAnotherThreadIsRefusedWithTheEGLError)
{
    unsetenv("DISPLAY");
    ToolkitCloseDisplay();
    std::string error;
    CGLPixelFormat* format = CGLChoosePixelFormat(kWindowAttributes, error);
    ASSERT_NE(format, nullptr) << error;
    master = CGLCreateContext(format, nullptr, error);
    CGLDestroyPixelFormat(format);
    ASSERT_NE(master, nullptr) << error;
    ASSERT_TRUE(CGLSetCurrentContext(master));
    // A successful make-current leaves the calling thread's last error at 0.
    EXPECT_EQ(CGLGetLastError(), 0);
    bool refused = false;
    int threadError = 0;
    std::thread other([&] {
        refused = !CGLSetCurrentContext(master);
        threadError = CGLGetLastError();
    });
    other.join();
    EXPECT_TRUE(refused);
    EXPECT_STREQ(CGLErrorString(threadError), "EGL_BAD_ACCESS");
    EXPECT_EQ(CGLGetLastError(), 0) << "the error belongs to the thread that was refused";
    // A code with no name is given as hexadecimal text.
    EXPECT_STREQ(CGLErrorString(0x1234), "unknown error 0x1234");
}

TEST_F(Contexts, AWindowContextClearsTheWindowAndPresents)
{
    server = std::make_unique<plenxtest::XvfbServer>();
    // An empty display name means no server is running; the test is skipped rather than failed.
    if (server->Display().empty())
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    setenv("DISPLAY", server->Display().c_str(), 1);
    // DISPLAY is set and any open connection closed before the window is created, so the window
    // goes to the server just started.
    ToolkitCloseDisplay();
    ASSERT_TRUE(window.Create(RectInt(0, 0, 64, 48), kToolkitWindowStyleTitled));
    window.MakeKeyAndOrderFront();

    std::string error;
    CGLPixelFormat* format = CGLChoosePixelFormat(kWindowAttributes, error);
    ASSERT_NE(format, nullptr) << error;
    master = CGLCreateContext(format, nullptr, error);
    shared = CGLCreateContext(format, master, error);
    CGLDestroyPixelFormat(format);
    ASSERT_NE(shared, nullptr) << error;
    ASSERT_TRUE(CGLAttachWindow(shared, window.GetNativeWindow()));
    // Swap interval 0 presents without waiting for the vertical blank.
    CGLSetSwapInterval(shared, 0);
    ASSERT_TRUE(CGLSetCurrentContext(shared));
    unsigned char pixel[4] = {};
    ClearAndRead(1, 0, 0, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    // After the red clear reads back as 255 in the red byte, presenting the window's buffer must
    // succeed as well.
    EXPECT_TRUE(CGLFlushDrawable(shared));
}

TEST_F(Contexts, AFormatNoConfigurationMatchesReportsTheError)
{
    unsetenv("DISPLAY");
    ToolkitCloseDisplay();
    // A depth of 200 bits matches no configuration, so the choice returns null with a message.
    const std::int32_t attributes[] = {kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAColorSize, 32,
                                       kCGLPFADepthSize, 200, 0};
    std::string error;
    EXPECT_EQ(CGLChoosePixelFormat(attributes, error), nullptr);
    EXPECT_FALSE(error.empty());
}
