// The collection of unused assets with asset bundles: a bundle is neither root nor
// candidate, and what a finished bundle load preloaded stays.
#include "runtime/gamecode/GarbageCollectSharedAssets.h"

#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleLoadAssetOperation.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/tests/SharedAssetCollectionFixture.h"
#include "runtime/input/TimeManager.h"
#include "runtime/testing/LogCapture.h"

// Checks that one shared-asset collection over a mixed set of objects destroys exactly the four
// objects no root reaches. A scene object keeps its material and that material's texture. An asset
// flagged kDontUnloadUnusedAsset keeps what it references. The time manager set in the context
// stays while a second one goes. A finished bundle load request keeps its preload list, and a
// registered collection callback keeps the object it marks. The test expects Collect to return the
// destroyed IDs and reads the report it leaves in g_Console. A second run over the survivors must
// destroy nothing.
SHARED_ASSET_TEST_CLASSES_IMPLEMENTATION()

namespace
{
using sharedassettest::g_Console;

// The asset bundle and time manager classes beside the game code's.
class SharedAssetCollection : public sharedassettest::SharedAssetCollection
{
protected:
    // Calls the base fixture's registration first, then adds TimeManager and AssetBundle so the
    // test can produce objects of both classes.
    void RegisterExtraClasses() override
    {
        sharedassettest::SharedAssetCollection::RegisterExtraClasses();
        RegisterClass<TimeManager>();
        RegisterClass<AssetBundle>();
    }
};

// Signature of a garbageCollectSharedAssets callback: the user data given at registration is the
// object to mark, so the collector treats it as a root.
void MarkWatchedRoot(void* object, GarbageCollectorThreadState& state)
{
    MarkObjectAsRoot(static_cast<const Object*>(object), state);
}

TEST_F(SharedAssetCollection, UnreferencedAssetsGoAndRootsKeepWhatTheyReach)
{
    Object* sharedTexture = plenxtest::ProduceEngineObject("Texture2D");
    CollectedAsset* usedMaterial = Asset(sharedTexture);
    GameObject* scene = SceneObject(usedMaterial);

    CollectedAsset* unusedMaterial = Asset();
    Object* unusedTexture = plenxtest::ProduceEngineObject("Texture2D");
    CollectedAsset* materialOfUnusedTexture = Asset(unusedTexture);

    CollectedAsset* keptByHideFlags = Asset();
    keptByHideFlags->SetHideFlags(kDontUnloadUnusedAsset);
    CollectedAsset* reachedFromKept = Asset();
    keptByHideFlags->m_Reference = PPtr<Object>(reachedFromKept);
    AssetBundle* bundle = Object::Produce<AssetBundle>();

    // Only the manager stored under kTimeManager is kept; strayManager, of the same class but not
    // in the context, is expected among the destroyed.
    TimeManager* contextManager = Object::Produce<TimeManager>();
    SetManagerPtrInContext(ManagerContext::kTimeManager, contextManager);
    TimeManager* strayManager = Object::Produce<TimeManager>();

    CollectedAsset* preloaded = Asset();
    // A finished asynchronous bundle load keeps what it preloaded.
    struct FinishedRequest : AssetBundleLoadAssetOperation
    {
        // Puts the held instance ID into m_PreloadList and sets kPreloadDone, the state in which
        // the preloaded asset must survive.
        FinishedRequest(AssetBundle& bundle, int held)
            : AssetBundleLoadAssetOperation(kMemTempAlloc, bundle, core::string(), nullptr, false)
        {
            m_PreloadList.push_back(held);
            SetStatus(kPreloadDone);
        }
    };
    // The request lives across both Collect runs and is deleted only after the second.
    FinishedRequest* request = new FinishedRequest(*bundle, preloaded->GetInstanceID());
    CollectedAsset* markedByCallback = Asset();
    GlobalCallbacks::Get().garbageCollectSharedAssets.Register(MarkWatchedRoot, markedByCallback);

    // Four doomed objects, matching the "Unloading 4" the report must start with.
    const std::vector<Object*> doomed{unusedMaterial, unusedTexture, materialOfUnusedTexture, strayManager};
    const std::vector<Object*> kept{sharedTexture,   usedMaterial, scene,          scene->QueryTransform(),
                                    keptByHideFlags, reachedFromKept, bundle,       contextManager,
                                    preloaded,       markedByCallback};
    std::vector<Object*> all = doomed;
    all.insert(all.end(), kept.begin(), kept.end());
    // Taken after every object exists, so after the first run the expected count is countBefore
    // minus 4.
    const std::size_t countBefore = Object::GetLoadedObjectCount();
    const std::vector<int> doomedIDs = IDs(doomed);

    EXPECT_EQ(Collect(all), doomedIDs);
    EXPECT_EQ(Object::GetLoadedObjectCount(), countBefore - doomed.size());
    const std::string firstLine = "\nUnloading 4 unused Assets to reduce memory usage. Loaded Objects now: " +
                                  std::to_string(countBefore - doomed.size()) + ".\n";
    // Only the prefix is compared, because timing lines of varying length follow it.
    EXPECT_EQ(g_Console.substr(0, firstLine.size()), firstLine);
    EXPECT_NE(g_Console.find("Total: "), std::string::npos);
    EXPECT_NE(g_Console.find(" ms  DeleteObjects: "), std::string::npos);

    // Nothing left to unload: the count stands still.
    g_Console.clear();
    EXPECT_TRUE(Collect(kept).empty());
    // Thirty characters cover the text up to and including the space after "to", which leaves out
    // the object count.
    EXPECT_EQ(g_Console.substr(0, 30), "\nUnloading 0 unused Assets to ");
    // Unregistered before the objects go, so the global callback list no longer names
    // markedByCallback.
    GlobalCallbacks::Get().garbageCollectSharedAssets.Unregister(MarkWatchedRoot, markedByCallback);
    delete request;
}
} // namespace
