/*
 * Tests that GenericPropertyBinding turns a registered property path into its CRC-32 and binds
 * only registered hashes. It also checks that float values go through the registered get and set
 * functions, that reference curves are refused and that registration is capped. The fixture
 * registers three LitComponent properties in a fixed order and produces one component. Bind chains
 * GenerateBinding and BindValue for that component. Expected checksums come from a fixed table and
 * are not computed here.
 */
#include "runtime/gamecode/GenericPropertyBinding.h"

#include "runtime/baseclasses/Component.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

// A component with float-like properties of the kinds components expose to animation.
class LitComponent : public Plenx::Component
{
    PLX_DECLARE_OBJECT(LitComponent, Plenx::Component)
    LitComponent(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}

    float m_Intensity = 1.0f;
    float m_ShadowStrength = 0.5f;
    bool m_ReceiveShadows = false;
};
PLX_IMPLEMENT_CLASS(LitComponent, 100961, kClassNoFlags)

namespace
{
using PlenxEngine::Animation::BoundCurve;
using PlenxEngine::Animation::GenericBinding;

float GetIntensity(void* target)
{
    return static_cast<LitComponent*>(target)->m_Intensity;
}
void SetIntensity(void* target, float value)
{
    static_cast<LitComponent*>(target)->m_Intensity = value;
}
float GetShadowStrength(void* target)
{
    return static_cast<LitComponent*>(target)->m_ShadowStrength;
}
void SetShadowStrength(void* target, float value)
{
    static_cast<LitComponent*>(target)->m_ShadowStrength = value;
}
// A bool property is exposed to curves as 1.0 or 0.0.
float GetReceiveShadows(void* target)
{
    return static_cast<LitComponent*>(target)->m_ReceiveShadows ? 1.0f : 0.0f;
}
void SetReceiveShadows(void* target, float value)
{
    // Any value above 0.001 counts as true, so 1.0 sets the flag and 0.0005 clears it.
    static_cast<LitComponent*>(target)->m_ReceiveShadows = value > 0.001f;
}

// CRC-32 of the paths as zlib computes them.
std::uint32_t ReferenceCrc(const char* text)
{
    struct Known
    {
        const char* text;
        std::uint32_t crc;
    };
    // Lookup is by exact string match. A path missing from the table fails the test and returns 0.
    static const Known kKnown[] = {{"m_Intensity", 0x35929989u},      {"m_Shadows.m_Strength", 0x668c129bu},
                                   {"m_ReceiveShadows", 0x976279ffu}, {"m_intensity", 0xb7631b2au},
                                   {"m_Shadows", 0xcb569029u},        {"", 0x0u},
                                   {"m_Range", 0x1eb1ca29u}};
    for (const Known& known : kKnown)
        if (std::strcmp(known.text, text) == 0)
            return known.crc;
    // ADD_FAILURE records a non-fatal failure, so the calling test keeps running.
    ADD_FAILURE() << "no reference checksum for " << text;
    return 0;
}

class GenericPropertyBindingTest : public plenxtest::GameCodeObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<LitComponent>(); }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        // Registration order fixes the indices the tests check: m_Intensity is 0,
        // m_Shadows.m_Strength is 1 and m_ReceiveShadows is 2.
        m_Binding.Register("m_Intensity", TypeOf<float>(), GetIntensity, SetIntensity);
        m_Binding.Register("m_Shadows.m_Strength", TypeOf<float>(), GetShadowStrength, SetShadowStrength);
        m_Binding.Register("m_ReceiveShadows", TypeOf<bool>(), GetReceiveShadows, SetReceiveShadows);
        m_Component = Object::Produce<LitComponent>();
    }
    void TearDown() override
    {
        DestroySingleObject(m_Component);
        plenxtest::ObjectModelTest::TearDown();
    }

    // Generates and binds a float curve of the path; false when either step refuses.
    bool Bind(const char* path, BoundCurve& bound)
    {
        GenericBinding binding;
        // The false argument asks for a non-reference curve. Passing true is refused, as the
        // reference-curve test shows.
        if (!m_Binding.GenerateBinding(core::string(path), false, binding))
            return false;
        // The get and set calls later act on targetObject, so it must be set before binding.
        bound.targetObject = m_Component;
        return m_Binding.BindValue(*m_Component, binding, bound) != nullptr;
    }

    GenericPropertyBinding m_Binding;
    LitComponent* m_Component = nullptr;
};

TEST_F(GenericPropertyBindingTest, PathsBecomeTheirCrc32AndOnlyRegisteredPathsBind)
{
    struct Case
    {
        const char* path;
        bool registered;
    };
    const Case cases[] = {{"m_Intensity", true},        {"m_Shadows.m_Strength", true}, {"m_ReceiveShadows", true},
                          {"m_intensity", false},       {"m_Shadows", false},           {"", false}};
    for (const Case& c : cases)
    {
        GenericBinding binding;
        // The sentinel 7 shows that a refused path leaves the attribute unchanged.
        binding.attribute = 7;
        // Matching is exact and case-sensitive. "m_intensity" fails, and "m_Shadows", a prefix of
        // a registered path, fails too.
        EXPECT_EQ(m_Binding.GenerateBinding(core::string(c.path), false, binding), c.registered) << c.path;
        EXPECT_EQ(binding.attribute, c.registered ? ReferenceCrc(c.path) : 7u) << c.path;
    }
    // Index 1 because m_Shadows.m_Strength was the second path registered in SetUp.
    EXPECT_EQ(m_Binding.FindHashIndex(ReferenceCrc("m_Shadows.m_Strength")), 1);
    EXPECT_EQ(m_Binding.FindHashIndex(ReferenceCrc("m_intensity")), -1);
}

TEST_F(GenericPropertyBindingTest, BindingGivesTheDeclaredTypeAndValuesGoThroughTheFunctions)
{
    GenericBinding binding;
    ASSERT_TRUE(m_Binding.GenerateBinding(core::string("m_ReceiveShadows"), false, binding));
    BoundCurve bound;
    bound.targetObject = m_Component;
    EXPECT_EQ(m_Binding.BindValue(*m_Component, binding, bound), TypeOf<bool>());
    // BindValue writes the property's index, not its hash, into bound.attribute. m_ReceiveShadows
    // was registered third, so it gets 2.
    EXPECT_EQ(bound.attribute, 2u);

    // 1.0 is above 0.001, so the flag becomes true, and reading back through GetReceiveShadows
    // gives 1.0.
    m_Binding.SetFloatValue(bound, 1.0f);
    EXPECT_TRUE(m_Component->m_ReceiveShadows);
    EXPECT_EQ(m_Binding.GetFloatValue(bound), 1.0f);

    BoundCurve strength;
    ASSERT_TRUE(Bind("m_Shadows.m_Strength", strength));
    m_Binding.SetFloatValue(strength, 0.25f);
    EXPECT_EQ(m_Component->m_ShadowStrength, 0.25f);
    EXPECT_EQ(m_Binding.GetFloatValue(strength), 0.25f);
    // The strength setter left m_Intensity at its initial value.
    EXPECT_EQ(m_Component->m_Intensity, 1.0f);

    // An attribute that is no registered hash binds nothing.
    GenericBinding unknown;
    unknown.attribute = ReferenceCrc("m_Range");
    BoundCurve untouched;
    // The sentinel 9 shows that a failed bind leaves the bound curve unchanged.
    untouched.attribute = 9;
    EXPECT_EQ(m_Binding.BindValue(*m_Component, unknown, untouched), nullptr);
    EXPECT_EQ(untouched.attribute, 9u);
}

TEST_F(GenericPropertyBindingTest, ReferenceCurvesAreRefusedAndReferenceValuesIgnored)
{
    GenericBinding binding;
    // The refused reference curve is expected to leave the attribute at 0.
    EXPECT_FALSE(m_Binding.GenerateBinding(core::string("m_Intensity"), true, binding));
    EXPECT_EQ(binding.attribute, 0u);

    binding.attribute = ReferenceCrc("m_Intensity");
    // Even a registered hash is not bound once the binding is marked as a reference curve.
    binding.isPPtrCurve = true;
    BoundCurve bound;
    bound.targetObject = m_Component;
    EXPECT_EQ(m_Binding.BindValue(*m_Component, binding, bound), nullptr);

    // Reference values are ignored: the set has no effect, the get returns 0, and the float field
    // keeps 1.0.
    m_Binding.SetPPtrValue(bound, 1234);
    EXPECT_EQ(m_Binding.GetPPtrValue(bound), 0);
    EXPECT_EQ(m_Component->m_Intensity, 1.0f);
    // No mapping exists between serialized paths and curve attributes in either direction; both
    // calls give an empty string.
    EXPECT_EQ(m_Binding.SerializedPropertyPathToCurveAttribute(*m_Component, "m_Intensity"), core::string());
    EXPECT_EQ(m_Binding.CurveAttributeToSerializedPath(bound), core::string());
}

TEST_F(GenericPropertyBindingTest, EqualPathsFindTheFirstAndAFullBindingRefusesMore)
{
    GenericPropertyBinding binding;
    binding.Register("m_Intensity", TypeOf<float>(), GetIntensity, SetIntensity);
    // The same path is registered twice with different types; the lookup returns the first entry,
    // index 0.
    binding.Register("m_Intensity", TypeOf<bool>(), GetReceiveShadows, SetReceiveShadows);
    EXPECT_EQ(binding.FindHashIndex(ReferenceCrc("m_Intensity")), 0);

    // Fills the remaining slots, starting from the two already registered, until the count reaches
    // kMaxProperties.
    for (std::uint32_t i = binding.GetCount(); i < GenericPropertyBinding::kMaxProperties; ++i)
        binding.Register("m_Other", TypeOf<float>(), GetIntensity, SetIntensity);
    // The expected assert log is declared before the registration that should raise it.
    EXPECT_LOG(kLogTypeAssert, "at most 16 properties");
    binding.Register("m_Range", TypeOf<float>(), GetIntensity, SetIntensity);
    // The count stays at the cap, and the rejected path cannot be found.
    EXPECT_EQ(binding.GetCount(), GenericPropertyBinding::kMaxProperties);
    EXPECT_EQ(binding.FindHashIndex(ReferenceCrc("m_Range")), -1);
}
} // namespace
