/*
 * Checks how behaviours join the update, fixed-update and late-update managers and how those
 * managers call them. RecordingBehaviour adds one node to each manager at its m_Order and logs
 * every call into s_Calls, while its m_OnUpdate hook lets a test change other behaviours in the
 * middle of a pass. The fixture builds active or inactive game objects that hold a transform and
 * one recorder, runs single passes of a manager and reads back the log. SetUp clears the log and
 * counters, and TearDown destroys every component and game object it made.
 */
#include "runtime/gamecode/Behaviour.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/gamecode/BehaviourManager.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/serialize/TypeTree.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Labels in call order; fixed and late calls carry a prefix.
std::vector<std::string> s_Calls;
// How many times any recorder joined or left the managers, so a test can check that a call changed
// nothing.
int s_AddCount = 0;
int s_RemoveCount = 0;
} // namespace

// A behaviour that joins all three managers with its execution order and records each
// call; a test may give it something to do during its update.
class RecordingBehaviour : public Behaviour
{
    PLX_DECLARE_OBJECT(RecordingBehaviour, Behaviour)
    RecordingBehaviour(MemLabelId label, ObjectCreationMode mode)
        : Behaviour(label, mode), m_UpdateNode(this), m_FixedNode(this), m_LateNode(this)
    {
    }

    void AddToManager() override
    {
        ++s_AddCount;
        // The same order in all three managers, so each phase sorts the behaviours alike.
        GetBehaviourManager().AddBehaviour(m_UpdateNode, m_Order);
        GetFixedBehaviourManager().AddBehaviour(m_FixedNode, m_Order);
        GetLateBehaviourManager().AddBehaviour(m_LateNode, m_Order);
    }
    void RemoveFromManager() override
    {
        ++s_RemoveCount;
        GetBehaviourManager().RemoveBehaviour(m_UpdateNode);
        GetFixedBehaviourManager().RemoveBehaviour(m_FixedNode);
        GetLateBehaviourManager().RemoveBehaviour(m_LateNode);
    }
    void Update() override
    {
        // Logged before the hook runs, so a behaviour that removes itself still shows as called.
        s_Calls.push_back(m_Label);
        if (m_OnUpdate)
            m_OnUpdate();
    }
    void FixedUpdate() override { s_Calls.push_back("fixed " + m_Label); }
    void LateUpdate() override { s_Calls.push_back("late " + m_Label); }

    int m_Order = 0;
    std::string m_Label;
    std::function<void()> m_OnUpdate;
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedNode;
    BehaviourListNode m_LateNode;
};
PLX_IMPLEMENT_CLASS(RecordingBehaviour, 100950, kClassNoFlags)

namespace
{
class BehaviourTest : public plenxtest::GameCodeObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<RecordingBehaviour>(); }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        s_Calls.clear();
        s_AddCount = s_RemoveCount = 0;
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
        {
            // Components go from the last index down, so the indices still to visit stay valid if
            // destroying one shortens the list.
            for (int i = go->GetComponentCount(); i-- > 0;)
                DestroySingleObject(go->GetComponentPtrAtIndex(i));
            DestroySingleObject(go);
        }
        plenxtest::ObjectModelTest::TearDown();
    }

    // A game object (active unless asked) with a transform and one recording behaviour.
    RecordingBehaviour* Make(const char* label, int order, bool active = true)
    {
        GameObject* go = Object::Produce<GameObject>();
        m_Objects.push_back(go);
        go->AddComponentInternal(Object::Produce<Transform>());
        // The behaviour is added after activation, so on an active object it joins the managers as
        // it is added; on an inactive one it waits for activation.
        if (active)
            go->Activate();
        RecordingBehaviour* behaviour = Object::Produce<RecordingBehaviour>();
        behaviour->m_Order = order;
        behaviour->m_Label = label;
        go->AddComponentInternal(behaviour);
        return behaviour;
    }

    static std::vector<std::string> RunUpdate()
    {
        s_Calls.clear();
        // Only the update manager runs; the fixed and late phases are driven on their own.
        GetBehaviourManager().Update();
        return s_Calls;
    }

    std::vector<GameObject*> m_Objects;
};

TEST_F(BehaviourTest, PhasesCallByExecutionOrderThenByIntegration)
{
    // Orders -5, -1, 0, 0 and 3; the two at 0 keep the order in which they were made.
    Make("script", 0);
    Make("early script", -5);
    Make("engine", -1);
    Make("late script", 3);
    Make("second script", 0);
    EXPECT_EQ(RunUpdate(),
              (std::vector<std::string>{"early script", "engine", "script", "second script", "late script"}));
    // Every run calls them again; the other phases keep their own lists.
    EXPECT_EQ(RunUpdate().size(), 5u);
    s_Calls.clear();
    GetFixedBehaviourManager().Update();
    GetLateBehaviourManager().Update();
    EXPECT_EQ(s_Calls.front(), "fixed early script");
    EXPECT_EQ(s_Calls.back(), "late late script");
    // Five fixed calls, then five late calls, each phase in the same sorted order.
    EXPECT_EQ(s_Calls.size(), 10u);
}

TEST_F(BehaviourTest, ChangesDuringAPhaseTakeEffectAsStated)
{
    RecordingBehaviour* first = Make("first", 0);
    RecordingBehaviour* second = Make("second", 0);
    RecordingBehaviour* third = Make("third", 0);
    RecordingBehaviour* later = Make("later", 0);
    later->SetEnabled(false);

    // Disabling a behaviour not yet reached, enabling another, and removing and re-adding
    // oneself: the disabled one is skipped, the others wait for the next run.
    first->m_OnUpdate = [&]() {
        second->SetEnabled(false);
        later->SetEnabled(true);
        first->RemoveFromManager();
        first->AddToManager();
    };
    EXPECT_EQ(RunUpdate(), (std::vector<std::string>{"first", "third"}));
    first->m_OnUpdate = nullptr;
    EXPECT_EQ(RunUpdate(), (std::vector<std::string>{"third", "later", "first"}));

    // A behaviour whose game object another one deactivates is not reached.
    third->m_OnUpdate = [&]() { later->GetGameObject().Deactivate(kDeactivateNormal); };
    EXPECT_EQ(RunUpdate(), (std::vector<std::string>{"third", "first"}));
}

TEST_F(BehaviourTest, EnablingFollowsTheGameObjectsActivity)
{
    RecordingBehaviour* behaviour = Make("b", 0, false);
    EXPECT_FALSE(behaviour->IsAddedToManager());
    // Toggling on an inactive object never joins the managers.
    behaviour->SetEnabled(false);
    behaviour->SetEnabled(true);
    EXPECT_FALSE(behaviour->IsAddedToManager());
    EXPECT_TRUE(RunUpdate().empty());

    // Activation awakens the behaviour, which joins the managers.
    behaviour->GetGameObject().Activate();
    EXPECT_TRUE(behaviour->IsAddedToManager());
    EXPECT_EQ(RunUpdate(), (std::vector<std::string>{"b"}));

    // The current value changes nothing.
    const int adds = s_AddCount, removes = s_RemoveCount;
    // Setting the value it already holds calls neither AddToManager nor RemoveFromManager.
    behaviour->SetEnabled(true);
    EXPECT_EQ(s_AddCount, adds);
    EXPECT_EQ(s_RemoveCount, removes);

    behaviour->GetGameObject().Deactivate(kDeactivateNormal);
    EXPECT_FALSE(behaviour->IsAddedToManager());
    EXPECT_EQ(s_RemoveCount, removes + 1);
    EXPECT_TRUE(RunUpdate().empty());

    // Without a game object a behaviour never joins.
    RecordingBehaviour* loose = Object::Produce<RecordingBehaviour>();
    loose->SetEnabled(false);
    loose->SetEnabled(true);
    loose->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_FALSE(loose->IsAddedToManager());
    DestroySingleObject(loose);
}

TEST_F(BehaviourTest, EnabledIsStoredAsOneAlignedByte)
{
    RecordingBehaviour* behaviour = Make("b", 0);
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, behaviour, 0);
    behaviour->VirtualRedirectTransfer(generator);
    // The first field under the root is the behaviour's own m_Enabled.
    TypeTreeIterator field = tree.Root().Children().Next();
    ASSERT_STREQ(field.Name(), "m_Enabled");
    EXPECT_STREQ(field.Type(), "UInt8");
    EXPECT_EQ(field.GetNode().m_MetaFlag, kHiddenFieldMeta | kIntegerAsBooleanMeta | kAlignAfterMeta);
}
} // namespace
