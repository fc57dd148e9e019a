// The player window's OpenGL work under a private X server: making a window context and
// changing the resolution (milliseconds per operation), and presenting an empty frame
// through the window context and through the OpenGL device's frame (begin, end, present)
// beside a bare eglSwapBuffers loop on the same surface. Skipped (with the reason) when Xvfb
// cannot start.

#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitWindow.h"
#include "platform/cgl/CGLContext.h"
#include "platformdependent/osx/OpenGLContextOSX.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "platformdependent/osx/SystemInfoOSX.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/testing/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
struct Session
{
    // Starts the private X server with a 1280x1024 screen at 24-bit depth; every benchmark shares
    // this one server and the device and screen manager built on it.
    Session() : server("1280x1024x24")
    {
        // An empty display name means the server did not start; returning here leaves ready false,
        // so GetSession returns null and every benchmark skips.
        if (server.Display().empty())
            return;
        // The last argument 1 overwrites any inherited DISPLAY, so the toolkit connects to the
        // private server and not to the caller's display.
        setenv("DISPLAY", server.Display().c_str(), 1);
        ToolkitCloseDisplay();
        InstallShellServices();
        // The renderer kind is set before the device is created, and the same OpenGL core device
        // is installed as both the device and the real device.
        g_Renderer = kGfxRendererOpenGLCore;
        GetGraphicsCapsSystemQueries().operatingSystemNumeric = systeminfo::GetGraphicsOperatingSystemNumeric;
        device = CreateGLESGfxDevice(kGfxRendererOpenGLCore);
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        InitScreenManager();
        screen = dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr());
        // ready needs both a device and a first successful switch to 640x480; either failure makes
        // every benchmark skip.
        ready = device != nullptr && screen->SetResolutionImmediate(640, 480, false, 0);
    }
    // Teardown runs roughly in reverse of setup: the screen manager goes first, then the device
    // pointers are cleared before the device is deleted, then the GL contexts, CGL and the display
    // connection.
    ~Session()
    {
        ReleaseScreenManager();
        SetRealGfxDevice(nullptr);
        SetGfxDevice(nullptr);
        if (device != nullptr)
            plx_delete(device, kMemGfxDevice);
        CGLSetCurrentContext(nullptr);
        CleanupGraphicsContextsGL();
        CGLTerminate();
        ToolkitCloseDisplay();
    }
    plenxtest::XvfbServer server;
    GfxDevice* device = nullptr;
    ScreenManagerOSXStandalone* screen = nullptr;
    bool ready = false;
};

Session* GetSession()
{
    // The function-local static is built on the first call and lives until exit; a failed setup is
    // not retried, so later benchmarks skip as well.
    static std::unique_ptr<Session> s_Session = std::make_unique<Session>();
    return s_Session->ready ? s_Session.get() : nullptr;
}

// Declares `session` in the calling benchmark and returns from it with the error when setup
// failed; it must be the first statement of the benchmark.
#define PLENX_SESSION_OR_SKIP(state)                                                                                   \
    Session* session = GetSession();                                                                                  \
    if (session == nullptr)                                                                                            \
    {                                                                                                                  \
        state.SkipWithError("Xvfb did not start or no window context could be made");                                 \
        return;                                                                                                        \
    }

void BM_WindowContextCreation(benchmark::State& state)
{
    PLENX_SESSION_OR_SKIP(state)
    ToolkitWindow window;
    // Each timed context is attached to this one 320x240 window, so the window is made once,
    // outside the loop.
    if (!window.Create(RectInt(0, 0, 320, 240), kToolkitWindowStyleTitled))
        return state.SkipWithError("no window");
    window.MakeKeyAndOrderFront();
    for (auto _ : state)
    {
        // Each iteration creates, attaches and destroys a whole context; any failure ends the
        // benchmark with an error.
        GraphicsContextGL* context = MakeNewContext(kGfxLevelCore32, 320, 240, 0, true, kDepthFormatMin24bits_Stencil);
        if (context == nullptr || !CGLAttachWindow(context->context, window.GetNativeWindow()))
            return state.SkipWithError("context creation failed");
        std::string error;
        CGLDestroyContext(context->context, error);
        delete context;
    }
    // Makes the main window context current again after the contexts made and destroyed in the
    // loop.
    ActivateGraphicsContextGL(*GetMainGraphicsContext(), 0);
}
BENCHMARK(BM_WindowContextCreation)->Unit(benchmark::kMillisecond);

void BM_ResolutionChange(benchmark::State& state)
{
    PLENX_SESSION_OR_SKIP(state)
    bool small = false;
    for (auto _ : state)
    {
        // Alternates 640x480 and 800x600 so each iteration is a mode change; the first goes to
        // 640x480, the mode the session already set.
        small = !small;
        if (!session->screen->SetResolutionImmediate(small ? 640 : 800, small ? 480 : 600, false, 0))
            return state.SkipWithError("the mode change failed");
    }
}
BENCHMARK(BM_ResolutionChange)->Unit(benchmark::kMillisecond);

// An empty frame: clear and present through the screen manager's window context.
void BM_PresentEmptyFrame(benchmark::State& state)
{
    PLENX_SESSION_OR_SKIP(state)
    GraphicsContextGL* context = GetMainGraphicsContext();
    ActivateGraphicsContextGL(*context, 0);
    // A swap interval of 0 keeps presenting from waiting for vertical sync, so the time is the
    // present itself.
    CGLSetSwapInterval(context->context, 0);
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        benchmark::DoNotOptimize(PresentContextGL(context));
    }
}
BENCHMARK(BM_PresentEmptyFrame)->Unit(benchmark::kMicrosecond);

// An empty frame of the OpenGL device: its begin, the clear the cameras ask for, end and
// present, as the player loop runs them.
void BM_PresentEmptyFrameThroughTheDevice(benchmark::State& state)
{
    PLENX_SESSION_OR_SKIP(state)
    GraphicsContextGL* context = GetMainGraphicsContext();
    CGLSetSwapInterval(context->context, 0);
    for (auto _ : state)
    {
        // Begin, clear, end and present run in the player loop's order.
        session->device->BeginFrame();
        session->device->Clear(kGfxClearColor, ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f), 1.0f, 0);
        session->device->EndFrame();
        session->device->PresentFrame();
    }
}
BENCHMARK(BM_PresentEmptyFrameThroughTheDevice)->Unit(benchmark::kMicrosecond);

// The reference: the same clear and a bare eglSwapBuffers on the same surface.
void BM_BareEglSwapBuffers(benchmark::State& state)
{
    PLENX_SESSION_OR_SKIP(state)
    GraphicsContextGL* context = GetMainGraphicsContext();
    ActivateGraphicsContextGL(*context, 0);
    CGLSetSwapInterval(context->context, 0);
    // Uses the EGL display and surface behind the main context, so this reference swaps the same
    // surface as the other present benchmarks.
    EGLDisplay display = CGLGetEGLDisplay();
    EGLSurface surface = CGLGetEGLSurface(context->context);
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        benchmark::DoNotOptimize(eglSwapBuffers(display, surface));
    }
}
BENCHMARK(BM_BareEglSwapBuffers)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
