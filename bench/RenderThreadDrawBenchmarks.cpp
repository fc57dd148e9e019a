// The render thread's draw-side costs on the main thread in the threaded mode, each beside
// the reference it is judged against:
// - DrawBuffers of one stream and one range beside memcpy of the same 96 command bytes plus
//   a pointer bump: while the render thread is busy elsewhere (held in a present of the
//   recording device, as a slow GPU holds it), and while the null device replays at once
//   behind it (each draw's publication then moves cache lines between the two cores);
// - SetShadersMainThread of a two-stage pass beside preparing the same values into a plain
//   buffer and copying it;
// - calling the display list recorded of that pass beside SetShadersMainThread.
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxDisplayList.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/gfxdevice/threaded/tests/FakePassStage.h"
#include "runtime/threads/Semaphore.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/utilities/RuntimeLayer.h"

#include "BenchRenderThread.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
using bench::DestroyDevice;
using bench::MakeThreadedDevice;
using clienttest::PassStage;
using Quellform::FastPropertyName;

gfxtest::RecordingDevice* g_Recording = nullptr;

GfxDevice* MakeQuietRecordingDevice(GfxDeviceRenderer)
{
    g_Recording = PLX_NEW(gfxtest::RecordingDevice, kMemGfxDevice)();
    g_Recording->logCalls = false;
    return g_Recording;
}


// ---- DrawBuffers ----------------------------------------------------------------------

// Well below the ring's 87,000 draws.
constexpr int kDrawsPerFinish = 16384;

// One stream, one range, a declaration: what a mesh renderer's draw hands the device.
struct OneRangeDraw
{
    GfxBuffer* buffer;
    VertexDeclaration* declaration;
    VertexStreamSource stream;
    DrawBuffersRange range;

    explicit OneRangeDraw(GfxDevice& device)
    {
        GfxBufferDesc desc;
        desc.size = 1024;
        desc.target = kGfxBufferTargetVertex;
        buffer = device.CreateBuffer(desc, nullptr, 0);
        VertexChannelsInfo layout;
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kVertexFormatFloat, 3};
        declaration = device.GetVertexDeclaration(layout);
        stream = {buffer, 12};
        range.vertexCount = 3;
    }
    void Draw(GfxDevice& device)
    {
        ++range.firstVertex;
        device.DrawBuffers(nullptr, 2, &stream, 1, &range, 1, declaration, kShaderChannelMaskVertex);
    }
};

// Runs call on the main thread in the threaded mode with the render thread held in a present
// of the recording device (as a slow GPU holds it), which catches up outside the timing
// every callsPerFinish calls.
// done runs before the device goes.
template <class Call, class Done>
void WhileRenderThreadBusy(benchmark::State& state, int callsPerFinish, Call&& call, Done&& done)
{
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, MakeQuietRecordingDevice);
    GfxDevice* device = MakeThreadedDevice(kGfxRendererOpenGLCore);
    Semaphore gate;
    g_Recording->presentGate = &gate;
    device->PresentFrame();
    int sinceFinish = 0;
    for (auto _ : state)
    {
        call(*device);
        if (++sinceFinish == callsPerFinish)
        {
            state.PauseTiming();
            gate.Signal();
            device->FinishRendering();
            device->PresentFrame();
            sinceFinish = 0;
            state.ResumeTiming();
        }
    }
    gate.Signal();
    device->FinishRendering();
    g_Recording->presentGate = nullptr;
    done(*device);
    DestroyDevice(device);
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, nullptr);
    state.SetItemsProcessed(state.iterations());
}

template <class Call>
void WhileRenderThreadBusy(benchmark::State& state, int callsPerFinish, Call&& call)
{
    WhileRenderThreadBusy(state, callsPerFinish, call, [](GfxDevice&) {});
}

void DrawBuffersRenderThreadBusy(benchmark::State& state)
{
    std::optional<OneRangeDraw> draw;
    WhileRenderThreadBusy(
        state, kDrawsPerFinish,
        [&](GfxDevice& device) {
            if (!draw)
                draw.emplace(device);
            draw->Draw(device);
        },
        [&](GfxDevice& device) {
            if (draw)
                device.DeleteBuffer(draw->buffer);
        });
}

void DrawBuffersWhileReplaying(benchmark::State& state)
{
    GfxDevice* device = MakeThreadedDevice();
    OneRangeDraw draw(*device);
    // The render thread catches up now and then outside the timing, so that the main thread
    // is measured writing while it replays, never waiting for room in the ring.
    int sinceFinish = 0;
    for (auto _ : state)
    {
        draw.Draw(*device);
        if (++sinceFinish == kDrawsPerFinish)
        {
            state.PauseTiming();
            device->FinishRendering();
            sinceFinish = 0;
            state.ResumeTiming();
        }
    }
    device->DeleteBuffer(draw.buffer);
    DestroyDevice(device);
    state.SetItemsProcessed(state.iterations());
}

// The command's bytes: the id and its padding, the 40-byte block, one stream, one range.
void DrawCommandMemcpyAndBump(benchmark::State& state)
{
    constexpr std::size_t kCommandBytes = 8 + 40 + 16 + 32;
    std::vector<std::uint8_t> ring(8 * 1024 * 1024);
    alignas(8) std::uint8_t command[kCommandBytes] = {};
    std::size_t position = 0;
    for (auto _ : state)
    {
        command[0] = static_cast<std::uint8_t>(position);
        std::memcpy(ring.data() + position, command, kCommandBytes);
        position += kCommandBytes;
        if (position + kCommandBytes > ring.size())
            position = 0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- A two-stage pass -----------------------------------------------------------------

// A lit surface's pass: the vertex stage reads the object and view-projection matrices and
// the texture's scale and offset; the fragment stage the material's colours and factors, its
// two textures, and the light's colour, direction and shadow texture from the global sheet.
struct Pass
{
    clienttest::ScopedPassStageHooks hooks;
    PassStage vertex;
    PassStage fragment;
    Quellform::SubPrograms programs;
    ShaderPropertySheet material{kMemShader};
    ShaderPropertySheet global{kMemShader};

    Pass()
    {
        vertex.program.m_ImplType = kShaderVertex;
        vertex.parameters.AddMatrixParam("plenx_ObjectToWorld", 0, 1, kShaderParamFloat, 4, 4, -1, -1, nullptr);
        vertex.parameters.AddMatrixParam("plenx_MatrixVP", 64, 1, kShaderParamFloat, 4, 4, -1, -1, nullptr);
        vertex.parameters.AddVectorParam("_MainTex_ST", 128, 1, kShaderParamFloat, 4, -1, -1, nullptr);
        vertex.parameters.UpdatePrepareValuesMaximumBufferSize();
        fragment.program.m_ImplType = kShaderFragment;
        const char* materialVectors[] = {"_Color", "_EmissionColor", "_SpecColor", "_DetailParams"};
        for (int i = 0; i < 4; ++i)
            fragment.parameters.AddVectorParam(materialVectors[i], 16 * i, 1, kShaderParamFloat, 4, -1, -1, nullptr);
        const char* materialFloats[] = {"_Glossiness", "_Metallic", "_Cutoff", "_BumpScale"};
        for (int i = 0; i < 4; ++i)
            fragment.parameters.AddVectorParam(materialFloats[i], 64 + 4 * i, 1, kShaderParamFloat, 1, -1, -1, nullptr);
        fragment.parameters.AddVectorParam("_LightColor0", 80, 1, kShaderParamFloat, 4, -1, -1, nullptr);
        fragment.parameters.AddVectorParam("_LightDirection", 96, 1, kShaderParamFloat, 4, -1, -1, nullptr);
        fragment.parameters.AddTextureParam("_MainTex", 0, 0, false, kTexDim2D, nullptr);
        fragment.parameters.AddTextureParam("_BumpMap", 1, 1, false, kTexDim2D, nullptr);
        fragment.parameters.AddTextureParam("_ShadowMap", 2, 2, false, kTexDim2D, nullptr);
        fragment.parameters.UpdatePrepareValuesMaximumBufferSize();
        programs.programs[kShaderVertex] = vertex.AsSubProgram();
        programs.programs[kShaderFragment] = fragment.AsSubProgram();

        material.SetVector(FastPropertyName("_MainTex_ST"), Vector4f(1, 1, 0, 0));
        for (const char* name : materialVectors)
            material.SetVector(FastPropertyName(name), Vector4f(0.5f, 0.5f, 0.5f, 1));
        for (const char* name : materialFloats)
            material.SetFloat(FastPropertyName(name), 0.5f);
        material.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_MainTex"), TextureID(1), kTexDim2D, 0);
        material.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_BumpMap"), TextureID(2), kTexDim2D, 0);
        global.SetVector(FastPropertyName("_LightColor0"), Vector4f(1, 1, 1, 1));
        global.SetVector(FastPropertyName("_LightDirection"), Vector4f(0, 1, 0, 0));
        global.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_ShadowMap"), TextureID(3), kTexDim2D, 0);
    }
};

void SetShadersMainThreadThreaded(benchmark::State& state)
{
    Pass pass;
    WhileRenderThreadBusy(state, 4096, [&](GfxDevice& device) {
        device.SetShadersMainThread(pass.programs, &pass.material, &pass.global);
    });
}

void PrepareAndCopy(benchmark::State& state)
{
    Pass pass;
    // The same built-in values: the calling thread's device is the client.
    GfxDevice* device = MakeThreadedDevice();
    dynamic_array<std::uint8_t> values(kMemTempAlloc);
    std::vector<std::uint8_t> ring(8 * 1024 * 1024);
    std::size_t position = 0;
    for (auto _ : state)
    {
        values.resize_uninitialized(0);
        pass.vertex.parameters.PrepareValues(&pass.material, &pass.global, values);
        pass.fragment.parameters.PrepareValues(&pass.material, &pass.global, values);
        if (position + values.size() > ring.size())
            position = 0;
        std::memcpy(ring.data() + position, values.data(), values.size());
        position += values.size();
        benchmark::ClobberMemory();
    }
    DestroyDevice(device);
    state.SetItemsProcessed(state.iterations());
}

void DisplayListCall(benchmark::State& state)
{
    Pass pass;
    GfxDisplayList* list = nullptr;
    WhileRenderThreadBusy(state, 4096, [&](GfxDevice& device) {
        if (list == nullptr)
        {
            // Recorded at the first call, as the material pass cache records it.
            if (device.BeginRecording())
            {
                device.SetShadersMainThread(pass.programs, &pass.material, &pass.global);
                device.EndRecording(&list, pass.global);
            }
            return;
        }
        list->Call(pass.global);
    });
    if (list != nullptr)
        list->Release();
    else
        state.SkipWithError("the pass was not kept as a display list");
}

bool SilenceConsole(LogType, const char*, va_list)
{
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    RuntimeInitialize();
    SetLogEntryHandler(SilenceConsole);
    benchmark::RegisterBenchmark("RenderThreadDraws/DrawBuffers/Client", DrawBuffersRenderThreadBusy);
    benchmark::RegisterBenchmark("RenderThreadDraws/DrawBuffers/ClientWhileReplaying", DrawBuffersWhileReplaying);
    benchmark::RegisterBenchmark("RenderThreadDraws/DrawBuffers/MemcpyAndBump", DrawCommandMemcpyAndBump);
    benchmark::RegisterBenchmark("RenderThreadDraws/SetShaders/Client", SetShadersMainThreadThreaded);
    benchmark::RegisterBenchmark("RenderThreadDraws/SetShaders/PrepareAndCopy", PrepareAndCopy);
    benchmark::RegisterBenchmark("RenderThreadDraws/SetShaders/DisplayListCall", DisplayListCall);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetLogEntryHandler(nullptr);
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    RuntimeCleanup();
    return 0;
}
