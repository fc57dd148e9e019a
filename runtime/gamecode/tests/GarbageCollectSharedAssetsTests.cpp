/*
 * Checks the shared asset garbage collector through the SharedAssetCollection fixture, whose
 * Collect runs a collection over given objects and is compared with the IDs of those expected to
 * be unloaded. The cases cover loaded prefabs kept whole when any part is reached, counted asset
 * references, managed references that keep assets only when scripting liveness is on, reference
 * chains too long for recursion, objects made during marking, and the unavailable reference
 * listing. Objects are produced directly; helpers such as Asset, SceneObject and IDs come from the
 * fixture.
 */
#include "runtime/gamecode/GarbageCollectSharedAssets.h"

#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/AssetReference.h"
#include "runtime/gamecode/AssetReferenceStorage.h"
#include "runtime/gamecode/tests/SharedAssetCollectionFixture.h"
#include "runtime/testing/LogCapture.h"

SHARED_ASSET_TEST_CLASSES_IMPLEMENTATION()

namespace
{
using sharedassettest::SharedAssetCollection;
using sharedassettest::g_Console;

TEST_F(SharedAssetCollection, ReachingAPartOfALoadedPrefabKeepsItsWholeHierarchy)
{
    // Loaded prefabs: a root with one child, and a second prefab nothing refers to.
    auto prefab = [&](GameObject*& root, GameObject*& child, AssetUser*& childUser, Object* childAsset) {
        root = Object::Produce<GameObject>();
        root->AddComponentInternal(Object::Produce<Transform>());
        child = Object::Produce<GameObject>();
        child->AddComponentInternal(Object::Produce<Transform>());
        childUser = Object::Produce<AssetUser>();
        // The first prefab's child points at the texture; the second prefab's child points at
        // nothing.
        childUser->m_Asset = PPtr<Object>(childAsset);
        child->AddComponentInternal(childUser);
        ASSERT_TRUE(child->QueryTransform()->SetParent(root->QueryTransform()));
        for (Object* part : std::vector<Object*>{root, root->QueryTransform(), child, child->QueryTransform(), childUser})
            part->SetIsPersistent(true);
    };
    GameObject *root, *child, *otherRoot, *otherChild;
    AssetUser *childUser, *otherUser;
    Object* texture = plenxtest::ProduceEngineObject("Texture2D");
    texture->SetIsPersistent(true);
    prefab(root, child, childUser, texture);
    prefab(otherRoot, otherChild, otherUser, nullptr);
    // The scene object is made from the first prefab's child user, so only that prefab is reached
    // from the scene.
    GameObject* scene = SceneObject(childUser);

    const std::vector<Object*> parts{root, root->QueryTransform(), child, child->QueryTransform(), childUser, texture};
    const std::vector<Object*> otherParts{otherRoot, otherRoot->QueryTransform(), otherChild,
                                          otherChild->QueryTransform(), otherUser};
    std::vector<Object*> all = parts;
    all.insert(all.end(), otherParts.begin(), otherParts.end());
    all.push_back(scene);
    const std::vector<int> otherIDs = IDs(otherParts);
    // Only the unreferenced prefab's five parts are collected: reaching the child keeps the whole
    // first prefab, its root included, and the texture it uses.
    EXPECT_EQ(Collect(all), otherIDs);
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
        // Three live references to held: the original, the copy and the assigned one.
        EXPECT_EQ(storage.GetReferenceCount(heldID), 3);
        // Reassigning moves one count from held to other.
        assigned = AssetReference(PPtr<Object>(other));
        // Self-assignment leaves held's count at two.
        copy = copy;
        EXPECT_EQ(storage.GetReferenceCount(heldID), 2);
        EXPECT_EQ(storage.GetReferenceCount(other->GetInstanceID()), 1);
        assigned = AssetReference();
        EXPECT_EQ(storage.GetReferenceCount(other->GetInstanceID()), 0);

        const int otherID = other->GetInstanceID();
        // Held is still referenced and survives; other has no references and is collected.
        EXPECT_EQ(Collect({held, other}), std::vector<int>{otherID});
    }
    // Leaving the scope releases the two remaining references.
    EXPECT_EQ(storage.GetReferenceCount(heldID), 0);
    EXPECT_EQ(Collect({held}), std::vector<int>{heldID});

    // Releasing an ID whose count is already zero raises this assert.
    EXPECT_LOG(kLogTypeAssert, "holds no reference");
    storage.ReleaseReference(heldID);
}

TEST_F(SharedAssetCollection, ManagedReferencesKeepAssetsOnlyWithScriptingLiveness)
{
    // The wrappers are static so the same objects serve both passes of the loop.
    static ScriptingObjectStandIn s_StaticWrapper, s_FieldWrapper, s_ScriptWrapper;
    for (const bool liveness : {false, true})
    {
        SCOPED_TRACE(liveness ? "with liveness" : "without liveness");
        CollectedAsset* fromStatic = Asset();
        CollectedAsset* fromScript = Asset();
        Plenx::Component* script = static_cast<Plenx::Component*>(plenxtest::ProduceEngineObject("MonoBehaviour"));
        GameObject* scene = SceneObject(nullptr);
        scene->AddComponentInternal(script);
        s_StaticWrapper.cachedPtr = fromStatic;
        s_FieldWrapper.cachedPtr = fromScript;
        s_ScriptWrapper.cachedPtr = script;
        script->SetCachedScriptingObject(&s_ScriptWrapper);
        ClearScriptingReferencesStandIn();
        // One reference from a static root, with no owning wrapper, and one from the script's
        // wrapper to a field's wrapper.
        AddScriptingReferenceStandIn(nullptr, &s_StaticWrapper);
        AddScriptingReferenceStandIn(&s_ScriptWrapper, &s_FieldWrapper);

        const std::vector<int> ids = IDs({fromStatic, fromScript});
        const std::vector<int> expected = liveness ? std::vector<int>{} : ids;
        // With liveness both assets are kept through those references; without it, both are
        // collected.
        EXPECT_EQ(Collect({fromStatic, fromScript}, liveness), expected);
        script->SetCachedScriptingObject(nullptr);
        // Components are destroyed from the last index down, so each remaining index stays valid.
        for (int i = scene->GetComponentCount(); i-- > 0;)
            DestroySingleObject(scene->GetComponentPtrAtIndex(i));
        DestroySingleObject(scene);
        for (int id : ids)
            DestroySingleObject(Object::IDToPointer(id));
    }
}

TEST_F(SharedAssetCollection, LongReferenceChainsAreMarkedWithoutRecursion)
{
    constexpr int kChainLength = 100000;
    std::vector<CollectedAsset*> chain(kChainLength);
    // Built from the end, so each asset can point at the next one, already made; the last points
    // at nothing.
    for (int i = kChainLength; i-- > 0;)
        chain[i] = Asset(i + 1 < kChainLength ? chain[i + 1] : nullptr);
    const int lastID = chain.back()->GetInstanceID();
    {
        AssetReference head{PPtr<Object>(chain.front())};
        // The head reference alone holds the chain, yet the end is reached and all 100,000 assets
        // stay loaded.
        GarbageCollectSharedAssets(false);
        EXPECT_NE(Object::IDToPointer(lastID), nullptr) << "the end of the chain is reached";
        EXPECT_EQ(Object::GetLoadedObjectCount(), static_cast<std::size_t>(kChainLength));
    }
    // With the head reference released, the whole chain is collected.
    GarbageCollectSharedAssets(false);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
}

// Registered as a collection callback, so it produces an object while marking is under way.
void LoadWhileMarking(GarbageCollectorThreadState&)
{
    Object::Produce<CollectedAsset>();
}

TEST_F(SharedAssetCollection, ObjectsMadeWhileMarkingAreReportedAndTheCollectionGoesOn)
{
    CollectedAsset* unused = Asset();
    const std::vector<int> expected = IDs({unused});
    GlobalCallbacks::Get().garbageCollectSharedAssets.Register(LoadWhileMarking);
    // The load during marking is reported, and the unused asset is still collected.
    EXPECT_LOG(kLogTypeError, "UnloadUnusedAssets incorrect caused some assets to load. This can easily cause "
                              "deadlocks or crashes.");
    EXPECT_EQ(Collect({unused}), expected);
    // Unregistered so later tests collect without the extra load.
    GlobalCallbacks::Get().garbageCollectSharedAssets.Unregister(LoadWhileMarking);
}

TEST_F(SharedAssetCollection, ReferenceListingsAreNotAvailable)
{
    dynamic_array<Object*> objects;
    dynamic_array<core::string> names;
    EXPECT_LOG(kLogTypeError, "CalculateAllObjectReferences is not implemented when memory profiler is disabled");
    // The call only logs the error, leaving the names list empty.
    CalculateAllObjectReferences(objects, names);
    EXPECT_TRUE(names.empty());
}
} // namespace
