// Immediate mode and display lists through the client: immediate calls and recorded passes
// reach the real device with the same calls and bytes as a pass applied afresh each time;
// each call of a list replays with its own values, also when calls queue up; patches never
// read outside the caller's sheet; a recording with a command that must not repeat runs
// once and is not kept.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GfxDisplayList.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/GraphicsHelperStandIn.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedDisplayList.h"
#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/gfxdevice/threaded/tests/FakePassStage.h"
#include "runtime/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using clienttest::CallNames;
using clienttest::ClientTest;
using clienttest::EffectCalls;
using clienttest::PassStage;
using gfxtest::DeviceCall;
using Quellform::FastPropertyName;

constexpr GfxThreadingMode kModes[3] = {kGfxThreadingModeDirect, kGfxThreadingModeNonThreadedClient,
                                        kGfxThreadingModeThreaded};

Matrix4x4f MatrixFrom(float first)
{
    Matrix4x4f matrix;
    for (int i = 0; i < 16; ++i)
        matrix.GetPtr()[i] = first + static_cast<float>(i);
    return matrix;
}

// A two-stage pass reading the material's tint, global floats, matrices, a texture and a
// buffer, a built-in matrix and a vector nobody sets.
class DisplayListTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        m_Vertex.program.m_ImplType = kShaderVertex;
        GpuProgramParameters& vertex = m_Vertex.parameters;
        vertex.AddVectorParam("_GlobalFloats", 0, 4, kShaderParamFloat, 1, -1, -1, nullptr);
        vertex.AddVectorParam("_Tint", 16, 1, kShaderParamFloat, 4, -1, -1, nullptr);
        vertex.AddVectorParam("_Absent", 32, 1, kShaderParamFloat, 4, -1, -1, nullptr);
        vertex.AddMatrixParam("plenx_MatrixV", 48, 1, kShaderParamFloat, 4, 4, -1, -1, nullptr);
        vertex.UpdatePrepareValuesMaximumBufferSize();
        m_Fragment.program.m_ImplType = kShaderFragment;
        GpuProgramParameters& fragment = m_Fragment.parameters;
        fragment.AddMatrixParam("_GlobalMatrices", 0, 2, kShaderParamFloat, 4, 4, -1, -1, nullptr);
        fragment.AddTextureParam("_GlobalTex", 3, 1, false, kTexDim2D, nullptr);
        fragment.AddBufferParam("_GlobalData", 2, nullptr);
        fragment.UpdatePrepareValuesMaximumBufferSize();
        m_Pass.programs[kShaderVertex] = m_Vertex.AsSubProgram();
        m_Pass.programs[kShaderFragment] = m_Fragment.AsSubProgram();
        m_Material.SetVector(FastPropertyName("_Tint"), Vector4f(0.5f, 0.25f, 1, 1));
    }
    // The global values of call n: two floats of the four the pass reads (the others read as
    // zeros), two matrices, a texture and a buffer, and the view matrix.
    void SetGlobals(GfxDevice& device, ShaderPropertySheet& global, int n)
    {
        global.Clear();
        const float floats[2] = {static_cast<float>(n), static_cast<float>(10 * n)};
        global.SetArrayProperty(FastPropertyName("_GlobalFloats"), ShaderPropertySheet::kFloat, floats, 2);
        const Matrix4x4f matrices[2] = {MatrixFrom(static_cast<float>(100 * n)), MatrixFrom(static_cast<float>(200 * n))};
        global.SetArrayProperty(FastPropertyName("_GlobalMatrices"), ShaderPropertySheet::kMatrix, matrices, 2);
        global.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_GlobalTex"), TextureID(40 + n), kTexDim2D, 0);
        global.SetComputeBuffer(FastPropertyName("_GlobalData"), ComputeBufferID(70 + n));
        device.SetViewMatrix(MatrixFrom(static_cast<float>(-n)));
    }

    // What the material pass cache does: the recorded list when there is one, else record
    // the pass where the device records, else apply it.
    void ApplyCached(GfxDevice& device, GfxDisplayList*& list, const ShaderPropertySheet& global)
    {
        if (list != nullptr)
        {
            list->Call(global);
            return;
        }
        if (device.BeginRecording())
        {
            device.SetShadersMainThread(m_Pass, &m_Material, &global);
            EXPECT_TRUE(device.EndRecording(&list, global));
            return;
        }
        GraphicsHelper::SetShaders(static_cast<GfxThreadableDevice&>(device), m_Pass, &m_Material, &global);
    }

    clienttest::ScopedPassStageHooks m_Hooks;
    PassStage m_Vertex;
    PassStage m_Fragment;
    Quellform::SubPrograms m_Pass;
    ShaderPropertySheet m_Material{kMemShader};
};

TEST_F(DisplayListTest, ImmediateCallsAndARecordedPassReachTheRealDeviceAsInTheDirectMode)
{
    ASSERT_TRUE(FastPropertyName("plenx_MatrixV").IsBuiltin());
    const std::function<void(GfxDevice&)> scripts[] = {
        [](GfxDevice& device) {
            device.ImmediateBegin(kPrimitiveTriangles, kShaderChannelMaskVertex | kShaderChannelMaskColor);
            device.ImmediateColor(1, 0.5f, 0.25f, 1);
            device.ImmediateNormal(0, 0, 1);
            device.ImmediateTexCoordAll(0.5f, 0.5f, 0);
            device.ImmediateTexCoord(1, 0.25f, 0.75f, 1);
            device.ImmediateVertex(0, 0, 0);
            device.ImmediateVertex(1, 0, 0);
            device.ImmediateVertex(0, 1, 0);
            device.ImmediateEnd();
        },
        [this](GfxDevice& device) {
            // Three applications of one pass with new global values each time.
            GfxDisplayList* list = nullptr;
            ShaderPropertySheet global(kMemShader);
            for (int n = 1; n <= 3; ++n)
            {
                SetGlobals(device, global, n);
                ApplyCached(device, list, global);
            }
            if (list != nullptr)
                list->Release();
        },
    };
    for (const auto& script : scripts)
    {
        std::vector<DeviceCall> logs[3];
        for (int i = 0; i < 3; ++i)
            logs[i] = RunScript(kModes[i], script);
        ASSERT_FALSE(logs[0].empty());
        EXPECT_EQ(logs[1], logs[0]) << "mode 1";
        EXPECT_EQ(logs[2], logs[0]) << "mode 2";
    }
}

TEST_F(DisplayListTest, CallsQueuedBeforeTheRenderThreadReachesThemReplayEachWithItsOwnValues)
{
    const std::function<void(GfxDevice&)> applyThrice = [this](GfxDevice& device) {
        ShaderPropertySheet global(kMemShader);
        for (int n = 1; n <= 3; ++n)
        {
            SetGlobals(device, global, n);
            GraphicsHelper::SetShaders(static_cast<GfxThreadableDevice&>(device), m_Pass, &m_Material, &global);
            if (n == 1)
                device.FinishRendering();
        }
    };
    const std::vector<DeviceCall> expected = RunScript(kGfxThreadingModeDirect, applyThrice);

    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    ShaderPropertySheet global(kMemShader);
    SetGlobals(client, global, 1);
    GfxDisplayList* list = nullptr;
    ApplyCached(client, list, global);
    ASSERT_NE(list, nullptr);
    client.FinishRendering(); // the recording's own run is done
    Semaphore gate;
    m_Recording->presentGate = &gate;
    client.PresentFrame(); // the render thread waits in this present
    for (int n = 2; n <= 3; ++n)
    {
        SetGlobals(client, global, n);
        list->Call(global);
    }
    EXPECT_EQ(list->GetRefCount(), 3) << "the owner's and one per queued call";
    list->Release(); // the render thread frees it after the last replay
    gate.Signal();
    client.FinishRendering();
    m_Recording->presentGate = nullptr;
    std::vector<DeviceCall> calls = EffectCalls(m_Recording->GetCallLog());
    std::erase_if(calls, [](const DeviceCall& call) { return call.name == "PresentFrame"; });
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(client.IsShaderActive(kShaderFragment));
}

TEST_F(DisplayListTest, APatchNeverReadsOutsideTheCallersSheet)
{
    // Recorded with the global values far into a large sheet, called with a sheet that holds
    // one value: what the recording located lies outside it, so it reads as missing: floats
    // and the buffer 0, the texture none, matrices the identity.
    PassStage stage;
    stage.program.m_ImplType = kShaderVertex;
    stage.parameters.AddVectorParam("_FarFloats", 0, 4, kShaderParamFloat, 1, -1, -1, nullptr);
    stage.parameters.AddMatrixParam("_FarMatrix", 16, 2, kShaderParamFloat, 4, 4, -1, -1, nullptr);
    stage.parameters.AddTextureParam("_FarTex", 0, 0, false, kTexDim2D, nullptr);
    stage.parameters.AddBufferParam("_FarData", 0, nullptr);
    stage.parameters.UpdatePrepareValuesMaximumBufferSize();
    Quellform::SubPrograms pass;
    pass.programs[kShaderVertex] = stage.AsSubProgram();

    ShaderPropertySheet large(kMemShader);
    const std::vector<Matrix4x4f> filler(64, MatrixFrom(1));
    large.SetArrayProperty(FastPropertyName("_Filler"), ShaderPropertySheet::kMatrix, filler.data(), filler.size());
    const float floats[4] = {1, 2, 3, 4};
    large.SetArrayProperty(FastPropertyName("_FarFloats"), ShaderPropertySheet::kFloat, floats, 4);
    const Matrix4x4f far[2] = {MatrixFrom(5), MatrixFrom(6)};
    large.SetArrayProperty(FastPropertyName("_FarMatrix"), ShaderPropertySheet::kMatrix, far, 2);
    large.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_FarTex"), TextureID(9), kTexDim2D, 0);
    large.SetComputeBuffer(FastPropertyName("_FarData"), ComputeBufferID(8));
    ShaderPropertySheet small(kMemShader);
    small.SetFloat(FastPropertyName("_Other"), 7.0f);

    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
    {
        testing::internal::CaptureStdout();
        GfxDeviceClient& client = MakeClient(mode);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(client.BeginRecording());
        client.SetShadersMainThread(pass, nullptr, &large);
        GfxDisplayList* list = nullptr;
        ASSERT_TRUE(client.EndRecording(&list, large));
        client.FinishRendering();
        m_Recording->ClearCallLog();
        list->Call(small);
        list->Release();
        client.FinishRendering();

        // As prepared from a sheet without any of the values, but for the matrices: after the
        // float record (a header and four floats) and the matrix record's header.
        ShaderPropertySheet none(kMemShader);
        dynamic_array<std::uint8_t> missing(kMemDynamicArray);
        stage.parameters.PrepareValues(nullptr, &none, missing);
        Matrix4x4f identity;
        identity.SetIdentity();
        for (int i = 0; i < 2; ++i)
            std::memcpy(missing.data() + 24 + i * sizeof(Matrix4x4f), identity.GetPtr(), sizeof(Matrix4x4f));
        const std::vector<DeviceCall> calls = EffectCalls(m_Recording->GetCallLog());
        ASSERT_EQ(CallNames(calls), (std::vector<std::string>{"SetShadersThreadable", "FinishRendering"}));
        // The vertex stage's values follow the program and layout addresses of two stages.
        const std::vector<std::uint8_t>& bytes = calls[0].arguments;
        ASSERT_EQ(bytes.size(), 6 * 16 + missing.size());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 32, bytes.begin() + 32 + static_cast<std::ptrdiff_t>(missing.size())),
                  std::vector<std::uint8_t>(missing.begin(), missing.end()))
            << "mode " << mode;
    }
}

TEST_F(DisplayListTest, AnEmptyRecordingReplaysNothingAndHandsBackItsStencilReference)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    ShaderPropertySheet sheet(kMemShader);
    client.SetStencilRefWhenStencilWasSkipped(5);
    ASSERT_TRUE(client.BeginRecording());
    GfxDisplayList* empty = nullptr;
    ASSERT_TRUE(client.EndRecording(&empty, sheet));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(static_cast<ThreadedDisplayList*>(empty)->GetSize(), 4u) << "the end command alone";
    EXPECT_EQ(client.GetStencilRefWhenStencilWasSkipped(), 0);

    ASSERT_TRUE(client.BeginRecording());
    client.SetStencilRefWhenStencilWasSkipped(3);
    client.SetViewport(RectInt(1, 2, 3, 4));
    GfxDisplayList* stencil = nullptr;
    ASSERT_TRUE(client.EndRecording(&stencil, sheet));
    client.SetStencilRefWhenStencilWasSkipped(9);
    stencil->Call(sheet);
    EXPECT_EQ(client.GetStencilRefWhenStencilWasSkipped(), 3);
    empty->Call(sheet);
    EXPECT_EQ(client.GetStencilRefWhenStencilWasSkipped(), 0);
    empty->Release();
    stencil->Release();
    client.FinishRendering();
    EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())),
              (std::vector<std::string>{"SetViewport", "SetViewport", "FinishRendering"}));
}

TEST_F(DisplayListTest, ARecordingWithACommandThatMustNotRepeatRunsOnceAndIsNotKept)
{
    // Without a render thread a release reaches the real device at once even while a list is
    // recorded; with one it is recorded.
    const std::function<void(GfxDevice&, GfxBuffer*&)> sideEffects[] = {
        [](GfxDevice& device, GfxBuffer*& buffer) {
            GfxBufferDesc desc;
            desc.size = 16;
            desc.target = kGfxBufferTargetVertex;
            buffer = device.CreateBuffer(desc, nullptr, 0);
        },
        [](GfxDevice& device, GfxBuffer*& buffer) {
            const std::uint8_t data[16] = {1, 2, 3};
            device.SetComputeBufferData(buffer, data, sizeof(data), 0);
        },
        // A call that waits for its answer is answered at once, ahead of the recording.
        [](GfxDevice& device, GfxBuffer*&) {
            std::uint8_t pixels[2 * 2 * 4];
            EXPECT_TRUE(device.CaptureScreenshot(0, 0, 2, 2, pixels));
        },
        [](GfxDevice& device, GfxBuffer*&) {
            SharedMeshDataBase* mesh = PLX_NEW(SharedMeshDataBase, kMemVertexData)(kMemVertexData);
            device.ReleaseSharedMeshData(mesh);
        },
    };
    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
    {
        testing::internal::CaptureStdout();
        GfxDeviceClient& client = MakeClient(mode);
        testing::internal::GetCapturedStdout();
        GfxBuffer* buffer = nullptr;
        ShaderPropertySheet sheet(kMemShader);
        for (const auto& sideEffect : sideEffects)
        {
            if (mode == kGfxThreadingModeNonThreadedClient && &sideEffect == &sideEffects[3])
                continue;
            ASSERT_TRUE(client.BeginRecording());
            client.SetViewport(RectInt(0, 0, 8, 8));
            sideEffect(client, buffer);
            GfxDisplayList* list = reinterpret_cast<GfxDisplayList*>(1);
            EXPECT_FALSE(client.EndRecording(&list, sheet));
            EXPECT_EQ(list, nullptr);
            client.FinishRendering();
            // Ran once, in order: the buffer exists, the viewport was set before it.
            EXPECT_NE(static_cast<ThreadedBuffer*>(buffer)->inner, nullptr);
        }
        std::vector<std::string> expected = {"SetViewport",          "CreateBuffer",    "FinishRendering",
                                             "SetViewport",          "SetComputeBufferData", "FinishRendering",
                                             "CaptureScreenshot",    "SetViewport",     "FinishRendering"};
        if (mode == kGfxThreadingModeThreaded)
            expected.insert(expected.end(), {"SetViewport", "ReleaseSharedMeshData", "FinishRendering"});
        EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())), expected) << "mode " << mode;
        client.DeleteBuffer(buffer);
    }
}
} // namespace
