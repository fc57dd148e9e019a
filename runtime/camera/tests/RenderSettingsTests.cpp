// Render settings: the final ambient probe and fog values (against numpy), the global shader
// state they write, their consistency rules and older stored forms, and the class start.
#include "runtime/camera/RenderSettings.h"

#include "runtime/camera/tests/CameraPeers.h"
#include "runtime/camera/tests/RendererTestFixture.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/BuiltinShaderParamValues.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <memory>

namespace
{
// The settings read the colour space through SpaceForTests, so a test switches between gamma and
// linear just by assigning this variable; SetUp resets it to gamma before each test.
ColorSpace g_Space = kGammaColorSpace;
ColorSpace SpaceForTests()
{
    return g_Space;
}

// Render settings of an older version with only what the conversions read.
struct StoredRenderSettings
{
    // Transfer writes the fields in the order below and picks the ambient field's name by version:
    // version 1 or lower stores m_AmbientLight, any newer version m_AmbientSkyColor, so one struct
    // can stand for several stored versions.
    int version = 1;
    ColorRGBAf ambient{0.5f, 0.25f, 0.125f, 1.0f};
    float intensity = 1.0f;
    int mode = 0;
    ColorRGBAf mixedShadow{0.1f, 0.2f, 0.3f, 1.0f};

    static const char* GetTypeString() { return "RenderSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(intensity, "m_AmbientSkyboxAmount");
        transfer.Transfer(mode, "m_AmbientMode");
        if (version <= 1)
            transfer.Transfer(ambient, "m_AmbientLight");
        else
            transfer.Transfer(ambient, "m_AmbientSkyColor");
        transfer.Transfer(mixedShadow, "m_MixedShadowColor");
    }
};

class RenderSettingsTest : public plenxtest::RendererTest
{
protected:
    // The colour-space query and the null device are installed before the settings are made, so
    // anything the settings read or write while being created has a target; registering them in
    // the manager context lets code that looks them up globally find this instance.
    void SetUp() override
    {
        RendererTest::SetUp();
        g_Space = kGammaColorSpace;
        SetActiveColorSpaceQuery(SpaceForTests);
        m_Device = std::make_unique<GfxDeviceNull>(kMemGfxDevice);
        SetGfxDevice(m_Device.get());
        m_Settings = Make<RenderSettings>();
        SetManagerPtrInContext(ManagerContext::kRenderSettings, m_Settings);
    }
    // The global device pointer is cleared before the device is destroyed, so no later call can
    // reach the freed object.
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        m_Device.reset();
        SetActiveColorSpaceQuery(nullptr);
        RendererTest::TearDown();
    }
    static Vector4f Builtin(int index)
    {
        return GetGfxDevice().GetBuiltinParamValues().GetVectorParam(static_cast<BuiltinShaderVectorParam>(index));
    }
    // Returns whichever one of keywords 17, 18 and 19 is enabled in the default pass context, -1
    // when none is and -2 when more than one is, so a single comparison checks that exactly one
    // expected keyword is on.
    static int FogKeyword()
    {
        const ShaderKeywordSet& keywords = GetDefaultPassContext().m_Keywords;
        int found = -1;
        for (int k : {17, 18, 19})
            if (keywords.IsEnabled(k))
                found = found == -1 ? k : -2;
        return found;
    }

    std::unique_ptr<GfxDeviceNull> m_Device;
    RenderSettings* m_Settings = nullptr;
};

TEST_F(RenderSettingsTest, AmbientProbesAndFogValuesMatchNumpy)
{
    // The expected values come from a Python peer script, so the test is skipped rather than
    // failed where numpy is absent.
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    peertest::TempFolder folder;
    std::ofstream lines(folder.File("settings.txt"));
    lines << std::setprecision(9);
    const ColorRGBAf colors[][3] = {
        {{0.212f, 0.227f, 0.259f, 1}, {0.114f, 0.125f, 0.133f, 1}, {0.047f, 0.043f, 0.035f, 1}},
        {{1.0f, 0.8f, 0.2f, 1}, {0.02f, 0.5f, 0.9f, 1}, {0.3f, 0.0f, 0.7f, 1}},
        {{2.0f, 1.5f, 0.0f, 1}, {0.0f, 0.0f, 0.0f, 1}, {1.0f, 1.0f, 1.0f, 1}},
    };
    // Four ambient modes times three colour sets give 12 ambient lines; each carries the mode, the
    // nine input channels and, after the bar, every coefficient of the final probe.
    for (int mode : {0, 1, 3, 7})
        for (const ColorRGBAf* c : colors)
        {
            m_Settings->SetAmbientSkyColor(c[0]);
            m_Settings->SetAmbientEquatorColor(c[1]);
            m_Settings->SetAmbientGroundColor(c[2]);
            m_Settings->SetAmbientMode(static_cast<RenderSettings::AmbientMode>(mode));
            lines << "ambient " << mode;
            for (int i = 0; i < 3; ++i)
                lines << " " << c[i].r << " " << c[i].g << " " << c[i].b;
            lines << " |";
            for (float value : m_Settings->GetFinalAmbientProbe().sh)
                lines << " " << value;
            lines << "\n";
        }
    struct Fog
    {
        bool on;
        int mode;
        float start, end, density;
    };
    // The cases include fog that is off, a linear range whose start equals its end, and mode 9,
    // which the cast passes to the setter unchanged.
    const Fog fogs[] = {{false, 3, 1, 2, 0.5f},   {true, 1, 10, 110, 0.2f}, {true, 1, 5, 5, 0.2f},
                        {true, 2, 0, 300, 0.03f}, {true, 3, 0, 300, 0.7f},  {true, 9, 0, 300, 0.7f}};
    for (const int linear : {0, 1})
        for (const Fog& f : fogs)
        {
            // Each fog case runs in both colour spaces, switched through g_Space before the
            // setters run, which gives 12 fog lines.
            g_Space = linear ? kLinearColorSpace : kGammaColorSpace;
            const ColorRGBAf color(0.6f, 0.3f, 0.02f, 0.5f);
            m_Settings->SetFogColor(color);
            m_Settings->SetLinearFogStart(f.start);
            m_Settings->SetLinearFogEnd(f.end);
            m_Settings->SetFogDensity(f.density);
            m_Settings->SetFogMode(static_cast<RenderSettings::FogMode>(f.mode));
            m_Settings->SetUseFog(f.on);
            lines << "fog " << f.on << " " << f.mode << " " << f.start << " " << f.end << " " << f.density << " "
                  << color.r << " " << color.g << " " << color.b << " " << color.a << " " << linear << " |";
            // Only one component of each of the first three built-ins is written, then all four of
            // 87 and all four of 86, plus the keyword, so a fog line has 12 values; 12 ambient
            // lines of 27 coefficients and 12 fog lines of 12 values make the 468 checks the peer
            // must report.
            const Vector4f values[] = {Builtin(83), Builtin(84), Builtin(85), Builtin(87), Builtin(86)};
            lines << " " << values[0].x << " " << values[1].y << " " << values[2].z;
            for (int i = 0; i < 4; ++i)
                lines << " " << values[3][i];
            for (int i = 0; i < 4; ++i)
                lines << " " << values[4][i];
            lines << " " << FogKeyword() << "\n";
        }
    lines.close();
    std::string output;
    EXPECT_EQ(plenxtest::RunCameraPeer("render_settings_peer.py", {folder.File("settings.txt")}, output), 0) << output;
    EXPECT_NE(output.find("checked 468 failed 0"), std::string::npos) << output;
}

TEST_F(RenderSettingsTest, TheSkyboxAndCustomProbesAndTheIndirectSpecularColour)
{
    SphericalHarmonicsL2 probe;
    probe.SetZero();
    probe.sh[0] = 0.4f;
    probe.sh[9] = 0.2f;
    probe.sh[18] = 0.1f;
    probe.sh[5] = 1.0f;
    // Coefficient 5 is set to 1.0 so that its scaling by the ambient intensity can be read back
    // directly in skybox mode.
    m_Settings->SetAmbientProbe(probe);
    m_Settings->SetAmbientMode(RenderSettings::kAmbientCustom);
    m_Settings->SetAmbientIntensity(0.5f);
    EXPECT_EQ(m_Settings->GetFinalAmbientProbe(), probe) << "the custom probe ignores the intensity";
    EXPECT_EQ(m_Settings->GetIndirectSpecularColor(), ColorRGBAf(0, 0, 0, 1)) << "no skybox material";

    Material* sky = Make<Material>();
    m_Settings->SetSkyboxMaterial(sky);
    m_Settings->SetAmbientMode(RenderSettings::kAmbientSkybox);
    // 1.0 times the intensity 0.5 taken from gamma to linear gives about 0.21404; a weight applied
    // in gamma space would give 0.5.
    EXPECT_NEAR(m_Settings->GetFinalAmbientProbe().sh[5], 0.21404114f, 1e-6f) << "weighted by the linear intensity";
    m_Settings->SetReflectionIntensity(0.5f);
    const ColorRGBAf specular = m_Settings->GetIndirectSpecularColor();
    EXPECT_NEAR(specular.r, LinearToGammaSpace(0.2f), 1e-6f) << "converted in the gamma colour space";
    EXPECT_EQ(specular.a, 0.5f);

    // A probe within 0.00001 of the stored one changes nothing.
    SphericalHarmonicsL2 close = probe;
    // The offset 0.000005 stays under the tolerance, so both the stored probe and the specular
    // colour compare equal to what they were before.
    close.sh[0] += 0.000005f;
    m_Settings->SetAmbientProbe(close);
    EXPECT_EQ(m_Settings->GetAmbientProbe(), probe);
    EXPECT_EQ(m_Settings->GetIndirectSpecularColor(), specular);

    // The ambient bake answers zero until realtime GI lands.
    m_Settings->CalculateAmbientProbeFromSkybox();
    EXPECT_EQ(m_Settings->GetAmbientProbe().sh[0], 0.0f);
}

TEST_F(RenderSettingsTest, ConsistencyClampsResolutionsBouncesAndFog)
{
    struct Case
    {
        int resolution;
        int expected;
    };
    // The cases expect the nearest power of two within 16 to 2048: 100 goes to 128, 90 to 64, and
    // 96, halfway between 64 and 128, goes up to 128; 0 and -5 rise to 16, and 5000 falls to 2048.
    for (const Case& c :
         {Case{100, 128}, Case{96, 128}, Case{90, 64}, Case{5000, 2048}, Case{0, 16}, Case{-5, 16}, Case{2048, 2048}})
    {
        m_Settings->SetDefaultReflectionResolution(c.resolution);
        EXPECT_EQ(m_Settings->GetDefaultReflectionResolution(), c.expected) << c.resolution;
    }
    // Bounces are kept within 1 to 5, so 0 reads back as 1 and 9 reads back as 5.
    m_Settings->SetReflectionBounces(0);
    EXPECT_EQ(m_Settings->GetReflectionBounces(), 1);
    m_Settings->SetReflectionBounces(9);
    EXPECT_EQ(m_Settings->GetReflectionBounces(), 5);
    // After CheckConsistency, an end before the start becomes the start plus 0.01, so 10 and 5
    // give an end of 10.01, and a density of 3 is capped at 1.
    m_Settings->SetLinearFogStart(10.0f);
    m_Settings->SetLinearFogEnd(5.0f);
    m_Settings->SetFogDensity(3.0f);
    m_Settings->CheckConsistency();
    EXPECT_NEAR(m_Settings->GetLinearFogEnd(), 10.01f, 1e-5f);
    EXPECT_EQ(m_Settings->GetFogDensity(), 1.0f);
}

TEST_F(RenderSettingsTest, GlobalStateReachesTheDeviceAndTheSharedPassContext)
{
    // Linear space is chosen so that SetupAmbient must convert the 0.5 sky channels to linear
    // before writing them.
    g_Space = kLinearColorSpace;
    m_Settings->SetAmbientSkyColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.8f));
    m_Settings->SetupAmbient();
    const float sky = GammaToLinearSpace(0.5f);
    EXPECT_EQ(Builtin(94), Vector4f(sky, sky, sky, 0.8f)) << "plenx_AmbientSky, linearised, alpha kept";
    // The second built-in holds half of the linear sky colour with its alpha included, so 0.8
    // becomes 0.4.
    EXPECT_EQ(Builtin(33), Vector4f(sky * 0.5f, sky * 0.5f, sky * 0.5f, 0.4f)) << "glstate_lightmodel_ambient";
    m_Settings->UpdateGlobalState();
    const ShaderPropertySheet& globals = GetDefaultPassContext().m_Properties;
    // FindPropertyIndex answers a negative index when no vector named _LightDir exists, and the
    // assertion then stops the test before that value is read.
    const int lightDir =
        globals.FindPropertyIndex(Quellform::FastPropertyName("_LightDir"), ShaderPropertySheet::kVector);
    ASSERT_GE(lightDir, 0);
    EXPECT_EQ(globals.GetVectorValue(lightDir), Vector4f(0, 0, 1, 0));
    EXPECT_TRUE(globals.HasProperty(Quellform::FastPropertyName("_HaloFalloff")));
    EXPECT_EQ(FogKeyword(), -1) << "fog is off by default";
}

TEST_F(RenderSettingsTest, OlderStoredFormsAreConverted)
{
    StoredRenderSettings v1;
    RenderSettings* first = Make<RenderSettings>();
    // Version 1 stores one ambient colour under m_AmbientLight with mode 0; reading it must give
    // flat mode with that colour in both the sky and ground slots, and must carry the mixed shadow
    // colour over as the subtractive shadow colour.
    serializetest::ReadSafeFromStoredForm(*first, v1);
    EXPECT_EQ(first->GetAmbientMode(), RenderSettings::kAmbientFlat);
    EXPECT_EQ(first->GetAmbientSkyColor(), v1.ambient);
    EXPECT_EQ(first->GetAmbientGroundColor(), v1.ambient) << "one colour becomes all three";
    EXPECT_EQ(first->GetSubtractiveShadowColor(), v1.mixedShadow);

    // Version 6: the colours were stored without the intensity, which still had the old
    // name.
    g_Space = kLinearColorSpace;
    // Mode 1 with intensity 0.5: the red channel 0.5 times 0.5 reads back as 0.25, while the
    // reflection intensity stays at 1.
    StoredRenderSettings v5;
    v5.version = 5;
    v5.mode = 1;
    v5.intensity = 0.5f;
    RenderSettings* second = Make<RenderSettings>();
    serializetest::ReadSafeFromStoredForm(*second, v5);
    EXPECT_EQ(second->GetAmbientIntensity(), 0.5f) << "the trilight intensity is not converted";
    EXPECT_NEAR(second->GetReflectionIntensity(), 1.0f, 1e-6f);
    EXPECT_NEAR(second->GetAmbientSkyColor().r, 0.25f, 1e-6f) << "colours times the intensity";
}

TEST_F(RenderSettingsTest, TheClassStartMadeTheLightManagerAndTheSceneChangeAppliesTheSettings)
{
    ASSERT_NE(GetLightManagerPtr(), nullptr) << "render settings start the light manager";
    m_Settings->SetUseFog(true);
    m_Settings->SetFogMode(RenderSettings::kFogExp);
    // Keyword 18 is turned off by hand after the setters run, so the check below can pass only if
    // the scene-change callback enables it again.
    GetDefaultPassContext().m_Keywords.Disable(18);
    GlobalCallbacks::Get().activeSceneChanged.Invoke(nullptr, nullptr);
    EXPECT_EQ(FogKeyword(), 18) << "the new active scene's fog";
}
} // namespace
