/*
 * Tests of GameObject behaviour: component lookup and removal, awakening and supported-message
 * masks, layer and tag, activation through the transform hierarchy, the stored form and its older
 * versions, and the repair done by CheckConsistency. Probe components append what they see to the
 * shared s_Events list, and RecordMessage adds the messages the fixture registers for them. SetUp
 * clears that list, and most tests clear it again just before the step they check, so each
 * expectation holds only the events of that step. Make and AddProbe build the objects. TearDown
 * destroys whatever a test put in m_Objects or m_Loose.
 */
#include "runtime/baseclasses/GameObject.h"

#include "runtime/baseclasses/GameObjectManager.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/transform/tests/TransformTestFixture.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/RectTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// What the probes of a test saw, in order.
std::vector<std::string> s_Events;
} // namespace

// A component that records its awakes, deactivations and the messages it receives, and
// reports a configurable supported-messages mask.
class Probe : public Plenx::Component
{
    PLX_DECLARE_OBJECT(Probe, Plenx::Component)
    Probe(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}

    // Records after Super::AwakeFromLoad with the numeric mode, so the tests can tell an awake
    // under an inactive owner ("awake 0") from one under an active owner ("awake 8").
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        Super::AwakeFromLoad(mode);
        s_Events.push_back(m_Label + " awake " + std::to_string(mode));
    }
    // Records first and then runs the optional hook, which lets a test call back into the game
    // object while it is still deactivating.
    void Deactivate(DeactivateOperation operation) override
    {
        s_Events.push_back(m_Label + " deactivate " + std::to_string(operation));
        if (m_OnDeactivate)
            m_OnDeactivate();
    }
    // The game object combines these per-component values into its own mask;
    // SupportedMessagesAreTheUnionOfTheComponents sets them to 0x5 and 0x2 and expects 0x7.
    std::uint32_t CalculateSupportedMessages() override { return m_Supported; }
    // Records the mask each component is told, so a test can check both who was told and the
    // combined value.
    void SupportedMessagesDidChange(unsigned mask) override
    {
        s_Events.push_back(m_Label + " mask " + std::to_string(mask));
    }

    // Prefix of every event this probe records; also the text RecordMessage appends for the
    // component a message carries.
    std::string m_Label = "probe";
    // Zero adds nothing to the owner's mask until a test sets it.
    std::uint32_t m_Supported = 0;
    // A plain function pointer, so a test's hook must be a lambda without captures; null means
    // Deactivate only records.
    void (*m_OnDeactivate)() = nullptr;
};
// Registers Probe as a class so Object::Produce<Probe> works once the fixture has registered it in
// RegisterExtraClasses.
PLX_IMPLEMENT_CLASS(Probe, 100960, kClassNoFlags)

namespace
{
// The receiver is a Probe because the callbacks are registered only for TypeOf<Probe>(). Only
// kDidRemoveComponent is registered with Component data, so only that message gets the removed
// component's label appended, e.g. "a OnDidRemoveComponent b". In these tests the removed
// component is always a Probe.
void RecordMessage(void* receiver, int messageID, MessageData& data)
{
    std::string event = static_cast<Probe*>(receiver)->m_Label + " " +
                        MessageHandler::MessageIDToMessageIdentifier(messageID).name;
    if (data.type == TypeOf<Plenx::Component>())
        event += std::string(" ") + static_cast<Probe*>(data.GetData<Plenx::Component*>())->m_Label;
    s_Events.push_back(event);
}

class GameObjectTest : public plenxtest::TransformObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<Probe>(); }
    // Three messages reach probes: removal of a sibling component, with the component as data; and
    // layer changes and parent changes, both without data.
    void RegisterMessageCallbacks() override
    {
        MessageHandler::Get().RegisterMessageCallback(TypeOf<Probe>(), kDidRemoveComponent, RecordMessage,
                                                      TypeOf<Plenx::Component>());
        MessageHandler::Get().RegisterMessageCallback(TypeOf<Probe>(), kLayerChanged, RecordMessage, nullptr);
        MessageHandler::Get().RegisterMessageCallback(TypeOf<Probe>(), kTransformParentChanged, RecordMessage,
                                                      nullptr);
    }
    void SetUp() override
    {
        // The base SetUp runs first; the event list is cleared last, so nothing recorded by an
        // earlier test leaks into this one.
        plenxtest::ObjectModelTest::SetUp();
        InitializeStdConverters();
        s_Events.clear();
    }
    void TearDown() override
    {
        // Loose objects are destroyed first, then each tracked game object with its components,
        // and the base TearDown runs only after both.
        for (Object* object : m_Loose)
            DestroySingleObject(object);
        for (GameObject* go : m_Objects)
            DestroyWithComponents(go);
        plenxtest::ObjectModelTest::TearDown();
    }

    static void DestroyWithComponents(GameObject* go)
    {
        // Walks from the last index down to 0, so each index still to visit stays below any entry
        // removed so far; the game object itself is destroyed last.
        for (int i = go->GetComponentCount(); i-- > 0;)
            DestroySingleObject(go->GetComponentPtrAtIndex(i));
        DestroySingleObject(go);
    }

    // A game object with a transform, inactive unless asked.
    GameObject* Make(const char* name, bool active = false)
    {
        // The transform is added before anything else, so index 0 is the transform.
        // LookupsByTypeTestTheDerivedRange and the repair tests rely on that.
        GameObject* go = Object::Produce<GameObject>();
        go->SetName(name);
        go->AddComponentInternal(Object::Produce<Transform>());
        if (active)
            go->Activate();
        // Tracked so TearDown destroys the object with its components, whatever the test does with
        // it.
        m_Objects.push_back(go);
        return go;
    }
    // The probe is appended after the existing components. Adding it awakens it at once, with the
    // mode that matches the owner's activity (see AddedComponentsAwakeByTheObjectsActivity).
    Probe* AddProbe(GameObject* go, const char* label)
    {
        Probe* probe = Object::Produce<Probe>();
        probe->m_Label = label;
        go->AddComponentInternal(probe);
        return probe;
    }
    // Dereferences without a check; every object made by Make carries a transform at index 0.
    static Transform& T(GameObject* go) { return *go->QueryTransform(); }

    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Loose;
};

// ---- Components and lookups ----------------------------------------------------------------

TEST_F(GameObjectTest, LookupsByTypeTestTheDerivedRange)
{
    // Components end up as [Transform, MeshFilter, MeshRenderer].
    GameObject* go = Make("go");
    Plenx::Component* filter = static_cast<Plenx::Component*>(plenxtest::ProduceEngineObject("MeshFilter"));
    Plenx::Component* renderer = static_cast<Plenx::Component*>(plenxtest::ProduceEngineObject("MeshRenderer"));
    go->AddComponentInternal(filter);
    go->AddComponentInternal(renderer);

    EXPECT_EQ(go->QueryComponentByType(TypeOf<Transform>()), go->GetComponentPtrAtIndex(0));
    // A lookup by a base type matches a derived component: Renderer finds the MeshRenderer.
    EXPECT_EQ(go->QueryComponentByType(plenxtest::EngineType("Renderer")), renderer);
    // Every component is a Component, so the first match in list order, the transform at 0, is
    // returned.
    EXPECT_EQ(go->QueryComponentByType(TypeOf<Plenx::Component>()), go->GetComponentPtrAtIndex(0));
    // The exact-type lookup ignores derivation, so asking for Renderer finds nothing while
    // MeshRenderer is present.
    EXPECT_EQ(go->QueryComponentByExactType(plenxtest::EngineType("Renderer")), nullptr);
    EXPECT_EQ(go->QueryComponentByExactType(plenxtest::EngineType("MeshRenderer")), renderer);
    EXPECT_EQ(go->QueryComponentByType(plenxtest::EngineType("Camera")), nullptr);
    EXPECT_EQ(go->GetComponentIndex(filter), 1);

    GameObject* other = Make("other");
    // A component owned by another game object has no index here; -1 is the not-found answer.
    EXPECT_EQ(go->GetComponentIndex(other->GetComponentPtrAtIndex(0)), -1);
    EXPECT_EQ(filter->GetGameObjectPtr(), go);
    // A component has no name of its own: it reads its owner's name, and renaming it renames the
    // owner.
    EXPECT_STREQ(filter->GetName(), "go");
    filter->SetName("renamed");
    EXPECT_STREQ(go->GetName(), "renamed");
}

TEST_F(GameObjectTest, RemovingKeepsTheOrderAndTellsTheOthers)
{
    // Components are [Transform, a, b, c], so index 2 below is b.
    GameObject* go = Make("go");
    Probe* a = AddProbe(go, "a");
    Probe* b = AddProbe(go, "b");
    Probe* c = AddProbe(go, "c");
    s_Events.clear();

    go->RemoveComponentAtIndex(2);
    // b is detached and so is no longer reached through go; it moves to m_Loose so TearDown still
    // destroys it.
    m_Loose.push_back(b);
    EXPECT_EQ(go->GetComponentCount(), 3);
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), a);
    EXPECT_EQ(go->GetComponentPtrAtIndex(2), c);
    EXPECT_EQ(b->GetGameObjectPtr(), nullptr);
    // Each remaining probe is told, in list order, and the message carries b. The transform is
    // also told but records nothing.
    EXPECT_EQ(s_Events, (std::vector<std::string>{"a OnDidRemoveComponent b", "c OnDidRemoveComponent b"}));
    // A detached component is named after its class.
    EXPECT_STREQ(b->GetName(), "Probe");
}

TEST_F(GameObjectTest, AddedComponentsAwakeByTheObjectsActivity)
{
    // The inactive owner gives the probe mode 0, the active one gives mode 8.
    GameObject* inactive = Make("inactive");
    AddProbe(inactive, "p");
    GameObject* active = Make("active", true);
    AddProbe(active, "q");
    EXPECT_EQ(s_Events, (std::vector<std::string>{"p awake 0", "q awake 8"}));

    // The component of the inactive object is awakened again when it becomes active.
    s_Events.clear();
    inactive->Activate();
    EXPECT_EQ(s_Events, (std::vector<std::string>{"p awake 8"}));
}

TEST_F(GameObjectTest, SupportedMessagesAreTheUnionOfTheComponents)
{
    // The probes contribute 0x5 and 0x2, whose union is 0x7. Both are told the combined value, in
    // list order.
    GameObject* go = Make("go");
    Probe* a = AddProbe(go, "a");
    a->m_Supported = 0x5;
    Probe* b = AddProbe(go, "b");
    b->m_Supported = 0x2;
    s_Events.clear();
    go->SetSupportedMessagesDirty();
    EXPECT_EQ(go->GetSupportedMessagesMask(), 0x7u);
    EXPECT_EQ(s_Events, (std::vector<std::string>{"a mask 7", "b mask 7"}));

    // An unchanged mask tells nobody; a game object being destroyed keeps a mask of 0.
    s_Events.clear();
    go->SetSupportedMessagesDirty();
    EXPECT_TRUE(s_Events.empty());
    // The mask drops from 7 to 0 here, yet no probe is told.
    go->WillDestroyGameObject();
    go->SetSupportedMessagesDirty();
    EXPECT_EQ(go->GetSupportedMessagesMask(), 0u);
    EXPECT_TRUE(s_Events.empty());
}

TEST_F(GameObjectTest, ConsistencyReaddsAComponentItsOwnerLacks)
{
    // Erasing index 1 drops the probe's pair while the probe still names go as its owner.
    // CheckConsistency on the probe sees the mismatch, logs the error, and puts the pair back at
    // index 1.
    GameObject* go = Make("go");
    Probe* probe = AddProbe(go, "p");
    go->GetComponentContainerInternal().erase(go->GetComponentContainerInternal().begin() + 1);
    // EXPECT_LOG is registered before the call that logs, as in every test here.
    EXPECT_LOG(kLogTypeError, "CheckConsistency: GameObject does not reference component Probe. Fixing.");
    probe->CheckConsistency();
    EXPECT_EQ(go->GetComponentIndex(probe), 1);
    // Not referencing a component that does not support enabling only warns.
    EXPECT_LOG(kLogTypeWarning, "Component of class 'Probe' does not support SetEnabled calls.");
    // SetEnabled on a component that cannot be enabled only warns, and GetEnabled stays true.
    probe->SetEnabled(false);
    EXPECT_TRUE(probe->GetEnabled());
}

// ---- Messages, layer and tag ----------------------------------------------------------------

TEST_F(GameObjectTest, LayersOutsideTheRangeAreRefused)
{
    GameObject* go = Make("go");
    AddProbe(go, "p");
    // Layer 7 is set before the events are cleared, so its own OnLayersChanged is not counted
    // below.
    go->SetLayer(7);
    s_Events.clear();
    // 32 is one past the top of [0, 31] and -1 is below it. Each logs the error, sends no message
    // and leaves the layer at 7.
    for (int layer : {32, -1})
    {
        EXPECT_LOG(kLogTypeError, "A game object can only be in one layer. The layer needs to be in the range [0...31]");
        go->SetLayer(layer);
        EXPECT_EQ(go->GetLayer(), 7u) << layer;
    }
    EXPECT_TRUE(s_Events.empty());
    // 31, the highest layer allowed, is accepted and sends exactly one message.
    go->SetLayer(31);
    EXPECT_EQ(go->GetLayer(), 31u);
    EXPECT_EQ(s_Events, (std::vector<std::string>{"p OnLayersChanged"}));
}

TEST_F(GameObjectTest, TagsRelinkTheActiveLists)
{
    GameObjectManager& manager = GetGameObjectManager();
    GameObject* inactive = Make("inactive");
    AddProbe(inactive, "p");
    s_Events.clear();
    // A tag change sends the same OnLayersChanged message a layer change does. It does not put an
    // inactive object into any active list.
    inactive->SetTag(5);
    EXPECT_EQ(inactive->GetTag(), 5u);
    EXPECT_EQ(s_Events, (std::vector<std::string>{"p OnLayersChanged"}));
    EXPECT_FALSE(inactive->GetActiveListNode().IsInList());

    GameObject* active = Make("active", true);
    // An active untagged object is linked at the back of the manager's untagged list.
    EXPECT_EQ(manager.m_UntaggedList.back().GetData(), active);
    // The test expects 0x10006 to read back as tag 6 and to move the object to the tagged list.
    active->SetTag(0x10006);
    EXPECT_EQ(active->GetTag(), 6u);
    EXPECT_EQ(manager.m_TaggedList.back().GetData(), active);
    // Tag 0 moves the object back, leaving the tagged list empty.
    active->SetTag(0);
    EXPECT_TRUE(manager.m_TaggedList.empty());
    EXPECT_EQ(manager.m_UntaggedList.back().GetData(), active);
}

TEST_F(GameObjectTest, SendingDuringAnAwakeWarnsAndStillDelivers)
{
    GameObject* go = Make("go");
    AddProbe(go, "p");
    s_Events.clear();
    // The restriction that forbids SendMessage is set, and the previous restrictions are kept so
    // they can be put back afterwards.
    const ExecutionRestrictions previous = SetExecutionRestrictions(kForbidSendMessage);
    // One warning is expected for each of the two SetLayer calls below.
    for (int i = 0; i < 2; ++i)
        EXPECT_LOG(kLogTypeWarning, "SendMessage cannot be called during Awake, CheckConsistency, or OnValidate");
    go->SetLayer(1);
    go->SetLayer(2);
    SetExecutionRestrictions(previous);
    // Both messages still arrive despite the warnings: one event per SetLayer.
    EXPECT_EQ(s_Events.size(), 2u);
}

// ---- Activation -------------------------------------------------------------------------------

TEST_F(GameObjectTest, ActivationFollowsTheHierarchy)
{
    // The test checks the manager's untagged list to see which active objects are linked, and in
    // what order.
    GameObjectManager& manager = GetGameObjectManager();
    GameObject* parent = Make("parent");
    AddProbe(parent, "parent");
    GameObject* child = Make("child");
    AddProbe(child, "child");
    ASSERT_TRUE(T(child).SetParent(&T(parent)));
    s_Events.clear();

    // Under an inactive parent the own flag is set and nothing else happens.
    child->SetSelfActive(true);
    EXPECT_TRUE(child->IsSelfActive());
    EXPECT_FALSE(child->IsActive());
    EXPECT_TRUE(s_Events.empty());
    EXPECT_FALSE(child->GetActiveListNode().IsInList());

    // Activating the parent links the child before the parent and awakens both after, in
    // the order the walk queued them.
    parent->SetSelfActive(true);
    EXPECT_TRUE(child->IsActive());
    // size_slow counts by walking the list; exactly the two objects now active are in it.
    ASSERT_EQ(manager.m_UntaggedList.size_slow(), 2u);
    EXPECT_EQ(manager.m_UntaggedList.front().GetData(), child);
    EXPECT_EQ(manager.m_UntaggedList.back().GetData(), parent);
    EXPECT_EQ(s_Events, (std::vector<std::string>{"child awake 8", "parent awake 8"}));

    // Deactivation goes deepest first, each object's components in order.
    GameObject* second = Make("second", true);
    AddProbe(second, "second");
    ASSERT_TRUE(T(second).SetParent(&T(parent)));
    s_Events.clear();
    parent->SetSelfActive(false);
    // child and second are siblings, deactivated in child order, before their parent. Each reports
    // deactivation operation 0.
    EXPECT_EQ(s_Events,
              (std::vector<std::string>{"child deactivate 0", "second deactivate 0", "parent deactivate 0"}));
    EXPECT_TRUE(manager.m_UntaggedList.empty());

    // Clearing the flag of an object that is already inactive calls no component.
    s_Events.clear();
    child->SetSelfActive(false);
    EXPECT_FALSE(child->IsSelfActive());
    EXPECT_TRUE(s_Events.empty());
}

// An object inactive by itself answers without asking its parent: the parent's cache stays
// uncomputed, and so a reparenting notice to the parent, which walks only objects whose
// state was computed, calls none of its components.
TEST_F(GameObjectTest, AnObjectInactiveByItselfLeavesItsParentsStateUncomputed)
{
    // The child has no probe, so any event below could only come from the parent's probe.
    GameObject* parent = Make("parent");
    AddProbe(parent, "parent");
    GameObject* child = Make("child");
    ASSERT_TRUE(T(child).SetParent(&T(parent)));
    // Copied properties leave both states uncomputed: the parent active by itself, the
    // child not.
    GameObject* on = Make("on");
    on->MarkActiveRecursively(true);
    on->CopyProperties(*parent);
    Make("off")->CopyProperties(*child);
    // The child answers from its own flag alone, without asking the parent.
    EXPECT_FALSE(child->IsActive());
    // The parent's flag is cleared before the parent-changed notice. Its state was never computed,
    // so the notice records no deactivation from its probe.
    parent->MarkActiveRecursively(false);
    s_Events.clear();
    parent->TransformParentHasChanged();
    EXPECT_TRUE(s_Events.empty());
}

TEST_F(GameObjectTest, DestroyedAndPersistentObjectsStayInactive)
{
    GameObject* dying = Make("dying");
    // Once an object is marked as being destroyed, Activate refuses it with an error, and the own
    // flag stays false.
    dying->WillDestroyGameObject();
    EXPECT_LOG(kLogTypeError, "GameObjects can not be made active when they are being destroyed.");
    dying->Activate();
    EXPECT_FALSE(dying->IsSelfActive());

    // An asset object is never active in the hierarchy, whatever its flag says.
    GameObject* asset = Make("asset");
    // Persistent objects count as inactive in the hierarchy. Only IsActiveIgnoreImplicitPrefab
    // reports the flag that was set.
    asset->SetIsPersistent(true);
    asset->SetSelfActive(true);
    EXPECT_FALSE(asset->IsActive());
    EXPECT_TRUE(asset->IsActiveIgnoreImplicitPrefab());
    // The persistent mark is cleared again, so TearDown destroys the object like the others.
    asset->SetIsPersistent(false);
}

TEST_F(GameObjectTest, ReentryIntoABusyObjectIsRefused)
{
    // The hook cannot capture, so the target game object is reached through a function-local
    // static.
    static GameObject* s_Target = nullptr;
    GameObject* go = Make("go", true);
    Probe* probe = AddProbe(go, "p");
    s_Target = go;
    // The hook tries to reactivate go from inside its own deactivation; that nested call is what
    // must be refused.
    probe->m_OnDeactivate = []() { s_Target->SetActiveRecursivelyDeprecated(true); };
    EXPECT_LOG(kLogTypeError, "GameObject is already being activated or deactivated.");
    // The outer deactivation completes: go ends inactive, and its activation phase is back at 0.
    go->SetSelfActive(false);
    EXPECT_FALSE(go->IsActive());
    EXPECT_EQ(go->GetActivationPhase(), 0u);
    // Removed so that no later Deactivate call, such as one during destruction, runs the hook
    // again.
    probe->m_OnDeactivate = nullptr;
}

TEST_F(GameObjectTest, ReparentingUnderAnInactiveParentDeactivates)
{
    GameObject* child = Make("child", true);
    AddProbe(child, "child");
    GameObject* inactive = Make("inactive");
    s_Events.clear();
    // Moving an active child under an inactive parent first deactivates the child's probe, then
    // sends the parent-changed message, and unlinks the child from the active list.
    ASSERT_TRUE(T(child).SetParent(&T(inactive)));
    EXPECT_FALSE(child->IsActive());
    EXPECT_FALSE(child->GetActiveListNode().IsInList());
    EXPECT_EQ(s_Events, (std::vector<std::string>{"child deactivate 0", "child OnTransformParentChanged"}));

    // An object whose state was never computed is not walked.
    GameObject* fresh = Object::Produce<GameObject>();
    m_Objects.push_back(fresh);
    fresh->AddComponentInternal(Object::Produce<Transform>());
    AddProbe(fresh, "fresh");
    s_Events.clear();
    GameObject* parent = Make("parent", true);
    ASSERT_TRUE(T(fresh).SetParent(&T(parent)));
    // Only the parent-changed message arrives; no awake or deactivate is recorded for the fresh
    // object.
    EXPECT_EQ(s_Events, (std::vector<std::string>{"fresh OnTransformParentChanged"}));
}

// ---- Serialized form ----------------------------------------------------------------------------

template <class T>
std::vector<std::uint8_t> WriteObject(T& object, TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
    // The writer and its cacher live in an inner scope, so they are finished before the buffer is
    // copied into the returned vector.
    dynamic_array<std::uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(flags).InitWrite(cacher);
        object.VirtualRedirectTransfer(writer);
        // CompleteWriting must succeed, or the bytes returned may be incomplete.
        EXPECT_TRUE(writer.GetCachedWriter().CompleteWriting());
    }
    return std::vector<std::uint8_t>(buffer.begin(), buffer.end());
}

template <class T>
void ReadObject(T& object, const std::vector<std::uint8_t>& bytes,
                TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
    // Copies the bytes into the buffer type the reader works on. The reader is bounded by the
    // buffer's size, and the test fails if the object's transfer reads past the end.
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    MemoryCacheReader cacher(buffer);
    StreamedBinaryRead<false> reader;
    reader.Init(flags).InitRead(cacher, 0, buffer.size());
    object.VirtualRedirectTransfer(reader);
    EXPECT_FALSE(reader.GetCachedReader().OutOfBoundsRead());
    reader.GetCachedReader().End();
}

// Reads through the given type tree instead of the object's own layout. OlderVersionsLoad uses
// this to feed bytes written by OldGameObject into a GameObject.
template <class T> void ReadObjectSafe(T& object, const TypeTree& tree, const std::vector<std::uint8_t>& bytes)
{
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    MemoryCacheReader cacher(buffer);
    SafeBinaryRead reader;
    reader.Init(tree.Root(), 0, static_cast<long long>(buffer.size()), kNoTransferInstructionFlags)
        .InitRead(cacher, 0, buffer.size());
    object.VirtualRedirectTransfer(reader);
    EXPECT_FALSE(reader.GetCachedReader().OutOfBoundsRead());
    reader.GetCachedReader().End();
}

// Builds the type tree by running the object's own transfer with a generator, so the flags change
// which fields appear.
TypeTree TreeOf(Object& object, TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree, flags, &object, 0);
    object.VirtualRedirectTransfer(generator);
    return tree;
}

// One "name:type" entry per direct child, in tree order, which is the order the transfer visits
// the fields.
std::vector<std::string> FieldNames(const TypeTreeIterator& parent)
{
    std::vector<std::string> names;
    for (TypeTreeIterator it = parent.Children(); !it.IsNull(); it = it.Next())
        names.push_back(std::string(it.Name()) + ":" + it.Type());
    return names;
}

TEST_F(GameObjectTest, TheStoredFormListsComponentReferencesAndProperties)
{
    GameObject* go = Make("hero", true);
    Probe* probe = AddProbe(go, "p");
    go->SetLayer(9);
    go->SetTag(5);

    const TypeTree tree = TreeOf(*go);
    EXPECT_STREQ(tree.Root().Type(), "GameObject");
    // The stored form of GameObject is version 5; OlderVersionsLoad covers versions 4 and 3.
    EXPECT_EQ(tree.Root().GetNode().m_Version, 5);
    EXPECT_EQ(FieldNames(tree.Root()), (std::vector<std::string>{"m_Component:vector", "m_Layer:unsigned int",
                                                                 "m_Name:string", "m_Tag:UInt16",
                                                                 "m_IsActive:bool"}));
    const TypeTreeIterator components = tree.Root().Children();
    // The low byte of the component list's meta flags is checked against 0x41, the same value
    // checked on the component's owner link below.
    EXPECT_EQ(components.GetNode().m_MetaFlag & 0xFF, 0x41u);
    // Steps into the list's nodes to reach the element node of each pair.
    const TypeTreeIterator pair = components.Children().Children().Next();
    EXPECT_STREQ(pair.Type(), "ComponentPair");
    EXPECT_EQ(FieldNames(pair), (std::vector<std::string>{"component:PPtr<Component>"}));
    EXPECT_EQ(FieldNames(pair.Children()), (std::vector<std::string>{"m_FileID:int", "m_PathID:SInt64"}));
    // The component's owner link.
    const TypeTree componentTree = TreeOf(*probe);
    EXPECT_EQ(FieldNames(componentTree.Root()), (std::vector<std::string>{"m_GameObject:PPtr<GameObject>"}));
    EXPECT_EQ(componentTree.Root().Children().GetNode().m_MetaFlag & 0xFF, 0x41u);

    // A streamed copy resolves the same components and owner.
    const std::vector<std::uint8_t> bytes = WriteObject(*go);
    GameObject* copy = Object::Produce<GameObject>();
    m_Loose.push_back(copy);
    ReadObject(*copy, bytes);
    ASSERT_EQ(copy->GetComponentCount(), 2);
    // References are resolved to existing objects, so the copy lists the very same probe rather
    // than a new one, together with its runtime type index.
    EXPECT_EQ(copy->GetComponentPtrAtIndex(1), probe);
    EXPECT_EQ(copy->GetComponentContainer()[1].GetTypeIndex(), TypeOf<Probe>()->GetRuntimeTypeIndex());
    EXPECT_STREQ(copy->GetName(), "hero");
    EXPECT_EQ(copy->GetLayer(), 9u);
    EXPECT_EQ(copy->GetTag(), 5u);
    EXPECT_TRUE(copy->IsSelfActive());
    // Emptied so that destroying the copy as a loose object does not find go's components in its
    // list.
    copy->GetComponentContainerInternal().clear();

    Probe* readProbe = Object::Produce<Probe>();
    m_Loose.push_back(readProbe);
    // Reading the probe's bytes into a fresh Probe restores the owner link to go.
    ReadObject(*readProbe, WriteObject(*probe));
    EXPECT_EQ(readProbe->GetGameObjectPtr(), go);
    // The static overload appends readProbe to go's list. Popping the last pair undoes it, leaving
    // go with only its own components for TearDown.
    GameObject::AddComponentInternal(*go, *readProbe);
    go->GetComponentContainerInternal().pop_back();

    // In-memory copies leave the component list and the owner out.
    const std::vector<std::string> inMemory = FieldNames(TreeOf(*go, kInMemoryCopy).Root());
    // With kInMemoryCopy the first field is m_Layer, so m_Component is left out.
    EXPECT_EQ(inMemory.front(), "m_Layer:unsigned int");
    // The probe's only field, its owner link, is left out as well, leaving no children at all.
    EXPECT_TRUE(TreeOf(*probe, kInMemoryCopy).Root().Children().IsNull());
}

TEST_F(GameObjectTest, ReferencesToMissingOrMistypedObjectsReadAsNull)
{
    GameObject* go = Make("go");
    Probe* probe = AddProbe(go, "p");
    std::vector<std::uint8_t> bytes = WriteObject(*go);
    // The file identifier (the instance ID) of the second pair, after the count and the
    // first pair: first a missing object, then a game object, which is no component.
    const std::size_t secondFileID = 4 + 12;
    for (int id : {-999998, go->GetInstanceID()})
    {
        // Overwrites 4 bytes in host byte order, the order the writer used for the int field.
        std::memcpy(&bytes[secondFileID], &id, 4);
        GameObject* copy = Object::Produce<GameObject>();
        ReadObject(*copy, bytes);
        ASSERT_EQ(copy->GetComponentCount(), 2);
        EXPECT_EQ(copy->GetComponentPtrAtIndex(1), nullptr) << id;
        // An unresolved pair reads with type index 0 as well as a null pointer.
        EXPECT_EQ(copy->GetComponentContainer()[1].GetTypeIndex(), 0u) << id;
        // Each copy is emptied and destroyed within the loop, so nothing from it reaches TearDown.
        copy->GetComponentContainerInternal().clear();
        DestroySingleObject(copy);
    }
    // Patching the copied bytes leaves the original game object untouched.
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), probe);
}

// The stored form of older versions, as those files wrote it.
struct StoredReference
{
    // Both fields carry hidden meta. The type string makes the tree node read as PPtr<Component>,
    // the type the reader expects for a reference.
    std::int32_t fileID = 0;
    std::int64_t pathID = 0;
    static const char* GetTypeString() { return "PPtr<Component>"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fileID, "m_FileID", kHiddenFieldMeta);
        transfer.Transfer(pathID, "m_PathID", kHiddenFieldMeta);
    }
};

// Writes the fields GameObject reads, in the same order, but with a version of its choosing. Each
// component is stored as an int32 followed by a reference.
struct OldGameObject
{
    int version = 4;
    std::vector<std::pair<std::int32_t, StoredReference>> components;
    std::uint32_t layer = 3;
    core::string name{"old"};
    std::uint16_t tag = 2;
    bool isActive = false;

    static const char* GetTypeString() { return "GameObject"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The version is set before any field, so both the generated tree and the stream carry it,
        // and the reader can take the branch for that version.
        transfer.SetVersion(version);
        transfer.Transfer(components, "m_Component", kStrongReferenceMeta | kHiddenFieldMeta);
        transfer.Transfer(layer, "m_Layer");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(tag, "m_Tag");
        transfer.Transfer(isActive, "m_IsActive");
    }
};

TEST_F(GameObjectTest, OlderVersionsLoad)
{
    GameObject* source = Make("source");
    Probe* a = AddProbe(source, "a");
    Probe* b = AddProbe(source, "b");
    OldGameObject old;
    // The middle entry references ID -999998, which resolves to no object.
    old.components = {{4, {a->GetInstanceID(), 0}}, {114, {-999998, 0}}, {114, {b->GetInstanceID(), 0}}};
    const TypeTree tree = serializetest::GenerateTree(old);
    const std::vector<std::uint8_t> bytes = serializetest::WriteStreamed(old);

    // Version 4: the pair that references a missing component is dropped.
    GameObject* loaded = Object::Produce<GameObject>();
    m_Loose.push_back(loaded);
    ReadObjectSafe(*loaded, tree, bytes);
    // Of the three entries only a and b remain, in their stored order.
    ASSERT_EQ(loaded->GetComponentCount(), 2);
    EXPECT_EQ(loaded->GetComponentPtrAtIndex(0), a);
    EXPECT_EQ(loaded->GetComponentPtrAtIndex(1), b);
    // The type index comes from the resolved object's class, not from the int32 stored beside the
    // reference.
    EXPECT_EQ(loaded->GetComponentContainer()[1].GetTypeIndex(), TypeOf<Probe>()->GetRuntimeTypeIndex());
    EXPECT_EQ(loaded->GetLayer(), 3u);
    EXPECT_EQ(loaded->GetTag(), 2u);
    EXPECT_STREQ(loaded->GetName(), "old");
    EXPECT_FALSE(loaded->IsSelfActive());
    loaded->GetComponentContainerInternal().clear();

    // Version 3: a persistent game object becomes active; others keep their flag.
    old.version = 3;
    old.components.clear();
    const TypeTree tree3 = serializetest::GenerateTree(old);
    const std::vector<std::uint8_t> bytes3 = serializetest::WriteStreamed(old);
    // isActive stays false in the data: a persistent object reads as active anyway, and a
    // non-persistent one keeps false.
    for (bool persistent : {false, true})
    {
        GameObject* object = Object::Produce<GameObject>();
        object->SetIsPersistent(persistent);
        ReadObjectSafe(*object, tree3, bytes3);
        EXPECT_EQ(object->IsSelfActive(), persistent);
        object->SetIsPersistent(false);
        DestroySingleObject(object);
    }
}

TEST_F(GameObjectTest, NamedObjectsStoreTheirName)
{
    // Texture2D stands in as an engine class that stores a name.
    Object* texture = plenxtest::ProduceEngineObject("Texture2D");
    m_Loose.push_back(texture);
    texture->SetName("bricks");
    const TypeTree tree = TreeOf(*texture);
    EXPECT_EQ(FieldNames(tree.Root()).front(), "m_Name:string");
    // The first field's low meta byte equals kHiddenFieldMeta.
    EXPECT_EQ(tree.Root().Children().GetNode().m_MetaFlag & 0xFF, kHiddenFieldMeta);

    Object* copy = plenxtest::ProduceEngineObject("Texture2D");
    m_Loose.push_back(copy);
    ReadObject(*copy, WriteObject(*texture));
    EXPECT_STREQ(copy->GetName(), "bricks");
    // Producing NamedObject as its own type yields null.
    EXPECT_EQ(Object::Produce(TypeOf<NamedObject>(), TypeOf<NamedObject>(), 0, kMemBaseObject, kProduceOnMainThread),
              nullptr);
}
// ---- Component array repair ------------------------------------------------------------------

TEST_F(GameObjectTest, RepairRemovesDuplicatesAndStrangersAndReownsOrphans)
{
    // filter starts without an owner; orphan is a Probe never added anywhere; stranger belongs to
    // other.
    GameObject* go = Make("go");
    Plenx::Component* filter = static_cast<Plenx::Component*>(plenxtest::ProduceEngineObject("MeshFilter"));
    Probe* orphan = Object::Produce<Probe>();
    GameObject* other = Make("other");
    Probe* stranger = AddProbe(other, "stranger");
    GameObject::Container& pairs = go->GetComponentContainerInternal();
    // One pair value is reset and pushed repeatedly to build the broken list.
    GameObject::ComponentPair pair;
    pair.SetComponentPtr(filter);
    // [MeshFilter, Transform, MeshFilter again, empty, empty, orphan, stranger]
    pairs.insert(pairs.begin(), pair);
    pairs.push_back(pair);
    pairs.push_back(GameObject::ComponentPair());
    pairs.push_back(GameObject::ComponentPair());
    pair.SetComponentPtr(orphan);
    pairs.push_back(pair);
    pair.SetComponentPtr(stranger);
    pairs.push_back(pair);
    pairs[5].typeIndex = 0; // a stale index is set again from the class

    EXPECT_LOG(kLogTypeError, "Object GameObject (named 'go') has multiple entries of the same MeshFilter component. "
                              "Removing it!");
    // This second duplicate error is expected for the two empty pairs.
    EXPECT_LOG(kLogTypeError, "has multiple entries of the same"); // the two empty pairs
    EXPECT_LOG(kLogTypeError, "Component could not be loaded when loading game object. Cleaning up!");
    EXPECT_LOG(kLogTypeError, "Component (MeshFilter) has a broken GameObject reference. Fixing!");
    EXPECT_LOG(kLogTypeError, "Component (Probe) has a broken GameObject reference. Fixing!");
    EXPECT_LOG(kLogTypeError, "Failed to load component (Probe)! Removing it!");
    // Repair leaves [Transform, filter, orphan]. The duplicate filter and the empty pairs are
    // dropped, filter and orphan are reowned by go, and stranger is removed from go's list.
    go->CheckConsistency();

    ASSERT_EQ(go->GetComponentCount(), 3);
    EXPECT_EQ(go->GetComponentPtrAtIndex(0)->GetType(), TypeOf<Transform>());
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), filter);
    EXPECT_EQ(go->GetComponentPtrAtIndex(2), orphan);
    // The zeroed type index of the orphan's pair is set again from its class.
    EXPECT_EQ(go->GetComponentContainer()[2].typeIndex, TypeOf<Probe>()->GetRuntimeTypeIndex());
    EXPECT_EQ(filter->GetGameObjectPtr(), go);
    EXPECT_EQ(orphan->GetGameObjectPtr(), go);
    // The stranger stays with its owner, marked.
    EXPECT_EQ(stranger->GetGameObjectPtr(), other);
    // The stranger stays with its owner and is given kHideAndDontSave.
    EXPECT_EQ(stranger->GetHideFlags(), kHideAndDontSave);
}

TEST_F(GameObjectTest, RepairAddsAMissingTransformInFront)
{
    // Made without Make so the object has no transform at all, only the probe added next.
    GameObject* go = Object::Produce<GameObject>();
    go->SetName("bare");
    m_Objects.push_back(go);
    Probe* probe = AddProbe(go, "p");
    EXPECT_LOG(kLogTypeError, "Transform component could not be found on game object. Adding one!");
    // The transform is inserted at index 0, pushing the probe to 1. EnsureUniqueTransform then
    // holds.
    go->CheckConsistency();
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentPtrAtIndex(0)->GetType(), TypeOf<Transform>());
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), probe);
    EXPECT_TRUE(go->EnsureUniqueTransform());
}

TEST_F(GameObjectTest, RepairMergesSurplusTransforms)
{
    // survivorIndex picks which of t[0] and t[1] is kept; valuesOf picks whose local position it
    // ends with. In the two mixed cases the RectTransform is kept but carries the plain
    // Transform's position.
    struct Case
    {
        const Plenx::Type* first;
        const Plenx::Type* second;
        const Plenx::Type* survivor;
        int survivorIndex; // which of the two survives
        int valuesOf;      // whose local values it has
    };
    const Case cases[] = {
        {TypeOf<Transform>(), TypeOf<Transform>(), TypeOf<Transform>(), 0, 0},
        {TypeOf<UI::RectTransform>(), TypeOf<Transform>(), TypeOf<UI::RectTransform>(), 0, 1},
        {TypeOf<Transform>(), TypeOf<UI::RectTransform>(), TypeOf<UI::RectTransform>(), 1, 0},
    };
    for (const Case& c : cases)
    {
        GameObject* parent = Make("parent");
        GameObject* go = Object::Produce<GameObject>();
        go->SetName("go");
        m_Objects.push_back(go);
        // Both are produced under the Transform base type with the case's concrete type, so either
        // may be a RectTransform.
        Transform* t[2] = {static_cast<Transform*>(Object::Produce(TypeOf<Transform>(), c.first, 0, kMemBaseObject,
                                                                   kProduceOnMainThread)),
                           static_cast<Transform*>(Object::Produce(TypeOf<Transform>(), c.second, 0, kMemBaseObject,
                                                                   kProduceOnMainThread))};
        go->AddComponentInternal(t[0]);
        // A MeshFilter sits between them, so the second transform is at index 2, not next to the
        // first.
        go->AddComponentInternal(static_cast<Plenx::Component*>(plenxtest::ProduceEngineObject("MeshFilter")));
        go->AddComponentInternal(t[1]);
        t[0]->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
        t[1]->SetLocalPosition(Vector3f(4.0f, 5.0f, 6.0f));
        t[1]->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
        // Only t[0] has a parent; the survivor must end up under it whichever transform survives.
        t[0]->SetParent(&T(parent));
        // Each transform has a child; all of them end under the survivor.
        GameObject* childOfFirst = Make("a");
        GameObject* childOfSecond = Make("b");
        // Each transform gets its own child, kept at its local pose, so the test can follow both
        // children after the merge.
        T(childOfFirst).SetParent(t[0], Transform::kKeepLocalPose);
        T(childOfSecond).SetParent(t[1], Transform::kKeepLocalPose);
        const Vector3f values[2] = {Vector3f(1.0f, 2.0f, 3.0f), Vector3f(4.0f, 5.0f, 6.0f)};
        // The instance ID of the transform to be merged away is taken now, so its destruction can
        // be checked after the merge.
        const int mergedID = t[1 - c.survivorIndex]->GetInstanceID();

        EXPECT_LOG(kLogTypeError, "GameObject has multiple Transform components! Merged into single one.");
        go->CheckConsistency();

        ASSERT_EQ(go->GetComponentCount(), 2);
        Transform* survivor = t[c.survivorIndex];
        EXPECT_EQ(Object::IDToPointer(mergedID), nullptr) << "merged one destroyed";
        EXPECT_EQ(go->GetComponentPtrAtIndex(0), survivor);
        EXPECT_EQ(survivor->GetType(), c.survivor);
        EXPECT_EQ(survivor->GetLocalPosition(), values[c.valuesOf]);
        EXPECT_EQ(survivor->GetParent(), &T(parent));
        // The parent ends with exactly one child, the survivor, and no leftover entry for the
        // merged transform.
        ASSERT_EQ(T(parent).GetChildrenCount(), 1);
        EXPECT_EQ(&T(parent).GetChild(0), survivor);
        ASSERT_EQ(survivor->GetChildrenCount(), 2);
        EXPECT_EQ(T(childOfFirst).GetParent(), survivor);
        EXPECT_EQ(T(childOfSecond).GetParent(), survivor);
        EXPECT_EQ(T(childOfSecond).GetTransformHierarchy(), T(parent).GetTransformHierarchy());
        // The test expects the moved child's world position to equal the survivor's kept local
        // position, e.g. (4, 5, 6) when valuesOf is 1.
        EXPECT_EQ(T(childOfSecond).GetPosition(), values[c.valuesOf]);
        // Destroyed here, children first, while the parent's block is whole.
        for (GameObject* dead : {childOfSecond, childOfFirst, go, parent})
        {
            DestroyWithComponents(dead);
            m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), dead));
        }
    }
}

TEST_F(GameObjectTest, AMergedTransformLeavesItsOtherParent)
{
    GameObject* keptParent = Make("keptParent");
    GameObject* otherParent = Make("otherParent");
    GameObject* sibling = Make("sibling");
    GameObject* go = Make("go");
    // go ends with two transforms: its own, parented under keptParent, and surplus, parented under
    // otherParent next to sibling.
    Transform* surplus = Object::Produce<Transform>();
    go->AddComponentInternal(surplus);
    T(go).SetParent(&T(keptParent));
    surplus->SetParent(&T(otherParent));
    T(sibling).SetParent(&T(otherParent));
    GameObject* child = Make("child");
    // child starts under surplus, so the merge has to move it across hierarchies.
    T(child).SetParent(surplus, Transform::kKeepLocalPose);
    const int surplusID = surplus->GetInstanceID();

    EXPECT_LOG(kLogTypeError, "GameObject has multiple Transform components! Merged into single one.");
    go->CheckConsistency();
    EXPECT_EQ(Object::IDToPointer(surplusID), nullptr);
    EXPECT_EQ(go->GetComponentCount(), 1);
    EXPECT_EQ(T(go).GetParent(), &T(keptParent));
    ASSERT_EQ(T(otherParent).GetChildrenCount(), 1);
    EXPECT_EQ(&T(otherParent).GetChild(0), &T(sibling));
    // otherParent is left with only sibling: 2 nodes deep and a hierarchy count of 2.
    EXPECT_EQ(T(otherParent).CountNodesDeep(), 2);
    EXPECT_EQ(T(otherParent).GetHierarchyCount(), 2u);
    EXPECT_EQ(T(child).GetParent(), &T(go));
    EXPECT_EQ(T(child).GetTransformHierarchy(), T(keptParent).GetTransformHierarchy());
    // keptParent's hierarchy now holds keptParent, go and child: 3.
    EXPECT_EQ(T(keptParent).GetHierarchyCount(), 3u);
}

TEST_F(GameObjectTest, MergingTransformsThatAreEachOthersAncestorsKeepsATree)
{
    // The kept transform below the surplus one (directly, or with a game object between),
    // and the surplus one below the kept one through a game object between.
    struct Case
    {
        bool keptBelowSurplus;
        bool between;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, true}})
    {
        GameObject* top = Make("top");
        GameObject* go = Make("go");
        GameObject* middle = Make("middle");
        GameObject* leaf = Make("leaf");
        // Linked before it joins the game object: a game object below itself has no
        // answer to whether it is active, so nothing may ask while the links are made.
        Transform* surplus = Object::Produce<Transform>();
        Transform& kept = T(go);
        // upper is the transform nearer to top, lower is the one below it; which one is surplus
        // depends on the case.
        Transform& upper = c.keptBelowSurplus ? *surplus : kept;
        Transform& lower = c.keptBelowSurplus ? kept : *surplus;
        upper.SetParent(&T(top));
        if (c.between)
        {
            T(middle).SetParent(&upper);
            lower.SetParent(&T(middle));
        }
        else
            lower.SetParent(&upper);
        // leaf hangs under surplus in every case, so it must be reparented to kept.
        T(leaf).SetParent(surplus);
        go->AddComponentInternal(surplus);
        const int surplusID = surplus->GetInstanceID();

        EXPECT_LOG(kLogTypeError, "GameObject has multiple Transform components! Merged into single one.");
        go->CheckConsistency();
        ASSERT_EQ(Object::IDToPointer(surplusID), nullptr);
        ASSERT_EQ(go->GetComponentCount(), 1);
        EXPECT_EQ(kept.GetParent(), &T(top));
        ASSERT_EQ(T(top).GetChildrenCount(), 1);
        EXPECT_EQ(&T(top).GetChild(0), &kept);
        EXPECT_EQ(T(leaf).GetParent(), &kept);
        if (c.between)
        {
            EXPECT_EQ(T(middle).GetParent(), &kept);
            // middle loses its transform child (kept or surplus) and ends as a leaf under kept.
            EXPECT_EQ(T(middle).GetChildrenCount(), 0);
        }
        // top, kept and leaf, plus middle when it is present: 3 or 4 nodes, and the hierarchy
        // count must agree.
        const int nodes = c.between ? 4 : 3;
        EXPECT_EQ(T(top).CountNodesDeep(), nodes);
        EXPECT_EQ(T(top).GetHierarchyCount(), static_cast<unsigned>(nodes));
        EXPECT_EQ(kept.GetTransformHierarchy(), T(top).GetTransformHierarchy());
        for (GameObject* dead : {leaf, middle, go, top})
        {
            DestroyWithComponents(dead);
            m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), dead));
        }
    }
}

TEST_F(GameObjectTest, APrefabWithSeveralTransformsIsLeftAlone)
{
    GameObject* go = Make("prefab");
    go->AddComponentInternal(Object::Produce<Transform>());
    // Marking the object persistent is what turns the merge into a refusal.
    go->SetIsPersistent(true);
    EXPECT_LOG(kLogTypeError, "Prefab has multiple Transform components! Removing them automatically would not be safe.");
    go->CheckConsistency();
    EXPECT_EQ(go->GetComponentCount(), 2);
    // Both transforms stay, and EnsureUniqueTransform answers false.
    EXPECT_FALSE(go->EnsureUniqueTransform());
    // Cleared again so TearDown destroys the object like the others.
    go->SetIsPersistent(false);
}
} // namespace
