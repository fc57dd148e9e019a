// The shader asset and pass application, each beside the plain work it must stay close to:
// unpacking a shader's 1 MB platform blob (LZ4, its tables and entries checked) beside one
// raw LZ4_decompress_safe of the same block into a buffer of the same size; and applying a
// pass of two programs, four state objects and eight material properties on a recording
// device beside the same device calls made directly, and beside those calls with the
// variant look-ups and the property they need; and on Mesa's OpenGL device, a pass (one of
// two GLSL programs, a new colour each time) and a quad drawn per draw beside a
// hand-written glUseProgram, glUniform4f, glDrawArrays loop on the same context.
#include "bench/BenchGLDevice.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsHelperStandIn.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/math/Vector4f.h"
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

#include <EGL/egl.h>
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstring>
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
// ---- A pass and a quad per draw on Mesa ----

constexpr int kGLSize = 64;
// A quad over the middle of the target, as two triangles.
const float kQuad[18] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};

// One of the two programs, told apart by their colour's channel order.
std::string QuadBlob(int which)
{
    return std::string("#version 410\n#ifdef VERTEX\nin vec3 in_POSITION0;\n"
                       "void main() { gl_Position = vec4(in_POSITION0, 1.0); }\n#endif\n"
                       "#ifdef FRAGMENT\nuniform vec4 _Color;\nlayout(location = 0) out vec4 c;\n"
                       "void main() { c = _Color") +
           (which == 0 ? "" : ".bgra") + "; }\n#endif\n";
}

// A program made through the device with its layout, applied as the engine applies passes.
struct GLPass
{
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

    bool Make(GfxDevice& device, const std::string& blob)
    {
        CreateGpuProgramOutput output;
        output.name = "BenchQuad";
        output.m_Names = &names;
        dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
        bytes.assign(reinterpret_cast<const std::uint8_t*>(blob.data()),
                     reinterpret_cast<const std::uint8_t*>(blob.data()) + blob.size());
        program = device.CreateGpuProgram(static_cast<ShaderGpuProgramType>(6), bytes, output);
        params = output.m_Params;
        output.m_Params = nullptr;
        channels = static_cast<ShaderChannelMask>(output.channelMask);
        sub.program = program;
        sub.params = params;
        return program != nullptr && params != nullptr;
    }
    void Apply(GfxDevice& device, const ShaderPropertySheet& material)
    {
        Quellform::SubPrograms subPrograms;
        subPrograms.programs[kShaderVertex] = reinterpret_cast<Quellform::SubProgram*>(&sub);
        GraphicsHelper::SetShaders(static_cast<GfxThreadableDevice&>(device), subPrograms, &material, nullptr);
    }
    void Free(GfxDevice& device)
    {
        device.FinishRendering();
        if (program != nullptr)
            device.DestroyGpuProgram(program);
        if (params != nullptr)
            plx_delete(params, kMemDynamicArray);
    }
};

// The sub-program hooks the pass helper reads the programs through, for a benchmark's run.
struct ScopedQuadHooks
{
    ScopedQuadHooks()
    {
        Quellform::g_GetSubProgramGpuProgram = [](const Quellform::SubProgram* s) {
            return reinterpret_cast<const GLPass::Sub*>(s)->program;
        };
        Quellform::g_GetSubProgramParameters = [](const Quellform::SubProgram* s) {
            return reinterpret_cast<const GLPass::Sub*>(s)->params;
        };
    }
    ~ScopedQuadHooks()
    {
        Quellform::g_GetSubProgramGpuProgram = nullptr;
        Quellform::g_GetSubProgramParameters = nullptr;
    }
};

void APassAndAQuadPerDrawOnMesa(benchmark::State& state)
{
    benchgl::Session* session = benchgl::GetSession(state, kGfxThreadingModeDirect, kGLSize, kGLSize);
    if (session == nullptr)
        return;
    GfxDevice& device = *session->device;
    ScopedQuadHooks hooks;
    GLPass passes[2];
    if (!passes[0].Make(device, QuadBlob(0)) || !passes[1].Make(device, QuadBlob(1)))
    {
        passes[0].Free(device);
        passes[1].Free(device);
        return state.SkipWithError("the programs were not made");
    }
    GfxBufferDesc desc;
    desc.size = sizeof(kQuad);
    desc.target = kGfxBufferTargetVertex;
    desc.stride = 12;
    GfxBuffer* buffer = device.CreateBuffer(desc, kQuad, 0);
    VertexChannelsInfo channels;
    channels.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kVertexFormatFloat, 3};
    VertexDeclaration* declaration = device.GetVertexDeclaration(channels);
    const VertexStreamSource stream{buffer, 12};
    DrawBuffersRange range;
    range.vertexCount = 6;
    ShaderPropertySheet materials[2] = {ShaderPropertySheet(kMemTempAlloc), ShaderPropertySheet(kMemTempAlloc)};
    const Quellform::FastPropertyName color("_Color");
    std::uint32_t i = 0;
    for (auto _ : state)
    {
        const int which = static_cast<int>(i & 1);
        materials[which].SetVector(color, Vector4f(static_cast<float>(i & 255) / 255.0f, 0.5f, 0.25f, 1.0f));
        passes[which].Apply(device, materials[which]);
        device.DrawBuffers(nullptr, &stream, 1, &range, 1, declaration, passes[which].channels);
        ++i;
    }
    device.FinishRendering();
    device.DeleteBuffer(buffer);
    passes[0].Free(device);
    passes[1].Free(device);
}
BENCHMARK(APassAndAQuadPerDrawOnMesa);

// The reference: the same two programs' work written straight in GL on the same context.
void HandWrittenUseProgramUniformAndDrawArrays(benchmark::State& state)
{
    benchgl::Session* session = benchgl::GetSession(state, kGfxThreadingModeDirect, kGLSize, kGLSize);
    if (session == nullptr)
        return;
    GfxDeviceGLES& real = session->Real();
    real.BeforeDrawCall(); // the window's framebuffer bound, as for the device
    ApiGLES& api = real.GetApi();
    GLuint programs[2] = {0, 0};
    GLint locations[2] = {-1, -1};
    for (int p = 0; p < 2; ++p)
    {
        const char* vertex = "#version 410\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
        const std::string fragment = std::string("#version 410\nuniform vec4 _Color;\nlayout(location = 0) out vec4 c;\n"
                                                 "void main() { c = _Color") +
                                     (p == 0 ? "" : ".bgra") + "; }\n";
        GLuint vs = api.CreateShader(gl::kVertexShaderStage, vertex);
        GLuint fs = api.CreateShader(gl::kFragmentShaderStage, fragment.c_str());
        if (api.CheckShader(vs, false, 0) && api.CheckShader(fs, false, 0))
        {
            programs[p] = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
            api.LinkProgram(programs[p]);
            if (!api.CheckProgram(programs[p]))
                programs[p] = 0;
        }
        api.DeleteShader(vs);
        api.DeleteShader(fs);
        if (programs[p] != 0)
            locations[p] = api.glGetUniformLocation(programs[p], "_Color");
    }
    // The device's call table holds only the vector form: the plain entry point from EGL.
    using Uniform4f = void (*)(GLint, GLfloat, GLfloat, GLfloat, GLfloat);
    const Uniform4f uniform4f = reinterpret_cast<Uniform4f>(eglGetProcAddress("glUniform4f"));
    GLuint buffer = 0;
    api.glGenBuffers(1, &buffer);
    api.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    api.glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    api.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    api.glEnableVertexAttribArray(0);
    if (programs[0] == 0 || programs[1] == 0 || uniform4f == nullptr)
        state.SkipWithError("the raw programs were not made");
    else
    {
        std::uint32_t i = 0;
        for (auto _ : state)
        {
            const int which = static_cast<int>(i & 1);
            api.glUseProgram(programs[which]);
            uniform4f(locations[which], static_cast<float>(i & 255) / 255.0f, 0.5f, 0.25f, 1.0f);
            api.glDrawArrays(GL_TRIANGLES, 0, 6);
            ++i;
        }
        api.glFinish();
    }
    api.glDisableVertexAttribArray(0);
    api.glDeleteBuffers(1, &buffer);
    api.glUseProgram(0);
    for (GLuint program : programs)
        if (program != 0)
            api.glDeleteProgram(program);
    // The raw calls bypassed the device's binding cache: it learns GL's state again.
    api.Invalidate(*real.GetContextRegistry());
    real.InvalidateState();
}
BENCHMARK(HandWrittenUseProgramUniformAndDrawArrays);
} // namespace

int main(int argc, char** argv)
{
    RuntimeInitialize();
    Quellform::InitQuellform();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Quellform::CleanupQuellform();
    // The OpenGL session, started inside this runtime, ends it.
    benchgl::CurrentSession().reset();
    RuntimeCleanup();
    return 0;
}
