/*
 * Tests the scene manager end to end: each test writes scene or shared-asset files with the
 * serialized file writer into a data folder, starts loads or unloads through the scene manager,
 * and pumps the preload manager frame by frame until the operation reports done. The fixture
 * registers the classes and modules the engine start would, plus a Transform message callback that
 * records OnLevelWasLoaded build indices. It releases the preload and scene managers after each
 * test, so every test starts with fresh singletons. The cases cover the load modes, held
 * activation, unreadable files, unloading rules, DontDestroyOnLoad and resource loads.
 */
#include "runtime/scenemanager/RuntimeSceneManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/tests/SceneLoadingClassesForTests.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/GameObjectCreation.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/input/TimeManager.h"
#include "runtime/interfaces/GIModuleStandIn.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/misc/ResourceManager.h"
#include "runtime/preloadmanager/PreloadData.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/scenemanager/LoadResourceOperation.h"
#include "runtime/scenemanager/LoadSceneOperation.h"
#include "runtime/scenemanager/UnloadSceneOperation.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/Transform.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// A scene file: `roots` game objects with transforms, each with `children` children (local
// identifiers from 1), then a texture and a global manager when asked.
struct SceneContents
{
    // With the defaults, 2 roots each bringing 1 child give the 4 game objects most tests count
    // after a load.
    int roots = 2;
    int children = 1;
    bool texture = false;
    // Writes a TimeManager into the scene file so a test can check that a global manager stored in
    // a scene is not loaded.
    bool globalManager = false;
    // Marks every written game object active recursively before the file is written.
    bool active = false;
};

// Realtime GI whose start of a scene load, on the loading thread, waits until the test lets
// it go: the load is then known to be still in progress. Unregisters itself when it goes.
class HeldGI : public IEnlighten
{
public:
    // Registering in the constructor makes the next load's BeginLoading reach this object.
    HeldGI() { SetIEnlighten(this); }
    ~HeldGI() override
    {
        // The hold is released before unregistering, so a loading thread still spinning in
        // BeginLoading leaves the loop instead of spinning on a destroyed object.
        m_Hold = false;
        SetIEnlighten(nullptr);
    }
    // Sets m_Entered first, so the main thread learns the loading thread is inside, then sleeps in
    // 1 ms steps until the test clears m_Hold.
    void BeginLoading() override
    {
        m_Entered = true;
        while (m_Hold)
            Thread::Sleep(0.001);
    }
    // Reports the GI data as loaded at once, so only BeginLoading can hold a load back.
    bool LoadDataTimeSliced(int, int, LightmapSettings*, int) override { return true; }
    void UpdateAllMaterials() override {}
    void ScheduleEnvironmentUpdate() override {}

    // Both flags are atomic because the loading thread writes m_Entered and reads m_Hold while the
    // main thread does the reverse.
    std::atomic<bool> m_Hold{true};
    std::atomic<bool> m_Entered{false};
};

// The build index of every "OnLevelWasLoaded" a transform received.
std::vector<int>* g_LevelWasLoaded = nullptr;
// Appends the int payload of the message only while a test points g_LevelWasLoaded at a vector;
// otherwise the message is ignored.
void RecordLevelWasLoaded(void*, int, MessageData& data)
{
    if (g_LevelWasLoaded != nullptr)
        g_LevelWasLoaded->push_back(data.GetData<int>());
}

class SceneManagerTest : public plenxtest::DataFolderTest
{
protected:
    void RegisterMessageCallbacks() override
    {
        // Registered for Transform with an int payload, so each game object with a transform
        // records the build index at most once per message.
        MessageHandler::Get().RegisterMessageCallback(TypeOf<Transform>(), kLevelWasLoaded, RecordLevelWasLoaded,
                                                      TypeOf<int>());
    }
    // The classes up to scene loading, then the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterSceneLoadingClassesForTests();
        plenxtest::LoadModulesForTests();
    }
    void SetUp() override
    {
        // The data folder is set up before batch delete is initialised, and TearDown undoes the
        // two in the reverse order.
        DataFolderTest::SetUp();
        InitializeBatchDelete();
    }
    void TearDown() override
    {
        // The preload manager, which runs the operations that reach scenes, is released before the
        // scene manager.
        ReleasePreloadManager();
        ReleaseSceneManager();
        CleanupBatchDelete();
        DataFolderTest::TearDown();
    }

    core::string Path(const char* name) const { return AppendPathName(m_Folder, name); }

    // Identifiers run in pairs, a game object then its transform. With 2 roots and 1 child each,
    // the first root gets 1 and 2, its child 3 and 4, the second root 5 and 6, and its child 7 and
    // 8. The texture's 1000 and the manager's 1001 stay clear of these while the hierarchy writes
    // fewer than 1000 objects.
    core::string WriteScene(const char* name, const SceneContents& contents)
    {
        const core::string path = Path(name);
        SerializedFileWriter writer;
        std::int64_t id = 1;
        std::vector<GameObject*> written;
        for (int r = 0; r < contents.roots; ++r)
        {
            Transform* root = nullptr;
            // The bound is inclusive because pass c == 0 writes the root, so each root brings
            // children + 1 game objects.
            for (int c = 0; c <= contents.children; ++c)
            {
                GameObject* go = SerializedFileWriter::CreateObject<GameObject>(path, id);
                Transform* transform = SerializedFileWriter::CreateObject<Transform>(path, id + 1);
                go->SetName(c == 0 ? "root" : "child");
                GameObject::AddComponentInternal(*go, *transform);
                if (c == 0)
                    root = transform;
                else
                {
                    // Parent and child are linked in both directions by hand, since the written
                    // file must hold both sides of the hierarchy.
                    transform->SetParentInternal(root);
                    root->GetChildrenInternal().push_back(transform);
                }
                writer.AddObject(*go, id);
                writer.AddObject(*transform, id + 1);
                written.push_back(go);
                id += 2;
            }
        }
        if (contents.active)
            for (GameObject* go : written)
                go->MarkActiveRecursively(true);
        if (contents.texture)
        {
            Object* texture = SerializedFileWriter::CreateObject(plenxtest::EngineType("Texture2D"), path, 1000);
            writer.AddObject(*texture, 1000);
        }
        if (contents.globalManager)
            writer.AddObject(*SerializedFileWriter::CreateObject<TimeManager>(path, 1001), 1001);
        // A failed write is reported without stopping the test, so the cleanup below still runs.
        EXPECT_TRUE(writer.WriteToFile(path));
        // The links were made by hand: cut them before the written objects go.
        for (GameObject* go : written)
        {
            // Component 0 is the transform added above, the only component each written game
            // object has.
            Transform* transform = static_cast<Transform*>(go->GetComponentPtrAtIndex(0));
            transform->GetChildrenInternal().clear();
            transform->SetParentInternal(nullptr);
            go->GetComponentContainerInternal().clear();
        }
        // Drops the written objects from memory, so a later load has to read them back from the
        // file.
        UnloadAllObjects();
        return path;
    }

    // A shared-assets file whose preload data names a material of the same file.
    core::string WriteSharedAssets(const char* name)
    {
        const core::string path = Path(name);
        SerializedFileWriter writer;
        // The preload data at identifier 1 lists the material at identifier 2; a test then expects
        // exactly one material once the shared assets load.
        PreloadData* preload = SerializedFileWriter::CreateObject<PreloadData>(path, 1);
        Object* material = SerializedFileWriter::CreateObject(plenxtest::EngineType("Material"), path, 2);
        preload->m_Assets.push_back(PPtr<Object>(material));
        writer.AddObject(*preload, 1);
        writer.AddObject(*material, 2);
        EXPECT_TRUE(writer.WriteToFile(path));
        UnloadAllObjects();
        return path;
    }

    // Every load made this way gets build index 3, an empty GUID and no next-frame requirement,
    // and the tests check that build index on the resulting scene. An empty shared path means no
    // shared-assets file.
    LoadSceneOperation* LoadAsync(const core::string& file, const char* scenePath,
                                  RuntimeSceneManager::LoadingMode mode, PlenxScene*& scene,
                                  const core::string& shared = core::string())
    {
        return GetSceneManager().LoadSceneAsync(scenePath, file, shared, PlenxGUID(), 3, mode, false, scene);
    }

    // Frames of the preloading step until the operation is done (or the frames run out).
    static int RunFrames(AsyncOperation& operation, int frames = 2000)
    {
        int frame = 0;
        for (; frame < frames && !operation.IsDone(); ++frame)
        {
            GetPreloadManager().UpdatePreloading();
            Thread::Sleep(0.0005);
        }
        return frame;
    }

    static int CountGameObjects()
    {
        // Counts game objects in every scene, DontDestroyOnLoad included.
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
        return static_cast<int>(objects.size());
    }
};
} // namespace

TEST_F(SceneManagerTest, TheFirstSceneLoadsOnTheLoadingThreadAndBecomesActive)
{
    SceneContents contents;
    contents.globalManager = true;
    const core::string file = WriteScene("level0", contents);
    const core::string shared = WriteSharedAssets("sharedassets0.assets");
    PlenxScene* scene = nullptr;
    LoadSceneOperation* operation =
        LoadAsync(file, "Assets/Scenes/Level1.plenx", RuntimeSceneManager::kLoadFirstScene, scene, shared);
    ASSERT_NE(operation, nullptr);
    // Right after the call the scene is listed and in the loading state, before any frame has run.
    EXPECT_EQ(scene->GetLoadingState(), PlenxScene::kLoading);
    EXPECT_EQ(scene->GetName(), "Level1");
    RunFrames(*operation);
    ASSERT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_EQ(scene->GetLoadingState(), PlenxScene::kLoaded);
    EXPECT_EQ(GetSceneManager().GetActiveScene(), scene);
    EXPECT_EQ(scene->GetRootCount(), 2) << "roots joined the scene, children did not";
    EXPECT_EQ(CountGameObjects(), 4);
    EXPECT_EQ(GetSceneManager().GetWaitingForLoadingCount(), 0);
    // Slots with no registered manager type are skipped; every other slot must hold a manager and
    // be the one the context returns.
    for (int index = 0; index < PlenxScene::kLevelGameManagerCount; ++index)
    {
        // Level manager slots follow the global ones in the context's type table, so scene slot
        // index sits at kGlobalManagerCount + index.
        if (GetManagerContext().m_ManagerTypes[ManagerContext::kGlobalManagerCount + index] == nullptr)
            continue;
        Object* manager = scene->GetLevelGameManager(index);
        ASSERT_NE(manager, nullptr) << "a default manager replaces a missing one";
        EXPECT_EQ(GetManagerPtrFromContext(ManagerContext::kGlobalManagerCount + index), manager);
    }
    dynamic_array<Object*> managers(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<TimeManager>(), managers);
    EXPECT_TRUE(managers.empty()) << "a global manager stored in a scene is not loaded";
    dynamic_array<Object*> materials(kMemTempAlloc);
    Object::FindObjectsOfType(plenxtest::EngineType("Material"), materials);
    EXPECT_EQ(materials.size(), 1u) << "the shared assets' preload data was loaded";
    // Drops the creator reference that LoadSceneAsync hands to the caller.
    operation->Release();
}

TEST_F(SceneManagerTest, TimeSlicedIntegrationIsNotFinishedWhileTheLoadingThreadStillLoadsTheScene)
{
    const core::string file = WriteScene("level0", SceneContents());
    HeldGI gi;
    PlenxScene* scene = nullptr;
    LoadSceneOperation* operation = LoadAsync(file, "Assets/A.plenx", RuntimeSceneManager::kLoadFirstScene, scene);
    ASSERT_NE(operation, nullptr);
    // Pumps up to 5000 frames of 1 ms until the loading thread is held inside BeginLoading, so the
    // load is known to be unfinished.
    for (int frame = 0; frame < 5000 && !gi.m_Entered; ++frame)
    {
        GetPreloadManager().UpdatePreloading();
        Thread::Sleep(0.001);
    }
    ASSERT_TRUE(gi.m_Entered);
    // The scene's awake queue is still being filled: an empty time-slice queue finishes
    // nothing, however often the main thread slices.
    EXPECT_FALSE(operation->IntegrateTimeSliced(4));
    EXPECT_FALSE(operation->IntegrateTimeSliced(4));
    // Releasing the hold lets the loading thread finish, and the pump below then completes the
    // integration.
    gi.m_Hold = false;
    RunFrames(*operation);
    EXPECT_TRUE(operation->IsDone());
    // After release, the full scene of 4 game objects still arrives.
    EXPECT_EQ(CountGameObjects(), 4);
    operation->Release();
}

TEST_F(SceneManagerTest, ASceneKeepsItsPathsUnderItsOwnLabelNotTheCallers)
{
    // The first scene's names are built in the main thread's temporary allocator; copies
    // that kept that label would live there for the scene's whole life.
    const core::string file(WriteScene("level0", SceneContents()), kMemTempAlloc);
    const core::string shared(WriteSharedAssets("sharedassets0.assets"), kMemTempAlloc);
    const core::string path("Assets/Scenes/Level1.plenx", kMemTempAlloc);
    PlenxScene* scene = nullptr;
    LoadSceneOperation* operation = GetSceneManager().LoadSceneAsync(
        path, file, shared, PlenxGUID(), 3, RuntimeSceneManager::kLoadFirstScene, false, scene);
    ASSERT_NE(operation, nullptr);
    // The scene's own label must differ from the callers' temporary one, and both copied paths
    // must carry the scene's label.
    EXPECT_NE(scene->GetMemoryLabel(), kMemTempAlloc);
    EXPECT_EQ(scene->GetPath().get_memory_label(), scene->GetMemoryLabel());
    EXPECT_EQ(scene->GetSharedAssetsPath().get_memory_label(), scene->GetMemoryLabel());
    RunFrames(*operation);
    EXPECT_TRUE(operation->IsDone());
    operation->Release();
}

TEST_F(SceneManagerTest, OnlyASingleLoadTellsEveryGameObjectTheLevelWasLoaded)
{
    SceneContents contents;
    contents.active = true;
    const core::string file = WriteScene("level0", contents);
    std::vector<int> received;
    g_LevelWasLoaded = &received;
    // Each case pairs a loading mode with the number of OnLevelWasLoaded messages it must produce.
    struct Case
    {
        RuntimeSceneManager::LoadingMode mode;
        std::size_t messages;
    };
    // The first scene and an additive load send nothing; a single load reaches each of the
    // four game objects of the scene (the earlier ones are gone by then) once.
    for (const Case& c : {Case{RuntimeSceneManager::kLoadFirstScene, 0}, Case{RuntimeSceneManager::kLoadSceneSingle, 4},
                          Case{RuntimeSceneManager::kLoadSceneAdditive, 0}})
    {
        received.clear();
        PlenxScene* scene = nullptr;
        LoadSceneOperation* operation = LoadAsync(file, "Assets/A.plenx", c.mode, scene);
        RunFrames(*operation);
        ASSERT_TRUE(operation->IsDone());
        // Drains the rest of the queue, including the unused-asset unload a single load adds,
        // before the messages are counted.
        GetPreloadManager().WaitForAllAsyncOperationsToComplete();
        EXPECT_EQ(received.size(), c.messages) << "mode " << c.mode;
        for (int index : received)
            EXPECT_EQ(index, scene->GetBuildIndex());
        operation->Release();
    }
    // Clearing the pointer stops later tests from writing into this test's local vector after it
    // goes.
    g_LevelWasLoaded = nullptr;
}

TEST_F(SceneManagerTest, QuittingWhileScenesWaitToLoadUnloadsAndForgetsThem)
{
    RuntimeSceneManager& manager = GetSceneManager();
    // The bootstrap scene becomes active and stays listed, so the count below is 3: it plus the
    // two waiting additive loads.
    PlenxScene* kept = manager.PrepareNewBootstrapScene();
    const core::string file = WriteScene("level0", SceneContents());
    PlenxScene* first = nullptr;
    PlenxScene* second = nullptr;
    LoadSceneOperation* a = LoadAsync(file, "Assets/A.plenx", RuntimeSceneManager::kLoadSceneAdditive, first);
    LoadSceneOperation* b = LoadAsync(file, "Assets/B.plenx", RuntimeSceneManager::kLoadSceneAdditive, second);
    ASSERT_EQ(manager.GetWaitingForLoadingCount(), 2);
    ASSERT_EQ(manager.GetSceneCount(), 3);
    // The test's own references keep the scenes readable after the manager lets them go.
    first->Retain();
    second->Retain();
    struct Watch
    {
        static void Unloaded(void* handles, int handle) { static_cast<std::vector<int>*>(handles)->push_back(handle); }
    };
    std::vector<int> unloaded;
    GlobalCallbacks::Get().didUnloadScene.Register(&Watch::Unloaded, &unloaded);

    // The quit: the loading thread stops, then the waiting scenes go.
    StopPreloadManager();
    manager.ClearAndUnloadWaitingForLoadingScenes();
    GlobalCallbacks::Get().didUnloadScene.Unregister(&Watch::Unloaded, &unloaded);
    EXPECT_EQ(manager.GetWaitingForLoadingCount(), 0);
    EXPECT_EQ(manager.GetSceneCount(), 1);
    EXPECT_EQ(manager.GetSceneAt(0), kept);
    EXPECT_EQ(manager.GetActiveScene(), kept);
    // The unload events arrive in the order the loads were queued.
    EXPECT_EQ(unloaded, (std::vector<int>{first->GetHandle(), second->GetHandle()}));
    for (PlenxScene* scene : {first, second})
    {
        EXPECT_EQ(scene->GetLoadingState(), PlenxScene::kNotLoaded);
        // What is left: the load operation's reference and the test's.
        EXPECT_EQ(scene->GetReferenceCount(), 2);
    }
    // The test's references go before the operations' own, and the operations are released last.
    first->Release();
    second->Release();
    a->Release();
    b->Release();
}

TEST_F(SceneManagerTest, AFirstSceneFileThatCannotBeReadIsLoggedAndTheWorldStartsEmpty)
{
    struct Case
    {
        const char* what;
        // Bytes kept of a good scene file; -1 writes no file, -2 keeps its length but zeroes it.
        long kept;
        const char* message;
    };
    for (const Case& c : {Case{"missing", -1, "Failed to load the scene file '"},
                          Case{"truncated", 40, "Unknown error occurred while loading '"},
                          Case{"zeroed", -2, "Unknown error occurred while loading '"},
                          Case{"empty", 0, "Unknown error occurred while loading '"}})
    {
        SCOPED_TRACE(c.what);
        const core::string file = WriteScene((std::string("level0-") + c.what).c_str(), SceneContents());
        std::string bytes;
        {
            std::ifstream in(file.c_str(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The good file must be longer than the 40 bytes the truncated case keeps, or that case
        // would not truncate.
        ASSERT_GT(bytes.size(), 40u);
        if (c.kept == -1)
            ASSERT_TRUE(DeleteFileOrDirectory(file));
        else
        {
            std::ofstream out(file.c_str(), std::ios::binary | std::ios::trunc);
            // The zeroed case keeps the length with every byte zero; otherwise the first kept
            // bytes of the good file are written.
            out << (c.kept == -2 ? std::string(bytes.size(), '\0') : bytes.substr(0, static_cast<std::size_t>(c.kept)));
        }
        // The message names the file the player could not read.
        EXPECT_LOG(kLogTypeError, (std::string(c.message) + file.c_str() + "'").c_str());
        PlenxScene* scene = nullptr;
        LoadSceneOperation* operation =
            LoadAsync(file, "Assets/Scenes/Level1.plenx", RuntimeSceneManager::kLoadFirstScene, scene);
        ASSERT_NE(operation, nullptr);
        RunFrames(*operation);
        // The player goes on with an empty first scene.
        ASSERT_TRUE(operation->IsDone());
        // Even after a failed read the scene reaches the loaded state, with no roots and no game
        // objects.
        EXPECT_EQ(scene->GetLoadingState(), PlenxScene::kLoaded);
        EXPECT_EQ(scene->GetRootCount(), 0);
        EXPECT_EQ(CountGameObjects(), 0);
        operation->Release();
        // Checks that the expected error was logged in each case, before the next case adds its
        // own expectation.
        plenxtest::VerifyCapturedLogs();
    }
}

TEST_F(SceneManagerTest, ADamagedSharedAssetsFileIsLoggedAndAMissingOneIsNot)
{
    const core::string file = WriteScene("level0", SceneContents());
    // In the first pass sharedassets0.assets is never written, so the file is missing and no error
    // is expected. The second pass writes 64 zero bytes to a different name and expects the error.
    for (bool damaged : {false, true})
    {
        const core::string shared = Path(damaged ? "sharedassets1.assets" : "sharedassets0.assets");
        if (damaged)
        {
            std::ofstream out(shared.c_str(), std::ios::binary | std::ios::trunc);
            out << std::string(64, '\0');
            EXPECT_LOG(kLogTypeError, (std::string("Unknown error occurred while loading '") + shared.c_str() + "'").c_str());
        }
        PlenxScene* scene = nullptr;
        LoadSceneOperation* operation =
            LoadAsync(file, "Assets/Scenes/Level1.plenx", RuntimeSceneManager::kLoadFirstScene, scene, shared);
        RunFrames(*operation);
        ASSERT_TRUE(operation->IsDone());
        // The scene still brings its 2 roots whichever way the shared assets fail.
        EXPECT_EQ(scene->GetRootCount(), 2) << "the scene itself still loads";
        operation->Release();
        plenxtest::VerifyCapturedLogs();
    }
}

TEST_F(SceneManagerTest, AdditiveLoadsKeepTheActiveSceneAndSingleLoadsReplaceEverything)
{
    const core::string first = WriteScene("level0", SceneContents());
    SceneContents two;
    two.roots = 3;
    two.children = 0;
    const core::string second = WriteScene("level1", two);
    RuntimeSceneManager& manager = GetSceneManager();

    // LoadScene returns only after the scene is integrated, so a and b can be checked right away.
    PlenxScene* a = manager.LoadScene("Assets/A.plenx", first, core::string(), PlenxGUID(), 0,
                                      RuntimeSceneManager::kLoadFirstScene);
    PlenxScene* b = manager.LoadScene("Assets/B.plenx", second, core::string(), PlenxGUID(), 1,
                                      RuntimeSceneManager::kLoadSceneAdditive);
    EXPECT_EQ(manager.GetActiveScene(), a) << "an additive load leaves the active scene";
    EXPECT_EQ(manager.GetSceneCount(), 2);
    // level1 was written with 3 roots and no children.
    EXPECT_EQ(b->GetRootCount(), 3);

    // Kept across the single load: a root moved to the DontDestroyOnLoad scene.
    GameObject* kept = CreateGameObject("kept", "Transform", nullptr);
    EXPECT_EQ(kept->QueryComponent<Transform>()->GetScene(), a);
    // Passing the root's Transform moves the whole game object, so the transform's scene becomes
    // the DontDestroyOnLoad scene.
    manager.DontDestroyOnLoad(*kept->QueryComponent<Transform>());
    EXPECT_EQ(kept->QueryComponent<Transform>()->GetScene(), &manager.GetDontDestroyOnLoadScene());
    const int keptID = kept->GetInstanceID();

    PlenxScene* c = nullptr;
    LoadSceneOperation* single = LoadAsync(second, "Assets/C.plenx", RuntimeSceneManager::kLoadSceneSingle, c);
    // Queued plus integrating counts 2 right after the call: the single load and the unused-asset
    // unload that follows it.
    EXPECT_EQ(GetPreloadManager().GetQueuedCount() + GetPreloadManager().GetIntegrateCount(), 2u)
        << "an unload of unused assets follows a single load";
    RunFrames(*single);
    ASSERT_TRUE(single->IsDone());
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    EXPECT_EQ(manager.GetSceneCount(), 1);
    EXPECT_EQ(manager.GetSceneAt(0), c);
    EXPECT_EQ(manager.GetActiveScene(), c);
    EXPECT_EQ(manager.FindSceneByPath("Assets/A.plenx"), nullptr);
    ASSERT_NE(Object::IDToPointer(keptID), nullptr) << "the DontDestroyOnLoad object survives";
    EXPECT_EQ(kept->GetHideFlags() & kDontSaveInEditor, 0u) << "the temporary keep mark is removed";
    // The 1 kept object plus the 3 roots of level1; the game objects of a and b are gone.
    EXPECT_EQ(CountGameObjects(), 1 + 3);
    // The DontDestroyOnLoad scene still resolves by handle, though it is never in the scene list.
    EXPECT_EQ(manager.GetScene(manager.GetDontDestroyOnLoadScene().GetHandle()), &manager.GetDontDestroyOnLoadScene());
    single->Release();
    // The kept object is destroyed here because the single load spared it.
    DestroyObjectHighLevel(kept, true);
}

TEST_F(SceneManagerTest, WithoutActivationTheLoadWaitsAtNinetyPercent)
{
    SceneContents contents;
    // The texture gives the load a heavy asset to integrate while activation is held.
    contents.texture = true;
    const core::string file = WriteScene("level0", contents);
    PlenxScene* scene = nullptr;
    LoadSceneOperation* operation = LoadAsync(file, "Assets/A.plenx", RuntimeSceneManager::kLoadFirstScene, scene);
    operation->SetAllowSceneActivation(false);
    // 200 frames are enough for everything except activation; the operation must stay unfinished.
    RunFrames(*operation, 200);
    EXPECT_FALSE(operation->IsDone());
    // Held activation stops progress at exactly 0.9.
    EXPECT_FLOAT_EQ(operation->GetProgress(), 0.9f);
    dynamic_array<Object*> textures(kMemTempAlloc);
    Object::FindObjectsOfType(plenxtest::EngineType("Texture2D"), textures);
    EXPECT_EQ(textures.size(), 1u) << "heavy assets are integrated while the scene waits";
    EXPECT_EQ(CountGameObjects(), 0) << "the scene's own objects wait for the final frame";
    TimeSliceAwakeFromLoadQueue& slices = operation->GetTimeSliceQueue();
    EXPECT_TRUE(slices.IsEmpty());
    // The ring block that carried the texture stays allocated, though empty, until the final
    // frame.
    EXPECT_GT(slices.GetCapacity(), 0u) << "the texture's ring block stays until the final frame";

    struct AwakeProbe
    {
        TimeSliceAwakeFromLoadQueue* slices;
        std::size_t capacityAtAwake;
    } probe{&slices, SIZE_MAX};
    struct Awake
    {
        static void Before(void* data, int, AwakeFromLoadQueue&, int)
        {
            AwakeProbe& probe = *static_cast<AwakeProbe*>(data);
            probe.capacityAtAwake = probe.slices->GetCapacity();
        }
    };
    // The probe is registered before activation is allowed, so it sees the one update that
    // finishes the load.
    GlobalCallbacks::Get().sceneLoadedBeforeAwake.Register(&Awake::Before, &probe);
    operation->SetAllowSceneActivation(true);
    // With activation allowed, a single update completes the load.
    GetPreloadManager().UpdatePreloading();
    GlobalCallbacks::Get().sceneLoadedBeforeAwake.Unregister(&Awake::Before, &probe);
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(CountGameObjects(), 4);
    // Capacity 0 seen inside the callback proves the blocks were freed before the scene's objects
    // awaken.
    EXPECT_EQ(probe.capacityAtAwake, 0u) << "the blocks are freed before the scene's objects awaken";
    EXPECT_EQ(slices.GetCapacity(), 0u);
    operation->Release();
}

TEST_F(SceneManagerTest, UnloadingFollowsTheRulesForTheLastAndTheActiveScene)
{
    RuntimeSceneManager& manager = GetSceneManager();
    PlenxScene* a = manager.PrepareNewBootstrapScene();
    EXPECT_EQ(manager.GetActiveScene(), a);
    // The expectation is set before the call, so the warning about the last loaded scene is caught
    // when it is logged.
    EXPECT_LOG(kLogTypeWarning, "Unloading the last loaded scene");
    EXPECT_FALSE(manager.UnloadScene(a));

    // b is made directly by CreateScene, so it counts as a loaded scene that can take over as
    // active.
    PlenxScene* b = manager.CreateScene();
    b->SetName("second");
    PlenxScene* loading = nullptr;
    const core::string file = WriteScene("level0", SceneContents());
    LoadSceneOperation* operation =
        LoadAsync(file, "Assets/Loading.plenx", RuntimeSceneManager::kLoadSceneAdditive, loading);
    // Refused while the scene is still loading, whatever else is loaded.
    EXPECT_FALSE(manager.CanUnloadScene(loading)) << "a scene still loading cannot be unloaded";

    int changes = 0;
    struct Watch
    {
        static void Changed(void* count, PlenxScene*, PlenxScene*) { ++*static_cast<int*>(count); }
    };
    GlobalCallbacks::Get().activeSceneChanged.Register(&Watch::Changed, &changes);
    // The async unload marks a as unloading at once; the scene goes only when the operation runs.
    UnloadSceneOperation* unload = manager.UnloadSceneAsync(a);
    ASSERT_NE(unload, nullptr);
    EXPECT_EQ(a->GetLoadingState(), PlenxScene::kUnloading);
    EXPECT_EQ(manager.UnloadSceneAsync(a), nullptr) << "a second unload of the same scene is refused";
    EXPECT_LOG(kLogTypeWarning, "Unloading the last loaded scene");
    // With a unloading and the third scene still loading, b counts as the last loaded scene and is
    // refused with the same warning.
    EXPECT_EQ(manager.UnloadSceneAsync(b), nullptr) << "b is the only other loaded scene";
    // The unload is pumped before the load, so b, not the loading scene, becomes active.
    RunFrames(*unload);
    RunFrames(*operation);
    GlobalCallbacks::Get().activeSceneChanged.Unregister(&Watch::Changed, &changes);
    // Exactly one active-scene change: from a to b.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(manager.GetActiveScene(), b) << "the first other loaded scene takes over";
    // Names match case-insensitively, so "SECOND" finds the scene named "second".
    EXPECT_EQ(manager.FindSceneByName("SECOND"), b);
    // A loaded scene's name comes from its path, here the file name without folder or extension.
    EXPECT_EQ(manager.FindSceneByName("Loading"), loading);
    EXPECT_EQ(manager.FindSceneByName("Scenes/Loading"), nullptr) << "a name with a slash must match the whole name";
    unload->Release();
    operation->Release();
}

TEST_F(SceneManagerTest, AnUnloadWhoseSceneWasRemovedByASingleLoadJustCompletes)
{
    RuntimeSceneManager& manager = GetSceneManager();
    manager.PrepareNewBootstrapScene();
    PlenxScene* doomed = manager.CreateScene();
    // The unload is queued while the scene still exists.
    UnloadSceneOperation* unload = manager.UnloadSceneAsync(doomed);
    ASSERT_NE(unload, nullptr);
    // Removing every scene before the unload runs leaves its handle resolving to nothing.
    manager.UnloadAllScenesWithoutDestroyingGameObjects();
    EXPECT_EQ(manager.GetSceneCount(), 0);
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    // The operation completes anyway, since it skips a scene that no longer resolves.
    EXPECT_TRUE(unload->IsDone());
    unload->Release();
}

TEST_F(SceneManagerTest, ScenesOutsideTheBuildAreRefusedWithTheirMessages)
{
    RuntimeSceneManager& manager = GetSceneManager();
    // Each expectation is set before its call; the three calls cover an index outside the build, a
    // name outside the build, and neither a name nor an index.
    EXPECT_LOG(kLogTypeError, "Scene with build index: 4 couldn't be loaded");
    EXPECT_EQ(manager.LoadSceneAsyncByNameOrBuildIndex("", 4, RuntimeSceneManager::kLoadSceneSingle, false), nullptr);
    EXPECT_LOG(kLogTypeError, "Scene 'Missing' couldn't be loaded because it has not been added");
    EXPECT_EQ(manager.LoadSceneAsyncByNameOrBuildIndex("Missing", -1, RuntimeSceneManager::kLoadSceneSingle, false),
              nullptr);
    EXPECT_LOG(kLogTypeError, "Cannot load scene: Invalid scene name (empty string) and invalid build index -1");
    EXPECT_EQ(manager.LoadSceneAsyncByNameOrBuildIndex("", -1, RuntimeSceneManager::kLoadSceneSingle, false), nullptr);
    // A refused load creates no scene at all.
    EXPECT_EQ(manager.GetSceneCount(), 0) << "no scene is created";
}

TEST_F(SceneManagerTest, DontDestroyOnLoadTakesOnlyRoots)
{
    RuntimeSceneManager& manager = GetSceneManager();
    PlenxScene* active = manager.PrepareNewBootstrapScene();
    GameObject* parent = CreateGameObject("parent", "Transform", nullptr);
    GameObject* child = CreateGameObject("child", "Transform", nullptr);
    // The child must be attached before the call, so the refusal below is for a non-root.
    ASSERT_TRUE(child->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>()));
    EXPECT_LOG(kLogTypeWarning, "DontDestroyOnLoad only work for root GameObjects");
    // The child is refused with the warning and stays in the active scene.
    manager.DontDestroyOnLoad(*child);
    EXPECT_EQ(child->QueryComponent<Transform>()->GetScene(), active);
    manager.DontDestroyOnLoad(*parent);
    std::set<int> kept;
    manager.CollectDontDestroyOnLoadObjects(kept);
    // Keeping the parent keeps the child, because the collection follows the hierarchy down from
    // the roots.
    EXPECT_TRUE(kept.count(child->GetInstanceID())) << "what the roots reach is kept";
    dynamic_array<PlenxScene*> loaded(kMemTempAlloc);
    manager.GetLoadedScenes(loaded);
    EXPECT_EQ(loaded.size(), 1u) << "the DontDestroyOnLoad scene is never listed";
    // Destroying the parent is left to the test, since no load removes DontDestroyOnLoad objects.
    DestroyObjectHighLevel(parent, true);
}

TEST_F(SceneManagerTest, AResourceLoadReadsTheResourceAndItsDependencies)
{
    const core::string path = Path("resources.assets");
    {
        SerializedFileWriter writer;
        // Three materials at identifiers 1 to 3 give a resource, its dependency and an unrelated
        // resource.
        writer.AddObject(*SerializedFileWriter::CreateObject(plenxtest::EngineType("Material"), path, 1), 1);
        writer.AddObject(*SerializedFileWriter::CreateObject(plenxtest::EngineType("Material"), path, 2), 2);
        writer.AddObject(*SerializedFileWriter::CreateObject(plenxtest::EngineType("Material"), path, 3), 3);
        ASSERT_TRUE(writer.WriteToFile(path));
        UnloadAllObjects();
    }
    PersistentManager& persistent = GetPersistentManager();
    // The instance IDs are taken from the path and identifier while nothing is loaded, so each
    // later check reads as loaded or not.
    const int first = persistent.GetInstanceIDFromPathAndFileID(path, 1);
    const int dependency = persistent.GetInstanceIDFromPathAndFileID(path, 2);
    const int other = persistent.GetInstanceIDFromPathAndFileID(path, 3);
    ResourceManager* resources = Object::Produce<ResourceManager>();
    // Only two names are in the container; the dependency at identifier 2 is reachable only
    // through the record below.
    resources->m_Container.emplace("icons/first", PPtr<Object>(first));
    resources->m_Container.emplace("other", PPtr<Object>(other));
    // The record ties the first resource to its dependency, so a load by name brings in both.
    ResourceManager::Dependency record;
    record.m_Object = PPtr<Object>(first);
    record.m_Dependencies.push_back(PPtr<Object>(dependency));
    resources->m_DependentAssets.push_back(record);
    // Placing the manager in the context lets LoadResource find it.
    SetManagerPtrInContext(ManagerContext::kResourceManager, resources);

    LoadResourceOperation* operation = LoadResourceOperation::LoadResource("icons/first");
    RunFrames(*operation);
    ASSERT_TRUE(operation->IsDone());
    EXPECT_NE(Object::IDToPointer(first), nullptr);
    EXPECT_NE(Object::IDToPointer(dependency), nullptr) << "dependencies load with the resource";
    // The unrelated resource stays unloaded, so the load took only what the name and its
    // dependencies reach.
    EXPECT_EQ(Object::IDToPointer(other), nullptr);
    operation->Release();
}
