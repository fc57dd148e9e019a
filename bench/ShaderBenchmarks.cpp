// The shader asset and pass application, each beside the plain work it must stay close to:
// unpacking a shader's 1 MB platform blob (LZ4, its tables and entries checked) beside one
// raw LZ4_decompress_safe of the same block into a buffer of the same size; and applying a
// pass of two programs, four state objects and eight material properties on a recording
// device beside the same device calls made directly, and beside those calls with the
// variant look-ups and the property they need.
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/shaders/SerializedShader.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/ShaderPropertyLookup.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"
#include "runtime/shaders/shaderimpl/tests/ShaderRuntimeTestHelpers.h"
#include "runtime/shaders/tests/GpuProgramBlobWriter.h"
#include "runtime/utilities/Lz4Compressor.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <string>
#include <vector>

namespace
{
// ---- Platform blob ----

struct PackedBlob
{
    std::vector<std::uint8_t> blob;
    Quellform::ShaderPlatformTables tables{kMemDynamicArray};
};

// 64 entries of GLSL-like text, 16 KiB each.
const PackedBlob& OneMegabyteBlob()
{
    static const PackedBlob s_Packed = [] {
        PackedBlob packed;
        constexpr std::uint32_t kEntries = 64, kEntrySize = 16384;
        blobtest::BlobWriter w;
        w.Word(kEntries);
        for (std::uint32_t i = 0; i < kEntries; ++i)
            w.Word(4 + 8 * kEntries + i * kEntrySize).Word(kEntrySize);
        const std::string line = "uniform vec4 _Color; // the material's colour, scaled by the light\n";
        for (std::uint32_t i = 0; i < kEntries; ++i)
            for (std::uint32_t n = 0; n < kEntrySize; ++n)
                w.bytes.push_back(static_cast<std::uint8_t>(line[(n + i * 7) % line.size()] ^ (n % 251 == 0 ? i : 0)));
        packed.blob = w.bytes;
        const Lz4Compressor compressor;
        std::vector<std::uint8_t> out(compressor.CalculateCompressedBufferSize(packed.blob.size()));
        std::size_t size = out.size();
        (void)compressor.CompressMemory(packed.blob.data(), packed.blob.size(), out.data(), size, kCompressionLevelNormal);
        packed.tables.platforms.push_back(15);
        packed.tables.offsets.push_back(0);
        packed.tables.compressedLengths.push_back(static_cast<std::uint32_t>(size));
        packed.tables.decompressedLengths.push_back(static_cast<std::uint32_t>(packed.blob.size()));
        packed.tables.compressedBlob.assign(out.begin(), out.begin() + size);
        return packed;
    }();
    return s_Packed;
}

void ShaderUnpacksItsPlatformBlob(benchmark::State& state)
{
    const PackedBlob& packed = OneMegabyteBlob();
    // Outside the object registry, as the loading thread holds a shader being read.
    Shader shader(kMemShader, kProduceOnLoadingThread);
    for (auto _ : state)
    {
        shader.ReadPlatformTables(packed.tables);
        benchmark::DoNotOptimize(shader.GetPlatformBlob().data());
    }
    if (shader.GetPlatformBlob().size() != packed.blob.size())
        state.SkipWithError("the blob did not unpack");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packed.blob.size()));
}
BENCHMARK(ShaderUnpacksItsPlatformBlob);

void RawLz4DecompressOfTheSameBlock(benchmark::State& state)
{
    const PackedBlob& packed = OneMegabyteBlob();
    std::vector<std::uint8_t> out(packed.blob.size());
    for (auto _ : state)
    {
        const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.tables.compressedBlob.data()),
                                                 reinterpret_cast<char*>(out.data()),
                                                 static_cast<int>(packed.tables.compressedBlob.size()),
                                                 static_cast<int>(out.size()));
        benchmark::DoNotOptimize(produced);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packed.blob.size()));
}
BENCHMARK(RawLz4DecompressOfTheSameBlock);

// ---- Pass application ----

// A device whose calls record what they get and nothing more.
class BenchDevice : public shadertest::RecordingStateDevice
{
public:
    BenchDevice() : RecordingStateDevice(true) {}
};

struct ApplyFixture
{
    BenchDevice device;
    Quellform::Pass* pass = nullptr;
    ShaderPropertySheet material{kMemShader};
    ShaderPassContext context;
    std::uint32_t key = 0;

    ApplyFixture()
    {
        SetGfxDevice(&device);
        pass = shadertest::MakePass({});
        Quellform::ShaderState& state = pass->GetState();
        state.m_Blend.renderTargets[0].srcBlend.name.Init("_SrcBlend");
        state.m_Blend.renderTargets[0].destBlend.name.Init("_DstBlend");
        state.m_Depth.depthTest.name.Init("_ZTest");
        state.m_StencilRef.name.Init("_Ref");
        const char* const names[8] = {"_SrcBlend", "_DstBlend", "_ZTest", "_Ref", "_A", "_B", "_C", "_D"};
        for (int i = 0; i < 8; ++i)
            material.SetFloat(Quellform::FastPropertyName(names[i]), static_cast<float>(i % 4 + 1));
        dynamic_array<std::int32_t> list;
        state.FindPropsAffectingStateBlocks(&material, list);
        key = Quellform::ComputeStateBlockValuesHash(list, &material, &context.m_Properties);
        (void)state.AddDeviceStates(key, &material, &context.m_Properties);
        // Warm the variant caches.
        (void)pass->ApplyPass(key, &material, context, nullptr, 0, nullptr, nullptr, nullptr);
    }
    ~ApplyFixture()
    {
        pass->Release();
        SetGfxDevice(nullptr);
    }
};

void ApplyPassOnARecordingDevice(benchmark::State& state)
{
    ApplyFixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            fixture.pass->ApplyPass(fixture.key, &fixture.material, fixture.context, nullptr, 0, nullptr, nullptr, nullptr));
}
BENCHMARK(ApplyPassOnARecordingDevice);

void TheSameDeviceCallsMadeDirectly(benchmark::State& state)
{
    ApplyFixture fixture;
    // Through the calling thread's device, as pass application reaches it (no devirtualised calls).
    GfxDevice& device = *GetUncheckedGfxDevice();
    const Quellform::ShaderState::DeviceStates states = *fixture.pass->GetState().FindDeviceStates(fixture.key);
    Quellform::SubPrograms programs;
    programs.programs[kShaderVertex] = fixture.pass->GetState().GetProgram(kShaderVertex)->GetSubPrograms()[0];
    programs.programs[kShaderFragment] = fixture.pass->GetState().GetProgram(kShaderFragment)->GetSubPrograms()[0];
    for (auto _ : state)
    {
        device.AddSetPassStat();
        device.SetShadersMainThread(programs, &fixture.material, &fixture.context.m_Properties);
        device.ClearTransformState();
        device.SetBlendState(states.blend);
        device.SetDepthState(states.depth);
        device.SetRasterState(states.raster);
        device.SetStencilState(states.stencil, 4);
        benchmark::DoNotOptimize(programs.programs[kShaderVertex]->GetChannelMask());
    }
}
BENCHMARK(TheSameDeviceCallsMadeDirectly);

// The calls with the work they cannot do without: one hash of the keywords, the two stages'
// variant-cache hits and the stencil reference's property.
void TheSameCallsWithTheirVariantLookups(benchmark::State& state)
{
    ApplyFixture fixture;
    // Through the calling thread's device, as pass application reaches it (no devirtualised calls).
    GfxDevice& device = *GetUncheckedGfxDevice();
    const Quellform::ShaderState::DeviceStates states = *fixture.pass->GetState().FindDeviceStates(fixture.key);
    Quellform::Program& vertex = *fixture.pass->GetState().GetProgram(kShaderVertex);
    Quellform::Program& fragment = *fixture.pass->GetState().GetProgram(kShaderFragment);
    const Quellform::FastPropertyName ref("_Ref");
    for (auto _ : state)
    {
        const std::uint32_t hash = Quellform::ComputeShaderKeywordSetHash(fixture.context.m_Keywords);
        Quellform::ShaderSnippetResult result;
        Quellform::SubPrograms programs;
        programs.programs[kShaderVertex] =
            vertex.GetMatchingSubProgram(nullptr, nullptr, fixture.context.m_Keywords, hash, 6, nullptr, result);
        programs.programs[kShaderFragment] =
            fragment.GetMatchingSubProgram(nullptr, nullptr, fixture.context.m_Keywords, hash, 6, nullptr, result);
        const int stencilRef = static_cast<int>(
            *Quellform::shaderprops::GetFloat(&fixture.material, &fixture.context.m_Properties, ref).value);
        device.AddSetPassStat();
        device.SetShadersMainThread(programs, &fixture.material, &fixture.context.m_Properties);
        device.ClearTransformState();
        device.SetBlendState(states.blend);
        device.SetDepthState(states.depth);
        device.SetRasterState(states.raster);
        device.SetStencilState(states.stencil, stencilRef);
        benchmark::DoNotOptimize(programs.programs[kShaderVertex]->GetChannelMask());
    }
}
BENCHMARK(TheSameCallsWithTheirVariantLookups);
} // namespace

int main(int argc, char** argv)
{
    RuntimeInitialize();
    Quellform::InitQuellform();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Quellform::CleanupQuellform();
    RuntimeCleanup();
    return 0;
}
