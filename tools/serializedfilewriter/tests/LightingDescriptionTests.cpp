// A scene's renderer, light, render settings and realtime-GI mapping written from a
// description and read back through the persistent manager as the player reads a level.
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/camera/Light.h"
#include "runtime/camera/RenderSettings.h"
#include "runtime/camera/Renderer.h"
#include "runtime/camera/RenderersStandIn.h"
#include "runtime/graphics/LightmapSettingsStandIn.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/shaders/Material.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"

#include <gtest/gtest.h>

namespace
{
// Write asserts that both parsing and writing succeed, then remaps level0 and
// sharedassets0.assets. Load resolves a file and local identifier to a T, giving null when the
// object is of another type.
class LightingDescriptionTest : public plenxtest::DataFolderTest
{
protected:
    void RegisterClasses() override { RegisterAllClasses(); }

    // An ASSERT inside this void helper returns only from Write, not from the test. A failed write
    // therefore shows up again when a later ASSERT_NE finds a null object.
    void Write(const char* text)
    {
        core::string error;
        DataFolderManifest manifest;
        ASSERT_TRUE(manifest.Parse(text, error)) << error.c_str();
        ASSERT_TRUE(DataFolderWriter(SerializedFileWriter::Options()).Write(manifest, m_Folder, error))
            << error.c_str();
        for (const char* name : {"level0", "sharedassets0.assets"})
            GetPersistentManager().SetPathRemap(name, AppendPathName(m_Folder, name));
    }
    template <class T> static T* Load(const char* file, std::int64_t localIdentifier)
    {
        return dynamic_cast<T*>(static_cast<Object*>(
            PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndFileID(file, localIdentifier))));
    }
};

TEST_F(LightingDescriptionTest, ASceneOfLightingReadsBackAsDescribed)
{
    // level0 holds one GameObject with a transform, mesh renderer and light, plus RenderSettings
    // and LightmapSettings objects. The renderer's first material refers to
    // sharedassets0.assets:1; its second material is null.
    Write("file level0\n"
          "object 1 GameObject\n"
          "  m_Name = \"Lit\"\n"
          "  m_Component = [{component: @2}, {component: @3}, {component: @4}]\n"
          "  m_IsActive = true\n"
          "object 2 Transform\n"
          "  m_GameObject = @1\n"
          "object 3 MeshRenderer\n"
          "  m_GameObject = @1\n"
          "  m_Enabled = true\n"
          // Seven does not fit the field's two bits: the reader keeps the low ones.
          "  m_CastShadows = 7\n"
          "  m_ReceiveShadows = 0\n"
          "  m_LightProbeUsage = 0\n"
          "  m_LightmapIndex = 2\n"
          "  m_LightmapIndexDynamic = 0\n"
          "  m_LightmapTilingOffset = {x: 0.5, y: 0.25, z: 0.125, w: 0}\n"
          "  m_Materials = [@\"sharedassets0.assets\":1, null]\n"
          "  m_SortingOrder = -5\n"
          "object 4 Light\n"
          "  m_GameObject = @1\n"
          "  m_Type = 0\n"
          "  m_Color = {r: 1, g: 0.5, b: 0.25, a: 1}\n"
          "  m_Intensity = 2\n"
          "  m_Range = 20\n"
          "  m_SpotAngle = 60\n"
          // A custom shadow size past the largest a device makes is read back as that size.
          "  m_Shadows = {m_Type: 2, m_Resolution: 3, m_CustomResolution: 100000, m_Strength: 0.75}\n"
          "  m_CullingMask = {m_Bits: 5}\n"
          "  m_BakingOutput = {isBaked: false, lightmapBakeMode: {lightmapBakeType: 1, mixedLightingMode: 0}}\n"
          "object 5 RenderSettings\n"
          "  m_Fog = true\n"
          "  m_FogMode = 1\n"
          "  m_LinearFogStart = 3\n"
          "  m_LinearFogEnd = 30\n"
          "  m_AmbientProbe = {\"sh[ 0]\": 0.5, \"sh[26]\": -0.25}\n"
          "  m_Sun = @4\n"
          "object 6 LightmapSettings\n"
          "  m_EnlightenSceneMapping = {\n"
          "    m_Renderers: [{renderer: @3, dynamicLightmapSTInSystem: {x: 0.5, y: 0.5, z: 0, w: 0.5},\n"
          "                   systemId: 0, instanceHash: {\"bytes[0]\": 7}}],\n"
          "    m_Systems: [{rendererIndex: 0, rendererSize: 1, inputSystemHash: {\"bytes[15]\": 9}}],\n"
          "    m_SystemAtlases: [{atlasSize: 256, firstSystemId: 0}]}\n"
          "file sharedassets0.assets\n"
          "object 1 Material\n"
          "  m_Name = \"Lit material\"\n");

    // The MeshRenderer is read through its base type Renderer. The renderer type then confirms
    // that a mesh renderer was made.
    Renderer* renderer = Load<Renderer>("level0", 3);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetRendererType(), kRendererMesh);
    EXPECT_TRUE(renderer->GetEnabled());
    // Seven's low two bits give 3, which reads back as shadows only.
    EXPECT_EQ(renderer->GetShadowCastingMode(), kShadowCastingShadowsOnly);
    EXPECT_FALSE(renderer->GetReceiveShadows());
    EXPECT_EQ(renderer->GetLightProbeUsage(), kLightProbeUsageOff);
    EXPECT_EQ(renderer->GetLightmapIndexInt(kStaticLightmap), 2);
    EXPECT_EQ(renderer->GetLightmapIndexInt(kDynamicLightmap), 0);
    EXPECT_EQ(renderer->GetLightmapST(kStaticLightmap), Vector4f(0.5f, 0.25f, 0.125f, 0.0f));
    EXPECT_EQ(renderer->GetSortingOrder(), -5);
    ASSERT_EQ(renderer->GetMaterialCount(), 2);
    Material* material = renderer->GetMaterialArray()[0];
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "Lit material");
    // The null material keeps its slot, so the count is 2 and slot 1 is null.
    EXPECT_TRUE(renderer->GetMaterialArray()[1].IsNull());

    Light* light = Load<Light>("level0", 4);
    ASSERT_NE(light, nullptr);
    // m_Type 0 reads back as a spot light.
    EXPECT_EQ(light->GetLightType(), kLightSpot);
    EXPECT_EQ(light->GetColor(), ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(light->GetIntensity(), 2.0f);
    EXPECT_EQ(light->GetRange(), 20.0f);
    EXPECT_EQ(light->GetSpotAngle(), 60.0f);
    const SharedLightData& data = light->GetLightData();
    EXPECT_EQ(data.m_Shadows.m_Type, kShadowSoft);
    EXPECT_EQ(data.m_Shadows.m_Resolution, 3);
    EXPECT_EQ(data.m_Shadows.m_CustomResolution, ShadowSettings::kMaxCustomResolution);
    EXPECT_EQ(data.m_Shadows.m_Strength, 0.75f);
    EXPECT_EQ(data.m_CullingMask, 5u);
    // lightmapBakeType 1 reads back as mixed.
    EXPECT_EQ(data.m_BakingOutput.lightmapBakeMode.lightmapBakeType, kLightmapBakeTypeMixed);

    RenderSettings* settings = Load<RenderSettings>("level0", 5);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->GetUseFog());
    EXPECT_EQ(settings->GetFogMode(), RenderSettings::kFogLinear);
    EXPECT_EQ(settings->GetLinearFogStart(), 3.0f);
    EXPECT_EQ(settings->GetLinearFogEnd(), 30.0f);
    // Only sh[0] and sh[26] are given, as quoted keys. sh[13] shows that the coefficients not
    // named read back as zero.
    EXPECT_EQ(settings->GetAmbientProbe().sh[0], 0.5f);
    EXPECT_EQ(settings->GetAmbientProbe().sh[26], -0.25f);
    EXPECT_EQ(settings->GetAmbientProbe().sh[13], 0.0f);
    // m_Sun = @4 resolves to the same Light object already loaded above.
    EXPECT_EQ(settings->GetSun(), light);

    LightmapSettings* lightmaps = Load<LightmapSettings>("level0", 6);
    ASSERT_NE(lightmaps, nullptr);
    const EnlightenSceneMapping& mapping = lightmaps->GetEnlightenSceneMapping();
    // The record is found by the loaded renderer's instance ID, a value the description never
    // held; it refers to the renderer only as @3.
    const EnlightenRendererInformation* record = mapping.GetRendererInformation(renderer->GetInstanceID());
    ASSERT_NE(record, nullptr) << "the reader rebuilds the look-up by renderer";
    EXPECT_EQ(record->dynamicLightmapSTInSystem, Vector4f(0.5f, 0.5f, 0.0f, 0.5f));
    EXPECT_EQ(record->instanceHash.hashData.u8[0], 7);
    // Built with byte 15 set to 9, the byte the description's m_Systems entry sets, for comparison
    // with the input hash read back for this renderer.
    Hash128 input;
    input.hashData.u8[15] = 9;
    EXPECT_EQ(mapping.GetInputSystemHash(renderer->GetInstanceID()), input);
    // System 0's renderers begin at rendererIndex 0, which is the single renderer record found
    // above.
    EXPECT_EQ(mapping.GetRenderersBegin(0), record);
    // The atlas is looked up by the input system hash. The one atlas described has size 256.
    const EnlightenSystemAtlasInformation* atlas = mapping.GetSystemAtlasForInputSystemHash(input);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->atlasSize, 256);
}
} // namespace
