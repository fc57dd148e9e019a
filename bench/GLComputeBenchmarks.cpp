// A dispatch of an empty kernel on the OpenGL device on Mesa (a 64 x 64 off-screen window
// context), its output buffer bound again each time so that every dispatch waits behind a
// storage barrier for the one before, beside the raw glMemoryBarrier plus glDispatchCompute
// of the same kernel. Skipped (with the reason) when no context can be made or the context
// has no compute.

#include "bench/BenchGLDevice.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
using namespace benchgl;

constexpr int kSize = 64;

const char* const kEmptyKernel = "#version 430\nlayout(local_size_x = 1) in;\n"
                                 "layout(std430, binding = 0) buffer Output { uint values[]; };\nvoid main() {}\n";

Session* ComputeSession(benchmark::State& state)
{
    Session* session = benchgl::GetSession(state, kGfxThreadingModeDirect, kSize, kSize);
    if (session != nullptr && (session->Real().GetApi().GetCaps().shaderCaps & gles::kShaderReqCompute) == 0)
    {
        state.SkipWithError("the context has no compute shaders");
        return nullptr;
    }
    return session;
}

void BM_DispatchEmptyKernel_Device(benchmark::State& state)
{
    Session* session = ComputeSession(state);
    if (session == nullptr)
        return;
    GfxDevice& device = *session->device;
    ComputeProgramHandle program = device.CreateComputeProgram(reinterpret_cast<const std::uint8_t*>(kEmptyKernel),
                                                               std::strlen(kEmptyKernel));
    if (!program.IsValid())
        return state.SkipWithError("the kernel was not made");
    GfxBufferDesc desc;
    desc.size = 64;
    desc.target = kGfxBufferTargetStructured;
    desc.stride = 4;
    desc.computeBufferID = device.CreateComputeBufferID();
    GfxBuffer* buffer = device.CreateBuffer(desc, nullptr, 0);
    const ComputeBufferID id = desc.computeBufferID;
    const TextureID none;
    const TextureDimension dim = kTexDim2D;
    const std::uint32_t binding = 0;
    const ComputeBufferCounter counter;
    for (auto _ : state)
    {
        device.UpdateComputeResources(0, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 1, &id,
                                      &none, &dim, &binding, &counter);
        device.DispatchComputeProgram(program, 1, 1, 1);
    }
    device.FinishRendering();
    device.DeleteBuffer(buffer);
    device.DestroyComputeProgram(program);
}
BENCHMARK(BM_DispatchEmptyKernel_Device);

void BM_DispatchEmptyKernel_RawDispatchAndBarrier(benchmark::State& state)
{
    Session* session = ComputeSession(state);
    if (session == nullptr)
        return;
    ApiGLES& api = session->Real().GetApi();
    GLuint shader = api.CreateShader(gl::kComputeShaderStage, kEmptyKernel);
    if (!api.CheckShader(shader, false, 0))
        return state.SkipWithError("the kernel did not compile");
    GLuint program = api.CreateComputeProgram(shader);
    api.DeleteShader(shader);
    if (!api.CheckProgram(program))
        return state.SkipWithError("the kernel did not link");
    GLuint buffer = 0;
    api.glGenBuffers(1, &buffer);
    api.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    api.glBufferData(GL_SHADER_STORAGE_BUFFER, 64, nullptr, GL_DYNAMIC_DRAW);
    api.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    api.glUseProgram(program);
    for (auto _ : state)
    {
        api.glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        api.glDispatchCompute(1, 1, 1);
    }
    api.glFinish();
    api.glUseProgram(0);
    api.glDeleteBuffers(1, &buffer);
    api.glDeleteProgram(program);
    // The raw calls bypassed the device's binding cache: it learns GL's state again.
    api.Invalidate(*session->Real().GetContextRegistry());
    session->Real().InvalidateState();
}
BENCHMARK(BM_DispatchEmptyKernel_RawDispatchAndBarrier);

BENCHMARK(benchgl::EndSessions)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
