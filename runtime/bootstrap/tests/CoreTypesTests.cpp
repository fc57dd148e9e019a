// The type registry over the engine's whole list of classes (RegisterAllClasses).
#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/camera/Camera.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/graphics/LowerResBlitTexture.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/graphics/scriptablerenderloop/ScriptableRenderLoopStandIn.h"
#include "runtime/graphics/substance/SubstanceSystemStandIn.h"
#include "runtime/input/TimeManager.h"
#include "runtime/preloadmanager/PreloadData.h"
#include "runtime/scripting/ScriptingStandIn.h"
#include "runtime/shaders/Material.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/transform/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
using plenxtest::ObjectModelTest;

// The object model as the engine start builds it: every class of the engine's list.
class CoreTypes : public ObjectModelTest
{
protected:
    void RegisterClasses() override { RegisterAllClasses(); }
};

// The range test agrees with a walk up the base chain for every pair of numbered types,
// and the numbering itself is depth-first with siblings in byte order of their names.
TEST_F(CoreTypes, DerivedRangeAgreesWithTheClassTreeForEveryPair)
{
    // More than 90 types shows the whole engine list was registered; indices run from 0 to count -
    // 1.
    const std::uint32_t count = RTTI::GetRuntimeTypeCount();
    ASSERT_GT(count, 90u);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const RTTI* type = RTTI::GetRuntimeTypeAtIndex(i);
        ASSERT_EQ(type->GetRuntimeTypeIndex(), i);
        for (std::uint32_t j = 0; j < count; ++j)
        {
            const RTTI* base = RTTI::GetRuntimeTypeAtIndex(j);
            // The walk starts at the type itself, so a type counts as deriving from itself,
            // matching the reflexive DerivesFrom result checked in Lookups.
            bool walked = false;
            for (const RTTI* t = type; t != nullptr; t = t->GetBaseClass())
                walked |= t == base;
            // All count × count pairs are compared, so the range test and the base chain must
            // agree everywhere, not only along sampled branches.
            ASSERT_EQ(DerivesFrom(type, base), walked) << type->GetName() << " / " << base->GetName();
        }
        // A type's first child follows it; consecutive siblings ascend by name.
        const RTTI* previousChild = nullptr;
        // A type's descendants take the indices right after it, and its descendant count includes
        // itself: a type at index b with count 5 covers b to b + 4, so this loop visits b + 1 to b
        // + 4.
        for (std::uint32_t c = i + 1; c < i + type->GetDescendantCount(); ++c)
        {
            const RTTI* child = RTTI::GetRuntimeTypeAtIndex(c);
            // Grandchildren inside the range are skipped; only direct children must ascend by
            // name.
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
    // Object is index 0 and its count of 86 includes itself; the 12 types past that range are the
    // value types listed next.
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
        // Each value type lies past Object's range, spans only itself, has size 0 and no factory,
        // and does not derive from Object.
        EXPECT_GE(type->GetRuntimeTypeIndex(), 86u) << name;
        EXPECT_EQ(type->GetDescendantCount(), 1u) << name;
        EXPECT_EQ(type->GetSize(), 0) << name;
        EXPECT_EQ(type->GetFactory(), nullptr) << name;
        EXPECT_FALSE(DerivesFrom(type, object)) << name;
    }
    // IDs beyond the classes reach value types through the same table.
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
    // The recorded size equals sizeof the class.
    EXPECT_EQ(TypeOf<Texture2D>()->GetSize(), static_cast<int>(sizeof(Texture2D)));
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(129)->GetName(), std::string("PlayerSettings"));
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(1571458007), TypeOf<RenderPassAttachment>());

    EXPECT_TRUE(TypeOf<Behaviour>()->IsAbstract());
    EXPECT_TRUE(TypeOf<Camera>()->IsSealed());
    EXPECT_FALSE(TypeOf<Camera>()->IsAbstract());
    // Abstract classes have a factory that produces nothing; Object has none at all.
    ASSERT_NE(TypeOf<Behaviour>()->GetFactory(), nullptr);
    // Calling an abstract class's factory returns null instead of an object.
    EXPECT_EQ(TypeOf<Behaviour>()->GetFactory()(kMemBaseObject, kProduceOnMainThread), nullptr);
    EXPECT_EQ(TypeOf<Object>()->GetFactory(), nullptr);

    // Attributes: the array and, for HasNoReferencesAttribute, the bit set.
    EXPECT_NE(TypeOf<Cubemap>()->FindAttribute<HasNoReferencesAttribute>(), nullptr);
    EXPECT_EQ(TypeOf<Material>()->FindAttribute<HasNoReferencesAttribute>(), nullptr);
    EXPECT_NE(TypeOf<MonoBehaviour>()->FindAttribute<TypeHandlesCachedScriptedObjInstantiationAttribute>(), nullptr);
    using NoReferences = detail::AttributeMapContainer<HasNoReferencesAttribute>;
    // Each of these types carries the attribute, so its bit is set as well.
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
    // The case-insensitive lookup finds a lower-case name that the case-sensitive one refuses.
    EXPECT_EQ(RTTI::FindTypeByName("transform", kCaseInsensitive), TypeOf<Transform>());
    EXPECT_EQ(RTTI::FindTypeByName("transform", kCaseSensitive), nullptr);
    EXPECT_EQ(RTTI::FindTypeByName("Transform"), TypeOf<Transform>());
    EXPECT_EQ(RTTI::FindTypeByName("RectTransform"), TypeOf<UI::RectTransform>());
    // A null name yields null instead of a lookup.
    EXPECT_EQ(RTTI::FindTypeByName(nullptr), nullptr);
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(4), TypeOf<Transform>());
    // An unregistered ID yields null from this table; placeholders for such IDs come only from the
    // stub call.
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(7), nullptr);

    EXPECT_TRUE(DerivesFrom(TypeOf<Texture2D>(), TypeOf<Texture>()));
    EXPECT_TRUE(DerivesFrom(TypeOf<Cubemap>(), TypeOf<Texture>()));
    EXPECT_FALSE(DerivesFrom(TypeOf<Texture>(), TypeOf<Texture2D>()));
    EXPECT_TRUE(DerivesFrom(TypeOf<Texture>(), TypeOf<Texture>()));

    dynamic_array<const Plenx::Type*> derived(kMemTest);
    // kOnlyNonAbstract drops abstract classes, Behaviour and GUIElement among them, and keeps
    // concrete ones such as Camera.
    TypeOf<Behaviour>()->FindAllDerivedClasses(derived, kOnlyNonAbstract);
    auto has = [&](const RTTI* type) { return std::find(derived.begin(), derived.end(), type) != derived.end(); };
    EXPECT_FALSE(has(TypeOf<Behaviour>()));
    EXPECT_FALSE(has(TypeOf<GUIElement>()));
    EXPECT_TRUE(has(TypeOf<Camera>()));
    EXPECT_TRUE(has(TypeOf<GUITexture>()));
    // Results come in runtime-index order, which is the depth-first order of the tree.
    EXPECT_TRUE(std::is_sorted(derived.begin(), derived.end(),
                               [](const RTTI* a, const RTTI* b)
                               { return a->GetRuntimeTypeIndex() < b->GetRuntimeTypeIndex(); }));
    derived.clear();
    TypeOf<Behaviour>()->FindAllDerivedClasses(derived, kAllTypes);
    // With kAllTypes the result is the whole range: exactly the descendant count, starting with
    // the type itself.
    EXPECT_EQ(derived.size(), TypeOf<Behaviour>()->GetDescendantCount());
    EXPECT_EQ(derived[0], TypeOf<Behaviour>());
}

TEST_F(CoreTypes, PlaceholdersStandForUnknownIDsAndDeriveFromNothing)
{
    // The first request for an ID makes a placeholder; later requests for that ID return the same
    // record, and each ID gets its own.
    const RTTI* placeholder = RTTI::GetDeserializationStubForPersistentTypeID(777);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(RTTI::GetDeserializationStubForPersistentTypeID(777), placeholder);
    EXPECT_NE(RTTI::GetDeserializationStubForPersistentTypeID(778), placeholder);
    EXPECT_STREQ(placeholder->GetName(), "[UNREGISTERED]");
    EXPECT_EQ(placeholder->GetPersistentTypeID(), 777);
    EXPECT_EQ(placeholder->GetSize(), -1);
    EXPECT_EQ(placeholder->GetFactory(), nullptr);
    // Unlike registered types, a placeholder does not even derive from itself.
    EXPECT_FALSE(DerivesFrom(placeholder, TypeOf<Object>()));
    EXPECT_FALSE(DerivesFrom(TypeOf<Object>(), placeholder));
    EXPECT_FALSE(DerivesFrom(placeholder, placeholder));
    // Placeholders stay out of the ID table.
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(777), nullptr);
}

TEST_F(CoreTypes, ThreadsAskingForTheSamePlaceholderGetOneRecord)
{
    // Six threads each request the same 64 IDs, 5000 to 5063.
    constexpr int kThreads = 6;
    constexpr int kIDs = 64;
    std::vector<std::vector<const RTTI*>> seen(kThreads, std::vector<const RTTI*>(kIDs));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                // A spin barrier: no thread starts requesting until all have started, so first
                // requests for one ID can collide.
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                {
                }
                for (int i = 0; i < kIDs; ++i)
                {
                    // 7 shares no factor with 64, so i reaches all 64 IDs once per thread while t
                    // shifts the start: thread 1 asks 5013, 5020, 5027 and so on.
                    const int id = 5000 + (i * 7 + t * 13) % kIDs;
                    seen[t][id - 5000] = RTTI::GetDeserializationStubForPersistentTypeID(id);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kIDs; ++i)
    {
        // Every thread must have received the one record the main thread now gets for each ID.
        const RTTI* record = RTTI::GetDeserializationStubForPersistentTypeID(5000 + i);
        EXPECT_EQ(record->GetPersistentTypeID(), 5000 + i);
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(seen[t][i], record);
    }
}

} // namespace

// Registers persistent ID 5, which the expected log names as TimeManager's.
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
    void RegisterClasses() override { RegisterAllClasses(); }
    // The error is declared expected before the registration that logs it.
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
    // The ID table now points to the later class, while lookups by name still find both.
    EXPECT_EQ(RTTI::FindTypeByPersistentTypeID(5), TypeOf<ConflictingType>());
    EXPECT_EQ(RTTI::FindTypeByName("TimeManager"), TypeOf<TimeManager>());
    EXPECT_EQ(RTTI::FindTypeByName("ConflictingType"), TypeOf<ConflictingType>());
    const std::vector<plenxtest::CapturedLog> logs = plenxtest::GetCapturedLogs();
    ASSERT_FALSE(logs.empty());
    // The last captured log is the conflict error; its flags are compared as a raw value.
    EXPECT_EQ(logs.back().flags, 0x8011u);
}

} // namespace
