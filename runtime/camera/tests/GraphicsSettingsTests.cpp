// The graphics settings: their stored form and its order, the built-in shader records and
// their materials, the shader defines (with indices outside their tables), the light switches
// and the render manager created with the class.
#include "runtime/camera/GraphicsSettings.h"

#include "runtime/camera/Light.h"
#include "runtime/camera/RenderManagerStandIn.h"
#include "runtime/camera/tests/CameraTestFixture.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/shaders/SerializedShader.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using cameratest::CameraTest;

// Gives the shader a runtime form of one sub-shader holding `passes` grab passes (which run on
// any device with non-power-of-two textures; a lone grab pass is dropped, so two or more),
// built as loading builds it.
void BuildShaderOfPasses(Shader& shader, int passes)
{
    Quellform::SerializedShader description;
    description.m_Name = "Test/Passes";
    description.m_SubShaders.emplace_back();
    for (int i = 0; i < passes; ++i)
    {
        description.m_SubShaders.back().m_Passes.emplace_back();
        description.m_SubShaders.back().m_Passes.back().m_Type = Quellform::SerializedPass::kPassTypeGrab;
    }
    // The caps are global, so the current value is saved, raised only while the shader loads, and
    // put back so no later test sees the change.
    const std::int32_t npot = GetGraphicsCaps().npotSupport;
    GetGraphicsCaps().npotSupport = 2;
    *shader.GetParsedForm() = description;
    shader.AwakeFromLoadThreaded();
    shader.AwakeFromLoad(kDidLoadFromDisk);
    GetGraphicsCaps().npotSupport = npot;
}

// Collects the names of a node's direct children in order, so comparing with a list checks order
// as well as presence.
std::vector<std::string> ChildNames(TypeTreeIterator node)
{
    std::vector<std::string> names;
    for (TypeTreeIterator child = node.Children(); !child.IsNull(); child = child.Next())
        names.push_back(child.Name());
    return names;
}

TEST_F(CameraTest, GraphicsSettingsStoreTheirFieldsInTheirOrder)
{
    EXPECT_TRUE(RenderManager::IsInitialized()) << "made with the graphics settings' class";
    GraphicsSettings* settings = Make<GraphicsSettings>();
    TypeTree tree;
    GenerateTypeTree(*settings, tree);
    EXPECT_STREQ(tree.Root().Name(), "Base");
    // The stored form is of version 12.
    EXPECT_EQ(tree.Root().GetNode().m_Version, 12);
    const std::vector<std::string> expected = {
        "m_Deferred", "m_DeferredReflections", "m_ScreenSpaceShadows", "m_LegacyDeferred", "m_DepthNormals",
        "m_MotionVectors", "m_LightHalo", "m_LensFlare", "m_AlwaysIncludedShaders", "m_PreloadedShaders",
        "m_SpritesDefaultMaterial", "m_CustomRenderPipeline", "m_TransparencySortMode", "m_TransparencySortAxis",
        "m_TierSettings_Tier1", "m_TierSettings_Tier2", "m_TierSettings_Tier3", "m_ShaderDefinesPerShaderCompiler",
        "m_LightsUseLinearIntensity", "m_LightsUseColorTemperature"};
    EXPECT_EQ(ChildNames(tree.Root()), expected);
    // The first child, m_Deferred, stores a mode and a shader.
    TypeTreeIterator deferred = tree.Root().Children();
    EXPECT_STREQ(deferred.Type(), "BuiltinShaderSettings");
    EXPECT_EQ(ChildNames(deferred), (std::vector<std::string>{"m_Mode", "m_Shader"}));
    TypeTreeIterator pipeline = deferred;
    // The loop walks the siblings to the pipeline field. Three steps past it, after the sort mode
    // and axis, comes the first tier's settings.
    while (std::string(pipeline.Name()) != "m_CustomRenderPipeline")
        pipeline = pipeline.Next();
    EXPECT_STREQ(pipeline.Type(), "PPtr<MonoBehaviour>");
    EXPECT_STREQ(pipeline.Next().Next().Next().Type(), "TierGraphicsSettings");

    // Every field round-trips, the defines per platform with their one word per tier.
    settings->m_DepthNormals.m_Mode = 0;
    settings->m_TierSettings[1].renderingPath = 3;
    settings->m_TierSettings[2].useHDR = true;
    settings->m_TransparencySortAxis = Vector3f(0, 1, 0);
    PlatformShaderDefines defines;
    defines.shaderPlatform = 15;
    // Both the top and the bottom bit are set, so the whole 32-bit word must survive the trip.
    defines.definesTier[2].bits = 0x80000001u;
    settings->m_ShaderDefinesPerShaderCompiler.push_back(defines);
    // The object is written to bytes and read into a separate object, so nothing is shared with
    // the source.
    const std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*settings);
    GraphicsSettings* copy = Make<GraphicsSettings>();
    ReadObjectFromVector(*copy, dynamic_array<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(copy->m_DepthNormals.m_Mode, 0);
    EXPECT_EQ(copy->m_MotionVectors.m_Mode, 1);
    EXPECT_EQ(copy->m_TierSettings[1].renderingPath, 3);
    EXPECT_TRUE(copy->m_TierSettings[2].useHDR);
    EXPECT_EQ(copy->m_TransparencySortAxis, Vector3f(0, 1, 0));
    ASSERT_EQ(copy->m_ShaderDefinesPerShaderCompiler.size(), 1u);
    EXPECT_EQ(copy->m_ShaderDefinesPerShaderCompiler[0].definesTier[2].bits, 0x80000001u);
}

// Graphics settings of the tenth version, with bit sets of other word counts than one.
struct StoredBits
{
    // A variable word count per set; the test writes sets of one, two and zero words, where the
    // current form holds one word.
    dynamic_array<std::uint32_t> words{kMemTempAlloc};
    static const char* GetTypeString() { return "fixed_bitset"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(words, kNoTransferFlags);
        transfer.Align();
    }
};
struct Defines10
{
    std::int32_t shaderPlatform = 15;
    StoredBits tier1;
    StoredBits tier2;
    StoredBits tier3;
    static const char* GetTypeString() { return "PlatformShaderDefines"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(shaderPlatform, "shaderPlatform");
        transfer.Transfer(tier1, "defines_Tier1");
        transfer.Transfer(tier2, "defines_Tier2");
        transfer.Transfer(tier3, "defines_Tier3");
    }
};
struct GraphicsSettings10
{
    // Written as true, so reading it back as off shows that the value is not taken from data of
    // this version.
    bool linear = true;
    dynamic_array<Defines10> defines{kMemTempAlloc};
    static const char* GetTypeString() { return "GraphicsSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Version 10 is what makes the reader leave both light switches off.
        transfer.SetVersion(10);
        // Only these two fields are written; no other field of the current form is present in this
        // data.
        transfer.Transfer(defines, "m_ShaderDefinesPerShaderCompiler");
        transfer.Transfer(linear, "m_LightsUseLinearIntensity");
        transfer.Align();
    }
};

TEST_F(CameraTest, TheLightSwitchesRefreshTheLightsAndOlderDataLeavesThemOff)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    // The light finds the settings through the manager context, and the setter refreshes the
    // lights. The slot is emptied afterwards so nothing later reaches this object through it.
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, settings);
    Light* light = Make<Light>();
    light->SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
    light->SetIntensity(2.0f);
    // With red 1 at intensity 2, the linear switch gives exactly 1 × 2 = 2, while with it off the
    // value comes out above 2.5.
    EXPECT_GT(light->GetLightData().m_FinalColor.r, 2.5f) << "the intensity applies before the linear conversion";
    settings->SetLightsUseLinearIntensity(true);
    EXPECT_FLOAT_EQ(light->GetLightData().m_FinalColor.r, 2.0f) << "the light was refreshed";
    settings->SetLightsUseLinearIntensity(false);
    EXPECT_GT(light->GetLightData().m_FinalColor.r, 2.5f);
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, nullptr);

    // Data of the tenth version or older leaves both switches off, whatever it says.
    GraphicsSettings10 stored;
    Defines10 defines;
    // Tier 1 holds one word, tier 2 two words and tier 3 none; only the two sets whose count isn't
    // one draw a warning.
    defines.tier1.words.push_back(0x4u);
    defines.tier2.words.push_back(0x1u);
    defines.tier2.words.push_back(0x2u);
    stored.defines.push_back(defines);
    EXPECT_LOG(kLogTypeWarning, "A shader define set of 2 words is read as one of one word.");
    EXPECT_LOG(kLogTypeWarning, "A shader define set of 0 words is read as one of one word.");
    // The read reports false, and the checks below cover what it left in the object.
    EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(*settings, stored));
    EXPECT_FALSE(settings->GetLightsUseLinearIntensity());
    EXPECT_FALSE(settings->GetLightsUseColorTemperature());
    ASSERT_EQ(settings->m_ShaderDefinesPerShaderCompiler.size(), 1u);
    const PlatformShaderDefines& read = settings->m_ShaderDefinesPerShaderCompiler[0];
    // One word is kept, of two words only the first, and a set with no word reads as zero.
    EXPECT_EQ(read.definesTier[0].bits, 0x4u);
    EXPECT_EQ(read.definesTier[1].bits, 0x1u) << "the first of two words";
    EXPECT_EQ(read.definesTier[2].bits, 0u) << "no word: no define";
}

TEST_F(CameraTest, ShaderDefinesComeFromTheRunningPlatformAndIndicesOutsideTheTablesAnswerFalse)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    PlatformShaderDefines metal;
    // Three records: all bits of tier 0 for Metal, bits 31 and 4 of tier 2 for OpenGL core, and a
    // second OpenGL core record with tier 2 empty.
    metal.shaderPlatform = ShaderCompilerPlatformFromGfxDeviceRenderer(kGfxRendererMetal);
    metal.definesTier[0].bits = 0xFFFFFFFFu;
    PlatformShaderDefines core;
    core.shaderPlatform = ShaderCompilerPlatformFromGfxDeviceRenderer(kGfxRendererOpenGLCore);
    core.definesTier[2].bits = (1u << 31) | (1u << 4);
    PlatformShaderDefines later = core;
    later.definesTier[2].bits = 0;
    settings->m_ShaderDefinesPerShaderCompiler.push_back(metal);
    settings->m_ShaderDefinesPerShaderCompiler.push_back(core);
    settings->m_ShaderDefinesPerShaderCompiler.push_back(later);
    settings->InitShaderDefines();
    EXPECT_FALSE(settings->HasShaderDefine(2, 4)) << "without a device nothing is chosen";

    struct CoreDevice : cameratest::RecordingDevice
    {
        CoreDevice() { SetRenderer(kGfxRendererOpenGLCore); }
    } device;
    // The device is in place only while the defines are chosen, and what was chosen stays after it
    // is removed.
    SetRealGfxDevice(&device);
    settings->InitShaderDefines();
    SetRealGfxDevice(nullptr);
    const struct
    {
        int tier, define;
        bool has;
    } kCases[] = {{2, 4, true}, {2, 31, true}, {2, 3, false}, {0, 4, false}, {3, 4, false}, {-1, 4, false},
                  {2, 32, false}, {2, -1, false}, {-2147483647 - 1, 0, false}, {2, 2147483647, false}};
    // Tier 2 answers true for bits 4 and 31 only, so the first OpenGL core record wins over the
    // later empty one, and its empty tier 0 ignores the Metal record's full one. Tier 3, negative
    // tiers, define 32, negative defines and the int extremes all answer false.
    for (const auto& c : kCases)
        EXPECT_EQ(settings->HasShaderDefine(c.tier, c.define), c.has) << c.tier << " " << c.define;
}

TEST_F(CameraTest, BuiltinShaderRecordsKeepTheirMaterialsInStepWithTheirShaders)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    // Each index maps to its own record; 8 and -1 are out of range and fall back to m_Deferred.
    EXPECT_EQ(&settings->GetBuiltinShaderSettings(GraphicsSettings::kLegacyDeferredLighting), &settings->m_LegacyDeferred);
    EXPECT_EQ(&settings->GetBuiltinShaderSettings(GraphicsSettings::kScreenSpaceShadows),
              &settings->m_ScreenSpaceShadows);
    EXPECT_EQ(&settings->GetBuiltinShaderSettings(8), &settings->m_Deferred) << "out of range: deferred shading";
    EXPECT_EQ(&settings->GetBuiltinShaderSettings(-1), &settings->m_Deferred);

    BuiltinShaderSettings& flare = settings->GetBuiltinShaderSettings(GraphicsSettings::kLensFlare);
    Material* material = nullptr;
    flare.CreateMaterialIfNeeded(&material, 1);
    EXPECT_EQ(material, nullptr) << "no shader: nothing";
    Shader* shader = Make<Shader>();
    BuildShaderOfPasses(*shader, 2);
    flare.m_Shader = PPtr<Shader>(shader);
    Material* motion = nullptr;
    // Asking for three passes from a two-pass shader logs the error and leaves the pointer null.
    EXPECT_LOG(kLogTypeError, "This custom render path shader needs to have at least 3 passes.");
    flare.CreateMaterialIfNeeded(&motion, 3);
    EXPECT_EQ(motion, nullptr);
    // With one pass required, the material is made with this shader.
    flare.CreateMaterialIfNeeded(&material, 1);
    ASSERT_NE(material, nullptr);
    m_Objects.push_back(material);
    EXPECT_EQ(material->GetShader(), shader);
    EXPECT_EQ(static_cast<unsigned>(material->GetHideFlags()), 61u);
    Material* first = material;
    // A second call with the same shader keeps the same material.
    flare.CreateMaterialIfNeeded(&material, 1);
    EXPECT_EQ(material, first) << "reused while the shader stays";
    Shader* other = Make<Shader>();
    BuildShaderOfPasses(*other, 2);
    // With a new shader, the existing material is re-targeted in place rather than replaced.
    flare.m_Shader = PPtr<Shader>(other);
    flare.CreateMaterialIfNeeded(&material, 1);
    EXPECT_EQ(material, first);
    EXPECT_EQ(material->GetShader(), other) << "re-targeted";

    // SmartReset keeps the shaders and the always-included list.
    flare.m_Mode = 0;
    settings->m_AlwaysIncludedShaders.push_back(PPtr<Shader>(shader));
    settings->m_PreloadedShaders.push_back(PPtr<ShaderVariantCollection>());
    settings->m_TierSettings[0].renderingPath = 2;
    settings->SetTransparencySortMode(2);
    settings->SmartReset();
    EXPECT_EQ(flare.m_Mode, 1);
    EXPECT_EQ(static_cast<Shader*>(flare.m_Shader), other);
    EXPECT_EQ(settings->m_AlwaysIncludedShaders.size(), 1u);
    EXPECT_TRUE(settings->m_PreloadedShaders.empty());
    EXPECT_EQ(settings->m_TierSettings[0].renderingPath, 0);
    EXPECT_EQ(settings->GetTransparencySortMode(), 0);
    EXPECT_EQ(settings->GetTransparencySortAxis(), Vector3f(0, 0, 1));
}
} // namespace
