#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/preloadmanager/PreloadData.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/input/TimeManager.h"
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
    RTTI records[8];

    RTTI* Register(int index, const char* name, std::int32_t id, const RTTI* base,
                   TypeCallbackStruct hooks = TypeCallbackStruct())
    {
        TypeRegistrationDesc desc;
        desc.init.base = base;
        desc.init.className = name;
        desc.init.module = "Core";
        desc.init.persistentTypeID = id;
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
            const RTTI* base = (which == 2 || which == 3) ? &types.records[0] : object;
            registered[which] = types.Register(which, names[which], 1000 + which, base);
        };
        for (int which : order)
            registerOne(which);
        TypeManager::Get().InitializeAllTypes();

        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3]);
        EXPECT_EQ(object->GetRuntimeTypeIndex(), 0u);
        EXPECT_EQ(object->GetDescendantCount(), 5u);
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

class CoreTypes : public ObjectModelTest
{
};

// The range test agrees with a walk up the base chain for every pair of numbered types,
// and the numbering itself is depth-first with siblings in byte order of their names.
TEST_F(CoreTypes, DerivedRangeAgreesWithTheClassTreeForEveryPair)
{
    const std::uint32_t count = RTTI::GetRuntimeTypeCount();
    ASSERT_GT(count, 90u);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const RTTI* type = RTTI::GetRuntimeTypeAtIndex(i);
        ASSERT_EQ(type->GetRuntimeTypeIndex(), i);
        for (std::uint32_t j = 0; j < count; ++j)
        {
            const RTTI* base = RTTI::GetRuntimeTypeAtIndex(j);
            bool walked = false;
            for (const RTTI* t = type; t != nullptr; t = t->GetBaseClass())
                walked |= t == base;
            ASSERT_EQ(DerivesFrom(type, base), walked) << type->GetName() << " / " << base->GetName();
        }
        // A type's first child follows it; consecutive siblings ascend by name.
        const RTTI* previousChild = nullptr;
        for (std::uint32_t c = i + 1; c < i + type->GetDescendantCount(); ++c)
        {
            const RTTI* child = RTTI::GetRuntimeTypeAtIndex(c);
            if (child->GetBaseClass() != type)
                continue;
            if (previousChild != nullptr)
            {
                EXPECT_LT(std::strcmp(previousChild->GetName(), child->GetName()), 0) << child->GetName();
            }
            previousChild = child;
        }
    }
}

TEST_F(CoreTypes, ObjectRootsEveryClassAndValueTypesFollowItsTree)
{
    const RTTI* object = TypeOf<Object>();
    EXPECT_EQ(object->GetRuntimeTypeIndex(), 0u);
    EXPECT_EQ(object->GetDescendantCount(), 86u);
    EXPECT_EQ(RTTI::GetRuntimeTypeCount(), 86u + 12u);

    const char* const valueTypes[] = {"int",
                                      "bool",
                                      "float",
                                      "void",
                                      "Polygon2D",
                                      "Vector3f",
                                      "AudioMixerLiveUpdateBool",
                                      "AudioMixerLiveUpdateFloat",
                                      "Collision",
                                      "Collision2D",
                                      "MonoObject",
                                      "RootMotionData"};
    for (const char* name : valueTypes)
    {
        const RTTI* type = RTTI::FindTypeByName(name);
        ASSERT_NE(type, nullptr) << name;
        EXPECT_GE(type->GetRuntimeTypeIndex(), 86u) << name;
        EXPECT_EQ(type->GetDescendantCount(), 1u) << name;
        EXPECT_EQ(type->GetSize(), 0) << name;
        EXPECT_EQ(type->GetFactory(), nullptr) << name;
        EXPECT_FALSE(DerivesFrom(type, object)) << name;
    }
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(100003)->GetName(), std::string("MonoObject"));
}

TEST_F(CoreTypes, RecordsCarryTheirRegistrationData)
{
    const RTTI* component = TypeOf<Plenx::Component>();
    EXPECT_STREQ(component->GetName(), "Component");
    EXPECT_STREQ(component->GetNamespace(), "Plenx");
    EXPECT_STREQ(TypeOf<UI::RectTransform>()->GetNamespace(), "UI");
    EXPECT_STREQ(TypeOf<Texture2D>()->GetModule(), "Core");
    EXPECT_EQ(TypeOf<Texture2D>()->GetBaseClass(), TypeOf<Texture>());
    EXPECT_EQ(TypeOf<Texture2D>()->GetSize(), static_cast<int>(sizeof(Texture2D)));
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(129)->GetName(), std::string("PlayerSettings"));
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(1571458007), TypeOf<RenderPassAttachment>());

    EXPECT_TRUE(TypeOf<Behaviour>()->IsAbstract());
    EXPECT_TRUE(TypeOf<Camera>()->IsSealed());
    EXPECT_FALSE(TypeOf<Camera>()->IsAbstract());
    // Abstract classes have a factory that produces nothing; Object has none at all.
    ASSERT_NE(TypeOf<Behaviour>()->GetFactory(), nullptr);
    EXPECT_EQ(TypeOf<Behaviour>()->GetFactory()(kMemBaseObject, kProduceOnMainThread), nullptr);
    EXPECT_EQ(TypeOf<Object>()->GetFactory(), nullptr);

    // Attributes: the array and, for HasNoReferencesAttribute, the bit set.
    EXPECT_NE(TypeOf<Cubemap>()->FindAttribute<HasNoReferencesAttribute>(), nullptr);
    EXPECT_EQ(TypeOf<Material>()->FindAttribute<HasNoReferencesAttribute>(), nullptr);
    EXPECT_NE(TypeOf<MonoBehaviour>()->FindAttribute<TypeHandlesCachedScriptedObjInstantiationAttribute>(), nullptr);
    using NoReferences = detail::AttributeMapContainer<HasNoReferencesAttribute>;
    for (const RTTI* type : {TypeOf<Texture>(), TypeOf<Cubemap>(), TypeOf<LowerResBlitTexture>(), TypeOf<Mesh>(),
                             TypeOf<TagManager>(), TypeOf<MonoScript>(), TypeOf<PreloadData>()})
    {
        EXPECT_TRUE(NoReferences::HasAttribute(type)) << type->GetName();
    }
    for (const RTTI* type : {TypeOf<ProceduralTexture>(), TypeOf<Material>(), TypeOf<MonoBehaviour>()})
    {
        EXPECT_FALSE(NoReferences::HasAttribute(type)) << type->GetName();
    }
}

TEST_F(CoreTypes, Lookups)
{
    EXPECT_EQ(RTTI::FindTypeByName("transform", kCaseInsensitive), TypeOf<Transform>());
    EXPECT_EQ(RTTI::FindTypeByName("transform", kCaseSensitive), nullptr);
    EXPECT_EQ(RTTI::FindTypeByName("Transform"), TypeOf<Transform>());
    EXPECT_EQ(RTTI::FindTypeByName("RectTransform"), TypeOf<UI::RectTransform>());
    EXPECT_EQ(RTTI::FindTypeByName(nullptr), nullptr);
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(4), TypeOf<Transform>());
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(7), nullptr);

    EXPECT_TRUE(DerivesFrom(TypeOf<Texture2D>(), TypeOf<Texture>()));
    EXPECT_TRUE(DerivesFrom(TypeOf<Cubemap>(), TypeOf<Texture>()));
    EXPECT_FALSE(DerivesFrom(TypeOf<Texture>(), TypeOf<Texture2D>()));
    EXPECT_TRUE(DerivesFrom(TypeOf<Texture>(), TypeOf<Texture>()));

    dynamic_array<const Plenx::Type*> derived(kMemTest);
    TypeOf<Behaviour>()->FindAllDerivedClasses(derived, kOnlyNonAbstract);
    auto has = [&](const RTTI* type) { return std::find(derived.begin(), derived.end(), type) != derived.end(); };
    EXPECT_FALSE(has(TypeOf<Behaviour>()));
    EXPECT_FALSE(has(TypeOf<GUIElement>()));
    EXPECT_TRUE(has(TypeOf<Camera>()));
    EXPECT_TRUE(has(TypeOf<GUITexture>()));
    EXPECT_TRUE(std::is_sorted(derived.begin(), derived.end(),
                               [](const RTTI* a, const RTTI* b)
                               { return a->GetRuntimeTypeIndex() < b->GetRuntimeTypeIndex(); }));
    derived.clear();
    TypeOf<Behaviour>()->FindAllDerivedClasses(derived, kAllTypes);
    EXPECT_EQ(derived.size(), TypeOf<Behaviour>()->GetDescendantCount());
    EXPECT_EQ(derived[0], TypeOf<Behaviour>());
}

TEST_F(CoreTypes, PlaceholdersStandForUnknownIDsAndDeriveFromNothing)
{
    const RTTI* placeholder = RTTI::GetDeserializationStubForPersistentTypeID(777);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(RTTI::GetDeserializationStubForPersistentTypeID(777), placeholder);
    EXPECT_NE(RTTI::GetDeserializationStubForPersistentTypeID(778), placeholder);
    EXPECT_STREQ(placeholder->GetName(), "[UNREGISTERED]");
    EXPECT_EQ(placeholder->GetPersistentTypeID(), 777);
    EXPECT_EQ(placeholder->GetSize(), -1);
    EXPECT_EQ(placeholder->GetFactory(), nullptr);
    EXPECT_FALSE(DerivesFrom(placeholder, TypeOf<Object>()));
    EXPECT_FALSE(DerivesFrom(TypeOf<Object>(), placeholder));
    EXPECT_FALSE(DerivesFrom(placeholder, placeholder));
    // Placeholders stay out of the ID table.
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(777), nullptr);
}

TEST_F(CoreTypes, ThreadsAskingForTheSamePlaceholderGetOneRecord)
{
    constexpr int kThreads = 6;
    constexpr int kIDs = 64;
    std::vector<std::vector<const RTTI*>> seen(kThreads, std::vector<const RTTI*>(kIDs));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                {
                }
                for (int i = 0; i < kIDs; ++i)
                {
                    const int id = 5000 + (i * 7 + t * 13) % kIDs;
                    seen[t][id - 5000] = RTTI::GetDeserializationStubForPersistentTypeID(id);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kIDs; ++i)
    {
        const RTTI* record = RTTI::GetDeserializationStubForPersistentTypeID(5000 + i);
        EXPECT_EQ(record->GetPersistentTypeID(), 5000 + i);
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(seen[t][i], record);
    }
}

} // namespace

class ConflictingType : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(ConflictingType, GlobalGameManager)
    ConflictingType(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};
PLX_IMPLEMENT_CLASS(ConflictingType, 5, kClassNoFlags)

namespace
{

class TypeConflicts : public ObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        EXPECT_LOG(kLogTypeError,
                   "ClassID 5 (ConflictingType) conflicts with that of another class (TimeManager). Please resolve "
                   "the conflict.");
        RegisterClass<ConflictingType>();
    }
};

TEST_F(TypeConflicts, LaterRegistrationOfAnIDWinsAndBothNamesStay)
{
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(5), TypeOf<ConflictingType>());
    EXPECT_EQ(RTTI::FindTypeByName("TimeManager"), TypeOf<TimeManager>());
    EXPECT_EQ(RTTI::FindTypeByName("ConflictingType"), TypeOf<ConflictingType>());
    const std::vector<plenxtest::CapturedLog> logs = plenxtest::GetCapturedLogs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().flags, 0x8011u);
}

} // namespace

// Hooks run in persistent-type-ID order at start and in reverse at clean-up; a class that
// only inherits its base's hook does not run it a second time.
static std::vector<std::string> g_HookCalls;

class HookedBase : public Plenx::Component
{
    PLX_DECLARE_OBJECT(HookedBase, Plenx::Component)
    HookedBase(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}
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
        RegisterClass<HookedLast>();
        RegisterClass<HookedBase>();
        RegisterClass<HookedInheriting>();
        RegisterClass<HookedFirst>();
        TypeManager::Get().InitializeAllTypes();
        TypeManager::Get().CallInitializeTypes();
        TypeManager::Get().CallPostInitializeTypes();
        TypeManager::Get().CleanupAllTypes();
    }
    const std::vector<std::string> expected = {"init 8001", "init 8008",    "post 8001",
                                               "post 8100", "cleanup 8008", "cleanup 8001"};
    EXPECT_EQ(g_HookCalls, expected);
}
// Past the 1024 runtime indices the registry numbers what fits, reports the rest and
// leaves it outside every range.
TEST(TypeRegistryLimits, TypesBeyondTheIndexLimitAreReportedAndLeftUnnumbered)
{
    plenxtest::ScopedRuntime runtime;
    constexpr int kExtra = 1100;
    std::vector<RTTI> records(kExtra);
    std::vector<std::string> names(kExtra);
    for (int i = 0; i < kExtra; ++i)
    {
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
    EXPECT_EQ(numbered, static_cast<int>(RTTI::kMaxRuntimeTypes) - 1);
}
} // namespace

namespace
{
// A class compiled out is known by its ID only: never by name, never numbered.
TEST(TypeRegistry, StrippedTypesAreKnownByIDOnly)
{
    plenxtest::ScopedRuntime runtime;
    static RTTI stripped;
    TypeManager::Get().RegisterStrippedType(30000, &stripped, "StrippedThing", "");
    TypeManager::Get().InitializeAllTypes();
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(30000), &stripped);
    EXPECT_EQ(RTTI::FindTypeByName("StrippedThing"), nullptr);
    EXPECT_TRUE(stripped.IsStripped());
    EXPECT_EQ(stripped.GetSize(), -1);
    EXPECT_EQ(stripped.GetRuntimeTypeIndex(), RTTI::kUndefinedRuntimeTypeIndex);
    EXPECT_EQ(RTTI::GetRuntimeTypeCount(), 1u);
}
} // namespace
