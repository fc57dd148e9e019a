/*
 * Tests the object registry: how Produce and the factories make CountingObject instances, which
 * instance IDs they get and when they enter the ID map. It also covers the packed flags word,
 * lookups by type, event lists including changes and destruction during a pass, detaching a
 * managed wrapper, the execution-restriction word, and concurrent creation from loading threads.
 * ObjectRegistry registers CountingObject on top of the object-model fixture and clears its static
 * counters at each set-up. Every test destroys what it made because the fixture's tear-down fails
 * on leftover objects. The counters show what happened to objects a test no longer holds.
 */
#include "runtime/baseclasses/PPtr.h"
#include "runtime/baseclasses/tests/CountingObject.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Registers CountingObject under class ID 9001 with no class flags.
PLX_IMPLEMENT_CLASS(CountingObject, 9001, kClassNoFlags)

namespace
{
class ObjectRegistry : public plenxtest::ObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<CountingObject>();
        CountingObject::ClearCounts();
    }

    // Produces with the same cast and concrete type. An instanceID of 0 asks for the next run-time
    // ID; any other value is kept as a file ID.
    static CountingObject* MakeCounting(int instanceID = 0, ObjectCreationMode mode = kProduceOnMainThread)
    {
        return static_cast<CountingObject*>(
            Object::Produce(TypeOf<CountingObject>(), TypeOf<CountingObject>(), instanceID, kMemBaseObject, mode));
    }
};

TEST_F(ObjectRegistry, RunTimeIDsAreNegativeAndEvenFromMinusTwelve)
{
    Object* first = MakeCounting();
    Object* second = MakeCounting();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Run-time IDs go down by two, starting at -12.
    EXPECT_EQ(first->GetInstanceID(), -12);
    EXPECT_EQ(second->GetInstanceID(), -14);
    EXPECT_EQ(Object::IDToPointer(-12), first);
    EXPECT_EQ(Object::IDToPointer(-14), second);
    EXPECT_EQ(Object::IDToPointer(0), nullptr);
    // The counter holds the last ID handed out: after -14 the next is -16, and the counter then
    // reads -16.
    EXPECT_EQ(AllocateNextLowestInstanceID(), -16);
    EXPECT_EQ(Object::GetLowestInstanceIDCounter(), -16);
    DestroySingleObject(first);
    DestroySingleObject(second);
    // Destruction removes the ID from the map.
    EXPECT_EQ(Object::IDToPointer(-12), nullptr);
    EXPECT_EQ(CountingObject::s_Destructed, 2);
}

TEST_F(ObjectRegistry, FlagsWordPacksLabelHideFlagsPersistenceAndTypeIndex)
{
    Object* object = TypeOf<CountingObject>()->GetFactory()(kMemTexture, kProduceOnMainThread);
    // A factory-made object has no ID yet. Its flags word holds only the memory label's ID in the
    // low bits and ones in the top eleven bits, which read back as the type index 2047.
    EXPECT_EQ(object->GetFlagsWord(), 0xFFE00000u | kMemTextureId);
    EXPECT_EQ(object->GetCachedTypeIndex(), 2047u);
    EXPECT_EQ(object->GetInstanceID(), 0);
    EXPECT_TRUE(object->GetScriptingHandle().IsEmpty());

    // Assigning the ID also fills in the real type index and registers the object.
    Object::AllocateAndAssignInstanceID(object);
    EXPECT_EQ(object->GetCachedTypeIndex(), TypeOf<CountingObject>()->GetRuntimeTypeIndex());
    EXPECT_EQ(Object::IDToPointer(object->GetInstanceID()), object);
    EXPECT_TRUE(object->Is<NamedObject>());
    EXPECT_FALSE(object->Is<Plenx::Component>());
    EXPECT_EQ(object->GetType(), TypeOf<CountingObject>());
    EXPECT_EQ(object->GetMemoryLabel(), kMemTexture);

    object->SetIsPersistent(true);
    object->SetTemporaryMark(true);
    const std::uint32_t before = object->GetFlagsWord();
    object->SetHideFlags(static_cast<HideFlags>(200));
    // 200 reads back as 72: the hide-flags field does not keep the bit worth 128, and no other
    // field of the word changes.
    EXPECT_EQ(object->GetHideFlags(), 72u);
    EXPECT_EQ(object->GetFlagsWord() & ~Object::kHideFlagsFieldMask, before & ~Object::kHideFlagsFieldMask);
    EXPECT_TRUE(object->IsPersistent());
    EXPECT_TRUE(object->GetTemporaryMark());
    object->SetIsPersistent(false);
    EXPECT_FALSE(object->IsPersistent());

    int raw;
    // memcpy reads the ID straight from the object's bytes at the published offset, without a
    // member function.
    std::memcpy(&raw, reinterpret_cast<const char*>(object) + Object::GetOffsetOfInstanceIdMember(), sizeof(raw));
    EXPECT_EQ(raw, object->GetInstanceID());
    DestroySingleObject(object);
}

TEST_F(ObjectRegistry, ProduceRefusesWhatItCannotMake)
{
    EXPECT_EQ(Object::Produce(TypeOf<Object>(), nullptr, 0, kMemBaseObject, kProduceOnMainThread), nullptr);
    // Object has no factory, an abstract class one that produces nothing.
    EXPECT_EQ(Object::Produce(TypeOf<Object>(), TypeOf<Object>(), 0, kMemBaseObject, kProduceOnMainThread), nullptr);
    EXPECT_EQ(
        Object::Produce(TypeOf<Object>(), plenxtest::EngineType("Texture"), 0, kMemBaseObject, kProduceOnMainThread),
        nullptr);
    // None of the three refusals spent an ID or registered anything.
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
    EXPECT_EQ(Object::GetLowestInstanceIDCounter(), Object::kInitialLowestInstanceID);

    // Not derived from the cast type: registered, reset and destroyed, the ID spent.
    EXPECT_EQ(
        Object::Produce(TypeOf<Plenx::Component>(), TypeOf<CountingObject>(), 0, kMemBaseObject, kProduceOnMainThread),
        nullptr);
    EXPECT_EQ(CountingObject::s_Constructed, 1);
    EXPECT_EQ(CountingObject::s_Resets, 1);
    EXPECT_EQ(CountingObject::s_Destructed, 1);
    EXPECT_EQ(Object::IDToPointer(-12), nullptr);
    // Since -12 stays spent, the next run-time object will get -14.
    EXPECT_EQ(Object::GetLowestInstanceIDCounter(), -12);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
}

TEST_F(ObjectRegistry, CreationModesDecideWhenAnObjectIsRegistered)
{
    // A file ID on the loading thread: out of the map until integrated.
    Object* loading = MakeCounting(40, kProduceOnLoadingThread);
    ASSERT_NE(loading, nullptr);
    // The ID and type index are set at once; only the map entry waits for RegisterInstanceID.
    EXPECT_EQ(loading->GetInstanceID(), 40);
    EXPECT_EQ(loading->GetCachedTypeIndex(), TypeOf<CountingObject>()->GetRuntimeTypeIndex());
    EXPECT_EQ(Object::IDToPointer(40), nullptr);
    Object::RegisterInstanceID(loading);
    EXPECT_EQ(Object::IDToPointer(40), loading);

    // Without a file ID even the loading thread registers at once.
    Object* runtime = MakeCounting(0, kProduceOnLoadingThread);
    EXPECT_EQ(Object::IDToPointer(runtime->GetInstanceID()), runtime);

    // With the creation lock held by the caller, kProduceLockHeld registers both the file-ID
    // object and the run-time object, and both are found once the lock is released.
    LockObjectCreation();
    Object* locked = MakeCounting(42, kProduceLockHeld);
    Object* lockedRuntime = MakeCounting(0, kProduceLockHeld);
    UnlockObjectCreation();
    EXPECT_EQ(Object::IDToPointer(42), locked);
    EXPECT_EQ(Object::IDToPointerThreadSafe(lockedRuntime->GetInstanceID()), lockedRuntime);

    // runtime got -12 and lockedRuntime -14. Every loaded ID is overwritten with 0, so 40, -14 and
    // 42 become 0. The 0 entry stays 0, and only 44, never created, is left.
    int ids[] = {40, 0, 44, -14, 42};
    Object::CheckInstanceIDsLoaded(ids, 5);
    EXPECT_EQ(std::vector<int>(ids, ids + 5), (std::vector<int>{0, 0, 44, 0, 0}));

    for (Object* object : {loading, runtime, locked, lockedRuntime})
        DestroySingleObject(object);
}

// An unregistered object that happens to carry the ID of a registered one takes nothing
// with it when it dies.
TEST_F(ObjectRegistry, DestroyingAnUnregisteredObjectLeavesTheRegisteredOneAlone)
{
    // Both objects carry 60, but only the main-thread one is in the map.
    Object* registered = MakeCounting(60);
    Object* pending = MakeCounting(60, kProduceOnLoadingThread);
    DestroySingleObject(pending);
    EXPECT_EQ(Object::IDToPointer(60), registered);
    DestroySingleObject(registered);
}

TEST_F(ObjectRegistry, ExhaustedRunTimeIDsAreReportedInsteadOfCollidingWithFileIDs)
{
    // The counter moves by -2 per ID, so from INT_MIN + 2 the next ID is INT_MIN, the last one
    // representable.
    Object::SetLowestInstanceIDCounter(static_cast<std::int64_t>(INT_MIN) + 2);
    Object* last = MakeCounting();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetInstanceID(), INT_MIN);

    // The next value's low 32 bits would be 0x7FFFFFFE: an ID of a file object.
    Object* fileObject = MakeCounting(0x7FFFFFFE);
    EXPECT_LOG(kLogTypeError, "Every run-time instance ID has been handed out");
    // Once the IDs run out, Produce returns null, and AllocateNextLowestInstanceID returns 0
    // instead of a wrapped value.
    EXPECT_EQ(MakeCounting(), nullptr);
    EXPECT_EQ(AllocateNextLowestInstanceID(), 0);
    EXPECT_EQ(Object::IDToPointer(0x7FFFFFFE), fileObject);
    // Only last and fileObject are registered.
    EXPECT_EQ(Object::GetLoadedObjectCount(), 2u);
    EXPECT_EQ(CountingObject::s_Destructed, 1); // the refused object was not leaked

    Object* direct = TypeOf<CountingObject>()->GetFactory()(kMemBaseObject, kProduceOnMainThread);
    // With no ID left to give, AllocateAndAssignInstanceID still returns the object but leaves its
    // ID at 0 and does not register it.
    EXPECT_EQ(Object::AllocateAndAssignInstanceID(direct), direct);
    EXPECT_EQ(direct->GetInstanceID(), 0);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 2u);

    DestroySingleObject(direct);
    DestroySingleObject(last);
    DestroySingleObject(fileObject);
}

TEST_F(ObjectRegistry, FindByType)
{
    // Run-time IDs: texture -12, cubemap -14, material -16. The file IDs 8 and 4 are given
    // explicitly.
    Object* texture = plenxtest::ProduceEngineObject("Texture2D");
    Object* cubemap = plenxtest::ProduceEngineObject("Cubemap");
    Object* material = plenxtest::ProduceEngineObject("Material");
    Object* fileTexture = plenxtest::ProduceEngineObject("Texture2D", 8);
    Object* renderTexture = plenxtest::ProduceEngineObject("RenderTexture", 4);

    dynamic_array<int> ids(kMemTest);
    // The Texture query includes the derived Cubemap and RenderTexture and excludes Material. With
    // the last argument true, the IDs come back ascending: -14, -12, 4, 8.
    Object::FindInstanceIDsOfType(plenxtest::EngineType("Texture"), ids, true);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()),
              (std::vector<int>{cubemap->GetInstanceID(), texture->GetInstanceID(), 4, 8}));

    dynamic_array<Object*> objects(kMemTest);
    // Cubemap counts as a Texture2D; RenderTexture does not.
    Object::FindObjectsOfType(plenxtest::EngineType("Texture2D"), objects, true);
    EXPECT_EQ(std::vector<Object*>(objects.begin(), objects.end()),
              (std::vector<Object*>{cubemap, texture, fileTexture}));
    objects.clear();
    // A null type finds nothing.
    Object::FindObjectsOfType(nullptr, objects);
    EXPECT_TRUE(objects.empty());

    ids.clear();
    // The list of types ends with a null pointer. An object matching more than one type, such as a
    // Texture2D that is also a Texture, appears once, so the five objects give exactly five IDs.
    Object::FindInstanceIDsOfTypes(ids, plenxtest::EngineType("Texture2D"), plenxtest::EngineType("Material"),
                                   plenxtest::EngineType("Texture"), static_cast<const Plenx::Type*>(nullptr));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{-16, -14, -12, 4, 8}));

    for (Object* object : {texture, cubemap, material, fileTexture, renderTexture})
        DestroySingleObject(object);
}

// ---- Events ---------------------------------------------------------------------------------

struct EventLog
{
    // Each call recorded as (subscriber number, event kind), in call order.
    std::vector<std::pair<int, int>> calls; // (subscriber, kind)
};

// action runs once, on the first event that reaches the subscriber; other, extra and target give
// it the subscriber or object to act on.
struct Subscriber
{
    int number;
    EventLog* log;
    void (*action)(Subscriber&, Object*) = nullptr;
    Subscriber* other = nullptr;
    Subscriber* extra = nullptr;
    Object* target = nullptr;
};

// Clearing action before calling it keeps a re-entrant call from running it again. For example,
// when the action destroys the sender, the destroyed event comes back to this same subscriber.
void RecordEvent(void* userData, Object* sender, int kind)
{
    Subscriber& subscriber = *static_cast<Subscriber*>(userData);
    subscriber.log->calls.emplace_back(subscriber.number, kind);
    if (subscriber.action != nullptr)
    {
        auto action = subscriber.action;
        subscriber.action = nullptr; // once
        action(subscriber, sender);
    }
}

TEST_F(ObjectRegistry, DestructionTellsEverySubscriberMostRecentFirst)
{
    EventLog log;
    Subscriber first{1, &log};
    Subscriber second{2, &log};
    Object* object = MakeCounting();
    object->AddEvent(RecordEvent, &first);
    object->AddEvent(RecordEvent, &second);
    EXPECT_TRUE(object->HasEvent(RecordEvent, &first));
    // HasEvent matches the callback and the user data together; &log was never added.
    EXPECT_FALSE(object->HasEvent(RecordEvent, &log));
    // Each subscription takes one entry from the event manager's pool, and destruction returns
    // both.
    EXPECT_EQ(EventManager::Get().GetEntryCount(), 2u);

    DestroySingleObject(object);
    // The subscriber added last hears kObjectDestroyedEvent first.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{2, kObjectDestroyedEvent}, {1, kObjectDestroyedEvent}}));
    EXPECT_EQ(EventManager::Get().GetEntryCount(), 0u);
    // The main-thread clean-up runs once for the destroyed object.
    EXPECT_EQ(CountingObject::s_MainThreadCleanups, 1);
}

TEST_F(ObjectRegistry, RemovingATwiceAddedEventRemovesTheNewestOnly)
{
    EventLog log;
    Subscriber subscriber{1, &log};
    Object* object = MakeCounting();
    object->AddEvent(RecordEvent, &subscriber);
    object->AddEvent(RecordEvent, &subscriber);
    // The first removal takes the newer of the two identical entries. The older one stays, so one
    // call is made below.
    object->RemoveEvent(RecordEvent, &subscriber);
    EXPECT_TRUE(object->HasEvent(RecordEvent, &subscriber));
    object->InvokeEvent(kRendererBecameVisibleEvent);
    EXPECT_EQ(log.calls.size(), 1u);
    object->RemoveEvent(RecordEvent, &subscriber);
    object->RemoveEvent(RecordEvent, &subscriber); // no match: nothing
    EXPECT_FALSE(object->HasEvent(RecordEvent, &subscriber));
    EXPECT_EQ(EventManager::Get().GetEntryCount(), 0u);
    DestroySingleObject(object);
}

// Subscribers that change the list during a pass: one removed meanwhile is not called and
// its entry still returns to the pool; one added meanwhile waits for the next pass.
TEST_F(ObjectRegistry, SubscribersChangingTheListDuringAPass)
{
    EventLog log;
    Subscriber a{1, &log}, b{2, &log}, c{3, &log}, added{4, &log};
    Object* object = MakeCounting();
    object->AddEvent(RecordEvent, &c);
    object->AddEvent(RecordEvent, &b);
    object->AddEvent(RecordEvent, &a); // called first
    a.other = &b;
    a.extra = &added;
    // During its first call, a removes b, which has not been called yet, and adds added.
    a.action = [](Subscriber& self, Object* sender)
    {
        sender->RemoveEvent(RecordEvent, self.other);
        sender->AddEvent(RecordEvent, self.extra);
    };

    object->InvokeEvent(kRendererBecameInvisibleEvent);
    // The invisible event is kind 1. a and c are called, b is skipped, and added waits for the
    // next pass.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 1}, {3, 1}}));
    // a, c and added hold entries; b's entry went back to the pool.
    EXPECT_EQ(EventManager::Get().GetEntryCount(), 3u);

    log.calls.clear();
    object->InvokeEvent(kRendererBecameVisibleEvent);
    // On the next pass added, the newest, comes first; a's action has already run and is not
    // repeated.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{4, 0}, {1, 0}, {3, 0}}));
    DestroySingleObject(object);
    EXPECT_EQ(EventManager::Get().GetEntryCount(), 0u);
}

// A subscriber that destroys the object during a pass: every subscriber still linked is
// told once of the destruction, none hears the interrupted pass afterwards, and every
// entry returns to the pool.
TEST_F(ObjectRegistry, DestroyingTheObjectDuringAnEventPass)
{
    EventLog log;
    Subscriber subscribers[3] = {{1, &log}, {2, &log}, {3, &log}};
    Object* object = MakeCounting();
    // Added in reverse, so subscriber 1 is called first.
    for (int i = 2; i >= 0; --i)
        object->AddEvent(RecordEvent, &subscribers[i]);
    subscribers[0].action = [](Subscriber&, Object* sender) { DestroySingleObject(sender); };

    object->InvokeEvent(kRendererBecameVisibleEvent);
    // Subscriber 1 hears the visible event (kind 0) and destroys the object. Every subscriber, 1
    // included, then hears the destroyed event (kind 2), and 2 and 3 never hear the visible one.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 0}, {1, 2}, {2, 2}, {3, 2}}));
    EXPECT_EQ(EventManager::Get().GetEntryCount(), 0u);
    EXPECT_EQ(CountingObject::s_Destructed, 1);
}

// A destroyed-event subscriber that destroys another object, which in turn has
// subscribers: the lock is recursive and both lists are emptied.
TEST_F(ObjectRegistry, DestroyingAnotherObjectFromTheDestroyedEvent)
{
    EventLog log;
    Object* outer = MakeCounting();
    Object* inner = MakeCounting();
    Subscriber onOuter{1, &log};
    Subscriber onInner{2, &log};
    onOuter.target = inner;
    // onOuter's action destroys inner from inside outer's destroyed event.
    onOuter.action = [](Subscriber& self, Object*) { DestroySingleObject(self.target); };
    outer->AddEvent(RecordEvent, &onOuter);
    inner->AddEvent(RecordEvent, &onInner);

    DestroySingleObject(outer);
    // inner's subscriber is told during outer's destruction, nested inside it.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
    EXPECT_EQ(EventManager::Get().GetEntryCount(), 0u);
}

// ---- The managed wrapper ----------------------------------------------------------------------

TEST_F(ObjectRegistry, DestructionDetachesTheManagedWrapper)
{
    SetMonoManagerPtrStandIn(reinterpret_cast<MonoManager*>(this));
    ScriptingObjectStandIn wrapper;
    Object* object = MakeCounting();
    wrapper.cachedPtr = object;
    // Attaching the wrapper takes one strong handle on it.
    object->SetCachedScriptingObject(&wrapper);
    EXPECT_EQ(wrapper.strongHandles, 1);
    EXPECT_FALSE(object->GetScriptingHandle().IsEmpty());

    DestroySingleObject(object);
    // Destruction clears the wrapper's pointer to the object and releases the handle.
    EXPECT_EQ(wrapper.cachedPtr, nullptr);
    EXPECT_EQ(wrapper.strongHandles, 0);
    // Reset so later tests run without the manager pointer.
    SetMonoManagerPtrStandIn(nullptr);
}

TEST(ExecutionRestrictions, SetReturnsThePreviousWord)
{
    EXPECT_EQ(GetExecutionRestrictions(), kNoRestriction);
    // Each set returns the word in force before it, so a caller can restore that word afterwards.
    EXPECT_EQ(SetExecutionRestrictions(kForbidImmediateDestroy), kNoRestriction);
    EXPECT_EQ(SetExecutionRestrictions(kForbidSendMessage), kForbidImmediateDestroy);
    EXPECT_EQ(GetExecutionRestrictions(), kForbidSendMessage);
    // The word is global, so the test restores it for the tests after it.
    SetExecutionRestrictions(kNoRestriction);
}

// ---- Threads ------------------------------------------------------------------------------------

// Loading threads create objects while others look IDs up: every object gets its own ID,
// is found by every thread, and nothing is lost from the map.
TEST_F(ObjectRegistry, ConcurrentCreationAndLookup)
{
    constexpr int kThreads = 6;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<Object*>> made(kThreads);
    std::atomic<int> ready{0};
    std::atomic<int> lookupsFailed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Each thread spins until all six have started, so creation and lookups overlap as
                // much as possible.
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                {
                }
                for (int i = 0; i < kPerThread; ++i)
                {
                    // A run-time ID on the loading thread is registered at once, so the thread's
                    // own lookup must find the object.
                    Object* object = MakeCounting(0, kProduceOnLoadingThread);
                    made[t].push_back(object);
                    if (Object::IDToPointerThreadSafe(object->GetInstanceID()) != object)
                        lookupsFailed.fetch_add(1);
                    // An ID some other thread has handed out, or will: the lookup is safe either way.
                    Object* other = Object::IDToPointerThreadSafe(object->GetInstanceID() - 2 * (t + 1));
                    // A hit must be the object with that very ID.
                    if (other != nullptr && other->GetInstanceID() != object->GetInstanceID() - 2 * (t + 1))
                        lookupsFailed.fetch_add(1);
                }
            });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(lookupsFailed.load(), 0);
    std::set<int> ids;
    for (const std::vector<Object*>& list : made)
        for (Object* object : list)
        {
            // Every ID must be even and negative, and each object must still be in the map.
            EXPECT_EQ(object->GetInstanceID() % 2, 0);
            EXPECT_LT(object->GetInstanceID(), 0);
            ids.insert(object->GetInstanceID());
            EXPECT_EQ(Object::IDToPointer(object->GetInstanceID()), object);
        }
    // 6 × 2000 = 12000 distinct IDs, matching the number of loaded objects.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(Object::GetLoadedObjectCount(), ids.size());
    for (const std::vector<Object*>& list : made)
        for (Object* object : list)
            DestroySingleObject(object);
}
} // namespace
