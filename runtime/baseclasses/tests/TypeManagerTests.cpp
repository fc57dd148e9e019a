/*
 * Tests the type registry: how it gives class records runtime indices and descendant counts, in
 * what order class hooks run, what it does past the index limit, and how stripped types are kept.
 * Some tests register RTTI records by hand through TypeRegistrationDesc, others through classes
 * declared with the object macros. Either way InitializeAllTypes runs after all registrations and
 * before any index, count or DerivesFrom answer is read. Each test works inside a ScopedRuntime.
 */
#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using plenxtest::ObjectModelTest;

// Records of a hand-made hierarchy, registered straight with the registry.
struct TestTypes
{
    // The registry is given pointers into this array, so the records must stay alive as long as
    // that registry uses them.
    RTTI records[8];

    RTTI* Register(int index, const char* name, std::int32_t id, const RTTI* base,
                   TypeCallbackStruct hooks = TypeCallbackStruct())
    {
        TypeRegistrationDesc desc;
        desc.init.base = base;
        desc.init.className = name;
        desc.init.module = "Core";
        desc.init.persistentTypeID = id;
        // The registry fills this record in; Register hands back the same pointer.
        desc.type = &records[index];
        desc.callbacks = hooks;
        TypeManager::Get().RegisterType(desc);
        return &records[index];
    }
};

// Object { B, A { D, C } }, in any registration order, numbers Object 0, A 1, C 2, D 3,
// B 4: siblings in name order, each subtree right after its root.
TEST(TypeRegistry, IndicesFollowTheClassTreeWhateverTheRegistrationOrder)
{
    const char* const names[] = {"A", "B", "C", "D"};
    // Starts sorted, so next_permutation walks all 24 orders of the four classes before returning
    // false.
    std::vector<int> order = {0, 1, 2, 3};
    plenxtest::ScopedRuntime runtime;
    do
    {
        // A fresh registry for every order, holding Object as the start-up leaves it.
        const RTTI objectRecord = *TypeOf<Object>();
        TypeManager::CleanupGlobalInstance();
        TypeManager::InitializeGlobalInstance();
        TypeRegistrationDesc objectDesc;
        objectDesc.init = objectRecord;
        // Index and count are cleared so the new registry works them out afresh.
        objectDesc.init.runtimeTypeIndex = RTTI::kUndefinedRuntimeTypeIndex;
        objectDesc.init.descendantCount = 0;
        objectDesc.type = &detail::TypeContainer<Object>::rtti;
        TypeManager::Get().RegisterType(objectDesc);
        TestTypes types;
        const RTTI* object = TypeOf<Object>();
        RTTI* registered[4] = {};
        // A before its children; B, C and D may come in any order around it.
        auto registerOne = [&](int which)
        {
            // C and D (entries 2 and 3) derive from A, whose record is records[0]; A and B derive
            // from Object.
            const RTTI* base = (which == 2 || which == 3) ? &types.records[0] : object;
            registered[which] = types.Register(which, names[which], 1000 + which, base);
        };
        for (int which : order)
            registerOne(which);
        TypeManager::Get().InitializeAllTypes();

        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3]);
        EXPECT_EQ(object->GetRuntimeTypeIndex(), 0u);
        // The count includes the class itself: Object plus A, B, C and D make 5.
        EXPECT_EQ(object->GetDescendantCount(), 5u);
        // In A, B, C, D order: A at 1 with count 3 covers A, C and D at indices 1 to 3, and B
        // follows A's subtree at 4.
        const std::uint32_t expectedIndex[4] = {1, 4, 2, 3};
        const std::uint32_t expectedCount[4] = {3, 1, 1, 1};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(registered[i]->GetRuntimeTypeIndex(), expectedIndex[i]) << names[i];
            EXPECT_EQ(registered[i]->GetDescendantCount(), expectedCount[i]) << names[i];
            EXPECT_EQ(RTTI::GetRuntimeTypeAtIndex(expectedIndex[i]), registered[i]);
        }
        EXPECT_EQ(RTTI::GetRuntimeTypeCount(), 5u);
    } while (std::next_permutation(order.begin(), order.end()));
}

} // namespace

// Hooks run in persistent-type-ID order at start and in reverse at clean-up; a class that
// only inherits its base's hook does not run it a second time.
static std::vector<std::string> g_HookCalls;

class HookedBase : public Plenx::Component
{
    PLX_DECLARE_OBJECT(HookedBase, Plenx::Component)
    HookedBase(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}
    // Each hook logs its class's persistent type ID, so the log shows the order in which hooks
    // ran.
    static void InitializeClass() { g_HookCalls.push_back("init 8008"); }
    static void CleanupClass() { g_HookCalls.push_back("cleanup 8008"); }
};

class HookedFirst : public HookedBase
{
    PLX_DECLARE_OBJECT(HookedFirst, HookedBase)
    HookedFirst(MemLabelId label, ObjectCreationMode mode) : HookedBase(label, mode) {}
    static void InitializeClass() { g_HookCalls.push_back("init 8001"); }
    static void PostInitializeClass() { g_HookCalls.push_back("post 8001"); }
    static void CleanupClass() { g_HookCalls.push_back("cleanup 8001"); }
};

// Declares no hooks of its own; the expected log shows HookedBase's hooks do not run a second time
// for it.
class HookedInheriting : public HookedBase
{
    PLX_DECLARE_OBJECT(HookedInheriting, HookedBase)
    HookedInheriting(MemLabelId label, ObjectCreationMode mode) : HookedBase(label, mode) {}
};

class HookedLast : public HookedBase
{
    PLX_DECLARE_OBJECT(HookedLast, HookedBase)
    HookedLast(MemLabelId label, ObjectCreationMode mode) : HookedBase(label, mode) {}
    static void PostInitializeClass() { g_HookCalls.push_back("post 8100"); }
};

// These IDs, not the registration order, fix the hook order: 8001, 8008, 8050, 8100.
PLX_IMPLEMENT_CLASS(HookedBase, 8008, kClassIsAbstract)
PLX_IMPLEMENT_CLASS(HookedFirst, 8001, kClassNoFlags)
PLX_IMPLEMENT_CLASS(HookedInheriting, 8050, kClassNoFlags)
PLX_IMPLEMENT_CLASS(HookedLast, 8100, kClassNoFlags)

namespace
{

TEST(TypeHooks, RunInPersistentTypeIDOrderAndCleanUpInReverse)
{
    g_HookCalls.clear();
    {
        plenxtest::ScopedRuntime runtime;
        // Registered in a different order from the IDs, so the result shows that ID order decides.
        RegisterClass<HookedLast>();
        RegisterClass<HookedBase>();
        RegisterClass<HookedInheriting>();
        RegisterClass<HookedFirst>();
        TypeManager::Get().InitializeAllTypes();
        TypeManager::Get().CallInitializeTypes();
        TypeManager::Get().CallPostInitializeTypes();
        TypeManager::Get().CleanupAllTypes();
    }
    // HookedBase has no post hook, HookedLast has no init or cleanup hook, and HookedInheriting
    // adds nothing, so six entries remain.
    const std::vector<std::string> expected = {"init 8001", "init 8008",    "post 8001",
                                               "post 8100", "cleanup 8008", "cleanup 8001"};
    EXPECT_EQ(g_HookCalls, expected);
}
// Past the 1024 runtime indices the registry numbers what fits, reports the rest and
// leaves it outside every range.
TEST(TypeRegistryLimits, TypesBeyondTheIndexLimitAreReportedAndLeftUnnumbered)
{
    plenxtest::ScopedRuntime runtime;
    // 1100 records exceed the 1024 indices, so some of them cannot be numbered.
    constexpr int kExtra = 1100;
    std::vector<RTTI> records(kExtra);
    std::vector<std::string> names(kExtra);
    for (int i = 0; i < kExtra; ++i)
    {
        // Each name stays in the vector, so the className pointer remains valid after the loop.
        names[i] = "Extra" + std::to_string(10000 + i);
        TypeRegistrationDesc desc;
        desc.init.base = TypeOf<Object>();
        desc.init.className = names[i].c_str();
        desc.init.persistentTypeID = 20000 + i;
        desc.type = &records[i];
        TypeManager::Get().RegisterType(desc);
    }
    EXPECT_LOG(kLogTypeError, "can have a runtime type index");
    TypeManager::Get().InitializeAllTypes();

    // The count stops at kMaxRuntimeTypes however many records were registered.
    EXPECT_EQ(RTTI::GetRuntimeTypeCount(), RTTI::kMaxRuntimeTypes);
    int numbered = 0;
    for (const RTTI& record : records)
    {
        if (record.GetRuntimeTypeIndex() == RTTI::kUndefinedRuntimeTypeIndex)
        {
            EXPECT_FALSE(DerivesFrom(&record, TypeOf<Object>()));
            continue;
        }
        ++numbered;
        EXPECT_LT(record.GetRuntimeTypeIndex(), RTTI::kMaxRuntimeTypes);
        EXPECT_TRUE(DerivesFrom(&record, TypeOf<Object>()));
    }
    // Object holds index 0, leaving kMaxRuntimeTypes minus one indices for the extra records.
    EXPECT_EQ(numbered, static_cast<int>(RTTI::kMaxRuntimeTypes) - 1);
}
} // namespace

namespace
{
// A class compiled out is known by its ID only: never by name, never numbered.
TEST(TypeRegistry, StrippedTypesAreKnownByIDOnly)
{
    plenxtest::ScopedRuntime runtime;
    // Static, so the record outlives the registry's use of it.
    static RTTI stripped;
    TypeManager::Get().RegisterStrippedType(30000, &stripped, "StrippedThing", "");
    TypeManager::Get().InitializeAllTypes();
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(30000), &stripped);
    EXPECT_EQ(RTTI::FindTypeByName("StrippedThing"), nullptr);
    EXPECT_TRUE(stripped.IsStripped());
    EXPECT_EQ(stripped.GetSize(), -1);
    EXPECT_EQ(stripped.GetRuntimeTypeIndex(), RTTI::kUndefinedRuntimeTypeIndex);
    // The count of 1 is Object alone; the stripped type adds no index.
    EXPECT_EQ(RTTI::GetRuntimeTypeCount(), 1u);
}
} // namespace
