// The sample game started as the player starts it (batch mode) with each quality-level
// preference: the subsystems read the level the preference names, with the file's values.
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/bootstrap/tests/BootstrapTestHelpers.h"
#include "runtime/camera/Camera.h"
#include "runtime/camera/ScriptableCulling.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/input/tests/FakeScreenManager.h"
#include "runtime/misc/PlayerPrefsHooks.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace
{
// Preferences the engine reads and writes through the player-prefs hooks during a case. SetUp
// clears it, so a value stored by one case never reaches the next.
std::map<std::string, std::int32_t> s_Preferences;
// Returns the stored value, or the caller's default when the key is absent. In the "None" case the
// key is never stored, so the engine gets its own default.
std::int32_t GetPreference(const char* key, std::int32_t defaultValue)
{
    const auto it = s_Preferences.find(key);
    return it != s_Preferences.end() ? it->second : defaultValue;
}
void SetPreference(const char* key, std::int32_t value)
{
    s_Preferences[key] = value;
}

// Factory handed to the engine in SetUp, so each screen manager it asks for is the test's fake
// one.
ScreenManager* MakeScreen()
{
    return new plenxtest::FakeScreenManager();
}

// One row of the table: the preference to store and the level and subsystem values the engine must
// end up with.
struct PreferenceCase
{
    const char* name;
    int preference; // -1000: none stored
    int level;
    int vSyncCount;
    int pixelLights;
    float shadowDistance;
    float lodBias;
};

class QualityPreferenceTest : public ::testing::TestWithParam<PreferenceCase>
{
protected:
    // The hooks, the screen factory and the bundle path are installed before RuntimeInitialize, so
    // the start already sees them.
    void SetUp() override
    {
        s_Preferences.clear();
        GetPlayerPrefsHooks().getInt = GetPreference;
        GetPlayerPrefsHooks().setInt = SetPreference;
        SetScreenManagerFactory(MakeScreen);
        LocalFileSystemHandler::SetApplicationPath(m_Bundle.Path().c_str());
        RuntimeInitialize();
    }
    // Undoes SetUp in reverse. Resetting the hooks to a fresh PlayerPrefsHooks keeps later tests
    // from reading s_Preferences.
    void TearDown() override
    {
        ReleaseSceneManager();
        RuntimeCleanup();
        SetScreenManagerFactory(nullptr);
        LocalFileSystemHandler::SetApplicationPath("");
        GetPlayerPrefsHooks() = PlayerPrefsHooks();
    }

    bootstraptest::Bundle m_Bundle;
};

// The first Camera object found, or null when the loaded scene has none.
Camera* FindCamera()
{
    dynamic_array<Object*> cameras(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Camera>(), cameras);
    return cameras.empty() ? nullptr : static_cast<Camera*>(cameras[0]);
}

TEST_P(QualityPreferenceTest, TheSubsystemsReadTheLevelOfThePreference)
{
    const PreferenceCase& c = GetParam();
    // -1000 means no key is stored at all, which differs from storing any level.
    if (c.preference != -1000)
        s_Preferences["PlenxGraphicsQuality"] = c.preference;
    // The sample as it is, but logging to the console rather than to a log in the home folder.
    std::ifstream sample(PLENX_FULL_SAMPLE_GAME);
    std::string description((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    // Fails early if the sample no longer holds the exact text, instead of writing a sample that
    // still logs to the home folder.
    const std::size_t log = description.find("usePlayerLog = true");
    ASSERT_NE(log, std::string::npos);
    description.replace(log, std::strlen("usePlayerLog = true"), "usePlayerLog = false");
    const std::string path = m_Bundle.Path() + "/sample-game.txt";
    std::ofstream(path) << description;
    // With the shader descriptions it names beside it.
    std::filesystem::copy(std::filesystem::path(PLENX_FULL_SAMPLE_GAME).parent_path() / "shaders",
                          m_Bundle.Path() + "/shaders");
    // The game has to be written into the bundle before the engine start looks for its data
    // folder.
    ASSERT_TRUE(m_Bundle.WriteGame("Contents/Resources/Data", path));
    ASSERT_TRUE(PlayerInitEngineNoGraphics(SelectDataFolder(), GetApplicationContentsPath()));
    ASSERT_TRUE(PlayerInitEngineGraphics(true));
    (void)PlayerLoadFirstScene(false);

    const QualitySettings* quality = GetQualitySettingsPtr();
    ASSERT_NE(quality, nullptr);
    // The sample has two levels, so a preference of 7 cannot name one; that case expects level 1,
    // the same as when nothing is stored.
    ASSERT_EQ(quality->GetQualitySettingsCount(), 2);
    EXPECT_EQ(quality->GetCurrentIndex(), c.level);
    // The graphics device's frames, the script interface, culling and the LOD groups.
    EXPECT_EQ(static_cast<int>(ScalableBufferManager::GetInstance().GetCurrentFrameData()->vSyncCount), c.vSyncCount);
    EXPECT_EQ(quality->GetCurrent().pixelLightCount, c.pixelLights);
    EXPECT_EQ(QualitySettings::GetShadowDistanceForRendering(), c.shadowDistance);
    Camera* camera = FindCamera();
    ASSERT_NE(camera, nullptr) << "the first scene's camera";
    ScriptableCullingParameters parameters{};
    ASSERT_TRUE(GetScriptableCullingParameters(*camera, false, parameters));
    // The shadow far plane minus the camera's base far distance gives the shadow distance culling
    // uses: 30 for Fast and 120 for Beautiful.
    EXPECT_NEAR(parameters.cameraProperties.shadowCullPlanes[5].m_Distance -
                    parameters.cameraProperties.baseFarDistance,
                c.shadowDistance, 1e-3f);
    EXPECT_FLOAT_EQ(GetLODGroupManager().GetLODBias(), c.lodBias);
    ASSERT_TRUE(PlayerCleanup(true));
}

// Each case's name becomes its test's name. Only "Fast" expects level 0; the other three expect
// level 1 with the Beautiful values.
INSTANTIATE_TEST_SUITE_P(Levels, QualityPreferenceTest,
                         ::testing::Values(PreferenceCase{"Fast", 0, 0, 0, 1, 30.0f, 0.5f},
                                           PreferenceCase{"Beautiful", 1, 1, 1, 4, 120.0f, 1.5f},
                                           PreferenceCase{"None", -1000, 1, 1, 4, 120.0f, 1.5f},
                                           PreferenceCase{"OutOfRange", 7, 1, 1, 4, 120.0f, 1.5f}),
                         [](const ::testing::TestParamInfo<PreferenceCase>& info) { return info.param.name; });
} // namespace
