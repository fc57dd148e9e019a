/*
 * Computes the slopes of animation curve keys from their neighbouring keys, and edits keys while
 * keeping those slopes consistent. The per-key rules (smooth, loop and auto) take each side's
 * chord with GuardedChord and mix the two with Blend, working on one component at a time through
 * TToArray. They write one slope to both the in and out slope and then invalidate the curve's
 * cache. The whole-curve variants run the per-key rule on every key, and key editing goes through
 * the curve's AddKey. InterpolateKeyframe and FitTangents are the forward and inverse forms of one
 * Hermite segment.
 */
#include "runtime/math/AnimationCurveSlopes.h"

#include <cmath>

namespace
{
// Time differences at or below this magnitude make a chord count as flat, so no division by a
// near-zero step takes place.
constexpr float kChordGuard = 0.00001f;
// Distance within which a moved key's target time counts as landing on an existing key.
constexpr float kMoveTolerance = 0.00001f;

// Example: dv 1 and dt 0.000005 give 0, while dv 1 and dt 0.5 give 2. A negative dt is not treated
// specially, so the chord keeps the sign of dv/dt.
inline float GuardedChord(float dv, float dt)
{
    return std::fabs(dt) <= kChordGuard ? 0.0f : dv / dt;
}

// Weighted mean with weight (1+bias)/2 on the incoming chord and (1-bias)/2 on the outgoing one.
// Example: incoming 2 and outgoing 4 give 3 at bias 0, and 0.75*2 + 0.25*4 = 2.5 at bias 0.5.
inline float Blend(float incoming, float outgoing, float bias)
{
    return (1.0f - bias) * 0.5f * outgoing + (bias + 1.0f) * 0.5f * incoming;
}
} // namespace

template <typename T>
void RecalculateSplineSlopeT(AnimationCurveTpl<T>& curve, int index, float bias)
{
    typedef TToArray<T> C;
    const int n = curve.GetKeyCount();
    // With fewer than two keys there is no neighbour to take a chord from, so the slopes and the
    // cache are left untouched.
    if (n < 2)
        return;
    auto& keys = curve.m_Curve;
    T slope;
    for (int c = 0; c < C::CoordinateCount; ++c)
    {
        const float v = C::Index(keys[index].value, c);
        float s;
        // An end key has only one neighbour, so its slope is that single chord, divided without
        // the guard.
        if (index == 0)
            s = (C::Index(keys[1].value, c) - v) / (keys[1].time - keys[0].time);
        else if (index == n - 1)
            s = (v - C::Index(keys[index - 1].value, c)) / (keys[index].time - keys[index - 1].time);
        else
        {
            const float incoming =
                GuardedChord(v - C::Index(keys[index - 1].value, c), keys[index].time - keys[index - 1].time);
            const float outgoing =
                GuardedChord(C::Index(keys[index + 1].value, c) - v, keys[index + 1].time - keys[index].time);
            s = Blend(incoming, outgoing, bias);
        }
        C::Index(slope, c) = s;
    }
    // One slope goes to both sides, so the key has no corner after the update.
    keys[index].inSlope = slope;
    keys[index].outSlope = slope;
    // The slopes changed, so any cached segment data derived from them must be rebuilt before the
    // next evaluation.
    curve.InvalidateCache();
}

void RecalculateSplineSlope(AnimationCurveTpl<float>& curve, int index, float bias)
{
    RecalculateSplineSlopeT(curve, index, bias);
}

template <typename T>
void RecalculateSplineSlope(AnimationCurveTpl<T>& curve)
{
    // Each key's slope reads only values and times, never other slopes, so the loop order does not
    // change the result.
    for (int i = 0; i < curve.GetKeyCount(); ++i)
        RecalculateSplineSlopeT(curve, i, 0.0f);
}

template <typename T>
void RecalculateSplineSlopeLoop(AnimationCurveTpl<T>& curve, int index, float bias)
{
    typedef TToArray<T> C;
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    auto& keys = curve.m_Curve;
    // The last key duplicates the first one a period later. The last key's next neighbour is
    // therefore key 1, and the first key's previous neighbour is key n-2, which skips that
    // duplicate. Example with times 0, 1, 2: index 0 takes key 1 as prev, giving a time difference
    // of 0 - 1 = -1.
    const int next = index == n - 1 ? 1 : index + 1;
    const int prev = index == 0 ? n - 2 : index - 1;
    T slope;
    for (int c = 0; c < C::CoordinateCount; ++c)
    {
        const float v = C::Index(keys[index].value, c);
        const float incoming = GuardedChord(v - C::Index(keys[prev].value, c), keys[index].time - keys[prev].time);
        const float outgoing = GuardedChord(C::Index(keys[next].value, c) - v, keys[next].time - keys[index].time);
        C::Index(slope, c) = Blend(incoming, outgoing, bias);
    }
    keys[index].inSlope = slope;
    keys[index].outSlope = slope;
    curve.InvalidateCache();
}

template <typename T>
void RecalculateSplineSlopeLinear(AnimationCurveTpl<T>& curve, int segment)
{
    typedef TToArray<T> C;
    auto& keys = curve.m_Curve;
    for (int c = 0; c < C::CoordinateCount; ++c)
    {
        // (v0 - v1)/(t0 - t1) equals the forward chord. Example: keys (1, 2) and (3, 6) give slope
        // 2. segment must be below GetKeyCount() - 1.
        const float s = (C::Index(keys[segment].value, c) - C::Index(keys[segment + 1].value, c)) /
                        (keys[segment].time - keys[segment + 1].time);
        C::Index(keys[segment].outSlope, c) = s;
        C::Index(keys[segment + 1].inSlope, c) = s;
    }
}

template <typename T>
void RecalculateSplineSlopeLinear(AnimationCurveTpl<T>& curve)
{
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    // Each inner key takes its in slope from the segment before it and its out slope from the
    // segment after it, so a corner remains wherever those chords differ.
    for (int i = 0; i < n - 1; ++i)
        RecalculateSplineSlopeLinear(curve, i);
}

template <typename T>
void RecalculateAutoKeyT(AnimationCurveTpl<T>& curve, int index)
{
    typedef TToArray<T> C;
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    auto& keys = curve.m_Curve;
    T slope;
    for (int c = 0; c < C::CoordinateCount; ++c)
    {
        // Starts at 0, which stays for end keys and for keys at a peak, a trough or a flat spot.
        float s = 0.0f;
        if (index > 0 && index < n - 1)
        {
            const float v = C::Index(keys[index].value, c);
            const float incoming =
                GuardedChord(v - C::Index(keys[index - 1].value, c), keys[index].time - keys[index - 1].time);
            const float outgoing =
                GuardedChord(C::Index(keys[index + 1].value, c) - v, keys[index + 1].time - keys[index].time);
            // Same-sign chords mean the key lies on a rising or falling run. A zero chord or a
            // sign change leaves the slope flat.
            if ((incoming > 0.0f && outgoing > 0.0f) || (incoming < 0.0f && outgoing < 0.0f))
            {
                const float central = GuardedChord(C::Index(keys[index + 1].value, c) - C::Index(keys[index - 1].value, c),
                                                   keys[index + 1].time - keys[index - 1].time);
                const float limit = 3.0f * std::min(std::fabs(incoming), std::fabs(outgoing));
                // Example: values 0, 1, 11 at times 0, 1, 2 give chords 1 and 10, a central
                // difference of 5.5 and a limit of 3, so the slope is 3 with the central
                // difference's sign.
                s = std::fabs(central) > limit ? std::copysign(limit, central) : central;
            }
        }
        C::Index(slope, c) = s;
    }
    keys[index].inSlope = slope;
    keys[index].outSlope = slope;
    curve.InvalidateCache();
}

void RecalculateAutoKey(AnimationCurveTpl<float>& curve, int index)
{
    RecalculateAutoKeyT(curve, index);
}

int AddKeySmoothTangents(AnimationCurveTpl<float>& curve, float time, float value)
{
    const int k = curve.AddKey(KeyframeTpl<float>(time, value));
    if (k == -1)
        return -1;
    const int n = curve.GetKeyCount();
    // Adding the key changes its neighbours' chords, so k-1 and k+1 are smoothed too, each only if
    // it exists.
    if (k > 0)
        RecalculateSplineSlope(curve, k - 1, 0.0f);
    RecalculateSplineSlope(curve, k, 0.0f);
    if (k + 1 < n)
        RecalculateSplineSlope(curve, k + 1, 0.0f);
    return k;
}

int MoveCurveKey(AnimationCurveTpl<float>& curve, int index, KeyframeTpl<float> key)
{
    auto& keys = curve.m_Curve;
    // Saved before the erase so that a colliding move can fall back to the key's previous time.
    const float oldTime = keys[index].time;
    curve.InvalidateCache();
    // The key is removed first so that the collision checks below do not find its own old
    // position.
    keys.erase(keys.begin() + index);
    const int n = curve.GetKeyCount();
    // For an empty remainder, or a target at or beyond the ends, no inner key can collide, and
    // AddKey places the key at the front or the back.
    if (n == 0 || key.time <= keys[0].time || key.time >= keys[n - 1].time)
    {
        // Landing exactly on an end key would be refused by AddKey and lose the key: keep
        // the old time, as for a collision with an inner key.
        if (n > 0 && (key.time == keys[0].time || key.time == keys[n - 1].time))
            key.time = oldTime;
        return curve.AddKey(key);
    }
    // p ends at the first remaining key at or after the target time, and j is the key before it,
    // clamped to [0, n-2]. Example: times 0, 1, 2, 3 and target 1.000005 give p 2 and j 1; key 1
    // collides, so the old time is kept.
    int p = 0;
    while (p < n && keys[p].time < key.time)
        ++p;
    int j = std::min(p - 1, n - 2);
    j = j < 0 ? 0 : j;
    auto collides = [&](int i) { return std::fabs(key.time - keys[i].time) < kMoveTolerance; };
    // Checks the keys around j and the last key. A hit on any of them restores the old time, and
    // AddKey then puts the key back among the others.
    if ((j > 0 && collides(j - 1)) || collides(j) || (j + 1 < n && collides(j + 1)) || collides(n - 1))
        key.time = oldTime;
    return curve.AddKey(key);
}

int UpdateCurveKey(AnimationCurveTpl<float>& curve, int index, const KeyframeTpl<float>& key)
{
    auto& keys = curve.m_Curve;
    const int n = curve.GetKeyCount();
    // The comparisons are strict, so a time equal to a neighbour's takes the remove-and-add path
    // below.
    const bool afterPrevious = index == 0 || keys[index - 1].time < key.time;
    const bool beforeNext = index == n - 1 || key.time < keys[index + 1].time;
    curve.InvalidateCache();
    if (afterPrevious && beforeNext)
    {
        // The order is kept, so assigning in place needs no re-sorting and the index stays the
        // same.
        keys[index] = key;
        return index;
    }
    keys.erase(keys.begin() + index);
    return curve.AddKey(key);
}

namespace
{
// A quaternion and its negation stand for the same rotation, which is why keys can be re-signed
// without changing the motion.
inline void Negate(Quaternionf& q) { q = -q; }
} // namespace

void EnsureQuaternionContinuityAndRecalculateSlope(AnimationCurveTpl<Quaternionf>& curve)
{
    if (!curve.IsValid())
        return;
    auto& keys = curve.m_Curve;
    // Starting from the last key compares key 0 with the end of the track, so a looping curve has
    // no sign jump at the seam.
    Quaternionf previous = keys.back().value;
    for (auto& key : keys)
    {
        // A negative dot product puts the two keys in opposite hemispheres. Negating this key
        // moves it next to the previous one without changing its rotation.
        if (Dot(previous, key.value) < 0.0f)
            Negate(key.value);
        // The possibly negated value is carried forward, so each key is matched against the
        // corrected key before it.
        previous = key.value;
    }
    // The values changed, so every slope is recomputed from the new chords.
    RecalculateSplineSlope(curve);
}

void EnsureQuaternionContinuityLoopFrame(AnimationCurveTpl<Quaternionf>& curve)
{
    const int n = curve.GetKeyCount();
    if (n <= 1)
        return;
    auto& keys = curve.m_Curve;
    // Only the last key is compared, with the one before it, and earlier keys are left as they
    // are.
    if (Dot(keys[n - 1].value, keys[n - 2].value) < 0.0f)
        Negate(keys[n - 1].value);
    RecalculateSplineSlopeLoop(curve, n - 1, 0.0f);
}

void EnsureQuaternionContinuityPreserveSlope(AnimationCurveTpl<Quaternionf>& curve)
{
    if (!curve.IsValid())
        return;
    auto& keys = curve.m_Curve;
    Quaternionf previous = keys.back().value;
    for (auto& key : keys)
    {
        if (Dot(previous, key.value) < 0.0f)
        {
            Negate(key.value);
            // Negating the slopes along with the value mirrors the whole segment shape, so the
            // existing tangents stay consistent with the flipped key.
            Negate(key.inSlope);
            Negate(key.outSlope);
        }
        previous = key.value;
    }
    curve.InvalidateCache();
}

void EnsureQuaternionContinuity(AnimationCurveTpl<float>** curves)
{
    // The four curves are read key by key as one quaternion, so unequal key counts end the call
    // with nothing changed.
    const int n = curves[0]->GetKeyCount();
    for (int c = 1; c < 4; ++c)
    {
        if (curves[c]->GetKeyCount() != n)
            return;
    }
    if (n == 0)
        return;
    auto valueAt = [&](int i) {
        return Quaternionf(curves[0]->m_Curve[i].value, curves[1]->m_Curve[i].value, curves[2]->m_Curve[i].value,
                           curves[3]->m_Curve[i].value);
    };
    Quaternionf previous = valueAt(n - 1);
    for (int i = 0; i < n; ++i)
    {
        Quaternionf q = valueAt(i);
        if (Dot(previous, q) < 0.0f)
        {
            q = -q;
            for (int c = 0; c < 4; ++c)
                curves[c]->m_Curve[i].value = q[c];
        }
        previous = q;
    }
    for (int c = 0; c < 4; ++c)
        RecalculateSplineSlope(*curves[c]);
}

void HermiteCooficients(double t, double& a, double& b, double& c, double& d)
{
    // At t 0 the basis is (1, 0, 0, 0) and at t 1 it is (0, 0, 1, 0), so the segment starts at the
    // left value and ends at the right one; b and d weigh the tangents.
    const double t2 = t * t;
    const double t3 = t2 * t;
    a = 2.0 * t3 - 3.0 * t2 + 1.0;
    b = t3 - 2.0 * t2 + t;
    c = -2.0 * t3 + 3.0 * t2;
    d = t3 - t2;
}

template <typename T>
T InterpolateKeyframe(const KeyframeTpl<T>& l, const KeyframeTpl<T>& r, float time)
{
    typedef TToArray<T> C;
    const float dx = r.time - l.time;
    // Keys at the same time make u and both tangents 0, so the result is the left value.
    const bool hasInterval = dx != 0.0f;
    // u is not clamped, so a time outside the two keys extrapolates the cubic.
    const float u = hasInterval ? (time - l.time) / dx : 0.0f;
    const float u2 = u * u;
    const float u3 = u * u2;
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h10 = u3 - 2.0f * u2 + u;
    const float h11 = u3 - u2;
    const float h01 = 3.0f * u2 - 2.0f * u3;
    T result;
    for (int c = 0; c < C::CoordinateCount; ++c)
    {
        // Slopes are per unit of time; multiplying by dx turns them into tangents per unit of u.
        // Example: keys (0, 0, out 1) and (2, 2, in 1) at time 1 give u 0.5 and tangents 2, and
        // the result is 0.125*2 - 0.125*2 + 0.5*2 = 1.
        const float m0 = hasInterval ? C::Index(l.outSlope, c) * dx : 0.0f;
        const float m1 = hasInterval ? C::Index(r.inSlope, c) * dx : 0.0f;
        C::Index(result, c) = h01 * C::Index(r.value, c) + (h11 * m1 + (h10 * m0 + h00 * C::Index(l.value, c)));
    }
    return result;
}

template <typename T>
void FitTangents(KeyframeTpl<T>& left, KeyframeTpl<T>& right, float t1, float t2, const T& value1, const T& value2)
{
    typedef TToArray<T> C;
    const double dx = static_cast<double>(right.time) - left.time;
    double a1, b1, c1, d1, a2, b2, c2, d2;
    HermiteCooficients(t1, a1, b1, c1, d1);
    HermiteCooficients(t2, a2, b2, c2, d2);
    // value(u) = h00 p0 + h10 dx m0 + h01 p1 + h11 dx m1 at u = t1 and t2, solved for m0, m1.
    const double det = (b1 * d2 - d1 * b2) * dx * dx;
    // Equal t1 and t2 give a zero determinant, so both slopes fall back to 0.
    const bool solvable = std::fabs(dx) >= 1.1920929e-7 && det != 0.0;
    for (int c = 0; c < C::CoordinateCount; ++c)
    {
        double m0 = 0.0;
        double m1 = 0.0;
        if (solvable)
        {
            const double p0 = C::Index(left.value, c);
            const double p1 = C::Index(right.value, c);
            // r1 and r2 are the sample values minus the parts fixed by the key values. The tangent
            // terms must supply what remains, and the lines below solve for them by Cramer's rule.
            const double r1 = C::Index(value1, c) - a1 * p0 - c1 * p1;
            const double r2 = C::Index(value2, c) - a2 * p0 - c2 * p1;
            m0 = (r1 * d2 - d1 * r2) * dx / det;
            m1 = (b1 * r2 - r1 * b2) * dx / det;
        }
        // Only left's out slope and right's in slope are written; the other side of each key keeps
        // its slope.
        C::Index(left.outSlope, c) = static_cast<float>(m0);
        C::Index(right.inSlope, c) = static_cast<float>(m1);
    }
}

// Only these type combinations are compiled here, so other files can use these templates only with
// them. FitTangents has no Quaternionf form, and the linear and auto rules have only a float form.
template void RecalculateSplineSlopeT<float>(AnimationCurveTpl<float>&, int, float);
template void RecalculateSplineSlopeT<Vector3f>(AnimationCurveTpl<Vector3f>&, int, float);
template void RecalculateSplineSlopeT<Quaternionf>(AnimationCurveTpl<Quaternionf>&, int, float);
template void RecalculateSplineSlope<float>(AnimationCurveTpl<float>&);
template void RecalculateSplineSlope<Vector3f>(AnimationCurveTpl<Vector3f>&);
template void RecalculateSplineSlope<Quaternionf>(AnimationCurveTpl<Quaternionf>&);
template void RecalculateSplineSlopeLoop<float>(AnimationCurveTpl<float>&, int, float);
template void RecalculateSplineSlopeLoop<Vector3f>(AnimationCurveTpl<Vector3f>&, int, float);
template void RecalculateSplineSlopeLoop<Quaternionf>(AnimationCurveTpl<Quaternionf>&, int, float);
template void RecalculateSplineSlopeLinear<float>(AnimationCurveTpl<float>&);
template void RecalculateSplineSlopeLinear<float>(AnimationCurveTpl<float>&, int);
template void RecalculateAutoKeyT<float>(AnimationCurveTpl<float>&, int);
template float InterpolateKeyframe<float>(const KeyframeTpl<float>&, const KeyframeTpl<float>&, float);
template Vector3f InterpolateKeyframe<Vector3f>(const KeyframeTpl<Vector3f>&, const KeyframeTpl<Vector3f>&, float);
template Quaternionf InterpolateKeyframe<Quaternionf>(const KeyframeTpl<Quaternionf>&, const KeyframeTpl<Quaternionf>&,
                                                      float);
template void FitTangents<float>(KeyframeTpl<float>&, KeyframeTpl<float>&, float, float, const float&, const float&);
template void FitTangents<Vector3f>(KeyframeTpl<Vector3f>&, KeyframeTpl<Vector3f>&, float, float, const Vector3f&,
                                    const Vector3f&);
