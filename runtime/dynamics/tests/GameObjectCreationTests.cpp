// Game objects made from code, the primitives with their colliders and built-in meshes
// among them: the creation of the game code over the physics stand-in's colliders and the
// built-in resources.
#include "runtime/gamecode/GameObjectCreation.h"

#include "runtime/camera/MeshRenderer.h"
#include "runtime/camera/RenderersStandIn.h"
#include "runtime/dynamics/PhysicsStandIn.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/gamecode/tests/FakeEngineModuleSpec.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/graphics/mesh/MeshFilter.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/shaders/Material.h"
#include "runtime/testing/LogCapture.h"

#include <iterator>
#include <vector>

namespace
{
class Creation : public plenxtest::GameCodeObjectModelTest
{
protected:
    // The primitives' mesh filters, meshes, renderers and materials are the real classes.
    void RegisterExtraClasses() override
    {
        // The collider classes come with their reference walks and the IPhysics object that
        // primitive creation calls.
        RegisterPhysicsStandInClasses();
        RegisterClass<MeshFilter>();
        RegisterClass<Mesh>();
        RegisterClass<Renderer>();
        RegisterClass<MeshRenderer>();
        RegisterClass<Material>();
    }
    // The requirements of the engine module's table that the primitives' components have
    // (the table is the script bindings', above the physics).
    plenxtest::ScopedFakeEngineModuleSpec m_Requirements{{{"MeshFilter", "Transform"},
                                                          {"Renderer", "Transform"},
                                                          {"MeshRenderer", "Transform"},
                                                          {"Collider", "Transform"},
                                                          {"BoxCollider", "Transform"},
                                                          {"SphereCollider", "Transform"},
                                                          {"MeshCollider", "Transform"},
                                                          {"CapsuleCollider", "Transform"}}};
    void SetUp() override
    {
        GameCodeObjectModelTest::SetUp();
        // Batch deletion is set up after the fixture's own set-up and cleaned up before its
        // tear-down.
        InitializeBatchDelete();
    }
    void TearDown() override
    {
        // Clears the default material, since a test may point it at a material it destroys.
        Material::SetDefaultDiffuseMaterial(nullptr);
        CleanupBatchDelete();
        GameCodeObjectModelTest::TearDown();
    }
};

TEST_F(Creation, AGameObjectGetsItsNamedComponentsAndAnUnknownOneIsSkipped)
{
    // Expects an error log naming the unknown component.
    EXPECT_LOG(kLogTypeError, "NoSuchComponent");
    GameObject* go = CreateGameObject(core::string("Hero"), "MeshFilter", "NoSuchComponent", "MeshRenderer", nullptr);
    ASSERT_NE(nullptr, go);
    EXPECT_STREQ("Hero", go->GetName());
    EXPECT_TRUE(go->IsActive());
    ASSERT_NE(nullptr, go->QueryTransform());
    // The transform comes first even though it was not named.
    EXPECT_EQ(go->QueryTransform(), go->GetComponentPtrAtIndex(0));
    EXPECT_NE(nullptr, go->QueryComponent<MeshFilter>());
    EXPECT_NE(nullptr, go->QueryComponent<MeshRenderer>());
    // Transform, mesh filter and mesh renderer make three; the unknown name adds nothing.
    EXPECT_EQ(3, go->GetComponentCount());
    DestroyObjectHighLevel(go);

    GameObject* bare = CreateGameObject(core::string("Bare"), nullptr);
    // With no names at all, not even a transform is added.
    EXPECT_EQ(0, bare->GetComponentCount());
    EXPECT_TRUE(bare->IsSelfActive());
    DestroyObjectHighLevel(bare);
}

TEST_F(Creation, HideFlagsComeFirstAndActivationIsOptional)
{
    // Created inactive; the loop below checks that kHideAndDontSave reaches each component as
    // well.
    GameObject* hidden = CreateGameObjectWithHideFlags(core::string("Hidden"), false, kHideAndDontSave, "Transform",
                                                       "BoxCollider", nullptr);
    EXPECT_FALSE(hidden->IsActive());
    EXPECT_EQ(kHideAndDontSave, hidden->GetHideFlags());
    ASSERT_EQ(2, hidden->GetComponentCount());
    for (int i = 0; i < hidden->GetComponentCount(); ++i)
        EXPECT_EQ(kHideAndDontSave, hidden->GetComponentPtrAtIndex(i)->GetHideFlags());
    GameObject* shown =
        CreateGameObjectWithHideFlags(core::string("Shown"), true, kHideInHierarchy, "Transform", nullptr);
    EXPECT_TRUE(shown->IsActive());
    DestroyObjectHighLevel(hidden);
    DestroyObjectHighLevel(shown);
}

TEST_F(Creation, PrimitivesCarryTheirMeshColliderAndDefaultMaterial)
{
    Material* material = Object::Produce<Material>();
    Material::SetDefaultDiffuseMaterial(material);

    // The built-in meshes as the resource file's objects, already loaded.
    InitPathNamePersistentManager();
    // Loads the built-in resources over the path-name persistent manager; both are torn down at
    // the end of the test.
    GetBuiltinResourceManager()->InitializeResources();
    struct Case
    {
        int kind;
        const char* name;
        const Plenx::Type* collider;
        // The built-in mesh's file ID within the resource file.
        std::int64_t meshFileID;
    };
    const Case cases[] = {
        {kPrimitiveSphere, "Sphere", TypeOf<SphereCollider>(), 10207},
        {kPrimitiveCapsule, "Capsule", TypeOf<CapsuleCollider>(), 10208},
        {kPrimitiveCylinder, "Cylinder", TypeOf<CapsuleCollider>(), 10206},
        {kPrimitiveCube, "Cube", TypeOf<BoxCollider>(), 10202},
        {kPrimitivePlane, "Plane", TypeOf<MeshCollider>(), 10209},
        {kPrimitiveQuad, "Quad", TypeOf<MeshCollider>(), 10210},
    };
    std::vector<Object*> meshes;
    // Each mesh gets the instance ID of its built-in file ID, so the primitive's filter must refer
    // to that same instance.
    for (const Case& c : cases)
        meshes.push_back(Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(),
                                         GetPersistentManager().GetInstanceIDFromPathAndFileID(
                                             core::string(BuiltinResourceManager::kResourcePath), c.meshFileID),
                                         kMemBaseObject, kProduceOnMainThread));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        GameObject* go = CreatePrimitive(c.kind);
        ASSERT_NE(nullptr, go);
        EXPECT_STREQ(c.name, go->GetName());
        Plenx::Component* collider = go->QueryComponentByType(TypeOf<Collider>());
        ASSERT_NE(nullptr, collider);
        EXPECT_EQ(c.collider, collider->GetType());
        MeshFilter* filter = go->QueryComponent<MeshFilter>();
        ASSERT_NE(nullptr, filter);
        // meshes[i] matches cases[i] because both loops walk the same array.
        EXPECT_EQ(meshes[i]->GetInstanceID(), filter->GetSharedMesh().GetInstanceID());
        Renderer* renderer = go->QueryComponent<Renderer>();
        ASSERT_NE(nullptr, renderer);
        ASSERT_EQ(1, renderer->GetMaterialCount());
        EXPECT_EQ(material->GetInstanceID(), renderer->GetMaterial(0).GetInstanceID());
        if (c.collider == TypeOf<CapsuleCollider>())
        {
            // Both the capsule and the cylinder get height 2, which the interface stores unchanged
            // because it is not negative.
            EXPECT_FLOAT_EQ(2.0f, static_cast<CapsuleCollider*>(collider)->GetHeight());
        }
        DestroyObjectHighLevel(go);
    }
    // Kinds outside the known range, here 6 and -1, give null.
    EXPECT_EQ(nullptr, CreatePrimitive(6));
    EXPECT_EQ(nullptr, CreatePrimitive(-1));
    // The named overload uses the given name instead of the kind's.
    GameObject* named = CreatePrimitive(core::string("Pillar"), kPrimitiveCube);
    EXPECT_STREQ("Pillar", named->GetName());
    DestroyObjectHighLevel(named);
    GetBuiltinResourceManager()->DestroyAllResources();
    DestroySingleObject(material);
    CleanupPersistentManager();
}

TEST_F(Creation, ResettingHelpersResetAndAwaken)
{
    GameObject* go = Object::Produce<GameObject>();
    go->SetLayer(5);
    // Resetting returns layer 5 to 0 and leaves the object inactive.
    SetNameAndResetGameObject(*go, core::string("Reset"));
    EXPECT_EQ(0u, go->GetLayer());
    EXPECT_STREQ("Reset", go->GetName());
    EXPECT_FALSE(go->IsActive());
    // Activation also renames the object.
    ActivateGameObject(*go, core::string("Active"));
    EXPECT_TRUE(go->IsActive());
    EXPECT_STREQ("Active", go->GetName());

    BoxCollider* box = Object::Produce<BoxCollider>();
    box->m_Size = Vector3f(3.0f, 3.0f, 3.0f);
    // Restores the box's size from 3 to the Reset default of 1.
    SmartResetObject(*box);
    EXPECT_FLOAT_EQ(1.0f, box->m_Size.x);
    DestroySingleObject(box);
    DestroyObjectHighLevel(go);
}
} // namespace
