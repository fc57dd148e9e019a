// The quality settings: the default levels, the clamps of loaded levels, the stored form and
// its older versions, the level chosen from the preference, and what applying a level pushes.
#include "runtime/graphics/QualitySettings.h"

#include "runtime/graphics/LODGroupManager.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/tests/FakeScreenManager.h"
#include "runtime/misc/PlayerPrefsHooks.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/transform/tests/TransformTestFixture.h"
#include "runtime/utilities/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
// Exercises QualitySettings through its members and the free level functions. It covers the six
// default levels from Reset, the clamps CheckConsistency applies, a stored round trip and the
// conversion of older stored versions, and the level picked from the saved preference. It also
// checks what SetCurrentIndex, ApplySettings and the setters push to the LOD manager, the textures
// and the screen. The fixture swaps the player-prefs hooks for this in-memory map, installs a
// screen that counts resolution reapplies, and registers a fresh QualitySettings in the manager
// context so the free getters read it. TearDown undoes these steps in reverse order.
std::map<std::string, std::int32_t> s_Preferences;
// Replaces the integer preference getter: an absent key yields the caller's default, which is how
// the preference test gets the stored level when nothing was saved.
std::int32_t GetPreference(const char* key, std::int32_t defaultValue)
{
    const auto it = s_Preferences.find(key);
    return it != s_Preferences.end() ? it->second : defaultValue;
}
// Replaces the integer preference setter, overwriting any earlier value under the same key.
void SetPreference(const char* key, std::int32_t value)
{
    s_Preferences[key] = value;
}

// A screen that counts the requests to apply its resolution again.
class CountingScreen : public plenxtest::FakeScreenManager
{
public:
    // Each call adds one, so tests compare counts before and after a change to see whether it
    // reached the screen.
    void ReapplyRequestedResolution() override { ++reapplies; }
    int reapplies = 0;
};

class QualitySettingsTest : public plenxtest::TransformObjectModelTest
{
protected:
    // Registered so Object::Produce can create QualitySettings in SetUp.
    void RegisterExtraClasses() override { RegisterClass<QualitySettings>(); }
    void SetUp() override
    {
        plenxtest::TransformObjectModelTest::SetUp();
        // Cleared for each test so a preference written by one test does not select the level in
        // the next.
        s_Preferences.clear();
        GetPlayerPrefsHooks().getInt = GetPreference;
        GetPlayerPrefsHooks().setInt = SetPreference;
        m_Screen = new CountingScreen();
        SetScreenManager(m_Screen);
        m_Quality = Object::Produce<QualitySettings>();
        // GetQualityLevelCount, GetCurrentQualityLevel and the other free functions read the
        // instance registered here.
        SetManagerPtrInContext(ManagerContext::kQualitySettings, m_Quality);
    }
    void TearDown() override
    {
        // The context entry is cleared before the object is destroyed, so it never points at a
        // freed instance.
        SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
        DestroySingleObject(m_Quality);
        SetScreenManager(nullptr);
        // Assigning default-constructed hooks removes the map-backed functions.
        GetPlayerPrefsHooks() = PlayerPrefsHooks();
        plenxtest::TransformObjectModelTest::TearDown();
    }
    // The index must be below the current level count, and the reference lasts only until the
    // level array is resized.
    QualitySettings::QualitySetting& Level(int index) { return m_Quality->m_QualitySettings[index]; }
    // Replaces all levels with count default-constructed ones named "Level 0", "Level 1" and so
    // on, and leaves the current index as it was.
    void UseLevels(int count)
    {
        m_Quality->m_QualitySettings.clear();
        for (int i = 0; i < count; ++i)
        {
            QualitySettings::QualitySetting level;
            level.name = Format("Level %d", i);
            m_Quality->m_QualitySettings.push_back(level);
        }
    }

    CountingScreen* m_Screen = nullptr;
    QualitySettings* m_Quality = nullptr;
};

TEST_F(QualitySettingsTest, TheDefaultLevelsAndTheirNames)
{
    // Reset fills the six named levels and selects the last one, index 5.
    m_Quality->Reset();
    EXPECT_EQ(GetQualityLevelCount(), 6);
    EXPECT_EQ(GetCurrentQualityLevel(), 5);
    const char* const names[] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    const int pixelLights[] = {0, 0, 1, 2, 3, 4};
    const float shadowDistances[] = {15, 20, 20, 40, 70, 150};
    const int budgets[] = {4, 16, 64, 256, 1024, 4096};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(GetQualityLevelName(i).c_str(), names[i]);
        EXPECT_EQ(Level(i).pixelLightCount, pixelLights[i]);
        EXPECT_EQ(Level(i).shadowDistance, shadowDistances[i]);
        EXPECT_EQ(Level(i).particleRaycastBudget, budgets[i]);
        EXPECT_EQ(Level(i).shadowProjection, 1);
        EXPECT_EQ(Level(i).asyncUploadBufferSize, 4);
    }
    EXPECT_EQ(Level(3).shadowCascades, 2);
    EXPECT_TRUE(Level(3).softVegetation && !Level(3).softParticles);
    EXPECT_EQ(Level(4).antiAliasing, 2);
    EXPECT_FLOAT_EQ(Level(5).lodBias, 2.0f);
    // Names outside 0..5 come back empty rather than failing.
    EXPECT_STREQ(GetQualityLevelName(6).c_str(), "");
    EXPECT_STREQ(GetQualityLevelName(-1).c_str(), "");
    const dynamic_array<core::string> listed = m_Quality->GetQualitySettingsNames();
    EXPECT_STREQ(listed[1].c_str(), "Low");
}

TEST_F(QualitySettingsTest, LoadedLevelsAreClampedIntoTheirRanges)
{
    // With no levels at all, CheckConsistency adds one level named "High" with two pixel lights.
    // The stored current index 4 is clamped to the only valid index, 0.
    m_Quality->m_QualitySettings.clear();
    m_Quality->m_CurrentQuality = 4;
    m_Quality->CheckConsistency();
    ASSERT_EQ(GetQualityLevelCount(), 1);
    EXPECT_STREQ(GetQualityLevelName(0).c_str(), "High");
    EXPECT_EQ(Level(0).pixelLightCount, 2);
    EXPECT_EQ(GetCurrentQualityLevel(), 0);

    // Each row gives the stored counts and what CheckConsistency leaves. In these rows cascades
    // and blend weights end as 1, 2 or 4, and anti-aliasing as 0, 2, 4 or 8. For example, 3
    // cascades become 2, 0 become 1 and 9 become 4, and an anti-aliasing of 1 becomes 0.
    const struct
    {
        int cascades, weights, antiAliasing, expectedCascades, expectedWeights, expectedAntiAliasing;
    } kCounts[] = {{3, 3, 3, 2, 2, 2}, {0, -1, 5, 1, 1, 4}, {9, 5, 9, 4, 4, 8}, {2, 4, 1, 2, 4, 0}};
    for (const auto& c : kCounts)
    {
        Level(0).shadowCascades = c.cascades;
        Level(0).blendWeights = c.weights;
        Level(0).antiAliasing = c.antiAliasing;
        m_Quality->CheckConsistency();
        EXPECT_EQ(Level(0).shadowCascades, c.expectedCascades) << c.cascades;
        EXPECT_EQ(Level(0).blendWeights, c.expectedWeights) << c.weights;
        EXPECT_EQ(Level(0).antiAliasing, c.expectedAntiAliasing) << c.antiAliasing;
    }
    // Every field below starts out of range. lodBias 0 rises to 0.01, maximumLODLevel 9 falls to
    // 7, textureQuality 12 to 10 and vSyncCount 6 to 4, while the negative values and the NaN
    // shadow distance go to 0.
    QualitySettings::QualitySetting& level = Level(0);
    level.lodBias = 0.0f;
    level.maximumLODLevel = 9;
    level.textureQuality = 12;
    level.vSyncCount = 6;
    level.shadows = 5;
    level.shadowResolution = -2;
    level.anisotropicTextures = 7;
    level.pixelLightCount = -3;
    level.shadowDistance = std::numeric_limits<float>::quiet_NaN();
    level.shadowNearPlaneOffset = -1.0f;
    // The upload budget and the scaling factor reach the device and the screen: stored values
    // get the setters' ranges.
    level.asyncUploadTimeSlice = 0;
    level.asyncUploadBufferSize = 100000;
    level.resolutionScalingFixedDPIFactor = -4.0f;
    m_Quality->CheckConsistency();
    EXPECT_FLOAT_EQ(level.lodBias, 0.01f);
    EXPECT_EQ(level.maximumLODLevel, 7);
    EXPECT_EQ(level.textureQuality, 10);
    EXPECT_EQ(level.vSyncCount, 4);
    EXPECT_EQ(level.shadows, 2);
    EXPECT_EQ(level.shadowResolution, 0);
    EXPECT_EQ(level.anisotropicTextures, 2);
    EXPECT_EQ(level.pixelLightCount, 0);
    EXPECT_EQ(level.shadowDistance, 0.0f);
    EXPECT_EQ(level.shadowNearPlaneOffset, 0.0f);
    EXPECT_EQ(level.asyncUploadTimeSlice, 1);
    EXPECT_EQ(level.asyncUploadBufferSize, 512);
    EXPECT_FLOAT_EQ(level.resolutionScalingFixedDPIFactor, 0.1f);
    // NaN is not kept: lodBias takes the same 0.01 floor, and a time slice of 40 is capped at 33.
    level.lodBias = std::numeric_limits<float>::quiet_NaN();
    level.asyncUploadTimeSlice = 40;
    m_Quality->CheckConsistency();
    EXPECT_FLOAT_EQ(level.lodBias, 0.01f);
    EXPECT_EQ(level.asyncUploadTimeSlice, 33);
}

// Levels as older engines stored them.
struct Level1
{
    core::string name{"Old", kMemTempAlloc};
    bool syncToVBL = true;
    static const char* GetTypeString() { return "QualitySetting"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Stored as version 1 with a syncToVBL flag, which the reader turns into vSyncCount: true
        // gives 1 and false gives 0.
        transfer.SetVersion(1);
        transfer.Transfer(name, "name");
        transfer.Transfer(syncToVBL, "syncToVBL");
        transfer.Align();
    }
};
// Version 5 of the outer settings holding version-1 levels; reading it resizes the level list to
// the stored count.
struct Settings5OfLevels1
{
    std::int32_t m_CurrentQuality = 0;
    dynamic_array<Level1> m_QualitySettings{kMemTempAlloc};
    static const char* GetTypeString() { return "QualitySettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(5);
        transfer.Transfer(m_CurrentQuality, "m_CurrentQuality");
        transfer.Transfer(m_QualitySettings, "m_QualitySettings");
    }
};
// Version 4 stores the standalone quality index under m_DefaultStandaloneQuality, and the reader
// makes it the current level.
struct Settings4
{
    dynamic_array<QualitySettings::QualitySetting> m_QualitySettings{kMemTempAlloc};
    std::int32_t standalone = 1;
    static const char* GetTypeString() { return "QualitySettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(4);
        transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
        transfer.Transfer(m_QualitySettings, "m_QualitySettings");
    }
};
// Versions 2 and 3 stored a single level under "Good". The reader puts it at index 3 of the six
// defaults, and version 2 also sets every level's shadowProjection to 0.
template <int kVersion> struct SettingsWithGood
{
    QualitySettings::QualitySetting good;
    static const char* GetTypeString() { return "QualitySettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(kVersion);
        transfer.Transfer(good, "Good");
    }
};

TEST_F(QualitySettingsTest, TheStoredFormRoundTripsAndOlderFormsConvert)
{
    Level(2).name = "Custom";
    Level(2).vSyncCount = 3;
    m_Quality->m_CurrentQuality = 2;
    m_Quality->m_StrippedMaximumLODLevel = 1;
    // A changed level, the current index and the stripped LOD level must all survive the write and
    // the read.
    const std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*m_Quality);
    QualitySettings* copy = Object::Produce<QualitySettings>();
    // The copy's levels are cleared first, so the six it ends with can only come from the stream.
    copy->m_QualitySettings.clear();
    ReadObjectFromVector(*copy, dynamic_array<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(copy->GetQualitySettingsCount(), 6);
    EXPECT_STREQ(copy->GetQualityForIndex(2).name.c_str(), "Custom");
    EXPECT_EQ(copy->GetQualityForIndex(2).vSyncCount, 3);
    EXPECT_EQ(copy->m_CurrentQuality, 2);
    EXPECT_EQ(copy->m_StrippedMaximumLODLevel, 1);
    DestroySingleObject(copy);

    // Two old levels, the second with vertical sync off.
    Settings5OfLevels1 synced;
    synced.m_QualitySettings.resize_initialized(2);
    synced.m_QualitySettings[1].syncToVBL = false;
    // Reset before each older form, so an earlier read leaves nothing behind.
    m_Quality->Reset();
    EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(*m_Quality, synced));
    ASSERT_EQ(m_Quality->GetQualitySettingsCount(), 2) << "resized to the stored count";
    EXPECT_EQ(Level(0).vSyncCount, 1) << "syncToVBL";
    EXPECT_EQ(Level(1).vSyncCount, 0);
    EXPECT_EQ(Level(0).pixelLightCount, 0) << "a new level's value";

    Settings4 four;
    // Every level is named "unnamed", so the test can see the reader replace the names with the
    // defaults.
    four.m_QualitySettings.resize_initialized(6);
    for (QualitySettings::QualitySetting& level : four.m_QualitySettings)
        level.name = "unnamed";
    m_Quality->Reset();
    EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(*m_Quality, four));
    EXPECT_EQ(m_Quality->m_CurrentQuality, 1) << "the standalone quality";
    EXPECT_STREQ(GetQualityLevelName(4).c_str(), "Very High") << "six levels get the default names";

    SettingsWithGood<3> three;
    // Only this field changes, to 9, so the level's new place is easy to spot.
    three.good.pixelLightCount = 9;
    m_Quality->Reset();
    EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(*m_Quality, three));
    ASSERT_EQ(m_Quality->GetQualitySettingsCount(), 6);
    EXPECT_EQ(Level(3).pixelLightCount, 9) << "the fourth place is \"Good\"";
    EXPECT_EQ(Level(2).pixelLightCount, 1) << "missing fields keep their defaults";
    EXPECT_EQ(Level(3).shadowProjection, 1);
    EXPECT_EQ(m_Quality->m_CurrentQuality, 3) << "no standalone quality stored: 3";
    SettingsWithGood<2> two;
    m_Quality->Reset();
    EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(*m_Quality, two));
    // Version 2 sets shadowProjection to 0 on all six levels, not only on the stored one.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Level(i).shadowProjection, 0) << i;
}

TEST_F(QualitySettingsTest, TheLevelComesFromThePreferenceAndChangesWriteIt)
{
    // Four levels make 0..3 the valid range: a preference of 9 gives 3 and -5 gives 0.
    UseLevels(4);
    m_Quality->m_CurrentQuality = 2;
    // AwakeFromLoad takes the level from the preference when one is stored, and otherwise keeps
    // m_CurrentQuality.
    m_Quality->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(GetCurrentQualityLevel(), 2) << "no preference: the stored level";
    s_Preferences["PlenxGraphicsQuality"] = 9;
    m_Quality->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(GetCurrentQualityLevel(), 3);
    s_Preferences["PlenxGraphicsQuality"] = -5;
    m_Quality->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(GetCurrentQualityLevel(), 0);

    // An out-of-range index is clamped before it is stored, and the clamped 0, not -3, is written
    // to the preference.
    m_Quality->SetCurrentIndex(-3, false);
    EXPECT_EQ(GetCurrentQualityLevel(), 0);
    EXPECT_EQ(s_Preferences["PlenxGraphicsQuality"], 0);
    m_Quality->SetCurrentIndex(2, false);
    EXPECT_EQ(s_Preferences["PlenxGraphicsQuality"], 2);
}

TEST_F(QualitySettingsTest, ApplyingALevelPushesItsSettingsAndOnlyExpensiveChangesReachTheScreen)
{
    // The three levels differ in shadows, vSync and the values pushed to the LOD manager and
    // textures. The second argument of SetCurrentIndex asks for the changes that reach the screen.
    UseLevels(3);
    Level(0).shadows = 0;
    Level(1).shadows = 2;
    Level(2).vSyncCount = 2;
    Level(1).lodBias = 1.25f;
    Level(1).textureQuality = 2;
    Level(1).anisotropicTextures = 2;
    m_Quality->SetCurrentIndex(0, true);
    // Counts are compared from this point, so reapplies from SetUp or the first switch do not
    // matter.
    const int reapplies = m_Screen->reapplies;
    m_Quality->SetCurrentIndex(1, true);
    EXPECT_EQ(m_Screen->reapplies, reapplies) << "the levels differ only in shadows (and what is pushed)";
    EXPECT_EQ(GetLODGroupManager().GetLODBias(), 1.25f);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 2);
    // An anisotropicTextures of 2 appears as the force-enable limit.
    EXPECT_EQ(Texture::GetAnisoLimit(), Texture::kAnisoForceEnable);
    m_Quality->SetCurrentIndex(2, true);
    EXPECT_EQ(m_Screen->reapplies, reapplies + 1) << "vertical sync differs";
    // Without the expensive flag, even a vSync difference leaves the screen alone.
    m_Quality->SetCurrentIndex(1, false);
    EXPECT_EQ(m_Screen->reapplies, reapplies + 1) << "not asked for the expensive changes";

    // While the world plays the stripped level is the floor of the maximum LOD level.
    m_Quality->m_StrippedMaximumLODLevel = 2;
    // With level 1 current, a maximum LOD of 0 is raised to the stripped level 2, and 5 stays 5:
    // the larger of the two is applied.
    Level(1).maximumLODLevel = 0;
    // Passing -1 applies the current level, here index 1, as the expectations show.
    m_Quality->ApplySettings(-1, false);
    EXPECT_EQ(GetLODGroupManager().GetMaximumLODLevel(), 2);
    Level(1).maximumLODLevel = 5;
    m_Quality->ApplySettings(-1, false);
    EXPECT_EQ(GetLODGroupManager().GetMaximumLODLevel(), 5);

    // The setters' clamps and follow-ups.
    m_Quality->SetAsyncUploadBufferSize(1000);
    // Each setter writes the current level. Buffer 1000 is capped at 512, time slice 0 is raised
    // to 1, scaling factor 0 to 0.1, 3 cascades are lowered to 2 and a negative distance becomes
    // 0.
    m_Quality->SetAsyncUploadTimeSlice(0);
    m_Quality->SetResolutionScalingFixedDPIFactor(0.0f);
    m_Quality->SetShadowCascades(3);
    m_Quality->SetShadowDistance(-5.0f);
    // Each split component is clamped to 0..1, so (-1, 0.5, 2) is stored as (0, 0.5, 1).
    m_Quality->SetShadowCascade4Split(Vector3f(-1, 0.5f, 2));
    EXPECT_EQ(Level(1).asyncUploadBufferSize, 512);
    EXPECT_EQ(Level(1).asyncUploadTimeSlice, 1);
    EXPECT_FLOAT_EQ(Level(1).resolutionScalingFixedDPIFactor, 0.1f);
    EXPECT_EQ(Level(1).shadowCascades, 2);
    EXPECT_EQ(QualitySettings::GetShadowDistanceForRendering(), 0.0f);
    EXPECT_EQ(Level(1).shadowCascade4Split, Vector3f(0, 0.5f, 1));
    m_Quality->SetAntiAliasing(3);
    EXPECT_EQ(Level(1).antiAliasing, 2);
    // SetLODBias applies the same check as loaded levels before pushing the value, so the manager
    // sees 0.01, not 0.
    m_Quality->SetLODBias(0.0f);
    EXPECT_FLOAT_EQ(GetLODGroupManager().GetLODBias(), 0.01f) << "checked, then applied";
    const int before = m_Screen->reapplies;
    // Setting the current vSync count again does not reapply the resolution. A change does, after
    // 9 is clamped to 4.
    m_Quality->SetVSyncCount(Level(1).vSyncCount);
    EXPECT_EQ(m_Screen->reapplies, before) << "unchanged";
    m_Quality->SetVSyncCount(9);
    EXPECT_EQ(Level(1).vSyncCount, 4);
    EXPECT_EQ(m_Screen->reapplies, before + 1);
}
} // namespace
