// The OpenGL device on Mesa (a surfaceless master context, a 1920 x 1080 off-screen window
// context), each operation beside the raw call it is measured against: a thread-ownership
// round trip behind the render thread beside a bare eglMakeCurrent release and make, a
// 4 MB buffer update beside glBufferSubData, a 4 MB RGBA upload beside glTexImage2D, and a
// 1920 x 1080 screenshot (directly and behind the render thread) beside glReadPixels.
// Skipped (with the reason) when no context can be made.

#include "bench/BenchGLDevice.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include <benchmark/benchmark.h>

#include <EGL/egl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace benchgl;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kBufferBytes = 4 * 1024 * 1024;
constexpr int kTextureSize = 1024; // 1024 x 1024 RGBA: 4 MB

Session* GetSession(benchmark::State& state, GfxThreadingMode mode)
{
    return benchgl::GetSession(state, mode, kWidth, kHeight);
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

BENCHMARK(benchgl::EndSessions)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
