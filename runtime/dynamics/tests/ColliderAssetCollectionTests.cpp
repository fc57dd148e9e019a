// The collection of unused assets reads the colliders' references straight from their fields.
#include "runtime/gamecode/GarbageCollectSharedAssets.h"

#include "runtime/dynamics/PhysicsStandIn.h"
#include "runtime/gamecode/tests/SharedAssetCollectionFixture.h"

SHARED_ASSET_TEST_CLASSES_IMPLEMENTATION()

namespace
{
// The physics stand-in's colliders beside the game code's classes.
class SharedAssetCollection : public sharedassettest::SharedAssetCollection
{
protected:
    // Keeps the base fixture's extra classes and adds the colliders with their reference walks,
    // which the collection needs in order to see the collider fields.
    void RegisterExtraClasses() override
    {
        sharedassettest::SharedAssetCollection::RegisterExtraClasses();
        RegisterPhysicsStandInClasses();
    }
};

TEST_F(SharedAssetCollection, CollidersKeepTheirMaterialAndMesh)
{
    // Runs twice: once with everything in the scene, and once with everything but the two
    // materials marked persistent, as in a loaded prefab.
    for (const bool persistent : {false, true})
    {
        SCOPED_TRACE(persistent ? "in a loaded prefab" : "in the scene");
        CollectedAsset* material = Asset();
        Object* mesh = plenxtest::ProduceEngineObject("Mesh");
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
            // The materials stay non-persistent, so only a collider's reference can keep them.
            for (Object* object : all)
                if (object != material && object != boxMaterial)
                    object->SetIsPersistent(true);
            scene = SceneObject(meshCollider);
        }
        // An empty result means nothing in the set is collected: the materials and mesh survive
        // through the colliders' references.
        EXPECT_TRUE(Collect(all).empty());
        // IDs are taken before the scene object is destroyed, so the batch delete still gets every
        // one of them.
        const std::vector<int> ids = IDs(all);
        if (scene != nullptr)
        {
            // Destroys from the last index to the first so the indices stay valid while the count
            // shrinks; with 3 components it destroys 2, 1, then 0.
            for (int i = scene->GetComponentCount(); i-- > 0;)
                DestroySingleObject(scene->GetComponentPtrAtIndex(i));
            DestroySingleObject(scene);
        }
        BatchDeleteObjectInternal(ids.data(), static_cast<int>(ids.size()));
    }
}
} // namespace
