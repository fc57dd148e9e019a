/*
 * Tests the RectTransform animation binding: it registers with an animation module only when one
 * is installed, and only a float curve on the local z position binds. Setting z stores it, marks
 * interested change systems and lays the rect out at once without queueing its hierarchy. Targets
 * that are not RectTransforms, and null targets, are ignored. The fixture builds activated game
 * objects that carry one transform component and keeps them for TearDown. RecordingAnimation
 * captures each registration so a test can inspect it.
 */
#include "runtime/transform/RectTransformAnimationBinding.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/transform/TransformChangeDispatch.h"
#include "runtime/transform/TransformHierarchy.h"
#include "runtime/transform/tests/TransformTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using PlenxEngine::Animation::BoundCurve;
using PlenxEngine::Animation::GenericBinding;

// CRC-32 of "m_LocalPosition.z" and "m_LocalPosition.x" as zlib computes them.
constexpr std::uint32_t kLocalZCrc = 0x79354c53u;
constexpr std::uint32_t kLocalXCrc = 0x973b2d7fu;

// One RegisterIAnimationBinding call, as RecordingAnimation stores it.
struct Registration
{
    const Plenx::Type* type;
    int customBindingType;
    IAnimationBinding* binding;
};

// An IAnimation whose registration hook appends every call to m_Registrations, so a test can check
// what was registered and with which arguments.
class RecordingAnimation : public IAnimation
{
public:
    void RegisterIAnimationBinding(const Plenx::Type* type, int customBindingType, IAnimationBinding* binding) override
    {
        m_Registrations.push_back(Registration{type, customBindingType, binding});
    }
    std::vector<Registration> m_Registrations;
};

class RectTransformAnimationBindingTest : public plenxtest::TransformObjectModelTest
{
protected:
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
        {
            // The loop visits indices count-1 down to 0, because i-- > 0 tests before
            // decrementing, so a count of 0 runs no iterations.
            for (int i = go->GetComponentCount(); i-- > 0;)
                DestroySingleObject(go->GetComponentPtrAtIndex(i));
            DestroySingleObject(go);
        }
        // The binding interface is cleaned up and the animation module cleared before the base
        // TearDown runs.
        CleanupRectTransformAnimationBindingInterface();
        SetIAnimation(nullptr);
        plenxtest::ObjectModelTest::TearDown();
    }

    // Creates a GameObject, adds one TTransform to it, activates it and records the object so
    // TearDown destroys it. The returned reference is valid until TearDown.
    template <typename TTransform> TTransform& Make()
    {
        GameObject* go = Object::Produce<GameObject>();
        TTransform* transform = Object::Produce<TTransform>();
        go->AddComponentInternal(transform);
        go->Activate();
        m_Objects.push_back(go);
        return *transform;
    }

    // Only the target is set; every other field keeps BoundCurve's default.
    static BoundCurve CurveOn(Object* target)
    {
        BoundCurve bound;
        bound.targetObject = target;
        return bound;
    }

    RectTransformPropertyBinding m_Binding;
    std::vector<GameObject*> m_Objects;
};

// With no module installed nothing registers and the getter returns null. With one installed there
// is exactly one registration, for RectTransform with custom binding type 28, and it passes the
// same pointer the getter returns.
TEST_F(RectTransformAnimationBindingTest, RegisteredOnlyWhenThereIsAnAnimationModule)
{
    InitializeRectTransformAnimationBindingInterface();
    EXPECT_EQ(GetRectTransformAnimationBinding(), nullptr);
    CleanupRectTransformAnimationBindingInterface();

    RecordingAnimation animation;
    SetIAnimation(&animation);
    InitializeRectTransformAnimationBindingInterface();
    ASSERT_NE(GetRectTransformAnimationBinding(), nullptr);
    ASSERT_EQ(animation.m_Registrations.size(), 1u);
    EXPECT_EQ(animation.m_Registrations[0].type, TypeOf<UI::RectTransform>());
    EXPECT_EQ(animation.m_Registrations[0].customBindingType, 28);
    EXPECT_EQ(animation.m_Registrations[0].binding, GetRectTransformAnimationBinding());
    CleanupRectTransformAnimationBindingInterface();
    EXPECT_EQ(GetRectTransformAnimationBinding(), nullptr);
}

TEST_F(RectTransformAnimationBindingTest, OnlyAFloatCurveOfTheLocalZBinds)
{
    struct Case
    {
        const char* path;
        bool isPPtrCurve;
        bool binds;
    };
    // Only the exact path on a non-PPtr curve binds; a PPtr curve, another axis, the bare vector,
    // a longer suffix and the empty string are all refused.
    const Case cases[] = {{"m_LocalPosition.z", false, true},  {"m_LocalPosition.z", true, false},
                          {"m_LocalPosition.x", false, false}, {"m_LocalPosition", false, false},
                          {"m_LocalPosition.zz", false, false}, {"", false, false}};
    UI::RectTransform& rect = Make<UI::RectTransform>();
    for (const Case& c : cases)
    {
        GenericBinding binding;
        // Starting at 5 shows that a refused path leaves the binding's attribute unchanged, while
        // an accepted one overwrites it with the z CRC.
        binding.attribute = 5;
        EXPECT_EQ(m_Binding.GenerateBinding(core::string(c.path), c.isPPtrCurve, binding), c.binds) << c.path;
        EXPECT_EQ(binding.attribute, c.binds ? kLocalZCrc : 5u) << c.path;
    }

    // BindValue decides by the binding's attribute: the z CRC yields the float type and leaves the
    // bound curve as it was, while the x CRC yields null.
    GenericBinding binding;
    binding.attribute = kLocalZCrc;
    BoundCurve bound = CurveOn(&rect);
    bound.attribute = 77;
    EXPECT_EQ(m_Binding.BindValue(rect, binding, bound), TypeOf<float>());
    EXPECT_EQ(bound.targetObject, &rect);
    EXPECT_EQ(bound.attribute, 77u) << "the bound curve is not touched";
    binding.attribute = kLocalXCrc;
    EXPECT_EQ(m_Binding.BindValue(rect, binding, bound), nullptr);

    // A serialized path maps to itself only for z; any other path maps to the empty string.
    EXPECT_EQ(m_Binding.SerializedPropertyPathToCurveAttribute(rect, "m_LocalPosition.z"),
              core::string("m_LocalPosition.z"));
    EXPECT_EQ(m_Binding.SerializedPropertyPathToCurveAttribute(rect, "m_LocalPosition.y"), core::string());
    EXPECT_EQ(m_Binding.CurveAttributeToSerializedPath(bound), core::string("m_LocalPosition.z"));
    // PPtr values are not kept: the set is ignored and the get returns 0.
    m_Binding.SetPPtrValue(bound, 42);
    EXPECT_EQ(m_Binding.GetPPtrValue(bound), 0);
}

TEST_F(RectTransformAnimationBindingTest, NewZIsStoredMarkedAndLaidOutWithoutQueueing)
{
    TransformChangeDispatch& dispatch = *TransformChangeDispatch::gTransformChangeDispatch;
    TransformChangeSystemHandle system = dispatch.RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest);
    ASSERT_GE(system, 0);
    UI::RectTransform& rect = Make<UI::RectTransform>();
    const TransformAccess access = rect.GetTransformAccess();
    dispatch.SetSystemInterested(access, system, true);
    // The system's mask within systemChanged; for example, handle 3 gives bit 8.
    const std::uint64_t bit = std::uint64_t(1) << system;
    // Captured before any z is set, so the later check shows that setting z leaves x as the layout
    // placed it.
    const Vector3f laidOut = rect.GetLocalPosition();

    // Each step starts unmarked, unqueued and with a layout pending.
    auto prepare = [&]() {
        access.hierarchy->systemChanged[access.index] = 0;
        dispatch.RemoveTransformHierarchy(*access.hierarchy);
        // The reset leaves the rect dirty, as the assert confirms, so a cleared dirty flag
        // afterwards proves the set laid it out.
        rect.CommonRectTransformReset();
        ASSERT_TRUE(rect.IsRectDirty());
    };
    // True if this rect's hierarchy is in the dispatch's changed queue.
    auto queued = [&]() {
        for (TransformHierarchy* h : dispatch.GetChangedQueue())
            if (h == access.hierarchy)
                return true;
        return false;
    };
    const BoundCurve bound = CurveOn(&rect);

    prepare();
    m_Binding.SetFloatValue(bound, 3.0f);
    EXPECT_EQ(rect.GetLocalPosition().z, 3.0f);
    EXPECT_EQ(rect.GetLocalPosition().x, laidOut.x);
    EXPECT_EQ(m_Binding.GetFloatValue(bound), 3.0f);
    EXPECT_NE(access.hierarchy->systemChanged[access.index] & bit, 0u);
    EXPECT_FALSE(rect.IsRectDirty()) << "a new z lays the rect transform out";
    EXPECT_FALSE(queued());

    prepare();
    // z is still 3 from the step before, so this set leaves no change mark and the rect stays
    // dirty.
    m_Binding.SetFloatValue(bound, 3.0f);
    EXPECT_EQ(access.hierarchy->systemChanged[access.index] & bit, 0u);
    EXPECT_TRUE(rect.IsRectDirty()) << "the same z does nothing";

    // A NaN is never the stored value, so every NaN lays out again.
    for (int i = 0; i < 2; ++i)
    {
        prepare();
        m_Binding.SetFloatValue(bound, std::numeric_limits<float>::quiet_NaN());
        EXPECT_TRUE(std::isnan(rect.GetLocalPosition().z));
        // i is streamed so that a failure names the pass it came from.
        EXPECT_FALSE(rect.IsRectDirty()) << i;
    }
    // Releases the system handle registered at the start of the test.
    dispatch.UnregisterSystem(system);
}

TEST_F(RectTransformAnimationBindingTest, TargetsThatAreNotRectTransformsAreIgnored)
{
    // A plain Transform with a known position reads back 0 through the binding, and a set leaves
    // that position unchanged.
    Transform& plain = Make<Transform>();
    plain.SetLocalPosition(Vector3f(1, 2, 3));
    const BoundCurve bound = CurveOn(&plain);
    EXPECT_EQ(m_Binding.GetFloatValue(bound), 0.0f);
    m_Binding.SetFloatValue(bound, 9.0f);
    EXPECT_EQ(plain.GetLocalPosition(), Vector3f(1, 2, 3));

    const BoundCurve unbound = CurveOn(nullptr);
    EXPECT_EQ(m_Binding.GetFloatValue(unbound), 0.0f);
    // This set carries no expectation; the test only requires the call on a null target to return.
    m_Binding.SetFloatValue(unbound, 9.0f);
}
} // namespace
