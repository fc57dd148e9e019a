/*
 * Tests shader assets end to end. PlatformBlobTest hands a fresh Shader program tables built with
 * the fixture's LZ4 helpers, then checks which platform is unpacked, how entries are handed out,
 * and how damaged tables and blobs are refused. The other tests let the data writer build a data
 * folder from shader descriptions, load shaders as the player does, and check the runtime form:
 * sub-shader choice by LOD and pipeline, default properties, variants and dependencies.
 * ErrorShaderTest adds the built-in resources, so unsupported or failing shaders switch to the
 * error shader, including while other threads mark them.
 */
#include "runtime/shaders/Shader.h"

#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"
#include "runtime/shaders/tests/ShaderAssetTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace shadertest;

// An entry of size bytes, all equal to fill, so each entry's bytes can be told apart in the blob.
std::vector<std::uint8_t> Entry(std::uint8_t fill, std::size_t size)
{
    return std::vector<std::uint8_t>(size, fill);
}

// The blob holds three entries of 40, 3 and 100 bytes after a header of 4 + 8 * 3 = 28 bytes, so
// they begin at 28, 68 and 71 and the blob is 171 bytes long.
class PlatformBlobTest : public ShaderAssetTest
{
protected:
    void SetUp() override
    {
        ShaderAssetTest::SetUp();
        m_Blob = PlatformBlob({Entry(0xA1, 40), Entry(0xB2, 3), Entry(0xC3, 100)});
    }
    // Each call overwrites m_Shader, so each test destroys the previous shader before making
    // another.
    Shader& Fresh()
    {
        m_Shader = Object::Produce<Shader>();
        return *m_Shader;
    }
    std::vector<std::uint8_t> m_Blob;
    Shader* m_Shader = nullptr;
};

TEST_F(PlatformBlobTest, TheDevicesPlatformIsUnpackedAndItsEntriesHandedOutWithinTheBlob)
{
    // Posing as OpenGL, the device asks for platform 15, which the error message in the next test
    // names; 14 and 15 carry the same packed blob.
    UseDevice(true);
    Shader& shader = Fresh();
    shader.ReadPlatformTables(Tables({14, 15}, m_Blob));
    ASSERT_EQ(shader.GetPlatformBlob().size(), m_Blob.size());
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    // Entry 1 is the 3 bytes of 0xB2, found through its offset word in the header.
    ASSERT_TRUE(shader.GetBlobData(1, data, size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[0], 0xB2);
    EXPECT_TRUE(shader.GetBlobData(2, data, size));
    EXPECT_EQ(size, 100u);
    EXPECT_FALSE(shader.GetBlobData(3, data, size)) << "the entry count itself is outside";
    // A failed look-up also clears data and size.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    DestroySingleObject(m_Shader);
}

TEST_F(PlatformBlobTest, AMissingPlatformIsReportedAndTheFirstOneLoadedExceptOnTheNullDevice)
{
    UseDevice(true);
    Shader& metalOnly = Fresh();
    // Set up before ReadPlatformTables, which logs the error.
    EXPECT_LOG(kLogTypeError, "Desired shader compiler platform 15 is not available in shader blob");
    metalOnly.ReadPlatformTables(Tables({14}, m_Blob));
    EXPECT_EQ(metalOnly.GetPlatformBlob().size(), m_Blob.size()) << "the first listed platform's programs";
    DestroySingleObject(m_Shader);

    UseDevice(false);
    Shader& onNull = Fresh();
    // The null device accepts the first listed platform, 9, without logging.
    onNull.ReadPlatformTables(Tables({9, 14}, m_Blob));
    EXPECT_EQ(onNull.GetPlatformBlob().size(), m_Blob.size()) << "the null device takes the first without a message";
    DestroySingleObject(m_Shader);
}

TEST_F(PlatformBlobTest, DamagedTablesAndBlobsLeaveNoProgramsAndSayWhy)
{
    UseDevice(true);
    typedef Quellform::ShaderPlatformTables Tab;
    typedef std::vector<std::uint8_t> Blob;
    struct Case
    {
        const char* what;
        void (*damageBlob)(Blob& blob);    // before it is packed
        void (*damageTables)(Tab& tables); // after
        const char* error;                 // null: quietly empty
    };
    // Offset 5 with the whole packed length ends 5 bytes past the packed bytes, and 0xFFFFFFF0
    // plus that length wraps past 2^32. Byte 4 + 8 * 2 = 20 is the low byte of entry 2's offset,
    // turning 71 into 240, and 240 + 100 passes 171. Setting byte 3 to 0x40 makes the count
    // 0x40000003, whose 8-byte headers cannot fit.
    const Case cases[] = {
        {"no platforms", nullptr, [](Tab& t) { t.platforms.clear(); }, nullptr},
        {"no packed bytes", nullptr, [](Tab& t) { t.compressedLengths[0] = 0; }, nullptr},
        {"nothing to unpack", nullptr, [](Tab& t) { t.decompressedLengths[0] = 0; }, nullptr},
        {"a range past the packed bytes", nullptr, [](Tab& t) { t.offsets[0] = 5; }, "do not fit"},
        {"an offset that wraps in 32 bits", nullptr, [](Tab& t) { t.offsets[0] = 0xFFFFFFF0u; }, "do not fit"},
        {"a 4 GiB unpacked length", nullptr, [](Tab& t) { t.decompressedLengths[0] = 0xFFFFFFFFu; }, "do not fit"},
        {"lengths without their table entry", nullptr, [](Tab& t) { t.offsets.clear(); }, "have no entry 0"},
        {"bytes that are no LZ4 block", nullptr,
         [](Tab& t) {
             for (std::uint8_t& byte : t.compressedBlob)
                 byte = 0xFF;
         },
         "could not be unpacked"},
        {"an unpacked length longer than the block gives", nullptr, [](Tab& t) { t.decompressedLengths[0] += 16; },
         "could not be unpacked"},
        {"an entry past the blob", [](Blob& b) { b[4 + 8 * 2] = 0xF0; }, nullptr, "entries outside"},
        {"an entry count the blob cannot hold", [](Blob& b) { b[3] = 0x40; }, nullptr, "entries outside"},
    };
    for (const Case& c : cases)
    {
        Blob blob = m_Blob;
        if (c.damageBlob != nullptr)
            c.damageBlob(blob);
        // Only platform 15, the one the device asks for, is listed, so any failure comes from the
        // damage.
        Tab tables = Tables({15}, blob);
        if (c.damageTables != nullptr)
            c.damageTables(tables);
        // The expected error is set up before the read that logs it; VerifyCapturedLogs then
        // checks each case on its own.
        if (c.error != nullptr)
        {
            EXPECT_LOG(kLogTypeError, c.error);
        }
        Shader& shader = Fresh();
        shader.ReadPlatformTables(tables);
        // Every kind of damage leaves the shader with no programs at all.
        EXPECT_TRUE(shader.GetPlatformBlob().empty()) << c.what;
        const unsigned char* data = nullptr;
        unsigned int size = 0;
        EXPECT_FALSE(shader.GetBlobData(0, data, size)) << c.what;
        plenxtest::VerifyCapturedLogs();
        DestroySingleObject(m_Shader);
    }
}

TEST_F(PlatformBlobTest, ABlockPackedByPythonsLz4UnpacksToTheSameBlob)
{
    // Skipped when the peer's Python has no lz4 module.
    if (!peertest::PeerPythonHasModule("lz4.block"))
        GTEST_SKIP() << "the peer needs Python's lz4 (python3-lz4)";
    peertest::TempFolder folder;
    ASSERT_TRUE(peertest::WriteWholeFile(folder.File("blob"), m_Blob));
    // store_size=False writes a bare LZ4 block with no length prefix, the form the tables hold;
    // the unpacked length comes from the table instead.
    const std::string command = std::string(peertest::kPeerPython) +
                                " -c 'import lz4.block,sys; d=open(sys.argv[1],\"rb\").read(); "
                                "open(sys.argv[2],\"wb\").write(lz4.block.compress(d, store_size=False))' '" +
                                folder.File("blob") + "' '" + folder.File("packed") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::uint8_t> packed = peertest::ReadWholeFile(folder.File("packed"));
    ASSERT_FALSE(packed.empty());
    Quellform::ShaderPlatformTables tables(kMemDynamicArray);
    tables.platforms.push_back(15);
    tables.offsets.push_back(0);
    tables.compressedLengths.push_back(static_cast<std::uint32_t>(packed.size()));
    tables.decompressedLengths.push_back(static_cast<std::uint32_t>(m_Blob.size()));
    tables.compressedBlob.assign(packed.begin(), packed.end());
    UseDevice(true);
    Shader& shader = Fresh();
    shader.ReadPlatformTables(tables);
    // The unpacked bytes equal the 171-byte blob exactly.
    EXPECT_EQ(std::vector<std::uint8_t>(shader.GetPlatformBlob().begin(), shader.GetPlatformBlob().end()), m_Blob);
    DestroySingleObject(m_Shader);
}

// ---- Whole shaders from a data folder ------------------------------------------------------

// GLSL of both stages: the OpenGL back end splits it; here it is only carried.
const char* const kLitDescription = R"(shader "Test/Lit"
  m_Dependencies = [{from: "Shadows", to: "Test/Other"}]
property "_Color"
  m_Type = "color"
  m_DefValue = [1, 0.5, 0.25, 1]
property "_Gloss"
  m_Type = "range"
  m_DefValue = [0.75, 0, 1, 0]
property "_MainTex"
  m_Type = "texture"
  m_DefTexture = {m_DefaultName: "white", m_TexDim: 2}

subshader
  m_LOD = 400
  m_Tags = {RenderType: "Fancy"}
pass "Fancy"
program vertex
subprogram
  m_GpuProgramType = 6
  code = "fancy"
program fragment
subprogram
  m_GpuProgramType = 6
  code = "fancy"

subshader
  m_LOD = 100
  m_Tags = {RenderType: "Opaque", Queue: "Geometry+5"}
pass "Base"
  m_State.m_Tags = {LightMode: "ForwardBase"}
program vertex
subprogram
  m_GpuProgramType = 6
  m_Channels = [{source: 0, target: 0}, {source: 3, target: 3}]
  m_VectorParams = [{m_Name: "_Color", m_Index: 0, m_Dim: 4}]
  code = "base"
subprogram
  m_GpuProgramType = 6
  m_Keywords = ["TEST_FOG"]
  code = "base fog"
program fragment
subprogram
  m_GpuProgramType = 6
  code = "base"
pass "Caster"
  m_State.m_Tags = {LightMode: "ShadowCaster"}
program vertex
subprogram
  m_GpuProgramType = 6
  code = "caster"
program fragment
subprogram
  m_GpuProgramType = 6
  code = "caster"
)";

// The shader that Lit's "Shadows" dependency names: one unnamed pass with both stages.
const char* const kOtherDescription = R"(shader "Test/Other"
subshader
pass ""
program vertex
subprogram
  m_GpuProgramType = 6
  code = "other"
program fragment
subprogram
  m_GpuProgramType = 6
  code = "other"
)";

TEST_F(ShaderAssetTest, AShaderFromTheWriterBuildsItsRuntimeFormFromItsProgramBlobs)
{
    UseDevice(true);
    // Program type 6, the one every description here uses, is the only GLSL type the device
    // reports as supported.
    GetGraphicsCaps().supportedGlslProgramTypes[0] = 6;
    GetGraphicsCaps().supportedGlslProgramTypeCount = 1;
    Quellform::InitQuellform();
    // Set before loading, since the sub-shader is chosen when the shader is built; of the LODs 400
    // and 100, only the second fits under 200.
    Quellform::g_GlobalMaximumShaderLOD = 200;
    WriteFolder("file sharedassets0.assets\n"
                "object 1 Shader\n  source = \"lit.txt\"\n  m_Dependencies = [@2]\n"
                "object 2 Shader\n  source = \"other.txt\"\n",
                {{"lit.txt", kLitDescription}, {"other.txt", kOtherDescription}});
    Shader* shader = Load("sharedassets0.assets", 1);
    ASSERT_NE(shader, nullptr);
    // Restored at once, as the global limit outlives this test.
    Quellform::g_GlobalMaximumShaderLOD = 2147483647;
    EXPECT_STREQ(shader->GetName(), "Test/Lit");
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_TRUE(shader->GetShaderIsBaked()) << "written shaders find their names among their dependencies";
    EXPECT_EQ(shader->GetParsedForm(), nullptr) << "the parsed form goes once built";
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    EXPECT_FALSE(shader->GetBlobData(0, data, size)) << "and so does the platform blob";

    const Quellform::IntShader& runtime = *shader->GetShader();
    ASSERT_EQ(runtime.GetSubShaderCount(), 2);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1) << "the LOD limit 200 leaves the second";
    // Queue "Geometry+5" gives 2005, so Geometry stands for 2000 here.
    EXPECT_EQ(runtime.GetRenderQueue(), 2005);
    EXPECT_EQ(shader->GetSubShaderWithTagValue(shadertag::GetShaderTagID("RenderType"), shadertag::GetShaderTagID("Opaque")),
              1);
    int casterIndex = -1;
    // Returns sub-shader 1's Caster pass, at pass index 1.
    const Quellform::Pass* caster = shader->GetShadowCasterPassToUse(1, casterIndex);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(caster->GetName(), "Caster");
    EXPECT_EQ(casterIndex, 1);
    EXPECT_EQ(shader->GetShadowCasterPassToUse(0, casterIndex), caster) << "the shader's first caster serves others";

    // Default properties from the declarations.
    const ShaderPropertySheet& defaults = *runtime.GetDefaultProperties();
    // The color default comes back as a vector marked as a color; the range property's first
    // value, 0.75, is its float default.
    const int color = defaults.FindPropertyIndex(Quellform::FastPropertyName("_Color"), ShaderPropertySheet::kVector);
    ASSERT_GE(color, 0);
    EXPECT_FLOAT_EQ(defaults.GetVectorValue(color).y, 0.5f);
    EXPECT_TRUE(defaults.IsColor(color));
    const int gloss = defaults.FindPropertyIndex(Quellform::FastPropertyName("_Gloss"), ShaderPropertySheet::kFloat);
    ASSERT_GE(gloss, 0);
    EXPECT_FLOAT_EQ(defaults.GetFloatValue(gloss), 0.75f);
    EXPECT_NE(defaults.FindTextureProperty(Quellform::FastPropertyName("_MainTex")), nullptr);

    // Variants come from their blob entries: keywords, inputs and layout.
    const Quellform::Pass& base = *runtime.GetSubShader(1).GetPass(0);
    const Quellform::Program& vertex = *base.GetState().GetProgram(kShaderVertex);
    ASSERT_EQ(vertex.GetSubPrograms().size(), 2u);
    const Quellform::SubProgram& plain = *vertex.GetSubPrograms()[0];
    EXPECT_EQ(plain.GetChannelMask(), 0x5u) << "the device's mask";
    EXPECT_NE(plain.GetGpuProgram(), nullptr) << "the first variant is compiled when built";
    EXPECT_EQ(vertex.GetSubPrograms()[1]->GetGpuProgram(), nullptr) << "later ones when first used";
    EXPECT_TRUE(vertex.GetSubPrograms()[1]->GetKeywords().IsEnabled(keywords::Create("TEST_FOG")));
    // The plain variant has one value parameter, the _Color declared on it.
    EXPECT_EQ(plain.GetParameters().GetValueParams().size(), 1u);

    // Loaded through the @2 reference in m_Dependencies and found by its from name.
    Shader* other = shader->GetDependency(core::string("Shadows"));
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->GetName(), "Test/Other");
    EXPECT_EQ(shader->GetDependency(core::string("shadows")), nullptr) << "dependency names compare with case";
}

TEST_F(ShaderAssetTest, LevelOfDetailAndThePipelineChooseAgainOnlyWhenTheyChange)
{
    // Only Lit is written, so its "Shadows" dependency cannot be found.
    WriteFolder("file sharedassets0.assets\nobject 1 Shader\n  source = \"lit.txt\"\n",
                {{"lit.txt", kLitDescription}});
    ConsoleCapture console; // the missing dependency is reported there
    Shader* shader = Load("sharedassets0.assets", 1);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(console.Text().find("Shader 'Test/Lit': dependency 'Shadows' shader 'Test/Other' not found"),
              std::string::npos);
    // With the global limit at its maximum, the first sub-shader, LOD 400, is used.
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0);
    // A global limit of 150 excludes LOD 400 but admits LOD 100.
    Shader::SetGlobalMaximumShaderLOD(150);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1);
    shader->SetMaximumShaderLOD(500);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0) << "the shader's own limit wins";
    // -1 drops the shader's own limit, so the global 150 applies again.
    shader->SetMaximumShaderLOD(-1);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1);
    Shader::SetGlobalMaximumShaderLOD(2147483647);
    EXPECT_EQ(Shader::GetGlobalMaximumShaderLOD(), 2147483647);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0);
    // Neither sub-shader is tagged for a pipeline, so the choice stays the same.
    Shader::SetGlobalRenderPipeline(core::string("Anything"));
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0) << "untagged sub-shaders serve every pipeline";
    // Reset so that later tests see no pipeline set.
    Shader::SetGlobalRenderPipeline(core::string());
}

// ---- The error shader ----------------------------------------------------------------------

const char* const kMetalOnlyDescription = R"(shader "Test/MetalOnly"
  platforms = [14]
subshader
pass ""
program vertex
subprogram
  m_GpuProgramType = 23
  code = "metal"
program fragment
subprogram
  m_GpuProgramType = 24
  code = "metal"
)";

class ErrorShaderTest : public ShaderAssetTest
{
protected:
    // The bundle's own built-in resources, as the player finds them.
    void LoadBuiltinResources()
    {
        std::string output;
        // Written with --files-only: the error shader sample becomes object 17 of the built-in
        // resource file.
        ASSERT_TRUE(RunWriter(std::string("file \"plenx default resources\"\nobject 17 Shader\n  source = \"") +
                                  PLENX_SHADER_SAMPLES + "/internal-error.shader.txt\"\n",
                              {}, true, output))
            << output;
        // The player looks up the built-in file under this library path.
        GetPersistentManager().SetPathRemap(core::string("library/plenx default resources"),
                                            AppendPathName(m_Folder, core::string("plenx default resources")));
        GetBuiltinResourceManager()->InitializeResources();
        Shader::LoadDefaultShaders();
        ASSERT_NE(Shader::GetDefaultOrNull(), nullptr);
    }
};

TEST_F(ErrorShaderTest, AShaderWithoutProgramsForTheDeviceDrawsWithTheErrorShader)
{
    UseDevice(true);
    GetGraphicsCaps().supportedGlslProgramTypes[0] = 6;
    GetGraphicsCaps().supportedGlslProgramTypeCount = 1;
    LoadBuiltinResources();
    Shader* error = Shader::GetDefault();
    EXPECT_FALSE(error->IsSupported()) << "the error shader itself counts as unsupported";
    // Even so, it has a runtime form for other shaders to share.
    ASSERT_NE(error->GetShader(), nullptr);

    WriteFolder("file sharedassets0.assets\nobject 1 Shader\n  source = \"metal.txt\"\n",
                {{"metal.txt", kMetalOnlyDescription}});
    ConsoleCapture console;
    // The device wants platform 15 but the description lists only 14, so 14 is loaded; with only
    // GLSL type 6 supported, the console reports no vertex shader for the pass.
    EXPECT_LOG(kLogTypeError, "Desired shader compiler platform 15 is not available in shader blob");
    Shader* shader = Load("sharedassets0.assets", 1);
    ASSERT_NE(shader, nullptr);
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(shader->GetShader(), error->GetShader()) << "the shared error runtime shader";
    EXPECT_NE(console.Text().find("Unsupported: 'Test/MetalOnly' - Pass '' has no vertex shader"), std::string::npos);
    EXPECT_NE(console.Text().find("ERROR: Shader Shader is not supported on this GPU (none of subshaders/fallbacks "
                                  "are suitable)"),
              std::string::npos);
    EXPECT_NE(console.Text().find("WARNING: Shader Unsupported: 'Test/MetalOnly' - Setting to default shader.\n"),
              std::string::npos);

    // A material of it draws the error shader's pass.
    Material* material = Material::CreateMaterial(*shader, kHideAndDontSave);
    // Drawing uses the error shader's pass: the vertex program the device records is the error
    // shader's first vertex variant.
    EXPECT_NE(material->SetPassSlow(0, GetDefaultPassContext()), -1);
    EXPECT_EQ(m_Device->shaders.programs[kShaderVertex],
              error->GetShader()->GetSubShader(0).GetPass(0)->GetState().GetProgram(kShaderVertex)->GetSubPrograms()[0]);
    DestroySingleObject(material);
}

TEST_F(ErrorShaderTest, WithoutTheBuiltinFileTheErrorShaderIsMissingAndAskedForAgain)
{
    // No built-in file was written for this test.
    GetBuiltinResourceManager()->InitializeResources();
    EXPECT_LOG(kLogTypeError, "The resource Internal-ErrorShader.shader could not be loaded from the resource file!");
    EXPECT_EQ(Shader::GetDefault(), nullptr);
    plenxtest::VerifyCapturedLogs();
    // A failed look-up is not remembered, so the next call tries, and logs, again.
    EXPECT_LOG(kLogTypeError, "The resource Internal-ErrorShader.shader could not be loaded from the resource file!");
    EXPECT_EQ(Shader::GetDefault(), nullptr) << "tried again at the next call";
    EXPECT_LOG(kLogTypeError, "The resource Internal-Clear.shader could not be loaded from the resource file!");
    EXPECT_EQ(Shader::GetScreenClearShader(), nullptr);
}

TEST_F(ErrorShaderTest, ShadersThatFailWhileDrawingSwitchOnceAtTheNextHandling)
{
    LoadBuiltinResources();
    WriteFolder("file sharedassets0.assets\n"
                "object 1 Shader\n  source = \"lit.txt\"\n"
                "object 2 Shader\n  source = \"other.txt\"\n",
                {{"lit.txt", kLitDescription}, {"other.txt", kOtherDescription}});
    Shader* lit = Load("sharedassets0.assets", 1);
    Shader* other = Load("sharedassets0.assets", 2);
    ASSERT_TRUE(lit != nullptr && other != nullptr);
    Material* material = Material::CreateMaterial(*other, kHideAndDontSave);
    EXPECT_NE(material->SetPassSlow(0, GetDefaultPassContext()), -1);

    // Nothing listed: nothing happens.
    Shader::HandleShadersWithErrors();
    EXPECT_TRUE(other->IsSupported());

    // The first sub-shader of the lit shader loses its render state: the handling of
    // unsupported states removes it and chooses again.
    lit->GetShader()->GetSubShader(0).GetPass(0)->GetState().SetNotSupported();
    Shader::MarkShaderStateNotSupported(lit);
    // Makes other the script's current shader, so the handling has to reset the script's pass
    // state.
    s_ScriptingCurrentShader = other->GetInstanceID();
    s_ScriptingCurrentChannels = 5;
    // Marked three times, plus a null mark; both lists are still empty after handling.
    for (int i = 0; i < 3; ++i)
        Shader::MarkShaderHasErrors(other);
    Shader::MarkShaderHasErrors(nullptr);
    ConsoleCapture console;
    Shader::HandleShadersWithErrors();
    EXPECT_EQ(Shader::GetShadersWithErrorsCount(), 0u);
    EXPECT_EQ(Shader::GetShadersWithUnsupportedStatesCount(), 0u);
    // Lit keeps its second sub-shader, LOD 100, now at index 0, and stays supported.
    EXPECT_TRUE(lit->IsSupported());
    ASSERT_EQ(lit->GetShader()->GetSubShaderCount(), 1);
    EXPECT_EQ(lit->GetActiveSubShaderIndex(), 0);
    EXPECT_FALSE(other->IsSupported());
    // Other now shares the error shader's runtime form.
    EXPECT_EQ(other->GetShader(), Shader::GetDefault()->GetShader());
    EXPECT_EQ(s_ScriptingCurrentChannels, -1) << "the script's current pass is gone";
    EXPECT_NE(material->SetPassSlow(0, GetDefaultPassContext()), -1) << "the material draws the error shader now";
    s_ScriptingCurrentShader = 0;

    // A shader left without sub-shaders by the removal switches too.
    Quellform::SubShader& last = lit->GetShader()->GetSubShader(0);
    // Every pass of the remaining sub-shader is spoiled, so the removal leaves no sub-shader.
    for (int i = 0; i < last.GetPassCount(); ++i)
        last.GetPass(i)->GetState().SetNotSupported();
    Shader::MarkShaderStateNotSupported(lit);
    Shader::HandleShadersWithErrors();
    EXPECT_FALSE(lit->IsSupported());
    DestroySingleObject(material);
}

TEST_F(ErrorShaderTest, TheSampleGamesShadersAreFoundByNameAndBuiltWithTheirFallback)
{
    std::string output;
    const std::string samples = PLENX_DATAWRITER_SAMPLES;
    // The built-in resources are written first, with --files-only, then the sample game's data
    // folder.
    ASSERT_TRUE(RunWriterOn(samples + "/builtin-resources.txt", m_Folder.c_str(), true, output)) << output;
    ASSERT_TRUE(RunWriterOn(samples + "/sample-game.txt", m_Folder.c_str(), false, output)) << output;
    for (const char* name : {"globalgamemanagers", "sharedassets0.assets"})
        GetPersistentManager().SetPathRemap(core::string(name), AppendPathName(m_Folder, core::string(name)));
    GetPersistentManager().SetPathRemap(core::string("library/plenx default resources"),
                                        AppendPathName(m_Folder, core::string("plenx default resources")));
    GetBuiltinResourceManager()->InitializeResources();
    Shader::LoadDefaultShaders();
    ASSERT_NE(Shader::GetDefaultOrNull(), nullptr);

    const int mapperID = GetPersistentManager().GetInstanceIDFromPathAndFileID(core::string("globalgamemanagers"),
                                                                              ManagerContext::kScriptMapper + 1);
    ScriptMapper* mapper = dynamic_cast<ScriptMapper*>(GetPersistentManager().ReadObject(mapperID));
    ASSERT_NE(mapper, nullptr);
    SetManagerPtrInContext(ManagerContext::kScriptMapper, mapper);
    Shader* unlit = mapper->FindShader(core::string("Samples/Unlit Colour"));
    ASSERT_NE(unlit, nullptr);
    EXPECT_TRUE(unlit->IsSupported());
    EXPECT_EQ(unlit->GetShader()->GetSubShaderCount(), 2) << "its own and the error shader's, its fallback";
    EXPECT_EQ(unlit->GetShader()->GetStateBlockProperties().size(), 2u) << "the two blend factors";
    Shader* blit = mapper->FindShader(core::string("Hidden/BlitCopy"));
    ASSERT_NE(blit, nullptr);
    EXPECT_TRUE(blit->IsSupported());
    EXPECT_NE(Shader::GetScreenClearShader(), nullptr);
}

TEST_F(ErrorShaderTest, RenderThreadsMarkShadersWhileTheMainThreadHandlesTheLists)
{
    LoadBuiltinResources();
    WriteFolder("file sharedassets0.assets\nobject 1 Shader\n  source = \"other.txt\"\n",
                {{"other.txt", kOtherDescription}});
    Shader* shader = Load("sharedassets0.assets", 1);
    ASSERT_NE(shader, nullptr);
    // started lets the main thread begin handling only once all four threads are running; stop
    // ends any marking still left when the handling loop is done.
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> drawing;
    for (int t = 0; t < 4; ++t)
        drawing.emplace_back([&] {
            ++started;
            for (int i = 0; i < 2000 && !stop.load(); ++i)
            {
                Shader::MarkShaderHasErrors(shader);
                Shader::MarkShaderStateNotSupported(shader);
            }
        });
    while (started.load() < 4)
        std::this_thread::yield();
    // Handled while the threads still mark, so marking and handling overlap.
    for (int i = 0; i < 200; ++i)
        Shader::HandleShadersWithErrors();
    stop = true;
    for (std::thread& thread : drawing)
        thread.join();
    // One last handling after the joins picks up marks made after the loop's last pass.
    Shader::HandleShadersWithErrors();
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(Shader::GetShadersWithErrorsCount(), 0u);
    EXPECT_EQ(Shader::GetShadersWithUnsupportedStatesCount(), 0u);
}

// ---- Names that loop -----------------------------------------------------------------------

TEST_F(ShaderAssetTest, FallbackAndUsePassCyclesEndAndTooLongNamesAreRefused)
{
    // Both stages with GLSL type 6, placed in each shader's first sub-shader.
    const std::string pass = "program vertex\nsubprogram\n  m_GpuProgramType = 6\n  code = \"x\"\n"
                             "program fragment\nsubprogram\n  m_GpuProgramType = 6\n  code = \"x\"\n";
    // A falls back to B and uses B's pass PB; B falls back to A, depends on A and uses A's pass
    // PA. Each object also lists the other as a dependency.
    const std::string a = "shader \"A\"\n  m_FallbackName = \"B\"\nsubshader\npass \"PA\"\n" + pass +
                          "subshader\npass\n  m_Type = \"use\"\n  m_UseName = \"B/PB\"\n";
    const std::string b = "shader \"B\"\n  m_FallbackName = \"A\"\n  m_Dependencies = [{from: \"d\", to: \"A\"}]\n"
                          "subshader\npass \"PB\"\n" + pass + "subshader\npass\n  m_Type = \"use\"\n  m_UseName = \"A/PA\"\n";
    // 300 characters, used for C's fallback name and its use-pass name.
    const std::string longName(300, 'n');
    const std::string c = "shader \"C\"\n  m_FallbackName = \"" + longName + "\"\nsubshader\npass \"PC\"\n" + pass +
                          "subshader\npass\n  m_Type = \"use\"\n  m_UseName = \"" + longName + "/PC\"\n";
    WriteFolder("file sharedassets0.assets\n"
                "object 1 Shader\n  source = \"a.txt\"\n  m_Dependencies = [@2]\n"
                "object 2 Shader\n  source = \"b.txt\"\n  m_Dependencies = [@1]\n"
                "object 3 Shader\n  source = \"c.txt\"\n",
                {{"a.txt", a}, {"b.txt", b}, {"c.txt", c}});
    ConsoleCapture console;
    // Loading A builds B as its dependency while A is still being built.
    Shader* shaderA = Load("sharedassets0.assets", 1);
    ASSERT_NE(shaderA, nullptr);
    Shader* shaderB = Load("sharedassets0.assets", 2);
    ASSERT_NE(shaderB, nullptr);
    // B was built while A was: its look-ups of A found nothing, A got everything of B.
    EXPECT_NE(console.Text().find("Shader 'B': fallback shader 'A' not found"), std::string::npos);
    EXPECT_NE(console.Text().find("Shader 'B': dependency 'd' shader 'A' not found"), std::string::npos);
    EXPECT_EQ(shaderB->GetShader()->GetSubShaderCount(), 1) << "B's use-pass of A found no pass";
    EXPECT_EQ(shaderA->GetShader()->GetSubShaderCount(), 3) << "A: its own two and B's one";
    EXPECT_EQ(shaderA->GetShader()->GetSubShader(1).GetPass(0), shaderB->GetShader()->GetSubShader(0).GetPass(0))
        << "the use-pass shares B's pass";

    // Both errors are expected for C's 300-character names.
    EXPECT_LOG(kLogTypeError, "the fallback is ignored");
    EXPECT_LOG(kLogTypeError, "the use-pass is ignored");
    Shader* shaderC = Load("sharedassets0.assets", 3);
    ASSERT_NE(shaderC, nullptr);
    // C keeps only its own sub-shader.
    EXPECT_EQ(shaderC->GetShader()->GetSubShaderCount(), 1);
}
} // namespace
