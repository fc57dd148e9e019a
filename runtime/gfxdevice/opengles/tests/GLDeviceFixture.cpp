/*
 * Builds the OpenGL device for each test on contexts made through the CGL calls. TestWindowSystem
 * makes a master context, and a window context that shares with it and draws into an off-screen
 * buffer. SetUpDevice installs the window system, the threading mode and the back-end factory, and
 * creates the device with its standard output captured. It then makes the window context current.
 * TearDown takes these down in roughly reverse order. Surfaces made through MakeColor and
 * MakeDepth are recorded, so TearDown destroys whatever a test left behind.
 */
#include "runtime/gfxdevice/opengles/tests/GLDeviceFixture.h"

#include "platform/cgl/CGLContext.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"
#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/TextureIdMap.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/threads/Thread.h"

#include <cstdio>
#include <unistd.h>

namespace gldevice
{
namespace
{
// Attribute and value pairs ended by zero: a 3.2 core profile, 32-bit colour, 24-bit depth and
// 8-bit stencil, double-buffered.
const std::int32_t kAttributes[] = {kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAColorSize, 32,
                                    kCGLPFADepthSize,     24, kCGLPFAStencilSize, 8, kCGLPFADoubleBuffer, 0};

CGLContext* MakeContext(CGLContext* share, std::string& reason)
{
    std::string error;
    // The pixel format is only needed to create the context, so it is destroyed right after,
    // whether that creation worked or not.
    CGLPixelFormat* format = CGLChoosePixelFormat(kAttributes, error);
    if (format == nullptr)
    {
        reason = "no OpenGL pixel format: " + error;
        return nullptr;
    }
    CGLContext* context = CGLCreateContext(format, share, error);
    CGLDestroyPixelFormat(format);
    if (context == nullptr)
        reason = "no OpenGL core context: " + error;
    return context;
}
} // namespace

void TestWindowSystem::MakeMasterContext(GfxDeviceLevelGL)
{
    // The level is ignored. On failure nothing is assigned, and reason keeps the message for the
    // skip.
    if (CGLContext* context = MakeContext(nullptr, reason))
    {
        GraphicsContextGL* record = new GraphicsContextGL;
        record->context = context;
        AssignMasterGraphicsContextGL(record);
    }
}

void TestWindowSystem::CleanupMasterContext(GraphicsContextGL* context)
{
    std::string error;
    // The context is made non-current before it is destroyed. The record itself is not freed here.
    if (CGLGetCurrentContext() == context->context)
        CGLSetCurrentContext(nullptr);
    CGLDestroyContext(context->context, error);
    context->context = nullptr;
}

GraphicsContextGL* TestWindowSystem::MakeWindowContext(int width, int height)
{
    GraphicsContextGL* master = GetMasterGraphicsContext();
    // Shares with the master context when there is one, so objects the device makes are visible to
    // the window context.
    CGLContext* context = MakeContext(master != nullptr ? master->context : nullptr, reason);
    if (context == nullptr)
        return nullptr;
    // When no off-screen buffer can be attached, the context is destroyed rather than returned
    // half made.
    if (!CGLAttachOffscreen(context, width, height))
    {
        reason = "no off-screen buffer for the window context";
        std::string error;
        CGLDestroyContext(context, error);
        return nullptr;
    }
    GraphicsContextGL* record = new GraphicsContextGL;
    record->context = context;
    return record;
}

std::string ModeName(const testing::TestParamInfo<int>& info)
{
    // Parameter 0 gives Mode0.
    return "Mode" + std::to_string(info.param);
}
} // namespace gldevice

void GLDeviceFixture::SetUpDevice(int mode)
{
    m_Mode = mode;
    // The runtime comes first and is reset last in TearDown.
    m_Runtime = std::make_unique<plenxtest::ScopedRuntime>();
    SetIGLWindowSystem(&m_WindowSystem);
    TextureIdMap::Initialize();
    // A fixed operating-system version for the caps queries; TearDown clears it.
    GetGraphicsCapsSystemQueries().operatingSystemNumeric = [] { return 101300; };
    SetGfxThreadingMode(static_cast<GfxThreadingMode>(mode));
    SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, CreateGLESGfxDevice, true);
    // The creation and probe lines go to a file the test may read, not to its output.
    std::fflush(stdout);
    // Standard output is duplicated, pointed at a temporary file during creation, and then
    // restored. If tmpfile fails, the lines go to the normal output.
    const int saved = dup(1);
    std::FILE* lines = std::tmpfile();
    if (lines != nullptr)
        dup2(fileno(lines), 1);
    // Mode 0 creates the back end itself; the other modes create a client device.
    m_Device = mode == 0 ? CreateGLESGfxDevice(kGfxRendererOpenGLCore)
                         : CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
    // Flushed again before restoring, so that creation's buffered lines reach the file.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (lines != nullptr)
    {
        std::rewind(lines);
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), lines)) > 0)
            m_CreationOutput.append(buffer, got);
        std::fclose(lines);
    }
    // GTEST_SKIP returns from SetUpDevice, so callers check IsSkipped before going on.
    if (m_Device == nullptr)
        GTEST_SKIP() << "no OpenGL device: " << m_WindowSystem.reason;
    SetGfxDevice(m_Device);
    // Only in mode 0 is the device set as the real device here.
    if (mode == 0)
    {
        SetRealGfxDevice(m_Device);
        SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    }
    m_Real = static_cast<GfxDeviceGLES*>(&GetRealGfxDevice());
    m_Window = m_WindowSystem.MakeWindowContext(gldevice::kWindowWidth, gldevice::kWindowHeight);
    // ASSERT_NE returns on failure, so the window context is never made current without one.
    ASSERT_NE(m_Window, nullptr) << m_WindowSystem.reason;
    SetMainGraphicsContext(m_Window);
    ActivateGraphicsContext(m_Window, false, 0);
    Device().SetDisplayTarget(0);
}

void GLDeviceFixture::TearDown()
{
    if (m_Device != nullptr)
    {
        // The back buffer is bound before the recorded surfaces are destroyed, so none of them is
        // still a render target.
        BindBackBuffer();
        for (RenderSurfaceHandle& surface : m_Surfaces)
            if (surface.IsValid())
                Device().DestroyRenderSurface(surface);
        m_Surfaces.clear();
        plx_delete(m_Device, kMemGfxDevice);
        // The real device is cleared only when it is the device just deleted.
        if (GetUncheckedRealGfxDevice() == m_Device)
            SetRealGfxDevice(nullptr);
        SetGfxDevice(nullptr);
        m_Device = nullptr;
        m_Real = nullptr;
    }
    if (m_Window != nullptr)
        DestroyContextGL(m_Window);
    SetMainGraphicsContext(nullptr);
    CleanupMasterContext();
    TextureIdMap::Cleanup();
    SetIGLWindowSystem(nullptr);
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, nullptr);
    GetGraphicsCapsSystemQueries().operatingSystemNumeric = nullptr;
    ResetGraphicsCaps();
    m_Runtime.reset();
}

RenderSurfaceHandle GLDeviceFixture::MakeColor(int width, int height, RenderTextureFormat format, int samples,
                                               TextureDimension dim, int depth, SurfaceCreateFlags flags, bool texture)
{
    const TextureID id = texture ? Device().CreateTextureID() : TextureID();
    RenderSurfaceHandle surface =
        Device().CreateRenderColorSurface(id, width, height, samples, depth, dim, format, flags);
    m_Surfaces.push_back(surface);
    return surface;
}

RenderSurfaceHandle GLDeviceFixture::MakeDepth(int width, int height, int samples, bool texture,
                                               DepthBufferFormat format)
{
    const TextureID id = texture ? Device().CreateTextureID() : TextureID();
    RenderSurfaceHandle surface =
        Device().CreateRenderDepthSurface(id, width, height, samples, 1, kTexDim2D, format, 0);
    m_Surfaces.push_back(surface);
    return surface;
}

void GLDeviceFixture::Bind(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mip, int face, int slice)
{
    GfxRenderTargetSetup setup;
    setup.color[0] = color.object;
    setup.colorCount = color.IsValid() ? 1 : 0;
    setup.depth = depth.object;
    setup.mipLevel = mip;
    setup.cubemapFace = face;
    setup.depthSlice = slice;
    Device().SetRenderTargets(setup);
    if (color.IsValid())
        Device().SetViewport(RectInt(0, 0, color.object->width >> mip, color.object->height >> mip));
}

void GLDeviceFixture::BindBackBuffer()
{
    Bind(Device().GetBackBufferColorSurface(), Device().GetBackBufferDepthSurface());
}

std::vector<std::uint8_t> GLDeviceFixture::ReadRGBA8(int width, int height)
{
    // Filled with 0xCD so that any byte the capture does not write stands out. The size uses
    // size_t to keep width * height * 4 from overflowing int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0xCD);
    EXPECT_TRUE(Device().CaptureScreenshot(0, 0, width, height, pixels.data()));
    return pixels;
}

void GLDeviceFixture::Destroy(RenderSurfaceHandle& surface)
{
    for (RenderSurfaceHandle& kept : m_Surfaces)
        if (kept == surface)
            kept.Reset();
    Device().DestroyRenderSurface(surface);
}

void GLDeviceFixture::EndFrame()
{
    // Same order as the player loop: end, present, run the end-of-frame queue, then begin the next
    // frame.
    Device().EndFrame();
    Device().PresentFrame();
    EndOfFrameCallbacks::DequeAll();
    Device().BeginFrame();
}
