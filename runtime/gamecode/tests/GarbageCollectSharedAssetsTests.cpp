#include "runtime/gamecode/GarbageCollectSharedAssets.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/AssetReference.h"
#include "runtime/gamecode/AssetReferenceStorage.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/PhysicsStandIn.h"
#include "runtime/gamecode/ScriptingBindingsStandIn.h"
#include "runtime/input/TimeManager.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleLoadAssetOperation.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/Transform.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// An asset with one reference to another object.
class CollectedAsset : public NamedObject
{
    PLX_DECLARE_OBJECT(CollectedAsset, NamedObject)
    PLX_DECLARE_SERIALIZE()
    CollectedAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    PPtr<Object> m_Reference;
};
template <class TransferFunction> void CollectedAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Reference, "m_Reference");
}
PLX_IMPLEMENT_SERIALIZE(CollectedAsset)
PLX_IMPLEMENT_CLASS(CollectedAsset, 9340, kClassNoFlags)

// A component whose field refers to an asset, as a script field would.
class AssetUser : public Plenx::Component
{
    PLX_DECLARE_OBJECT(AssetUser, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    AssetUser(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}

    PPtr<Object> m_Asset;
};
template <class TransferFunction> void AssetUser::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Asset, "m_Asset");
}
PLX_IMPLEMENT_SERIALIZE(AssetUser)
PLX_IMPLEMENT_CLASS(AssetUser, 9341, kClassNoFlags)

namespace
{
std::string g_Console;
bool CaptureConsole(LogType type, const char* format, va_list args)
{
    if (type != kLogTypeConsole)
        return true;
    char line[512];
    std::vsnprintf(line, sizeof(line), format, args);
    g_Console += line;
    return false;
}

class SharedAssetCollection : public plenxtest::ObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<CollectedAsset>();
        RegisterClass<AssetUser>();
        RegisterPhysicsStandInClasses();
    }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        InitializeBatchDelete();
        m_PreviousHandler = GetLogEntryHandler();
        SetLogEntryHandler(CaptureConsole);
        g_Console.clear();
    }
    void TearDown() override
    {
        // Whatever a test kept, children before their parents and components before their
        // game objects, in one batch.
        std::vector<int> ids;
        for (auto it = Object::GetIDToPointerMap().begin(); it != Object::GetIDToPointerMap().end(); ++it)
            ids.push_back(it.key());
        BatchDeleteObjectInternal(ids.data(), static_cast<int>(ids.size()));
        CleanupBatchDelete();
        SetLogEntryHandler(m_PreviousHandler);
        ClearScriptingReferencesStandIn();
        plenxtest::ObjectModelTest::TearDown();
    }

    CollectedAsset* Asset(Object* reference = nullptr)
    {
        CollectedAsset* asset = Object::Produce<CollectedAsset>();
        asset->m_Reference = PPtr<Object>(reference);
        return asset;
    }
    GameObject* SceneObject(Object* asset)
    {
        GameObject* go = Object::Produce<GameObject>();
        go->AddComponentInternal(Object::Produce<Transform>());
        AssetUser* user = Object::Produce<AssetUser>();
        user->m_Asset = PPtr<Object>(asset);
        go->AddComponentInternal(user);
        return go;
    }
    // Runs a collection and returns the IDs it deleted, among the watched ones.
    std::vector<int> Collect(const std::vector<Object*>& watched, bool scriptingLiveness = false)
    {
        std::vector<int> ids;
        for (Object* object : watched)
            ids.push_back(object->GetInstanceID());
        GarbageCollectSharedAssets(scriptingLiveness);
        std::vector<int> deleted;
        for (int id : ids)
            if (Object::IDToPointer(id) == nullptr)
                deleted.push_back(id);
        return deleted;
    }
    static std::vector<int> IDs(const std::vector<Object*>& objects)
    {
        std::vector<int> ids;
        for (Object* object : objects)
            ids.push_back(object->GetInstanceID());
        return ids;
    }

    LogEntryHandler m_PreviousHandler = nullptr;
};

void MarkWatchedRoot(void* object, GarbageCollectorThreadState& state)
{
    MarkObjectAsRoot(static_cast<const Object*>(object), state);
}

TEST_F(SharedAssetCollection, UnreferencedAssetsGoAndRootsKeepWhatTheyReach)
{
    Texture2D* sharedTexture = Object::Produce<Texture2D>();
    CollectedAsset* usedMaterial = Asset(sharedTexture);
    GameObject* scene = SceneObject(usedMaterial);

    CollectedAsset* unusedMaterial = Asset();
    Texture2D* unusedTexture = Object::Produce<Texture2D>();
    CollectedAsset* materialOfUnusedTexture = Asset(unusedTexture);

    CollectedAsset* keptByHideFlags = Asset();
    keptByHideFlags->SetHideFlags(kDontUnloadUnusedAsset);
    CollectedAsset* reachedFromKept = Asset();
    keptByHideFlags->m_Reference = PPtr<Object>(reachedFromKept);
    AssetBundle* bundle = Object::Produce<AssetBundle>();

    TimeManager* contextManager = Object::Produce<TimeManager>();
    SetManagerPtrInContext(ManagerContext::kTimeManager, contextManager);
    TimeManager* strayManager = Object::Produce<TimeManager>();

    CollectedAsset* preloaded = Asset();
    // A finished asynchronous bundle load keeps what it preloaded.
    struct FinishedRequest : AssetBundleLoadAssetOperation
    {
        FinishedRequest(AssetBundle& bundle, int held)
            : AssetBundleLoadAssetOperation(kMemTempAlloc, bundle, core::string(), nullptr, false)
        {
            m_PreloadList.push_back(held);
            SetStatus(kPreloadDone);
        }
    };
    FinishedRequest* request = new FinishedRequest(*bundle, preloaded->GetInstanceID());
    CollectedAsset* markedByCallback = Asset();
    GlobalCallbacks::Get().garbageCollectSharedAssets.Register(MarkWatchedRoot, markedByCallback);

    const std::vector<Object*> doomed{unusedMaterial, unusedTexture, materialOfUnusedTexture, strayManager};
    const std::vector<Object*> kept{sharedTexture,   usedMaterial, scene,          scene->QueryTransform(),
                                    keptByHideFlags, reachedFromKept, bundle,       contextManager,
                                    preloaded,       markedByCallback};
    std::vector<Object*> all = doomed;
    all.insert(all.end(), kept.begin(), kept.end());
    const std::size_t countBefore = Object::GetLoadedObjectCount();
    const std::vector<int> doomedIDs = IDs(doomed);

    EXPECT_EQ(Collect(all), doomedIDs);
    EXPECT_EQ(Object::GetLoadedObjectCount(), countBefore - doomed.size());
    const std::string firstLine = "\nUnloading 4 unused Assets to reduce memory usage. Loaded Objects now: " +
                                  std::to_string(countBefore - doomed.size()) + ".\n";
    EXPECT_EQ(g_Console.substr(0, firstLine.size()), firstLine);
    EXPECT_NE(g_Console.find("Total: "), std::string::npos);
    EXPECT_NE(g_Console.find(" ms  DeleteObjects: "), std::string::npos);

    // Nothing left to unload: the count stands still.
    g_Console.clear();
    EXPECT_TRUE(Collect(kept).empty());
    EXPECT_EQ(g_Console.substr(0, 30), "\nUnloading 0 unused Assets to ");
    GlobalCallbacks::Get().garbageCollectSharedAssets.Unregister(MarkWatchedRoot, markedByCallback);
    delete request;
}

TEST_F(SharedAssetCollection, ReachingAPartOfALoadedPrefabKeepsItsWholeHierarchy)
{
    // Loaded prefabs: a root with one child, and a second prefab nothing refers to.
    auto prefab = [&](GameObject*& root, GameObject*& child, AssetUser*& childUser, Object* childAsset) {
        root = Object::Produce<GameObject>();
        root->AddComponentInternal(Object::Produce<Transform>());
        child = Object::Produce<GameObject>();
        child->AddComponentInternal(Object::Produce<Transform>());
        childUser = Object::Produce<AssetUser>();
        childUser->m_Asset = PPtr<Object>(childAsset);
        child->AddComponentInternal(childUser);
        ASSERT_TRUE(child->QueryTransform()->SetParent(root->QueryTransform()));
        for (Object* part : std::vector<Object*>{root, root->QueryTransform(), child, child->QueryTransform(), childUser})
            part->SetIsPersistent(true);
    };
    GameObject *root, *child, *otherRoot, *otherChild;
    AssetUser *childUser, *otherUser;
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->SetIsPersistent(true);
    prefab(root, child, childUser, texture);
    prefab(otherRoot, otherChild, otherUser, nullptr);
    GameObject* scene = SceneObject(childUser);

    const std::vector<Object*> parts{root, root->QueryTransform(), child, child->QueryTransform(), childUser, texture};
    const std::vector<Object*> otherParts{otherRoot, otherRoot->QueryTransform(), otherChild,
                                          otherChild->QueryTransform(), otherUser};
    std::vector<Object*> all = parts;
    all.insert(all.end(), otherParts.begin(), otherParts.end());
    all.push_back(scene);
    const std::vector<int> otherIDs = IDs(otherParts);
    EXPECT_EQ(Collect(all), otherIDs);
}

TEST_F(SharedAssetCollection, CollidersKeepTheirMaterialAndMesh)
{
    for (const bool persistent : {false, true})
    {
        SCOPED_TRACE(persistent ? "in a loaded prefab" : "in the scene");
        CollectedAsset* material = Asset();
        Mesh* mesh = Object::Produce<Mesh>();
        CollectedAsset* boxMaterial = Asset();
        GameObject* go = Object::Produce<GameObject>();
        go->AddComponentInternal(Object::Produce<Transform>());
        MeshCollider* meshCollider = Object::Produce<MeshCollider>();
        meshCollider->m_Material = PPtr<Object>(material);
        meshCollider->m_Mesh = PPtr<Object>(mesh);
        go->AddComponentInternal(meshCollider);
        BoxCollider* box = Object::Produce<BoxCollider>();
        box->m_Material = PPtr<Object>(boxMaterial);
        go->AddComponentInternal(box);
        std::vector<Object*> all{material, mesh, boxMaterial, go, go->QueryTransform(), meshCollider, box};
        GameObject* scene = nullptr;
        if (persistent)
        {
            for (Object* object : all)
                if (object != material && object != boxMaterial)
                    object->SetIsPersistent(true);
            scene = SceneObject(meshCollider);
        }
        EXPECT_TRUE(Collect(all).empty());
        const std::vector<int> ids = IDs(all);
        if (scene != nullptr)
        {
            for (int i = scene->GetComponentCount(); i-- > 0;)
                DestroySingleObject(scene->GetComponentPtrAtIndex(i));
            DestroySingleObject(scene);
        }
        BatchDeleteObjectInternal(ids.data(), static_cast<int>(ids.size()));
    }
}

TEST_F(SharedAssetCollection, AssetReferencesKeepAssetsUntilReleased)
{
    CollectedAsset* held = Asset();
    CollectedAsset* other = Asset();
    const int heldID = held->GetInstanceID();
    AssetReferenceStorage& storage = GetAssetReferenceStorage();
    {
        AssetReference reference{PPtr<Object>(held)};
        AssetReference copy(reference);
        AssetReference assigned;
        assigned = copy;
        EXPECT_EQ(storage.GetReferenceCount(heldID), 3);
        assigned = AssetReference(PPtr<Object>(other));
        copy = copy;
        EXPECT_EQ(storage.GetReferenceCount(heldID), 2);
        EXPECT_EQ(storage.GetReferenceCount(other->GetInstanceID()), 1);
        assigned = AssetReference();
        EXPECT_EQ(storage.GetReferenceCount(other->GetInstanceID()), 0);

        const int otherID = other->GetInstanceID();
        EXPECT_EQ(Collect({held, other}), std::vector<int>{otherID});
    }
    EXPECT_EQ(storage.GetReferenceCount(heldID), 0);
    EXPECT_EQ(Collect({held}), std::vector<int>{heldID});

    EXPECT_LOG(kLogTypeAssert, "holds no reference");
    storage.ReleaseReference(heldID);
}

TEST_F(SharedAssetCollection, RunTimeScriptableObjectsAreCollectedAndHearOfItFirst)
{
    MonoBehaviour* unused = Object::Produce<MonoBehaviour>();
    MonoBehaviour* referenced = Object::Produce<MonoBehaviour>();
    CollectedAsset* unusedAsset = Asset();
    GameObject* scene = SceneObject(referenced);
    // A script attached to a scene object is a root, and keeps what it refers to.
    MonoBehaviour* attached = Object::Produce<MonoBehaviour>();
    scene->AddComponentInternal(attached);

    static std::vector<int> s_Notified;
    static std::size_t s_AliveAtNotification;
    s_Notified.clear();
    SetWillDestroyScriptableObjectHookStandIn([](MonoBehaviour& behaviour) {
        s_Notified.push_back(behaviour.GetInstanceID());
        s_AliveAtNotification = Object::GetLoadedObjectCount();
    });
    const std::size_t countBefore = Object::GetLoadedObjectCount();
    const std::vector<int> expected = IDs({unused, unusedAsset});
    const int unusedID = unused->GetInstanceID();
    EXPECT_EQ(Collect({unused, referenced, unusedAsset, attached}), expected);
    SetWillDestroyScriptableObjectHookStandIn(nullptr);
    EXPECT_EQ(s_Notified, std::vector<int>{unusedID});
    EXPECT_EQ(s_AliveAtNotification, countBefore) << "notified before anything was deleted";
}

TEST_F(SharedAssetCollection, ManagedReferencesKeepAssetsOnlyWithScriptingLiveness)
{
    static ScriptingObjectStandIn s_StaticWrapper, s_FieldWrapper, s_ScriptWrapper;
    for (const bool liveness : {false, true})
    {
        SCOPED_TRACE(liveness ? "with liveness" : "without liveness");
        CollectedAsset* fromStatic = Asset();
        CollectedAsset* fromScript = Asset();
        MonoBehaviour* script = Object::Produce<MonoBehaviour>();
        GameObject* scene = SceneObject(nullptr);
        scene->AddComponentInternal(script);
        s_StaticWrapper.cachedPtr = fromStatic;
        s_FieldWrapper.cachedPtr = fromScript;
        s_ScriptWrapper.cachedPtr = script;
        script->SetCachedScriptingObject(&s_ScriptWrapper);
        ClearScriptingReferencesStandIn();
        AddScriptingReferenceStandIn(nullptr, &s_StaticWrapper);
        AddScriptingReferenceStandIn(&s_ScriptWrapper, &s_FieldWrapper);

        const std::vector<int> ids = IDs({fromStatic, fromScript});
        const std::vector<int> expected = liveness ? std::vector<int>{} : ids;
        EXPECT_EQ(Collect({fromStatic, fromScript}, liveness), expected);
        script->SetCachedScriptingObject(nullptr);
        for (int i = scene->GetComponentCount(); i-- > 0;)
            DestroySingleObject(scene->GetComponentPtrAtIndex(i));
        DestroySingleObject(scene);
        for (int id : ids)
            DestroySingleObject(Object::IDToPointer(id));
    }
}

TEST_F(SharedAssetCollection, WithScriptingLivenessABehaviourKeepsItsScript)
{
    // Static: the scripting tables outlive the test and must never match another class.
    static ScriptingClassStandIn s_Class;
    s_Class.name = "CollectionKeepsThisScript";
    MonoScript* script = Object::Produce<MonoScript>();
    SetMonoScriptDataStandIn(*script, &s_Class, kScriptTypeValid, false);
    GetScriptingManager().RegisterRuntimeScriptStandIn(*script);
    MonoScript* unused = Object::Produce<MonoScript>();
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    SceneObject(nullptr)->AddComponentInternal(behaviour);
    MonoBehaviourSetClass(*behaviour, &s_Class);

    EXPECT_EQ(Collect({script, unused}, true), IDs({unused}));
    MonoBehaviourSetClass(*behaviour, nullptr);
}

TEST_F(SharedAssetCollection, LongReferenceChainsAreMarkedWithoutRecursion)
{
    constexpr int kChainLength = 100000;
    std::vector<CollectedAsset*> chain(kChainLength);
    for (int i = kChainLength; i-- > 0;)
        chain[i] = Asset(i + 1 < kChainLength ? chain[i + 1] : nullptr);
    const int lastID = chain.back()->GetInstanceID();
    {
        AssetReference head{PPtr<Object>(chain.front())};
        GarbageCollectSharedAssets(false);
        EXPECT_NE(Object::IDToPointer(lastID), nullptr) << "the end of the chain is reached";
        EXPECT_EQ(Object::GetLoadedObjectCount(), static_cast<std::size_t>(kChainLength));
    }
    GarbageCollectSharedAssets(false);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
}

void LoadWhileMarking(GarbageCollectorThreadState&)
{
    Object::Produce<CollectedAsset>();
}

TEST_F(SharedAssetCollection, ObjectsMadeWhileMarkingAreReportedAndTheCollectionGoesOn)
{
    CollectedAsset* unused = Asset();
    const std::vector<int> expected = IDs({unused});
    GlobalCallbacks::Get().garbageCollectSharedAssets.Register(LoadWhileMarking);
    EXPECT_LOG(kLogTypeError, "UnloadUnusedAssets incorrect caused some assets to load. This can easily cause "
                              "deadlocks or crashes.");
    EXPECT_EQ(Collect({unused}), expected);
    GlobalCallbacks::Get().garbageCollectSharedAssets.Unregister(LoadWhileMarking);
}

TEST_F(SharedAssetCollection, ReferenceListingsAreNotAvailable)
{
    dynamic_array<Object*> objects;
    dynamic_array<core::string> names;
    EXPECT_LOG(kLogTypeError, "CalculateAllObjectReferences is not implemented when memory profiler is disabled");
    CalculateAllObjectReferences(objects, names);
    EXPECT_TRUE(names.empty());
}
} // namespace
