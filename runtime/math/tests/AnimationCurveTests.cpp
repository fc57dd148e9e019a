/*
 * Tests AnimationCurve evaluation and editing. It covers a new curve's state, wrap modes and their
 * stored forms, the evaluation caches, stepped tangents, the key search, key edits and copies.
 * Values are checked against a double-precision Hermite reference from glm on random curves and
 * against hand-worked numbers. Each test runs the cached, caller-cache, clamp-only and uncached
 * evaluation paths where they apply.
 */
#include "runtime/math/AnimationCurve.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/spline.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

AnimationCurve MakeCurve(std::initializer_list<KeyframeTpl<float>> keys)
{
    AnimationCurve curve(kMemTest);
    curve.Assign(keys.begin(), keys.end());
    return curve;
}

// Builds a key with explicit tangents, defaulting both slopes to 0.
KeyframeTpl<float> Key(float time, float value, float inSlope = 0.0f, float outSlope = 0.0f)
{
    KeyframeTpl<float> key(time, value);
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}

// The reference: the segment found by a plain search, evaluated by the peer's Hermite spline
// with tangents scaled to the segment's length.
float ReferenceValue(const std::vector<KeyframeTpl<float>>& keys, float t)
{
    // upper_bound finds the first key after t, so for t inside the keys, right is the segment's
    // end and left its start. A t equal to the last key's time clamps right to the last key and
    // gives s = 1. Callers keep t within the keys, because a time before the first key would make
    // dx 0.
    auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const KeyframeTpl<float>& k) { return v < k.time; });
    const std::size_t right = std::min<std::size_t>(it - keys.begin(), keys.size() - 1);
    const std::size_t left = right == 0 ? 0 : right - 1;
    const KeyframeTpl<float>& l = keys[left];
    const KeyframeTpl<float>& r = keys[right];
    const double dx = double(r.time) - l.time;
    const double s = (double(t) - l.time) / dx;
    // glm's hermite takes tangents per unit of s, so the slopes, which are per unit of time, are
    // multiplied by the segment length dx.
    return float(glm::hermite(glm::dvec1(l.value), glm::dvec1(l.outSlope * dx), glm::dvec1(r.value),
                              glm::dvec1(r.inSlope * dx), s).x);
}
} // namespace

TEST(AnimationCurve, NewCurveState)
{
    AnimationCurve curve(kMemTest);
    EXPECT_EQ(curve.m_PreInfinity, kInternalWrapModeClamp);
    EXPECT_EQ(curve.m_PostInfinity, kInternalWrapModeClamp);
    EXPECT_EQ(curve.m_RotationOrder, math::kOrderZXY);
    EXPECT_EQ(curve.m_Cache.index, 0);
    EXPECT_EQ(curve.m_Cache.time, kInf);
    EXPECT_EQ(curve.m_ClampCache.timeEnd, 0.0f);
    EXPECT_EQ(curve.m_Curve.get_memory_label(), kMemTest);
    // An empty curve evaluates to 0 and reports the range (infinity, -infinity).
    EXPECT_EQ(curve.Evaluate(3.0f), 0.0f);
    EXPECT_EQ(curve.GetRange(), std::make_pair(kInf, -kInf));
}

TEST(AnimationCurve, OneKeyGivesItsValueWhateverTheTimeAndModes)
{
    AnimationCurve curve = MakeCurve({Key(2.0f, 7.0f, 3.0f, 3.0f)});
    // With one key, every mode and time gives that key's value, through all three evaluation
    // paths.
    for (WrapMode mode : {kWrapModeDefault, kWrapModeClamp, kWrapModeRepeat, kWrapModePingPong})
    {
        curve.SetPreInfinity(mode);
        curve.SetPostInfinity(mode);
        for (float t : {-100.0f, 2.0f, 2.5f, 1e6f})
        {
            EXPECT_EQ(curve.Evaluate(t), 7.0f);
            EXPECT_EQ(curve.EvaluateClamp(t), 7.0f);
            EXPECT_EQ(curve.EvaluateWithoutCache(t), 7.0f);
        }
    }
}

TEST(AnimationCurve, WrapModesOnALinearRamp)
{
    struct Case
    {
        WrapMode post;
        float time;
        float expected;
        float expectedWithoutCache;
    };
    // With the cache the repeat mode starts the next period at the last key's time; the
    // uncached path never wraps the last key's time itself.
    const Case cases[] = {
        {kWrapModeClamp, 0.5f, 0.5f, 0.5f},          {kWrapModeClamp, 2.0f, 1.0f, 1.0f},
        {kWrapModeRepeat, 1.25f, 0.15625f, 0.15625f}, {kWrapModeRepeat, 1.0f, 0.0f, 1.0f},
        {kWrapModePingPong, 1.25f, 0.84375f, 0.84375f}, {kWrapModeDefault, 1.25f, 0.15625f, 0.15625f},
        {kWrapModeDefault, 1.0f, 1.0f, 1.0f},        {kWrapModeRepeat, 7.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        // Flat tangents make the ramp follow 3s² - 2s³. A time wrapped to 0.25 gives 0.15625, and
        // ping-pong folds 1.25 back to 0.75, giving 0.84375.
        AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1)});
        curve.SetPostInfinity(c.post);
        EXPECT_FLOAT_EQ(curve.Evaluate(c.time), c.expected) << c.post << " at " << c.time;
        EXPECT_FLOAT_EQ(curve.EvaluateWithoutCache(c.time), c.expectedWithoutCache) << c.post << " at " << c.time;
        // EvaluateClamp ignores the post mode, so past the last key it gives the last value.
        EXPECT_EQ(curve.EvaluateClamp(1.0f), 1.0f);
        EXPECT_EQ(curve.EvaluateClamp(3.0f), 1.0f);
    }
}

TEST(AnimationCurve, DefaultModeAndUnknownStoredModeEvaluateWithoutTheCache)
{
    for (int stored : {3, 7})
    {
        AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1)});
        // Writes the stored mode directly, bypassing SetPostInfinity. Both 3 and the out-of-range
        // 7 evaluate like the wrapped ramp and leave the cache empty, yet they read back
        // differently.
        curve.m_PostInfinity = static_cast<InternalWrapMode>(stored);
        EXPECT_FLOAT_EQ(curve.Evaluate(1.25f), 0.15625f);
        EXPECT_EQ(curve.m_Cache.time, kInf);
        EXPECT_EQ(curve.GetPostInfinity(), stored == 3 ? kWrapModeDefault : kWrapModeClampForever);
    }
}

TEST(AnimationCurve, ClampCachesCoverEverythingBeyondTheEnds)
{
    AnimationCurve curve = MakeCurve({Key(0, 2), Key(1, 5)});
    // Past the last key, the cache covers everything from the last key to infinity.
    EXPECT_EQ(curve.Evaluate(10.0f), 5.0f);
    EXPECT_EQ(curve.m_Cache.time, 1.0f);
    EXPECT_EQ(curve.m_Cache.timeEnd, kInf);
    // Before the first key, the cache covers from 1000 below the queried -3 up to the first key at
    // 0.
    EXPECT_EQ(curve.Evaluate(-3.0f), 2.0f);
    EXPECT_EQ(curve.m_Cache.time, -1003.0f);
    EXPECT_EQ(curve.m_Cache.timeEnd, 0.0f);
    EXPECT_EQ(curve.EvaluateClamp(-3.0f), 2.0f);
    EXPECT_EQ(curve.m_ClampCache.time, -1003.0f);
}

TEST(AnimationCurve, WrapModeMapping)
{
    struct Case
    {
        int set;
        InternalWrapMode stored;
        WrapMode readBack;
    };
    // SetPreInfinity stores the values it recognises and falls back to clamp for the rest, which
    // then read back as ClampForever.
    const Case cases[] = {{0, kInternalWrapModeDefault, kWrapModeDefault},   {1, kInternalWrapModeClamp, kWrapModeClampForever},
                          {2, kInternalWrapModeRepeat, kWrapModeRepeat},     {3, kInternalWrapModeClamp, kWrapModeClampForever},
                          {4, kInternalWrapModePingPong, kWrapModePingPong}, {8, kInternalWrapModeClamp, kWrapModeClampForever},
                          {-1, kInternalWrapModeClamp, kWrapModeClampForever}, {5, kInternalWrapModeClamp, kWrapModeClampForever}};
    for (const Case& c : cases)
    {
        AnimationCurve curve(kMemTest);
        curve.SetPreInfinity(static_cast<WrapMode>(c.set));
        EXPECT_EQ(curve.m_PreInfinity, c.stored) << c.set;
        EXPECT_EQ(curve.GetPreInfinity(), c.readBack) << c.set;
    }
}

TEST(AnimationCurve, MatchesThePeerHermiteOnRandomCurves)
{
    // The fixed seed gives the same curves on every run.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    std::uniform_real_distribution<float> step(0.05f, 2.0f);
    for (int round = 0; round < 50; ++round)
    {
        std::vector<KeyframeTpl<float>> keys;
        float t = value(rng);
        // Gives 2 to 10 keys, so the key searches run over different depths.
        const int count = 2 + round % 9;
        for (int i = 0; i < count; ++i)
        {
            keys.push_back(Key(t, value(rng), value(rng), value(rng)));
            t += step(rng);
        }
        AnimationCurve curve(kMemTest);
        curve.Assign(keys.data(), keys.data() + keys.size());
        AnimationCurve::Cache ownCache;
        const float first = keys.front().time;
        const float last = keys.back().time;
        // Advancing, then random times: both hit and miss the caches and the hint search.
        std::uniform_real_distribution<float> inside(first, last);
        for (int i = 0; i < 200; ++i)
        {
            // The first 100 times step forward through the keys, which hits the cache; the random
            // ones after that jump around and miss it.
            const float time = i < 100 ? first + (last - first) * i / 100.0f : inside(rng);
            const float reference = ReferenceValue(keys, time);
            // The tolerance grows with the size of the value, since large values lose absolute
            // float precision.
            const float tolerance = 2e-3f * (1.0f + std::fabs(reference));
            EXPECT_NEAR(curve.Evaluate(time), reference, tolerance);
            EXPECT_NEAR(curve.Evaluate(time, &ownCache), reference, tolerance);
            EXPECT_NEAR(curve.EvaluateClamp(time), reference, tolerance);
            EXPECT_NEAR(curve.EvaluateWithoutCache(time), reference, tolerance);
        }
    }
}

TEST(AnimationCurve, RepeatingPlaybackMatchesTheWrappedTime)
{
    AnimationCurve curve = MakeCurve({Key(0, 0, 0, 2), Key(0.5f, 1, -1, -1), Key(1, 0.25f, 0, 0)});
    curve.SetPreInfinity(kWrapModeRepeat);
    curve.SetPostInfinity(kWrapModePingPong);
    AnimationCurve reference = MakeCurve({Key(0, 0, 0, 2), Key(0.5f, 1, -1, -1), Key(1, 0.25f, 0, 0)});
    for (float t = -3.0f; t < 3.0f; t += 0.01f)
    {
        // WrapTime folds t into [0, 1], so evaluating the folded time on an unwrapped copy must
        // match evaluating t directly.
        const float wrapped = curve.WrapTime(t);
        EXPECT_GE(wrapped, 0.0f);
        EXPECT_LE(wrapped, 1.0f);
        EXPECT_NEAR(curve.Evaluate(t), reference.EvaluateClamp(wrapped), 1e-4f) << t;
    }
}

TEST(AnimationCurve, SteppedSegments)
{
    // Key 0's infinite outSlope holds 1 until just before time 1. At time 1 the value is key 1's
    // 5, and the following segment is smooth again.
    AnimationCurve floats = MakeCurve({Key(0, 1, 0, kInf), Key(1, 5), Key(2, 3)});
    EXPECT_EQ(floats.Evaluate(0.999f), 1.0f);
    EXPECT_EQ(floats.EvaluateWithoutCache(0.5f), 1.0f);
    EXPECT_EQ(floats.Evaluate(1.0f), 5.0f);
    EXPECT_NE(floats.Evaluate(1.5f), 5.0f);

    AnimationCurveVec3 vectors(kMemTest);
    KeyframeTpl<Vector3f> a(0.0f, Vector3f(0, 0, 0));
    KeyframeTpl<Vector3f> b(1.0f, Vector3f(1, 1, 1));
    // Only y steps; x and z stay smooth.
    a.outSlope.y = kInf;
    const KeyframeTpl<Vector3f> vectorKeys[] = {a, b};
    vectors.Assign(vectorKeys, vectorKeys + 2);
    for (const Vector3f v : {vectors.Evaluate(0.5f), vectors.EvaluateWithoutCache(0.5f)})
    {
        EXPECT_FLOAT_EQ(v.x, 0.5f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_FLOAT_EQ(v.z, 0.5f);
    }

    AnimationCurveQuat rotations(kMemTest);
    KeyframeTpl<Quaternionf> q0(0.0f, Quaternionf(0, 0, 0, 1));
    KeyframeTpl<Quaternionf> q1(1.0f, Quaternionf(1, 0, 0, 0));
    // One infinite component in the right key's inSlope steps the whole quaternion to the left
    // value.
    q1.inSlope.z = kInf;
    const KeyframeTpl<Quaternionf> rotationKeys[] = {q0, q1};
    rotations.Assign(rotationKeys, rotationKeys + 2);
    EXPECT_EQ(rotations.Evaluate(0.5f), Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(rotations.EvaluateWithoutCache(0.5f), Quaternionf(0, 0, 0, 1));
}

TEST(AnimationCurve, KeysCloserThanTheCacheFloorUseTheTrueIntervalOnlyWithoutCache)
{
    // 0.15625 is the flat Hermite value at s = 0.25, which is the midpoint 0.000025 divided by an
    // interval of 0.0001. The uncached path divides by the true 0.00005 and gets 0.5.
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(0.00005f, 1)});
    EXPECT_NEAR(curve.Evaluate(0.000025f), 0.15625f, 1e-4f);
    EXPECT_NEAR(curve.EvaluateWithoutCache(0.000025f), 0.5f, 1e-4f);
}

TEST(AnimationCurve, KeyEditing)
{
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1)});
    curve.Evaluate(0.5f);
    // AddKey returns the new index and empties the cache; a time already used gives -1.
    EXPECT_EQ(curve.AddKey(Key(0.5f, 3)), 1);
    EXPECT_EQ(curve.m_Cache.time, kInf);
    EXPECT_EQ(curve.AddKey(Key(0.5f, 4)), -1);
    EXPECT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.AddKey(Key(-1, 4)), 0);
    // Removing the keys at times -1 and 0 leaves the added value 3 first.
    curve.RemoveKeys(curve.m_Curve.begin(), curve.m_Curve.begin() + 2);
    ASSERT_EQ(curve.GetKeyCount(), 2);
    EXPECT_EQ(curve.GetKey(0).value, 3.0f);

    // Assign drops the key with a NaN value and the key with an infinite time.
    const KeyframeTpl<float> withInvalid[] = {Key(0, 1), Key(1, kNaN), Key(kInf, 2), Key(2, 3, kInf, kInf)};
    curve.Assign(withInvalid, withInvalid + 4);
    ASSERT_EQ(curve.GetKeyCount(), 2);
    EXPECT_EQ(curve.GetKey(0).value, 1.0f);
    EXPECT_EQ(curve.GetKey(1).value, 3.0f); // stepped slopes do not make a key invalid

    // Assigning a curve's own keys to itself.
    curve.Assign(curve.m_Curve.begin() + 1, curve.m_Curve.end());
    // Assign takes a copy of the subrange before replacing the keys, so only the last key remains.
    ASSERT_EQ(curve.GetKeyCount(), 1);
    EXPECT_EQ(curve.GetKey(0).value, 3.0f);
}

TEST(AnimationCurve, ScaleCurveTimeKeepsTheShape)
{
    AnimationCurve curve = MakeCurve({Key(0, 0, 1, 1), Key(2, 4, -2, -2)});
    AnimationCurve original = curve;
    // Times halve and slopes double, so the inSlope of -2 becomes -4, and t on the scaled curve
    // matches 2t on the original.
    ScaleCurveTime(curve, 0.5f);
    EXPECT_EQ(curve.GetKey(1).time, 1.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, -4.0f);
    for (float t = 0.0f; t <= 1.0f; t += 0.125f)
        EXPECT_NEAR(curve.Evaluate(t), original.Evaluate(t * 2.0f), 1e-5f);
}

// Sound behaviour where the key search used to step before the key array.
TEST(AnimationCurve, NaNTimesAndZeroLengthRangesStayInsideTheKeys)
{
    AnimationCurve curve = MakeCurve({Key(0, 1), Key(1, 2), Key(2, 3)});
    curve.SetPreInfinity(kWrapModeRepeat);
    curve.SetPostInfinity(kWrapModeRepeat);
    // A NaN time gives NaN on every path, without wrapping.
    EXPECT_TRUE(std::isnan(curve.Evaluate(kNaN)));
    EXPECT_TRUE(std::isnan(curve.EvaluateClamp(kNaN)));
    EXPECT_TRUE(std::isnan(curve.EvaluateWithoutCache(kNaN)));
    // Infinite times give the end values even with repeat modes.
    EXPECT_EQ(curve.Evaluate(kInf), 3.0f);
    EXPECT_EQ(curve.Evaluate(-kInf), 1.0f);

    for (WrapMode mode : {kWrapModeRepeat, kWrapModePingPong, kWrapModeDefault})
    {
        // Two keys at the same time give a zero period, yet every wrap mode still evaluates to a
        // finite value.
        AnimationCurve sameTime = MakeCurve({Key(1, 4), Key(1, 6)});
        sameTime.SetPreInfinity(mode);
        sameTime.SetPostInfinity(mode);
        for (float t : {0.0f, 1.0f, 5.0f})
        {
            EXPECT_TRUE(std::isfinite(sameTime.Evaluate(t))) << mode << " at " << t;
            EXPECT_TRUE(std::isfinite(sameTime.EvaluateWithoutCache(t))) << mode << " at " << t;
        }
    }

    // A caller's cache left over from a longer curve.
    AnimationCurve::Cache stale;
    stale.index = 40;
    // Index 40 lies past this three-key curve, yet the result is still 1.5, the midpoint between
    // keys 1 and 2.
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f, &stale), 1.5f);
}

// Every hint (none, each key, one past a shorter curve's end) against a linear scan, over
// key counts whose binary searches take different numbers of halvings.
TEST(AnimationCurve, SegmentSearchFindsTheLastKeyAtOrBeforeTheTime)
{
    for (int n = 1; n <= 9; ++n)
    {
        std::vector<KeyframeTpl<float>> keys;
        for (int i = 0; i < n; ++i)
            keys.push_back(Key(static_cast<float>(i * i), 0.0f));
        AnimationCurve curve(kMemTest);
        curve.Assign(keys.data(), keys.data() + keys.size());
        // NaN compares false against every key time, so its expected index stays 0.
        std::vector<float> times = {-1.0f, kNaN};
        for (int i = 0; i < n; ++i)
            times.insert(times.end(), {keys[i].time, keys[i].time + 0.5f, keys[i].time - 0.25f});
        for (float t : times)
        {
            int expected = 0;
            for (int i = 0; i < n; ++i)
                if (keys[i].time <= t)
                    expected = i;
            // Hints run from -1 to well past the end, and each must give the same pair of indices.
            for (int hint = -1; hint <= n + 5; ++hint)
            {
                AnimationCurve::Cache cache;
                cache.index = hint;
                int lhs = -2, rhs = -2;
                curve.FindIndexForSampling(cache, t, lhs, rhs);
                EXPECT_EQ(lhs, expected) << n << " keys, t " << t << ", hint " << hint;
                // rhs is the key after lhs, clamped to the last key.
                EXPECT_EQ(rhs, std::min(expected + 1, n - 1)) << n << " keys, t " << t << ", hint " << hint;
            }
        }
    }

    // Keys sharing a time: the search without a hint ends on the last of them.
    AnimationCurve shared = MakeCurve({Key(0, 0), Key(1, 1), Key(1, 2), Key(1, 3), Key(2, 4)});
    AnimationCurve::Cache none;
    none.index = -1;
    int lhs = 0, rhs = 0;
    // A hint of -1 means the search starts with no hint.
    shared.FindIndexForSampling(none, 1.0f, lhs, rhs);
    EXPECT_EQ(lhs, 3);
    EXPECT_EQ(rhs, 4);
}

TEST(AnimationCurve, CopyKeepsCachesKeysAndModes)
{
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1)});
    curve.SetPostInfinity(kWrapModePingPong);
    curve.m_RotationOrder = math::kOrderXYZ;
    curve.Evaluate(0.25f);
    // A copy carries the cache, the wrap modes and the rotation order along with the keys.
    const AnimationCurve copy = curve;
    EXPECT_EQ(copy.m_Cache.time, curve.m_Cache.time);
    EXPECT_EQ(copy.m_PostInfinity, kInternalWrapModePingPong);
    EXPECT_EQ(copy.m_RotationOrder, math::kOrderXYZ);
    EXPECT_EQ(copy.GetKeyCount(), 2);
}
