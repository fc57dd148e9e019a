/*
 * Exercises the high-level destruction path: the refusals that log and leave everything alive,
 * immediate destruction of components and assets, ordered and batched teardown of hierarchies, the
 * guards against destroying objects in the middle of an activation walk or twice, and walks over
 * very deep chains on a small stack. The Destruction fixture adds a deactivation hook component
 * and an asset bundle class to the lifecycle fixture's registrations.
 * ExpectNoLinkToDestroyedObjects is run after a teardown to check that every surviving transform
 * still points only at live objects. Liveness is checked through instance IDs kept beforehand,
 * because pointers to destroyed objects dangle.
 */
#include "runtime/gamecode/GameObjectDestruction.h"

#include "runtime/gamecode/CloneObject.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/gamecode/tests/ComponentTestClasses.h"
#include "runtime/gamecode/tests/FakeEngineModuleSpec.h"
#include "runtime/gamecode/tests/LifecycleTestFixture.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/TransformInternal.h"

#include <algorithm>
#include <functional>
#include <pthread.h>
#include <set>
#include <vector>

namespace
{
using plenxtest::LifecycleTest;

// A component whose deactivation runs a test's callback, to act from inside an activation
// walk.
class DeactivationHook : public Plenx::Component
{
    PLX_DECLARE_OBJECT(DeactivationHook, Plenx::Component)
    DeactivationHook(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}
    // The base deactivation runs first, so the component has finished its own deactivation by the
    // time the test's callback acts.
    void Deactivate(DeactivateOperation operation) override
    {
        Super::Deactivate(operation);
        if (m_OnDeactivate)
        {
            // The callback is copied and cleared before it is called, so it runs once only: if the
            // callback deactivates this component again, the re-entrant call finds m_OnDeactivate
            // empty.
            std::function<void()> callback = m_OnDeactivate;
            m_OnDeactivate = nullptr;
            callback();
        }
    }
    // Set by a test; while empty, Deactivate does only the base work.
    std::function<void()> m_OnDeactivate;
};

// The asset bundle class of runtime/assetbundles, which the destruction finds by its name.
class FakeAssetBundle : public NamedObject
{
    PLX_DECLARE_OBJECT(FakeAssetBundle, NamedObject)
    FakeAssetBundle(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};
} // namespace
PLX_IMPLEMENT_CLASS(DeactivationHook, 9301, kClassNoFlags)

namespace
{
class Destruction : public LifecycleTest
{
protected:
    void RegisterExtraClasses() override
    {
        LifecycleTest::RegisterExtraClasses();
        // The asset bundle fake is registered under the name AssetBundle, because the destruction
        // recognises it by that name and not by its C++ type.
        RegisterClass<DeactivationHook>();
        ::detail::RegisterObjectClass<FakeAssetBundle, kClassNoFlags>("AssetBundle", "", 142);
    }

    // Attaches a freshly produced component with AddComponentInternal, unlike the by-name
    // AddComponent used where a required component has to come along.
    template <typename T> static T* Add(GameObject* go)
    {
        T* component = Object::Produce<T>();
        go->AddComponentInternal(component);
        return component;
    }

    // Every live transform links only to live transforms and game objects, and every slot
    // of its hierarchy's thread names a live transform that knows that slot.
    static void ExpectNoLinkToDestroyedObjects()
    {
        dynamic_array<Object*> transforms(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Transform>(), transforms);
        for (Object* object : transforms)
        {
            Transform& t = static_cast<Transform&>(*object);
            if (t.GetParent() != nullptr)
            {
                // The parent must still be registered under its ID, and it must list this
                // transform among its children.
                EXPECT_NE(nullptr, Object::IDToPointer(t.GetParent()->GetInstanceID()));
                EXPECT_TRUE(t.GetParent()->Find(&t) != t.GetParent()->GetChildrenInternal().end());
            }
            for (int i = 0; i < t.GetChildrenCount(); ++i)
            {
                // ASSERT rather than EXPECT, because the next line dereferences the child and
                // would touch a destroyed object.
                ASSERT_NE(nullptr, Object::IDToPointer(t.GetChild(i).GetInstanceID()));
                EXPECT_EQ(&t, t.GetChild(i).GetParent());
            }
            if (t.GetGameObjectPtr() != nullptr)
            {
                EXPECT_NE(nullptr, Object::IDToPointer(t.GetGameObjectPtr()->GetInstanceID()));
            }
            // The hierarchy's slot at this transform's index must point back at this transform.
            const TransformHierarchy* h = t.GetTransformHierarchy();
            ASSERT_NE(nullptr, h);
            EXPECT_EQ(&t, h->transforms[t.GetTransformHierarchyIndex()]);
            // Only roots go on to walk the whole thread, so each hierarchy's thread is checked
            // once.
            if (t.GetParent() != nullptr)
                continue;
            // The root's thread: exactly its subtree, every slot a live transform in place.
            std::int32_t slot = t.GetTransformHierarchyIndex();
            EXPECT_EQ(0, slot);
            // Follows nextIndex from slot 0 exactly deepChildCount[0] times. For a root with two
            // children, deepChildCount[0] is 3: the loop visits slot 0 and the two children's
            // slots, and the third step's nextIndex must be -1, which ends the thread.
            for (std::uint32_t k = 0; k < h->deepChildCount[0]; ++k, slot = h->nextIndex[slot])
            {
                ASSERT_NE(-1, slot);
                const Transform* member = h->transforms[slot];
                ASSERT_NE(nullptr, Object::IDToPointer(member->GetInstanceID()));
                EXPECT_EQ(slot, member->GetTransformHierarchyIndex());
            }
            EXPECT_EQ(-1, slot);
            // The root's deep count must equal the nodes actually reachable, so the thread holds
            // no stale slots.
            EXPECT_EQ(static_cast<std::uint32_t>(t.CountNodesDeep()), h->deepChildCount[0]);
        }
    }
};

TEST_F(Destruction, RefusalsLogTheirMessageAndChangeNothing)
{
    GameObject* go = MakeGameObject("Refused");
    LinkComponent* link = Add<LinkComponent>(go);
    FakeAssetBundle* assetBundle = Object::Produce<FakeAssetBundle>();

    // restricted selects kForbidImmediateDestroy for the call; force is passed as
    // DestroyObjectHighLevel's second argument.
    struct Case
    {
        const char* message;
        Object* object;
        bool force;
        bool restricted;
    };
    // A component gets a different message with and without force under the restriction, a game
    // object is refused under it, a transform is refused even when forced without any restriction,
    // and the asset bundle is refused with no restriction at all.
    const Case cases[] = {
        {"Destroying components immediately is not permitted during physics trigger/contact, animation event callbacks "
         "or OnValidate. You must use Destroy instead.",
         link, false, true},
        {"Destroying components immediately is not permitted", link, true, true},
        {"Destroying GameObjects immediately is not permitted during physics trigger/contact, animation event "
         "callbacks or OnValidate. You must use Destroy instead.",
         go, false, true},
        {"Can't destroy Transform component of 'Refused'. If you want to destroy the game object, please call "
         "'Destroy' on the game object instead. Destroying the Transform component is not allowed.",
         go->QueryTransform(), true, false},
        {"Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy an AssetBundle.",
         assetBundle, false, false},
    };
    for (const Case& c : cases)
    {
        // Names the failing case in any failure message.
        SCOPED_TRACE(c.message);
        // The expected error is declared before the call that logs it.
        EXPECT_LOG(kLogTypeError, c.message);
        // The previous restrictions are restored straight after the call, so later cases and tests
        // run unaffected.
        const ExecutionRestrictions previous =
            SetExecutionRestrictions(c.restricted ? kForbidImmediateDestroy : kNoRestriction);
        DestroyObjectHighLevel(c.object, c.force);
        SetExecutionRestrictions(previous);
        EXPECT_EQ(c.object, Object::IDToPointer(c.object->GetInstanceID()));
    }
    // Two components: the transform and the link component, both left in place.
    EXPECT_EQ(2, go->GetComponentCount());
    // No destroy notification reached the link component.
    EXPECT_EQ(0, LinkComponent::s_WillDestroyCount);
    EXPECT_TRUE(go->IsActive());

    // DestroySingleObject removes the asset bundle fake, which DestroyObjectHighLevel refused
    // above.
    DestroySingleObject(assetBundle);
    DestroyObjectHighLevel(go);
}

// Destroying a component another one requires is refused with the removal check's reason
// unless forced; a transform is never destroyed alone. The hinge joint requires the
// rigidbody, as the engine module's table says.
class DestructionWithRequirements : public Destruction
{
protected:
    void RegisterExtraClasses() override
    {
        Destruction::RegisterExtraClasses();
        // Adds the component test classes, among them HingeJoint and Rigidbody, which the
        // requirement pair below names.
        componenttest::RegisterComponentTestClasses();
    }

    // Installs the single pair "HingeJoint requires Rigidbody" for the life of each test's
    // fixture; the destructor removes it again.
    plenxtest::ScopedFakeEngineModuleSpec m_Requirements{{{"HingeJoint", "Rigidbody"}}};
};

TEST_F(DestructionWithRequirements, RequiredComponentsGoOnlyWhenForced)
{
    GameObject* go = MakeGameObject("Hinged");
    // Adding the hinge joint by name brings the rigidbody along, as the next assert checks.
    ASSERT_NE(nullptr, AddComponent(*go, "HingeJoint"));
    Plenx::Component* rigidbody = go->QueryComponent<componenttest::Rigidbody>();
    ASSERT_NE(nullptr, rigidbody);
    // The ID is kept because the pointer dangles once the rigidbody is destroyed.
    const int rigidbodyID = rigidbody->GetInstanceID();

    EXPECT_LOG(kLogTypeError, "Can't remove Rigidbody because HingeJoint depends on it");
    // Not forced, so the hinge joint's requirement blocks the removal.
    DestroyObjectHighLevel(rigidbody);
    EXPECT_TRUE(IsAlive(rigidbodyID));
    EXPECT_LOG(kLogTypeError, "Can't destroy Transform component of 'Hinged'. If you want to destroy the game object, "
                              "please call 'Destroy' on the game object instead. Destroying the transform component "
                              "is not allowed.");
    DestroyObjectHighLevel(go->QueryTransform());
    // Three components: transform, hinge joint and rigidbody, none of them removed.
    EXPECT_EQ(3, go->GetComponentCount());

    // Forcing overrides the requirement, leaving the transform and the hinge joint.
    DestroyObjectHighLevel(rigidbody, true);
    EXPECT_FALSE(IsAlive(rigidbodyID));
    EXPECT_EQ(2, go->GetComponentCount());
    DestroyObjectHighLevel(go);
}

TEST_F(Destruction, ComponentsAndAssetsAreDestroyedAtOnce)
{
    GameObject* go = MakeGameObject("Owner");
    LinkComponent* link = Add<LinkComponent>(go);
    const int linkID = link->GetInstanceID();
    // A material is produced by class name, as an asset that belongs to no game object.
    Object* material = plenxtest::ProduceEngineObject("Material");
    const int materialID = material->GetInstanceID();
    // A component produced but never attached to a game object.
    LinkComponent* loose = Object::Produce<LinkComponent>();
    const int looseID = loose->GetInstanceID();

    DestroyObjectHighLevel(link);
    DestroyObjectHighLevel(material);
    DestroyObjectHighLevel(loose);
    EXPECT_FALSE(IsAlive(linkID));
    EXPECT_FALSE(IsAlive(materialID));
    EXPECT_FALSE(IsAlive(looseID));
    // Two: the attached and the loose link components; the material is not a LinkComponent.
    EXPECT_EQ(2, LinkComponent::s_WillDestroyCount);
    ASSERT_EQ(1, go->GetComponentCount());
    EXPECT_EQ(go->QueryTransform(), go->GetComponentPtrAtIndex(0));
    // A null object is accepted without effect.
    DestroyObjectHighLevel(nullptr);
    DestroyObjectHighLevel(go);
}

TEST_F(Destruction, AHierarchyGoesChildrenFirstAndItsParentForgetsIt)
{
    GameObject* parent = MakeGameObject("Parent");
    GameObject* root = MakeGameObject("Root");
    Parent(root, parent);
    std::vector<int> ids;
    GameObject* previous = root;
    // Builds 199 nodes: every third goes under the root and the others under the node made just
    // before, so the depth varies. Each game object and transform ID is kept, 398 in all, plus the
    // root's.
    for (int i = 0; i < 199; ++i)
    {
        GameObject* go = MakeGameObject("Node");
        Parent(go, i % 3 == 0 ? root : previous);
        previous = go;
        ids.push_back(go->GetInstanceID());
        ids.push_back(go->QueryTransform()->GetInstanceID());
    }
    ids.push_back(root->GetInstanceID());
    // 201 nodes: the parent, the root and 199 nodes below it.
    EXPECT_EQ(201u, T(parent).GetHierarchyCount());

    DestroyObjectHighLevel(root);
    for (int id : ids)
        EXPECT_FALSE(IsAlive(id));
    // The parent has dropped the destroyed root from its children and from its hierarchy, which
    // now holds the parent alone.
    EXPECT_EQ(0, T(parent).GetChildrenCount());
    EXPECT_EQ(1u, T(parent).GetHierarchyCount());
    ExpectNoLinkToDestroyedObjects();
    DestroyObjectHighLevel(parent);
}

// The batched pass goes children's hierarchies first (in child order), each game object's
// components before it, and hands 400 objects over as a batch of 256 and one of 144: the
// first batch is unregistered before the rest are even listed, which shows in the
// persistent bit of the root's transform, cleared when the transform is listed.
TEST_F(Destruction, AHierarchyIsDestroyedInOrderInBatchesOf256)
{
    InitPathNamePersistentManager();
    std::vector<GameObject*> nodes{MakeGameObject("Root")};
    for (int i = 1; i < 200; ++i)
    {
        nodes.push_back(MakeGameObject("Node"));
        // Node i goes under node (i - 1) / 3: nodes 1 to 3 under node 0, nodes 4 to 6 under node
        // 1, and so on, so each node has up to three children.
        Parent(nodes.back(), nodes[static_cast<std::size_t>(i - 1) / 3]);
    }
    // Expected: post-order over the tree, each game object after its transform.
    std::vector<int> expected;
    // The expected order is a post-order over the tree, with each transform listed before its own
    // game object.
    std::function<void(GameObject*)> visit = [&](GameObject* go)
    {
        for (int i = 0; i < T(go).GetChildrenCount(); ++i)
            visit(T(go).GetChild(i).GetGameObjectPtr());
        expected.push_back(T(go).GetInstanceID());
        expected.push_back(go->GetInstanceID());
    };
    visit(nodes[0]);
    // 200 nodes, each giving a transform and a game object.
    ASSERT_EQ(400u, expected.size());

    // Keeps the root transform's ID, the order of destroy events, and for each event whether the
    // root transform had already been listed.
    struct Record
    {
        int rootTransform;
        std::vector<int> order;
        std::vector<bool> rootTransformListed;
    } record{T(nodes[0]).GetInstanceID(), {}, {}};
    // The bit is set so that its clearing marks the moment the root transform is listed.
    T(nodes[0]).SetIsPersistent(true);
    // The lambda captures nothing, so it converts to the plain callback AddEvent takes; events of
    // other kinds are ignored.
    auto destroyed = [](void* user, Object* sender, int kind)
    {
        Record& r = *static_cast<Record*>(user);
        if (kind != kObjectDestroyedEvent)
            return;
        r.order.push_back(sender->GetInstanceID());
        const Object* rootTransform = Object::IDToPointer(r.rootTransform);
        // True once the root transform is gone or no longer persistent.
        r.rootTransformListed.push_back(rootTransform == nullptr || !rootTransform->IsPersistent());
    };
    for (GameObject* go : nodes)
    {
        // Registered on both the game object and its transform, so each of the 400 objects reports
        // its own destruction.
        go->AddEvent(destroyed, &record);
        T(go).AddEvent(destroyed, &record);
    }
    DestroyObjectHighLevel(nodes[0]);
    EXPECT_EQ(expected, record.order);
    ASSERT_EQ(400u, record.rootTransformListed.size());
    // The index of the first true is the number of objects destroyed before the root transform was
    // listed: 256 means the whole first batch went first.
    const std::size_t firstBatch =
        static_cast<std::size_t>(std::find(record.rootTransformListed.begin(), record.rootTransformListed.end(), true) -
                                 record.rootTransformListed.begin());
    EXPECT_EQ(256u, firstBatch);
    // The other 144 events (400 - 256) come after the root transform was listed.
    EXPECT_EQ(144, std::count(record.rootTransformListed.begin(), record.rootTransformListed.end(), true));
    CleanupPersistentManager();
}

TEST_F(Destruction, DestroyingAgainFromADestroyCallbackIsRefused)
{
    GameObject* go = MakeGameObject("Twice");
    Add<LinkComponent>(go);
    const int id = go->GetInstanceID();
    // The hook destroys the same game object again from inside its component's destroy
    // notification; the inner call is refused with the logged error while the outer one completes.
    LinkComponent::s_OnWillDestroy = [go](LinkComponent&) { DestroyObjectHighLevel(go); };
    EXPECT_LOG(kLogTypeError, "Destroying object multiple times. Don't use DestroyImmediate on the same object in "
                              "OnDisable or OnDestroy.");
    DestroyObjectHighLevel(go);
    EXPECT_FALSE(IsAlive(id));
}

// While a parent walks its children in a deactivation, a sibling's callback may neither
// destroy another child of that parent nor its own game object.
TEST_F(Destruction, GameObjectsInAnActivationWalkAreNotDestroyed)
{
    GameObject* parent = MakeGameObject("Parent");
    GameObject* walking = MakeGameObject("Walking");
    GameObject* sibling = MakeGameObject("Sibling");
    Parent(walking, parent);
    Parent(sibling, parent);
    DeactivationHook* hook = Add<DeactivationHook>(walking);
    // Runs while the parent's deactivation walks its children and reaches the walking child's
    // hook.
    hook->m_OnDeactivate = [&]
    {
        EXPECT_LOG(kLogTypeError, "Cannot destroy GameObject while it's parent is being activated or deactivated.");
        // Refused because the sibling's parent is in its walk.
        DestroyObjectHighLevel(sibling);
        EXPECT_LOG(kLogTypeError, "Cannot destroy GameObject while it is being activated or deactivated.");
        // Refused because the walking child itself is being deactivated.
        DestroyObjectHighLevel(walking);
        EXPECT_LOG(kLogTypeError, "Cannot destroy Component while GameObject is being activated or deactivated.");
        // Even a forced destruction of a component of the walking game object is refused.
        DestroyObjectHighLevel(walking->QueryTransform(), true);
    };
    parent->Deactivate(kDeactivateNormal);
    EXPECT_TRUE(IsAlive(sibling->GetInstanceID()));
    EXPECT_TRUE(IsAlive(walking->GetInstanceID()));
    // Both children are still attached to the parent.
    EXPECT_EQ(2, T(parent).GetChildrenCount());
    DestroyObjectHighLevel(parent);
}

// A child whose own activation walk is running when its ancestor is torn down stays alive
// with its subtree, becomes a root in a hierarchy of its own at its world pose, and keeps
// no link to the destroyed objects.
TEST_F(Destruction, ABusyChildSurvivesTheTeardownAsARoot)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* sibling = MakeGameObject("Sibling");
    GameObject* busy = MakeGameObject("Busy");
    GameObject* grandchild = MakeGameObject("Grandchild");
    GameObject* cousin = MakeGameObject("Cousin");
    Parent(sibling, root);
    Parent(busy, root);
    Parent(grandchild, busy);
    Parent(cousin, sibling);
    // The root sits at (1, 2, 3) and the busy child 10 units along x from it, so the busy child's
    // world position is (11, 2, 3), checked after the teardown moves it out.
    T(root).SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    T(busy).SetLocalPosition(Vector3f(10.0f, 0.0f, 0.0f));
    // Everything but the busy child and its grandchild is expected to go.
    const std::vector<int> doomed = {root->GetInstanceID(), sibling->GetInstanceID(), cousin->GetInstanceID(),
                                     T(root).GetInstanceID(), T(sibling).GetInstanceID(), T(cousin).GetInstanceID()};

    DeactivationHook* hook = Add<DeactivationHook>(busy);
    // The hook destroys the root while the busy child's own deactivation walk is running.
    hook->m_OnDeactivate = [&] { DestroyObjectHighLevel(root); };
    // The root's own deactivation and the busy child's move to the root meet the running
    // walk; the teardown reports the child it leaves.
    EXPECT_LOG(kLogTypeError, "GameObject is already being activated or deactivated.");
    EXPECT_LOG(kLogTypeError, "GameObject is already being activated or deactivated.");
    EXPECT_LOG(kLogTypeError, "Cannot destroy GameObject while it is being activated or deactivated.");
    // This deactivation reaches the hook and so starts the teardown from inside the walk.
    busy->Deactivate(kDeactivateNormal);

    for (int id : doomed)
        EXPECT_FALSE(IsAlive(id));
    ASSERT_TRUE(IsAlive(busy->GetInstanceID()));
    ASSERT_TRUE(IsAlive(grandchild->GetInstanceID()));
    EXPECT_EQ(nullptr, T(busy).GetParent());
    EXPECT_EQ(&T(busy), T(grandchild).GetParent());
    // Two nodes: the busy child and its grandchild, now in a hierarchy of their own.
    EXPECT_EQ(2u, T(busy).GetHierarchyCount());
    // The busy child sits at slot 0 of its new hierarchy.
    EXPECT_EQ(&T(busy), T(busy).GetTransformHierarchy()->transforms[0]);
    const Vector3f position = T(busy).GetPosition();
    EXPECT_FLOAT_EQ(11.0f, position.x);
    EXPECT_FLOAT_EQ(2.0f, position.y);
    // The busy child is not left marked as destroying, so it can be destroyed normally at the end.
    EXPECT_FALSE(busy->IsDestroying());
    ExpectNoLinkToDestroyedObjects();
    DestroyObjectHighLevel(busy);
}

TEST_F(Destruction, ChildHierarchiesOfATransformLeaveItsChildList)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* stays = MakeGameObject("Stays");
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
    {
        GameObject* child = MakeGameObject("Child");
        GameObject* grandchild = MakeGameObject("Grandchild");
        Parent(child, stays);
        Parent(grandchild, child);
        ids.push_back(child->GetInstanceID());
        ids.push_back(grandchild->GetInstanceID());
    }
    Parent(stays, root);

    // Destroys the three child subtrees of stays; the transform of stays itself stays alive.
    DestroyTransformComponentAndChildHierarchy(T(stays));
    for (int id : ids)
        EXPECT_FALSE(IsAlive(id));
    EXPECT_EQ(0, T(stays).GetChildrenCount());
    // The transform itself is only unlinked from its parent: it goes next, with its game
    // object.
    EXPECT_EQ(0, T(root).GetChildrenCount());
    DestroyObjectHighLevel(stays);
    DestroyObjectHighLevel(root);
    ExpectNoLinkToDestroyedObjects();
}

TEST_F(Destruction, CheckAllowDestructionHonoursTheHideFlag)
{
    Object* material = plenxtest::ProduceEngineObject("Material");
    material->SetName("Locked");
    // A null object passes the check.
    EXPECT_TRUE(CheckAllowDestruction(nullptr));
    EXPECT_TRUE(CheckAllowDestruction(material));
    // With kDontAllowDestruction set, the check fails and logs an error naming the object.
    material->SetHideFlags(kDontAllowDestruction);
    EXPECT_LOG(kLogTypeError, "Destroying object \"Locked\" is not allowed at this time.");
    EXPECT_FALSE(CheckAllowDestruction(material));
    // Removed with DestroySingleObject, not through the check.
    DestroySingleObject(material);
}

TEST_F(Destruction, UnloadingASubtreeUnlinksItFromItsLoadedParent)
{
    GameObject* parent = MakeGameObject("Parent");
    GameObject* child = MakeGameObject("Child");
    GameObject* grandchild = MakeGameObject("Grandchild");
    Parent(child, parent);
    Parent(grandchild, child);
    Add<LinkComponent>(grandchild);
    const std::size_t before = Object::GetLoadedObjectCount();

    EXPECT_TRUE(UnloadGameObjectHierarchy(*child));
    // Five objects leave: the child and grandchild game objects, their two transforms and the link
    // component.
    EXPECT_EQ(before - 5, Object::GetLoadedObjectCount());
    EXPECT_EQ(0, T(parent).GetChildrenCount());
    EXPECT_EQ(1u, T(parent).GetHierarchyCount());
    ExpectNoLinkToDestroyedObjects();
    // Unloads the parent and its transform; the count then reaches zero, so no other object was
    // loaded.
    UnloadGameObjectAndComponents(*parent);
    EXPECT_EQ(0u, Object::GetLoadedObjectCount());
}

// Runs the work on a thread with a small stack, so that a walk recursing once per level of
// a deep hierarchy overflows it.
void RunOnSmallStack(void (*work)())
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A 512 KiB stack for the worker thread.
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the thread's start routine; the work function
    // pointer travels through the void pointer argument and is cast back.
    ASSERT_EQ(0, pthread_create(
                     &thread, &attributes,
                     [](void* argument) -> void*
                     {
                         reinterpret_cast<void (*)()>(argument)();
                         return nullptr;
                     },
                     reinterpret_cast<void*>(work)));
    // Joining makes the test wait until the work, with all its checks, has finished.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Activation, teardown, unloading and cloning keep their own stacks: a chain of 20,000
// nested game objects is deactivated and activated, copied, torn down and unloaded within
// half a megabyte of stack.
TEST_F(Destruction, DeepChainsAreActivatedTornDownUnloadedAndClonedWithoutRecursion)
{
    static constexpr int kDepth = 20000;
    RunOnSmallStack(
        []
        {
            // A single chain of 20,000 nested game objects, all in one hierarchy as the assert
            // shows.
            GameObject* chain = plenxtest::BuildGameObjectChain(kDepth);
            ASSERT_EQ(static_cast<std::uint32_t>(kDepth), T(chain).GetHierarchyCount());

            // Activation walks the chain with its own stack too.
            Transform* leafTransform = &T(chain);
            // Descends through first children until the leaf.
            while (leafTransform->GetChildrenCount() > 0)
                leafTransform = &leafTransform->GetChild(0);
            GameObject& leaf = leafTransform->GetGameObject();
            // The chain starts out inactive.
            ASSERT_FALSE(leaf.IsActive());
            // Sets every level self-active, so the leaf becomes active too.
            chain->SetActiveRecursivelyDeprecated(true);
            EXPECT_TRUE(leaf.IsActive());
            // Deactivating the top leaves the leaf inactive but keeps its own active flag.
            chain->Deactivate(kDeactivateNormal);
            EXPECT_FALSE(leaf.IsActive());
            EXPECT_TRUE(leaf.IsSelfActive());
            chain->Activate();
            EXPECT_TRUE(leaf.IsActive());
            // The recursive call clears every level's own active flag, so activation no longer
            // depends on the top alone.
            chain->SetActiveRecursivelyDeprecated(false);
            EXPECT_FALSE(leaf.IsSelfActive());
            EXPECT_FALSE(leaf.IsActive());

            Object* copy = CloneObject(*chain);
            ASSERT_NE(nullptr, copy);
            GameObject* clone = static_cast<GameObject*>(copy);
            EXPECT_EQ(static_cast<std::uint32_t>(kDepth), T(clone).GetHierarchyCount());
            // Original and clone, each with a game object and a transform per level: 4 × 20,000
            // objects.
            EXPECT_EQ(static_cast<std::size_t>(4 * kDepth), Object::GetLoadedObjectCount());

            DestroyGameObjectHierarchy(*clone);
            // Destroying the clone leaves the original's 2 × 20,000 objects.
            EXPECT_EQ(static_cast<std::size_t>(2 * kDepth), Object::GetLoadedObjectCount());
            EXPECT_TRUE(UnloadGameObjectHierarchy(*chain));
            EXPECT_EQ(0u, Object::GetLoadedObjectCount());
        });
}
} // namespace
