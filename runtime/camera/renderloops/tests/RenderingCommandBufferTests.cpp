// Recording rendering command buffers: every command's bytes beside an independent struct
// packing, the stream read back record by record, what recording registers and owns, and
// the counts that are refused.
#include "runtime/camera/renderloops/RenderingCommandBuffer.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/camera/MeshRenderer.h"
#include "runtime/camera/RenderersStandIn.h"
#include "runtime/camera/renderloops/RenderingCommandBufferReader.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/shaders/ComputeShaderStandIn.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/Shader.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Quellform::FastPropertyName;

// The body does nothing; the plug-in rows record this function's address and compare it as a
// packed pointer.
void PluginEvent(int) {}
void PluginDataEvent(int, void*) {}

// Turns a number into a distinct pointer value for markers and compute buffers; the rows only
// compare these as packed pointer values.
template <typename T> T* FakePointer(std::uintptr_t value)
{
    return reinterpret_cast<T*>(value);
}

// The fields of one command as the peer packs them.
class Expect
{
public:
    Expect& I(std::int64_t v) { return Field("i", std::to_string(v)); }
    Expect& U(std::uint32_t v) { return Field("I", std::to_string(v)); }
    Expect& H(int v) { return Field("h", std::to_string(v)); }
    Expect& B(int v) { return Field("B", std::to_string(v)); }
    // Nine significant digits are enough for any float to round-trip exactly through text, so a
    // value packed from this text matches the recorded float bit for bit.
    Expect& F(float v)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(v));
        return Field("f", text);
    }
    // Pointers are written as their decimal integer value, for example FakePointer(0x1000) as
    // 4096.
    Expect& P(const void* p) { return Field("P", std::to_string(reinterpret_cast<std::uintptr_t>(p))); }
    // A function pointer does not convert implicitly to const void*, so these overloads cast the
    // plug-in callbacks before writing them like any other pointer.
    Expect& P(void (*p)(int)) { return P(reinterpret_cast<const void*>(p)); }
    Expect& P(void (*p)(int, void*)) { return P(reinterpret_cast<const void*>(p)); }
    // Writes the 16 floats in GetPtr order, which is their memory order, matching the 64 packed
    // bytes the stream header asserts for a matrix.
    Expect& M(const Matrix4x4f& m)
    {
        for (int i = 0; i < 16; ++i)
            F(m.GetPtr()[i]);
        return *this;
    }
    // Data after a payload is compared byte for byte as lowercase hex, two digits per byte with
    // the high nibble first; for example bytes {1, 2} become "0102".
    Expect& Data(const void* bytes, std::size_t size)
    {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (std::size_t i = 0; i < size; ++i)
        {
            const std::uint8_t b = static_cast<const std::uint8_t*>(bytes)[i];
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        return Field("d", hex);
    }
    // A render target's (index, type, name) triple.
    Expect& Target(int index, const RenderTextureParam& p) { return I(index).I(p.type).I(p.name.index); }

    // All fields of one command, in payload order, one per line.
    std::string text;

private:
    // Returns the object so the fields of a command chain in a single expression.
    Expect& Field(const char* kind, const std::string& value)
    {
        text += std::string(kind) + " " + value + "\n";
        return *this;
    }
};

// One row of the table: the command it records, the recording, and its expected fields.
struct Row
{
    // The ID the row expects to find at the start of its record when the stream is walked back.
    RenderCommandType id;
    // Runs against the one shared buffer, so each row's resolver, node and sheet indices depend on
    // the rows before it.
    std::function<void(RenderingCommandBuffer&)> record;
    // Fills in the fields the payload should hold, in order.
    std::function<void(Expect&)> expect;
};

// Walks one command's payload and data with the reader; false when it is cut short.
bool ReadOne(RenderingCommandBufferReader& reader, std::int32_t id)
{
    // True when the payload was read and, for a nonzero count, element times count bytes of data
    // follow it; a zero count reads no data.
    auto data = [&](auto* payload, std::size_t element, auto count) {
        return payload != nullptr && (count == 0 || reader.ReadData(element * static_cast<std::size_t>(count)) != nullptr);
    };
    // One case per command ID, each reading the payload type the stream header gives for it, so a
    // wrong alignment or size shows up as a wrong position below.
    switch (id)
    {
        case kRenderCommandDrawRenderer: return reader.ReadPayload<RenderCommandDrawRenderer>() != nullptr;
        case kRenderCommandDrawMesh: return reader.ReadPayload<RenderCommandDrawMesh>() != nullptr;
        case kRenderCommandDrawProcedural: return reader.ReadPayload<RenderCommandDrawProcedural>() != nullptr;
        case kRenderCommandDrawProceduralIndirect:
            return reader.ReadPayload<RenderCommandDrawProceduralIndirect>() != nullptr;
        case kRenderCommandDrawMeshInstanced: return reader.ReadPayload<RenderCommandDrawMeshInstanced>() != nullptr;
        case kRenderCommandDrawMeshInstancedIndirect:
            return reader.ReadPayload<RenderCommandDrawMeshInstancedIndirect>() != nullptr;
        case kRenderCommandSetComputeValueParam:
        {
            const auto* p = reader.ReadPayload<RenderCommandSetComputeValueParam>();
            // SetComputeValueParam is followed by byteCount single bytes.
            return data(p, 1, p != nullptr ? p->byteCount : 0);
        }
        case kRenderCommandSetComputeTextureParam:
            return reader.ReadPayload<RenderCommandSetComputeTextureParam>() != nullptr;
        case kRenderCommandSetComputeBufferParam: return reader.ReadPayload<RenderCommandSetComputeBufferParam>() != nullptr;
        case kRenderCommandDispatchCompute: return reader.ReadPayload<RenderCommandDispatchCompute>() != nullptr;
        case kRenderCommandCopyCounterValue: return reader.ReadPayload<RenderCommandCopyCounterValue>() != nullptr;
        case kRenderCommandSetRenderTarget: return reader.ReadPayload<RenderCommandSetRenderTarget>() != nullptr;
        case kRenderCommandSetRenderTargetMulti: return reader.ReadPayload<RenderCommandSetRenderTargetMulti>() != nullptr;
        case kRenderCommandSetRandomWriteTargetTexture:
            return reader.ReadPayload<RenderCommandSetRandomWriteTargetTexture>() != nullptr;
        case kRenderCommandSetRandomWriteTargetBuffer:
            return reader.ReadPayload<RenderCommandSetRandomWriteTargetBuffer>() != nullptr;
        // The record of ClearRandomWriteTargets is its ID alone, so there is nothing to read after
        // it.
        case kRenderCommandClearRandomWriteTargets: return true;
        case kRenderCommandSetViewport: return reader.ReadPayload<RenderCommandSetViewport>() != nullptr;
        case kRenderCommandCopyTexture: return reader.ReadPayload<RenderCommandCopyTexture>() != nullptr;
        case kRenderCommandBlit: return reader.ReadPayload<RenderCommandBlit>() != nullptr;
        case kRenderCommandClearRenderTarget: return reader.ReadPayload<RenderCommandClearRenderTarget>() != nullptr;
        case kRenderCommandGetTemporaryRT: return reader.ReadPayload<RenderCommandGetTemporaryRT>() != nullptr;
        case kRenderCommandReleaseTemporaryRT: return reader.ReadPayload<RenderCommandReleaseTemporaryRT>() != nullptr;
        case kRenderCommandSetGlobalFloat: return reader.ReadPayload<RenderCommandSetGlobalFloat>() != nullptr;
        case kRenderCommandSetGlobalVector: return reader.ReadPayload<RenderCommandSetGlobalVector>() != nullptr;
        case kRenderCommandSetGlobalMatrix: return reader.ReadPayload<RenderCommandSetGlobalMatrix>() != nullptr;
        case kRenderCommandSetGlobalTexture: return reader.ReadPayload<RenderCommandSetGlobalTexture>() != nullptr;
        case kRenderCommandSetGlobalBuffer: return reader.ReadPayload<RenderCommandSetGlobalBuffer>() != nullptr;
        case kRenderCommandSetGlobalFloatArray:
        case kRenderCommandSetGlobalVectorArray:
        case kRenderCommandSetGlobalMatrixArray:
        {
            // Element sizes follow the header's asserts: 4 bytes per float, 16 per Vector4f, 64
            // per Matrix4x4f.
            const std::size_t element = id == kRenderCommandSetGlobalFloatArray ? 4 : id == kRenderCommandSetGlobalVectorArray ? 16 : 64;
            const auto* p = reader.ReadPayload<RenderCommandSetGlobalArray>();
            return data(p, element, p != nullptr ? p->count : 0);
        }
        case kRenderCommandSetShaderKeyword: return reader.ReadPayload<RenderCommandSetShaderKeyword>() != nullptr;
        case kRenderCommandSetViewProjectionMatrices:
            return reader.ReadPayload<RenderCommandSetViewProjectionMatrices>() != nullptr;
        case kRenderCommandSetGlobalDepthBias: return reader.ReadPayload<RenderCommandSetGlobalDepthBias>() != nullptr;
        case kRenderCommandSetShadowSamplingMode: return reader.ReadPayload<RenderCommandSetShadowSamplingMode>() != nullptr;
        case kRenderCommandIssuePluginEvent: return reader.ReadPayload<RenderCommandIssuePluginEvent>() != nullptr;
        case kRenderCommandBeginSample:
        // Both profiler commands share one payload that holds the marker pointer.
        case kRenderCommandEndSample: return reader.ReadPayload<RenderCommandProfilerSample>() != nullptr;
        case kRenderCommandCreateGPUFence:
        // Both fence commands share one payload that holds the fence pointer and the stage.
        case kRenderCommandWaitOnGPUFence: return reader.ReadPayload<RenderCommandGPUFence>() != nullptr;
        case kRenderCommandGenerateMips: return reader.ReadPayload<RenderCommandGenerateMips>() != nullptr;
        case kRenderCommandIssuePluginEventAndData:
            return reader.ReadPayload<RenderCommandIssuePluginEventAndData>() != nullptr;
        case kRenderCommandIssuePluginCustomBlit: return reader.ReadPayload<RenderCommandIssuePluginCustomBlit>() != nullptr;
        case kRenderCommandIssuePluginCustomTextureUpdate:
            return reader.ReadPayload<RenderCommandIssuePluginCustomTextureUpdate>() != nullptr;
        // An unknown ID, including kRenderCommandCount and above, fails the walk.
        default: return false;
    }
}

// Sets up a null graphics device and one object of each kind the recorders name, destroyed again
// after each test.
class CommandBufferTest : public plenxtest::ObjectModelTest
{
protected:
    // Registers the classes with the object model before SetUp produces objects of them.
    void RegisterExtraClasses() override
    {
        RegisterClass<Shader>();
        RegisterClass<Material>();
        RegisterClass<Mesh>();
        RegisterClass<Renderer>();
        RegisterClass<MeshRenderer>();
        RegisterClass<Texture>();
        RegisterClass<Texture2D>();
        RegisterClass<RenderTexture>();
        RegisterClass<ComputeShader>();
    }
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The texture takes its device id from the device it is made on.
        SetRealGfxDevice(&m_Device);
        // Both the real and the current device pointers are set to the fixture's null device;
        // TearDown clears both.
        SetGfxDevice(&m_Device);
        m_Material = Object::Produce<Material>();
        m_Mesh = Object::Produce<Mesh>();
        m_Renderer = Object::Produce<MeshRenderer>();
        m_Texture = Object::Produce<Texture2D>();
        // A nonzero handle lets the CustomTextureUpdate row tell the texture's handle apart from
        // the 0 recorded without a texture.
        ASSERT_NE(m_Texture->GetTextureID().m_ID, 0u);
        m_RenderTexture = Object::Produce<RenderTexture>();
        m_Compute = Object::Produce<ComputeShader>();
    }
    void TearDown() override
    {
        // Destroys the objects before the devices are cleared, the reverse of the order in SetUp.
        for (Object* o : std::initializer_list<Object*>{m_Material, m_Mesh, m_Renderer, m_Texture, m_RenderTexture,
                                                        m_Compute})
            DestroySingleObject(o);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        ObjectModelTest::TearDown();
    }

    Material* m_Material = nullptr;
    Mesh* m_Mesh = nullptr;
    MeshRenderer* m_Renderer = nullptr;
    Texture2D* m_Texture = nullptr;
    RenderTexture* m_RenderTexture = nullptr;
    ComputeShader* m_Compute = nullptr;
    // A member, so the device stays valid from SetUp to TearDown.
    GfxDeviceNull m_Device{kMemGfxDevice};
};

// Records one command of each kind into a single buffer, has the peer script pack the same fields
// independently, and compares the streams byte for byte, then walks the stream back with the
// reader and checks what was registered.
TEST_F(CommandBufferTest, EveryCommandPacksLikeThePeerAndReadsBack)
{
    // The peer is a Python script, so the test is skipped where no interpreter is installed.
    if (!std::filesystem::exists(peertest::kPeerPython))
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const FastPropertyName nameA("_CmdA"), nameB("_CmdB"), tempRT("_CmdTemp");
    const int mat = m_Material->GetInstanceID();
    const int meshID = m_Mesh->GetInstanceID();
    const int cs = m_Compute->GetInstanceID();
    Matrix4x4f m;
    // Every element is distinct and not a whole number (0.5, 1.5, ..., 15.5), so a transposed or
    // shifted matrix cannot match.
    for (int i = 0; i < 16; ++i)
        m.GetPtr()[i] = 0.5f + static_cast<float>(i);
    Matrix4x4f m2 = m;
    // m2 differs from m in a single element, so rows recording m and rows recording m2 are told
    // apart.
    m2.Get(0, 3) = -9.25f;
    // One target of each kind: built-in, temporary by name, explicit render texture and explicit
    // texture.
    const RenderTextureParam builtin = RenderTextureParam::Builtin(kBuiltinRTCameraTarget);
    const RenderTextureParam temp = RenderTextureParam::Temporary(tempRT);
    const RenderTextureParam explicitRT = RenderTextureParam::Texture(m_RenderTexture->GetInstanceID());
    const RenderTextureParam explicitTex = RenderTextureParam::Texture(m_Texture->GetInstanceID());
    // A sheet with one float, so the draws that copy it have content to copy.
    ShaderPropertySheet props;
    props.SetFloat(nameB, 3.0f);
    // Six bytes is not a multiple of four, which tests the padding before the next record's ID.
    const std::uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    const float floats[3] = {1.0f, -2.0f, 3.5f};
    const Vector4f vectors[2] = {Vector4f(1, 2, 3, 4), Vector4f(5, 6, 7, 8)};
    const Matrix4x4f matrices[2] = {m, m2};
    const RenderTextureParam colors[2] = {explicitRT, temp};
    // The test's own reference; the two fence rows raise it to 3, and clearing the buffer brings
    // it back to 1.
    GPUFenceInternals* fence = PLX_NEW(GPUFenceInternals, kMemGfxDevice)(kMemGfxDevice);
    auto* marker = FakePointer<profiling::Marker>(0x5000);
    auto* bufferA = FakePointer<ComputeBuffer>(0x1000);
    auto* bufferB = FakePointer<ComputeBuffer>(0x2000);
    // Expected as I(1) in the fence rows.
    const auto stage = static_cast<SynchronisationStage>(1);

    // Resolver indices grow with each entry: materials, textures and render textures count
    // separately, as do nodes and sheets.
    const std::vector<Row> rows = {
        {kRenderCommandDrawRenderer, [&](auto& b) { b.AddDrawRenderer(m_Renderer, m_Material, 2, 70000); },
         [&](Expect& e) { e.I(0).H(2).H(32767).I(0); }}, // the pass keeps out of range
        {kRenderCommandDrawMesh, [&](auto& b) { b.AddDrawMesh(m, m_Mesh, m_Material, 1, -1, &props); },
         [&](Expect& e) { e.M(m).I(1).H(1).H(-1).I(0).I(1); }},
        {kRenderCommandDrawProcedural,
         [&](auto& b) { b.AddDrawProcedural(m, nullptr, 3, kPrimitiveLines, 300, 7, nullptr); },
         [&](Expect& e) { e.M(m).I(2).I(3).I(kPrimitiveLines).I(300).I(7).I(-1); }},
        {kRenderCommandDrawProceduralIndirect,
         [&](auto& b) { b.AddDrawProceduralIndirect(m2, m_Material, 0, kPrimitiveTriangles, ComputeBufferID(55), 16, &props); },
         [&](Expect& e) { e.M(m2).I(3).I(0).I(kPrimitiveTriangles).U(55).I(16).I(1); }},
        {kRenderCommandDrawMeshInstanced,
         [&](auto& b) { b.AddDrawMeshInstanced(m_Mesh, 0, m_Material, 1, matrices, 2, &props); },
         [&](Expect& e) { e.I(4).H(0).H(1).I(2).I(2); }},
        {kRenderCommandDrawMeshInstancedIndirect,
         [&](auto& b) { b.AddDrawMeshInstancedIndirect(m_Mesh, 3, m_Material, 2, ComputeBufferID(56), 32, nullptr); },
         [&](Expect& e) { e.I(5).H(3).H(2).U(56).I(32).I(-1).I(3); }},
        // Six data bytes: the next ID two bytes later, at the 4-byte boundary.
        {kRenderCommandSetComputeValueParam, [&](auto& b) { b.AddSetComputeValueParam(m_Compute, nameA, 6, six); },
         [&](Expect& e) { e.I(cs).I(nameA.index).I(6).Data(six, 6); }},
        {kRenderCommandSetComputeTextureParam, [&](auto& b) { b.AddSetComputeTextureParam(m_Compute, 4, nameB, temp); },
         [&](Expect& e) { e.I(cs).U(4).I(nameB.index).I(0).I(0).I(tempRT.index); }},
        {kRenderCommandSetComputeBufferParam,
         [&](auto& b) { b.AddSetComputeBufferParam(m_Compute, 1, nameA, ComputeBufferID(9)); },
         [&](Expect& e) { e.I(cs).U(1).I(nameA.index).U(9); }},
        {kRenderCommandDispatchCompute, [&](auto& b) { b.AddDispatchCompute(m_Compute, 2, 8, 4, 1); },
         [&](Expect& e) { e.I(cs).U(2).I(8).I(4).I(1).U(0).U(0); }},
        {kRenderCommandDispatchCompute, [&](auto& b) { b.AddDispatchCompute(nullptr, 3, ComputeBufferID(12), 24); },
         [&](Expect& e) { e.I(0).U(3).I(0).I(0).I(0).U(12).U(24); }},
        {kRenderCommandCopyCounterValue, [&](auto& b) { b.AddCopyCounterValue(bufferA, bufferB, 12); },
         [&](Expect& e) { e.P(bufferA).P(bufferB).U(12); }},
        {kRenderCommandSetRenderTarget, [&](auto& b) { b.AddSetRenderTarget(builtin, 1, kCubeFaceNY, 2); },
         [&](Expect& e) { e.Target(0, builtin).I(1).I(kCubeFaceNY).I(2); }},
        // Two colour targets: the six other slots hold name -1.
        {kRenderCommandSetRenderTargetMulti,
         [&](auto& b) { b.AddSetRenderTarget(2, colors, builtin, 0, kCubeFaceUnknown, 0); },
         [&](Expect& e) {
             // colorCount 2, then the colorRT slots: resolver indices 1 and 2 for the explicit and
             // temporary targets (index 0 went to the single SetRenderTarget row), and zeros for
             // the six unused slots.
             e.I(2).I(1).I(2);
             for (int i = 0; i < 6; ++i)
                 e.I(0);
             // The colorType slots: the two targets' types, then zeros.
             e.I(explicitRT.type).I(temp.type);
             for (int i = 0; i < 6; ++i)
                 e.I(0);
             // The colorName slots: the two names, then -1 for each unused slot.
             e.I(explicitRT.name.index).I(tempRT.index);
             for (int i = 0; i < 6; ++i)
                 e.I(-1);
             // The depth target takes render-texture index 3; then mipLevel 0, kCubeFaceUnknown
             // packed as -1, and depthSlice 0.
             e.Target(3, builtin).I(0).I(-1).I(0);
         }},
        {kRenderCommandSetRandomWriteTargetTexture, [&](auto& b) { b.AddSetRandomWriteTargetTexture(1, explicitRT); },
         [&](Expect& e) { e.I(1).I(4); }},
        {kRenderCommandSetRandomWriteTargetBuffer, [&](auto& b) { b.AddSetRandomWriteTargetBuffer(2, bufferA, true); },
         [&](Expect& e) { e.I(2).B(1).P(bufferA); }},
        {kRenderCommandClearRandomWriteTargets, [&](auto& b) { b.AddClearRandomWriteTargets(); }, [](Expect&) {}},
        {kRenderCommandSetViewport, [&](auto& b) { b.AddViewport(RectT<int>(1, 2, 640, 480)); },
         [&](Expect& e) { e.I(1).I(2).I(640).I(480); }},
        {kRenderCommandCopyTexture,
         [&](auto& b) { b.AddCopyTexture(explicitTex, 1, 2, 3, 4, 5, 6, temp, 7, 8, 9, 10, 4); },
         [&](Expect& e) {
             // Texture resolver indices: the explicit texture becomes entry 0 and the temporary
             // destination entry 1, each followed by its element, mip and coordinates; mode 4 is a
             // region.
             e.Target(0, explicitTex).I(1).I(2).I(3).I(4).I(5).I(6).Target(1, temp).I(7).I(8).I(9).I(10).I(4);
         }},
        {kRenderCommandBlit,
         [&](auto& b) { b.AddBlitRenderTarget(temp, builtin, nullptr, -1, Vector2f(2, 3), Vector2f(0.25f, 0.5f)); },
         [&](Expect& e) { e.Target(2, temp).Target(5, builtin).I(6).H(-1).F(2).F(3).F(0.25f).F(0.5f); }},
        {kRenderCommandClearRenderTarget,
         [&](auto& b) { b.AddClearRenderTarget(kGfxClearAll, ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), 1.0f, 5); },
         [&](Expect& e) { e.F(0.1f).F(0.2f).F(0.3f).F(0.4f).U(kGfxClearAll).F(1.0f).U(5); }},
        // Script temporaries: 0x82, then sRGB unless linear, random write, dynamic scale.
        {kRenderCommandGetTemporaryRT,
         [&](auto& b) {
             // Linear read/write without random write or dynamic scale leaves the flags at the
             // base 0x82; antiAliasing 1, volumeDepth 1 and bindMS 0 are what this overload packs.
             b.AddGetTempRT(tempRT, 256, 256, kRTFormatARGBHalf, kDepthFormatMin24bits_Stencil, kTextureFilterBilinear,
                            kRTReadWriteLinear, 1, false, kRTMemorylessNone, false);
         },
         [&](Expect& e) {
             // The last field, B(1), is vrUsageFromStereoMode, which the script overloads set.
             e.I(tempRT.index).I(256).I(256).I(1).I(1).I(0).I(kRTFormatARGBHalf).I(kDepthFormatMin24bits_Stencil);
             e.I(kTexDim2D).I(kShadowSamplingNone).I(0).U(0x82).I(0).I(kTextureFilterBilinear).B(1);
         }},
        {kRenderCommandGetTemporaryRT,
         [&](auto& b) {
             // sRGB with random write: comparing this row with the array row (sRGB with dynamic
             // scale) gives sRGB as 0x04 and random write as 0x10, so 0x82 + 0x04 + 0x10 = 0x96.
             b.AddGetTempRT(tempRT, 256, 256, kRTFormatARGB32, kDepthFormatNone, kTextureFilterPoint, kRTReadWriteSRGB,
                            4, true, kRTMemorylessDepth, false);
         },
         [&](Expect& e) {
             e.I(tempRT.index).I(256).I(256).I(4).I(1).I(0).I(kRTFormatARGB32).I(kDepthFormatNone);
             // The memoryless mode passes through; antiAliasing 4 is kept as given.
             e.I(kTexDim2D).I(kShadowSamplingNone).I(0).U(0x96).I(kRTMemorylessDepth).I(kTextureFilterPoint).B(1);
         }},
        {kRenderCommandGetTemporaryRT,
         [&](auto& b) {
             // The default read/write counts as sRGB and dynamic scale adds 0x400: 0x82 + 0x04 +
             // 0x400 = 0x486; the six slices go into volumeDepth and the dimension becomes a 2D
             // array.
             b.AddGetTempRTArray(nameA, 64, 32, 6, kRTFormatARGB32, kDepthFormatNone, kTextureFilterTrilinear,
                                 kRTReadWriteDefault, 1, false, true);
         },
         [&](Expect& e) {
             e.I(nameA.index).I(64).I(32).I(1).I(6).I(0).I(kRTFormatARGB32).I(kDepthFormatNone);
             e.I(kTexDim2DArray).I(kShadowSamplingNone).I(0).U(0x486).I(0).I(kTextureFilterTrilinear).B(1);
         }},
        {kRenderCommandGetTemporaryRT,
         [&](auto& b) {
             // Every field gets a distinct value, so a field packed into the wrong slot shows up.
             RenderTextureDesc desc;
             desc.width = 10;
             desc.height = 20;
             desc.antiAliasing = 2;
             desc.volumeDepth = 3;
             desc.bindMS = 4;
             desc.colorFormat = kRTFormatShadowMap;
             desc.depthFormat = kDepthFormatMin16bits_NoStencil;
             desc.dimension = kTexDimCube;
             desc.shadowSamplingMode = kShadowSamplingRawDepth;
             desc.vrUsage = kVRTextureUsageTwoEyes;
             desc.flags = 0x1234;
             desc.memoryless = kRTMemorylessMSAA;
             // With a full description, the fields, including flags 0x1234, are packed as given
             // rather than built from options.
             b.AddGetTempRT(nameB, desc, kTextureFilterPoint);
         },
         [&](Expect& e) {
             e.I(nameB.index).I(10).I(20).I(2).I(3).I(4).I(kRTFormatShadowMap).I(kDepthFormatMin16bits_NoStencil);
             e.I(kTexDimCube).I(kShadowSamplingRawDepth).I(kVRTextureUsageTwoEyes).U(0x1234).I(kRTMemorylessMSAA);
             // This overload packs vrUsageFromStereoMode as 0, unlike the script overloads.
             e.I(kTextureFilterPoint).B(0);
         }},
        {kRenderCommandReleaseTemporaryRT, [&](auto& b) { b.AddReleaseTempRT(tempRT); },
         [&](Expect& e) { e.I(tempRT.index); }},
        {kRenderCommandSetGlobalFloat, [&](auto& b) { b.AddSetGlobalFloat(nameA, 1.5f); },
         [&](Expect& e) { e.I(nameA.index).F(1.5f); }},
        {kRenderCommandSetGlobalVector, [&](auto& b) { b.AddSetGlobalVector(nameB, Vector4f(1, -2, 3, -4)); },
         [&](Expect& e) { e.I(nameB.index).F(1).F(-2).F(3).F(-4); }},
        {kRenderCommandSetGlobalMatrix, [&](auto& b) { b.AddSetGlobalMatrix(nameA, m2); },
         [&](Expect& e) { e.I(nameA.index).M(m2); }},
        {kRenderCommandSetGlobalTexture, [&](auto& b) { b.AddSetGlobalTexture(nameB, explicitTex); },
         [&](Expect& e) { e.I(nameB.index).Target(3, explicitTex); }},
        {kRenderCommandSetGlobalBuffer, [&](auto& b) { b.AddSetGlobalBuffer(nameA, ComputeBufferID(31)); },
         [&](Expect& e) { e.I(nameA.index).U(31); }},
        {kRenderCommandSetGlobalFloatArray, [&](auto& b) { b.AddSetGlobalFloatArray(nameA, floats, 3); },
         [&](Expect& e) { e.I(nameA.index).I(3).Data(floats, sizeof(floats)); }},
        {kRenderCommandSetGlobalVectorArray, [&](auto& b) { b.AddSetGlobalVectorArray(nameB, vectors, 2); },
         [&](Expect& e) { e.I(nameB.index).I(2).Data(vectors, sizeof(vectors)); }},
        {kRenderCommandSetGlobalMatrixArray, [&](auto& b) { b.AddSetGlobalMatrixArray(nameA, matrices, 2); },
         [&](Expect& e) { e.I(nameA.index).I(2).Data(matrices, sizeof(matrices)); }},
        {kRenderCommandSetGlobalFloatArray, [&](auto& b) { b.AddSetGlobalFloatArray(nameA, nullptr, 2); },
         [&](Expect& e) {
             // Null values are recorded as zeros: two floats give eight zero bytes after the
             // payload.
             const float zeros[2] = {};
             e.I(nameA.index).I(2).Data(zeros, sizeof(zeros));
         }},
        {kRenderCommandSetShaderKeyword, [&](auto& b) { b.AddSetShaderKeyword(26, true); },
         [&](Expect& e) { e.I(26).B(1); }},
        // A missing view is stored as the identity.
        {kRenderCommandSetViewProjectionMatrices, [&](auto& b) { b.AddSetViewProjectionMatrices(nullptr, &m); },
         [&](Expect& e) { e.M(m).M(Matrix4x4f::identity).B(1).B(0); }},
        {kRenderCommandSetGlobalDepthBias, [&](auto& b) { b.AddSetGlobalDepthBias(0.5f, 2.0f); },
         [&](Expect& e) { e.F(0.5f).F(2.0f); }},
        {kRenderCommandSetShadowSamplingMode, [&](auto& b) { b.AddSetShadowSamplingMode(explicitRT, kShadowSamplingRawDepth); },
         [&](Expect& e) { e.Target(6, explicitRT).I(kShadowSamplingRawDepth); }},
        {kRenderCommandIssuePluginEvent, [&](auto& b) { b.AddIssuePluginEvent(&PluginEvent, 7); },
         [&](Expect& e) { e.P(&PluginEvent).I(7); }},
        {kRenderCommandBeginSample, [&](auto& b) { b.AddBeginSample(marker); }, [&](Expect& e) { e.P(marker); }},
        {kRenderCommandEndSample, [&](auto& b) { b.AddEndSample(marker); }, [&](Expect& e) { e.P(marker); }},
        {kRenderCommandCreateGPUFence, [&](auto& b) { b.AddCreateGPUFence(fence, stage); },
         [&](Expect& e) { e.P(fence).I(1); }},
        {kRenderCommandWaitOnGPUFence, [&](auto& b) { b.AddWaitOnGPUFence(fence, stage); },
         [&](Expect& e) { e.P(fence).I(1); }},
        {kRenderCommandGenerateMips, [&](auto& b) { b.AddGenerateMips(m_RenderTexture); },
         [&](Expect& e) { e.I(m_RenderTexture->GetInstanceID()); }},
        {kRenderCommandIssuePluginEventAndData,
         [&](auto& b) { b.AddIssuePluginEventAndData(&PluginDataEvent, 8, bufferB); },
         [&](Expect& e) { e.P(&PluginDataEvent).I(8).P(bufferB); }},
        {kRenderCommandIssuePluginCustomBlit,
         [&](auto& b) { b.AddIssueCustomBlit(&PluginDataEvent, 3, temp, explicitRT, 11, 12); },
         [&](Expect& e) {
             // The custom blit packs instance IDs directly rather than resolver indices: the
             // temporary source has its name index and instance ID 0.
             e.P(&PluginDataEvent).U(3).I(temp.type).I(tempRT.index).I(0);
             // The explicit destination's name is recorded as -1 and its instance ID is recorded
             // as is.
             e.I(explicitRT.type).I(-1).I(explicitRT.instanceID).U(11).U(12);
         }},
        {kRenderCommandIssuePluginCustomTextureUpdate,
         [&](auto& b) { b.AddIssueCustomTextureUpdate(&PluginDataEvent, m_Texture, 99); },
         [&](Expect& e) { e.P(&PluginDataEvent).U(m_Texture->GetTextureID().m_ID).U(99); }},
    };

    // A buffer constructed directly rather than through Create, so no reference counting is
    // involved here.
    RenderingCommandBuffer buffer(kMemRenderer);
    std::string description;
    // Records every row in order and builds the peer's input: a "cmd <id>" line followed by that
    // row's field lines.
    for (const Row& row : rows)
    {
        row.record(buffer);
        Expect e;
        row.expect(e);
        // The row's numeric command ID goes into the description, which lets the peer know which
        // record it is packing.
        description += "cmd " + std::to_string(row.id) + "\n" + e.text;
    }

    // The description goes through a temporary file, and the peer's answer comes back on its
    // standard output.
    peertest::TempFolder folder;
    ASSERT_TRUE(peertest::WriteWholeFile(folder.File("commands.txt"),
                                         std::vector<std::uint8_t>(description.begin(), description.end())));
    // CTest runs the tests in the library's folder.
    std::string script = "tests/peers/command_buffer_peer.py";
    // Falls back to the script beside this source file when the working directory is not the
    // library folder.
    if (!std::filesystem::exists(script))
        script = (std::filesystem::path(__FILE__).parent_path() / "peers" / "command_buffer_peer.py").string();
    std::string out;
    // Runs the peer with the interpreter, the script and the description file, each path in single
    // quotes.
    std::FILE* pipe = popen((std::string(peertest::kPeerPython) + " '" + script + "' '" + folder.File("commands.txt") + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        out.append(chunk, n);
    // A failing peer fails the test and shows whatever it printed.
    ASSERT_EQ(pclose(pipe), 0) << out;
    std::istringstream lines(out);
    std::string expectedHex;
    // The first whitespace-separated token is the whole expected stream in hex; a start and an end
    // offset per row follow it.
    lines >> expectedHex;

    // Same encoding as Expect::Data, so the two strings compare directly.
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < buffer.GetCommandSize(); ++i)
    {
        hex += digits[buffer.GetCommandData()[i] >> 4];
        hex += digits[buffer.GetCommandData()[i] & 15];
    }
    // Lengths first, so the byte loop never reads past either string.
    ASSERT_EQ(hex.size(), expectedHex.size());
    // Byte by byte rather than as one string, so a failure names the first byte offset that
    // differs.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        ASSERT_EQ(hex.substr(i, 2), expectedHex.substr(i, 2)) << "stream byte " << i / 2;

    // The reader walks the same records the peer laid out.
    RenderingCommandBufferReader reader(buffer.GetCommandData(), buffer.GetCommandSize());
    for (const Row& row : rows)
    {
        std::size_t start = 0, end = 0;
        // The peer's offsets for this record: where its ID starts, and where its payload and data
        // end, before any padding.
        lines >> start >> end;
        std::int32_t id = -1;
        ASSERT_TRUE(reader.NextCommand(id));
        EXPECT_EQ(id, row.id);
        // The ID takes 4 bytes from the 4-aligned record start.
        EXPECT_EQ(reader.GetPosition(), start + 4);
        ASSERT_TRUE(ReadOne(reader, id)) << id;
        // For the six-byte compute value row, end is two bytes short of the next record, which
        // NextCommand skips by aligning.
        EXPECT_EQ(reader.GetPosition(), end) << id;
    }
    std::int32_t id = 0;
    // The stream ends with the last row: nothing is left that could be read as another ID.
    EXPECT_FALSE(reader.NextCommand(id));

    // What the commands registered, by instance ID.
    const std::vector<int> materials = {mat, mat, 0, mat, mat, mat, 0};
    ASSERT_EQ(buffer.GetMaterialResolver().size(), materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i)
        EXPECT_EQ(buffer.GetMaterialResolver().GetInstanceID(i), materials[i]) << i;
    // CopyTexture's source and destination, the blit's source and SetGlobalTexture's texture; the
    // temporary targets have instance ID 0.
    const std::vector<int> textures = {explicitTex.instanceID, 0, 0, explicitTex.instanceID};
    ASSERT_EQ(buffer.GetTextureResolver().size(), textures.size());
    for (std::size_t i = 0; i < textures.size(); ++i)
        EXPECT_EQ(buffer.GetTextureResolver().GetInstanceID(i), textures[i]) << i;
    // Seven render-texture entries: one SetRenderTarget, three from the multi-target row, the
    // random-write texture, the blit destination and SetShadowSamplingMode.
    EXPECT_EQ(buffer.GetRenderTextureResolver().size(), 7u);
    ASSERT_EQ(buffer.GetNodes().size(), 4u);
    // Node 0 is DrawRenderer's renderer, with no mesh.
    EXPECT_EQ(buffer.GetNodes()[0].rendererInstanceID, m_Renderer->GetInstanceID());
    EXPECT_EQ(buffer.GetNodes()[0].meshInstanceID, 0);
    // Node 1 is DrawMesh's mesh.
    EXPECT_EQ(buffer.GetNodes()[1].meshInstanceID, meshID);
    // Node 2 is the instanced draw: materialIndex 4 is the same value its row packed as the
    // material, and its flag makes the material enable instancing.
    EXPECT_EQ(buffer.GetNodes()[2].materialIndex, 4u);
    EXPECT_EQ(buffer.GetNodes()[2].flags, static_cast<std::uint32_t>(kNodeResolveInstanced));
    // The indirect instanced draw, node 3, resolves without the instancing flag.
    EXPECT_EQ(buffer.GetNodes()[3].flags, static_cast<std::uint32_t>(kNodeResolveNone));
    ASSERT_EQ(buffer.GetPropertySheets().size(), 3u); // DrawMesh's copy, the indirect draw's, the instance data
    // One entry for each of the two fence commands.
    EXPECT_EQ(buffer.GetFences().size(), 2u);
    // The test's own reference plus one for each fence command.
    EXPECT_EQ(fence->GetRefCount(), 3);
    buffer.ClearCommands();
    // Clearing releases both of the buffer's references to the fence.
    EXPECT_EQ(fence->GetRefCount(), 1);
    // Drops the test's own reference.
    fence->Release();
}
// Checks how the stream grows, that recorded sheets are copies, what copying a buffer shares, and
// how clearing and releasing give references back.
TEST_F(CommandBufferTest, StreamGrowsByStepsAndCopiesShareSheetsAndFences)
{
    // Create returns a buffer holding one reference, which the Release at the end drops.
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(kMemRenderer);
    EXPECT_STREQ(buffer->GetName().c_str(), "Unnamed command buffer");
    EXPECT_TRUE(buffer->IsEmpty());
    // kInitialStreamCapacity.
    EXPECT_EQ(buffer->GetCommandCapacity(), 256u);

    // 22 floats of 12 bytes pass 256: one step of 8192. A write larger than the step grows by
    // its own size.
    const FastPropertyName name("_Grow");
    // Each SetGlobalFloat record is 4 ID bytes plus an 8-byte payload, 12 bytes in all: 21 records
    // use 252 bytes, and the 22nd needs 264, past 256.
    for (int i = 0; i < 22; ++i)
        buffer->AddSetGlobalFloat(name, static_cast<float>(i));
    EXPECT_EQ(buffer->GetCommandSize(), 264u);
    // 256 + 8192 = 8448.
    EXPECT_EQ(buffer->GetCommandCapacity(), 256u + 8192u);
    std::vector<Matrix4x4f> many(200, Matrix4x4f::identity);
    // 4 + 8 + 200 × 64 = 12812 bytes; 264 + 12812 = 13076 exceeds 8448 by more than one step, so
    // capacity grows by the write's own size, to 21260.
    buffer->AddSetGlobalMatrixArray(name, many.data(), 200);
    EXPECT_EQ(buffer->GetCommandSize(), 264u + 12812u);
    EXPECT_EQ(buffer->GetCommandCapacity(), 256u + 8192u + 12812u);
    // Once past the step, a stream grows by its capacity: long recordings are not copied
    // once per step.
    while (buffer->GetCommandSize() + 12 <= 21260u)
        buffer->AddSetGlobalFloat(name, 0.0f);
    EXPECT_EQ(buffer->GetCommandCapacity(), 21260u);
    // One more 12-byte record doubles the capacity to 42520.
    buffer->AddSetGlobalFloat(name, 0.0f);
    EXPECT_EQ(buffer->GetCommandCapacity(), 2u * 21260u);
    buffer->ClearCommands();
    EXPECT_EQ(buffer->GetCommandCapacity(), 2u * 21260u); // cleared buffers keep their block

    // Sheets are copied when recorded: later changes to the caller's sheet do not reach them.
    ShaderPropertySheet props;
    props.SetFloat(name, 1.0f);
    // DrawMesh registers a copy of props as sheet 0 and the material as entry 0.
    buffer->AddDrawMesh(Matrix4x4f::identity, m_Mesh, m_Material, 0, 0, &props);
    // Changed after recording, so the recorded copy must still hold 1.0.
    props.SetFloat(name, 2.0f);
    ShaderPropertySheet* copy = buffer->GetPropertySheets()[0];
    EXPECT_EQ(copy->GetFloatValue(copy->FindPropertyIndex(name, ShaderPropertySheet::kFloat)), 1.0f);
    // The copy is allocated under the buffer's label.
    EXPECT_EQ(copy->GetMemoryLabel(), kMemRenderer);

    // Instanced draws own an instance-data sheet: the matrices and the script's values.
    const Matrix4x4f matrices[3] = {Matrix4x4f::identity, Matrix4x4f::identity, Matrix4x4f::identity};
    // Recorded after the change to 2.0, so the instance-data sheet copies that value along with
    // the three matrices.
    buffer->AddDrawMeshInstanced(m_Mesh, 0, nullptr, 0, matrices, 3, &props);
    const ShaderPropertySheet* instances = buffer->GetPropertySheets()[1];
    // The matrices are stored under this array property, one element per instance.
    const int array = instances->FindPropertyIndex(FastPropertyName("plenx_ObjectToWorldArray"),
                                                   ShaderPropertySheet::kMatrix);
    ASSERT_GE(array, 0);
    EXPECT_EQ(instances->GetArraySizeAt(array), 3);
    EXPECT_EQ(instances->GetFloatValue(instances->FindPropertyIndex(name, ShaderPropertySheet::kFloat)), 2.0f);
    EXPECT_EQ(buffer->GetMaterialResolver().GetInstanceID(1), 0); // a null material still takes an entry

    GPUFenceInternals* fence = PLX_NEW(GPUFenceInternals, kMemGfxDevice)(kMemGfxDevice);
    const std::size_t before = buffer->GetCommandSize();
    // Null fences record nothing and take no reference.
    buffer->AddCreateGPUFence(nullptr, static_cast<SynchronisationStage>(0));
    buffer->AddWaitOnGPUFence(nullptr, static_cast<SynchronisationStage>(0));
    EXPECT_EQ(buffer->GetCommandSize(), before); // nothing for a null fence
    buffer->AddCreateGPUFence(fence, static_cast<SynchronisationStage>(0));
    // The test's reference plus the buffer's.
    EXPECT_EQ(fence->GetRefCount(), 2);

    buffer->SetName("Shadows");
    // The copying constructor, allocated directly, so the copy starts with a reference count of
    // its own.
    RenderingCommandBuffer* twin = PLX_NEW(RenderingCommandBuffer, kMemRenderer)(kMemRenderer, *buffer);
    EXPECT_STREQ(twin->GetName().c_str(), "Shadows");
    ASSERT_EQ(twin->GetCommandSize(), buffer->GetCommandSize());
    // The stream is copied byte for byte.
    EXPECT_EQ(std::memcmp(twin->GetCommandData(), buffer->GetCommandData(), buffer->GetCommandSize()), 0);
    // The property sheet is shared rather than copied again, so its count rises to 2.
    EXPECT_EQ(twin->GetPropertySheets()[0], copy);
    EXPECT_EQ(copy->GetRefCount(), 2);
    // The copy takes one more reference on the fence: test, original and copy.
    EXPECT_EQ(fence->GetRefCount(), 3);
    // The DrawMesh node and the instanced draw's node.
    EXPECT_EQ(twin->GetNodes().size(), 2u);
    EXPECT_EQ(twin->GetRefCount(), 1);

    // Clearing releases what the commands held; the name stays.
    buffer->ClearCommands();
    // Clearing the original empties its stream, nodes and resolvers, and releases its sheet and
    // fence references; the copy keeps its own.
    EXPECT_TRUE(buffer->IsEmpty());
    EXPECT_TRUE(buffer->GetNodes().empty());
    EXPECT_EQ(buffer->GetMaterialResolver().size(), 0u);
    EXPECT_STREQ(buffer->GetName().c_str(), "Shadows");
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(fence->GetRefCount(), 2);

    // The last reference destroys the buffer and releases what it still holds.
    twin->AddRef();
    twin->Release();
    EXPECT_EQ(fence->GetRefCount(), 2);
    // The last reference destroys the copy, which releases the fence reference it still held.
    twin->Release();
    EXPECT_EQ(fence->GetRefCount(), 1);
    // Drops the reference from Create, destroying the original.
    buffer->Release();
    // Drops the test's own reference.
    fence->Release();
}

// Each refused call must log its error and leave the buffer untouched: no stream bytes and no
// registered render targets.
TEST_F(CommandBufferTest, CountsThatWouldOverflowThePayloadsAreRefused)
{
    RenderingCommandBuffer buffer(kMemRenderer);
    const FastPropertyName name("_Refused");
    // Nine default targets, so the over-limit call has an element for each colour slot it names.
    const RenderTextureParam targets[9];
    const std::uint8_t bytes[4] = {};
    const struct
    {
        // Makes one refused recording.
        std::function<void()> record;
        // The exact error text expected for that call.
        const char* message;
    } cases[] = {
        {[&] { buffer.AddSetComputeValueParam(m_Compute, name, -4, bytes); },
         "Command buffer: negative count (-4); command not recorded."},
        {[&] { buffer.AddSetGlobalFloatArray(name, nullptr, -1); },
         "Command buffer: negative count (-1); command not recorded."},
        {[&] { buffer.AddSetGlobalVectorArray(name, nullptr, -2); },
         "Command buffer: negative count (-2); command not recorded."},
        {[&] { buffer.AddSetGlobalMatrixArray(name, nullptr, -2147483647 - 1); },
         "Command buffer: negative count (-2147483648); command not recorded."},
        {[&] { buffer.AddSetRenderTarget(9, targets, targets[0], 0, kCubeFaceUnknown, 0); },
         "Command buffer: 9 color targets given, at most 8 are supported; command not recorded."},
        {[&] { buffer.AddSetRenderTarget(-3, targets, targets[0], 0, kCubeFaceUnknown, 0); },
         "Command buffer: negative count (-3); command not recorded."},
    };
    // The expected log is declared before the call, and VerifyCapturedLogs checks afterwards that
    // it appeared.
    for (const auto& c : cases)
    {
        EXPECT_LOG(kLogTypeError, c.message);
        c.record();
        plenxtest::VerifyCapturedLogs();
        EXPECT_TRUE(buffer.IsEmpty()) << c.message;
        // A refused multi-target call registers none of its targets, so no resolver entries are
        // left behind.
        EXPECT_EQ(buffer.GetRenderTextureResolver().size(), 0u) << c.message;
    }
    // Eight is the most.
    buffer.AddSetRenderTarget(8, targets, targets[0], 0, kCubeFaceUnknown, 0);
    // Eight colour targets plus the depth target give nine render-texture entries.
    EXPECT_EQ(buffer.GetRenderTextureResolver().size(), 9u);
}
} // namespace
