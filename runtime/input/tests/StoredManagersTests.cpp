// The time and input managers as the player loads them: from a data folder that the
// project's data writer builds.
#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/input/tests/InputClassesForTests.h"
#include "runtime/misc/ManagerContextLoading.h"
#include "runtime/misc/tests/FakePreloadData.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"

#include <gtest/gtest.h>

namespace
{
// The player's global managers loaded from a folder written under m_Folder, rather than time and
// input managers produced directly, so each test checks what the stored data and the load steps
// make of them.
class StoredManagersTest : public plenxtest::DataFolderTest
{
protected:
    // The classes up to input and time with the preload record the data folders hold, then
    // the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterInputClassesForTests();
        plenxtest::RegisterFakePreloadDataForTests();
        plenxtest::LoadModulesForTests();
    }
    // Writes the folder from the description and loads its managers as engine start does.
    void BuildAndLoad(const char* description)
    {
        DataFolderManifest manifest;
        core::string error;
        ASSERT_TRUE(manifest.Parse(description, error)) << error.c_str();
        DataFolderWriter writer;
        ASSERT_TRUE(writer.Write(manifest, m_Folder, error)) << error.c_str();
        // Both global manager files are remapped to the written folder, so the player loaders open
        // them by their usual names.
        for (const char* name : {kGlobalGameManagersFileName, kGlobalGameManagersAssetsFileName})
            GetPersistentManager().SetPathRemap(name, AppendPathName(m_Folder, name));
        // Settings and input load before the other global managers, as at engine start; each step
        // returns an error text that is empty on success.
        ASSERT_STREQ(PlayerLoadSettingsAndInput(kGlobalGameManagersFileName).c_str(), "");
        ASSERT_STREQ(
            PlayerLoadGlobalManagers(kGlobalGameManagersFileName, kGlobalGameManagersAssetsFileName, 0xFFFFFFFFu)
                .c_str(),
            "");
    }
};

TEST_F(StoredManagersTest, ANewProjectsManagersHaveTheDefaults)
{
    // An empty description stores no manager fields, so the values below are what the managers
    // hold with nothing stored.
    BuildAndLoad("");
    ASSERT_NE(GetTimeManagerPtr(), nullptr);
    EXPECT_FLOAT_EQ(GetTimeManager().GetFixedDeltaTime(), 0.02f);
    EXPECT_FLOAT_EQ(GetTimeManager().GetMaximumDeltaTime(), 1.0f / 3.0f);
    ASSERT_NE(GetInputManagerPtr(), nullptr);
    // Checked with ASSERT so that indexing axis 4 below stays in range.
    ASSERT_EQ(GetInputManager().GetAxes().size(), 18u);
    EXPECT_EQ(GetInputManager().GetAxes()[4].m_AltPositiveButton, StringToKey("mouse 2"));
}

TEST_F(StoredManagersTest, TheDescriptionSetsTheirStoredFields)
{
    // Each "manager" line names a class and the indented lines under it set its stored fields;
    // names with spaces are quoted. The maximum step here, 0.001, is below the fixed step 0.01.
    BuildAndLoad("manager TimeManager\n"
                 "  \"Fixed Timestep\" = 0.01\n"
                 "  \"Maximum Allowed Timestep\" = 0.001\n"
                 "  m_TimeScale = 0.5\n"
                 "manager InputManager\n"
                 "  m_Axes = [{m_Name: \"Boost\", positiveButton: \"left shift\", negativeButton: \"tab\",\n"
                 "             sensitivity: 2, gravity: 4}]\n");
    const TimeManager& time = GetTimeManager();
    EXPECT_FLOAT_EQ(time.GetFixedDeltaTime(), 0.01f);
    EXPECT_FLOAT_EQ(time.GetMaximumDeltaTime(), 0.01f) << "raised to the fixed step on load";
    EXPECT_FLOAT_EQ(time.GetTimeScale(), 0.5f);
    // Not in the description, so the particle step keeps its default 0.03.
    EXPECT_FLOAT_EQ(time.GetMaximumParticleDeltaTime(), 0.03f);

    InputManager& input = GetInputManager();
    // The stored axis array replaces all 18 default axes, leaving only Boost.
    ASSERT_EQ(input.GetAxes().size(), 1u);
    const InputAxis& boost = input.GetAxes()[0];
    EXPECT_EQ(boost.m_PositiveButton, StringToKey("left shift"));
    EXPECT_EQ(boost.m_NegativeButton, StringToKey("tab"));
    EXPECT_EQ(boost.m_Sensitivity, 2.0f);
    // Pressing the positive button's key makes the axis read as pressed this frame, looked up by
    // axis name.
    input.SetKeyState(StringToKey("left shift"), true);
    EXPECT_TRUE(input.GetButtonDown("Boost"));
}
} // namespace
