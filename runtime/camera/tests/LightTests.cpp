// Lights: their stored forms and conversions, the values derived from their settings
// (against double-precision Python), copy-on-write records, cookies, halos and flares; and
// the light manager's lists, transform tracking and shared falloff tables.
#include "runtime/camera/Light.h"

#include "runtime/serialize/BitField.h"
#include "runtime/camera/tests/RendererTestFixture.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/math/ColorUtility.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/camera/tests/CameraPeers.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>

namespace
{
// Colour space reported to the light code through the query installed in SetUp. The derived-values
// test switches it, and SetUp resets it to gamma for each test.
ColorSpace g_ColorSpace = kGammaColorSpace;
ColorSpace ActiveColorSpaceForTests()
{
    return g_ColorSpace;
}

// A light's baking output as stored at a given version (version 1 keeps a bit mask).
struct StoredBakingOutput
{
    // Version 2 gives the layout without the bit mask. Tests set 1 so Transfer also writes
    // lightmapBakeMask.
    int version = 2;
    int probe = -1;
    int channel = -1;
    LightmapBakeMode mode{kLightmapBakeTypeRealtime, kMixedLightingModeShadowmask};
    bool isBaked = false;
    int mask = 0;

    static const char* GetTypeString() { return "LightBakingOutput"; }
    // Field order and names make up the stored layout. Align follows the bool, and the mask field
    // exists only up to version 1.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(probe, "probeOcclusionLightIndex");
        transfer.Transfer(channel, "occlusionMaskChannel");
        transfer.Transfer(mode, "lightmapBakeMode");
        transfer.Transfer(isBaked, "isBaked");
        transfer.Align();
        if (version <= 1)
            transfer.Transfer(mask, "lightmapBakeMask");
    }
};

// A light as stored at a given version: the fields that version had.
struct StoredLight
{
    // Version 8 layout: cookie size and colour temperature present, actuallyLightmapped absent.
    int version = 8;
    std::uint8_t enabled = 1;
    int type = kLightPoint;
    ColorRGBAf color{1, 1, 1, 1};
    float intensity = 1;
    float range = 10;
    float spotAngle = 30;
    float cookieSize = 10;
    ShadowSettings shadows;
    PPtr<Texture> cookie;
    bool drawHalo = false;
    StoredBakingOutput baking;
    bool actuallyLightmapped = false;
    PPtr<Flare> flare;
    int renderMode = 0;
    BitField cullingMask{~0u};
    int lightmapping = 4;
    Vector2f areaSize{1, 1};
    float bounce = 1;
    float temperature = 5000;
    bool useTemperature = true;

    static const char* GetTypeString() { return "Light"; }
    // Version gates: cookie size from version 3, actuallyLightmapped up to version 6, and
    // temperature from version 8. So version 2 lacks cookie size, 5 and 6 carry
    // actuallyLightmapped, and 7 has neither actuallyLightmapped nor temperature.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(enabled, "m_Enabled");
        transfer.Align();
        transfer.Transfer(type, "m_Type");
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(intensity, "m_Intensity");
        transfer.Transfer(range, "m_Range");
        transfer.Transfer(spotAngle, "m_SpotAngle");
        if (version > 2)
            transfer.Transfer(cookieSize, "m_CookieSize");
        transfer.Transfer(shadows, "m_Shadows");
        transfer.Transfer(cookie, "m_Cookie");
        transfer.Transfer(drawHalo, "m_DrawHalo");
        transfer.Align();
        transfer.Transfer(baking, "m_BakingOutput");
        if (version <= 6)
        {
            transfer.Transfer(actuallyLightmapped, "m_ActuallyLightmapped");
            transfer.Align();
        }
        transfer.Transfer(flare, "m_Flare");
        transfer.Transfer(renderMode, "m_RenderMode");
        transfer.Transfer(cullingMask, "m_CullingMask");
        transfer.Transfer(lightmapping, "m_Lightmapping");
        transfer.Transfer(areaSize, "m_AreaSize");
        transfer.Transfer(bounce, "m_BounceIntensity");
        if (version >= 8)
        {
            transfer.Transfer(temperature, "m_ColorTemperature");
            transfer.Transfer(useTemperature, "m_UseColorTemperature");
            transfer.Align();
        }
    }
};

class LightTest : public plenxtest::RendererTest
{
protected:
    // The colour space is reset before the query is installed. GraphicsSettings is registered in
    // the context because the final-colour and derived-value tests toggle its linear-intensity
    // flag.
    void SetUp() override
    {
        RendererTest::SetUp();
        g_ColorSpace = kGammaColorSpace;
        SetActiveColorSpaceQuery(ActiveColorSpaceForTests);
        m_Graphics = Make<GraphicsSettings>();
        SetManagerPtrInContext(ManagerContext::kGraphicsSettings, m_Graphics);
    }
    void TearDown() override
    {
        // The query is unhooked before the base teardown, so nothing after this test reads this
        // file's global.
        SetActiveColorSpaceQuery(nullptr);
        RendererTest::TearDown();
    }
    // A light produced, read from the stored form and awoken, as loading does.
    Light* Load(StoredLight& stored)
    {
        Light* light = Keep(Object::Produce<Light>());
        serializetest::ReadSafeFromStoredForm(*light, stored);
        // The awake comes after the read, so the derived values the tests check are computed from
        // the stored settings.
        light->AwakeFromLoad(kDidLoadFromDisk);
        return light;
    }

    GraphicsSettings* m_Graphics = nullptr;
};

// One path serves both for writing the cases and as the peer's argument.
std::string CasesPath(const peertest::TempFolder& folder)
{
    return folder.File("lights.txt");
}

// Loops run 2 colour spaces × 2 intensity modes × 5 versions × 6 settings = 120 lines. Each line
// has 18 output values, so 120 × 18 = 2160 checks, the count the peer is expected to report.
TEST_F(LightTest, DerivedValuesMatchDoublePrecisionOverVersionsAndSettings)
{
    if (!peertest::PeerPythonHasModule("math"))
        GTEST_SKIP() << "/usr/bin/python3 is not installed (python3)";
    const float kSettings[][8] = {
        // type, r, g, b, intensity, range, spot angle, area width (height 0.5)
        {kLightPoint, 1.0f, 0.5f, 0.0f, 2.0f, 10.0f, 30.0f, 1.0f},
        {kLightSpot, 0.2f, 0.7f, 0.9f, 0.6f, 4.0f, 75.0f, 1.0f},
        {kLightDirectional, 0.03f, 0.04f, 1.0f, 1.3f, 1.0f, 10.0f, 1.0f},
        {kLightArea, 1.0f, 1.0f, 1.0f, 1.0f, 10.0f, 30.0f, 1.0f},
        {kLightArea, 0.5f, 0.5f, 0.5f, 0.001f, 10.0f, 30.0f, 2.0f},
        {kLightPoint, 0.8f, 0.1f, 0.3f, 0.25f, 0.5f, 120.0f, 1.0f},
    };
    // These versions cross every gate in StoredLight::Transfer: before cookie size, with
    // actuallyLightmapped, and with and without temperature.
    const int kVersions[] = {2, 5, 6, 7, 8};
    // Computed once at 5000, StoredLight's default temperature, and written into every line for
    // the peer.
    const ColorRGBAf t = CorrelatedColorTemperatureToRGB(5000.0f);
    peertest::TempFolder folder;
    std::ofstream cases(CasesPath(folder));
    cases << std::setprecision(9);
    for (int space = 0; space < 2; ++space)
        for (int linear = 0; linear < 2; ++linear)
            for (int version : kVersions)
                for (const float* s : kSettings)
                {
                    // Both settings are changed before Load, so each light is derived under this
                    // combination.
                    g_ColorSpace = space == 1 ? kLinearColorSpace : kGammaColorSpace;
                    m_Graphics->SetLightsUseLinearIntensity(linear == 1);
                    StoredLight stored;
                    stored.version = version;
                    stored.type = static_cast<int>(s[0]);
                    stored.color = ColorRGBAf(s[1], s[2], s[3], 1.0f);
                    stored.intensity = s[4];
                    stored.range = s[5];
                    stored.spotAngle = s[6];
                    stored.cookieSize = 7.0f;
                    stored.areaSize = Vector2f(s[7], 0.5f);
                    const Light* light = Load(stored);
                    const SharedLightData& d = light->GetLightData();
                    const GfxVertexLight& v = d.m_VertexLight;
                    char line[1024];
                    // Inputs come before " | " and outputs after it. The literal 7 and 0.5 are the
                    // cookie size and area height every case stores.
                    std::snprintf(line, sizeof(line),
                                  "%d %d 1 %.9g %.9g %.9g %.9g %d %d %.9g %.9g %.9g 1 %.9g %.9g %.9g 7 %.9g 0.5 | ",
                                  space, linear, t.r, t.g, t.b, t.a, version, stored.type, s[1], s[2], s[3], s[4], s[5],
                                  s[6], s[7]);
                    cases << line;
                    const float values[] = {d.m_Intensity,
                                            d.m_CookieSize,
                                            d.m_ColorTemperature,
                                            d.m_UseColorTemperature ? 1.0f : 0.0f,
                                            d.m_FinalColor.r,
                                            d.m_FinalColor.g,
                                            d.m_FinalColor.b,
                                            d.m_FinalColor.a,
                                            d.m_SpotCotangent,
                                            d.m_SpotInverseCosine,
                                            v.color.r,
                                            v.color.g,
                                            v.color.b,
                                            v.color.a,
                                            v.range,
                                            v.quadAtten,
                                            v.spotAngle,
                                            d.m_AreaRange};
                    for (float value : values)
                        cases << value << " ";
                    cases << "\n";
                }
    cases.close();
    std::string output;
    EXPECT_EQ(plenxtest::RunCameraPeer("lights_peer.py", {CasesPath(folder)}, output), 0) << output;
    EXPECT_NE(output.find("checked 2160 failed 0"), std::string::npos) << output;
}
TEST_F(LightTest, AnyChangeGivesTheLightANewRecordWhileAJobHoldsTheOldOne)
{
    Light* light = MakeOnGameObject<Light>();
    SharedLightData* held = &light->GetLightData();
    // The extra reference plays the part of a job still reading the record.
    held->AddRef();
    light->SetIntensity(-3.0f);
    EXPECT_NE(&light->GetLightData(), held);
    EXPECT_EQ(held->m_Intensity, 1.0f) << "the job keeps the values it started with";
    EXPECT_EQ(light->GetIntensity(), 0.0f) << "a negative intensity is stored as 0";
    // A count of 1 means the light dropped its own reference to the old record and only the test's
    // remains. The Release below frees it.
    EXPECT_EQ(held->GetRefCount(), 1);
    held->Release();

    // Setters clamp: a negative range becomes 0, and the spot angle is kept within 1 to 179.
    light->SetRange(-1.0f);
    EXPECT_EQ(light->GetRange(), 0.0f);
    light->SetLightType(kLightSpot);
    light->SetSpotAngle(200.0f);
    EXPECT_EQ(light->GetSpotAngle(), 179.0f);
    light->SetSpotAngle(0.5f);
    EXPECT_EQ(light->GetSpotAngle(), 1.0f);
    light->SetSpotAngle(30.0f);
    // A 30-degree spot has a 15-degree half angle. cot 15° = 3.7320508 and 1/cos 15° = 1.0352762.
    EXPECT_NEAR(light->GetLightData().m_SpotCotangent, 3.7320508f, 1e-6f);
    EXPECT_NEAR(light->GetLightData().m_SpotInverseCosine, 1.0352762f, 1e-6f);

    // A point light of range 10 at an offset: its vertex light.
    light->SetLightType(kLightPoint);
    light->SetRange(10.0f);
    // Moving the transform only marks the light stale. The vertex light keeps its old position
    // until the manager's update runs.
    light->GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(1, 2, 3));
    EXPECT_FALSE(GetLightManager().IsLightTransformDataUpToDate(*light));
    EXPECT_EQ(light->GetLightData().m_VertexLight.position, Vector4f(0, 0, 0, 1)) << "until the frame's update";
    GetLightManager().UpdateAllLightTransformData();
    const GfxVertexLight& vertex = light->GetLightData().m_VertexLight;
    EXPECT_EQ(vertex.position, Vector4f(1, 2, 3, 1));
    EXPECT_EQ(vertex.quadAtten, 0.25f);
    EXPECT_EQ(vertex.spotAngle, -1.0f);
    EXPECT_EQ(vertex.spotDirection, Vector4f(1, 0, 0, 0));
}

// In gamma space without linear intensity, colour times intensity is raised to 2.2. Red is 2^2.2 ≈
// 4.59, green is (0.5·2)^2.2 = 1 and blue stays 0, while alpha carries the intensity 2.
TEST_F(LightTest, FinalColourWithAndWithoutLinearIntensity)
{
    Light* light = Make<Light>();
    light->SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
    light->SetIntensity(2.0f);
    const ColorRGBAf gammaLit = light->GetLightData().m_FinalColor;
    EXPECT_NEAR(gammaLit.r, std::pow(2.0f, 2.2f), 1e-5f);
    EXPECT_EQ(gammaLit.g, 1.0f);
    EXPECT_EQ(gammaLit.b, 0.0f);
    EXPECT_EQ(gammaLit.a, 2.0f);
    // The record is read again without touching the light, so the final colour follows the
    // graphics setting. Red becomes plain 1·2, and green uses the linearised 0.5.
    m_Graphics->SetLightsUseLinearIntensity(true);
    const ColorRGBAf linearLit = light->GetLightData().m_FinalColor;
    EXPECT_EQ(linearLit.r, 2.0f);
    EXPECT_NEAR(linearLit.g, GammaToLinearSpace(0.5f) * 2.0f, 1e-6f);
}

// Cookie rules by light type: a point light takes only a cubemap, and a spot light takes only a
// square 2D texture. A rejected cookie leaves the light with none.
TEST_F(LightTest, CookiesOfTheWrongKindAreDropped)
{
    Texture2D* flat = Make<Texture2D>();
    flat->m_GPUWidth = 64;
    flat->m_GPUHeight = 64;
    Texture2D* oblong = Make<Texture2D>();
    oblong->m_GPUWidth = 64;
    oblong->m_GPUHeight = 32;
    Cubemap* cube = Make<Cubemap>();
    Light* light = MakeOnGameObject<Light>();

    light->SetCookie(flat);
    EXPECT_EQ(light->GetCookie(), nullptr) << "a point light takes only a cubemap";
    light->SetCookie(cube);
    EXPECT_EQ(light->GetCookie(), cube);
    EXPECT_TRUE(light->GetLightData().m_HasCookie);

    // Changing the type alone leaves the cube in place. CheckConsistency is what drops it for a
    // spot light.
    light->SetLightType(kLightSpot);
    light->CheckConsistency();
    EXPECT_EQ(light->GetCookie(), nullptr) << "a spot light takes no cubemap";
    light->SetCookie(flat);
    EXPECT_EQ(light->GetCookie(), flat);
    EXPECT_EQ(light->GetLightData().m_CookieTexture.width, 64.0f);
    EXPECT_LOG(kLogTypeError, "Spotlight cookies must be square (width and height must be equal)");
    // The 64×32 texture is refused with an error. The flag and texture id are cleared along with
    // the cookie.
    light->SetCookie(oblong);
    EXPECT_EQ(light->GetCookie(), nullptr);
    EXPECT_FALSE(light->GetLightData().m_HasCookie);
    EXPECT_FALSE(light->GetLightData().m_CookieTexture.textureID.IsValid());
    const std::vector<plenxtest::CapturedLog> logs = plenxtest::GetCapturedLogs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().instanceID, light->GetInstanceID()) << "the light is the message's context";
}

// Setting the area type forces baked lightmapping. The vertex light's range follows the area
// range, which falls to 0 below intensity 0.005.
TEST_F(LightTest, AreaLightsAreAlwaysBakedAndReachTheirAreaRange)
{
    Light* light = Make<Light>();
    light->SetLightType(kLightArea);
    EXPECT_EQ(light->GetLightData().m_Lightmapping, kLightmapBakeTypeBaked);
    EXPECT_NEAR(light->GetLightData().m_VertexLight.range, 7.0533681f, 1e-5f);
    EXPECT_EQ(GetLightmapModeForRender(light->GetLightData()), kLightmapModeForRenderBaked);
    light->SetIntensity(0.004f);
    EXPECT_EQ(light->GetLightData().m_AreaRange, 0.0f) << "below 0.005 the reach is 0, not NaN";
    EXPECT_EQ(light->GetLightData().m_VertexLight.range, 0.0f);

    // The render mode depends on bake type, mixed mode and whether the light was baked. Only baked
    // mixed-subtractive lights yield subtractive, only the baked type yields baked, and every
    // other row yields none.
    struct Case
    {
        LightmapBakeType bake;
        MixedLightingMode mixed;
        bool baked;
        LightmapModeForRender mode;
    };
    const Case cases[] = {
        {kLightmapBakeTypeMixed, kMixedLightingModeSubtractive, true, kLightmapModeForRenderSubtractive},
        {kLightmapBakeTypeMixed, kMixedLightingModeSubtractive, false, kLightmapModeForRenderNone},
        {kLightmapBakeTypeMixed, kMixedLightingModeShadowmask, true, kLightmapModeForRenderNone},
        {kLightmapBakeTypeBaked, kMixedLightingModeIndirectOnly, true, kLightmapModeForRenderBaked},
        {kLightmapBakeTypeRealtime, kMixedLightingModeIndirectOnly, true, kLightmapModeForRenderNone},
    };
    Light* point = Make<Light>();
    for (const Case& c : cases)
    {
        SharedLightData& data = point->GetWritableLightData();
        data.m_BakingOutput.lightmapBakeMode = LightmapBakeMode{c.bake, c.mixed};
        data.m_BakingOutput.isBaked = c.baked;
        EXPECT_EQ(GetLightmapModeForRender(data), c.mode);
    }
}

// Version-1 outputs store a bit mask, which loading turns into bake type, mixed mode and baked
// flag. Each row pairs a stored mask with the result the loader must give.
TEST_F(LightTest, OlderBakingOutputsComeFromTheirBitMask)
{
    struct Case
    {
        int mask;
        LightmapBakeType bake;
        MixedLightingMode mixed;
        bool baked;
    };
    const Case cases[] = {
        {0x20001, kLightmapBakeTypeMixed, kMixedLightingModeIndirectOnly, true},
        {0, kLightmapBakeTypeRealtime, kMixedLightingModeShadowmask, false},
        {2, kLightmapBakeTypeBaked, kMixedLightingModeShadowmask, true},
        {4, kLightmapBakeTypeMixed, kMixedLightingModeSubtractive, true},
        {8 | 16, kLightmapBakeTypeMixed, kMixedLightingModeShadowmask, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        StoredLight stored;
        stored.baking.version = 1;
        // The stored probe index is 3, yet every case expects -1 after loading a version-1 output.
        stored.baking.probe = 3;
        stored.baking.mask = c.mask;
        const LightBakingOutput& output = Load(stored)->GetLightData().m_BakingOutput;
        EXPECT_EQ(output.lightmapBakeMode.lightmapBakeType, c.bake);
        EXPECT_EQ(output.lightmapBakeMode.mixedLightingMode, c.mixed);
        EXPECT_EQ(output.isBaked, c.baked);
        EXPECT_EQ(output.probeOcclusionLightIndex, -1);
    }
    // Version 6 lights said only whether they were lightmapped.
    StoredLight old;
    old.version = 6;
    old.actuallyLightmapped = true;
    old.baking.mode = LightmapBakeMode{kLightmapBakeTypeMixed, kMixedLightingModeSubtractive};
    // With actuallyLightmapped set, the type becomes baked and the stored mixed mode is kept.
    const LightBakingOutput& output = Load(old)->GetLightData().m_BakingOutput;
    EXPECT_EQ(output.lightmapBakeMode.lightmapBakeType, kLightmapBakeTypeBaked);
    EXPECT_EQ(output.lightmapBakeMode.mixedLightingMode, kMixedLightingModeSubtractive);
    EXPECT_TRUE(output.isBaked);
}

TEST_F(LightTest, StoredShadowSizesAndTypesOutsideTheirRanges)
{
    StoredLight stored;
    // 1 << 20 is 1048576, far above the 8192 cap applied on load.
    stored.shadows.m_CustomResolution = 1 << 20;
    stored.shadows.m_Resolution = 9;
    Light* light = Load(stored);
    EXPECT_EQ(light->GetLightData().m_Shadows.m_CustomResolution, 8192) << "cut to the largest shadow map on load";
    EXPECT_EQ(light->GetLightData().GetShadowResolutionShift(), 0);
    // The shift stays within its range whatever the setter receives: -7 gives 4 and -1 gives 2.
    light->SetShadowResolution(-7);
    EXPECT_EQ(light->GetLightData().GetShadowResolutionShift(), 4) << "the shift never goes beyond its range";
    light->SetShadowResolution(-1);
    EXPECT_EQ(light->GetLightData().GetShadowResolutionShift(), 2) << "the quality level's resolution 1";

    StoredLight unknown;
    unknown.type = 7;
    EXPECT_LOG(kLogTypeError, "Unsupported light type");
    // Loading type 7 logs the error, and only CheckConsistency brings the type back into range.
    Light* odd = Load(unknown);
    odd->CheckConsistency();
    EXPECT_EQ(odd->GetLightType(), kLightArea) << "the consistency check clamps the type";
}

TEST_F(LightTest, HalosAndFlaresFollowTheLightAndItsSettings)
{
    RenderSettings* settings = Make<RenderSettings>();
    SetManagerPtrInContext(ManagerContext::kRenderSettings, settings);
    Light* light = MakeOnGameObject<Light>();
    light->GetGameObject().SetLayer(3);
    // In gamma space with strength 0.5, f is 0.735357. Red is 1 · 0.735357 · 255 ≈ 187.5 → 188,
    // green is 0.5 · 0.735357 · 255 ≈ 93.8 → 94, and alpha is 188.
    light->SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
    light->SetDrawHalo(true);
    ASSERT_EQ(light->GetHaloHandle(), 1);
    const HaloEntry* halo = HaloManagerStandIn::Get().FindHalo(1);
    ASSERT_NE(halo, nullptr);
    // Gamma colour space, strength 0.5: f = LinearToGammaSpace(0.5) = 0.735357.
    EXPECT_EQ(halo->color, ColorRGBA32(188, 94, 0, 188));
    EXPECT_EQ(halo->size, 5.0f);
    // Layer 3 gives the one-bit mask 1 << 3 = 8.
    EXPECT_EQ(halo->layerMask, 1u << 3);

    Flare* flare = Make<Flare>();
    light->SetFlare(flare);
    ASSERT_NE(light->GetFlareHandle(), -1);
    // Strength is changed after the flare exists, and the entry's brightness still reflects it.
    settings->SetFlareStrength(0.25f);
    const FlareEntry* entry = FlareManager::Get().FindFlare(light->GetFlareHandle());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->brightness, 0.25f);
    EXPECT_EQ(entry->fadeSpeed, 3.0f);
    EXPECT_EQ(entry->ignoreLayers, 6u);

    // Disabling removes both: the halo handle returns to 0 and the flare handle to -1, and both
    // managers end up empty.
    light->SetEnabled(false);
    EXPECT_EQ(light->GetHaloHandle(), 0);
    EXPECT_EQ(light->GetFlareHandle(), -1);
    EXPECT_TRUE(HaloManagerStandIn::Get().GetHalos().empty());
    EXPECT_EQ(FlareManager::Get().GetFlareCount(), 0);
}

TEST_F(LightTest, TheManagerListsEnabledLightsInOrderByTypeAndLayer)
{
    Light* a = MakeOnGameObject<Light>();
    Light* b = MakeOnGameObject<Light>();
    Light* spot = MakeOnGameObject<Light>();
    spot->SetLightType(kLightSpot);
    b->GetWritableLightData().m_CullingMask = ~(1u << 5);
    Light* off = MakeOnGameObject<Light>();
    off->SetEnabled(false);
    // GetLights filters by type and layer. B's culling mask leaves out layer 5, the spot has
    // another type, and the disabled light is absent from the lists.
    EXPECT_EQ(GetLightManager().GetLights(kLightPoint, 5), std::vector<Light*>{a});
    EXPECT_EQ(GetLightManager().GetLights(kLightPoint, 4), (std::vector<Light*>{a, b}));
    // Adding a light already listed moves it to the end rather than adding a duplicate.
    GetLightManager().AddLight(*a);
    EXPECT_EQ(GetLightManager().GetLights(kLightPoint, 4), (std::vector<Light*>{b, a})) << "added again: last";
    // Removing a light that is no longer listed leaves it outside the manager.
    GetLightManager().RemoveLight(*off);
    EXPECT_FALSE(off->IsInLightManager());
}

// Equal 13-sample falloffs share one table in the manager. Samples equal to the default, or all
// zero, map back to the default table without adding one.
TEST_F(LightTest, LightsWithTheSameFalloffShareOneTable)
{
    const float samples[13] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.05f, 0.02f, 0.0f};
    Light* a = Make<Light>();
    Light* b = Make<Light>();
    const PlenxInputLightFalloffTable* standard = a->GetLightData().m_FalloffTable.GetHandle().Get();
    ASSERT_NE(standard, nullptr) << "a reset light has the default table";
    EXPECT_NEAR(standard->GetTable()->values[12], 0.0f, 1e-7f);
    EXPECT_NEAR(standard->GetTable()->values[0], 1.0f, 1e-7f);

    ASSERT_TRUE(a->SetFalloffTable(samples, 13));
    ASSERT_TRUE(b->SetFalloffTable(samples, 13));
    const PlenxInputLightFalloffTable* shared = a->GetLightData().m_FalloffTable.GetHandle().Get();
    EXPECT_NE(shared, standard);
    EXPECT_EQ(b->GetLightData().m_FalloffTable.GetHandle().Get(), shared);
    EXPECT_EQ(GetLightManager().GetFalloffTableCount(), 1u);

    const float zeros[13] = {};
    ASSERT_TRUE(b->SetFalloffTable(zeros, 13));
    EXPECT_EQ(b->GetLightData().m_FalloffTable.GetHandle().Get(), standard);
    ASSERT_TRUE(b->SetFalloffTable(standard->GetTable()->values, 13));
    EXPECT_EQ(b->GetLightData().m_FalloffTable.GetHandle().Get(), standard);
    EXPECT_EQ(GetLightManager().GetFalloffTableCount(), 1u) << "neither was added";

    // Only 13 samples are accepted. Any other count returns false and keeps the current table,
    // while null with 0 restores the default.
    EXPECT_FALSE(a->SetFalloffTable(samples, 12));
    EXPECT_EQ(a->GetLightData().m_FalloffTable.GetHandle().Get(), shared) << "a wrong count changes nothing";
    EXPECT_TRUE(a->SetFalloffTable(nullptr, 0));
    EXPECT_EQ(a->GetLightData().m_FalloffTable.GetHandle().Get(), standard);

    // The table is never stored: a written and read light has the default one.
    ASSERT_TRUE(b->SetFalloffTable(samples, 13));
    dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
    WriteObjectToVector(*b, bytes);
    Light* clone = Make<Light>();
    ReadObjectFromVector(*clone, bytes);
    EXPECT_EQ(clone->GetLightData().m_FalloffTable.GetHandle().Get(), standard);
}
} // namespace
