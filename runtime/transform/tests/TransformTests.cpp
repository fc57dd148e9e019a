#include "runtime/transform/Transform.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/RectTransformStandIn.h"
#include "runtime/transform/SceneManagerStandIn.h"
#include "runtime/transform/TransformSpatial.h"
#include "runtime/transform/tests/TransformTestUtilities.h"

#include <gtest/gtest.h>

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

std::vector<std::string> s_Messages;

void Record(void* receiver, int messageID, MessageData&)
{
    const MessageIdentifier& message = MessageHandler::MessageIDToMessageIdentifier(messageID);
    s_Messages.push_back(std::string(message.name) + " " + static_cast<MessageRecorder*>(receiver)->GetName());
}
} // namespace

PLX_IMPLEMENT_CLASS(MessageRecorder, 100900, kClassNoFlags)

namespace
{
class TransformTest : public plenxtest::ObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<MessageRecorder>(); }
    void RegisterMessageCallbacks() override
    {
        for (const MessageIdentifier* message :
             {&kBeforeTransformParentChanged, &kTransformParentChanged, &kTransformChildrenChanged})
            MessageHandler::Get().RegisterMessageCallback(TypeOf<MessageRecorder>(), *message, Record, nullptr);
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectAndComponents(go);
        m_Objects.clear();
        s_Messages.clear();
        plenxtest::ObjectModelTest::TearDown();
    }

    // An active game object with a transform (and a recorder when asked).
    GameObject* Make(const char* name, bool recorder = false)
    {
        GameObject* go = Object::Produce<GameObject>();
        go->SetName(name);
        go->AddComponentInternal(Object::Produce<Transform>());
        if (recorder)
            go->AddComponentInternal(Object::Produce<MessageRecorder>());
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

    // The whole subtree goes away the way a destroyed game object hierarchy does.
    void DestroyHierarchy(GameObject* go)
    {
        std::vector<GameObject*> subtree;
        CollectSubtree(T(go), subtree);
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
    TransformHierarchy& h = *root.GetTransformHierarchy();
    if (root.GetTransformHierarchyIndex() != 0 || root.GetParent() != nullptr)
        return "the root does not own slot 0";
    std::string blockError = CheckBlockInvariants(h);
    if (!blockError.empty())
        return blockError;
    // The thread is the preorder of the children links.
    std::vector<Transform*> preorder;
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
        if (static_cast<int>(h.deepChildCount[slot]) != t->CountNodesDeep())
            return "deepChildCount differs from the subtree size";
    }
    return i == preorder.size() ? std::string() : "the thread misses transforms";
}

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
    return t.GetParent() ? Multiply(NaiveWorldMatrix(*t.GetParent()), LocalMatrix(t)) : LocalMatrix(t);
}

bool NaiveIsActive(GameObject* go)
{
    Transform* parent = go->QueryTransform()->GetParent();
    return go->IsSelfActive() && (parent == nullptr || NaiveIsActive(parent->GetGameObjectPtr()));
}
} // namespace

TEST_F(TransformTest, RandomEditsKeepEveryHierarchyConsistent)
{
    std::mt19937 rng(20261215);
    std::vector<GameObject*> objects;
    auto refill = [&]() {
        while (objects.size() < 40)
            objects.push_back(Make("node"));
    };
    refill();
    auto pick = [&]() { return objects[std::uniform_int_distribution<std::size_t>(0, objects.size() - 1)(rng)]; };

    for (int step = 0; step < 3000; ++step)
    {
        const int op = std::uniform_int_distribution<int>(0, 9)(rng);
        GameObject* a = pick();
        if (op <= 3)
        {
            GameObject* b = (rng() % 6) == 0 ? nullptr : pick();
            Transform* parent = b ? &T(b) : nullptr;
            const bool keepWorld = rng() % 2;
            const bool expected = parent == nullptr || !Transform::IsChildOrSameTransform(*parent, T(a));
            const Vector3f before = T(a).GetPosition();
            const bool result = T(a).SetParent(parent, keepWorld ? Transform::kKeepWorldPose : Transform::kKeepLocalPose);
            ASSERT_EQ(result, expected || parent == T(a).GetParent()) << step;
            // Deep chains of small scales make the inverse ill-conditioned; the position is
            // checked where the new parent's world scale is reasonable.
            const Vector3f parentScale = parent ? parent->GetWorldScaleLossy() : Vector3f::one;
            const bool conditioned = std::min({std::fabs(parentScale.x), std::fabs(parentScale.y),
                                               std::fabs(parentScale.z)}) > 0.25f;
            if (result && keepWorld && conditioned)
            {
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
            CollectSubtree(T(a), subtree);
            DestroyHierarchy(a);
            for (GameObject* gone : subtree)
                objects.erase(std::find(objects.begin(), objects.end(), gone));
            refill();
        }

        for (GameObject* go : objects)
        {
            Transform& t = T(go);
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

    T(c[0]).SetSiblingIndex(-1);
    EXPECT_EQ(T(c[0]).GetSiblingIndex(), 2);
    EXPECT_EQ(CheckTreeInvariants(T(root)), "");
    T(c[0]).SetSiblingIndex(0);
    EXPECT_EQ(T(c[0]).GetSiblingIndex(), 0);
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
    EXPECT_GT(std::fabs(Dot(T(child).GetRotation(), rotation)), 1 - 1e-6f);

    const Vector3f local = T(child).GetLocalPosition();
    ASSERT_TRUE(T(child).SetParent(nullptr, Transform::kKeepLocalPose));
    EXPECT_EQ(T(child).GetLocalPosition(), local);
}

TEST_F(TransformTest, ActivationFollowsTheParent)
{
    GameObject* parent = Make("parent");
    GameObject* child = Make("child");
    ASSERT_TRUE(T(child).SetParent(&T(parent)));
    parent->SetSelfActive(false);
    EXPECT_FALSE(child->IsActive());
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
    a->SetParentInternal(b);
    b->SetParentInternal(a);
    a->GetChildrenInternal().push_back(b);
    b->GetChildrenInternal().push_back(a);
    EXPECT_LOG(kLogTypeError, "cycle in its parent links");
    a->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(CheckTreeInvariants(*a), "");

    // A child listed by two parents belongs to the one it names.
    Transform* p = Object::Produce<Transform>();
    Transform* q = Object::Produce<Transform>();
    Transform* c = Object::Produce<Transform>();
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

    for (Transform* t : {b, a, c, p, q})
        DestroySingleObject(t);
}

TEST_F(TransformTest, GameObjectWithoutLeadingTransformIsHandled)
{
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
    for (GameObject* go : {root, a, b, child, other})
        for (TransformHierarchyChangeSystemHandle handle : {moved, children, parent, dying})
            TransformHierarchyChangeDispatch::SetSystemInterested(T(go).GetTransformAccess(), handle, true);

    // Within one block: the moved subtree's parent changed, then the old parent's chain and
    // the new parent's chain had their children changed.
    s_Dispatches.clear();
    ASSERT_TRUE(T(child).SetParent(&T(b)));
    EXPECT_EQ(s_Dispatches, (std::vector<std::string>{"4: child", "2: a root", "2: b root"}));

    // Into another block the subtree also moved; the new parent's block grew first.
    s_Dispatches.clear();
    ASSERT_TRUE(T(b).SetParent(&T(other)));
    EXPECT_EQ(s_Dispatches,
              (std::vector<std::string>{"1: other", "1: b child", "4: b child", "2: root", "2: other"}));

    // A sibling-order change concerns the parent's chain only.
    s_Dispatches.clear();
    ASSERT_TRUE(T(a).SetParent(&T(other)));
    s_Dispatches.clear();
    T(a).SetSiblingIndex(0);
    EXPECT_EQ(s_Dispatches, (std::vector<std::string>{"2: other"}));

    // Releasing a subtree announces it while it is intact, then the parent's chain.
    s_Dispatches.clear();
    std::vector<GameObject*> subtree;
    CollectSubtree(T(b), subtree);
    T(b).RemoveFromParent(Transform::kReleaseSubtree);
    EXPECT_EQ(s_Dispatches, (std::vector<std::string>{"8: b child", "2: other"}));
    EXPECT_EQ(T(other).GetHierarchyCount(), 2u);
    for (GameObject* go : subtree)
    {
        go->WillDestroyGameObject();
        m_Objects.erase(go);
        DestroyObjectAndComponents(go);
    }
    for (TransformHierarchyChangeSystemHandle* handle : {&moved, &children, &parent, &dying})
        dispatch.UnregisterSystem(*handle);
}

TEST_F(TransformTest, RootsJoinAndLeaveTheirScenes)
{
    GameObject* loaded = Make("loaded");
    GameObject* child = Make("child");
    GameObject* loose = Make("loose");
    PlenxScene active, loading;
    RuntimeSceneManager& scenes = GetSceneManager();
    scenes.SetActiveScene(&active);

    // An awake root joins the scene being integrated, else the active one; an asset joins none.
    scenes.BeginIntegrateMainThread(loading);
    T(loaded).AwakeFromLoad(kDidLoadFromDisk);
    scenes.EndIntegrateMainThread();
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
    scenes.SetActiveScene(nullptr);
}

TEST_F(TransformTest, RectTransformsKeepTheirWorldPoseThroughTheHooks)
{
    GameObject* canvas = Make("canvas");
    T(canvas).SetLocalScale(Vector3f(2, 2, 2));
    GameObject* panel = Object::Produce<GameObject>();
    panel->AddComponentInternal(Object::Produce<UI::RectTransform>());
    panel->Activate();
    m_Objects.insert(panel);
    T(panel).SetLocalPosition(Vector3f(4, 0, 0));
    ASSERT_TRUE(T(panel).SetParent(&T(canvas)));
    EXPECT_EQ(T(panel).GetPosition(), Vector3f(4, 0, 0));
    EXPECT_EQ(T(panel).GetLocalPosition(), Vector3f(2, 0, 0));

    GameObject* copy = Make("copy");
    CopyWorldSpaceTransformDataWithoutNotifications(*panel, *copy);
    EXPECT_EQ(T(copy).GetPosition(), Vector3f(4, 0, 0));
    EXPECT_EQ(T(copy).GetLocalScale(), T(panel).GetWorldScaleLossy());
}
