/*
 * Exercises the Transform component inside the object model and checks each result against an
 * independent reference. Game objects are built through the fixture's Make, which records every
 * object in m_Objects so that TearDown can destroy whatever a test leaves behind; tests that
 * destroy objects themselves erase them from that set first. Two free callbacks fill global logs
 * that the tests compare against expected sequences: Record logs the structural messages, and
 * RecordDispatch logs hierarchy-system dispatches. Tree state is checked in two ways: against the
 * slot block, using CheckTreeInvariants on top of CheckBlockInvariants, and against plain
 * recursion over the parent objects, using NaiveWorldMatrix and NaiveIsActive.
 */
#include "runtime/transform/Transform.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/transform/tests/TransformTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/serialize/GenerateTypeTreeTransfer.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/serialize/TypeTree.h"
#include "runtime/transform/TransformPath.h"
#include "runtime/transform/TransformSpatial.h"
#include "runtime/transform/tests/TransformTestUtilities.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace transformtest;

namespace
{
// A component that records the structural messages its game object receives.
class MessageRecorder : public Plenx::Component
{
    PLX_DECLARE_OBJECT(MessageRecorder, Plenx::Component)
    MessageRecorder(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}
};

// Global because Record is registered with a null user pointer and has nowhere else to write.
// TearDown clears it, and tests clear it again just before the action whose messages they compare.
std::vector<std::string> s_Messages;

// Builds entries such as "OnTransformParentChanged child" from the message name and the receiver's
// name. The cast is sound because Record is registered only for the MessageRecorder type.
void Record(void* receiver, int messageID, MessageData&)
{
    const MessageIdentifier& message = MessageHandler::MessageIDToMessageIdentifier(messageID);
    s_Messages.push_back(std::string(message.name) + " " + static_cast<MessageRecorder*>(receiver)->GetName());
}
} // namespace

PLX_IMPLEMENT_CLASS(MessageRecorder, 100900, kClassNoFlags)

namespace
{
// Adds the recorder class and its message callbacks on top of the transform-aware object model
// fixture. It also owns every game object made through Make.
class TransformTest : public plenxtest::TransformObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<MessageRecorder>(); }
    void RegisterMessageCallbacks() override
    {
        // Only these three structural messages are hooked, so s_Messages never holds any other
        // kind of entry.
        for (const MessageIdentifier* message :
             {&kBeforeTransformParentChanged, &kTransformParentChanged, &kTransformChildrenChanged})
            MessageHandler::Get().RegisterMessageCallback(TypeOf<MessageRecorder>(), *message, Record, nullptr);
    }
    // Destroys every object still listed in m_Objects before the base teardown runs. An object
    // destroyed elsewhere but left in the set would be destroyed a second time here.
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectAndComponents(go);
        m_Objects.clear();
        // Clearing the log here keeps entries from one test out of the next test's comparisons.
        s_Messages.clear();
        plenxtest::ObjectModelTest::TearDown();
    }

    // An active game object with a transform (and a recorder when asked).
    GameObject* Make(const char* name, bool recorder = false)
    {
        GameObject* go = Object::Produce<GameObject>();
        go->SetName(name);
        // The Transform is added before any recorder, so it is always the game object's first
        // component.
        go->AddComponentInternal(Object::Produce<Transform>());
        if (recorder)
            go->AddComponentInternal(Object::Produce<MessageRecorder>());
        go->Activate();
        m_Objects.insert(go);
        return go;
    }
    // Dereferences QueryTransform unchecked, so it is only used on objects that have a transform.
    static Transform& T(GameObject* go) { return *go->QueryTransform(); }

    static void DestroyObjectAndComponents(GameObject* go)
    {
        // Components are destroyed from last to first, and the game object itself is destroyed
        // after them.
        for (int i = go->GetComponentCount(); i-- > 0;)
            DestroySingleObject(go->GetComponentPtrAtIndex(i));
        DestroySingleObject(go);
    }

    // The whole subtree goes away the way a destroyed game object hierarchy does.
    void DestroyHierarchy(GameObject* go)
    {
        // The subtree is collected before the release, while the children links still describe it.
        std::vector<GameObject*> subtree;
        CollectSubtree(T(go), subtree);
        // The order here is deactivate, release the subtree from its parent, announce destruction
        // for every member, then destroy. The dispatch test performs the same sequence by hand.
        go->Deactivate(kDeactivateDestroyingGameObject);
        T(go).RemoveFromParent(Transform::kReleaseSubtree);
        for (GameObject* member : subtree)
            member->WillDestroyGameObject();
        for (GameObject* member : subtree)
        {
            m_Objects.erase(member);
            DestroyObjectAndComponents(member);
        }
    }

    // Recursive preorder over the children links; the first entry is t's own game object.
    static void CollectSubtree(Transform& t, std::vector<GameObject*>& out)
    {
        out.push_back(t.GetGameObjectPtr());
        for (int i = 0; i < t.GetChildrenCount(); ++i)
            CollectSubtree(t.GetChild(i), out);
    }

    std::set<GameObject*> m_Objects;
};

// The block invariants plus the links between slots and Transform objects.
std::string CheckTreeInvariants(Transform& root)
{
    // Requires the root that owns slot 0. Every slot in the block is then matched to a Transform
    // object and checked against its children list.
    TransformHierarchy& h = *root.GetTransformHierarchy();
    if (root.GetTransformHierarchyIndex() != 0 || root.GetParent() != nullptr)
        return "the root does not own slot 0";
    std::string blockError = CheckBlockInvariants(h);
    if (!blockError.empty())
        return blockError;
    // The thread is the preorder of the children links.
    std::vector<Transform*> preorder;
    // Children are pushed in reverse so they pop in order, which makes the result the same
    // preorder that the thread of nextIndex links should follow.
    std::vector<Transform*> stack{&root};
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        preorder.push_back(t);
        for (int i = t->GetChildrenCount(); i-- > 0;)
        {
            if (t->GetChild(i).GetParent() != t)
                return "a child names another parent";
            stack.push_back(&t->GetChild(i));
        }
    }
    std::size_t i = 0;
    // Walks the thread from slot 0 and advances i in step with it. The i-th thread slot must hold
    // the i-th transform in preorder, and that transform must point back at the same block and
    // slot.
    for (int slot = 0; slot != -1; slot = h.nextIndex[slot], ++i)
    {
        if (i >= preorder.size() || h.transforms[slot] != preorder[i])
            return "thread order differs from the children order at " + std::to_string(i);
        Transform* t = preorder[i];
        if (t->GetTransformHierarchy() != &h || t->GetTransformHierarchyIndex() != slot)
            return "a transform does not point at its slot";
        const int expectedParent = t->GetParent() ? t->GetParent()->GetTransformHierarchyIndex() : -1;
        if (h.parentIndex[slot] != expectedParent)
            return "parentIndex differs from the parent's slot";
        // deepChildCount counts the slot itself. A leaf must therefore have 1, matching
        // CountNodesDeep.
        if (static_cast<int>(h.deepChildCount[slot]) != t->CountNodesDeep())
            return "deepChildCount differs from the subtree size";
    }
    // A thread shorter than the preorder leaves i below its size, so some transforms were never
    // reached.
    return i == preorder.size() ? std::string() : "the thread misses transforms";
}

// Copies the public getters into a TransformTRS, storing the quaternion as x, y, z, w, which is
// the order LevelMatrixReference reads from q[0..3].
Matrix4d LocalMatrix(const Transform& t)
{
    TransformTRS trs;
    const Vector3f p = t.GetLocalPosition(), s = t.GetLocalScale();
    const Quaternionf q = t.GetLocalRotation();
    for (int k = 0; k < 3; ++k)
    {
        trs.t[k] = p[k];
        trs.s[k] = s[k];
    }
    trs.q[0] = q.x;
    trs.q[1] = q.y;
    trs.q[2] = q.z;
    trs.q[3] = q.w;
    return LevelMatrixReference(trs);
}

// World matrix by recursion over the parent objects, not the slots.
Matrix4d NaiveWorldMatrix(const Transform& t)
{
    // World equals the parent's world times the local matrix, computed in double precision. It
    // ignores the slot block entirely, so it gives an independent check on the engine's walk.
    return t.GetParent() ? Multiply(NaiveWorldMatrix(*t.GetParent()), LocalMatrix(t)) : LocalMatrix(t);
}

// Active means self-active with every ancestor self-active; a null parent ends the recursion.
bool NaiveIsActive(GameObject* go)
{
    Transform* parent = go->QueryTransform()->GetParent();
    return go->IsSelfActive() && (parent == nullptr || NaiveIsActive(parent->GetGameObjectPtr()));
}
} // namespace

TEST_F(TransformTest, RandomEditsKeepEveryHierarchyConsistent)
{
    // The fixed seed makes any failing step reproducible.
    std::mt19937 rng(20261215);
    std::vector<GameObject*> objects;
    auto refill = [&]() {
        // Refills to 40 objects after destructions, so pick never draws from an empty list.
        while (objects.size() < 40)
            objects.push_back(Make("node"));
    };
    refill();
    auto pick = [&]() { return objects[std::uniform_int_distribution<std::size_t>(0, objects.size() - 1)(rng)]; };

    for (int step = 0; step < 3000; ++step)
    {
        // An op of 0 to 3 reparents (four in ten), 4 reorders siblings, 5 toggles activity, 6 sets
        // a random local pose and 7 a world position. An op of 8 destroys a subtree one time in
        // three, and 9 does nothing.
        const int op = std::uniform_int_distribution<int>(0, 9)(rng);
        GameObject* a = pick();
        if (op <= 3)
        {
            // One reparent in six goes to null, which makes a a root.
            GameObject* b = (rng() % 6) == 0 ? nullptr : pick();
            Transform* parent = b ? &T(b) : nullptr;
            const bool keepWorld = rng() % 2;
            // The call may be refused only when the target parent is a itself or one of its
            // descendants.
            const bool expected = parent == nullptr || !Transform::IsChildOrSameTransform(*parent, T(a));
            const Vector3f before = T(a).GetPosition();
            const bool result = T(a).SetParent(parent, keepWorld ? Transform::kKeepWorldPose : Transform::kKeepLocalPose);
            ASSERT_EQ(result, expected || parent == T(a).GetParent()) << step;
            // Deep chains of small scales make the inverse ill-conditioned; the position is
            // checked where the new parent's world scale is reasonable.
            const Vector3f parentScale = parent ? parent->GetWorldScaleLossy() : Vector3f::one;
            // The check uses the smallest absolute axis of the target parent's lossy world scale.
            // For example, a scale of (0.3, -0.2, 1) gives 0.2, so the world position is not
            // checked.
            const bool conditioned = std::min({std::fabs(parentScale.x), std::fabs(parentScale.y),
                                               std::fabs(parentScale.z)}) > 0.25f;
            if (result && keepWorld && conditioned)
            {
                // Relative tolerance: 1e-3 times the larger of 1 and the distance of the old
                // position from the origin.
                ASSERT_LT(Magnitude(T(a).GetPosition() - before), 1e-3f * std::max(1.0f, Magnitude(before))) << step;
            }
        }
        else if (op == 4)
            T(a).SetSiblingIndex(std::uniform_int_distribution<int>(-1, 4)(rng));
        else if (op == 5)
            a->SetSelfActive(rng() % 2);
        else if (op == 6)
            {
            // Magnitudes 0.6 to 1.6 (some negative) keep deep chains well conditioned.
            Vector3f scale = RandomScale(rng);
            for (int k = 0; k < 3; ++k)
                scale[k] = std::copysign(0.6f + (std::fabs(scale[k]) - 0.25f) / 1.75f, scale[k]);
            T(a).SetLocalTRS(RandomPosition(rng), RandomRotation(rng), scale);
        }
        else if (op == 7)
            T(a).SetPosition(RandomPosition(rng));
        else if (op == 8 && (rng() % 3) == 0)
        {
            std::vector<GameObject*> subtree;
            // The subtree list must be taken before destruction so that each destroyed object can
            // be removed from objects. Every member is present there, because objects only ever
            // holds objects made by Make.
            CollectSubtree(T(a), subtree);
            DestroyHierarchy(a);
            for (GameObject* gone : subtree)
                objects.erase(std::find(objects.begin(), objects.end(), gone));
            refill();
        }

        for (GameObject* go : objects)
        {
            Transform& t = T(go);
            // CheckTreeInvariants needs the block owner, so only roots are checked. Every object
            // is still compared against the naive world matrix and activity.
            if (t.GetParent() == nullptr)
            {
                ASSERT_EQ(CheckTreeInvariants(t), "") << "step " << step;
            }
            Matrix4x4f world;
            t.GetLocalToWorldMatrix(world);
            ASSERT_LT(MatrixError(world, NaiveWorldMatrix(t)), 1e-4) << "step " << step;
            ASSERT_EQ(go->IsActive(), NaiveIsActive(go)) << "step " << step;
        }
    }
}

TEST_F(TransformTest, ReparentingNotifiesInOrder)
{
    GameObject* oldParent = Make("old", true);
    GameObject* newParent = Make("new", true);
    GameObject* child = Make("child", true);
    GameObject* grandchild = Make("grandchild", true);
    ASSERT_TRUE(T(child).SetParent(&T(oldParent)));
    ASSERT_TRUE(T(grandchild).SetParent(&T(child)));
    s_Messages.clear();

    // child's root is old at this point, so the target is new. The expected messages are all
    // before-messages in subtree preorder, then all after-messages, then children-changed on the
    // old parent followed by the new one.
    EXPECT_TRUE(T(child).SetParent(&T(child).GetRoot() == &T(oldParent) ? &T(newParent) : nullptr));
    EXPECT_EQ(s_Messages, (std::vector<std::string>{
                              "OnBeforeTransformParentChanged child",
                              "OnBeforeTransformParentChanged grandchild",
                              "OnTransformParentChanged child",
                              "OnTransformParentChanged grandchild",
                              "OnTransformChildrenChanged old",
                              "OnTransformChildrenChanged new",
                          }));

    // The current parent, itself or a descendant: no message.
    s_Messages.clear();
    // child already sits under new, so this call succeeds without sending any message. The next
    // two calls are refused because the target is child itself or its descendant.
    EXPECT_TRUE(T(child).SetParent(&T(newParent)));
    EXPECT_FALSE(T(child).SetParent(&T(child)));
    EXPECT_FALSE(T(child).SetParent(&T(grandchild)));
    EXPECT_TRUE(s_Messages.empty());
}

TEST_F(TransformTest, BlocksFollowTheTree)
{
    GameObject* root = Make("root");
    GameObject* a = Make("a");
    GameObject* b = Make("b");
    TransformHierarchy* rootBlock = T(root).GetTransformHierarchy();
    ASSERT_TRUE(T(a).SetParent(&T(root)));
    EXPECT_EQ(T(a).GetTransformHierarchy(), T(root).GetTransformHierarchy());
    // Growth doubles the needed count.
    EXPECT_EQ(T(root).GetHierarchyCapacity(), 4u);
    EXPECT_NE(T(root).GetTransformHierarchy(), rootBlock);
    ASSERT_TRUE(T(b).SetParent(&T(a)));
    EXPECT_EQ(T(root).GetHierarchyCount(), 3u);

    // Un-parenting makes a block of exactly the subtree size; the old block keeps its size.
    ASSERT_TRUE(T(a).SetParent(nullptr));
    // Un-parenting a gives a fresh block sized to a's two-node subtree. Root's block shrinks in
    // count only.
    EXPECT_EQ(T(a).GetHierarchyCapacity(), 2u);
    EXPECT_EQ(T(root).GetHierarchyCount(), 1u);
    EXPECT_EQ(T(root).GetHierarchyCapacity(), 4u);

    // EnsureCapacityIncrease grows to twice the need only when short.
    T(root).EnsureCapacityIncrease(3);
    EXPECT_EQ(T(root).GetHierarchyCapacity(), 4u);
    T(root).EnsureCapacityIncrease(4);
    EXPECT_EQ(T(root).GetHierarchyCapacity(), 10u);
    EXPECT_EQ(CheckTreeInvariants(T(root)), "");
}

TEST_F(TransformTest, SiblingIndexMovesTheSubtreeRun)
{
    GameObject* root = Make("root");
    GameObject* c[3] = {Make("c0"), Make("c1"), Make("c2")};
    for (GameObject* go : c)
        ASSERT_TRUE(T(go).SetParent(&T(root)));
    GameObject* leaf = Make("leaf");
    ASSERT_TRUE(T(leaf).SetParent(&T(c[0])));

    // -1 moves c0 to the last sibling position. c0's child leaf must move with it as one thread
    // run, which the invariant check confirms.
    T(c[0]).SetSiblingIndex(-1);
    EXPECT_EQ(T(c[0]).GetSiblingIndex(), 2);
    EXPECT_EQ(CheckTreeInvariants(T(root)), "");
    T(c[0]).SetSiblingIndex(0);
    EXPECT_EQ(T(c[0]).GetSiblingIndex(), 0);
    // An index past the end is clamped to the last position, 2.
    T(c[2]).SetSiblingIndex(99);
    EXPECT_EQ(T(c[2]).GetSiblingIndex(), 2);
    EXPECT_EQ(CheckTreeInvariants(T(root)), "");
    EXPECT_EQ(T(root).GetSiblingIndex(), 0);
}

TEST_F(TransformTest, KeepWorldPoseUnderNonUniformScale)
{
    GameObject* parent = Make("parent");
    GameObject* child = Make("child");
    T(parent).SetLocalTRS(Vector3f(1, 2, 3), Normalize(Quaternionf(0.2f, 0.1f, 0, 1)), Vector3f(2, 0.5f, 1));
    T(child).SetLocalTRS(Vector3f(4, 0, 1), Normalize(Quaternionf(0, 0.3f, 0.1f, 1)), Vector3f(1, 1, 3));
    const Vector3f position = T(child).GetPosition();
    const Quaternionf rotation = T(child).GetRotation();
    ASSERT_TRUE(T(child).SetParent(&T(parent), Transform::kKeepWorldPose));
    EXPECT_LT(Magnitude(T(child).GetPosition() - position), 1e-5f);
    // The rotations are compared by the absolute dot product, because q and -q describe the same
    // rotation.
    EXPECT_GT(std::fabs(Dot(T(child).GetRotation(), rotation)), 1 - 1e-6f);

    const Vector3f local = T(child).GetLocalPosition();
    ASSERT_TRUE(T(child).SetParent(nullptr, Transform::kKeepLocalPose));
    // With kKeepLocalPose the local position survives bit for bit.
    EXPECT_EQ(T(child).GetLocalPosition(), local);
}

TEST_F(TransformTest, ActivationFollowsTheParent)
{
    GameObject* parent = Make("parent");
    GameObject* child = Make("child");
    ASSERT_TRUE(T(child).SetParent(&T(parent)));
    parent->SetSelfActive(false);
    EXPECT_FALSE(child->IsActive());
    // An inactive object must also leave the active list, not just report IsActive as false.
    EXPECT_FALSE(child->GetActiveListNode().IsInList());
    child->SetSelfActive(true);
    EXPECT_FALSE(child->IsActive());
    parent->SetSelfActive(true);
    EXPECT_TRUE(child->IsActive());
    EXPECT_TRUE(child->GetActiveListNode().IsInList());

    // Moving an active object under an inactive parent deactivates it.
    GameObject* inactive = Make("inactive");
    inactive->SetSelfActive(false);
    ASSERT_TRUE(T(child).SetParent(&T(inactive)));
    EXPECT_FALSE(child->IsActive());
    EXPECT_FALSE(child->GetActiveListNode().IsInList());
}

TEST_F(TransformTest, DamagedLoadedLinksAreRefusedWithoutLooping)
{
    // Parent links that form a cycle.
    Transform* a = Object::Produce<Transform>();
    Transform* b = Object::Produce<Transform>();
    // Links are set directly, the way loaded data arrives, so a and b name each other both as
    // parent and as child.
    a->SetParentInternal(b);
    b->SetParentInternal(a);
    a->GetChildrenInternal().push_back(b);
    b->GetChildrenInternal().push_back(a);
    EXPECT_LOG(kLogTypeError, "cycle in its parent links");
    // Awakening a logs the cycle and makes a a root, with b staying as its child.
    a->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(CheckTreeInvariants(*a), "");

    // A child listed by two parents belongs to the one it names.
    Transform* p = Object::Produce<Transform>();
    Transform* q = Object::Produce<Transform>();
    Transform* c = Object::Produce<Transform>();
    // c names p as its parent, p lists c once and q lists c twice, while p itself is q's child.
    // Two errors are expected. Afterwards q keeps only p, and the block holds q, p and c.
    c->SetParentInternal(p);
    p->GetChildrenInternal().push_back(c);
    q->GetChildrenInternal().push_back(c);
    q->GetChildrenInternal().push_back(c);
    p->SetParentInternal(q);
    q->GetChildrenInternal().push_back(p);
    EXPECT_LOG(kLogTypeError, "another parent or is listed twice");
    EXPECT_LOG(kLogTypeError, "another parent or is listed twice");
    c->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(q->GetChildrenCount(), 1);
    EXPECT_EQ(CheckTreeInvariants(*q), "");
    EXPECT_EQ(q->GetHierarchyCount(), 3u);

    // A transform whose parents lead into a cycle it is not part of is cut off the cycle;
    // the cycle's own members are cut when they are built.
    Transform* tail = Object::Produce<Transform>();
    Transform* u = Object::Produce<Transform>();
    Transform* v = Object::Produce<Transform>();
    // tail hangs off the u and v cycle without being part of it. Awakening tail cuts only tail
    // free, and u keeps v as its one child. v's own awakening later breaks the cycle into a
    // two-node tree.
    tail->SetParentInternal(u);
    u->SetParentInternal(v);
    v->SetParentInternal(u);
    u->GetChildrenInternal().push_back(tail);
    u->GetChildrenInternal().push_back(v);
    v->GetChildrenInternal().push_back(u);
    EXPECT_LOG(kLogTypeError, "cycle in its parent links");
    tail->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(tail->GetParent(), nullptr);
    EXPECT_EQ(u->GetChildrenCount(), 1);
    EXPECT_EQ(CheckTreeInvariants(*tail), "");
    EXPECT_LOG(kLogTypeError, "cycle in its parent links");
    v->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(CheckTreeInvariants(v->GetRoot()), "");
    EXPECT_EQ(v->GetRoot().GetHierarchyCount(), 2u);

    // These transforms have no game objects, so they are destroyed directly rather than through
    // DestroyObjectAndComponents.
    for (Transform* t : {b, a, c, p, q, tail, u, v})
        DestroySingleObject(t);
}

TEST_F(TransformTest, GameObjectWithoutLeadingTransformIsHandled)
{
    // A game object whose only component is a recorder has no transform at all. Activation and
    // deactivation still have to work on it.
    GameObject* go = Object::Produce<GameObject>();
    go->AddComponentInternal(Object::Produce<MessageRecorder>());
    go->Activate();
    EXPECT_TRUE(go->IsActive());
    EXPECT_EQ(go->QueryTransform(), nullptr);
    go->Deactivate(kDeactivateNormal);
    go->SetActiveRecursivelyDeprecated(true);
    EXPECT_TRUE(go->IsActiveIgnoreImplicitPrefab());
    DestroyObjectAndComponents(go);
}

namespace
{
// Global, because the dispatch callbacks receive only the accesses and a count.
std::vector<std::string> s_Dispatches;

// Records the names of the watched transforms each hierarchy system is told about.
template <int kSystem> void RecordDispatch(const TransformAccess* accesses, unsigned count)
{
    std::string entry = std::to_string(kSystem) + ":";
    for (unsigned i = 0; i < count; ++i)
        entry += std::string(" ") + accesses[i].hierarchy->transforms[accesses[i].index]->GetName();
    s_Dispatches.push_back(entry);
}
} // namespace

TEST_F(TransformTest, StructuralChangesDispatchToTheirSystemsInOrder)
{
    TransformHierarchyChangeDispatch& dispatch = *TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch;
    // Each system is registered under a distinct bit, 1, 2, 4 or 8, and these bits label the
    // recorded entries.
    TransformHierarchyChangeSystemHandle moved = dispatch.RegisterSystem(1, RecordDispatch<1>);
    TransformHierarchyChangeSystemHandle children = dispatch.RegisterSystem(2, RecordDispatch<2>);
    TransformHierarchyChangeSystemHandle parent = dispatch.RegisterSystem(4, RecordDispatch<4>);
    TransformHierarchyChangeSystemHandle dying = dispatch.RegisterSystem(8, RecordDispatch<8>);
    GameObject* root = Make("root");
    GameObject* a = Make("a");
    GameObject* b = Make("b");
    GameObject* child = Make("child");
    GameObject* other = Make("other");
    ASSERT_TRUE(T(a).SetParent(&T(root)));
    ASSERT_TRUE(T(b).SetParent(&T(root)));
    ASSERT_TRUE(T(child).SetParent(&T(a)));
    // Every transform is marked interested in every system, so each dispatch lists all of the
    // transforms it concerns.
    for (GameObject* go : {root, a, b, child, other})
        for (TransformHierarchyChangeSystemHandle handle : {moved, children, parent, dying})
            TransformHierarchyChangeDispatch::SetSystemInterested(T(go).GetTransformAccess(), handle, true);

    // Within one block: the moved subtree's parent changed, then the old parent's chain and
    // the new parent's chain had their children changed.
    s_Dispatches.clear();
    ASSERT_TRUE(T(child).SetParent(&T(b)));
    // Within one block, only the moved one-node subtree gets system 4. Each parent chain reported
    // to system 2 is listed from the parent up to the root.
    EXPECT_EQ(s_Dispatches, (std::vector<std::string>{"4: child", "2: a root", "2: b root"}));

    // Into another block the subtree also moved; the new parent's block grew first.
    s_Dispatches.clear();
    ASSERT_TRUE(T(b).SetParent(&T(other)));
    // Moving b under other crosses blocks. other's block growth is reported first, then the moved
    // subtree in preorder to systems 1 and 4, then the old chain and the new chain.
    EXPECT_EQ(s_Dispatches,
              (std::vector<std::string>{"1: other", "1: b child", "4: b child", "2: root", "2: other"}));

    // A sibling-order change concerns the parent's chain only.
    s_Dispatches.clear();
    ASSERT_TRUE(T(a).SetParent(&T(other)));
    // Cleared again after setting up, so only the sibling change itself is compared.
    s_Dispatches.clear();
    T(a).SetSiblingIndex(0);
    EXPECT_EQ(s_Dispatches, (std::vector<std::string>{"2: other"}));

    // Releasing a subtree announces it while it is intact, then the parent's chain.
    s_Dispatches.clear();
    std::vector<GameObject*> subtree;
    CollectSubtree(T(b), subtree);
    T(b).RemoveFromParent(Transform::kReleaseSubtree);
    // The released subtree is announced to system 8 before the parent's chain is. other keeps only
    // itself and a, giving a count of 2.
    EXPECT_EQ(s_Dispatches, (std::vector<std::string>{"8: b child", "2: other"}));
    EXPECT_EQ(T(other).GetHierarchyCount(), 2u);
    // The released objects are destroyed in the same sequence DestroyHierarchy uses, and removed
    // from m_Objects so TearDown does not destroy them again.
    for (GameObject* go : subtree)
    {
        go->WillDestroyGameObject();
        m_Objects.erase(go);
        DestroyObjectAndComponents(go);
    }
    // The dispatcher is global, so leaving these systems registered would call into the next
    // tests.
    for (TransformHierarchyChangeSystemHandle* handle : {&moved, &children, &parent, &dying})
        dispatch.UnregisterSystem(*handle);
}

TEST_F(TransformTest, RectTransformsKeepTheirWorldPoseThroughTheHooks)
{
    GameObject* canvas = Make("canvas");
    T(canvas).SetLocalScale(Vector3f(2, 2, 2));
    GameObject* panel = Object::Produce<GameObject>();
    panel->AddComponentInternal(Object::Produce<UI::RectTransform>());
    panel->Activate();
    m_Objects.insert(panel);
    // Set before parenting, so (4, 0, 0) is also the panel's world position. Under the canvas's
    // scale of 2, that world position becomes a local position of 2.
    T(panel).SetLocalPosition(Vector3f(4, 0, 0));
    ASSERT_TRUE(T(panel).SetParent(&T(canvas)));
    EXPECT_EQ(T(panel).GetPosition(), Vector3f(4, 0, 0));
    EXPECT_EQ(T(panel).GetLocalPosition(), Vector3f(2, 0, 0));

    GameObject* copy = Make("copy");
    // The copy gets the panel's world position as its own, and the panel's lossy world scale as
    // its local scale.
    CopyWorldSpaceTransformDataWithoutNotifications(*panel, *copy);
    EXPECT_EQ(T(copy).GetPosition(), Vector3f(4, 0, 0));
    EXPECT_EQ(T(copy).GetLocalScale(), T(panel).GetWorldScaleLossy());
}

TEST_F(TransformTest, UnlinkingForDestructionLeavesNoLinkToTheDestroyed)
{
    // root / doomed / {gone / leaf, spared}: the transform "doomed" goes with its children,
    // but "spared" is not being destroyed.
    GameObject* root = Make("root");
    GameObject* doomed = Make("doomed");
    GameObject* gone = Make("gone");
    GameObject* leaf = Make("leaf");
    GameObject* spared = Make("spared");
    ASSERT_TRUE(T(doomed).SetParent(&T(root)));
    ASSERT_TRUE(T(gone).SetParent(&T(doomed)));
    ASSERT_TRUE(T(leaf).SetParent(&T(gone)));
    ASSERT_TRUE(T(spared).SetParent(&T(doomed)));
    T(spared).SetPosition(Vector3f(1, 2, 3));
    TransformHierarchy* block = T(root).GetTransformHierarchy();

    // Only doomed, gone and leaf are marked for destruction; spared is not.
    for (GameObject* go : {doomed, gone, leaf})
    {
        go->Deactivate(kDeactivateDestroyingGameObject);
        go->WillDestroyGameObject();
    }
    // After the unlink, root has no children and no slot refers to any of the four transforms.
    T(doomed).RemoveFromParent(Transform::kUnlinkOnly);

    EXPECT_EQ(T(root).GetChildrenCount(), 0);
    EXPECT_EQ(T(root).GetHierarchyCount(), 1u);
    EXPECT_EQ(CheckTreeInvariants(T(root)), "");
    for (std::uint32_t slot = 0; slot < block->capacity; ++slot)
        for (GameObject* go : {doomed, gone, leaf, spared})
            EXPECT_NE(block->transforms[slot], &T(go)) << slot;
    EXPECT_EQ(T(doomed).GetChildrenCount(), 0);
    EXPECT_EQ(T(doomed).GetTransformHierarchy(), nullptr);
    EXPECT_EQ(T(gone).GetParent(), nullptr);
    EXPECT_EQ(T(gone).GetTransformHierarchy(), nullptr);
    // The survivor keeps its live pose in a block of its own.
    EXPECT_EQ(T(spared).GetParent(), nullptr);
    EXPECT_EQ(CheckTreeInvariants(T(spared)), "");
    EXPECT_EQ(T(spared).GetPosition(), Vector3f(1, 2, 3));

    // A root unlinked the same way frees its block.
    GameObject* top = Make("top");
    GameObject* child = Make("child");
    ASSERT_TRUE(T(child).SetParent(&T(top)));
    // Here only the child is marked for destruction. Unlinking the root top still leaves both
    // transforms without a block.
    child->WillDestroyGameObject();
    T(top).RemoveFromParent(Transform::kUnlinkOnly);
    EXPECT_EQ(T(top).GetTransformHierarchy(), nullptr);
    EXPECT_EQ(T(child).GetTransformHierarchy(), nullptr);
    EXPECT_EQ(T(child).GetParent(), nullptr);
}

TEST_F(TransformTest, DeepLoadedTreesBuildWithoutRecursion)
{
    // Built on a thread with a small stack: a recursion over a chain this deep would
    // overflow it (the builder touches nothing that belongs to the main thread alone).
    const int kDepth = 20000;
    std::vector<Transform*> chain;
    chain.reserve(kDepth);
    for (int i = 0; i < kDepth; ++i)
    {
        Transform* t = Object::Produce<Transform>();
        // Each link is set on both the child and the parent, the form loaded data takes.
        if (!chain.empty())
        {
            t->SetParentInternal(chain.back());
            chain.back()->GetChildrenInternal().push_back(t);
        }
        chain.push_back(t);
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto build = [](void* leaf) -> void* {
        // The rebuild starts from the leaf, but the whole chain ends up in one block owned by its
        // first node.
        static_cast<Transform*>(leaf)->RebuildTransformHierarchy();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, build, chain.back()), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(chain.front()->GetHierarchyCount(), static_cast<std::uint32_t>(kDepth));
    // A chain's preorder is the chain itself, so the leaf lands in the last slot, kDepth - 1.
    EXPECT_EQ(chain.back()->GetTransformHierarchyIndex(), kDepth - 1);
    EXPECT_EQ(CheckBlockInvariants(*chain.front()->GetTransformHierarchy()), "");
    for (Transform* t : chain)
        DestroySingleObject(t);
}

namespace
{
std::vector<std::uint8_t> WriteTransform(Transform& transform, TransferInstructionFlags flags)
{
    dynamic_array<std::uint8_t> buffer;
    {
        // The writer and cacher live in an inner scope, which ends before the buffer is copied
        // out.
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(flags).InitWrite(cacher);
        transform.VirtualRedirectTransfer(writer);
        EXPECT_TRUE(writer.GetCachedWriter().CompleteWriting());
    }
    return std::vector<std::uint8_t>(buffer.begin(), buffer.end());
}

void ReadTransform(Transform& transform, const std::vector<std::uint8_t>& bytes, TransferInstructionFlags flags)
{
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    MemoryCacheReader cacher(buffer);
    StreamedBinaryRead<false> reader;
    // The reader is given the whole buffer. Reading past its end is reported through
    // OutOfBoundsRead.
    reader.Init(flags).InitRead(cacher, 0, buffer.size());
    transform.VirtualRedirectTransfer(reader);
    EXPECT_FALSE(reader.GetCachedReader().OutOfBoundsRead());
    reader.GetCachedReader().End();
}

std::vector<std::string> FieldsOf(Transform& transform, TransferInstructionFlags flags)
{
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree, flags, &transform, 0);
    transform.VirtualRedirectTransfer(generator);
    std::vector<std::string> fields;
    // Only top-level fields are listed, each as name:type:low byte of its meta flag.
    for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
        fields.push_back(std::string(it.Name()) + ":" + it.Type() + ":" +
                         std::to_string(it.GetNode().m_MetaFlag & 0xFF));
    return fields;
}
} // namespace

TEST_F(TransformTest, StoredFormHoldsTheLivePoseAndTheLinks)
{
    GameObject* parent = Make("parent");
    GameObject* child = Make("child");
    ASSERT_TRUE(T(child).SetParent(&T(parent)));
    // Moved after the serialized copy was last taken.
    T(child).SetLocalTRS(Vector3f(1, 2, 3), Quaternionf(0, 0.6f, 0, 0.8f), Vector3f(2, 2, 2));

    // Field order is fixed, and m_Father comes last. The in-memory form keeps only the three pose
    // fields.
    EXPECT_EQ(FieldsOf(T(child), kNoTransferInstructionFlags),
              (std::vector<std::string>{"m_GameObject:PPtr<GameObject>:65", "m_LocalRotation:Quaternionf:0",
                                        "m_LocalPosition:Vector3f:0", "m_LocalScale:Vector3f:0",
                                        "m_Children:vector:65", "m_Father:PPtr<Transform>:1"}));
    EXPECT_EQ(FieldsOf(T(child), kInMemoryCopy),
              (std::vector<std::string>{"m_LocalRotation:Quaternionf:0", "m_LocalPosition:Vector3f:0",
                                        "m_LocalScale:Vector3f:0"}));

    Transform* copy = Object::Produce<Transform>();
    ReadTransform(*copy, WriteTransform(T(child), kNoTransferInstructionFlags), kNoTransferInstructionFlags);
    EXPECT_EQ(copy->m_LocalPosition, Vector3f(1, 2, 3));
    EXPECT_EQ(copy->m_LocalScale, Vector3f(2, 2, 2));
    EXPECT_EQ(copy->m_LocalRotation.y, 0.6f);
    EXPECT_EQ(copy->GetParent(), &T(parent));
    EXPECT_EQ(copy->GetGameObjectPtr(), child);
    // The father link read from the stream is cleared before the copy is reused by the read
    // further down.
    copy->SetParentInternal(nullptr);

    // A parent's children are read back; a reference to something that is not a transform
    // reads as null. In-memory copies carry no links at all.
    Transform* parentCopy = Object::Produce<Transform>();
    ReadTransform(*parentCopy, WriteTransform(T(parent), kNoTransferInstructionFlags), kNoTransferInstructionFlags);
    ASSERT_EQ(parentCopy->GetChildrenCount(), 1);
    EXPECT_EQ(&parentCopy->GetChild(0), &T(child));
    // Emptied so that the in-memory read can show that it adds no children.
    parentCopy->GetChildrenInternal().clear();
    const std::vector<std::uint8_t> inMemory = WriteTransform(T(parent), kInMemoryCopy);
    ReadTransform(*parentCopy, inMemory, kInMemoryCopy);
    EXPECT_EQ(parentCopy->GetChildrenCount(), 0);
    // Rotation (4 floats), position (3 floats) and scale (3 floats) come to 10 floats, which is 40
    // bytes.
    EXPECT_EQ(inMemory.size(), 40u);
    DestroySingleObject(parentCopy);

    // The father reference (file identifier, then path identifier) made to name a game object.
    std::vector<std::uint8_t> bytes = WriteTransform(T(child), kNoTransferInstructionFlags);
    const std::int32_t notATransform = parent->GetInstanceID();
    // The father reference comes last in the stream. The 4 bytes that start 12 from the end are
    // overwritten with the parent game object's instance ID.
    std::memcpy(&bytes[bytes.size() - 12], &notATransform, sizeof(notATransform));
    ReadTransform(*copy, bytes, kNoTransferInstructionFlags);
    EXPECT_EQ(copy->GetParent(), nullptr);
    DestroySingleObject(copy);
}

TEST_F(TransformTest, ConsistencyRepairDropsBrokenChildLinks)
{
    Transform* parent = Object::Produce<Transform>();
    Transform* mine = Object::Produce<Transform>();
    Transform* foreign = Object::Produce<Transform>();
    Transform* elsewhere = Object::Produce<Transform>();
    Transform* orphan = Object::Produce<Transform>();
    mine->SetParentInternal(parent);
    foreign->SetParentInternal(elsewhere);
    orphan->SetParentInternal(parent);
    // The list becomes mine, null, foreign (which names elsewhere), mine, mine. orphan names
    // parent but is not listed.
    Transform::TransformComList& children = parent->GetChildrenInternal();
    children.push_back(ImmediatePtr<Transform>(mine));
    children.push_back(ImmediatePtr<Transform>(nullptr));
    children.push_back(ImmediatePtr<Transform>(foreign));
    children.push_back(ImmediatePtr<Transform>(mine));
    children.push_back(ImmediatePtr<Transform>(mine));
    // The position holds a NaN and an infinity, and the rotation's length is far from 1.
    parent->m_LocalPosition = Vector3f(std::nanf(""), 1, INFINITY);
    parent->m_LocalRotation = Quaternionf(0, 0, 0, 1e-6f);

    EXPECT_LOG(kLogTypeError, "CheckConsistency: Transform child can't be loaded");
    EXPECT_LOG(kLogTypeError, "CheckConsistency: Transform child has another parent");
    EXPECT_LOG(kLogTypeError, "CheckConsistency: Transform child is linked multiple times to parent; removed "
                              "extraneous links from parent");
    // After both checks, null entries, foreign children and repeated links are dropped and orphan
    // is listed after mine. Non-finite position components become 0, giving (0, 1, 0), and the
    // tiny rotation becomes the identity.
    orphan->CheckConsistency();
    parent->CheckConsistency();
    ASSERT_EQ(parent->GetChildrenCount(), 2);
    EXPECT_EQ(&parent->GetChild(0), mine);
    EXPECT_EQ(&parent->GetChild(1), orphan);
    EXPECT_EQ(parent->m_LocalPosition, Vector3f(0, 1, 0));
    EXPECT_EQ(parent->m_LocalRotation, Quaternionf::identity());

    // The links are cleared before destruction, so no transform still names another while it is
    // being destroyed.
    for (Transform* t : {mine, foreign, orphan})
        t->SetParentInternal(nullptr);
    children.clear();
    for (Transform* t : {parent, mine, foreign, elsewhere, orphan})
        DestroySingleObject(t);
}

TEST_F(TransformTest, PathsNameTransformsByTheirGameObjects)
{
    // top / {a / x, a / {y, z}, b}; other / a
    GameObject* top = Make("top");
    GameObject* a1 = Make("a");
    GameObject* a2 = Make("a");
    GameObject* b = Make("b");
    GameObject* x = Make("x");
    GameObject* z = Make("z");
    GameObject* y = Make("y");
    GameObject* other = Make("other");
    GameObject* otherA = Make("a");
    for (auto [child, parent] : std::vector<std::pair<GameObject*, GameObject*>>{
             {a1, top}, {a2, top}, {b, top}, {x, a1}, {y, a2}, {z, a2}, {otherA, other}})
        ASSERT_TRUE(T(child).SetParent(&T(parent)));

    struct Case
    {
        GameObject* from;
        const char* path;
        GameObject* expected;
    };
    // A segment matches the first child with that name that lets the rest resolve. So "a" finds
    // a1, while "a/z" falls through to a2. ".." goes up and fails at a root. A leading "/" starts
    // from the scene's roots.
    const Case cases[] = {
        {top, "", top},          {top, "a", a1},        {top, "a/x", x},       {top, "a/z", z},
        {top, "a/../b", b},      {top, "b", b},         {top, "..", nullptr},  {top, "../b", nullptr},
        {x, "..", a1},           {x, "../../b", b},     {top, "a/q", nullptr}, {top, "/top/a/y", y},
        {x, "/a", nullptr},      {x, "/other/a", otherA}, {top, "..b", nullptr},
    };
    for (const Case& c : cases)
    {
        Transform* found = FindRelativeTransformWithPath(T(c.from), c.path, false);
        EXPECT_EQ(found, c.expected ? &T(c.expected) : nullptr) << c.from->GetName() << " " << c.path;
    }
    // Active-only lookups skip inactive first-level children.
    a1->SetSelfActive(false);
    // With a1 inactive, an active-only lookup of "a" skips it and finds a2.
    EXPECT_EQ(FindRelativeTransformWithPath(T(top), "a", true), &T(a2));
    // x lies under the inactive a1, so the path does not resolve. z is reached through the active
    // a2.
    EXPECT_EQ(FindActiveTransformWithPath("top/a/x"), nullptr);
    EXPECT_EQ(FindActiveTransformWithPath("top/a/z"), &T(z));
    EXPECT_EQ(FindActiveTransformWithPath("a"), &T(a2));
    EXPECT_EQ(FindActiveTransformWithPath("/a"), nullptr);
    EXPECT_EQ(FindActiveTransformWithPath("/"), nullptr);

    // The path is relative to the given ancestor. A null argument, or one that is not an ancestor
    // such as b, gives the full path from the root.
    EXPECT_EQ(CalculateTransformPath(T(x), &T(x)), "");
    EXPECT_EQ(CalculateTransformPath(T(x), &T(a1)), "x");
    EXPECT_EQ(CalculateTransformPath(T(x), nullptr), "top/a/x");
    EXPECT_EQ(CalculateTransformPath(T(x), &T(b)), "top/a/x");
    core::string path;
    AppendTransformPath(path, "a");
    AppendTransformPath(path, "b");
    EXPECT_EQ(path, "a/b");
}
