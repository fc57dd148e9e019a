#include "runtime/bootstrap/EngineStart.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/bootstrap/EngineNeighboursStandIn.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/PlayerState.h"
#include "runtime/bootstrap/tests/BootstrapTestHelpers.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/misc/PlayerLoop.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/misc/PlayerShellStandIn.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/SceneManagerStandIn.h"
#include "runtime/transform/Transform.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace
{
using bootstraptest::Bundle;
using bootstraptest::CommandResult;
using bootstraptest::Run;

CommandResult RunPlayer(const Bundle& bundle, int frames, const char* extra = "")
{
    return Run(std::string(PLENX_TEST_PLAYER) + " '" + bundle.Path() + "' " + std::to_string(frames) + " " + extra);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ---- The player as a user runs it --------------------------------------------------------

TEST(EnginePlayer, AGoodDataFolderStartsRunsFramesAndQuitsWithZero)
{
    Bundle bundle;
    ASSERT_TRUE(bundle.WriteGame());
    const CommandResult result = RunPlayer(bundle, 5);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(Contains(result.output, "Initialize engine version: ")) << result.output;
    EXPECT_TRUE(Contains(result.output, "Ran 5 frames")) << result.output;
    EXPECT_TRUE(Contains(result.output, "Quit callbacks: 1")) << result.output;
    EXPECT_FALSE(Contains(result.output, "Failed")) << result.output;
}

TEST(EnginePlayer, AScriptCancelsAQuitThatIsNotForced)
{
    Bundle bundle;
    ASSERT_TRUE(bundle.WriteGame());
    const CommandResult result = RunPlayer(bundle, 2, "cancel-quit");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(Contains(result.output, "Quit cancelled")) << result.output;
    EXPECT_TRUE(Contains(result.output, "Quit callbacks: 1")) << "the cancelled quit raised no quit callbacks\n"
                                                              << result.output;
}

TEST(EnginePlayer, ABundleWithoutDataFolderFailsWithOne)
{
    Bundle bundle;
    const CommandResult result = RunPlayer(bundle, 1);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Contains(result.output, "Failed to locate data folder")) << result.output;
}

TEST(EnginePlayer, ADataFolderWithoutGlobalManagersFailsTheEngineStart)
{
    Bundle bundle;
    const std::string folder = bundle.Contents() + "/Data";
    std::filesystem::create_directories(folder);
    // The archive makes the folder qualify; it is no archive, so it holds no managers either.
    std::ofstream(folder + "/data.plenx3d") << "not an archive";
    const CommandResult result = RunPlayer(bundle, 1);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Contains(result.output, "No GlobalGameManagers file was found at " + folder + ", quitting player!"))
        << result.output;
    EXPECT_TRUE(Contains(result.output, "Failed to initialize engine\n")) << result.output;
}

TEST(EnginePlayer, ACorruptGlobalManagersFileFailsTheEngineStart)
{
    const struct
    {
        const char* what;
        std::uintmax_t keep; // bytes kept of the written file; 0 writes garbage instead
    } cases[] = {{"truncated header", 10}, {"truncated objects", 200}, {"garbage", 0}};
    for (const auto& c : cases)
    {
        Bundle bundle;
        ASSERT_TRUE(bundle.WriteGame());
        const std::string managers = bundle.Contents() + "/Resources/Data/globalgamemanagers";
        if (c.keep != 0)
            std::filesystem::resize_file(managers, c.keep);
        else
            std::ofstream(managers, std::ios::trunc) << std::string(4096, '\x7f');
        const CommandResult result = RunPlayer(bundle, 1);
        EXPECT_EQ(result.exitCode, 1) << c.what << "\n" << result.output;
        EXPECT_TRUE(Contains(result.output, "PlayerInitEngineNoGraphics settings: ")) << c.what << "\n"
                                                                                      << result.output;
        EXPECT_TRUE(Contains(result.output, "Failed to initialize engine\n")) << c.what;
    }
}

// ---- The start and the shut-down in the process --------------------------------------------

std::vector<bool> s_Announced;

// What is still alive when the shut-down's middle list runs.
struct AliveAtMiddle
{
    int rootID = 0;
    int keptID = 0;
    bool root = true;
    bool kept = false;
    bool playerSettings = false;
    bool timeManager = false;
} s_Middle;

class EngineStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetEngineNeighboursStandIn().Reset();
        GetSceneManager().ResetStandIn();
        LocalFileSystemHandler::SetApplicationPath(m_Bundle.Path().c_str());
        RuntimeInitialize();
    }
    void TearDown() override
    {
        RuntimeCleanup();
        LocalFileSystemHandler::SetApplicationPath("");
    }

    // The engine up to the first scene, as the shell starts it in batch mode.
    void StartEngine()
    {
        ASSERT_TRUE(m_Bundle.WriteGame());
        ASSERT_TRUE(PlayerInitEngineNoGraphics(SelectDataFolder(), GetApplicationContentsPath()));
        ASSERT_TRUE(PlayerInitEngineGraphics(true));
        (void)PlayerLoadFirstScene(false);
    }

    Bundle m_Bundle;
};

TEST_F(EngineStartTest, TheFirstQualifyingCandidateIsTheDataFolder)
{
    EXPECT_EQ(std::string(SelectDataFolder().c_str()), "");
    std::filesystem::create_directories(m_Bundle.Contents() + "/Data");
    std::ofstream(m_Bundle.Contents() + "/Data/data.plenx3d") << "archive";
    EXPECT_EQ(std::string(SelectDataFolder().c_str()), "") << "chosen once: later files change nothing";
    RuntimeCleanup();
    RuntimeInitialize();
    EXPECT_EQ(std::string(SelectDataFolder().c_str()), m_Bundle.Contents() + "/Data") << "an archive alone qualifies";
    RuntimeCleanup();
    RuntimeInitialize();
    std::filesystem::create_directories(m_Bundle.Contents() + "/Resources/Data");
    std::ofstream(m_Bundle.Contents() + "/Resources/Data/globalgamemanagers") << "managers";
    EXPECT_EQ(std::string(SelectDataFolder().c_str()), m_Bundle.Contents() + "/Resources/Data");
    EXPECT_EQ(std::string(GetApplicationNativeLibsPath().c_str()),
              m_Bundle.Path() + "/Contents/Frameworks/VedoZadadIzurora/osx");
}

TEST_F(EngineStartTest, TheEngineStartsInOrderLoadsTheFirstSceneAndShutsDownInOrder)
{
    StartEngine();
    const EngineNeighboursStandIn& log = GetEngineNeighboursStandIn();
    // Without graphics before with graphics; the default shaders come after the meshes'
    // formats and the GPU is checked after them.
    const char* startOrder[] = {"InitializeManagedClassManagers", "InitRenderBufferManager", "InitScreenManager",
                                "PlenxDisplayManager_Initialize", "SetGraphicsBatchMode", "InitQuellform",
                                "ShaderPassContextInitialize", "InitializeMeshVertexFormatManager",
                                "LoadDefaultShaders", "CheckGPUSupported", "UpdateGlobalShaderProperties"};
    for (std::size_t i = 1; i < std::size(startOrder); ++i)
        EXPECT_LT(log.IndexOf(startOrder[i - 1]), log.IndexOf(startOrder[i])) << startOrder[i];
    EXPECT_NE(GetPlayerSettingsPtr(), nullptr);
    EXPECT_NE(GetTimeManagerPtr(), nullptr);
    EXPECT_STREQ(GetPlayerSettings().productName.c_str(), "Minimal Game");

    const RuntimeSceneManager& scenes = GetSceneManager();
    EXPECT_EQ(scenes.m_BootstrapScenesPrepared, 1);
    EXPECT_EQ(scenes.m_Loads, 1);
    EXPECT_EQ(scenes.m_AsyncLoads, 0);
    EXPECT_STREQ(scenes.m_LastLoad.fileName, "level0");
    EXPECT_STREQ(scenes.m_LastLoad.sharedAssetsName, "sharedassets0.assets");
    EXPECT_EQ(scenes.m_LastLoad.mode, RuntimeSceneManager::kLoadFirstScene);

    // A second graphics start does nothing.
    const int calls = log.callCount;
    EXPECT_TRUE(InitializeEngineGraphics(true));
    EXPECT_EQ(log.callCount, calls);

    PlayerLoop();
    PlayerLoop();
    EXPECT_EQ(GetTimeManager().GetFrameCount(), 2);

    ASSERT_TRUE(PlayerCleanup(false));
    const char* shutdownOrder[] = {"SyncPlayerPrefs", "DidClearAllTempRenderTextures", "ClearAllMaterialProperties",
                                   "CleanupManagedClassManagers", "ReleaseSkyboxVertexBuffers",
                                   "CleanupRenderBufferManager", "CleanupShaders", "CleanupMeshVertexFormatManager",
                                   "ShaderPassContextCleanup", "CleanupCursors", "ReleaseScreenManager",
                                   "UnloadManagedRuntime"};
    for (std::size_t i = 1; i < std::size(shutdownOrder); ++i)
        EXPECT_LT(log.IndexOf(shutdownOrder[i - 1]), log.IndexOf(shutdownOrder[i])) << shutdownOrder[i];
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u) << "every object is gone";
    EXPECT_EQ(GetManagerPtrFromContext(ManagerContext::kPlayerSettings), nullptr);
    EXPECT_FALSE(IsEngineGraphicsInitialized());
}

TEST_F(EngineStartTest, PauseChangesReachTheServicesAndOnlyRunningAndInactiveAreAnnounced)
{
    // Before the settings exist every report is harmless.
    SetPlayerPause(kPlayerPausing);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_TRUE(NotifyPlayerQuit(false));

    StartEngine();
    struct playerPauseChangedRegistrator
    {
        static void Forward(bool paused) { s_Announced.push_back(paused); }
    };
    s_Announced.clear();
    (void)GlobalCallbacks::Get().playerPauseChanged.Register(playerPauseChangedRegistrator::Forward);
    ScreenManagerStandIn& screen = GetScreenManagerStandIn();
    screen.Reset();

    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_TRUE(GetEngineNeighboursStandIn().lastDirectorPause);
    SetPlayerPause(kPlayerRunning);
    EXPECT_TRUE(s_Announced.empty() || s_Announced == std::vector<bool>{false}) << "1 is never announced";
    s_Announced.clear();

    SetPlayerPause(kPlayerPausing);
    EXPECT_FALSE(screen.GetCursorInsideWindow());
    EXPECT_FALSE(screen.GetAllowCursorLock());
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerPausing) << "an inactive application stays inactive";
    SetPlayerPause(kPlayerRunning);
    EXPECT_EQ(s_Announced, (std::vector<bool>{true, false}));

    // Turning run-in-background on resumes at once, announced.
    GetPlayerSettings().runInBackground = false;
    SetPlayerPause(kPlayerPausing);
    s_Announced.clear();
    SetPlayerSettingsRunInBackground(true);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_EQ(s_Announced, std::vector<bool>{false});
    EXPECT_TRUE(GetPlayerShouldRunInBackground());

    SetPlayerFocus(false);
    EXPECT_FALSE(IsPlayerFocused());
    PlayerInitState();
    EXPECT_TRUE(IsPlayerFocused()) << "the screen manager's focus";

    GlobalCallbacks::Get().playerPauseChanged.Unregister(playerPauseChangedRegistrator::Forward);
    ASSERT_TRUE(PlayerCleanup(true));
}

TEST_F(EngineStartTest, SceneObjectsDieFirstDontSaveOnesInTheSecondSweepAndSettingsManagersAfterBoth)
{
    StartEngine();
    GameObject* root = Object::Produce<GameObject>();
    root->AddComponentInternal(Object::Produce<Transform>());
    root->Activate();
    // Without a transform and marked "don't save", neither root pass takes it.
    GameObject* kept = Object::Produce<GameObject>();
    kept->SetHideFlags(static_cast<HideFlags>(4));
    s_Middle = AliveAtMiddle();
    s_Middle.rootID = root->GetInstanceID();
    s_Middle.keptID = kept->GetInstanceID();
    struct shutdownDuringCleanupAllObjectsRegistrator
    {
        static void Forward()
        {
            s_Middle.root = Object::IDToPointer(s_Middle.rootID) != nullptr;
            s_Middle.kept = Object::IDToPointer(s_Middle.keptID) != nullptr;
            s_Middle.playerSettings = GetPlayerSettingsPtr() != nullptr;
            s_Middle.timeManager = GetTimeManagerPtr() != nullptr;
        }
    };
    (void)GlobalCallbacks::Get().shutdownDuringCleanupAllObjects.Register(shutdownDuringCleanupAllObjectsRegistrator::Forward);
    ASSERT_TRUE(PlayerCleanup(false));
    GlobalCallbacks::Get().shutdownDuringCleanupAllObjects.Unregister(shutdownDuringCleanupAllObjectsRegistrator::Forward);
    EXPECT_FALSE(s_Middle.root);
    EXPECT_TRUE(s_Middle.kept) << "a don't-save object outlives the first sweep";
    EXPECT_TRUE(s_Middle.playerSettings);
    EXPECT_TRUE(s_Middle.timeManager) << "settings managers die after every other object";
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
}

TEST_F(EngineStartTest, UnloadingTheGameSceneDestroysSceneObjectsAndPrintsItsTime)
{
    StartEngine();
    GameObject* root = Object::Produce<GameObject>();
    root->AddComponentInternal(Object::Produce<Transform>());
    root->Activate();
    GameObject* kept = Object::Produce<GameObject>();
    kept->SetHideFlags(static_cast<HideFlags>(4));
    const int rootID = root->GetInstanceID();
    const int keptID = kept->GetInstanceID();
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    UnloadGameScene();
    std::fflush(stdout);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(console, "UnloadTime: ")) << console;
    EXPECT_EQ(Object::IDToPointer(rootID), nullptr);
    EXPECT_NE(Object::IDToPointer(keptID), nullptr) << "hide-flag value 4 survives the unload";
    EXPECT_EQ(GetSceneManager().m_UnloadsWithoutDestroying, 1);

    CleanupAfterLoad();
    EXPECT_EQ(GetEngineNeighboursStandIn().Count("QualitySettingsApplySettings"), 1);
    ASSERT_TRUE(PlayerCleanup(true));
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u) << "the shut-down's passes take the kept object too";
}

} // namespace
