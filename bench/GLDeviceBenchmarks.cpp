// The OpenGL device on Mesa (a surfaceless master context, a 1920 x 1080 off-screen window
// context), each operation beside the raw call it is measured against: a thread-ownership
// round trip behind the render thread beside a bare eglMakeCurrent release and make, a
// 4 MB buffer update beside glBufferSubData, a 4 MB RGBA upload beside glTexImage2D, a
// 1920 x 1080 screenshot (directly and behind the render thread) beside glReadPixels, and the
// upload of a 1 M-vertex mesh (CreateMesh) beside glBufferData of its vertex and index bytes
// into new buffers and glBufferSubData into kept ones; presenting an empty frame beside
// eglSwapBuffers on the same window surface.
// Skipped (with the reason) when no context can be made.

#include "bench/BenchGLDevice.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include <benchmark/benchmark.h>

#include <EGL/egl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace benchgl;

// The window context's size: each screenshot benchmark reads back all of it, 1920 * 1080 * 4 =
// 8,294,400 bytes a capture.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// 4 * 1024 * 1024 = 4,194,304 bytes: the size given to the buffer at creation and the size
// rewritten whole in every timed iteration, so no update ever needs a larger buffer.
constexpr std::size_t kBufferBytes = 4 * 1024 * 1024;
constexpr int kTextureSize = 1024; // 1024 x 1024 RGBA: 4 MB

// The object model with the mesh class, for the mesh uploads.
void StartObjectModel()
{
    // Run as the session's afterRuntimeStart hook. The classes, Mesh among them, are registered
    // before InitializeAllTypes. The message handler is set up from Object's type before the
    // per-type initialize and post-initialize calls, and its callbacks are resolved last.
    plenxtest::RegisterObjectModelClassesForTests();
    RegisterClass<Mesh>();
    plenxtest::RegisterRequestedFakeEngineClasses();
    TypeManager::Get().InitializeAllTypes();
    MessageHandler::Get().Initialize(TypeOf<Object>());
    TypeManager::Get().CallInitializeTypes();
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
}

// Run as the beforeRuntimeEnd hook, so the object model goes down while the runtime is still up.
void EndObjectModel()
{
    // The reverse of StartObjectModel: the message handler is cleaned up before the types it was
    // built from.
    MessageHandler::Get().Cleanup();
    TypeManager::Get().CleanupAllTypes();
}

// Every benchmark in this file gets its session here. The size is this file's 1920 x 1080, and the
// hooks bring the object model up and down around the runtime, which MakeUploadMesh needs for
// Object::Produce of a Mesh. A null result ends the calling benchmark before its loop.
Session* GetSession(benchmark::State& state, GfxThreadingMode mode)
{
    SessionHooks hooks;
    hooks.afterRuntimeStart = StartObjectModel;
    hooks.beforeRuntimeEnd = EndObjectModel;
    return benchgl::GetSession(state, mode, kWidth, kHeight, hooks);
}

// ---- Thread ownership ---------------------------------------------------------------------

void BM_OwnershipRoundTrip_RenderThread(benchmark::State& state)
{
    // Threaded mode, so each iteration is one AcquireThreadOwnership followed by one
    // ReleaseThreadOwnership, and the time is that pair.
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
    // The context is made on its own, not taken from a session: MakeContext(nullptr) and a 64 x 64
    // off-screen surface. If either fails, the benchmark is skipped with an error.
    CGLContext* context = MakeContext(nullptr);
    if (context == nullptr || !CGLAttachOffscreen(context, 64, 64))
        return state.SkipWithError("no OpenGL context");
    // The raw EGL handles behind the context, so the loop can switch it without going through CGL.
    EGLDisplay display = CGLGetEGLDisplay();
    EGLContext egl = CGLGetEGLContext(context);
    EGLSurface surface = CGLGetEGLSurface(context);
    // The context current before is kept and CGL's current context set to none, so that only the
    // loop's raw eglMakeCurrent calls switch contexts. previous is made current again after the
    // context is destroyed.
    CGLContext* previous = CGLGetCurrentContext();
    CGLSetCurrentContext(nullptr);
    for (auto _ : state)
    {
        // One release and one make each iteration, on the same surface for draw and read, the same
        // pair the ownership round trip is set against.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglMakeCurrent(display, surface, surface, egl);
    }
    // Released once more after the loop, so the context is not current on this thread when it is
    // destroyed.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    std::string error;
    // error receives any message from the destroy; it is not read here.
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
    // Every byte is 0x5A. The content does not matter, only that the full 4 MB is sent each time.
    std::vector<std::uint8_t> data(kBufferBytes, 0x5A);
    GfxBufferDesc desc;
    desc.size = kBufferBytes;
    desc.target = kGfxBufferTargetVertex;
    desc.mode = kGfxBufferModeDynamic;
    // Created dynamic and filled with the same bytes, so every timed UpdateBuffer rewrites all
    // 4,194,304 bytes of a buffer of exactly that size.
    GfxBuffer* buffer = session->device->CreateBuffer(desc, data.data(), 0);
    for (auto _ : state)
        session->device->UpdateBuffer(buffer, data.data(), 0);
    // After the loop, so outside the timing: the device finishes its queued work before the buffer
    // is deleted.
    session->device->FinishRendering();
    session->device->DeleteBuffer(buffer);
    // Throughput is iterations * 4,194,304 bytes. For example, 500 iterations report 2,097,152,000
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}
BENCHMARK(BM_UpdateBuffer4MB_Device)->Unit(benchmark::kMicrosecond);

void BM_UpdateBuffer4MB_RawBufferSubData(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    // The raw calls go through the session's ApiGLES, on the same context the device draws with.
    ApiGLES& api = session->Real().GetApi();
    std::vector<std::uint8_t> data(kBufferBytes, 0x5A);
    GLuint buffer = 0;
    api.glGenBuffers(1, &buffer);
    api.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // GL_DYNAMIC_DRAW, as the device benchmark's buffer is created with kGfxBufferModeDynamic.
    api.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kBufferBytes), data.data(), GL_DYNAMIC_DRAW);
    for (auto _ : state)
        api.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(kBufferBytes), data.data());
    // glFinish outside the timed loop, before the buffer is unbound and deleted.
    api.glFinish();
    api.glBindBuffer(GL_ARRAY_BUFFER, 0);
    api.glDeleteBuffers(1, &buffer);
    // The raw binds changed GL state behind ApiGLES's tracking, so it is invalidated against the
    // context registry before the session is used by the next benchmark. RawProgram::Free in the
    // draw benchmarks does the same.
    api.Invalidate(*session->Real().GetContextRegistry());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}
BENCHMARK(BM_UpdateBuffer4MB_RawBufferSubData)->Unit(benchmark::kMicrosecond);

void BM_UploadTexture4MB_Device(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    // 1024 * 1024 * 4 = 4,194,304 bytes, all 0x33.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kTextureSize) * kTextureSize * 4, 0x33);
    // Only the ID is made here. Every timed UploadTexture2D sends the full 1024 x 1024 RGBA8 image
    // to it, with upload flags and usage mode both 0.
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
    // Unit 0 is made active and the texture bound once. It stays bound through the loop, so each
    // iteration is only the glTexImage2D.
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

// ---- Mesh uploads -------------------------------------------------------------------------------

constexpr std::uint32_t kMeshVertices = 1 << 20;
// 3 << 20 = 3,145,728 32-bit indices against 1 << 20 = 1,048,576 vertices.
constexpr std::uint32_t kMeshIndices = 3 << 20;

// Positions, normals and one set of texture coordinates (32 bytes a vertex), 32-bit indices.
Mesh* MakeUploadMesh()
{
    // Made through the object model, which StartObjectModel must have brought up with Mesh
    // registered. The caller destroys it with DestroySingleObject.
    Mesh* mesh = static_cast<Mesh*>(
        Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject, kProduceOnMainThread));
    // At 32 bytes a vertex, 1,048,576 vertices come to 33,554,432 bytes of vertex data.
    mesh->ResizeVertices(kMeshVertices, kShaderChannelMaskVertex | kShaderChannelMaskNormal |
                                            (1u << kShaderChannelTexCoord0));
    SharedMeshData& data = mesh->GetWritableMeshData();
    float* floats = reinterpret_cast<float*>(data.m_VertexData.GetDataPtr());
    // The vertex bytes are filled as floats, one per 4 bytes, with values in [0, 1): float i holds
    // (i % 977) / 977, so i = 978 gives 1/977.
    for (std::uint64_t i = 0; i < data.m_VertexData.GetDataSize() / 4; ++i)
        floats[i] = static_cast<float>(i % 977) / 977.0f;
    data.m_IndexFormat = kIndexFormat32;
    // 3,145,728 * 4 = 12,582,912 bytes. Left uninitialized because the loop below writes every
    // index.
    data.m_IndexBuffer.resize_uninitialized(std::size_t(kMeshIndices) * 4);
    for (std::uint32_t i = 0; i < kMeshIndices; ++i)
    {
        // Indices wrap at the vertex count, so each vertex is used three times. i = 1,048,576
        // gives 0 again.
        const std::uint32_t value = i % kMeshVertices;
        std::memcpy(data.m_IndexBuffer.data() + std::size_t(i) * 4, &value, 4);
    }
    // The one sub-mesh spans every index and every vertex.
    data.m_SubMeshes[0].indexCount = kMeshIndices;
    data.m_SubMeshes[0].vertexCount = kMeshVertices;
    return mesh;
}

void BM_CreateMesh1MVertices_Device(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    Mesh* mesh = MakeUploadMesh();
    ApiGLES& api = session->Real().GetApi();
    for (auto _ : state)
    {
        // Each iteration marks the vertex channel dirty before CreateMesh runs, and ends with
        // glFinish. The GL side of the upload is therefore inside the timing, as in the two raw
        // references.
        mesh->SetChannelsDirty(kShaderChannelMaskVertex, true);
        mesh->CreateMesh();
        api.glFinish();
    }
    // 33,554,432 vertex bytes + 12,582,912 index bytes = 46,137,344 bytes an iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(
        state.iterations() * (mesh->GetVertexData().GetDataSize() + mesh->GetMeshData().m_IndexBuffer.size())));
    DestroySingleObject(mesh);
}
// Milliseconds, as each iteration moves about 44 MB.
BENCHMARK(BM_CreateMesh1MVertices_Device)->Unit(benchmark::kMillisecond);

// The reference: a new vertex and a new index buffer made with glBufferData of the same
// bytes, the previous two deleted, as a static mesh's upload replaces its buffers.
void BM_CreateMesh1MVertices_RawBufferData(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    Mesh* mesh = MakeUploadMesh();
    // References into the mesh, which stays alive until DestroySingleObject after the loop.
    const VertexData& vertices = mesh->GetVertexData();
    const dynamic_array<std::uint8_t>& indices = mesh->GetMeshData().m_IndexBuffer;
    ApiGLES& api = session->Real().GetApi();
    // Zero names mark that no pair exists yet, so the first iteration skips the delete.
    GLuint buffers[2] = {0, 0};
    for (auto _ : state)
    {
        // From the second iteration on, the previous pair is deleted before two new names are
        // made. Each timed iteration is therefore a delete, a generate and two full glBufferData
        // uploads.
        if (buffers[0] != 0)
            api.glDeleteBuffers(2, buffers);
        api.glGenBuffers(2, buffers);
        api.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        api.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.GetDataSize()), vertices.GetDataPtr(),
                         GL_STATIC_DRAW);
        api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        api.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size()), indices.data(),
                         GL_STATIC_DRAW);
        api.glFinish();
    }
    // The last pair is unbound and deleted after the loop.
    api.glBindBuffer(GL_ARRAY_BUFFER, 0);
    api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    api.glDeleteBuffers(2, buffers);
    // The binds and buffer calls went around ApiGLES's tracking, so it is invalidated before the
    // session is reused.
    api.Invalidate(*session->Real().GetContextRegistry());
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * (vertices.GetDataSize() + indices.size())));
    DestroySingleObject(mesh);
}
BENCHMARK(BM_CreateMesh1MVertices_RawBufferData)->Unit(benchmark::kMillisecond);

// The cheapest raw upload of the same bytes: glBufferSubData into two buffers kept from one
// iteration to the next.
void BM_CreateMesh1MVertices_RawBufferSubData(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    Mesh* mesh = MakeUploadMesh();
    const VertexData& vertices = mesh->GetVertexData();
    const dynamic_array<std::uint8_t>& indices = mesh->GetMeshData().m_IndexBuffer;
    ApiGLES& api = session->Real().GetApi();
    GLuint buffers[2] = {0, 0};
    // Both buffers get their storage once, before the loop, with null data and sizes equal to the
    // mesh's bytes. Each timed glBufferSubData then overwrites a whole buffer without changing its
    // size.
    api.glGenBuffers(2, buffers);
    api.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    api.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.GetDataSize()), nullptr, GL_STATIC_DRAW);
    api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    api.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size()), nullptr, GL_STATIC_DRAW);
    for (auto _ : state)
    {
        // Both binds are inside the timed loop, as in the RawBufferData reference.
        api.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        api.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.GetDataSize()), vertices.GetDataPtr());
        api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        api.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indices.size()), indices.data());
        api.glFinish();
    }
    api.glBindBuffer(GL_ARRAY_BUFFER, 0);
    api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    api.glDeleteBuffers(2, buffers);
    api.Invalidate(*session->Real().GetContextRegistry());
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * (vertices.GetDataSize() + indices.size())));
    DestroySingleObject(mesh);
}
BENCHMARK(BM_CreateMesh1MVertices_RawBufferSubData)->Unit(benchmark::kMillisecond);

// ---- Read-back ---------------------------------------------------------------------------------

void CaptureLoop(benchmark::State& state, GfxThreadingMode mode)
{
    // Shared by the direct and render-thread captures. Only the session's threading mode differs.
    Session* session = GetSession(state, mode);
    if (session == nullptr)
        return;
    // RGBA bytes for the whole window: 1920 * 1080 * 4 = 8,294,400.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // Cleared once, before the loop, so every capture reads the same solid color.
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
    // The window context's default framebuffer.
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Rows are tightly packed. At 1920 * 4 = 7,680 bytes a row, already a multiple of 4, the read
    // fills exactly the 8,294,400-byte vector.
    api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state)
        api.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // glBindFramebuffer and glPixelStorei changed state behind ApiGLES, so its tracking is
    // invalidated.
    api.Invalidate(*session->Real().GetContextRegistry());
}
BENCHMARK(BM_CaptureScreenshot1080p_RawReadPixels)->Unit(benchmark::kMillisecond);

// ---- Presenting --------------------------------------------------------------------------

// An empty frame presented by the device: the display manager's present and the window
// context's swap with the buffer manager's frame advance.
void BM_PresentEmptyFrame_Device(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    // Nothing is drawn between presents, so each iteration is PresentFrame alone. FinishRendering
    // after the loop waits outside the timing.
    GfxDevice& device = *session->device;
    for (auto _ : state)
        device.PresentFrame();
    device.FinishRendering();
}
BENCHMARK(BM_PresentEmptyFrame_Device)->Unit(benchmark::kMicrosecond);

// The reference: eglSwapBuffers on the device's window surface, nothing drawn.
void BM_PresentEmptyFrame_RawEglSwapBuffers(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    EGLDisplay display = CGLGetEGLDisplay();
    // The session window's own surface, the same one the device presents to.
    EGLSurface surface = CGLGetEGLSurface(session->window->context);
    for (auto _ : state)
        eglSwapBuffers(display, surface);
    // Finished through session->Real() after the loop, outside the timing.
    session->Real().FinishRendering();
}
BENCHMARK(BM_PresentEmptyFrame_RawEglSwapBuffers)->Unit(benchmark::kMicrosecond);

// Benchmarks run in registration order, and this one is registered last with a single iteration.
// It therefore ends the sessions only after every benchmark above has used them.
BENCHMARK(benchgl::EndSessions)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
