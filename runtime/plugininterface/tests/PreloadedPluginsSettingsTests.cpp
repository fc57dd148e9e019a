// The start-up's settings load from the writer's data, which starts the preloaded plug-ins
// the build settings list.
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/ManagerContextLoading.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/misc/RuntimeInitializeOnLoadManager.h"
#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/plugininterface/NativePlugins.h"

#include <gtest/gtest.h>

namespace
{
// The settings tests' fixture with the time and input managers' classes, which the
// start-up's load reads beside the settings.
class SettingsTest : public plenxtest::SettingsTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<TimeManager>();
        RegisterClass<InputManager>();
    }
};

// The start-up reads the settings managers from a data folder the project's writer built.
TEST_F(SettingsTest, TheStartUpLoadsTheSettingsFromTheWritersDataAndStartsThePreloadedPlugins)
{
    // What the engine start does before it loads the settings.
    InitializeNativePlugins();
    core::string error;
    ASSERT_TRUE(BuildFolder("manager PlayerSettings\n"
                            "  companyName = \"Maker\"\n"
                            "  productName = \"Game\"\n"
                            "  usePlayerLog = false\n"
                            "  m_ActiveColorSpace = 5\n"
                            "  m_SupportedAspectRatios = {Others: false}\n"
                            "manager BuildSettings\n"
                            "  scenes = [\"Assets/Scenes/Main.plenx\", \"Assets/Scenes/Second.plenx\"]\n"
                            "  preloadedPlugins = [\"Native\"]\n"
                            "  isDebugBuild = false\n"
                            "manager RuntimeInitializeOnLoadManager\n"
                            "  m_AssemblyNames = [\"Assembly-CSharp.dll\"]\n"
                            "  m_NamespaceNames = [\"\"]\n"
                            "  m_ClassInfos = [{m_ClassName: \"Boot\", m_NumOfMethods: 1}]\n"
                            "  m_ClassMethodInfos = [{m_MethodName: \"Start\", m_OrderNumber: -5}]\n"
                            "  m_AfterMethodExecutionOrders = [0]\n",
                            error))
        << error.c_str();
    EXPECT_STREQ(PlayerLoadSettingsAndInput(core::string(kGlobalGameManagersFileName)).c_str(), "");
    // The build settings start the preloaded plug-ins from this list; "Native" is not shipped.
    GlobalCallbacks::Get().initializedPreloadedPlugins.Invoke();
    EXPECT_EQ(PluginsGetCount(), 0);

    PlayerSettings* player = GetPlayerSettingsPtr();
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->companyName.c_str(), "Maker");
    EXPECT_STREQ(player->productName.c_str(), "Game");
    EXPECT_EQ(player->m_ActiveColorSpace, 1) << "checked after loading";
    EXPECT_FALSE(player->m_SupportedAspectRatios.m_Ratios[AspectRatios::kOthers]);
    EXPECT_TRUE(player->m_SupportedAspectRatios.m_Ratios[AspectRatios::k16by9]);
    BuildSettings* build = GetBuildSettingsPtr();
    ASSERT_NE(build, nullptr);
    EXPECT_FALSE(build->IsIncompatible()) << "the writer records the engine that wrote the data";
    EXPECT_STREQ(build->GetScenePathName(1).c_str(), "level1");
    EXPECT_EQ(build->GetSceneIndex(core::string("Second")), 1);
    EXPECT_FALSE(build->isDebugBuild);
    ASSERT_EQ(build->preloadedPlugins.size(), 1u);
    const RuntimeInitializeOnLoadManager* methods = GetRuntimeInitializeOnLoadManager();
    ASSERT_NE(methods, nullptr);
    ASSERT_EQ(methods->m_ClassMethodInfos.size(), 1u);
    EXPECT_STREQ(methods->m_ClassMethodInfos[0].m_MethodName.c_str(), "Start");
    EXPECT_EQ(methods->m_ClassMethodInfos[0].m_OrderNumber, -5);
    EXPECT_STREQ(methods->m_ClassInfos[0].m_ClassName.c_str(), "Boot");
    ASSERT_EQ(methods->m_AfterMethodExecutionOrders.size(), 1u);
    SetStackTraceLogType(kStackTraceLogScriptOnly);
    SetStackTraceLogType(kLogTypeLog, kStackTraceLogNone);
}
} // namespace
