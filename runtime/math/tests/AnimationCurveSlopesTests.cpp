/*
 * Tests the tangent helpers. These cover the smooth, loop and linear slope rules, key insertion
 * and moves that keep tangents, quaternion sign continuity, tangent fitting and auto keys. Curves
 * are built from explicit keys, and each expected slope is a chord or chord average worked out
 * from the key times and values.
 */
#include "runtime/math/AnimationCurveSlopes.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
const float kInf = std::numeric_limits<float>::infinity();

// Builds a key with explicit tangents, defaulting both slopes to 0.
KeyframeTpl<float> Key(float time, float value, float inSlope = 0.0f, float outSlope = 0.0f)
{
    KeyframeTpl<float> key(time, value);
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}

AnimationCurve MakeCurve(std::initializer_list<KeyframeTpl<float>> keys)
{
    AnimationCurve curve(kMemTest);
    curve.Assign(keys.begin(), keys.end());
    return curve;
}
} // namespace

// On the peak (0,0), (1,1), (2,0), each end key takes its single chord, 1 and -1. Key 1 averages
// the chords 1 and -1 to 0.
TEST(CurveSlopes, SmoothRuleAndBias)
{
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1), Key(2, 0)});
    RecalculateSplineSlope(curve);
    EXPECT_EQ(curve.GetKey(0).outSlope, 1.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, 0.0f);
    EXPECT_EQ(curve.GetKey(2).inSlope, -1.0f);
    EXPECT_EQ(curve.GetKey(2).outSlope, -1.0f);

    // Evaluating first fills the cache, so the check below shows that editing slopes empties it.
    curve.Evaluate(0.5f);
    // A bias of 1 uses only the left chord (1), and a bias of -1 uses only the right chord (-1).
    RecalculateSplineSlope(curve, 1, 1.0f);
    EXPECT_EQ(curve.GetKey(1).outSlope, 1.0f);
    EXPECT_EQ(curve.m_Cache.time, kInf);
    RecalculateSplineSlope(curve, 1, -1.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, -1.0f);

    // A neighbour within the chord guard counts as a flat chord.
    AnimationCurve close = MakeCurve({Key(0, 0), Key(0.000005f, 1), Key(1.000005f, 3)});
    // Key 0 is only 0.000005 before key 1, so the left chord counts as 0. It averages with the
    // right chord, (3 - 1) / 1 = 2, to give 1.
    RecalculateSplineSlope(close, 1, 0.0f);
    EXPECT_FLOAT_EQ(close.GetKey(1).outSlope, 1.0f);

    // A lone key has no neighbour and keeps its slopes of 2.
    AnimationCurve single = MakeCurve({Key(0, 5, 2, 2)});
    RecalculateSplineSlope(single, 0, 0.0f);
    EXPECT_EQ(single.GetKey(0).inSlope, 2.0f);
}

TEST(CurveSlopes, LoopRuleUsesTheStoredTimesAcrossTheSeam)
{
    // The expected 1 and -1 come from chords to key 1 at its stored time 1 on both sides of the
    // seam. For key 0 that is (1 - 0) / (1 - 0) twice, and for key 2 it is (1 - 0) / (1 - 2)
    // twice. Shifting key 1 by the period would average to 0 instead.
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1), Key(2, 0)});
    RecalculateSplineSlopeLoop(curve, 0, 0.0f);
    RecalculateSplineSlopeLoop(curve, 2, 0.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 1.0f);
    EXPECT_EQ(curve.GetKey(2).inSlope, -1.0f);

    AnimationCurveVec3 vectors(kMemTest);
    const KeyframeTpl<Vector3f> keys[] = {KeyframeTpl<Vector3f>(0, Vector3f(0, 0, 0)),
                                          KeyframeTpl<Vector3f>(1, Vector3f(1, 2, 3)),
                                          KeyframeTpl<Vector3f>(2, Vector3f(0, 0, 0))};
    vectors.Assign(keys, keys + 3);
    // Each component follows the same rule, so each gets its own key-1 value as the slope.
    RecalculateSplineSlopeLoop(vectors, 0, 0.0f);
    EXPECT_EQ(vectors.GetKey(0).outSlope, Vector3f(1, 2, 3));
}

TEST(CurveSlopes, LinearRuleKeepsTheOuterSlopes)
{
    // Linear slopes are the chords to the neighbours: 2 from (0,0) to (1,2), and -1 from (1,2) to
    // (3,0). The first inSlope of 7 and the last outSlope of 9 have no chord and stay as they
    // were.
    AnimationCurve curve = MakeCurve({Key(0, 0, 7, 7), Key(1, 2), Key(3, 0, 9, 9)});
    RecalculateSplineSlopeLinear(curve);
    EXPECT_EQ(curve.GetKey(0).inSlope, 7.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 2.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, 2.0f);
    EXPECT_EQ(curve.GetKey(1).outSlope, -1.0f);
    EXPECT_EQ(curve.GetKey(2).inSlope, -1.0f);
    EXPECT_EQ(curve.GetKey(2).outSlope, 9.0f);
    // With chord tangents the segment is a straight line, so halfway from (1,2) to (3,0) the value
    // is 1.
    EXPECT_FLOAT_EQ(curve.Evaluate(2.0f), 1.0f);
}

TEST(CurveSlopes, AddKeySmoothTangents)
{
    AnimationCurve curve(kMemTest);
    // The first key returns index 0 and has nothing to smooth against, so its slope is 0.
    EXPECT_EQ(AddKeySmoothTangents(curve, 0.0f, 1.0f), 0);
    EXPECT_EQ(curve.GetKey(0).outSlope, 0.0f);
    // For the second key (2,5), both keys take the chord (5 - 1) / 2 = 2.
    EXPECT_EQ(AddKeySmoothTangents(curve, 2.0f, 5.0f), 1);
    EXPECT_EQ(curve.GetKey(0).outSlope, 2.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, 2.0f);
    // Inserting (1,1) between them returns index 1. Its slope averages the chords 0 and 4 to 2,
    // and key 0 now faces the flat chord 0.
    EXPECT_EQ(AddKeySmoothTangents(curve, 1.0f, 1.0f), 1);
    EXPECT_EQ(curve.GetKey(1).outSlope, 2.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 0.0f);

    // A key at an existing time is rejected with -1 and leaves the keys and slopes as they were.
    EXPECT_EQ(AddKeySmoothTangents(curve, 1.0f, 9.0f), -1);
    EXPECT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(1).value, 1.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 0.0f);
}

TEST(CurveSlopes, MoveCurveKey)
{
    const auto ramp = [] { return MakeCurve({Key(0, 0), Key(1, 1), Key(2, 2), Key(3, 3)}); };
    AnimationCurve curve = ramp();
    // A target just 0.000001 past key 2's time keeps the key at its old time and index, taking
    // only the new value.
    EXPECT_EQ(MoveCurveKey(curve, 1, Key(2.000001f, 5)), 1);
    EXPECT_EQ(curve.GetKey(1).time, 1.0f);
    EXPECT_EQ(curve.GetKey(1).value, 5.0f);

    curve = ramp();
    // Moving past key 2 re-sorts the key and returns its new index.
    EXPECT_EQ(MoveCurveKey(curve, 1, Key(2.5f, 5)), 2);
    EXPECT_EQ(curve.GetKey(2).time, 2.5f);

    curve = ramp();
    // Moving before the first key returns 0 and keeps the key count at 4.
    EXPECT_EQ(MoveCurveKey(curve, 1, Key(-1.0f, 5)), 0);
    EXPECT_EQ(curve.GetKey(0).time, -1.0f);
    EXPECT_EQ(curve.GetKeyCount(), 4);

    // Landing exactly on the first or last remaining key keeps the key at its old time.
    for (float target : {0.0f, 3.0f})
    {
        curve = ramp();
        EXPECT_EQ(MoveCurveKey(curve, 1, Key(target, 5)), 1) << target;
        ASSERT_EQ(curve.GetKeyCount(), 4);
        EXPECT_EQ(curve.GetKey(1).time, 1.0f);
        EXPECT_EQ(curve.GetKey(1).value, 5.0f);
    }
    curve = ramp();
    // The last key moved onto the first key's time also stays where it was.
    EXPECT_EQ(MoveCurveKey(curve, 3, Key(0.0f, 5)), 3);
    EXPECT_EQ(curve.GetKey(3).time, 3.0f);

    AnimationCurve single = MakeCurve({Key(4, 0)});
    // A lone key can move to any time.
    EXPECT_EQ(MoveCurveKey(single, 0, Key(9, 1)), 0);
    EXPECT_EQ(single.GetKey(0).time, 9.0f);
}

TEST(CurveSlopes, UpdateCurveKey)
{
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1), Key(2, 2)});
    // Updating replaces the key and returns its index after re-sorting: 1 for time 1.5, and 2 for
    // time 3.
    EXPECT_EQ(UpdateCurveKey(curve, 1, Key(1.5f, 4)), 1);
    EXPECT_EQ(curve.GetKey(1).time, 1.5f);
    EXPECT_EQ(UpdateCurveKey(curve, 1, Key(3.0f, 4)), 2);
    EXPECT_EQ(curve.GetKey(2).time, 3.0f);
}

TEST(CurveSlopes, QuaternionContinuity)
{
    const Quaternionf q = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    AnimationCurveQuat curve(kMemTest);
    // The keys alternate between q and -q, the same rotation in opposite hemispheres.
    const KeyframeTpl<Quaternionf> keys[] = {KeyframeTpl<Quaternionf>(0, q), KeyframeTpl<Quaternionf>(1, -q),
                                             KeyframeTpl<Quaternionf>(2, q)};
    curve.Assign(keys, keys + 3);
    // Every key ends as q, and with three equal values key 1's recalculated slope is zero.
    EnsureQuaternionContinuityAndRecalculateSlope(curve);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(curve.GetKey(i).value, q);
    EXPECT_EQ(curve.GetKey(1).outSlope, Quaternionf(0, 0, 0, 0));

    curve.m_Curve[2].value = -q;
    // Only the last key is flipped to match the first, which closes the loop.
    EnsureQuaternionContinuityLoopFrame(curve);
    EXPECT_EQ(curve.GetKey(2).value, q);

    // The walk starts from the last key: the first key is brought into its hemisphere.
    KeyframeTpl<Quaternionf> sloped(0, q);
    sloped.outSlope = Quaternionf(1, 0, 0, 0);
    const KeyframeTpl<Quaternionf> preserved[] = {sloped, KeyframeTpl<Quaternionf>(1, -q)};
    curve.Assign(preserved, preserved + 2);
    // Flipping a key negates its slopes as well, so the segment keeps its shape.
    EnsureQuaternionContinuityPreserveSlope(curve);
    EXPECT_EQ(curve.GetKey(0).value, -q);
    EXPECT_EQ(curve.GetKey(0).outSlope, Quaternionf(-1, 0, 0, 0));
    EXPECT_EQ(curve.GetKey(1).value, -q);
}

TEST(CurveSlopes, FitTangentsPassesThroughTheGivenValues)
{
    KeyframeTpl<float> left = Key(1, 2);
    KeyframeTpl<float> right = Key(3, -1);
    // The left outSlope and the right inSlope are solved so the segment passes through 4 and 0.5
    // at a quarter and three quarters of its length, which are times 1.5 and 2.5.
    FitTangents(left, right, 0.25f, 0.75f, 4.0f, 0.5f);
    EXPECT_NEAR(InterpolateKeyframe(left, right, 1.5f), 4.0f, 1e-4f);
    EXPECT_NEAR(InterpolateKeyframe(left, right, 2.5f), 0.5f, 1e-4f);

    KeyframeTpl<float> same = Key(1, 2);
    KeyframeTpl<float> sameRight = Key(1, 3, 5, 5);
    // Keys at the same time leave no interval to fit, so both slopes become 0.
    FitTangents(same, sameRight, 0.25f, 0.75f, 4.0f, 0.5f);
    EXPECT_EQ(same.outSlope, 0.0f);
    EXPECT_EQ(sameRight.inSlope, 0.0f);
}

TEST(CurveSlopes, AutoKeyFlattensExtremaAndLimitsOvershoot)
{
    // Key 1 is a local maximum, keys 0 and 4 are the ends, and key 3 rises only 0.1 to reach key
    // 4.
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1), Key(2, 0), Key(3, 10), Key(4, 10.1f)});
    for (int i = 0; i < curve.GetKeyCount(); ++i)
        RecalculateAutoKey(curve, i);
    // The end keys and the extremum at key 1 get flat tangents.
    EXPECT_EQ(curve.GetKey(0).outSlope, 0.0f);
    EXPECT_EQ(curve.GetKey(1).outSlope, 0.0f);
    EXPECT_NEAR(curve.GetKey(3).outSlope, 0.3f, 1e-4f); // central 5.05 limited to 3 * 0.1
    EXPECT_EQ(curve.GetKey(4).inSlope, 0.0f);
}
