/*
 * Checks CloneObject and InstantiateObject on the Cloning fixture's chain Root, Middle and Leaf,
 * each holding a LinkComponent. The tests clone a component, a game object or an asset, alone or
 * under a parent. They then read the copies' names, parents, shared transform hierarchy and its
 * depth-first thread, poses, awake calls, hide flags, references and change-system interest. Other
 * tests check the failing paths: running out of instance IDs part way leaves no object, child or
 * held lock behind, and a parent that is being destroyed is refused with an error while the copy
 * becomes a root.
 */
#include "runtime/gamecode/CloneObject.h"

#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/gamecode/tests/CloningTestFixture.h"
#include "runtime/gamecode/tests/LifecycleTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <climits>
#include <cmath>
#include <thread>

namespace
{
using plenxtest::Cloning;
using plenxtest::LifecycleTest;

TEST_F(Cloning, AComponentClonesItsGameObjectsHierarchyWithReferencesRemapped)
{
    // Cloning Middle's component copies Middle and Leaf and returns the copy of the component that
    // was passed in.
    Object* copy = CloneObject(*m_MiddleLink);
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(TypeOf<LinkComponent>(), copy->GetType());
    LinkComponent& link = *static_cast<LinkComponent*>(copy);
    GameObject& go = link.GetGameObject();
    EXPECT_STREQ("Middle(Clone)", go.GetName());
    EXPECT_NE(m_Middle, &go);
    EXPECT_EQ(nullptr, T(&go).GetParent());
    ASSERT_EQ(1, T(&go).GetChildrenCount());
    // Only the top copy gets the (Clone) suffix.
    GameObject& leaf = *T(&go).GetChild(0).GetGameObjectPtr();
    EXPECT_STREQ("Leaf", leaf.GetName());
    EXPECT_NE(m_Leaf, &leaf);
    EXPECT_EQ(2u, T(&go).GetHierarchyCount());

    LinkComponent* leafLink = leaf.QueryComponent<LinkComponent>();
    ASSERT_NE(nullptr, leafLink);
    EXPECT_EQ(7, link.m_Value);
    EXPECT_EQ(9, leafLink->m_Value);
    // Inside the copied set: the copies. Outside: the original.
    EXPECT_EQ(leafLink->GetInstanceID(), link.m_Target.GetInstanceID());
    EXPECT_EQ(go.GetInstanceID(), leafLink->m_Target.GetInstanceID());
    EXPECT_EQ(m_Root->GetInstanceID(), link.m_Other.GetInstanceID());
    // The source is untouched.
    EXPECT_EQ(m_LeafLink->GetInstanceID(), m_MiddleLink->m_Target.GetInstanceID());
    // Root still counts its 3 transforms.
    EXPECT_EQ(3u, T(m_Root).GetHierarchyCount());
    EXPECT_TRUE(go.IsActive());
    DestroyObjectHighLevel(&go);
}

// Every copy is awakened once as created from code, after all of them hold their data.
TEST_F(Cloning, CopiesAwakenTogetherWithTheirDataInPlace)
{
    m_Leaf->SetHideFlags(kHideInHierarchy);
    int awakened = 0;
    // Runs inside each copy's awake: the target it reads is already the leaf copy holding 9, so
    // all data is in place before any awake.
    LinkComponent::s_OnAwake = [&](LinkComponent& link)
    {
        ++awakened;
        EXPECT_EQ(kInstantiateOrCreateFromCodeAwakeFromLoad, link.m_LastAwakeMode);
        const LinkComponent* target = dynamic_cast<const LinkComponent*>(static_cast<Object*>(link.m_Target));
        if (target != nullptr)
        {
            EXPECT_EQ(9, target->m_Value);
        }
    };
    Object* copy = CloneObject(*m_Middle);
    LinkComponent::s_OnAwake = nullptr;
    ASSERT_NE(nullptr, copy);
    // Two awakes, for Middle's link and Leaf's link.
    EXPECT_EQ(2, awakened);
    GameObject& go = *static_cast<GameObject*>(copy);
    GameObject& leaf = *T(&go).GetChild(0).GetGameObjectPtr();
    // The source leaf hides in the hierarchy; its copy does not.
    EXPECT_EQ(kHideFlagsNone, leaf.GetHideFlags());
    EXPECT_EQ(kHideFlagsNone, leaf.QueryComponent<LinkComponent>()->GetHideFlags());
    DestroyObjectHighLevel(&go);
}

TEST_F(Cloning, UnderAParentTheCopyIsTheLastChildAndTheHierarchyGrows)
{
    GameObject* parent = MakeGameObject("Parent");
    // A lone parent starts with room for one transform.
    EXPECT_EQ(1u, T(parent).GetHierarchyCapacity());
    Object* copy = CloneObject(*m_Root, T(parent), false);
    ASSERT_NE(nullptr, copy);
    GameObject& go = *static_cast<GameObject*>(copy);
    EXPECT_STREQ("Root(Clone)", go.GetName());
    EXPECT_EQ(&T(parent), T(&go).GetParent());
    // The parent plus three copies gives a count of 4, and the capacity has grown to 8.
    EXPECT_EQ(8u, T(parent).GetHierarchyCapacity());
    EXPECT_EQ(4u, T(parent).GetHierarchyCount());
    // The deepest copy shares the parent's hierarchy, so the copies joined it rather than keeping
    // their own.
    EXPECT_EQ(T(parent).GetTransformHierarchy(), T(&go).GetChild(0).GetChild(0).GetTransformHierarchy());
    // The thread runs through the copies in depth-first order after the parent.
    const TransformHierarchy& h = *T(parent).GetTransformHierarchy();
    // Slot 0 is the parent; following nextIndex visits the copy, its child and its grandchild,
    // then -1 ends the thread.
    std::int32_t slot = h.nextIndex[0];
    EXPECT_EQ(&T(&go), h.transforms[slot]);
    slot = h.nextIndex[slot];
    EXPECT_EQ(&T(&go).GetChild(0), h.transforms[slot]);
    slot = h.nextIndex[slot];
    EXPECT_EQ(&T(&go).GetChild(0).GetChild(0), h.transforms[slot]);
    EXPECT_EQ(-1, h.nextIndex[slot]);

    // Cloning Leaf alone adds one transform, and that copy goes after the existing child.
    Object* second = CloneObject(*m_Leaf, T(parent), false);
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(2, T(parent).GetChildrenCount());
    EXPECT_EQ(&T(static_cast<GameObject*>(second)), &T(parent).GetChild(1));
    EXPECT_EQ(5u, T(parent).GetHierarchyCount());
    DestroyObjectHighLevel(parent);

    // Into the source's own hierarchy.
    Object* sibling = CloneObject(*m_Leaf, T(m_Middle), false);
    ASSERT_NE(nullptr, sibling);
    ASSERT_EQ(2, T(m_Middle).GetChildrenCount());
    EXPECT_EQ(&T(static_cast<GameObject*>(sibling)), &T(m_Middle).GetChild(1));
    EXPECT_EQ(4u, T(m_Root).GetHierarchyCount());
    const TransformHierarchy& own = *T(m_Root).GetTransformHierarchy();
    const Transform* expected[] = {&T(m_Root), &T(m_Middle), &T(m_Leaf), &T(static_cast<GameObject*>(sibling))};
    slot = 0;
    for (const Transform* t : expected)
    {
        ASSERT_NE(-1, slot);
        EXPECT_EQ(t, own.transforms[slot]);
        // Each transform's stored index matches the slot through which the thread reached it.
        EXPECT_EQ(slot, t->GetTransformHierarchyIndex());
        slot = own.nextIndex[slot];
    }
    EXPECT_EQ(-1, slot);
}

// A clone that runs out of run-time instance IDs part way through fails whole: no copy is
// left, the parent's hierarchy is as before and the object-creation lock is free again.
TEST_F(Cloning, RunningOutOfInstanceIDsLeavesNoPartialCopy)
{
    GameObject* parent = MakeGameObject("Parent");
    const std::int64_t counter = Object::GetLowestInstanceIDCounter();
    dynamic_array<Object*> before(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Object>(), before);
    // The hierarchy below the root holds nine objects: three game objects, their transforms
    // and their link components.
    for (int left : {0, 1, 4, 8})
        for (bool underParent : {false, true})
        {
            SCOPED_TRACE(testing::Message() << left << " IDs left, " << (underParent ? "under a parent" : "a root"));
            Object::SetLowestInstanceIDCounter(std::int64_t(INT_MIN) + 2 * left);
            EXPECT_LOG(kLogTypeError, "Every run-time instance ID has been handed out");
            EXPECT_EQ(nullptr, underParent ? CloneObject(*m_Root, T(parent), false) : CloneObject(*m_Root));

            dynamic_array<Object*> after(kMemTempAlloc);
            Object::FindObjectsOfType(TypeOf<Object>(), after);
            // No object was left behind, and the parent gained neither a child nor a hierarchy
            // slot.
            EXPECT_EQ(before.size(), after.size());
            EXPECT_EQ(0, T(parent).GetChildrenCount());
            EXPECT_EQ(1u, T(parent).GetHierarchyCount());
            bool locked = false;
            // Tried from another thread, so a lock still held by this thread shows up as taken.
            std::thread other(
                [&]
                {
                    locked = gCreateObjectMutex.TryLock();
                    if (locked)
                        gCreateObjectMutex.Unlock();
                });
            other.join();
            EXPECT_TRUE(locked);
        }
    // With the counter restored the same clone succeeds: the parent plus three copies.
    Object::SetLowestInstanceIDCounter(counter);
    Object* copy = CloneObject(*m_Root, T(parent), false);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(4u, T(parent).GetHierarchyCount());
    DestroyObjectHighLevel(parent);
}

TEST_F(Cloning, UnderAParentTheCopyKeepsTheWorldOrTheLocalPose)
{
    GameObject* parent = MakeGameObject("Parent");
    T(parent).SetPosition(Vector3f(100.0f, 0.0f, 0.0f));
    T(m_Root).SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    T(m_Middle).SetLocalPosition(Vector3f(0.0f, 5.0f, 0.0f));
    struct Case
    {
        bool worldPositionStays;
        Vector3f expected;
    };
    // Middle's world position is Root's (1,2,3) plus (0,5,0), so (1,7,3). Keeping the world pose
    // leaves it there; keeping the local pose puts (0,5,0) under the parent at (100,0,0), which
    // gives (100,5,0).
    const Case cases[] = {{true, Vector3f(1.0f, 7.0f, 3.0f)}, {false, Vector3f(100.0f, 5.0f, 0.0f)}};
    for (const Case& c : cases)
    {
        Object* copy = CloneObject(*m_Middle, T(parent), c.worldPositionStays);
        ASSERT_NE(nullptr, copy);
        const Vector3f position = T(static_cast<GameObject*>(copy)).GetPosition();
        EXPECT_NEAR(c.expected.x, position.x, 1e-4f) << c.worldPositionStays;
        EXPECT_NEAR(c.expected.y, position.y, 1e-4f) << c.worldPositionStays;
        EXPECT_NEAR(c.expected.z, position.z, 1e-4f) << c.worldPositionStays;
    }
    DestroyObjectHighLevel(parent);
}

TEST_F(Cloning, InstantiatePlacesTheCopyInWorldSpace)
{
    GameObject* parent = MakeGameObject("Parent");
    T(parent).SetPosition(Vector3f(0.0f, 10.0f, 0.0f));
    const Quaternionf rotation = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.0f);
    // The same position and rotation, once as a root and once under a parent at y = 10.
    Object* roots[] = {InstantiateObject(*m_MiddleLink, Vector3f(4.0f, 5.0f, 6.0f), rotation),
                       InstantiateObject(*m_MiddleLink, T(parent), Vector3f(4.0f, 5.0f, 6.0f), rotation)};
    for (Object* copy : roots)
    {
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(TypeOf<LinkComponent>(), copy->GetType());
        const Transform& t = T(&OwnerOf(copy));
        // y is 5 both times, so the position is in world space even under the parent.
        EXPECT_NEAR(5.0f, t.GetPosition().y, 1e-4f);
        EXPECT_NEAR(rotation.y, t.GetRotation().y, 1e-4f);
    }
    EXPECT_EQ(nullptr, T(&OwnerOf(roots[0])).GetParent());
    EXPECT_EQ(&T(parent), T(&OwnerOf(roots[1])).GetParent());
    DestroyObjectHighLevel(&OwnerOf(roots[0]));
    DestroyObjectHighLevel(parent);
}

TEST_F(Cloning, AParentBeingDestroyedIsRefusedAndTheCopyBecomesARoot)
{
    GameObject* parent = MakeGameObject("Parent");
    Add<LinkComponent>(parent);
    int copyID = 0;
    LinkComponent::s_OnWillDestroy = [&](LinkComponent& dying)
    {
        // Acts only for the parent's own component, and only once.
        if (&dying.GetGameObject() != parent || copyID != 0)
            return;
        // Made while the parent is being destroyed: the copy gets no parent, so it outlives the
        // destruction.
        Object* copy = InstantiateObject(*m_Leaf, T(parent), Vector3f::zero, Quaternionf::identity());
        ASSERT_NE(nullptr, copy);
        copyID = copy->GetInstanceID();
        EXPECT_EQ(nullptr, T(static_cast<GameObject*>(copy)).GetParent());
    };
    EXPECT_LOG(kLogTypeError, "Cannot instantiate objects with a parent which is being destroyed. New object will be "
                              "created without a parent.");
    DestroyObjectHighLevel(parent);
    LinkComponent::s_OnWillDestroy = nullptr;
    ASSERT_TRUE(IsAlive(copyID));
    DestroyObjectHighLevel(Object::IDToPointer(copyID));
}

TEST_F(Cloning, CopiesWatchOnlyTheRectTransformAndHasChangedSystems)
{
    TransformChangeDispatch& dispatch = *TransformChangeDispatch::gTransformChangeDispatch;
    // A system other than the rect-transform and has-changed ones, made interested in Middle.
    TransformChangeSystemHandle other = dispatch.RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    ASSERT_GE(other, 0);
    dispatch.SetSystemInterested(T(m_Middle).GetTransformAccess(), other, true);
    // With the source's flag cleared, the copy's flag reading true shows it was set rather than
    // copied.
    T(m_Middle).SetHasChangedDeprecated(false);

    Object* copy = CloneObject(*m_Middle);
    ASSERT_NE(nullptr, copy);
    const Transform& t = T(static_cast<GameObject*>(copy));
    // The copy drops the other system's interest but still watches has-changed.
    EXPECT_FALSE(TransformChangeDispatch::GetSystemInterested(t.GetTransformAccess(), other));
    EXPECT_TRUE(TransformChangeDispatch::GetSystemInterested(t.GetTransformAccess(), gHasChangedDeprecatedSystem));
    EXPECT_TRUE(t.GetHasChangedDeprecated());
    EXPECT_TRUE(TransformChangeDispatch::GetSystemInterested(T(m_Middle).GetTransformAccess(), other));
    dispatch.UnregisterSystem(other);
    DestroyObjectHighLevel(copy);
}

TEST_F(Cloning, AnAssetIsCopiedAlone)
{
    Object* material = plenxtest::ProduceEngineObject("Material");
    material->SetName("Stone");
    m_RootLink->m_Target = material;
    // An asset clones alone; references to it elsewhere stay on the original.
    Object* copy = CloneObject(*material);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(plenxtest::EngineType("Material"), copy->GetType());
    EXPECT_NE(material, copy);
    EXPECT_STREQ("Stone(Clone)", copy->GetName());
    EXPECT_EQ(material->GetInstanceID(), m_RootLink->m_Target.GetInstanceID());

    LinkComponent* loose = Object::Produce<LinkComponent>();
    loose->m_Target = material;
    // A loose component clones alone; its material lies outside the copied set, so the reference
    // stays on the original.
    Object* looseCopy = CloneObject(*loose);
    ASSERT_NE(nullptr, looseCopy);
    EXPECT_EQ(material->GetInstanceID(), static_cast<LinkComponent*>(looseCopy)->m_Target.GetInstanceID());
    DestroySingleObject(looseCopy);
    DestroySingleObject(loose);

    // A game object without a transform is copied alone with its properties.
    GameObject* bare = Object::Produce<GameObject>();
    bare->SetName("Bare");
    bare->SetLayer(3);
    Object* bareCopy = CloneObject(*bare);
    ASSERT_NE(nullptr, bareCopy);
    EXPECT_STREQ("Bare(Clone)", bareCopy->GetName());
    EXPECT_EQ(3u, static_cast<GameObject*>(bareCopy)->GetLayer());
    DestroyObjectHighLevel(bareCopy);
    DestroyObjectHighLevel(bare);
    DestroySingleObject(copy);
    DestroySingleObject(material);
}
} // namespace
