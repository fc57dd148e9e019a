// Materials: property building from the shader's defaults and the saved values, the getters
// and setters with their messages, copy-on-write shared data, keywords, tags, passes, the
// render queue, instances, the checksum, the stored form and the display-list cache of pass
// application.

#include "runtime/gfxdevice/GfxDisplayList.h"
#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/shaders/tests/ShaderAssetTestFixture.h"
#include "runtime/shaders/tests/ShaderTestBuilder.h"
#include "runtime/shaders/shaderimpl/Pass.h"
#include "runtime/shaders/shaderimpl/SubShader.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/testing/LogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace
{
using Quellform::FastPropertyName;
using Quellform::SerializedProperty;

// Builds a serialized property whose four default components are x to w. A texture also gets the
// "white" default and a 2D dimension, so material builds have a texture default.
SerializedProperty Property(const char* name, SerializedProperty::SerializedPropertyType type, float x = 0, float y = 0,
                            float z = 0, float w = 0)
{
    SerializedProperty property;
    property.m_Name = name;
    property.m_Type = type;
    property.m_DefValue[0] = x;
    property.m_DefValue[1] = y;
    property.m_DefValue[2] = z;
    property.m_DefValue[3] = w;
    if (type == SerializedProperty::kTexture)
    {
        property.m_DefTexture.m_DefaultName = "white";
        property.m_DefTexture.m_TexDim = kTexDim2D;
    }
    return property;
}

// One pass, the properties, sub-shader tags; the pass's depth writes read "_ZWrite" when asked.
Quellform::SerializedShader ShaderWith(const char* name, std::initializer_list<SerializedProperty> properties,
                                       std::initializer_list<std::pair<const char*, const char*>> tags = {},
                                       bool stateReadsProperty = false)
{
    // OnePassShader gives one sub-shader with one pass for channel mask 0x9, the mask SetPassSlow
    // is expected to return below. The pass is named FORWARD for the pass-name tests.
    Quellform::SerializedShader shader = shadertest::OnePassShader(name, 0x9);
    shader.m_SubShaders.back().m_Passes.back().m_State.m_Name = "FORWARD";
    if (stateReadsProperty)
        shader.m_SubShaders.back().m_Passes.back().m_State.zWrite.name = FastPropertyName("_ZWrite");
    for (const SerializedProperty& property : properties)
        shader.m_PropInfo.m_Props.push_back(property);
    for (const auto& tag : tags)
        shader.m_SubShaders.back().m_Tags.tags[shadertag::GetShaderTagID(tag.first)] =
            shadertag::GetShaderTagID(tag.second);
    return shader;
}

// A display list that counts its replays.
struct CountingDisplayList : GfxDisplayList
{
    // Counts each replay into an int the test owns, so replays stay visible after the cache has
    // taken the list.
    explicit CountingDisplayList(int* calls) : GfxDisplayList(kMemGfxDevice), m_Calls(calls) {}
    void Call(const ShaderPropertySheet&) override { ++*m_Calls; }
    int* m_Calls;
};

// Records as the render thread's client does: every recording becomes a list.
class RecordingListDevice : public shadertest::RecordingStateDevice
{
public:
    RecordingListDevice() { channelMask = 0x9; }
    // Returning false makes pass application skip recording, which the last part of the
    // pass-application test uses.
    bool BeginRecording() override { return recordingAllowed; }
    // Every recording succeeds with a CountingDisplayList allocated with malloc_internal under
    // kMemGfxDevice. All lists made by one device share its replays counter.
    bool EndRecording(GfxDisplayList** out, const ShaderPropertySheet&) override
    {
        ++recordings;
        *out = new (malloc_internal(sizeof(CountingDisplayList), 16, kMemGfxDevice, kAllocateOptionNone, __FILE__,
                                    __LINE__)) CountingDisplayList(&replays);
        return true;
    }
    bool recordingAllowed = true;
    int recordings = 0;
    int replays = 0;
};

class MaterialTest : public shadertest::ShaderAssetTest
{
protected:
    // Loads the error shader first, so Shader::GetDefault exists for shaderless materials. Then it
    // builds the default shader: RenderType Opaque, queue Transparent, and depth writes that read
    // _ZWrite.
    void SetUp() override
    {
        ShaderAssetTest::SetUp();
        m_Device->channelMask = 0x9;
        LoadErrorShader();
        m_Shader = MakeShader(ShaderWith("Test/Lit",
                                         {Property("_Color", SerializedProperty::kColor, 1, 0.5f, 0.25f, 1),
                                          Property("_Glossiness", SerializedProperty::kRange, 0.5f),
                                          Property("_MainTex", SerializedProperty::kTexture),
                                          Property("_ZWrite", SerializedProperty::kFloat, 1)},
                                         {{"RenderType", "Opaque"}, {"Queue", "Transparent"}}, true));
    }
    void TearDown() override
    {
        // Material's class-wide state is cleaned before the base tear-down, so it does not carry
        // over into the next test.
        Material::CleanupClass();
        ShaderAssetTest::TearDown();
    }
    // The bundle's error shader, as the player finds it among the built-in resources.
    void LoadErrorShader()
    {
        std::string output;
        // Writes a bundle with the sample error shader as object 17, remaps the built-in path to
        // it and reinitialises the built-ins. Only then can LoadDefaultShaders find the error
        // shader.
        ASSERT_TRUE(RunWriter(std::string("file \"plenx default resources\"\nobject 17 Shader\n  source = \"") +
                                  PLENX_SHADER_SAMPLES + "/internal-error.shader.txt\"\n",
                              {}, true, output))
            << output;
        GetPersistentManager().SetPathRemap(core::string("library/plenx default resources"),
                                            AppendPathName(m_Folder, core::string("plenx default resources")));
        GetBuiltinResourceManager()->InitializeResources();
        Shader::LoadDefaultShaders();
        ASSERT_NE(Shader::GetDefaultOrNull(), nullptr);
    }
    Shader* MakeShader(const Quellform::SerializedShader& description)
    {
        Shader* shader = Object::Produce<Shader>();
        shadertest::BuildShader(*shader, description);
        return shader;
    }
    Material* Make(Shader* shader) { return Material::CreateMaterial(*shader, kHideFlagsNone); }

    Shader* m_Shader = nullptr;
};

const FastPropertyName kColor("_Color");
const FastPropertyName kGloss("_Glossiness");
const FastPropertyName kMainTex("_MainTex");
const FastPropertyName kZWrite("_ZWrite");

TEST_F(MaterialTest, ANewMaterialSavesEveryPropertyOfItsShaderAtItsDefault)
{
    // Linear colour space is active only for this test, so the conversion of colour defaults
    // shows; the query is reset at the end.
    SetActiveColorSpaceQuery([] { return kLinearColorSpace; });
    // Defaults are stored linear from the shader's build on.
    m_Shader = MakeShader(ShaderWith("Test/Linear", {Property("_Color", SerializedProperty::kColor, 1, 0.5f, 0.25f, 1),
                                                      Property("_Glossiness", SerializedProperty::kRange, 0.5f),
                                                      Property("_MainTex", SerializedProperty::kTexture)}));
    Material* material = Make(m_Shader);
    const PlenxPropertySheet& saved = material->GetSavedProperties();
    ASSERT_EQ(saved.m_Colors.count(kColor), 1u);
    // Stored linear, saved back in gamma space.
    EXPECT_NEAR(saved.m_Colors.at(kColor).g, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(saved.m_Floats.at(kGloss), 0.5f);
    ASSERT_EQ(saved.m_TexEnvs.count(kMainTex), 1u);
    EXPECT_EQ(saved.m_TexEnvs.at(kMainTex), PlenxPropertySheet::PlenxTexEnv());
    EXPECT_EQ(saved.m_Colors.count(FastPropertyName("_MainTex_ST")), 0u) << "texture placements are not colours";
    EXPECT_NEAR(material->GetColor(kColor).g, 0.5f, 1e-5f);
    EXPECT_LT(material->GetVector(kColor).y, 0.5f) << "the runtime sheet holds the linear value";
    EXPECT_EQ(material->GetShader(), m_Shader);
    // A new material takes its shader's name.
    EXPECT_STREQ(material->GetName(), "Test/Linear");
    SetActiveColorSpaceQuery(nullptr);
}

TEST_F(MaterialTest, AShaderChangeKeepsSharedValuesAddsNewOnesAndResetsTheQueueAndRenderType)
{
    Material* material = Make(m_Shader);
    material->SetFloat(kGloss, 0.9f);
    material->SetCustomRenderQueue(2500);
    material->SetOverrideTag("RenderType", "Transparent");
    Shader* other = MakeShader(ShaderWith("Test/Other", {Property("_Glossiness", SerializedProperty::kRange, 0.1f),
                                                         Property("_Cutoff", SerializedProperty::kRange, 0.3f)}));
    // SetShader drops the custom queue and the RenderType override. Floats the new shader also
    // declares keep their values, and its new ones take its defaults. Saved values it does not
    // declare stay in the saved sheet.
    material->SetShader(other);
    EXPECT_FLOAT_EQ(material->GetFloat(kGloss), 0.9f);
    EXPECT_FLOAT_EQ(material->GetFloat(FastPropertyName("_Cutoff")), 0.3f);
    EXPECT_EQ(material->GetSavedProperties().m_Colors.count(kColor), 1u) << "undeclared values stay saved";
    EXPECT_EQ(material->GetCustomRenderQueue(), -1);
    EXPECT_EQ(material->GetTag("RenderType", false, "none"), "none");
}

TEST_F(MaterialTest, SettersChangeSavedValuesOnlyWhereTheyExistAndUnknownNamesLastUntilTheNextBuild)
{
    Material* material = Make(m_Shader);
    const FastPropertyName unknown("_Unknown");
    // An unknown name goes only into the runtime sheet, so the next rebuild drops it; here that
    // rebuild is SetShader with the same shader.
    material->SetFloat(unknown, 3.0f);
    EXPECT_EQ(material->GetSavedProperties().m_Floats.count(unknown), 0u);
    EXPECT_FLOAT_EQ(material->GetFloat(unknown), 3.0f) << "appended to the runtime sheet";
    material->SetVector(kColor, Vector4f(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_FLOAT_EQ(material->GetSavedProperties().m_Colors.at(kColor).r, 1.0f) << "SetVector saves nothing";
    // SetColor, unlike SetVector, also writes the saved colour.
    material->SetColor(kColor, ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_FLOAT_EQ(material->GetSavedProperties().m_Colors.at(kColor).r, 0.1f);
    // The placement is saved as the texture env's scale and offset, so it survives the rebuild
    // below.
    material->SetTextureScaleAndOffset(kMainTex, Vector2f(2, 3), Vector2f(0.5f, 0.25f));
    EXPECT_EQ(material->GetTextureScaleAndOffset(kMainTex), Vector4f(2, 3, 0.5f, 0.25f));
    EXPECT_EQ(material->GetSavedProperties().m_TexEnvs.at(kMainTex).m_Scale, Vector2f(2, 3));
    material->SetShader(m_Shader);
    EXPECT_FLOAT_EQ(material->GetFloat(unknown), 0.0f) << "gone after the rebuild";
    // After the rebuild _Unknown is no longer in the sheet, so the lookup above logs.
    EXPECT_LOG(kLogTypeError, "Material doesn't have a float or range property '_Unknown'");
    EXPECT_EQ(material->GetTextureScaleAndOffset(kMainTex), Vector4f(2, 3, 0.5f, 0.25f)) << "saved placement";
}

TEST_F(MaterialTest, GettersOfMissingPropertiesReturnDefaultsAndReportOnlyForASupportedShader)
{
    Material* material = Make(m_Shader);
    const FastPropertyName missing("_Missing");
    // Each case pairs the logged message with a check for the getter's default: zero colour and
    // vector, float 0, the shared identity matrix by address, texture ID 0, and scale (1,1) with
    // offset (0,0).
    struct Case
    {
        const char* message;
        std::function<bool()> returnsDefault;
    };
    const Case cases[] = {
        {"Material doesn't have a color property '_Missing'",
         [&] { return material->GetColor(missing) == ColorRGBAf(0, 0, 0, 0); }},
        {"Material doesn't have a float or range property '_Missing'", [&] { return material->GetFloat(missing) == 0; }},
        {"Material doesn't have a vector property '_Missing'",
         [&] { return material->GetVector(missing) == Vector4f(0, 0, 0, 0); }},
        {"Material doesn't have a matrix property '_Missing'",
         [&] { return &material->GetMatrix(missing) == &Matrix4x4f::identity; }},
        {"Material doesn't have a texture property '_Missing'",
         [&] { return material->GetTextureInstanceID(missing) == 0; }},
        {"Material doesn't have a texture property '_Missing'",
         [&] { return material->GetTextureScaleAndOffset(missing) == Vector4f(1, 1, 0, 0); }},
    };
    for (const Case& c : cases)
    {
            EXPECT_TRUE(c.returnsDefault()) << c.message;
        // Each message is expected right after its call, since the shader is supported and every
        // miss logs.
        EXPECT_LOG(kLogTypeError, c.message);
    }
    EXPECT_FALSE(material->HasProperty(missing));
    EXPECT_TRUE(material->HasProperty(kColor));

    // A material without its own shader draws with the error shader and stays silent.
    Material* none = CreateObjectFromCode<Material>(kHideFlagsNone);
    // Counting the captured logs before and after proves that the miss logs nothing.
    const std::size_t logged = plenxtest::GetCapturedLogs().size();
    EXPECT_EQ(none->GetFloat(missing), 0.0f);
    EXPECT_EQ(plenxtest::GetCapturedLogs().size(), logged);
}

TEST_F(MaterialTest, WritesWhileAJobHoldsTheDataLeaveTheJobsSnapshotAndStartAnEmptyCache)
{
    Material* material = Make(m_Shader);
    // A job's acquire holds a reference to the current shared data. From then on, main-thread
    // writes must copy the data instead of changing what the job sees.
    SharedMaterialData* held = material->AcquireSharedMaterialDataFromJob();
    ASSERT_NE(held, nullptr);
    ShaderPassContext context;
    RecordingListDevice device;
    SetGfxDevice(&device);
    // Pass application still fills the cache of the held data, because sharing does not stop
    // caching.
    EXPECT_EQ(material->SetPassSlow(0, context), 0x9);
    EXPECT_EQ(held->m_DisplayLists.m_Passes.size(), 1u) << "the cache fills in place, also while shared";

    // The write copies the data. The material gets its own data with gloss 0.75, an empty cache
    // and ref count 1, while held keeps 0.5 and its filled cache.
    material->SetFloat(kGloss, 0.75f);
    const SharedMaterialData* own = material->GetSharedMaterialData();
    EXPECT_NE(own, held);
    EXPECT_EQ(held->m_Properties.GetFloatValue(held->m_Properties.FindPropertyIndex(kGloss, ShaderPropertySheet::kFloat)),
              0.5f);
    EXPECT_EQ(own->m_DisplayLists.m_Passes.size(), 0u);
    EXPECT_EQ(own->GetRefCount(), 1);
    // Drops the job's reference and puts the fixture's device back.
    held->Release();
    SetGfxDevice(m_Device.get());
}

TEST_F(MaterialTest, JobsGetTheDataOnlyWhenBuiltAndHashedUntilTheMainThreadAcquiresIt)
{
    Material* material = Make(m_Shader);
    // A job acquire succeeds only while the data is built and its hashes are clean. Otherwise it
    // returns null, and only the main-thread acquire brings it back.
    SharedMaterialData* data = material->AcquireSharedMaterialDataFromJob();
    ASSERT_NE(data, nullptr);
    data->Release();

    material->EnableKeyword("_EMISSION");
    EXPECT_EQ(material->AcquireSharedMaterialDataFromJob(), nullptr) << "keywords dirty the hashes";
    // The main-thread acquire makes the hashes clean again, so the job acquire below succeeds.
    data = material->AcquireSharedMaterialData();
    data->Release();
    data = material->AcquireSharedMaterialDataFromJob();
    ASSERT_NE(data, nullptr);
    data->Release();

    material->SetFloat(kGloss, 0.2f);
    data = material->AcquireSharedMaterialDataFromJob();
    ASSERT_NE(data, nullptr) << "a value no state reads stays clean";
    data->Release();
    // _ZWrite is read by the pass's depth-write state (stateReadsProperty in ShaderWith), so
    // changing it dirties the hashes, unlike _Glossiness.
    material->SetFloat(kZWrite, 0.0f);
    EXPECT_EQ(material->AcquireSharedMaterialDataFromJob(), nullptr) << "the depth write reads _ZWrite";

    // ClearProperties leaves the data unbuilt, which blocks job acquires as well.
    material->ClearProperties();
    EXPECT_EQ(material->AcquireSharedMaterialDataFromJob(), nullptr) << "not built";
}

TEST_F(MaterialTest, KeywordsAreKeptAsSortedNamesAndOnlyChangesDirtyTheHashes)
{
    Material* material = Make(m_Shader);
    material->EnableKeyword("_ZED");
    material->EnableKeyword("_ALPHA");
    // Keywords are kept as names and printed sorted and space-separated, whatever order they were
    // enabled in.
    EXPECT_EQ(material->GetShaderKeywordsString(), "_ALPHA _ZED");
    // This acquire clears the dirty flag, so the next checks show which changes set it again.
    material->AcquireSharedMaterialData()->Release();
    material->EnableKeyword("_ALPHA");
    EXPECT_FALSE(material->GetSharedMaterialData()->AreHashesDirty()) << "already enabled";
    material->DisableKeyword("_ZED");
    EXPECT_EQ(material->GetShaderKeywordsString(), "_ALPHA");
    EXPECT_TRUE(material->GetSharedMaterialData()->AreHashesDirty());

    // The global keyword count is taken first, so the registration caused by the query shows as
    // exactly one more.
    const int before = keywords::GetKeywordCount();
    EXPECT_FALSE(material->IsKeywordEnabled("_NEVER_SEEN_BEFORE"));
    EXPECT_EQ(keywords::GetKeywordCount(), before + 1) << "asking registers the name";

    // Names go in unordered and come back sorted.
    material->SetShaderKeywordNames({"B_KEY", "A_KEY"});
    std::vector<core::string> names;
    material->GetShaderKeywordNames(names);
    EXPECT_EQ(names, (std::vector<core::string>{"A_KEY", "B_KEY"}));
}

TEST_F(MaterialTest, TagOverridesDisabledPassesAndTheRenderQueue)
{
    Material* material = Make(m_Shader);
    EXPECT_EQ(material->GetTag("RenderType", false, ""), "Opaque");
    // Override keys match without case, so "rendertype" overrides the shader's RenderType. An
    // empty value deletes the override, and the shader's own tag shows again.
    material->SetOverrideTag("rendertype", "Cutout");
    EXPECT_EQ(material->GetTag("RenderType", true, ""), "Cutout") << "tag names ignore case";
    material->SetOverrideTag("RenderType", "");
    EXPECT_EQ(material->GetTag("RenderType", true, ""), "Opaque") << "an empty value removes the override";
    EXPECT_EQ(material->GetTag("Missing", false, "fallback"), "fallback");

    const ShaderTagID shadowCaster = shadertag::GetShaderTagID("ShadowCaster");
    // Disabling the same pass twice through the setter keeps a single entry.
    material->SetShaderPassEnabled(shadowCaster, false);
    material->SetShaderPassEnabled(shadowCaster, false);
    EXPECT_EQ(material->GetSharedMaterialData()->m_DisabledShaderPasses.size(), 1u);
    EXPECT_FALSE(material->GetShaderPassEnabled(shadowCaster));
    material->SetShaderPassEnabled(shadowCaster, true);
    EXPECT_TRUE(material->GetShaderPassEnabled(shadowCaster));

    // Without a custom queue, the shader's Transparent tag gives 3000. A custom 0 is taken as is
    // rather than as unset.
    EXPECT_EQ(material->GetActualRenderQueue(), 3000) << "the shader's Transparent queue";
    material->SetCustomRenderQueue(0);
    EXPECT_EQ(material->GetActualRenderQueue(), 0);
    Material* none = CreateObjectFromCode<Material>(kHideFlagsNone);
    // A shaderless material takes the error shader's queue.
    EXPECT_EQ(none->GetActualRenderQueue(), Shader::GetDefault()->GetShader()->GetRenderQueue());
}

TEST_F(MaterialTest, PassQueriesNameTheMaterialInTheirErrors)
{
    Material* material = Make(m_Shader);
    material->SetName("Rock");
    EXPECT_EQ(material->GetPassCount(), 1);
    EXPECT_STREQ(material->GetPassName(0), "FORWARD");
    EXPECT_EQ(material->FindPass("FORWARD"), 0);
    EXPECT_EQ(material->FindPass("forward"), -1) << "pass names compare byte for byte";
    // An out-of-range index gives an empty name and an error that names the material and its pass
    // count.
    EXPECT_STREQ(material->GetPassName(3), "");
    EXPECT_LOG(kLogTypeError, "Trying to access pass 3, but material 'Rock' has only 1 passes.");
}

TEST_F(MaterialTest, AnInstanceCopiesItsSourceAndIsReturnedForItsOwner)
{
    Material* source = Make(m_Shader);
    source->SetName("Rock");
    source->EnableKeyword("_EMISSION");
    source->SetCustomRenderQueue(2450);
    source->SetOverrideTag("RenderType", "Cutout");
    source->SetShaderPassEnabled(shadertag::GetShaderTagID("Meta"), false);
    source->SetFloat(kGloss, 0.8f);
    source->SetDoubleSidedGI(true);
    // The owner can be any object; a Material is used here only as one.
    Object* owner = Object::Produce<Material>();

    // The first call copies the source into a new "Rock (Instance)". The copy carries the shader,
    // keywords, queue, tag overrides, disabled passes, values and double-sided GI. Asking again
    // with the instance returns the instance itself.
    Material* instance = Material::GetInstantiatedMaterial(source, *owner, false);
    ASSERT_NE(instance, source);
    EXPECT_STREQ(instance->GetName(), "Rock (Instance)");
    EXPECT_EQ(instance->GetShader(), m_Shader);
    EXPECT_EQ(instance->GetShaderKeywordsString(), "_EMISSION");
    EXPECT_EQ(instance->GetCustomRenderQueue(), 2450);
    EXPECT_EQ(instance->GetTag("RenderType", false, ""), "Cutout");
    EXPECT_FALSE(instance->GetShaderPassEnabled(shadertag::GetShaderTagID("Meta")));
    EXPECT_FLOAT_EQ(instance->GetFloat(kGloss), 0.8f);
    EXPECT_TRUE(instance->GetDoubleSidedGI());
    // The copied shared data records the instance's own ID.
    EXPECT_EQ(instance->GetSharedMaterialData()->m_MaterialInstanceID, instance->GetInstanceID());
    EXPECT_EQ(Material::GetInstantiatedMaterial(instance, *owner, false), instance);

    instance->SetFloat(kGloss, 0.1f);
    EXPECT_FLOAT_EQ(source->GetFloat(kGloss), 0.8f) << "nothing is shared afterwards";
    // Once the values differ, the checksums differ too.
    EXPECT_EQ(source->ComputeCRC() == instance->ComputeCRC(), false);
}

TEST_F(MaterialTest, TheChecksumEqualsZlibsOverTheListedBytes)
{
    Material* material = Make(m_Shader);
    material->EnableKeyword("_EMISSION");
    // The bytes as the checksum reads them.
    std::vector<std::uint8_t> bytes;
    auto put = [&](const void* p, std::size_t n) {
        bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    };
    // The layout is the shader instance ID and the 32-byte keyword words. Then, in each map's
    // iteration order: for each texture, name index, scale, offset and texture ID; for each float,
    // name index and value; for each colour, name index and four floats.
    const std::int32_t shaderID = m_Shader->GetInstanceID();
    put(&shaderID, 4);
    put(material->GetShaderKeywords().GetWords(), 32);
    for (const auto& [name, env] : material->GetSavedProperties().m_TexEnvs)
    {
        put(&name.index, 4);
        put(&env.m_Scale, 8);
        put(&env.m_Offset, 8);
        const std::int32_t texture = env.m_Texture.GetInstanceID();
        put(&texture, 4);
    }
    for (const auto& [name, value] : material->GetSavedProperties().m_Floats)
    {
        put(&name.index, 4);
        put(&value, 4);
    }
    for (const auto& [name, value] : material->GetSavedProperties().m_Colors)
    {
        put(&name.index, 4);
        put(&value, 16);
    }
    const std::string path = std::string(m_Folder.c_str()) + "/crc.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // Python's zlib.crc32 serves as an independent reference, so the test needs python3 on the
    // path and a shell for popen.
    const std::string command = "python3 -c \"import zlib,sys;print(zlib.crc32(open(sys.argv[1],'rb').read()))\" '" +
                                path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
    pclose(pipe);
    // strtoul parses the decimal that Python prints; the cast keeps it at 32 bits.
    EXPECT_EQ(material->ComputeCRC(), static_cast<std::uint32_t>(std::strtoul(line, nullptr, 10)));

    Material* twin = Make(m_Shader);
    twin->EnableKeyword("_EMISSION");
    EXPECT_EQ(twin->ComputeCRC(), material->ComputeCRC());
    // A runtime-only vector is not in the saved sheet, and ComputeCRC reads only the saved sheet,
    // as the listed bytes show.
    twin->SetVector(FastPropertyName("_RuntimeOnly"), Vector4f(1, 2, 3, 4));
    EXPECT_EQ(twin->ComputeCRC(), material->ComputeCRC()) << "runtime-only values take no part";
}

// ---- Stored form ------------------------------------------------------------------------------

TEST_F(MaterialTest, AWrittenMaterialReadsBackAndWritesTheSameBytesInNameOrder)
{
    // Ids interned in the order "_Z", "_A": the stored order is by name.
    Material* material = Make(m_Shader);
    material->GetWritableSavedProperties().m_Floats[FastPropertyName("_ZLast")] = 1.0f;
    material->GetWritableSavedProperties().m_Floats[FastPropertyName("_AFirst")] = 2.0f;
    material->EnableKeyword("_EMISSION");
    material->SetOverrideTag("RenderType", "Cutout");
    material->SetShaderPassEnabled(shadertag::GetShaderTagID("Meta"), false);
    material->SetCustomRenderQueue(2100);
    material->SetGlobalIlluminationFlags(2);
    material->SetEnableInstancingVariants(true);
    // The first write is the reference. The copy read back, after AwakeFromLoad, must write the
    // same bytes.
    const std::vector<std::uint8_t> first = serializetest::WriteStreamedObject(*material);

    Material* read = Object::Produce<Material>();
    serializetest::ReadStreamed(*read, first);
    // kDidLoadFromDisk finishes the read the way a loaded asset would.
    read->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(read->GetShaderKeywordsString(), "_EMISSION");
    EXPECT_EQ(read->GetCustomRenderQueue(), 2100);
    EXPECT_EQ(read->GetGlobalIlluminationFlags(), 2u);
    EXPECT_TRUE(read->GetEnableInstancingVariants());
    EXPECT_EQ(read->GetTag("RenderType", false, ""), "Cutout");
    EXPECT_FALSE(read->GetShaderPassEnabled(shadertag::GetShaderTagID("Meta")));
    EXPECT_EQ(read->GetSavedProperties().m_Floats, material->GetSavedProperties().m_Floats);
    EXPECT_EQ(read->GetSavedProperties().m_Colors, material->GetSavedProperties().m_Colors);
    EXPECT_EQ(serializetest::WriteStreamedObject(*read), first) << "byte-identical";

    // Names appear as plain text in the stream, so their positions show the order: _AFirst comes
    // before _ZLast and before the shader's _Glossiness.
    const std::string text(first.begin(), first.end());
    EXPECT_LT(text.find("_AFirst"), text.find("_ZLast"));
    EXPECT_LT(text.find("_AFirst"), text.find("_Glossiness"));
}

// A material's stored form as another writer could have made it.
struct StoredMaterial
{
    core::string m_Name = "Stored";
    PPtr<Shader> m_Shader;
    core::string m_ShaderKeywords = "_B _A";
    std::uint32_t m_LightmapFlags = 4;
    bool m_EnableInstancingVariants = false;
    bool m_DoubleSidedGI = false;
    std::int32_t m_CustomRenderQueue = -1;
    // Two tag keys that are equal without case, to test the merge on read.
    std::map<core::string, core::string> stringTagMap{{"RENDERTYPE", "First"}, {"RenderType", "Second"}};
    // A repeated pass name, which reading keeps.
    std::vector<core::string> disabledShaderPasses{"Meta", "Meta"};
    PlenxPropertySheet m_SavedProperties;
    static const char* GetTypeString() { return "Material"; }
    template <class T> void Transfer(T& t)
    {
        t.Transfer(m_Name, "m_Name");
        t.Transfer(m_Shader, "m_Shader");
        t.Transfer(m_ShaderKeywords, "m_ShaderKeywords");
        t.Transfer(m_LightmapFlags, "m_LightmapFlags");
        t.Transfer(m_EnableInstancingVariants, "m_EnableInstancingVariants");
        t.Transfer(m_DoubleSidedGI, "m_DoubleSidedGI");
        // Pads after the byte-sized bools and after the pass list, keeping the fields that follow
        // four-byte aligned in the stream.
        t.Align();
        t.Transfer(m_CustomRenderQueue, "m_CustomRenderQueue");
        t.Transfer(stringTagMap, "stringTagMap");
        t.Transfer(disabledShaderPasses, "disabledShaderPasses");
        t.Align();
        t.Transfer(m_SavedProperties, "m_SavedProperties");
    }
};

TEST_F(MaterialTest, ReadingMergesTagKeysThatDifferInCaseAndKeepsRepeatedPasses)
{
    StoredMaterial stored;
    stored.m_SavedProperties.m_Floats[FastPropertyName("_Twice")] = 1.0f;
    const std::vector<std::uint8_t> bytes = serializetest::WriteStreamed(stored);

    Material* material = Object::Produce<Material>();
    serializetest::ReadStreamed(*material, bytes);
    ASSERT_NE(material->GetSharedMaterialData(), nullptr) << "reading makes the shared data";
    EXPECT_EQ(material->GetSharedMaterialData()->m_OverrideTags.size(), 1u);
    EXPECT_EQ(material->GetTag("RenderType", false, ""), "Second") << "the key that sorts last wins";
    // Both "Meta" entries stay, because reading does not remove duplicates the way the setter
    // does.
    EXPECT_EQ(material->GetSharedMaterialData()->m_DisabledShaderPasses.size(), 2u);

    Material* safe = Object::Produce<Material>();
    // The safe read returns false, as ReadSafe does for the version-2 sheet below, and still
    // yields the merged tag and the saved float.
    EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(*safe, stored));
    EXPECT_EQ(safe->GetTag("RenderType", false, ""), "Second");
    EXPECT_EQ(safe->GetSavedProperties().m_Floats.at(FastPropertyName("_Twice")), 1.0f);
}

TEST_F(MaterialTest, AMaterialOfTheDataWriterLoadsWithItsSavedValuesOverTheShadersDefaults)
{
    // The data writer builds object 1 from the sample unlit-colour shader and object 2 as a
    // material that refers to it with @1. The material has unsorted keywords, a custom queue, one
    // tag, a saved colour and a float the shader does not declare.
    WriteFolder(std::string("file sharedassets0.assets\nobject 1 Shader\n  source = \"") + PLENX_SHADER_SAMPLES +
                "/unlit-colour.shader.txt\"\n"
                "object 2 Material\n  m_Name = \"Paint\"\n  m_Shader = @1\n  m_ShaderKeywords = \"_B _A\"\n"
                "  m_CustomRenderQueue = 2450\n  stringTagMap = [{first: \"RenderType\", second: \"Cutout\"}]\n"
                "  m_SavedProperties = {m_Colors: [{first: \"_Color\", second: {r: 0.25, g: 0.5, b: 0.75, a: 1}}],\n"
                "                       m_Floats: [{first: \"_Unused\", second: 7}]}\n");
    const int id = GetPersistentManager().GetInstanceIDFromPathAndFileID(core::string("sharedassets0.assets"), 2);
    Material* material = dynamic_cast<Material*>(GetPersistentManager().ReadObject(id));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->GetShader(), Shader::GetDefault());
    EXPECT_STREQ(material->GetShader()->GetName(), "Samples/Unlit Colour");
    EXPECT_EQ(material->GetColor(kColor), ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    // _DstBlend is not among the saved values given, so it reads the shader's default. _SrcBlend
    // is filled into the saved floats from the shader when the material is built.
    EXPECT_FLOAT_EQ(material->GetFloat(FastPropertyName("_DstBlend")), 0.0f) << "the shader's default";
    EXPECT_EQ(material->GetSavedProperties().m_Floats.count(FastPropertyName("_SrcBlend")), 1u);
    EXPECT_FLOAT_EQ(material->GetSavedProperties().m_Floats.at(FastPropertyName("_Unused")), 7.0f);
    EXPECT_EQ(material->GetShaderKeywordsString(), "_B _A") << "stored as it was written";
    EXPECT_TRUE(material->IsKeywordEnabled("_A"));
    EXPECT_EQ(material->GetActualRenderQueue(), 2450);
    EXPECT_EQ(material->GetTag("RenderType", false, ""), "Cutout");

    // A loaded material must round-trip to the same bytes, just as one made in code does.
    const std::vector<std::uint8_t> first = serializetest::WriteStreamedObject(*material);
    Material* copy = Object::Produce<Material>();
    serializetest::ReadStreamed(*copy, first);
    copy->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(serializetest::WriteStreamedObject(*copy), first);
}

// The saved properties of version 2: each key a record with a "name" string.
struct OldSavedProperties
{
    // A key as version 2 stored it: a record holding the name string, typed FastPropertyName in
    // the tree.
    struct Key
    {
        core::string name;
        static const char* GetTypeString() { return "FastPropertyName"; }
        template <class T> void Transfer(T& t) { t.Transfer(name, "name"); }
        // std::map needs this ordering for the keys.
        bool operator<(const Key& o) const { return name < o.name; }
    };
    std::map<Key, PlenxPropertySheet::PlenxTexEnv> m_TexEnvs;
    std::map<Key, float> m_Floats;
    std::map<Key, ColorRGBAf> m_Colors;
    static const char* GetTypeString() { return "PlenxPropertySheet"; }
    template <class T> void Transfer(T& t)
    {
        // Marks the sheet as version 2 in the written tree, so the reader has to convert it.
        t.SetVersion(2);
        t.Transfer(m_TexEnvs, "m_TexEnvs");
        t.Transfer(m_Floats, "m_Floats");
        t.Transfer(m_Colors, "m_Colors");
    }
};

TEST_F(MaterialTest, SavedPropertiesOfVersionTwoReadAsVersionThree)
{
    OldSavedProperties old;
    PlenxPropertySheet::PlenxTexEnv env;
    env.m_Scale = Vector2f(2, 3);
    old.m_TexEnvs[{"_MainTex"}] = env;
    old.m_Floats[{"_Glossiness"}] = 0.25f;
    old.m_Colors[{"_Color"}] = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    PlenxPropertySheet read;
    // ReadSafe reads with the old tree, and the string keys become interned FastPropertyName keys
    // of the current sheet.
    EXPECT_FALSE(serializetest::ReadSafe(read, serializetest::GenerateTree(old), serializetest::WriteStreamed(old)));
    EXPECT_EQ(read.m_TexEnvs.at(kMainTex).m_Scale, Vector2f(2, 3));
    EXPECT_EQ(read.m_Floats.at(kGloss), 0.25f);
    EXPECT_EQ(read.m_Colors.at(kColor), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
}

TEST_F(MaterialTest, AShaderReferenceToAMissingObjectDrawsWithTheErrorShader)
{
    // (A reference to an object of another class reads as null the same way, with the
    // reference's own error at each resolve.)
    for (const int reference : {424242})
    {
        StoredMaterial stored;
        // 424242 is an instance ID that no object in the test has.
        stored.m_Shader = PPtr<Shader>(reference);
        const std::vector<std::uint8_t> bytes = serializetest::WriteStreamed(stored);
        Material* material = Object::Produce<Material>();
        serializetest::ReadStreamed(*material, bytes);
        material->AwakeFromLoad(kDidLoadFromDisk);
        EXPECT_EQ(material->GetShader(), Shader::GetDefault()) << reference;
        // The pass count comes from the error shader's active sub-shader.
        EXPECT_EQ(material->GetPassCount(), Shader::GetDefault()->GetShader()->GetActiveSubShader()->GetPassCount());
        EXPECT_NE(material->SetPassSlow(0, GetDefaultPassContext()), -1) << "the error shader's pass";
    }
}

TEST_F(MaterialTest, AMaterialWithoutSharedDataWritesEmptyTagsAndPasses)
{
    Material* material = Object::Produce<Material>();
    const std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*material);
    Material* read = Object::Produce<Material>();
    serializetest::ReadStreamed(*read, bytes);
    // Reading creates shared data even for a material written without any, with empty tags and
    // passes.
    EXPECT_TRUE(read->GetSharedMaterialData()->m_OverrideTags.empty());
    EXPECT_TRUE(read->GetSharedMaterialData()->m_DisabledShaderPasses.empty());
}

// ---- Pass application -------------------------------------------------------------------------

TEST_F(MaterialTest, PassApplicationRecordsOncePerKeywordSetAndReplaysAfterwards)
{
    RecordingListDevice device;
    SetGfxDevice(&device);
    Material* material = Make(m_Shader);
    ShaderPassContext context;
    // An outer keyword in the context plus a material-only one. The material's keywords are merged
    // only for the call, so the context set is the same before and after.
    const int keyword = keywords::Create("OUTER");
    context.m_Keywords.Enable(keyword);
    material->EnableKeyword("_MATERIAL_ONLY");
    const ShaderKeywordSet before = context.m_Keywords;

    // The first call misses the cache: it applies the pass once on the device and records one
    // list. The second call, with the same keyword set, replays that list instead.
    EXPECT_EQ(material->SetPassSlow(0, context), 0x9);
    EXPECT_EQ(context.m_Keywords, before) << "the material's keywords only for the call";
    EXPECT_EQ(device.recordings, 1);
    EXPECT_EQ(device.setPassCalls, 1);
    EXPECT_EQ(material->SetPassSlow(0, context), 0x9) << "the replay gives the same channels";
    EXPECT_EQ(device.recordings, 1);
    EXPECT_EQ(device.replays, 1);
    EXPECT_EQ(device.setPassCalls, 1) << "a hit does not apply the pass";

    material->SetFloat(kGloss, 0.3f);
    EXPECT_EQ(material->SetPassSlow(0, context), 0x9);
    EXPECT_EQ(device.recordings, 2) << "a property write empties the cache";

    // With the cache argument false, the pass is applied directly, which raises setPassCalls to 3
    // without a recording.
    EXPECT_EQ(material->SetPassSlow(0, context, -1, false), 0x9);
    EXPECT_EQ(device.recordings, 2) << "without the cache nothing is recorded";
    EXPECT_EQ(device.setPassCalls, 3);

    // With recording refused, each of the next two calls applies the pass, giving 3 + 2 = 5.
    device.recordingAllowed = false;
    material->SetFloat(kGloss, 0.4f);
    material->SetPassSlow(0, context);
    material->SetPassSlow(0, context);
    EXPECT_EQ(device.setPassCalls, 5) << "a device that does not record applies every time";
    SetGfxDevice(m_Device.get());
}

TEST_F(MaterialTest, AFifthKeywordSetReplacesTheFirstInserted)
{
    using MaterialDisplayListCache::CachedShaderEntry;
    using MaterialDisplayListCache::CachedShaderPass;
    CachedShaderPass pass;
    int replays = 0;
    // Five entries with the single keywords 0 to 4 go into one pass cache. The fifth insert evicts
    // keyword 0, the first one inserted.
    for (int i = 0; i < 5; ++i)
    {
        CachedShaderEntry entry;
        entry.m_Keywords.Enable(i);
        // Each entry owns a CountingDisplayList allocated the same way the recording device makes
        // them.
        entry.m_DisplayList = new (malloc_internal(sizeof(CountingDisplayList), 16, kMemGfxDevice, kAllocateOptionNone,
                                                   __FILE__, __LINE__)) CountingDisplayList(&replays);
        pass.InsertEntry(entry);
    }
    ShaderKeywordSet first;
    first.Enable(0);
    EXPECT_EQ(pass.FindEntry(first), nullptr);
    for (int i = 1; i < 5; ++i)
    {
        ShaderKeywordSet set;
        set.Enable(i);
        EXPECT_NE(pass.FindEntry(set), nullptr) << i;
    }
    // After ReleaseAll, no keyword set is found any more.
    pass.ReleaseAll();
    EXPECT_EQ(pass.m_MRU[0], 3);
    EXPECT_EQ(pass.FindEntry(first), nullptr);
}

TEST_F(MaterialTest, RenderJobsReadTheSharedDataWhileTheMainThreadWrites)
{
    Material* material = Make(m_Shader);
    // The main thread hands snapshots to a job, which reads and drops them while the
    // material goes on changing.
    std::atomic<SharedMaterialData*> handed{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread job([&] {
        // The job runs until stop is set and the last snapshot handed over has been taken, so no
        // reference is left behind.
        while (!stop.load() || handed.load() != nullptr)
        {
            // exchange hands over one reference, which the job must Release.
            SharedMaterialData* data = handed.exchange(nullptr);
            if (data == nullptr)
            {
                std::this_thread::yield();
                continue;
            }
            // Every snapshot must still contain _Glossiness while the main thread keeps writing.
            const int index = data->m_Properties.FindPropertyIndex(kGloss, ShaderPropertySheet::kFloat);
            EXPECT_GE(index, 0);
            if (index >= 0)
                (void)data->m_Properties.GetFloatValue(index);
            data->Release();
            reads.fetch_add(1);
        }
    });
    // Runs at least 2000 rounds, and keeps going until the job has read at least 10 snapshots.
    for (int i = 0; i < 2000 || reads.load() < 10; ++i)
    {
        // Handing over a new snapshot returns the previous one if the job has not taken it, and
        // the main thread drops that reference.
        if (SharedMaterialData* previous = handed.exchange(material->AcquireSharedMaterialData()))
            previous->Release();
        material->SetFloat(kGloss, static_cast<float>(i));
        // The alternating keywords dirty the hashes every round, so each acquire does its
        // main-thread work.
        material->EnableKeyword(i % 2 == 0 ? "_ODD" : "_EVEN");
    }
    stop = true;
    job.join();
    // After the join every handed reference has been released, so only the material holds its
    // data.
    EXPECT_EQ(material->GetSharedMaterialData()->GetRefCount(), 1);
}
} // namespace
