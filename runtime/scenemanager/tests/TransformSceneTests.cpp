// Transforms and game objects in the scenes: the root lists the transforms join through the
// scene manager's hooks, and a game object's scene culling mask.
#include "runtime/baseclasses/GameObject.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/scenemanager/PlenxScene.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/transform/Transform.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
// Game objects with a transform, destroyed with their components at the end.
class SceneObjectsTest : public plenxtest::GameCodeObjectModelTest
{
protected:
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectAndComponents(go);
        m_Objects.clear();
        plenxtest::ObjectModelTest::TearDown();
    }

    GameObject* MakeGameObject(const char* name, bool active)
    {
        GameObject* go = Object::Produce<GameObject>();
        go->SetName(name);
        go->AddComponentInternal(Object::Produce<Transform>());
        if (active)
            go->Activate();
        m_Objects.insert(go);
        return go;
    }
    static Transform& T(GameObject* go) { return *go->QueryTransform(); }
    static void DestroyObjectAndComponents(GameObject* go)
    {
        for (int i = go->GetComponentCount(); i-- > 0;)
            DestroySingleObject(go->GetComponentPtrAtIndex(i));
        DestroySingleObject(go);
    }

    std::set<GameObject*> m_Objects;
};

// Active game objects, as the transform tests make them.
class TransformTest : public SceneObjectsTest
{
protected:
    GameObject* Make(const char* name) { return MakeGameObject(name, true); }
};

// Inactive game objects, as the game object tests make them.
class GameObjectTest : public SceneObjectsTest
{
protected:
    GameObject* Make(const char* name) { return MakeGameObject(name, false); }
};

TEST_F(TransformTest, RootsJoinAndLeaveTheirScenes)
{
    GameObject* loaded = Make("loaded");
    GameObject* child = Make("child");
    GameObject* loose = Make("loose");
    RuntimeSceneManager& scenes = GetSceneManager();
    PlenxScene& active = *scenes.CreateScene();
    ASSERT_TRUE(scenes.SetActiveScene(active));
    PlenxScene& loading = *scenes.CreateScene();

    // An awake root joins the scene being integrated, else the active one; an asset joins none.
    scenes.BeginIntegrateMainThread(&loading);
    T(loaded).AwakeFromLoad(kDidLoadFromDisk);
    scenes.EndIntegrateMainThread(&loading, RuntimeSceneManager::kLoadSceneAdditive);
    EXPECT_EQ(T(loaded).GetScene(), &loading);
    Transform* asset = Object::Produce<Transform>();
    asset->SetIsPersistent(true);
    asset->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(asset->GetScene(), nullptr);
    EXPECT_FALSE(asset->IsSceneRoot());
    asset->SetIsPersistent(false);
    DestroySingleObject(asset);

    // A parented root leaves its scene; the child belongs to the scene of its root.
    T(child).AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(T(child).GetScene(), &active);
    ASSERT_TRUE(T(child).SetParent(&T(loaded)));
    EXPECT_FALSE(T(child).GetSceneRootNode().IsInList());
    EXPECT_EQ(T(child).GetScene(), &loading);

    // Un-parented, it joins its old root's scene; under a root in no scene, the active one.
    ASSERT_TRUE(T(child).SetParent(nullptr));
    EXPECT_EQ(T(child).GetScene(), &loading);
    ASSERT_TRUE(T(child).SetParent(&T(loose)));
    ASSERT_TRUE(T(child).SetParent(nullptr));
    EXPECT_EQ(T(child).GetScene(), &active);
    EXPECT_EQ(active.GetRoots().size_slow(), 1u);

    // Destruction takes a root out of its scene.
    m_Objects.erase(child);
    DestroyObjectAndComponents(child);
    EXPECT_TRUE(active.GetRoots().empty());
    ReleaseSceneManager();
}

TEST_F(GameObjectTest, TheCullMaskIsTheScenesOfTheTransform)
{
    GameObject* go = Make("go");
    EXPECT_EQ(GetCullSceneMask(*go), ~std::uint64_t(0));
    PlenxScene scene(kMemTempAlloc, AllocateNextLowestInstanceID(), core::string(), core::string(), PlenxGUID(), -1);
    scene.SetCullingMask(0x30);
    PlenxScene::AddRootToScene(scene, T(go));
    EXPECT_EQ(GetCullSceneMask(*go), 0x30u);
    GameObject* child = Make("child");
    ASSERT_TRUE(T(child).SetParent(&T(go)));
    EXPECT_EQ(GetCullSceneMask(*child), 0x30u);
    PlenxScene::RemoveRootFromScene(T(go), false);
}
} // namespace
