// The OpenGL device's draw path on Mesa (a 64 x 64 off-screen window context), each beside
// the raw GL it is measured against: a steady-state DrawBuffers of one range with a GLSL
// program bound (and one whose float4 changes each draw) beside glUniform4fv plus
// glDrawArrays; the uniform cache meeting an unchanged float4 beside a 16-byte memcmp; a
// frame of 1,000 small vertex buffers drawn with one pass behind the render thread beside a
// hand-written loop binding and drawing them; a frame of 1,000 small chunks of the device's
// dynamic vertex buffer beside glBufferSubData and glDrawElementsBaseVertex of the same
// bytes. Skipped (with the reason) when no context can be made.

#include "bench/BenchGLDevice.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/gfxdevice/GraphicsHelperStandIn.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/DataBufferGLES.h"
#include "runtime/gfxdevice/opengles/GpuProgramParamsGLES.h"
#include "runtime/gfxdevice/opengles/UniformCacheGLES.h"
#include "runtime/math/Vector4f.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace benchgl;

// The window is 64 x 64. kBufferCount is both the number of vertex buffers and the number of
// dynamic chunks drawn in one frame.
constexpr int kSize = 64;
constexpr int kBufferCount = 1000;

// One source for both stages, selected by the VERTEX and FRAGMENT #ifdef sections. The vertex
// stage passes in_POSITION0 through and the fragment stage writes _Color. Pass::Make sends it as
// strlen(kBlob) bytes, without the terminator.
const char* const kBlob = "#version 410\n#ifdef VERTEX\nin vec3 in_POSITION0;\n"
                          "void main() { gl_Position = vec4(in_POSITION0, 1.0); }\n#endif\n"
                          "#ifdef FRAGMENT\nuniform vec4 _Color;\nlayout(location = 0) out vec4 c;\n"
                          "void main() { c = _Color; }\n#endif\n";
// One triangle: 3 vertices of 3 floats, 36 bytes at a stride of 12.
const float kTriangle[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};

// No hooks here: the draw benchmarks make no object-model objects.
Session* GetSession(benchmark::State& state, GfxThreadingMode mode)
{
    return benchgl::GetSession(state, mode, kSize, kSize);
}

// A program made through the device with its layout, applied as the engine applies passes.
struct Pass
{
    // Stands in for a sub-program. Apply passes its address cast to Quellform::SubProgram*, and
    // the two global getters that Make installs cast it back to read program and params.
    struct Sub
    {
        GpuProgram* program = nullptr;
        const GpuProgramParameters* params = nullptr;
    };
    GpuProgram* program = nullptr;
    GpuProgramParameters* params = nullptr;
    ShaderChannelMask channels = 0;
    PropertyNamesSet names;
    Sub sub;

    // The getters are process-wide function pointers. Make sets them and Free clears them.
    bool Make(GfxDevice& device)
    {
        Quellform::g_GetSubProgramGpuProgram = [](const Quellform::SubProgram* s) {
            return reinterpret_cast<const Sub*>(s)->program;
        };
        Quellform::g_GetSubProgramParameters = [](const Quellform::SubProgram* s) {
            return reinterpret_cast<const Sub*>(s)->params;
        };
        CreateGpuProgramOutput output;
        output.name = "Bench";
        output.m_Names = &names;
        dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
        bytes.assign(reinterpret_cast<const std::uint8_t*>(kBlob),
                     reinterpret_cast<const std::uint8_t*>(kBlob) + std::strlen(kBlob));
        program = device.CreateGpuProgram(static_cast<ShaderGpuProgramType>(6), bytes, output);
        // Ownership of the parameters moves to the Pass: the output's pointer is cleared, and Free
        // deletes them with plx_delete.
        params = output.m_Params;
        output.m_Params = nullptr;
        channels = static_cast<ShaderChannelMask>(output.channelMask);
        sub.program = program;
        sub.params = params;
        // Succeeds only when both a program and its parameters were produced.
        return program != nullptr && params != nullptr;
    }
    // Only the vertex slot is filled, with &sub. Direct mode goes through
    // GraphicsHelper::SetShaders on the device as a GfxThreadableDevice. Any other mode goes
    // through SetShadersMainThread.
    void Apply(GfxDevice& device, GfxThreadingMode mode, const ShaderPropertySheet& material)
    {
        Quellform::SubPrograms subPrograms;
        subPrograms.programs[kShaderVertex] = reinterpret_cast<Quellform::SubProgram*>(&sub);
        if (mode == kGfxThreadingModeDirect)
            GraphicsHelper::SetShaders(static_cast<GfxThreadableDevice&>(device), subPrograms, &material, nullptr);
        else
            device.SetShadersMainThread(subPrograms, &material, nullptr);
    }
    void Free(GfxDevice& device)
    {
        // Work is finished before the program is destroyed, and again before the parameters are
        // deleted. This way neither is freed while queued work may still refer to it, including in
        // threaded mode.
        device.FinishRendering();
        if (program != nullptr)
            device.DestroyGpuProgram(program);
        device.FinishRendering();
        if (params != nullptr)
            plx_delete(params, kMemDynamicArray);
        Quellform::g_GetSubProgramGpuProgram = nullptr;
        Quellform::g_GetSubProgramParameters = nullptr;
    }
};

// Only the vertex channel is described, as three floats, the layout of MakeTriangleBuffer's
// 12-byte vertices.
VertexDeclaration* PositionDeclaration(GfxDevice& device)
{
    VertexChannelsInfo channels;
    channels.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kVertexFormatFloat, 3};
    return device.GetVertexDeclaration(channels);
}

// A small copy of kTriangle: every coordinate is scaled by 0.05, and offset is added to x only (i
// % 3 == 0). With offset 0.9 the first vertex's x is -0.5 * 0.05 + 0.9 = 0.875.
GfxBuffer* MakeTriangleBuffer(GfxDevice& device, float offset)
{
    float vertices[9];
    for (int i = 0; i < 9; ++i)
        vertices[i] = kTriangle[i] * 0.05f + (i % 3 == 0 ? offset : 0.0f);
    GfxBufferDesc desc;
    desc.size = sizeof(vertices);
    desc.target = kGfxBufferTargetVertex;
    desc.stride = 12;
    return device.CreateBuffer(desc, vertices, 0);
}

// The raw programs and buffers of the references, made straight through GL.
struct RawProgram
{
    // 0 until Make links a program. It is set back to 0 if the link fails.
    GLuint program = 0;
    // -1 until glGetUniformLocation fills it.
    GLint color = -1;

    bool Make(ApiGLES& api)
    {
        const char* vertex = "#version 410\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
        const char* fragment = "#version 410\nuniform vec4 _Color;\nlayout(location = 0) out vec4 c;\n"
                               "void main() { c = _Color; }\n";
        // Both shaders must pass CheckShader before a program is created and linked.
        GLuint vs = api.CreateShader(gl::kVertexShaderStage, vertex);
        GLuint fs = api.CreateShader(gl::kFragmentShaderStage, fragment);
        if (api.CheckShader(vs, false, 0) && api.CheckShader(fs, false, 0))
        {
            program = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
            api.LinkProgram(program);
            if (!api.CheckProgram(program))
                program = 0;
        }
        // Deleted whether or not the link succeeded. A linked program keeps working after its
        // shaders are deleted.
        api.DeleteShader(vs);
        api.DeleteShader(fs);
        if (program == 0)
            return false;
        // Made current once here. RawOneRange relies on it staying current; the thousand-buffer
        // and dynamic-chunk loops bind it again each frame.
        api.glUseProgram(program);
        color = api.glGetUniformLocation(program, "_Color");
        return true;
    }
    // The raw calls bypassed the device's binding cache: it learns GL's state again.
    void Free(Session& session)
    {
        ApiGLES& api = session.Real().GetApi();
        api.glUseProgram(0);
        api.glDeleteProgram(program);
        api.Invalidate(*session.Real().GetContextRegistry());
        // The device's own cached state is dropped as well as ApiGLES's, so the next device
        // benchmark does not trust bindings the raw calls replaced.
        session.Real().InvalidateState();
    }
};

// The direct session with the raw program current and the window's framebuffer bound, as
// for the device; null (the benchmark told) when either cannot be had.
Session* StartRaw(benchmark::State& state, RawProgram& raw)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return nullptr;
    // Called before the raw program is made, so GL is left as it would be for a device draw.
    session->device->BeforeDrawCall();
    if (!raw.Make(session->Real().GetApi()))
    {
        state.SkipWithError("the raw program was not made");
        return nullptr;
    }
    return session;
}

// ---- One range ---------------------------------------------------------------------------------

void DrawOneRange(benchmark::State& state, bool changeColor)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    GfxDevice& device = *session->device;
    Pass pass;
    if (!pass.Make(device))
        return state.SkipWithError("the program was not made");
    GfxBuffer* buffer = MakeTriangleBuffer(device, 0.0f);
    VertexDeclaration* declaration = PositionDeclaration(device);
    // The one triangle buffer at a stride of 12. The range draws its 3 vertices with the other
    // fields left at their defaults.
    const VertexStreamSource stream{buffer, 12};
    DrawBuffersRange range;
    range.vertexCount = 3;
    ShaderPropertySheet material(kMemTempAlloc);
    material.SetVector(Quellform::FastPropertyName("_Color"), Vector4f(1, 0, 0, 1));
    // The pass is applied once, before the loop. The timed draws reuse the bound program.
    pass.Apply(device, kGfxThreadingModeDirect, material);
    // Two sheets to alternate between: ++i & 1 gives 1, 0, 1, 0, …, so with changeColor every draw
    // sees a different _Color from the one before.
    ShaderPropertySheet colors[2] = {ShaderPropertySheet(kMemTempAlloc), ShaderPropertySheet(kMemTempAlloc)};
    colors[0].SetVector(Quellform::FastPropertyName("_Color"), Vector4f(0, 1, 0, 1));
    colors[1].SetVector(Quellform::FastPropertyName("_Color"), Vector4f(0, 0, 1, 1));
    // One draw before the loop, so any first-draw work falls outside the timing and the loop
    // measures the steady state.
    device.DrawBuffers(nullptr, &stream, 1, &range, 1, declaration, pass.channels);
    int i = 0;
    for (auto _ : state)
    {
        if (changeColor)
            device.SetShaderPropertiesCopied(colors[++i & 1]);
        device.DrawBuffers(nullptr, &stream, 1, &range, 1, declaration, pass.channels);
    }
    // The device's work is finished before the buffer is deleted and the pass freed.
    device.FinishRendering();
    device.DeleteBuffer(buffer);
    pass.Free(device);
}

void BM_DrawBuffersOneRange_Device(benchmark::State& state)
{
    DrawOneRange(state, false);
}
BENCHMARK(BM_DrawBuffersOneRange_Device);

void BM_DrawBuffersOneRangeNewColor_Device(benchmark::State& state)
{
    DrawOneRange(state, true);
}
BENCHMARK(BM_DrawBuffersOneRangeNewColor_Device);

void RawOneRange(benchmark::State& state, bool changeColor)
{
    RawProgram raw;
    Session* session = StartRaw(state, raw);
    if (session == nullptr)
        return;
    ApiGLES& api = session->Real().GetApi();
    GLuint buffer = 0;
    api.glGenBuffers(1, &buffer);
    api.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    api.glBufferData(GL_ARRAY_BUFFER, sizeof(kTriangle), kTriangle, GL_STATIC_DRAW);
    // Attribute 0 matches layout(location = 0) in the raw vertex shader. The pointer is set once,
    // with the buffer still bound, and holds for every draw.
    api.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    api.glEnableVertexAttribArray(0);
    const float colors[2][4] = {{0, 1, 0, 1}, {0, 0, 1, 1}};
    int i = 0;
    for (auto _ : state)
    {
        // glUniform4fv is sent every draw. Without changeColor it always sends colors[0]; with it,
        // the index alternates 1, 0, 1, … like the device benchmark's sheets.
        api.glUniform4fv(raw.color, 1, colors[changeColor ? ++i & 1 : 0]);
        api.glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    api.glFinish();
    api.glDisableVertexAttribArray(0);
    api.glDeleteBuffers(1, &buffer);
    raw.Free(*session);
}

void BM_DrawBuffersOneRange_RawUniformAndDrawArrays(benchmark::State& state)
{
    RawOneRange(state, false);
}
BENCHMARK(BM_DrawBuffersOneRange_RawUniformAndDrawArrays);

void BM_DrawBuffersOneRangeNewColor_RawUniformAndDrawArrays(benchmark::State& state)
{
    RawOneRange(state, true);
}
BENCHMARK(BM_DrawBuffersOneRangeNewColor_RawUniformAndDrawArrays);

// ---- The uniform cache -------------------------------------------------------------------------

void BM_UniformCacheUnchangedFloat4(benchmark::State& state)
{
    // One float4 parameter, _Color, is enough for the cache to hold one entry.
    GpuProgramParameters params;
    params.AddVectorParam("_Color", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.UpdatePrepareValuesMaximumBufferSize();
    UniformCacheGLES cache;
    dynamic_array<std::int32_t> locations;
    cache.Create(params.GetValueParams(), locations);
    GLESGpuProgramApplier applier(cache, nullptr, 1);
    const GpuProgramParameters::ValueParameter& param = params.GetValueParams()[0];
    Vector4f value(0.25f, 0.5f, 0.75f, 1.0f);
    // The first apply, before the loop, stores the value. Every timed apply then meets the same 16
    // bytes.
    applier.ApplyVector(0, param, &value, 1);
    for (auto _ : state)
    {
        // DoNotOptimize on the input and ClobberMemory after the call keep the compiler from
        // treating the repeated apply as loop-invariant.
        benchmark::DoNotOptimize(&value);
        applier.ApplyVector(0, param, &value, 1);
        benchmark::ClobberMemory();
    }
    // After the loop, the entry's stamp must still be 1, the stamp from the one store before the
    // loop. Any other value means a timed apply stored the unchanged value, and the result is
    // reported as an error.
    if (cache.GetEntry(0).stamp != 1)
        state.SkipWithError("an unchanged value was stored");
}
BENCHMARK(BM_UniformCacheUnchangedFloat4);

void BM_UniformCacheUnchangedFloat4_Memcmp16(benchmark::State& state)
{
    alignas(16) float cached[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Vector4f value(0.25f, 0.5f, 0.75f, 1.0f);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&value);
        benchmark::DoNotOptimize(cached);
        // The size is a constant 16 here, so the compiler is free to expand the compare inline.
        const bool differs = std::memcmp(cached, &value, 16) != 0;
        benchmark::DoNotOptimize(differs);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UniformCacheUnchangedFloat4_Memcmp16);

// The same compare through the C library's memcmp (its size not known where it is called).
void BM_UniformCacheUnchangedFloat4_MemcmpCall16(benchmark::State& state)
{
    alignas(16) float cached[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Vector4f value(0.25f, 0.5f, 0.75f, 1.0f);
    std::size_t size = 16;
    // DoNotOptimize makes the compiler treat size as unknown, so the 16 cannot be folded into the
    // memcmp call.
    benchmark::DoNotOptimize(size);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&value);
        benchmark::DoNotOptimize(cached);
        const bool differs = std::memcmp(cached, &value, size) != 0;
        benchmark::DoNotOptimize(differs);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UniformCacheUnchangedFloat4_MemcmpCall16);

// ---- 1,000 vertex buffers in a frame -------------------------------------------------------------

// Each frame finished before the next, so that the frame's time is the GL work's.
void ThousandBuffers(benchmark::State& state, GfxThreadingMode mode = kGfxThreadingModeThreaded)
{
    Session* session = GetSession(state, mode);
    if (session == nullptr)
        return;
    GfxDevice& device = *session->device;
    Pass pass;
    if (!pass.Make(device))
        return state.SkipWithError("the program was not made");
    std::vector<GfxBuffer*> buffers;
    for (int b = 0; b < kBufferCount; ++b)
        buffers.push_back(MakeTriangleBuffer(device, -0.9f + 1.8f * static_cast<float>(b) / kBufferCount));
    VertexDeclaration* declaration = PositionDeclaration(device);
    DrawBuffersRange range;
    range.vertexCount = 3;
    ShaderPropertySheet material(kMemTempAlloc);
    material.SetVector(Quellform::FastPropertyName("_Color"), Vector4f(1, 1, 0, 1));
    for (auto _ : state)
    {
        // The pass is applied once a frame, then 1,000 draws follow, each with its own stream, the
        // same declaration and the same range.
        pass.Apply(device, mode, material);
        for (GfxBuffer* buffer : buffers)
        {
            const VertexStreamSource stream{buffer, 12};
            device.DrawBuffers(nullptr, &stream, 1, &range, 1, declaration, pass.channels);
        }
        device.FinishRendering();
    }
    for (GfxBuffer* buffer : buffers)
        device.DeleteBuffer(buffer);
    pass.Free(device);
    // Items are draws: iterations * 1,000.
    state.SetItemsProcessed(state.iterations() * kBufferCount);
}

void BM_ThousandBuffersOnePass_RenderThread(benchmark::State& state)
{
    ThousandBuffers(state);
}
BENCHMARK(BM_ThousandBuffersOnePass_RenderThread)->Unit(benchmark::kMicrosecond);

void BM_ThousandBuffersOnePass_Device(benchmark::State& state)
{
    ThousandBuffers(state, kGfxThreadingModeDirect);
}
BENCHMARK(BM_ThousandBuffersOnePass_Device)->Unit(benchmark::kMicrosecond);

void RawThousandBuffers(benchmark::State& state)
{
    RawProgram raw;
    Session* session = StartRaw(state, raw);
    if (session == nullptr)
        return;
    ApiGLES& api = session->Real().GetApi();
    // The names are made at once, then each buffer is filled with the same vertices
    // MakeTriangleBuffer would give it.
    std::vector<GLuint> buffers(kBufferCount);
    api.glGenBuffers(kBufferCount, buffers.data());
    for (int b = 0; b < kBufferCount; ++b)
    {
        float vertices[9];
        for (int i = 0; i < 9; ++i)
            vertices[i] = kTriangle[i] * 0.05f + (i % 3 == 0 ? -0.9f + 1.8f * static_cast<float>(b) / kBufferCount : 0.0f);
        api.glBindBuffer(GL_ARRAY_BUFFER, buffers[b]);
        api.glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
    }
    // Enabled once. The pointer, however, is set again for every buffer, because
    // glVertexAttribPointer records whichever buffer is bound to GL_ARRAY_BUFFER at the call.
    api.glEnableVertexAttribArray(0);
    const float color[4] = {1, 1, 0, 1};
    for (auto _ : state)
    {
        // Program and color are set once a frame, as Apply does in the device version.
        api.glUseProgram(raw.program);
        api.glUniform4fv(raw.color, 1, color);
        for (GLuint buffer : buffers)
        {
            api.glBindBuffer(GL_ARRAY_BUFFER, buffer);
            api.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
            api.glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        api.glFinish();
    }
    api.glDisableVertexAttribArray(0);
    api.glDeleteBuffers(kBufferCount, buffers.data());
    raw.Free(*session);
    state.SetItemsProcessed(state.iterations() * kBufferCount);
}

void BM_ThousandBuffersOnePass_RawLoop(benchmark::State& state)
{
    RawThousandBuffers(state);
}
BENCHMARK(BM_ThousandBuffersOnePass_RawLoop)->Unit(benchmark::kMicrosecond);



// ---- 1,000 dynamic chunks in a frame -------------------------------------------------------------

// One chunk: a quad as two indexed triangles, its own bytes each time.
void FillChunk(float* vertices, std::uint16_t* indices, int chunk)
{
    // The same x steps as the thousand buffers. The quad is 0.01 wide and spans y from -0.1 to
    // 0.1.
    const float x = -0.9f + 1.8f * static_cast<float>(chunk) / kBufferCount;
    const float quad[12] = {x, -0.1f, 0, x + 0.01f, -0.1f, 0, x + 0.01f, 0.1f, 0, x, 0.1f, 0};
    // 4 vertices * 12 bytes = 48 bytes, then 6 indices * 2 bytes = 12 bytes. These are the
    // per-chunk sizes the raw reference lays out.
    std::memcpy(vertices, quad, sizeof(quad));
    const std::uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(indices, order, sizeof(order));
}

void BM_ThousandDynamicChunks_Device(benchmark::State& state)
{
    Session* session = GetSession(state, kGfxThreadingModeDirect);
    if (session == nullptr)
        return;
    GfxDevice& device = *session->device;
    Pass pass;
    if (!pass.Make(device))
        return state.SkipWithError("the program was not made");
    VertexDeclaration* declaration = PositionDeclaration(device);
    ShaderPropertySheet material(kMemTempAlloc);
    material.SetVector(Quellform::FastPropertyName("_Color"), Vector4f(0, 1, 1, 1));
    // The device's one dynamic vertex buffer. Every chunk of the frame is taken from it.
    DynamicVBO& vbo = device.GetDynamicVBO();
    for (auto _ : state)
    {
        pass.Apply(device, kGfxThreadingModeDirect, material);
        for (int c = 0; c < kBufferCount; ++c)
        {
            DynamicVBOChunkHandle handle;
            // Asked for with 12, 4 and 6, matching the stride, vertex count and index count
            // FillChunk writes. A refused chunk ends the benchmark with an error, in the middle of
            // a frame.
            if (!vbo.GetChunk(12, 4, 6, kPrimitiveTriangles, &handle))
                return state.SkipWithError("no chunk");
            FillChunk(static_cast<float*>(handle.vertexData), static_cast<std::uint16_t*>(handle.indexData), c);
            // Each chunk is released with the counts actually written before it is drawn.
            vbo.ReleaseChunk(handle, 4, 6);
            vbo.DrawChunk(handle, pass.channels, pass.channels, declaration, nullptr, 0);
        }
        // The frame boundary as presenting has it, without the swap: the finished frame's
        // buffers are free again.
        device.FinishRendering();
        // Only after FinishRendering is the frame advanced and the dynamic buffers swapped for the
        // next frame.
        GfxDeviceAdvanceFrameGLES();
        device.SwapDynamicVBOBuffers(DynamicVBO::NextFrame());
    }
    pass.Free(device);
    state.SetItemsProcessed(state.iterations() * kBufferCount);
}
BENCHMARK(BM_ThousandDynamicChunks_Device)->Unit(benchmark::kMicrosecond);

void BM_ThousandDynamicChunks_RawBufferSubDataAndDrawElements(benchmark::State& state)
{
    RawProgram raw;
    Session* session = StartRaw(state, raw);
    if (session == nullptr)
        return;
    ApiGLES& api = session->Real().GetApi();
    GLuint buffers[2] = {};
    api.glGenBuffers(2, buffers);
    api.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // One slice per chunk: 1,000 * 48 = 48,000 vertex bytes and 1,000 * 12 = 12,000 index bytes.
    // No chunk overwrites another within a frame.
    api.glBufferData(GL_ARRAY_BUFFER, kBufferCount * 48, nullptr, GL_STREAM_DRAW);
    api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    api.glBufferData(GL_ELEMENT_ARRAY_BUFFER, kBufferCount * 12, nullptr, GL_STREAM_DRAW);
    // Set once, with buffers[0] bound. Nothing rebinds GL_ARRAY_BUFFER later, so every draw reads
    // from it.
    api.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    api.glEnableVertexAttribArray(0);
    const float color[4] = {0, 1, 1, 1};
    float vertices[12];
    std::uint16_t indices[6];
    for (auto _ : state)
    {
        api.glUseProgram(raw.program);
        api.glUniform4fv(raw.color, 1, color);
        for (int c = 0; c < kBufferCount; ++c)
        {
            FillChunk(vertices, indices, c);
            // Chunk c writes its vertices at byte c * 48 and its indices at byte c * 12. For chunk
            // 2, that is 96 and 24.
            api.glBufferSubData(GL_ARRAY_BUFFER, c * 48, sizeof(vertices), vertices);
            api.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, c * 12, sizeof(indices), indices);
            // The index offset is c * 12 bytes and the base vertex c * 4. Chunk 2's indices 0 to 3
            // therefore address vertices 8 to 11, the bytes 96 to 143 it just wrote.
            api.glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT,
                                         reinterpret_cast<const void*>(static_cast<std::uintptr_t>(c * 12)), c * 4);
        }
        api.glFinish();
    }
    api.glDisableVertexAttribArray(0);
    api.glDeleteBuffers(2, buffers);
    raw.Free(*session);
    state.SetItemsProcessed(state.iterations() * kBufferCount);
}
BENCHMARK(BM_ThousandDynamicChunks_RawBufferSubDataAndDrawElements)->Unit(benchmark::kMicrosecond);

// Registered last, so its single iteration ends the sessions after every draw benchmark above.
BENCHMARK(benchgl::EndSessions)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
