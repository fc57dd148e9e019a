/*
 * Tests AwakeFromLoadQueue: which queue group each type lands in, the order objects awaken in each
 * awake path, and the restrictions they see. AwakeRecorder appends every awake it receives to the
 * shared g_AwakeCalls log, and AwakenedIDs reduces that log to instance IDs for comparison.
 * ModuleRecords registers records that DetermineQueueIndex has to place. Tests choose the
 * recorder's group through the execution-order table before they add objects, and then run either
 * AwakeFromLoad or PersistentManagerAwakeFromLoad on the queue.
 */
#include "runtime/baseclasses/AwakeFromLoadQueue.h"

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/transform/Transform.h"

#include <string>
#include <utility>
#include <vector>

// What an object saw when it was awakened.
struct AwakeCall
{
    int instanceID;
    AwakeFromLoadMode mode;
    ExecutionRestrictions restrictions;
    // The value ThreadAndSerializationSafeCheckGetMonoBehaviourBeingTransferred returned during
    // the awake; the load-time test expects null here even though it set a marker before the queue
    // ran.
    MonoBehaviour* beingTransferred;
};
// One log shared by every recorder; indexes into it count only the calls made since the last
// clear.
static std::vector<AwakeCall> g_AwakeCalls;

class AwakeRecorder : public NamedObject
{
    PLX_DECLARE_OBJECT(AwakeRecorder, NamedObject)
    AwakeRecorder(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        // The call is logged before any destruction, so a recorder that destroys another still
        // appears in the log itself.
        g_AwakeCalls.push_back(AwakeCall{GetInstanceID(), mode, GetExecutionRestrictions(),
                                         ThreadAndSerializationSafeCheckGetMonoBehaviourBeingTransferred()});
        // Lets a test destroy a later queue entry in the middle of a pass; the skip test uses it
        // to have 2 destroy 4.
        if (destroyOnAwake != nullptr)
            DestroySingleObject(destroyOnAwake);
    }
    Object* destroyOnAwake = nullptr;
};
PLX_IMPLEMENT_CLASS(AwakeRecorder, 9100, kClassNoFlags)

namespace
{
// Records of module classes, registered by name as their modules would.
struct ModuleRecords
{
    RTTI collider2D, boxCollider2D, compositeCollider2D, audioSource, animator, rigidbody, rigidbody2D, terrainData,
        canvas, grid, tilemap, navMeshAgent;

    void Register()
    {
        // Collider2D is added before the two records that pass &collider2D as their base.
        Add(collider2D, "Collider2D", "", 19001, plenxtest::EngineType("Behaviour"));
        Add(boxCollider2D, "BoxCollider2D", "", 19002, &collider2D);
        Add(compositeCollider2D, "CompositeCollider2D", "", 19003, &collider2D);
        Add(audioSource, "AudioSource", "", 19004, plenxtest::EngineType("Behaviour"));
        Add(animator, "Animator", "", 19005, plenxtest::EngineType("Behaviour"));
        Add(rigidbody, "Rigidbody", "", 19006, TypeOf<Plenx::Component>());
        Add(rigidbody2D, "Rigidbody2D", "", 19007, TypeOf<Plenx::Component>());
        Add(terrainData, "TerrainData", "", 19008, TypeOf<NamedObject>());
        // Canvas is the only record given a namespace, "UI".
        Add(canvas, "Canvas", "UI", 19009, plenxtest::EngineType("Behaviour"));
        Add(grid, "Grid", "", 19010, plenxtest::EngineType("Behaviour"));
        Add(tilemap, "Tilemap", "", 19011, TypeOf<Plenx::Component>());
        Add(navMeshAgent, "NavMeshAgent", "", 19012, plenxtest::EngineType("Behaviour"));
    }

    static void Add(RTTI& record, const char* name, const char* nameSpace, std::int32_t id, const RTTI* base)
    {
        // Every record is registered under module "Core", with the persistent ID and base chosen
        // by the caller.
        TypeRegistrationDesc desc;
        desc.init.base = base;
        desc.init.className = name;
        desc.init.classNamespace = nameSpace;
        desc.init.module = "Core";
        desc.init.persistentTypeID = id;
        desc.type = &record;
        GlobalRegisterType(desc);
    }
};

class AwakeQueue : public plenxtest::ObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        // The behaviour, which the modules' classes derive from, and the transform classes,
        // which the queue knows by their records.
        plenxtest::RegisterFakeBehaviourForTests();
        RegisterClass<Transform>();
        RegisterClass<UI::RectTransform>();
        RegisterClass<AwakeRecorder>();
        m_Modules.Register();
        // Clearing here gives each test an empty log at its start.
        g_AwakeCalls.clear();
    }

    AwakeRecorder* Make(int instanceID, ObjectCreationMode mode = kProduceOnMainThread)
    {
        return static_cast<AwakeRecorder*>(
            Object::Produce(TypeOf<AwakeRecorder>(), TypeOf<AwakeRecorder>(), instanceID, kMemBaseObject, mode));
    }
    // Puts the recorder into a group through the execution-order table.
    static void AwakeRecordersInGroup(int group)
    {
        GetExecutionOrderManager()->SetDefaultExecutionOrderFor(TypeOf<AwakeRecorder>(), group, 0);
    }
    static std::vector<int> AwakenedIDs()
    {
        std::vector<int> ids;
        for (const AwakeCall& call : g_AwakeCalls)
            ids.push_back(call.instanceID);
        return ids;
    }

    ModuleRecords m_Modules;
};

TEST_F(AwakeQueue, TypesGoToTheirGroups)
{
    // Places NavMeshAgent in group 17, the MonoBehaviour group, which the last case checks.
    GetExecutionOrderManager()->SetDefaultExecutionOrderFor(&m_Modules.navMeshAgent, 17, -100);
    using plenxtest::EngineType;
    // The same Material object is passed for every case, so only the type varies between cases.
    Object* any = plenxtest::ProduceEngineObject("Material");
    const std::pair<const Plenx::Type*, int> cases[] = {
        {TypeOf<TagManager>(), 0},
        {EngineType("RenderSettings"), 0},
        {TypeOf<GameObject>(), 1},
        {TypeOf<Transform>(), 2},
        {TypeOf<UI::RectTransform>(), 2},
        {EngineType("Texture2D"), 3},
        {EngineType("Cubemap"), 3},
        {EngineType("Shader"), 4},
        {EngineType("Material"), 5},
        {&m_Modules.terrainData, 6},
        {EngineType("Mesh"), 7},
        {EngineType("ProceduralMaterial"), 7}, // derives from Material: only the exact class is group 5
        {TypeOf<AwakeRecorder>(), 7},
        {&m_Modules.canvas, 8},
        {&m_Modules.grid, 9},
        {&m_Modules.tilemap, 10},
        {&m_Modules.rigidbody, 11},
        {&m_Modules.rigidbody2D, 11},
        {&m_Modules.compositeCollider2D, 12},
        {&m_Modules.boxCollider2D, 13},
        {&m_Modules.collider2D, 13},
        {&m_Modules.audioSource, 14},
        {EngineType("Camera"), 14},
        {&m_Modules.animator, 15},
        {EngineType("SortingGroup"), 16},
        {EngineType("MonoBehaviour"), 17},
        {&m_Modules.navMeshAgent, 17},
    };
    for (const auto& [type, group] : cases)
        EXPECT_EQ(AwakeFromLoadQueue::DetermineQueueIndex(type, *any), group) << type->GetName();
    DestroySingleObject(any);
}

TEST_F(AwakeQueue, LoadTimeAwakeningSortsByIDActivationKeepsInsertionOrder)
{
    // The recorders go into the GameObject group, the group whose awakening the test expects to
    // carry kForbidSendMessage.
    AwakeRecordersInGroup(AwakeFromLoadQueue::kGameObjectQueue);
    AwakeRecorder* forty = Make(40);
    AwakeRecorder* twenty = Make(20);
    static int s_Marker;
    // The marker is only stored and compared by address in this test.
    MonoBehaviour* marker = reinterpret_cast<MonoBehaviour*>(&s_Marker);
    ThreadAndSerializationSafeCheckSetMonoBehaviourBeingTransferred(marker);
    SetExecutionRestrictions(kForbidImmediateDestroy);
    {
        AwakeFromLoadQueue queue(kMemTempAlloc);
        queue.Add(*forty);
        queue.Add(*twenty);
        ASSERT_EQ(queue.GetItemArray(AwakeFromLoadQueue::kGameObjectQueue).size(), 2u);
        // AwakeFromLoad keeps insertion order (40 then 20), passes the given mode and leaves the
        // caller's kForbidImmediateDestroy in place.
        queue.AwakeFromLoad(kActivateAwakeFromLoad);
        EXPECT_EQ(AwakenedIDs(), (std::vector<int>{40, 20}));
        EXPECT_EQ(g_AwakeCalls[0].mode, kActivateAwakeFromLoad);
        EXPECT_EQ(g_AwakeCalls[0].restrictions, kForbidImmediateDestroy);

        g_AwakeCalls.clear();
        // This path sorts by instance ID, so 20 comes before 40. Each call gets kDidLoadFromDisk,
        // exactly kForbidSendMessage and a null being-transferred value.
        queue.PersistentManagerAwakeFromLoad();
        EXPECT_EQ(AwakenedIDs(), (std::vector<int>{20, 40}));
        for (const AwakeCall& call : g_AwakeCalls)
        {
            EXPECT_EQ(call.mode, kDidLoadFromDisk);
            // Exactly the no-message restriction while game objects awaken; no marker.
            EXPECT_EQ(call.restrictions, kForbidSendMessage);
            EXPECT_EQ(call.beingTransferred, nullptr);
        }
    }
    // Once the queue's scope has ended, the caller's restriction and marker are back.
    EXPECT_EQ(GetExecutionRestrictions(), kForbidImmediateDestroy);
    EXPECT_EQ(ThreadAndSerializationSafeCheckGetMonoBehaviourBeingTransferred(), marker);
    // Resets the thread's state so that later tests start unrestricted.
    ThreadAndSerializationSafeCheckSetMonoBehaviourBeingTransferred(nullptr);
    SetExecutionRestrictions(kNoRestriction);
    DestroySingleObject(forty);
    DestroySingleObject(twenty);
}

TEST_F(AwakeQueue, GroupsAwakenInOrderAndOtherGroupsRunUnrestricted)
{
    AwakeRecorder* recorder = Make(10);
    // The texture goes to group 3 and the recorder to 7. Only the recorder logs, and it runs with
    // no restriction because 7 is not the GameObject group.
    Object* texture = plenxtest::ProduceEngineObject("Texture2D", 12);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*texture);
    queue.Add(*recorder);
    queue.PersistentManagerAwakeFromLoad();
    ASSERT_EQ(g_AwakeCalls.size(), 1u);
    EXPECT_EQ(g_AwakeCalls[0].restrictions, kNoRestriction);
    DestroySingleObject(recorder);
    DestroySingleObject(texture);
}

TEST_F(AwakeQueue, ScriptsAwakenInExecutionOrderThenHigherIDFirst)
{
    AwakeRecordersInGroup(AwakeFromLoadQueue::kMonoBehaviourQueue);
    std::vector<AwakeRecorder*> behaviours = {Make(2), Make(4), Make(6), Make(8)};
    ExecutionOrderManager& orders = *GetExecutionOrderManager();
    // Trace: 4 has order -10 and comes first. 2, 6 and 8 all have order 0 and run higher ID first,
    // giving 8, 6, 2, so the result is {4, 8, 6, 2}.
    orders.SetScriptExecutionOrderStandIn(2, 0);
    orders.SetScriptExecutionOrderStandIn(4, -10);
    orders.SetScriptExecutionOrderStandIn(6, 0);
    // 8 has no script order of its own: the type's default order, 0.
    AwakeFromLoadQueue queue(kMemTempAlloc);
    for (AwakeRecorder* behaviour : behaviours)
        queue.Add(*behaviour);
    queue.AwakeFromLoad(kActivateAwakeFromLoad);
    EXPECT_EQ(AwakenedIDs(), (std::vector<int>{4, 8, 6, 2}));
    for (AwakeRecorder* behaviour : behaviours)
        DestroySingleObject(behaviour);
}

// Objects from the loading thread are registered first; an object that no longer
// resolves when its turn comes (destroyed before, or by an earlier awake) is skipped.
TEST_F(AwakeQueue, RegistersLoadedObjectsAndSkipsDestroyedOnes)
{
    AwakeRecorder* first = Make(2, kProduceOnLoadingThread);
    AwakeRecorder* second = Make(4, kProduceOnLoadingThread);
    AwakeRecorder* third = Make(6, kProduceOnLoadingThread);
    AwakeRecorder* gone = Make(8, kProduceOnLoadingThread);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Reserve(4);
    // The objects are added out of ID order, and the awake pass visits them as 2, 4, 6, 8. 8 is
    // destroyed beforehand and 2's awake destroys 4, so only {2, 6} awaken.
    for (AwakeRecorder* object : {third, gone, second, first})
        queue.Add(*object);
    EXPECT_EQ(Object::IDToPointer(2), nullptr);

    queue.RegisterObjectInstanceIDs();
    EXPECT_EQ(Object::IDToPointer(2), first);
    EXPECT_EQ(Object::IDToPointer(8), gone);
    DestroySingleObject(gone);
    first->destroyOnAwake = second;

    queue.PersistentManagerAwakeFromLoad();
    EXPECT_EQ(AwakenedIDs(), (std::vector<int>{2, 6}));
    // Clear empties the item arrays; the test checks kOtherAssetsQueue.
    queue.Clear();
    EXPECT_TRUE(queue.GetItemArray(AwakeFromLoadQueue::kOtherAssetsQueue).empty());
    DestroySingleObject(first);
    DestroySingleObject(third);
}
} // namespace
