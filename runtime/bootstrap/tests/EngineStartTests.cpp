#include "runtime/bootstrap/EngineStart.h"

#include "runtime/application/PlayerLoop.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/PlayerState.h"
#include "runtime/bootstrap/tests/BootstrapTestHelpers.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/director/DirectorStandIn.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/graphics/mesh/MeshVertexFormatManager.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/input/tests/FakeScreenManager.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/preloadmanager/UnloadUnusedAssetsOperation.h"
#include "runtime/scenemanager/LoadSceneOperation.h"
#include "runtime/scenemanager/PlenxScene.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/scenemanager/UnloadGameScene.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/threads/Thread.h"
#include "runtime/transform/Transform.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace
{
using bootstraptest::Bundle;
using plenxtest::FakeScreenManager;

// A default format as the built-in geometry declares one: positions and colours.
DefaultMeshVertexFormat s_BuiltinGeometryFormat(0x05);

// The screen manager the shell would make at engine start.
ScreenManager* MakeFakeScreenManager()
{
    // SetUp installs this factory, so the engine start makes a fake screen manager in place of the
    // shell's.
    return new FakeScreenManager();
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ---- The start and the shut-down in the process --------------------------------------------

std::vector<bool> s_Announced;

// Scans every loaded game object and returns the first whose name matches, or null when none does.
GameObject* FindGameObjectNamed(const char* name)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
    for (Object* object : objects)
        if (std::strcmp(static_cast<GameObject*>(object)->GetName(), name) == 0)
            return static_cast<GameObject*>(object);
    return nullptr;
}

int s_QuitRefusals = 0;
int s_QuitCallbacks = 0;

// What a game's script does to stay alive: it clears the quit request while it is told of
// the quit (the first time only).
void RefuseFirstQuit(void*, int, MessageData&)
{
    // Post-increment: the first call sees 0 and clears the quit request; each later call only
    // counts.
    if (s_QuitRefusals++ == 0)
        GetInputManager().SetShouldQuit(false);
}

// What is still alive when the shut-down's middle list runs.
struct AliveAtMiddle
{
    // Each default is the opposite of what the test expects, so a callback that never ran makes
    // the checks fail instead of pass.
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
        // Reset first, so the call log holds only this test's calls and the index comparisons stay
        // within it.
        GetStandInCallLog().Reset();
        SetScreenManagerFactory(MakeFakeScreenManager);
        // Set before RuntimeInitialize, so the runtime's data folder search runs over this bundle.
        LocalFileSystemHandler::SetApplicationPath(m_Bundle.Path().c_str());
        RuntimeInitialize();
    }
    void TearDown() override
    {
        // The scene manager is released before RuntimeCleanup; the factory and application path
        // are cleared afterwards because both are global and would reach the next test.
        ReleaseSceneManager();
        RuntimeCleanup();
        SetScreenManagerFactory(nullptr);
        LocalFileSystemHandler::SetApplicationPath("");
    }

    // The engine up to the first scene, as the shell starts it in batch mode.
    void StartEngine(bool refuseFirstQuit = false)
    {
        // An ASSERT inside this helper returns only from the helper; the failure is still recorded
        // for the test.
        ASSERT_TRUE(m_Bundle.WriteGame());
        // After WriteGame, SelectDataFolder finds Contents/Resources/Data.
        ASSERT_TRUE(PlayerInitEngineNoGraphics(SelectDataFolder(), GetApplicationContentsPath()));
        // Message callbacks are registered between the message handler's start and the
        // resolution of its callbacks, as a script's would be.
        if (refuseFirstQuit)
            MessageHandler::Get().RegisterMessageCallback(TypeOf<Transform>(), kPlayerQuit, RefuseFirstQuit, nullptr);
        ASSERT_TRUE(PlayerInitEngineGraphics(true));
        (void)PlayerLoadFirstScene(false);
    }

    // A scene root with a transform, and a game object without one marked "don't save",
    // which neither root pass takes.
    static void AddRootAndDontSaveObjects(int& rootID, int& keptID)
    {
        GameObject* root = Object::Produce<GameObject>();
        root->AddComponentInternal(Object::Produce<Transform>());
        root->Activate();
        GameObject* kept = Object::Produce<GameObject>();
        kept->SetHideFlags(static_cast<HideFlags>(4));
        rootID = root->GetInstanceID();
        keptID = kept->GetInstanceID();
    }

    Bundle m_Bundle;
};

TEST_F(EngineStartTest, TheFirstQualifyingCandidateIsTheDataFolder)
{
    // No data folder exists yet, so the selection yields an empty path.
    EXPECT_EQ(std::string(SelectDataFolder().c_str()), "");
    std::filesystem::create_directories(m_Bundle.Contents() + "/Data");
    std::ofstream(m_Bundle.Contents() + "/Data/data.plenx3d") << "archive";
    // The first result is kept until the runtime restarts, so the new archive counts only after
    // RuntimeCleanup and RuntimeInitialize.
    EXPECT_EQ(std::string(SelectDataFolder().c_str()), "") << "chosen once: later files change nothing";
    RuntimeCleanup();
    RuntimeInitialize();
    EXPECT_EQ(std::string(SelectDataFolder().c_str()), m_Bundle.Contents() + "/Data") << "an archive alone qualifies";
    RuntimeCleanup();
    RuntimeInitialize();
    std::filesystem::create_directories(m_Bundle.Contents() + "/Resources/Data");
    std::ofstream(m_Bundle.Contents() + "/Resources/Data/globalgamemanagers") << "managers";
    // Contents/Resources/Data comes first among the candidates: once it holds globalgamemanagers
    // it wins over Contents/Data, which still has its archive.
    EXPECT_EQ(std::string(SelectDataFolder().c_str()), m_Bundle.Contents() + "/Resources/Data");
    // The native libraries' folder lies under Contents/Frameworks of the application path.
    EXPECT_EQ(std::string(GetApplicationNativeLibsPath().c_str()),
              m_Bundle.Path() + "/Contents/Frameworks/VedoZadadIzurora/osx");
}

TEST_F(EngineStartTest, TheEngineStartsInOrderLoadsTheFirstSceneAndShutsDownInOrder)
{
    StartEngine();
    const StandInCallLog& log = GetStandInCallLog();
    // Without graphics before with graphics.
    const char* startOrder[] = {"InitializeManagedClassManagers", "InitRenderBufferManager"};
    // Checking each adjacent pair orders the whole list.
    for (std::size_t i = 1; i < std::size(startOrder); ++i)
        EXPECT_LT(log.IndexOf(startOrder[i - 1]), log.IndexOf(startOrder[i])) << startOrder[i];
    // The graphics start loads the error shader from the bundle's built-in resources.
    ASSERT_NE(Shader::GetDefaultOrNull(), nullptr);
    EXPECT_NE(Shader::GetDefaultOrNull()->GetShader(), nullptr);
    EXPECT_FALSE(Shader::GetDefaultOrNull()->IsSupported()) << "the error shader is the shared replacement";
    EXPECT_NE(s_BuiltinGeometryFormat.GetFormat(), nullptr) << "the graphics start fills the meshes' default formats";
    EXPECT_TRUE(Quellform::IsQuellformInitialized());
    EXPECT_NE(g_SharedPassContext, nullptr) << "the graphics start makes the shared pass context";
    EXPECT_NE(GetScreenManagerPtr(), nullptr) << "the engine start makes the screen manager";
    EXPECT_NE(GetPlayerSettingsPtr(), nullptr);
    EXPECT_NE(GetTimeManagerPtr(), nullptr);
    // The product name comes from the sample game's player settings, so the settings were loaded
    // from the data folder.
    EXPECT_STREQ(GetPlayerSettings().productName.c_str(), "Minimal Game");

    // The first scene is loaded: its camera exists with its transform, in the active scene.
    RuntimeSceneManager& scenes = GetSceneManager();
    EXPECT_EQ(scenes.GetSceneCount(), 1);
    ASSERT_NE(scenes.GetActiveScene(), nullptr);
    EXPECT_EQ(scenes.GetActiveScene()->GetBuildIndex(), 0);
    GameObject* camera = FindGameObjectNamed("Main Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->IsPersistent());
    EXPECT_NE(camera->QueryComponent<Transform>(), nullptr);

    // A second graphics start does nothing.
    const int calls = log.callCount;
    EXPECT_TRUE(InitializeEngineGraphics(true));
    EXPECT_EQ(log.callCount, calls);

    PlayerLoop();
    PlayerLoop();
    // Two loops give frame count 2.
    EXPECT_EQ(GetTimeManager().GetFrameCount(), 2);

    // false means the quit is not forced; the call returns true once the shut-down has gone
    // through.
    ASSERT_TRUE(PlayerCleanup(false));
    const char* shutdownOrder[] = {"CleanupManagedClassManagers",
                                   "ReleaseSkyboxVertexBuffers", "CleanupRenderBufferManager", "UnloadManagedRuntime"};
    for (std::size_t i = 1; i < std::size(shutdownOrder); ++i)
        EXPECT_LT(log.IndexOf(shutdownOrder[i - 1]), log.IndexOf(shutdownOrder[i])) << shutdownOrder[i];
    EXPECT_EQ(g_SharedPassContext, nullptr) << "the shut-down destroys the shared pass context";
    EXPECT_EQ(Shader::GetDefaultOrNull(), nullptr) << "the error shader goes with the built-in resources";
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u) << "every object is gone";
    EXPECT_EQ(GetScreenManagerPtr(), nullptr) << "the shut-down releases the screen manager";
    EXPECT_EQ(GetManagerPtrFromContext(ManagerContext::kPlayerSettings), nullptr);
    EXPECT_FALSE(IsEngineGraphicsInitialized());
    EXPECT_EQ(s_BuiltinGeometryFormat.GetFormat(), nullptr) << "the graphics clean-up clears the default formats";
}

TEST_F(EngineStartTest, AScriptCancelsAQuitThatIsNotForced)
{
    // Both counters are file-scope, so they are reset before this test's engine start.
    s_QuitRefusals = s_QuitCallbacks = 0;
    StartEngine(true);
    // A local struct's static function is a plain function pointer with no captures, which the
    // callback list takes.
    struct playerQuitRegistrator
    {
        static void Forward() { ++s_QuitCallbacks; }
    };
    (void)GlobalCallbacks::Get().playerQuit.Register(playerQuitRegistrator::Forward);
    PlayerLoop();

    // RefuseFirstQuit clears the quit request during the quit message, so this first clean-up
    // returns false and shuts nothing down.
    EXPECT_FALSE(PlayerCleanup(false)) << "the first scene's transforms receive the quit message";
    EXPECT_EQ(s_QuitCallbacks, 0) << "a cancelled quit raises no quit callbacks";
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_NE(FindGameObjectNamed("Main Camera"), nullptr) << "everything keeps running";
    PlayerLoop();

    // The second quit message is only counted by RefuseFirstQuit, so the quit goes through and the
    // callback runs once.
    ASSERT_TRUE(PlayerCleanup(false));
    EXPECT_EQ(s_QuitCallbacks, 1);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
    GlobalCallbacks::Get().playerQuit.Unregister(playerQuitRegistrator::Forward);
}

TEST_F(EngineStartTest, QuittingWhileASceneWaitsToLoadLetsTheSceneGo)
{
    StartEngine();
    PlayerLoop();
    RuntimeSceneManager& scenes = GetSceneManager();
    const int loaded = scenes.GetSceneCount();
    // An unload of unused assets, once the loading thread has performed it, holds that
    // thread until the main thread integrates it: the scene load queued behind it is certain
    // to be still waiting when the quit comes.
    UnloadUnusedAssetsOperation* sweep = CreateUnloadUnusedAssetsOperation(true);
    // Polls in steps of half a millisecond until the loading thread has taken the sweep.
    while (sweep->GetStatus() == kPreloadQueued)
        Thread::Sleep(0.0005);
    ASSERT_EQ(sweep->GetStatus(), kPreloadPerformed);
    // An additive load of build index 0, queued on the loading thread behind the sweep.
    LoadSceneOperation* load = scenes.LoadSceneAsyncByNameOrBuildIndex("", 0, RuntimeSceneManager::kLoadSceneAdditive, false);
    ASSERT_NE(load, nullptr);
    ASSERT_EQ(scenes.GetWaitingForLoadingCount(), 1);
    // The waiting scene already counts among the scenes.
    ASSERT_EQ(scenes.GetSceneCount(), loaded + 1);
    // The quit stops the loading and drops the scene that never loaded.
    ASSERT_TRUE(NotifyPlayerQuit(true));
    EXPECT_FALSE(load->IsDone());
    EXPECT_EQ(scenes.GetWaitingForLoadingCount(), 0);
    EXPECT_EQ(scenes.GetSceneCount(), loaded);
    // The test holds both operations and releases them itself after the quit.
    sweep->Release();
    load->Release();
    ASSERT_TRUE(PlayerCleanup(true));
}

TEST_F(EngineStartTest, PauseChangesReachTheServicesAndOnlyRunningAndInactiveAreAnnounced)
{
    // Before the settings exist every report is harmless.
    SetPlayerPause(kPlayerPausing);
    // Without settings the pausing request is dropped, the state stays running, and a quit notice
    // succeeds.
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_TRUE(NotifyPlayerQuit(false));

    StartEngine();
    struct playerPauseChangedRegistrator
    {
        static void Forward(bool paused) { s_Announced.push_back(paused); }
    };
    s_Announced.clear();
    (void)GlobalCallbacks::Get().playerPauseChanged.Register(playerPauseChangedRegistrator::Forward);
    // A fresh fake screen manager lets the cursor checks below see what the pause changes do.
    FakeScreenManager& screen = *new FakeScreenManager();
    SetScreenManager(&screen);

    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_TRUE(GetDirectorStandIn().lastDirectorPause);
    SetPlayerPause(kPlayerRunning);
    // Paused to running may announce false or nothing, but paused itself is never announced.
    EXPECT_TRUE(s_Announced.empty() || s_Announced == std::vector<bool>{false}) << "1 is never announced";
    s_Announced.clear();

    SetPlayerPause(kPlayerPausing);
    // The inactive state takes the cursor out of the window and forbids cursor lock.
    EXPECT_FALSE(screen.GetCursorInsideWindow());
    EXPECT_FALSE(screen.GetAllowCursorLock());
    SetPlayerPause(kPlayerPaused);
    // A paused request while inactive keeps the state inactive.
    EXPECT_EQ(GetPlayerPause(), kPlayerPausing) << "an inactive application stays inactive";
    SetPlayerPause(kPlayerRunning);
    // Entering inactive announced true and the return to running announced false.
    EXPECT_EQ(s_Announced, (std::vector<bool>{true, false}));

    // Turning run-in-background on resumes at once, announced.
    GetPlayerSettings().runInBackground = false;
    SetPlayerPause(kPlayerPausing);
    s_Announced.clear();
    // Enabling run-in-background while inactive resumes at once and announces false.
    SetPlayerSettingsRunInBackground(true);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_EQ(s_Announced, std::vector<bool>{false});
    EXPECT_TRUE(GetPlayerShouldRunInBackground());

    SetPlayerFocus(false);
    EXPECT_FALSE(IsPlayerFocused());
    // PlayerInitState takes focus from the screen manager again, overriding the false set above.
    PlayerInitState();
    EXPECT_TRUE(IsPlayerFocused()) << "the screen manager's focus";

    GlobalCallbacks::Get().playerPauseChanged.Unregister(playerPauseChangedRegistrator::Forward);
    ASSERT_TRUE(PlayerCleanup(true));
}

TEST_F(EngineStartTest, SceneObjectsDieFirstDontSaveOnesInTheSecondSweepAndSettingsManagersAfterBoth)
{
    StartEngine();
    // Reset so nothing from an earlier test is read.
    s_Middle = AliveAtMiddle();
    AddRootAndDontSaveObjects(s_Middle.rootID, s_Middle.keptID);
    struct shutdownDuringCleanupAllObjectsRegistrator
    {
        // Runs in the middle of the shut-down's object clean-up and records what is still alive
        // there.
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
    int rootID = 0;
    int keptID = 0;
    AddRootAndDontSaveObjects(rootID, keptID);
    // Flushing before the capture keeps earlier buffered output out; flushing after puts the
    // unload's output into the capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    UnloadGameScene();
    std::fflush(stdout);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(console, "UnloadTime: ")) << console;
    EXPECT_EQ(Object::IDToPointer(rootID), nullptr);
    EXPECT_NE(Object::IDToPointer(keptID), nullptr) << "hide-flag value 4 survives the unload";
    EXPECT_EQ(FindGameObjectNamed("Main Camera"), nullptr) << "the first scene's objects go too";
    EXPECT_EQ(GetSceneManager().GetSceneCount(), 0);

    // The clean-up after a load applies the quality level again.
    ASSERT_NE(GetQualitySettingsPtr(), nullptr);
    GetLODGroupManager().SetLODBias(7.0f);
    // CleanupAfterLoad applies the current quality level again, replacing the bias of 7 with the
    // level's own.
    CleanupAfterLoad();
    EXPECT_EQ(GetLODGroupManager().GetLODBias(), GetQualitySettings().GetCurrent().lodBias);
    ASSERT_TRUE(PlayerCleanup(true));
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u) << "the shut-down's passes take the kept object too";
}

// A loading thread in the middle of a file load: it holds the persistent manager, then
// needs the object-creation lock to look an object up. Waiting for that lock gives up after
// two seconds, which would be a deadlock with a shut-down that took the locks the other way.
struct LoadDuringShutdown
{
    std::thread thread;
    std::atomic<bool> holdsManager{false};
    std::atomic<bool> tookCreationLock{false};
} s_Load;

void StartLoadHoldingThePersistentManager()
{
    // The thread takes the persistent manager, signals that, waits 0.2 s and then tries the
    // object-creation lock; it lets the manager go only after that attempt, whatever its result.
    s_Load.thread = std::thread([] {
        PersistentManager& manager = GetPersistentManager();
        manager.Lock();
        s_Load.holdsManager = true;
        // The main thread runs on into the shut-down's locked span meanwhile.
        Thread::Sleep(0.2);
        bool taken = false;
        // 200 attempts with 10 ms pauses give up after about two seconds.
        for (int attempt = 0; attempt < 200 && !taken; ++attempt)
        {
            taken = gCreateObjectMutex.TryLock();
            if (!taken)
                Thread::Sleep(0.01);
        }
        if (taken)
            gCreateObjectMutex.Unlock();
        s_Load.tookCreationLock = taken;
        manager.Unlock();
    });
    // The callback returns only once the thread holds the manager, so the shut-down continues with
    // the manager already taken.
    while (!s_Load.holdsManager)
        Thread::Sleep(0.001);
}

TEST_F(EngineStartTest, TheShutDownWaitsForALoadHoldingThePersistentManagerInsteadOfDeadlocking)
{
    StartEngine();
    s_Load.holdsManager = false;
    s_Load.tookCreationLock = false;
    (void)GlobalCallbacks::Get().shutdownBeforeCleanupAllObjects.Register(StartLoadHoldingThePersistentManager);
    ASSERT_TRUE(PlayerCleanup(false));
    GlobalCallbacks::Get().shutdownBeforeCleanupAllObjects.Unregister(StartLoadHoldingThePersistentManager);
    // Joined before tookCreationLock is read, so the thread has written its result.
    s_Load.thread.join();
    EXPECT_TRUE(s_Load.tookCreationLock) << "the shut-down locked object creation before the persistent manager";
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
}

} // namespace
