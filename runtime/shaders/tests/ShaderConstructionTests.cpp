/*
 * Tests for building a runtime shader from a serialized description. Each test sets device caps
 * and a serialized pass, then calls ShaderFromSerializedShader through Build or directly, and
 * inspects the built sub-programs, passes and logged warnings. The fixture keeps the owner Shader
 * and the built IntShader in members so TearDown frees whatever a test leaves behind. Owner must
 * run before Build, because Build passes m_Owner along as the source of the platform blob.
 */
#include "runtime/shaders/ShaderConstruction.h"

#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/shaders/GpuProgramBlob.h"
#include "runtime/shaders/tests/ShaderAssetTestFixture.h"
#include "runtime/shaders/tests/ShaderTestBuilder.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
using namespace shadertest;
using Quellform::SerializedPass;
using Quellform::SerializedShader;
using Quellform::SerializedSubProgram;

class ShaderConstructionTest : public ShaderAssetTest
{
protected:
    // Frees the runtime shader before destroying its owner, then lets the base fixture reset the
    // device.
    void TearDown() override
    {
        if (m_Runtime != nullptr)
            PLX_DELETE(m_Runtime, kMemShader);
        if (m_Owner != nullptr)
            DestroySingleObject(m_Owner);
        ShaderAssetTest::TearDown();
    }
    // The owner whose platform blob holds the entries (on the OpenGL-posing device: platform 15).
    Shader& Owner(const std::vector<std::vector<std::uint8_t>>& entries = {})
    {
        // Each call makes a fresh owner, so a test that calls it repeatedly must destroy the
        // previous one first, as the first test's loop does.
        m_Owner = Object::Produce<Shader>();
        m_Owner->SetName("Test/Built");
        if (!entries.empty())
            m_Owner->ReadPlatformTables(Tables({15}, PlatformBlob(entries)));
        return *m_Owner;
    }
    Quellform::IntShader* Build(const SerializedShader& description, bool expectBuilt = true)
    {
        std::vector<PPtr<Shader>> dependencies;
        // The built pointer is stored in m_Runtime even when null, so callers can branch on it and
        // TearDown can free it.
        m_Runtime = ShaderFromSerializedShader(&description, dependencies, true, m_Owner);
        // Build only records a mismatch with expectBuilt and does not stop the test, so callers
        // still check m_Runtime before using it.
        EXPECT_EQ(m_Runtime != nullptr, expectBuilt);
        return m_Runtime;
    }
    static SerializedShader WithPass(const SerializedPass& pass)
    {
        SerializedShader description;
        description.m_Name = "Test/Built";
        description.m_SubShaders.emplace_back();
        description.m_SubShaders.back().m_Passes.push_back(pass);
        return description;
    }
    static SerializedSubProgram& Vertex(SerializedPass& pass)
    {
        // Returns the first vertex variant of a pass built by OnePass, so tests can edit it in
        // place before the pass is copied.
        return pass.m_Programs[kShaderVertex].m_SubPrograms[0];
    }
    const Quellform::Program& BuiltVertex() const
    {
        // Needs a built shader; it reads the vertex program of pass 0 in sub-shader 0.
        return *m_Runtime->GetSubShader(0).GetPass(0)->GetState().GetProgram(kShaderVertex);
    }

    Shader* m_Owner = nullptr;
    Quellform::IntShader* m_Runtime = nullptr;
};

// With tier 2, caps 0x3 and one texture unit, each case edits the single vertex variant and checks
// whether it survives and which warning is logged.
TEST_F(ShaderConstructionTest, VariantsAreKeptByTierRequirementsAndTheResourcesTheDeviceBinds)
{
    GetGraphicsCaps().activeTier = 2;
    GetGraphicsCaps().shaderCaps = 0x3;
    GetGraphicsCaps().maxTexUnits = 1;
    struct Case
    {
        const char* what;
        void (*edit)(SerializedSubProgram& variant);
        bool kept;
        const char* warning;
    } cases[] = {
        {"tier 3 runs on every tier", [](SerializedSubProgram& v) { v.m_ShaderHardwareTier = 3; }, true, nullptr},
        {"tier 2 on a tier-2 device", [](SerializedSubProgram& v) { v.m_ShaderHardwareTier = 2; }, true, nullptr},
        {"tier 0 on a tier-2 device", [](SerializedSubProgram& v) { v.m_ShaderHardwareTier = 0; }, false, nullptr},
        {"a requirement the device lacks", [](SerializedSubProgram& v) { v.m_ShaderRequirements = 0x4; }, false, nullptr},
        {"requirements the device has", [](SerializedSubProgram& v) { v.m_ShaderRequirements = 0x2; }, true, nullptr},
        {"more textures than the device binds",
         [](SerializedSubProgram& v) {
             v.AddTextureParam("_A", 0, 0, false, kTexDim2D);
             v.AddTextureParam("_B", 1, 1, false, kTexDim2D);
         },
         false, "Shader 'Test/Built' uses 2 texture parameters, more than the 1 supported by the current graphics device."},
        {"a random-write texture the device lacks", [](SerializedSubProgram& v) { v.AddUAVParam("_Out", 0, 0); }, false,
         "Shader 'Test/Built' uses 1 random write textures, more than the 0 supported by the current graphics device."},
    };
    for (const Case& c : cases)
    {
        SerializedPass pass = OnePass("P", 1);
        c.edit(Vertex(pass));
        // Each case gets its own owner, which is destroyed and cleared at the end of the iteration
        // so TearDown does not destroy it again.
        Owner();
        if (c.warning != nullptr)
        {
            // The expected warning is registered before building so the capture sees it when it is
            // logged.
            EXPECT_LOG(kLogTypeWarning, c.warning);
        }
        ConsoleCapture console;
        Build(WithPass(pass), c.kept);
        // A dropped variant may leave no runtime shader, so the size check runs only when one was
        // built.
        if (m_Runtime != nullptr)
        {
            EXPECT_EQ(BuiltVertex().GetSubPrograms().size(), 1u) << c.what;
        }
        plenxtest::VerifyCapturedLogs();
        if (m_Runtime != nullptr)
            PLX_DELETE(m_Runtime, kMemShader);
        DestroySingleObject(m_Owner);
        m_Owner = nullptr;
        ClearRepeatingLogMessageState();
    }
}

TEST_F(ShaderConstructionTest, TheParameterLayoutInputsAndChannelMaskComeFromTheVariant)
{
    m_Device->channelMask = -1; // the device says nothing: the stored mask stays
    // Builds one pass with no compiled blob, so all layout data comes from the serialized variant
    // itself.
    SerializedPass pass = OnePass("P", 0);
    SerializedSubProgram& vertex = Vertex(pass);
    // Binds three source channels to targets 12, 27 and 5, covering the lowest input target, a
    // high one and a target below the input range.
    vertex.m_Channels.Bind(0, 12);
    vertex.m_Channels.Bind(3, 27);
    vertex.m_Channels.Bind(2, 5);
    vertex.m_Channels.m_SourceMap = 0;
    // Declares a 20-byte ordinary buffer and a 64-byte instancing buffer; only PerDraw is given
    // bind index 3.
    vertex.SetConstBuffer("PerDraw", 20);
    vertex.AddVectorParam("_Color", 0, 0, kShaderParamFloat, 4);
    vertex.SetConstBuffer("PlenxInstancingArray", 64);
    vertex.BindCB("PerDraw", 3);
    Owner();
    Build(WithPass(pass));
    const Quellform::SubProgram& built = *BuiltVertex().GetSubPrograms()[0];
    EXPECT_EQ(built.GetChannelMask(), 1u) << "no source map: position only";
    // The const_cast is needed only because GetChannelBindings is reached through the non-const
    // reference.
    Quellform::SubProgram& editable = const_cast<Quellform::SubProgram&>(built);
    EXPECT_EQ(editable.GetChannelBindings()[0], 0) << "target 12 is input slot 0";
    EXPECT_EQ(editable.GetChannelBindings()[3], 15) << "target 27 is input slot 15";
    EXPECT_EQ(editable.GetChannelBindings()[2], -1) << "a target below 12 is no input slot";
    const dynamic_array<GpuProgramParameters::ConstantBuffer>& buffers = built.GetParameters().GetConstantBuffers();
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].m_Size, 32u) << "sizes round up to 16";
    EXPECT_EQ(buffers[0].m_BindIndex, 3);
    EXPECT_EQ(buffers[0].m_Kind, GpuProgramParameters::kCBOrdinary);
    // 64 is already a multiple of 16, so it stays unchanged; the name PlenxInstancingArray is what
    // marks this buffer as instancing.
    EXPECT_EQ(buffers[1].m_Size, 64u);
    EXPECT_EQ(buffers[1].m_Kind, GpuProgramParameters::kCBInstancing);
}

TEST_F(ShaderConstructionTest, CompiledDataIsTakenFromTheBlobOrItsAbsenceReported)
{
    // Switches to the GL-style device and lists one GLSL program type, so blob entries of that
    // type are accepted.
    UseDevice(true);
    GetGraphicsCaps().supportedGlslProgramTypes[0] = kShaderGpuProgramGLSLFirst;
    GetGraphicsCaps().supportedGlslProgramTypeCount = 1;
    blobtest::BlobWriter entry;
    // The entry holds a header whose version is one past kGpuProgramBlobLastWithoutMultisampled,
    // one keyword, then the program code and trailing fields.
    entry.Header(kGpuProgramBlobLastWithoutMultisampled + 1, kShaderGpuProgramGLSLFirst, 1).Text("BLOB_KEY");
    entry.Text("code").Word(0x9).Word(0).Word(1).Text("").Word(0).Word(0).Word(0).Word(0);
    SerializedPass pass = OnePass("P", 1);
    Vertex(pass).m_BlobIndex = 0;
    // Index 7 points past the two blob entries given to Owner, which triggers the 'Failed to find'
    // warning for the fragment variant.
    pass.m_Programs[kShaderFragment].m_SubPrograms[0].m_BlobIndex = 7;
    // Entry 0 parses; entry 1 is three bytes and cannot be parsed.
    Owner({entry.bytes, {1, 2, 3}});
    EXPECT_LOG(kLogTypeWarning, "Failed to find expected binary shader data in 'Test/Built'.");
    Build(WithPass(pass));
    const Quellform::SubProgram& fromBlob = *BuiltVertex().GetSubPrograms()[0];
    // The keyword set comes from the blob entry rather than from the serialized variant.
    EXPECT_TRUE(fromBlob.GetKeywords().IsEnabled(keywords::Create("BLOB_KEY"))) << "the entry's keywords";
    plenxtest::VerifyCapturedLogs();
    PLX_DELETE(m_Runtime, kMemShader);

    // An entry that does not parse: the record itself is built.
    Vertex(pass).m_BlobIndex = 1;
    // With the fragment index set to 0xFFFFFFFFu, the only expected warning is the vertex load
    // failure.
    pass.m_Programs[kShaderFragment].m_SubPrograms[0].m_BlobIndex = 0xFFFFFFFFu;
    EXPECT_LOG(kLogTypeWarning, "Failed to load GpuProgram from binary shader data in 'Test/Built'.");
    Build(WithPass(pass));
    // A failed parse still builds the variant record, so the program keeps exactly one
    // sub-program.
    EXPECT_EQ(BuiltVertex().GetSubPrograms().size(), 1u);
    plenxtest::VerifyCapturedLogs();
    PLX_DELETE(m_Runtime, kMemShader);

    // Without an owner there is no blob, and messages name no shader.
    EXPECT_LOG(kLogTypeWarning, "Failed to find expected binary shader data in '<unknown shader>'.");
    std::vector<PPtr<Shader>> dependencies;
    const SerializedShader description = WithPass(pass);
    // No owner is passed, so there are no platform tables and the warning uses the '<unknown
    // shader>' placeholder; TearDown frees the result.
    m_Runtime = ShaderFromSerializedShader(&description, dependencies, true, nullptr);
    EXPECT_NE(m_Runtime, nullptr);
}

TEST_F(ShaderConstructionTest, PassesTakeTheirLightModeOffsetsBlendAndStencilNamesFromTheirState)
{
    Owner();
    SerializedPass lit = OnePass("Lit", 1);
    lit.m_State.lighting = true;
    SerializedPass caster = OnePass("Caster", 1, {{"LightMode", "ShadowCaster"}});
    caster.m_State.offsetUnits.val = 1;
    caster.m_State.offsetFactor.val = 1;
    SerializedPass biased = OnePass("Biased", 1, {{"LightMode", "ForwardBase"}});
    biased.m_State.offsetUnits.val = 1;
    biased.m_State.offsetFactor.val = 1;
    // Sets the source blend on render target 1, which the test expects to be ignored without
    // separate blending.
    biased.m_State.rtBlend[1].srcBlend.val = 7;
    biased.m_State.stencilRef.name.Init("_Ref");
    SerializedPass deferred = OnePass("Deferred", 1, {{"LightMode", "Deferred"}});
    SerializedShader description = WithPass(lit);
    // Biased is added twice, giving five passes after lit; the deferred one is expected to be
    // dropped when the device has no deferred loop, leaving four.
    for (const SerializedPass* pass : {&caster, &biased, &biased, &deferred})
        description.m_SubShaders[0].m_Passes.push_back(*pass);
    GetGraphicsCaps().hasDeferredRenderLoop = false;
    Build(description);
    const Quellform::SubShader& subShader = m_Runtime->GetSubShader(0);
    ASSERT_EQ(subShader.GetPassCount(), 4) << "the deferred pass is dropped, its sub-shader kept";
    EXPECT_EQ(subShader.GetPass(0)->GetTag(shadertag::kLightMode), shadertag::kVertex)
        << "lighting without a light mode is vertex-lit";
    // Both the caster and the biased pass use offset 1, 1; only the ShadowCaster light mode turns
    // it into 0, 0, while the ForwardBase pass keeps 1.
    EXPECT_EQ(subShader.GetPass(1)->GetState().m_Raster.depthBias.val, 0.0f) << "a caster's fixed 1, 1 becomes 0, 0";
    EXPECT_EQ(subShader.GetPass(2)->GetState().m_Raster.depthBias.val, 1.0f);
    EXPECT_EQ(subShader.GetPass(2)->GetState().m_Blend.renderTargets[1].srcBlend.val, 0.0f)
        << "without separate blending only target 0 is read";
    EXPECT_TRUE(subShader.GetPass(2)->GetPropertyNames().Contains(Quellform::FastPropertyName("_Ref").index));
    // Only the named stencil reference adds a property name, so the set holds exactly one.
    EXPECT_EQ(subShader.GetPass(2)->GetPropertyNames().GetNames().size(), 1u);
}

TEST_F(ShaderConstructionTest, UsePassesShareTheNamedPassesOrDropTheirSubShader)
{
    // Registers a script mapper so the UsePass lookup can find the source shader by name.
    ScriptMapper* mapper = Object::Produce<ScriptMapper>();
    SetManagerPtrInContext(ManagerContext::kScriptMapper, mapper);
    Shader* source = Object::Produce<Shader>();
    SerializedShader sourceDescription = OnePassShader("Source", 1);
    sourceDescription.m_SubShaders[0].m_Passes[0].m_State.m_Name = "Twice";
    // Copies the first pass so the source has two passes, both named "Twice".
    sourceDescription.m_SubShaders[0].m_Passes.push_back(sourceDescription.m_SubShaders[0].m_Passes[0]);
    BuildShader(*source, sourceDescription);
    mapper->AddShader(*source);
    Owner();

    struct Case
    {
        const char* useName;
        int passes; // -1: the sub-shader is dropped
    } cases[] = {{"Source/Twice", 2}, {"Source", -1}, {"/Twice", -1}, {"Source/Missing", -1}, {"Other/Twice", -1}};
    for (const Case& c : cases)
    {
        SerializedPass use;
        use.m_Type = SerializedPass::kPassTypeUse;
        use.m_UseName = c.useName;
        SerializedShader description = WithPass(use);
        description.m_SubShaders.emplace_back();
        description.m_SubShaders.back().m_Passes.push_back(OnePass("Own", 1));
        std::vector<PPtr<Shader>> dependencies;
        // The third argument is false here, unlike in Build.
        m_Runtime = ShaderFromSerializedShader(&description, dependencies, false, m_Owner);
        ASSERT_NE(m_Runtime, nullptr) << c.useName;
        if (c.passes < 0)
        {
            EXPECT_EQ(m_Runtime->GetSubShaderCount(), 1) << c.useName;
        }
        else
        {
            ASSERT_EQ(m_Runtime->GetSubShaderCount(), 2) << c.useName;
            EXPECT_EQ(m_Runtime->GetSubShader(0).GetPassCount(), c.passes);
            // The first pass is the same object as the source's pass, not a copy.
            EXPECT_EQ(m_Runtime->GetSubShader(0).GetPass(0), source->GetShader()->GetSubShader(0).GetPass(0));
            EXPECT_EQ(dependencies.size(), 1u) << "the source is collected";
        }
        PLX_DELETE(m_Runtime, kMemShader);
    }
    // Once every built shader is deleted, the borrowed pass's count is back to the source's own
    // single reference.
    EXPECT_EQ(source->GetShader()->GetSubShader(0).GetPass(0)->GetRefCount(), 1) << "borrowed passes are given back";

    // A shader naming itself as fallback has none.
    SerializedShader self = OnePassShader("Test/Built", 1);
    // A fallback naming the shader itself would point at itself, so the built shader is expected
    // to drop it.
    self.m_FallbackName = "Test/Built";
    Build(self);
    EXPECT_TRUE(m_Runtime->GetFallbackName().empty());
}
} // namespace
