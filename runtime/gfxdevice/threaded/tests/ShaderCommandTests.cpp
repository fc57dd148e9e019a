// The shader side through the client: textures, samplers, property sheets, passes with their
// prepared values, GPU programs and constant buffers reach the real device with the same
// calls and bytes in every threading mode; shared sheets are released on the render thread.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/GraphicsHelperStandIn.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/jobs/JobFence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace
{
using clienttest::ClientTest;
using clienttest::EffectCalls;
using gfxtest::DeviceCall;
using Quellform::FastPropertyName;

// What a sub-program gives a device, without the shader runtime.
struct FakeSubProgram
{
    // The program the hook returns for this sub-program; it is null unless SetUp sets it.
    GpuProgram* program = nullptr;
    GpuProgramParameters parameters;
};
// The pass stores FakeSubProgram addresses cast to SubProgram, and this hook casts them back; it
// is only valid for pointers made that way in SetUp.
GpuProgram* FakeGpuProgram(const Quellform::SubProgram* subProgram)
{
    return reinterpret_cast<const FakeSubProgram*>(subProgram)->program;
}
// Returns the address of the fake's own parameters, so they must outlive every use, which holds
// because they are fixture members.
const GpuProgramParameters* FakeParameters(const Quellform::SubProgram* subProgram)
{
    return &reinterpret_cast<const FakeSubProgram*>(subProgram)->parameters;
}

// A sheet that reports the thread it was destroyed on.
std::atomic<int> s_SheetsDestroyed{0};
// The counter is atomic because the destructor may run on the render thread while the test thread
// reads the count.
class CountedSheet : public ShaderPropertySheet
{
public:
    CountedSheet() : ShaderPropertySheet(kMemShader) {}
    ~CountedSheet() override { s_SheetsDestroyed.fetch_add(1); }
};

class ShaderCommandTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // The hooks are installed before the pass is built, so any device that reads the
        // sub-programs gets the fakes.
        Quellform::g_GetSubProgramGpuProgram = FakeGpuProgram;
        Quellform::g_GetSubProgramParameters = FakeParameters;
        m_VertexProgram.m_ImplType = kShaderVertex;
        m_CombinedProgram.m_ImplType = kGpuProgramImplCombined;
        m_Vertex.program = &m_VertexProgram;
        m_Vertex.parameters.AddVectorParam("_Color", 0, 1, kShaderParamFloat, 4, -1, -1, nullptr);
        // The vertex stage has two float4 parameters at offsets 0 and 16 and one sampler.
        m_Vertex.parameters.AddVectorParam("_Global", 16, 1, kShaderParamFloat, 4, -1, -1, nullptr);
        m_Vertex.parameters.AddSamplerParam(GfxSamplerParam{0x1D, 2});
        // The maximum buffer size is recomputed only after all parameters are added, so it covers
        // every one of them.
        m_Vertex.parameters.UpdatePrepareValuesMaximumBufferSize();
        // The fragment stage uses the combined program; the active-stage test relies on this to
        // make both stages active.
        m_Fragment.program = &m_CombinedProgram;
        m_Fragment.parameters.AddMatrixParam("_Matrix", 0, 1, kShaderParamFloat, 4, 4, -1, -1, nullptr);
        m_Fragment.parameters.UpdatePrepareValuesMaximumBufferSize();
        m_Pass.programs[kShaderVertex] = reinterpret_cast<Quellform::SubProgram*>(&m_Vertex);
        // Both pass entries point at fixture members cast to SubProgram, so the pass is only valid
        // while the fixture lives.
        m_Pass.programs[kShaderFragment] = reinterpret_cast<Quellform::SubProgram*>(&m_Fragment);
    }
    void TearDown() override
    {
        ClientTest::TearDown();
        // The hooks are cleared after the base teardown, so nothing calls into this fixture's
        // members once they are gone.
        Quellform::g_GetSubProgramGpuProgram = nullptr;
        Quellform::g_GetSubProgramParameters = nullptr;
    }

    GpuProgram m_VertexProgram;
    GpuProgram m_CombinedProgram;
    FakeSubProgram m_Vertex;
    FakeSubProgram m_Fragment;
    Quellform::SubPrograms m_Pass;
};

// What the renderer does to apply a pass: a back end that takes prepared values gets them,
// every other device (the client) gets the sub-programs.
void ApplyPass(GfxDevice& device, const Quellform::SubPrograms& pass, const ShaderPropertySheet* local,
               const ShaderPropertySheet* global)
{
    // TakesThreadableShaders picks the path: a back end that takes prepared values gets them from
    // GraphicsHelper, while any other device, the client included, gets the sub-programs and
    // sheets.
    if (device.TakesThreadableShaders())
        GraphicsHelper::SetShaders(static_cast<GfxThreadableDevice&>(device), pass, local, global);
    else
        device.SetShadersMainThread(pass, local, global);
}

struct Script
{
    const char* name;
    std::function<void(GfxDevice&, const Quellform::SubPrograms&)> run;
};

// Each script runs once in every threading mode, and the three call logs of the real device must
// be equal.
const Script kScripts[] = {
    {"textures and samplers",
     [](GfxDevice& device, const Quellform::SubPrograms&) {
         GfxTextureParam textures[2];
         textures[0].textureIndex = 3;
         textures[0].samplerIndex = 1;
         textures[0].texture = TextureID(41);
         textures[1].textureIndex = 5;
         textures[1].multisampled = true;
         textures[1].texture = TextureID(42);
         device.SetTextures(kShaderFragment, 2, textures);
         textures[0].texture = TextureID(99); // the call took its copy
         // A zero count with a null array must reach the device the same way in every mode.
         device.SetTextures(kShaderVertex, 0, nullptr);
         const GfxSamplerParam samplers[3] = {{0x11, 0}, {0x22, 1}, {0x33, 7}};
         device.SetSamplers(kShaderFragment, 3, samplers);
     }},
    {"property sheets",
     [](GfxDevice& device, const Quellform::SubPrograms&) {
         ShaderPropertySheet copied(kMemShader);
         copied.SetFloat(FastPropertyName("_Cutoff"), 0.5f);
         copied.SetVector(FastPropertyName("_Color"), Vector4f(1, 2, 3, 4));
         device.SetShaderPropertiesCopied(copied);
         copied.SetFloat(FastPropertyName("_Cutoff"), 0.75f); // the render thread never sees this
         // The shared sheet is created through PLX_NEW and released right after the call, so the
         // device can only reach it through a reference taken by the call.
         ShaderPropertySheet* shared = PLX_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
         shared->SetVector(FastPropertyName("_Tint"), Vector4f(5, 6, 7, 8));
         device.SetShaderPropertiesShared(*shared);
         shared->Release();
     }},
    {"passes",
     [](GfxDevice& device, const Quellform::SubPrograms& pass) {
         ShaderPropertySheet local(kMemShader);
         local.SetVector(FastPropertyName("_Color"), Vector4f(0.25f, 0.5f, 0.75f, 1));
         ShaderPropertySheet global(kMemShader);
         global.SetVector(FastPropertyName("_Global"), Vector4f(9, 8, 7, 6));
         Matrix4x4f matrix;
         // The matrix holds 0 to 15 in storage order, which makes every element distinct in the
         // logged bytes.
         for (int i = 0; i < 16; ++i)
             matrix.GetPtr()[i] = static_cast<float>(i);
         global.SetMatrix(FastPropertyName("_Matrix"), matrix);
         ApplyPass(device, pass, &local, &global);
         // After the first pass is applied, _Color changes, so the second pass must log the new
         // values, not those of the first.
         local.SetVector(FastPropertyName("_Color"), Vector4f(-1, -2, -3, -4));
         ApplyPass(device, pass, &local, &global);
         // An empty pass with no sheets is applied last and must be logged the same way in every
         // mode.
         ApplyPass(device, Quellform::SubPrograms(), nullptr, nullptr);
     }},
    {"constant buffers",
     [](GfxDevice& device, const Quellform::SubPrograms&) {
         const std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
         // A 6-byte upload, followed by a null, zero-size upload for the next key.
         device.UpdateConstantBuffer(CbKey(7, 6), data, sizeof(data));
         device.UpdateConstantBuffer(CbKey(8, 16), nullptr, 0);
         const CbKey keys[2] = {CbKey(1, 64), CbKey(2, 128)};
         const CbKey replacements[2] = {CbKey(3, 256), CbKey(4, 512)};
         device.AdjustInstancingConstantBufferBindings(keys, replacements, 2, 9);
         void* blocks[2] = {};
         std::size_t sizes[2] = {8, 12};
         // The mapped blocks are filled with distinct bytes, 0xA1 for the first and 0xB2 for the
         // second, so the resulting uploads can be told apart in the log.
         device.MapConstantBuffers(blocks, keys, sizes, 2);
         std::memset(blocks[0], 0xA1, 8);
         std::memset(blocks[1], 0xB2, 12);
         JobFence fence;
         device.UnmapConstantBuffers(fence, blocks, keys, sizes, 2);
         // An unmap with zero count and null arrays must also behave the same in every mode.
         device.UnmapConstantBuffers(fence, nullptr, nullptr, nullptr, 0);
     }},
    {"programs",
     [](GfxDevice& device, const Quellform::SubPrograms&) {
         dynamic_array<std::uint8_t> blob(kMemDynamicArray);
         blob.push_back(1);
         blob.push_back(2);
         CreateGpuProgramOutput output;
         // The program is created and destroyed in one script, so each mode's log holds both
         // calls.
         GpuProgram* program = device.CreateGpuProgram(static_cast<ShaderGpuProgramType>(3), blob, output);
         EXPECT_NE(program, nullptr);
         device.DestroyGpuProgram(program);
     }},
};

TEST_F(ShaderCommandTest, EveryModeGivesTheRealDeviceTheSameShaderCallsWithTheSameBytes)
{
    for (const Script& script : kScripts)
    {
        std::vector<DeviceCall> logs[3];
        const GfxThreadingMode modes[3] = {kGfxThreadingModeDirect, kGfxThreadingModeNonThreadedClient,
                                           kGfxThreadingModeThreaded};
        for (int i = 0; i < 3; ++i)
        {
            // Capturing stdout keeps the device-creation lines out of the test output.
            testing::internal::CaptureStdout();
            GfxDevice& device = MakeDevice(modes[i]);
            testing::internal::GetCapturedStdout();
            script.run(device, m_Pass);
            // FinishRendering makes the threaded mode replay everything before its log is read.
            device.FinishRendering();
            logs[i] = EffectCalls(m_Recording->GetCallLog());
            // Behind a render thread the client maps the blocks itself and the device gets
            // the uploads: those must match, not the mapping calls.
            std::erase_if(logs[i], [](const DeviceCall& call) {
                return call.name == "MapConstantBuffers" || call.name == "UnmapConstantBuffers";
            });
        }
        // The direct log must not be empty, since three empty logs would also compare equal.
        ASSERT_FALSE(logs[0].empty()) << script.name;
        EXPECT_EQ(logs[1], logs[0]) << script.name << ": mode 1";
        EXPECT_EQ(logs[2], logs[0]) << script.name << ": mode 2";
    }
}

TEST_F(ShaderCommandTest, ASharedSheetReleasedRightAfterTheCallIsFreedByTheRenderThreadAfterItsUse)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    // Hold the render thread so that the caller's release comes first.
    client.AcquireThreadOwnership();
    client.ReleaseThreadOwnership();
    s_SheetsDestroyed = 0;
    // A CountedSheet, so the test can see on which side of FinishRendering the sheet is destroyed.
    CountedSheet* sheet = PLX_NEW(CountedSheet, kMemShader)();
    sheet->SetFloat(FastPropertyName("_Alpha"), 0.5f);
    Semaphore gate;
    m_Recording->presentGate = &gate;
    client.PresentFrame(); // the render thread waits in this present
    client.SetShaderPropertiesShared(*sheet);
    // The caller's reference is dropped while the render thread is still blocked, so a destruction
    // count of zero shows the client holds its own reference.
    sheet->Release();
    EXPECT_EQ(s_SheetsDestroyed.load(), 0) << "the render thread still holds its reference";
    gate.Signal();
    client.FinishRendering();
    m_Recording->presentGate = nullptr;
    // One destruction after FinishRendering: the render thread dropped the last reference once it
    // was done with the sheet.
    EXPECT_EQ(s_SheetsDestroyed.load(), 1);
    ASSERT_EQ(m_Recording->sharedSheetRefCounts.size(), 1u);
    // The device saw a count of 1 during use, meaning only the client's reference was left by
    // then.
    EXPECT_EQ(m_Recording->sharedSheetRefCounts[0], 1) << "the sheet was alive while the device used it";
}

TEST_F(ShaderCommandTest, AnEmptySheetReachesNeitherTheStreamNorTheRealDevice)
{
    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
    {
        testing::internal::CaptureStdout();
        GfxDeviceClient& client = MakeClient(mode);
        testing::internal::GetCapturedStdout();
        ShaderPropertySheet empty(kMemShader);
        client.SetShaderPropertiesCopied(empty);
        client.SetShaderPropertiesShared(empty);
        // A reference count of 1 shows that the shared call kept no reference to the empty sheet.
        EXPECT_EQ(empty.GetRefCount(), 1);
        client.FinishRendering();
        // The raw log is used here, not EffectCalls, so not even a bracketing call may appear
        // besides FinishRendering.
        EXPECT_EQ(clienttest::CallNames(m_Recording->GetCallLog()), std::vector<std::string>{"FinishRendering"});
    }
}

TEST_F(ShaderCommandTest, ThePassSetsTheActiveStagesOnTheClient)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    client.SetShadersMainThread(m_Pass, nullptr, nullptr);
    EXPECT_TRUE(client.IsShaderActive(kShaderVertex));
    // The combined program is set on the vertex stage, yet it marks the fragment stage active too.
    EXPECT_TRUE(client.IsShaderActive(kShaderFragment)) << "a combined program makes both stages active";
    EXPECT_FALSE(client.IsShaderActive(kShaderGeometry));
    EXPECT_TRUE(client.GetCurrentContext().shadersSet);
    // An empty pass clears the active stages again.
    client.SetShadersMainThread(Quellform::SubPrograms(), nullptr, nullptr);
    EXPECT_FALSE(client.IsShaderActive(kShaderVertex));
    client.FinishRendering();
}

TEST_F(ShaderCommandTest, ProgramsMadeOnTheRealDeviceThreadNeverQueue)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    dynamic_array<std::uint8_t> blob(kMemDynamicArray);
    blob.push_back(7);
    CreateGpuProgramOutput output;
    // While the test thread holds ownership, CreateGpuProgram runs directly and leaves the program
    // queue empty.
    client.AcquireThreadOwnership();
    GpuProgram* program = client.CreateGpuProgram(static_cast<ShaderGpuProgramType>(3), blob, output);
    EXPECT_TRUE(client.GetWorker()->GetProgramQueue().IsEmpty());
    client.DestroyGpuProgram(program);
    client.ReleaseThreadOwnership();
    ASSERT_NE(program, nullptr);
    // Through the queue: the request waits for the render thread and leaves nothing behind.
    program = client.CreateGpuProgram(static_cast<ShaderGpuProgramType>(3), blob, output);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(client.GetWorker()->GetProgramQueue().IsEmpty());
    client.DestroyGpuProgram(program);
    client.FinishRendering();
}
} // namespace
