/*
 * Tests the helpers that cut, build and merge curve keys. ClipAnimationCurve copies a time window
 * of a curve and rebases it to start at 0. CalculateInbetweenKey builds a key lying on a curve,
 * and AddLoopingFrame closes a loop. CombineCurve and the Expand and Euler functions move single
 * components between float curves and vector or quaternion curves. Each test builds float curves
 * from keys whose tangents are set directly, then checks the resulting keys, slopes, wrap modes
 * and caches against values worked out by hand.
 */
#include "runtime/math/AnimationCurveClipping.h"

#include "runtime/math/AnimationCurveSlopes.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
const float kInf = std::numeric_limits<float>::infinity();

// Builds a key with explicit tangents. The slopes default to 0, so a curve made of such keys eases
// flat into and out of every key.
KeyframeTpl<float> Key(float time, float value, float inSlope = 0.0f, float outSlope = 0.0f)
{
    KeyframeTpl<float> key(time, value);
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}

// Copies the keys into a test-labelled curve through Assign.
AnimationCurve MakeCurve(std::initializer_list<KeyframeTpl<float>> keys)
{
    AnimationCurve curve(kMemTest);
    curve.Assign(keys.begin(), keys.end());
    return curve;
}

// A peak at (0,0), (1,1), (2,0) with flat tangents. Each segment follows 3s² - 2s³, so halfway
// through a segment the value is 0.5 and the slope is 1.5.
AnimationCurve Hat() { return MakeCurve({Key(0, 0), Key(1, 1), Key(2, 0)}); }
} // namespace

TEST(CurveClipping, ClipRanges)
{
    struct Case
    {
        float start, end;
        std::vector<KeyframeTpl<float>> expected;
    };
    // Cut keys move by -start, so every window begins at time 0. The window [0.5, 1.5] gains cut
    // keys at 0 and 1 with value 0.5 and slopes of 1.5 and -1.5, with the peak moved to 0.5. A
    // start only 0.0005 before key 1 adds no cut key, so key 1 lands at 0.0005. A start before the
    // first key shifts all times by +1 and adds nothing at the front. The full range returns the
    // keys unchanged.
    const Case cases[] = {
        {0.5f, 1.5f, {Key(0, 0.5f, 1.5f, 1.5f), Key(0.5f, 1), Key(1, 0.5f, -1.5f, -1.5f)}},
        {0.9995f, 2.0f, {Key(0.0005f, 1), Key(1.0005f, 0)}},
        {-1.0f, 0.5f, {Key(1, 0), Key(1.5f, 0.5f, 1.5f, 1.5f)}},
        {0.0f, 2.0f, {Key(0, 0), Key(1, 1), Key(2, 0)}},
    };
    for (const Case& c : cases)
    {
        AnimationCurve destination(kMemTest);
        // Set before clipping so that the check below shows the destination keeps its own
        // post-infinity mode, since Hat uses the default clamp.
        destination.SetPostInfinity(kWrapModeRepeat);
        ASSERT_TRUE(ClipAnimationCurve(Hat(), destination, c.start, c.end)) << c.start;
        ASSERT_EQ(destination.GetKeyCount(), int(c.expected.size())) << c.start;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_NEAR(destination.GetKey(i).time, c.expected[i].time, 1e-6f) << c.start << " key " << i;
            EXPECT_NEAR(destination.GetKey(i).value, c.expected[i].value, 1e-6f) << c.start << " key " << i;
            EXPECT_NEAR(destination.GetKey(i).inSlope, c.expected[i].inSlope, 1e-5f) << c.start << " key " << i;
            EXPECT_NEAR(destination.GetKey(i).outSlope, c.expected[i].outSlope, 1e-5f) << c.start << " key " << i;
        }
        EXPECT_EQ(destination.m_PostInfinity, kInternalWrapModeRepeat);
        // Clipping leaves the evaluation cache empty, with its time at infinity.
        EXPECT_EQ(destination.m_Cache.time, kInf);
    }
}

// Each failing call returns false and leaves the one-key destination untouched. The failures are a
// window of only 0.0005, an empty source, and a window lying wholly after the last key.
TEST(CurveClipping, ClipFailuresLeaveTheDestination)
{
    AnimationCurve destination = MakeCurve({Key(5, 5)});
    EXPECT_FALSE(ClipAnimationCurve(Hat(), destination, 1.0f, 1.0005f));
    EXPECT_FALSE(ClipAnimationCurve(AnimationCurve(kMemTest), destination, 0.0f, 1.0f));
    EXPECT_FALSE(ClipAnimationCurve(Hat(), destination, 3.0f, 4.0f));
    ASSERT_EQ(destination.GetKeyCount(), 1);
    EXPECT_EQ(destination.GetKey(0).time, 5.0f);
}

TEST(CurveClipping, CutsFollowTheCurve)
{
    // Key 0's outSlope of 3 and key 1's slopes of -1 make both segments curved. The cut keys at
    // 0.3 and 2.2 therefore need values and slopes taken from the curve for the clipped copy to
    // match the original shifted by 0.3 everywhere.
    AnimationCurve curve = MakeCurve({Key(0, 0, 0, 3), Key(1, 2, -1, -1), Key(3, 1)});
    AnimationCurve clipped(kMemTest);
    ASSERT_TRUE(ClipAnimationCurve(curve, clipped, 0.3f, 2.2f));
    for (float t = 0.3f; t <= 2.2f; t += 0.05f)
        EXPECT_NEAR(clipped.Evaluate(t - 0.3f), curve.Evaluate(t), 1e-4f) << t;

    // An infinite outSlope makes the first segment hold 1 until time 1. A cut at 0.5 therefore
    // keeps value 1 and carries the infinite outSlope forward.
    AnimationCurve stepped = MakeCurve({Key(0, 1, 0, kInf), Key(1, 5)});
    ASSERT_TRUE(ClipAnimationCurve(stepped, clipped, 0.5f, 1.0f));
    EXPECT_EQ(clipped.GetKey(0).value, 1.0f);
    EXPECT_EQ(clipped.GetKey(0).outSlope, kInf);
}

TEST(CurveClipping, InbetweenKeys)
{
    AnimationCurve flat = MakeCurve({Key(0, 3), Key(2, 3)});
    // On a flat curve the new key takes the curve's value and a zero slope.
    const KeyframeTpl<float> copy = CalculateInbetweenKey(flat, 0.5f);
    EXPECT_EQ(copy.time, 0.5f);
    EXPECT_EQ(copy.value, 3.0f);
    EXPECT_EQ(copy.outSlope, 0.0f);

    // Component z of r has an infinite inSlope, so z steps. The new key holds the left value 0 in
    // z and carries an infinite outSlope there, while x is the smooth midpoint 0.5 with slope 1.5.
    const KeyframeTpl<Vector3f> l(0.0f, Vector3f(0, 0, 0));
    KeyframeTpl<Vector3f> r(1.0f, Vector3f(1, 1, 1));
    r.inSlope.z = kInf;
    const KeyframeTpl<Vector3f> mid = CalculateInbetweenKey(l, r, 0.5f);
    EXPECT_FLOAT_EQ(mid.value.x, 0.5f);
    EXPECT_EQ(mid.value.z, 0.0f);
    EXPECT_EQ(mid.outSlope.z, kInf);
    EXPECT_FLOAT_EQ(mid.outSlope.x, 1.5f);

    // A time past the right key gives the right key's value with all slopes zero.
    const KeyframeTpl<Vector3f> beyond = CalculateInbetweenKey(l, r, 2.0f);
    EXPECT_EQ(beyond.value, Vector3f(1, 1, 1));
    EXPECT_EQ(beyond.inSlope, Vector3f(0, 0, 0));

    // For quaternions, one infinite component steps the whole value. The midpoint equals q0 in
    // every component, yet only the y slope is infinite.
    KeyframeTpl<Quaternionf> q0(0.0f, Quaternionf(0, 0, 0, 1));
    KeyframeTpl<Quaternionf> q1(1.0f, Quaternionf(1, 0, 0, 0));
    q0.outSlope.y = kInf;
    const KeyframeTpl<Quaternionf> qm = CalculateInbetweenKey(q0, q1, 0.5f);
    EXPECT_EQ(qm.value, Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(qm.outSlope.y, kInf);
    EXPECT_NE(qm.outSlope.x, kInf);
}

TEST(CurveClipping, LoopingFrame)
{
    // The looping frame at time 2 appends a key with the first key's value 0 and smooths both ends
    // of the seam. Key 0's outSlope goes from 4 to 1, and the new key's inSlope is -1.
    AnimationCurve curve = MakeCurve({Key(0, 0, 0, 4), Key(1, 1)});
    AddLoopingFrame(curve, 2.0f);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(2).value, 0.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 1.0f);
    EXPECT_EQ(curve.GetKey(2).inSlope, -1.0f);

    // A key at that time already: nothing inserted, both ends smoothed all the same.
    AnimationCurve existing = MakeCurve({Key(0, 0, 0, 4), Key(1, 1), Key(2, 0, 9, 9)});
    AddLoopingFrame(existing, 2.0f);
    ASSERT_EQ(existing.GetKeyCount(), 3);
    // The existing key's slopes of 9 are replaced by the seam slope -1.
    EXPECT_EQ(existing.GetKey(2).inSlope, -1.0f);
}

TEST(CurveClipping, CombineIntoAnEmptyVectorCurve)
{
    // Combining component 1 into an empty vector curve creates one key per source key. The other
    // components take the default 5 and slopes of 0.
    AnimationCurve source = MakeCurve({Key(0, 1, 2, 3), Key(1, 4, 5, 6)});
    source.SetPostInfinity(kWrapModeRepeat);
    source.m_RotationOrder = math::kOrderYXZ;
    AnimationCurveVec3 destination(kMemTest);
    CombineCurve(source, 1, destination, Vector3f(5, 5, 5));
    ASSERT_EQ(destination.GetKeyCount(), 2);
    EXPECT_EQ(destination.GetKey(1).value, Vector3f(5, 4, 5));
    EXPECT_EQ(destination.GetKey(1).inSlope, Vector3f(0, 5, 0));
    EXPECT_EQ(destination.GetKey(1).outSlope, Vector3f(0, 6, 0));
    // The rotation order is copied whichever component is combined.
    EXPECT_EQ(destination.m_RotationOrder, math::kOrderYXZ);
    EXPECT_EQ(destination.m_PostInfinity, kInternalWrapModeClamp); // only component 0 copies modes

    // Combining component 0 copies the source's wrap modes and overwrites x at the existing keys,
    // leaving y and z as they were.
    CombineCurve(source, 0, destination, Vector3f(5, 5, 5));
    EXPECT_EQ(destination.m_PostInfinity, kInternalWrapModeRepeat);
    EXPECT_EQ(destination.GetKey(1).value, Vector3f(4, 4, 5));
}

TEST(CurveClipping, CombineSnapsToNearbyKeys)
{
    AnimationCurveVec3 destination(kMemTest);
    const KeyframeTpl<Vector3f> keys[] = {KeyframeTpl<Vector3f>(0, Vector3f(1, 1, 1)),
                                          KeyframeTpl<Vector3f>(1, Vector3f(2, 2, 2))};
    destination.Assign(keys, keys + 2);
    // The source's first key is only 0.0000015 from destination key 0, so it writes into that key
    // instead of adding a new one. Only the z value and z slopes change.
    AnimationCurve source = MakeCurve({Key(0.0000015f, 7, 1, 1), Key(1, 8)});
    CombineCurve(source, 2, destination, Vector3f());
    ASSERT_EQ(destination.GetKeyCount(), 2);
    EXPECT_EQ(destination.GetKey(0).value, Vector3f(1, 1, 7));
    EXPECT_EQ(destination.GetKey(0).outSlope, Vector3f(0, 0, 1));

    // Source keys between destination keys add keys continuing the destination's shape.
    AnimationCurve between = MakeCurve({Key(0.5f, 9), Key(1, 9)});
    CombineCurve(between, 0, destination, Vector3f());
    ASSERT_EQ(destination.GetKeyCount(), 3);
    EXPECT_EQ(destination.GetKey(1).time, 0.5f);
    EXPECT_EQ(destination.GetKey(1).value.x, 9.0f);
    // At time 0.5, y keeps the destination's own shape: 1.5, midway between 1 and 2 with flat
    // tangents.
    EXPECT_FLOAT_EQ(destination.GetKey(1).value.y, 1.5f);
}

TEST(CurveClipping, ExpandAndCombineRoundTrip)
{
    AnimationCurveQuat rotation(kMemTest);
    KeyframeTpl<Quaternionf> a(0.0f, Quaternionf(0, 0, 0, 1));
    KeyframeTpl<Quaternionf> b(2.0f, Normalize(Quaternionf(0.3f, 0.1f, 0, 1)));
    // A different outSlope in each component lets the expanded curves be told apart.
    a.outSlope = Quaternionf(0.1f, 0.2f, 0.3f, 0.4f);
    const KeyframeTpl<Quaternionf> keys[] = {a, b};
    rotation.Assign(keys, keys + 2);
    rotation.SetPreInfinity(kWrapModePingPong);
    rotation.m_RotationOrder = math::kOrderXYZ;

    AnimationCurve components[4] = {AnimationCurve(kMemTest), AnimationCurve(kMemTest), AnimationCurve(kMemTest),
                                    AnimationCurve(kMemTest)};
    AnimationCurve* pointers[4] = {&components[0], &components[1], &components[2], &components[3]};
    // Each of the four float curves takes one quaternion component with its slopes, plus the
    // curve's wrap modes and rotation order.
    ExpandQuaternionCurve(rotation, pointers);
    EXPECT_EQ(components[3].GetKey(0).outSlope, 0.4f);
    EXPECT_EQ(components[2].m_PreInfinity, kInternalWrapModePingPong);
    EXPECT_EQ(components[1].m_RotationOrder, math::kOrderXYZ);

    AnimationCurveQuat rebuilt(kMemTest);
    // Combining every component into an empty curve with a zero default rebuilds the values and
    // slopes exactly. Component 0 also restores the pre-infinity mode.
    for (int c = 0; c < 4; ++c)
        CombineCurve(components[c], c, rebuilt, Quaternionf(0, 0, 0, 0));
    ASSERT_EQ(rebuilt.GetKeyCount(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(rebuilt.GetKey(i).value, rotation.GetKey(i).value);
        EXPECT_EQ(rebuilt.GetKey(i).outSlope, rotation.GetKey(i).outSlope);
    }
    EXPECT_EQ(rebuilt.m_PreInfinity, kInternalWrapModePingPong);

    AnimationCurveVec3 position(kMemTest);
    const KeyframeTpl<Vector3f> positions[] = {KeyframeTpl<Vector3f>(0, Vector3f(1, 2, 3))};
    position.Assign(positions, positions + 1);
    // Expanding a vector curve into the same pointers fills the first three curves, so component 2
    // holds z.
    ExpandVector3Curve(position, pointers);
    EXPECT_EQ(components[2].GetKey(0).value, 3.0f);
}

TEST(CurveClipping, EulerCurvesRoundTrip)
{
    AnimationCurveQuat rotation(kMemTest);
    const KeyframeTpl<Quaternionf> keys[] = {
        KeyframeTpl<Quaternionf>(0, EulerToQuaternion(Vector3f(0.1f, 0.2f, 0.3f))),
        KeyframeTpl<Quaternionf>(1, EulerToQuaternion(Vector3f(0.5f, -0.2f, 0.9f))),
    };
    rotation.Assign(keys, keys + 2);
    AnimationCurve euler[3] = {AnimationCurve(kMemTest), AnimationCurve(kMemTest), AnimationCurve(kMemTest)};
    AnimationCurve* pointers[3] = {&euler[0], &euler[1], &euler[2]};
    // The Euler curves hold degrees, so x at key 1 is 0.5 radians converted.
    QuaternionCurveToEulerCurve(rotation, pointers);
    EXPECT_NEAR(euler[0].GetKey(1).value, Rad2Deg(0.5f), 1e-3f);

    AnimationCurveQuat back(kMemTest);
    EulerToQuaternionCurve(pointers, back);
    ASSERT_EQ(back.GetKeyCount(), 2);
    // q and -q are the same rotation, so the check is that |dot| is 1 rather than that the
    // components are equal.
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(std::fabs(Dot(back.GetKey(i).value, rotation.GetKey(i).value)), 1.0f, 1e-5f);
    // Sampling the Euler curves at key 1's time with order ZXY gives back that key's rotation.
    const Quaternionf sampled = EvaluateQuaternionFromEulerCurves(pointers, 1.0f, math::kOrderZXY);
    EXPECT_NEAR(std::fabs(Dot(sampled, rotation.GetKey(1).value)), 1.0f, 1e-5f);
}
