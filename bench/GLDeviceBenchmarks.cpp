// The OpenGL device on Mesa (a surfaceless master context, a 1920 x 1080 off-screen window
// context), each operation beside the raw call it is measured against: a thread-ownership
// round trip behind the render thread beside a bare eglMakeCurrent release and make, a
// 4 MB buffer update beside glBufferSubData, a 4 MB RGBA upload beside glTexImage2D, and a
// 1920 x 1080 screenshot (directly and behind the render thread) beside glReadPixels.
// Skipped (with the reason) when no context can be made.

#include "platform/cgl/CGLContext.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/TextureIdMap.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/GLWindowSystem.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <EGL/egl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kBufferBytes = 4 * 1024 * 1024;
constexpr int kTextureSize = 1024; // 1024 x 1024 RGBA: 4 MB

const std::int32_t kAttributes[] = {kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAColorSize, 32,
                                    kCGLPFADepthSize,     24, kCGLPFAStencilSize, 8, kCGLPFADoubleBuffer, 0};

CGLContext* MakeContext(CGLContext* share)
{
    std::string error;
    CGLPixelFormat* format = CGLChoosePixelFormat(kAttributes, error);
    if (format == nullptr)
        return nullptr;
    CGLContext* context = CGLCreateContext(format, share, error);
    CGLDestroyPixelFormat(format);
    return context;
}

class WindowSystem : public IGLWindowSystem
{
public:
    void MakeMasterContext(GfxDeviceLevelGL) override
    {
        if (CGLContext* context = MakeContext(nullptr))
            AssignMasterGraphicsContextGL(new GraphicsContextGL{context});
    }
    void CleanupMasterContext(GraphicsContextGL* context) override
    {
        std::string error;
        CGLDestroyContext(context->context, error);
    }
    int GetDisplayCount() override { return 1; }
    std::unique_ptr<GLDisplayOutput> ActivateDisplayOutput(std::uint32_t) override { return nullptr; }
    void PreBlit() override {}
};

// The probe's extension list goes nowhere while the device is made.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_Saved = dup(1);
        if (std::FILE* null = std::fopen("/dev/null", "w"))
        {
            dup2(fileno(null), 1);
            std::fclose(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(m_Saved, 1);
        close(m_Saved);
    }

private:
    int m_Saved = -1;
};

// The device of one threading mode with its window context; one session at a time.
struct Session
{
    explicit Session(GfxThreadingMode threading) : mode(threading)
    {
        RuntimeInitialize();
        SetIGLWindowSystem(&windowSystem);
        TextureIdMap::Initialize();
        GetGraphicsCapsSystemQueries().operatingSystemNumeric = [] { return 101300; };
        SetGfxThreadingMode(mode);
        SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
        RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, CreateGLESGfxDevice, true);
        {
            QuietStdout quiet;
            device = mode == kGfxThreadingModeDirect ? CreateGLESGfxDevice(kGfxRendererOpenGLCore)
                                                     : CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        }
        if (device == nullptr)
            return;
        SetGfxDevice(device);
        if (mode == kGfxThreadingModeDirect)
            SetRealGfxDevice(device);
        GraphicsContextGL* master = GetMasterGraphicsContext();
        CGLContext* context = MakeContext(master->context);
        if (context == nullptr || !CGLAttachOffscreen(context, kWidth, kHeight))
            return;
        window = new GraphicsContextGL{context};
        SetMainGraphicsContext(window);
        ActivateGraphicsContext(window, false, 0);
        device->SetDisplayTarget(0);
        ready = true;
    }
    ~Session()
    {
        if (device != nullptr)
        {
            plx_delete(device, kMemGfxDevice);
            SetRealGfxDevice(nullptr);
            SetGfxDevice(nullptr);
        }
        if (window != nullptr)
            DestroyContextGL(window);
        SetMainGraphicsContext(nullptr);
        CleanupMasterContext();
        TextureIdMap::Cleanup();
        SetIGLWindowSystem(nullptr);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RuntimeCleanup();
    }
    GfxDeviceGLES& Real() { return static_cast<GfxDeviceGLES&>(GetRealGfxDevice()); }

    GfxThreadingMode mode;
    WindowSystem windowSystem;
    GfxDevice* device = nullptr;
    GraphicsContextGL* window = nullptr;
    bool ready = false;
};

std::unique_ptr<Session> s_Session;

Session* GetSession(benchmark::State& state, GfxThreadingMode mode)
{
    if (s_Session == nullptr || s_Session->mode != mode)
    {
        s_Session.reset();
        s_Session = std::make_unique<Session>(mode);
    }
    if (!s_Session->ready)
    {
        state.SkipWithError("no OpenGL context or device could be made");
        return nullptr;
    }
    return s_Session.get();
}

// ---- Thread ownership ---------------------------------------------------------------------

void BM_OwnershipRoundTrip_RenderThread(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeThreaded);
    if (session == nullptr)
        return;
    for (auto _ : state)
    {
        session->device->AcquireThreadOwnership();
        session->device->ReleaseThreadOwnership();
    }
}
BENCHMARK(BM_OwnershipRoundTrip_RenderThread)->Unit(benchmark::kMicrosecond);

// The reference: one context given up and made current again on the same thread.
void BM_BareEglMakeCurrentReleaseAndMake(benchmark::State& state)
{
    CGLContext* context = MakeContext(nullptr);
    if (context == nullptr || !CGLAttachOffscreen(context, 64, 64))
        return state.SkipWithError("no OpenGL context");
    EGLDisplay display = CGLGetEGLDisplay();
    EGLContext egl = CGLGetEGLContext(context);
    EGLSurface surface = CGLGetEGLSurface(context);
    CGLContext* previous = CGLGetCurrentContext();
    CGLSetCurrentContext(nullptr);
    for (auto _ : state)
    {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglMakeCurrent(display, surface, surface, egl);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    std::string error;
    CGLDestroyContext(context, error);
    CGLSetCurrentContext(previous);
}
BENCHMARK(BM_BareEglMakeCurrentReleaseAndMake)->Unit(benchmark::kMicrosecond);

// ---- Buffers and textures ------------------------------------------------------------------

void BM_UpdateBuffer4MB_Device(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    std::vector<std::uint8_t> data(kBufferBytes, 0x5A);
    GfxBufferDesc desc;
    desc.size = kBufferBytes;
    desc.target = kGfxBufferTargetVertex;
    desc.mode = kGfxBufferModeDynamic;
    GfxBuffer* buffer = session->device->CreateBuffer(desc, data.data(), 0);
    for (auto _ : state)
        session->device->UpdateBuffer(buffer, data.data(), 0);
    session->device->FinishRendering();
    session->device->DeleteBuffer(buffer);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}
BENCHMARK(BM_UpdateBuffer4MB_Device)->Unit(benchmark::kMicrosecond);

void BM_UpdateBuffer4MB_RawBufferSubData(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    ApiGLES& api = session->Real().GetApi();
    std::vector<std::uint8_t> data(kBufferBytes, 0x5A);
    GLuint buffer = 0;
    api.glGenBuffers(1, &buffer);
    api.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    api.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kBufferBytes), data.data(), GL_DYNAMIC_DRAW);
    for (auto _ : state)
        api.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(kBufferBytes), data.data());
    api.glFinish();
    api.glBindBuffer(GL_ARRAY_BUFFER, 0);
    api.glDeleteBuffers(1, &buffer);
    api.Invalidate(*session->Real().GetContextRegistry());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}
BENCHMARK(BM_UpdateBuffer4MB_RawBufferSubData)->Unit(benchmark::kMicrosecond);

void BM_UploadTexture4MB_Device(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kTextureSize) * kTextureSize * 4, 0x33);
    const TextureID texture = session->device->CreateTextureID();
    for (auto _ : state)
        session->device->UploadTexture2D(texture, kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), kTextureSize,
                                         kTextureSize, kFormatRGBA8_UNorm, 1, static_cast<TextureUploadFlags>(0),
                                         static_cast<TextureUsageMode>(0));
    session->device->FinishRendering();
    session->device->DeleteTexture(texture);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_UploadTexture4MB_Device)->Unit(benchmark::kMicrosecond);

void BM_UploadTexture4MB_RawTexImage2D(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    ApiGLES& api = session->Real().GetApi();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kTextureSize) * kTextureSize * 4, 0x33);
    GLuint texture = 0;
    api.glGenTextures(1, &texture);
    api.glActiveTexture(GL_TEXTURE0);
    api.glBindTexture(GL_TEXTURE_2D, texture);
    for (auto _ : state)
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
    api.glFinish();
    api.glBindTexture(GL_TEXTURE_2D, 0);
    api.glDeleteTextures(1, &texture);
    api.Invalidate(*session->Real().GetContextRegistry());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_UploadTexture4MB_RawTexImage2D)->Unit(benchmark::kMicrosecond);

// ---- Read-back ---------------------------------------------------------------------------------

void CaptureLoop(benchmark::State& state, GfxThreadingMode mode)
{
    Session* session = GetSession(state, mode);
    if (session == nullptr)
        return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    session->device->Clear(kGfxClearAll, ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f), 1.0f, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(session->device->CaptureScreenshot(0, 0, kWidth, kHeight, pixels.data()));
}

void BM_CaptureScreenshot1080p_Device(benchmark::State& state)
{
    CaptureLoop(state, kGfxThreadingModeDirect);
}
BENCHMARK(BM_CaptureScreenshot1080p_Device)->Unit(benchmark::kMillisecond);

void BM_CaptureScreenshot1080p_RenderThread(benchmark::State& state)
{
    CaptureLoop(state, kGfxThreadingModeThreaded);
}
BENCHMARK(BM_CaptureScreenshot1080p_RenderThread)->Unit(benchmark::kMillisecond);

void BM_CaptureScreenshot1080p_RawReadPixels(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    ApiGLES& api = session->Real().GetApi();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state)
        api.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    api.Invalidate(*session->Real().GetContextRegistry());
}
BENCHMARK(BM_CaptureScreenshot1080p_RawReadPixels)->Unit(benchmark::kMillisecond);

// Made last: the sessions go before the process's statics.
void BM_ZZ_EndSessions(benchmark::State& state)
{
    for (auto _ : state)
    {
    }
    s_Session.reset();
}
BENCHMARK(BM_ZZ_EndSessions)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
