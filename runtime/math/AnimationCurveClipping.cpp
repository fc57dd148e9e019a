/*
 * Cuts, samples, merges and splits keyframed animation curves whose keys hold a float, a Vector3f
 * or a Quaternionf. CalculateInbetweenKey evaluates the cubic Hermite segment between two keys to
 * build a key at any time. Clipping and combining use it to insert keys without changing a curve's
 * shape. ExpandCurve splits a multi-component curve into one float curve per component, and
 * CombineCurve rebuilds one from float curves one component per call. The Euler conversions pass
 * through degree curves, unwrapping angles and deriving new slopes.
 */
#include "runtime/math/AnimationCurveClipping.h"

#include "runtime/math/AnimationCurveSlopes.h"

#include <cmath>

namespace
{
// Clip bounds within this distance of a key reuse that key instead of inserting an interpolated
// one.
constexpr float kCutSnap = 0.001f;
// Key times closer than this count as the same time when merging component curves.
constexpr float kCombineSnap = 0.000002f;
// Segments no longer than kShortSegment take the fixed slope kShortSegmentSlope instead of
// dividing the derivative by a near-zero dt.
constexpr float kShortSegment = 1.7453293e-7f;
constexpr float kShortSegmentSlope = 5729578.0f;

template <typename T>
bool IsFlatSegment(const KeyframeTpl<T>& l, const KeyframeTpl<T>& r)
{
    typedef TToArray<T> C;
    for (int c = 0; c < C::CoordinateCount; ++c)
    {
        if (C::Index(l.value, c) != C::Index(r.value, c) || C::Index(l.outSlope, c) != 0.0f ||
            C::Index(l.inSlope, c) != 0.0f)
            return false;
    }
    return true;
}
} // namespace

template <typename T>
KeyframeTpl<T> CalculateInbetweenKey(const KeyframeTpl<T>& l, const KeyframeTpl<T>& r, float t)
{
    typedef TToArray<T> C;
    if (IsFlatSegment(l, r))
    {
        KeyframeTpl<T> key = l;
        key.time = t;
        return key;
    }
    const float dt = r.time - l.time;
    const float u = (t - l.time) / dt;
    // A time more than a small tolerance outside the segment yields a key holding the nearer end's
    // value.
    if (u < -0.00001f)
        return KeyframeTpl<T>(t, l.value);
    if (u > 1.00001f)
        return KeyframeTpl<T>(t, r.value);

    const float u2 = u * u;
    const float u3 = u * u2;
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h10 = u3 - 2.0f * u2 + u;
    const float h11 = u3 - u2;
    const float h01 = 3.0f * u2 - 2.0f * u3;
    KeyframeTpl<T> key;
    key.time = t;
    for (int c = 0; c < C::CoordinateCount; ++c)
    {
        const float lv = C::Index(l.value, c);
        const float rv = C::Index(r.value, c);
        const float m0 = dt * C::Index(l.outSlope, c);
        const float m1 = dt * C::Index(r.inSlope, c);
        float value = h01 * rv + (h11 * m1 + (h10 * m0 + h00 * lv));
        // The bracketed sum is the derivative of the Hermite polynomial with respect to u;
        // dividing by dt converts it to a slope per unit time.
        float slope = dt > kShortSegment
                          ? ((3.0f * u2 - 4.0f * u + 1.0f) * m0 + (6.0f * u2 - 6.0f * u) * lv + (3.0f * u2 - 2.0f * u) * m1 +
                             (6.0f * u - 6.0f * u2) * rv) /
                                dt
                          : kShortSegmentSlope;
        // A component that IsSteppedComponent treats as stepped keeps the left value and gets
        // infinite slopes, so the inserted key still steps.
        if (IsSteppedComponent(C::Index(l.outSlope, c), C::Index(r.inSlope, c)))
        {
            slope = kPositiveInfinity;
            value = lv;
        }
        C::Index(key.value, c) = value;
        C::Index(key.inSlope, c) = slope;
        C::Index(key.outSlope, c) = slope;
    }
    // A stepped component holds the whole rotation at the left key's value.
    if (IsSteppedKeyPair(l, r))
        key.value = l.value;
    return key;
}

// An empty curve samples as 0 and a single key as its constant value. Otherwise the segment
// containing time is interpolated, and a time outside the keys is mapped to the first or last
// segment.
KeyframeTpl<float> CalculateInbetweenKey(const AnimationCurveTpl<float>& curve, float time)
{
    const int n = curve.GetKeyCount();
    if (n == 0)
        return KeyframeTpl<float>(time, 0.0f);
    if (n == 1)
        return KeyframeTpl<float>(time, curve.m_Curve[0].value);
    int i = curve.FindIndex(time);
    if (i == -1)
        i = time <= curve.m_Curve[0].time ? 0 : n - 2; // outside: the end key's value, slopes 0
    return CalculateInbetweenKey(curve.m_Curve[i], curve.m_Curve[i + 1], time);
}

namespace
{
// The key nearest to time among the first key at or after it and the one before; the
// earlier on a tie; the last key when none lies at or after it.
template <typename T>
int NearestKey(const AnimationCurveTpl<T>& curve, float time)
{
    const auto& keys = curve.m_Curve;
    const int n = curve.GetKeyCount();
    int p = 0;
    // Linear scan for the first key at or after time. For keys at 0, 1 and 2 and time 1.4, p = 2
    // and before = 1, and 0.4 <= 0.6 picks key 1.
    while (p < n && keys[p].time < time)
        ++p;
    if (p == n)
        return n - 1;
    const int before = p > 0 ? p - 1 : 0;
    return std::fabs(time - keys[before].time) <= std::fabs(time - keys[p].time) ? before : p;
}

template <typename T>
KeyframeTpl<T> InbetweenAt(const AnimationCurveTpl<T>& curve, float time)
{
    const int n = curve.GetKeyCount();
    int i = curve.FindIndex(time);
    if (i == -1)
        i = time <= curve.m_Curve[0].time ? 0 : n - 2;
    return CalculateInbetweenKey(curve.m_Curve[i], curve.m_Curve[i + 1], time);
}
} // namespace

template <typename T>
bool ClipAnimationCurve(const AnimationCurveTpl<T>& source, AnimationCurveTpl<T>& destination, float start, float end)
{
    if (!source.IsValid())
        return false;
    const auto& keys = source.m_Curve;
    const float first = keys[0].time;
    const float last = keys.back().time;
    const float s = clamp(start, first, last);
    const float e = clamp(end, first, last);
    int a = NearestKey(source, s);
    int b = NearestKey(source, e);
    if (std::fabs(s - e) <= kCutSnap)
        return false;

    dynamic_array<KeyframeTpl<T>, 4> result(kMemDynamicArray);
    // Room for the copied interior keys plus the two boundary keys and one spare.
    result.reserve(b >= a ? static_cast<std::size_t>(b - a) + 3 : 3);
    if (std::fabs(s - keys[a].time) <= kCutSnap)
    {
        result.push_back(keys[a]);
        ++a;
    }
    else
    {
        result.push_back(source.GetKeyCount() >= 2 ? InbetweenAt(source, s) : keys[a]);
        // A nearest key before the clip start lies outside the clip and is skipped; one after it
        // is kept.
        if (s > keys[a].time)
            ++a;
    }
    KeyframeTpl<T> lastKey;
    if (std::fabs(e - keys[b].time) <= kCutSnap)
    {
        lastKey = keys[b];
    }
    else
    {
        lastKey = source.GetKeyCount() >= 2 ? InbetweenAt(source, e) : keys[b];
        // A nearest key before the clip end lies inside the clip, so b moves past it to include it
        // in the copy loop.
        if (e > keys[b].time)
            ++b;
    }
    for (int i = a; i < b; ++i)
        result.push_back(keys[i]);
    result.push_back(lastKey);
    // Shifting by the unclamped start means a start before the first key leaves the first result
    // key at a positive time.
    for (KeyframeTpl<T>& key : result)
        key.time -= start;

    destination.Assign(result.begin(), result.end());
    destination.InvalidateCache();
    return destination.IsValid();
}

template <typename T>
void AddLoopingFrame(AnimationCurveTpl<T>& curve, float time)
{
    if (!curve.IsValid())
        return;
    const KeyframeTpl<T>& firstKey = curve.m_Curve[0];
    KeyframeTpl<T> closing(time, firstKey.value);
    closing.inSlope = firstKey.outSlope;
    closing.outSlope = firstKey.outSlope;
    curve.AddKey(closing);
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    RecalculateSplineSlopeLoop(curve, 0, 0.0f);
    RecalculateSplineSlopeLoop(curve, n - 1, 0.0f);
}

template <typename T>
void CombineCurve(const AnimationCurveTpl<float>& source, int component, AnimationCurveTpl<T>& destination,
                  const T& defaultValue)
{
    typedef TToArray<T> C;
    if (component == 0)
    {
        destination.SetPreInfinity(source.GetPreInfinity());
        destination.SetPostInfinity(source.GetPostInfinity());
    }

    if (destination.m_Curve.empty())
    {
        destination.m_Curve.resize_initialized(source.m_Curve.size());
        for (std::size_t i = 0; i < source.m_Curve.size(); ++i)
        {
            const KeyframeTpl<float>& s = source.m_Curve[i];
            KeyframeTpl<T>& d = destination.m_Curve[i];
            d = KeyframeTpl<T>(s.time, defaultValue);
            C::Index(d.value, component) = s.value;
            C::Index(d.inSlope, component) = s.inSlope;
            C::Index(d.outSlope, component) = s.outSlope;
        }
        destination.InvalidateCache();
        destination.m_RotationOrder = source.m_RotationOrder;
        return;
    }

    // Make the destination hold a key at every source key time.
    typename AnimationCurveTpl<T>::Cache hint;
    for (const KeyframeTpl<float>& s : source.m_Curve)
    {
        const float t = s.time;
        KeyframeTpl<T> inserted;
        if (destination.GetKeyCount() >= 2 && destination.IsValid())
        {
            // The search hint carries the last segment index forward, since source keys are
            // visited in time order.
            const int i = destination.FindIndex(hint, t);
            hint.index = i;
            const auto& dk = destination.m_Curve;
            if (std::fabs(t - dk[i].time) <= kCombineSnap || std::fabs(t - dk[i + 1].time) <= kCombineSnap)
                continue;
            // The inserted key is interpolated from the destination itself, so components written
            // by earlier calls keep their shape.
            inserted = CalculateInbetweenKey(dk[i], dk[i + 1], t);
        }
        else
        {
            // With fewer than two keys the first key is copied and retimed; the destination cannot
            // be empty here because that case returned above.
            inserted = destination.m_Curve[0];
            inserted.time = t;
        }
        // When AddKey reports an index other than -1 the key array changed, so the cached index is
        // reset to restart the search.
        if (destination.AddKey(inserted) != -1)
            hint.index = 0;
    }

    // Then sample the source at every destination key.
    typename AnimationCurveTpl<float>::Cache sourceHint;
    const int sourceCount = source.GetKeyCount();
    for (KeyframeTpl<T>& d : destination.m_Curve)
    {
        KeyframeTpl<float> sample;
        if (sourceCount < 2 || !source.IsValid())
        {
            // A source with one key gives its constant value; a source with no keys gives 0.
            sample = KeyframeTpl<float>(d.time, sourceCount == 1 ? source.m_Curve[0].value : 0.0f);
        }
        else
        {
            const int i = source.FindIndex(sourceHint, d.time);
            sourceHint.index = i;
            const auto& sk = source.m_Curve;
            // A destination key matching a source key within kCombineSnap takes that key exactly,
            // keeping its slopes.
            if (std::fabs(d.time - sk[i].time) <= kCombineSnap)
                sample = sk[i];
            else if (std::fabs(d.time - sk[i + 1].time) <= kCombineSnap)
                sample = sk[i + 1];
            else
                sample = CalculateInbetweenKey(sk[i], sk[i + 1], d.time);
        }
        C::Index(d.value, component) = sample.value;
        C::Index(d.inSlope, component) = sample.inSlope;
        C::Index(d.outSlope, component) = sample.outSlope;
    }
    destination.InvalidateCache();
}

namespace
{
template <typename T>
void ExpandCurve(const AnimationCurveTpl<T>& source, AnimationCurveTpl<float>** outCurves)
{
    typedef TToArray<T> C;
    const std::size_t n = source.m_Curve.size();
    for (int c = 0; c < C::CoordinateCount; ++c)
    {
        AnimationCurveTpl<float>& curve = *outCurves[c];
        curve.m_Curve.resize_initialized(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const KeyframeTpl<T>& s = source.m_Curve[i];
            KeyframeTpl<float>& d = curve.m_Curve[i];
            d.time = s.time;
            d.value = C::Index(s.value, c);
            d.inSlope = C::Index(s.inSlope, c);
            d.outSlope = C::Index(s.outSlope, c);
        }
        curve.SetPreInfinity(source.GetPreInfinity());
        curve.SetPostInfinity(source.GetPostInfinity());
        curve.InvalidateCache();
        curve.m_RotationOrder = source.m_RotationOrder;
    }
}
} // namespace

void ExpandVector3Curve(const AnimationCurveTpl<Vector3f>& source, AnimationCurveTpl<float>** outCurves)
{
    ExpandCurve(source, outCurves);
}

void ExpandQuaternionCurve(const AnimationCurveTpl<Quaternionf>& source, AnimationCurveTpl<float>** outCurves)
{
    ExpandCurve(source, outCurves);
}

void QuaternionCurveToEulerCurve(const AnimationCurveTpl<Quaternionf>& source, AnimationCurveTpl<float>** outCurves)
{
    const int n = source.GetKeyCount();
    for (int c = 0; c < 3; ++c)
    {
        outCurves[c]->m_Curve.resize_initialized(static_cast<std::size_t>(n));
        outCurves[c]->m_RotationOrder = source.m_RotationOrder;
    }
    Vector3f previous;
    for (int i = 0; i < n; ++i)
    {
        const Vector3f radians = QuaternionToEuler(NormalizeSafe(source.m_Curve[i].value), source.m_RotationOrder);
        Vector3f degrees(Rad2Deg(radians.x), Rad2Deg(radians.y), Rad2Deg(radians.z));
        if (i > 0)
        {
            for (int c = 0; c < 3; ++c)
                degrees[c] -= 360.0f * std::round((degrees[c] - previous[c]) / 360.0f);
        }
        previous = degrees;
        for (int c = 0; c < 3; ++c)
            outCurves[c]->m_Curve[i] = KeyframeTpl<float>(source.m_Curve[i].time, degrees[c]);
    }
    for (int c = 0; c < 3; ++c)
        RecalculateSplineSlope(*outCurves[c]);
}

Quaternionf EvaluateQuaternionFromEulerCurves(AnimationCurveTpl<float>** eulerCurves, float time,
                                              math::RotationOrder order)
{
    // Evaluates the three degree curves at time and converts the result to a quaternion in the
    // given order.
    const Vector3f degrees(eulerCurves[0]->Evaluate(time), eulerCurves[1]->Evaluate(time), eulerCurves[2]->Evaluate(time));
    return EulerToQuaternion(Vector3f(Deg2Rad(degrees.x), Deg2Rad(degrees.y), Deg2Rad(degrees.z)), order);
}

void EulerToQuaternionCurve(AnimationCurveTpl<float>** eulerCurves, AnimationCurveTpl<Quaternionf>& destination)
{
    dynamic_array<float> times(kMemDynamicArray);
    for (int c = 0; c < 3; ++c)
    {
        for (const KeyframeTpl<float>& key : eulerCurves[c]->m_Curve)
            times.push_back(key.time);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    const math::RotationOrder order = destination.m_RotationOrder;
    auto sample = [&](float t) {
        Vector3f degrees;
        for (int c = 0; c < 3; ++c)
            degrees[c] = eulerCurves[c]->EvaluateClamp(t);
        return EulerToQuaternion(Vector3f(Deg2Rad(degrees.x), Deg2Rad(degrees.y), Deg2Rad(degrees.z)), order);
    };
    // q and -q are the same rotation, so a nearby sample is flipped into the key's hemisphere to
    // keep the difference small.
    auto sameHemisphere = [](Quaternionf q, const Quaternionf& reference) { return Dot(q, reference) < 0.0f ? -q : q; };

    dynamic_array<KeyframeTpl<Quaternionf>, 4> keys(kMemDynamicArray);
    keys.resize_initialized(times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        keys[i] = KeyframeTpl<Quaternionf>(times[i], sample(times[i]));
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        KeyframeTpl<Quaternionf>& key = keys[i];
        if (i > 0)
        {
            // Keys 0 and 1 apart give delta = 0.001, so the in slope is (q(t) - q(t - 0.001)) /
            // 0.001.
            const float delta = 0.001f * (key.time - keys[i - 1].time);
            const Quaternionf before = sameHemisphere(sample(key.time - delta), key.value);
            key.inSlope = (key.value - before) / delta;
        }
        if (i + 1 < keys.size())
        {
            const float delta = 0.001f * (keys[i + 1].time - key.time);
            const Quaternionf after = sameHemisphere(sample(key.time + delta), key.value);
            key.outSlope = (after - key.value) / delta;
        }
        // The first and last keys have only one neighbour, so the missing side copies the other
        // slope; a single key gets neither slope set here.
        if (i == 0)
            key.inSlope = key.outSlope;
        if (i + 1 == keys.size() && i > 0)
            key.outSlope = key.inSlope;
    }
    destination.Assign(keys.begin(), keys.end());
    EnsureQuaternionContinuityPreserveSlope(destination);
}

// Explicit instantiations of the templates for the key types used elsewhere.
template KeyframeTpl<Vector3f> CalculateInbetweenKey<Vector3f>(const KeyframeTpl<Vector3f>&, const KeyframeTpl<Vector3f>&,
                                                               float);
template KeyframeTpl<Quaternionf> CalculateInbetweenKey<Quaternionf>(const KeyframeTpl<Quaternionf>&,
                                                                     const KeyframeTpl<Quaternionf>&, float);
template bool ClipAnimationCurve<float>(const AnimationCurveTpl<float>&, AnimationCurveTpl<float>&, float, float);
template bool ClipAnimationCurve<Vector3f>(const AnimationCurveTpl<Vector3f>&, AnimationCurveTpl<Vector3f>&, float, float);
template bool ClipAnimationCurve<Quaternionf>(const AnimationCurveTpl<Quaternionf>&, AnimationCurveTpl<Quaternionf>&,
                                              float, float);
template void AddLoopingFrame<float>(AnimationCurveTpl<float>&, float);
template void AddLoopingFrame<Vector3f>(AnimationCurveTpl<Vector3f>&, float);
template void AddLoopingFrame<Quaternionf>(AnimationCurveTpl<Quaternionf>&, float);
template void CombineCurve<Vector3f>(const AnimationCurveTpl<float>&, int, AnimationCurveTpl<Vector3f>&, const Vector3f&);
template void CombineCurve<Quaternionf>(const AnimationCurveTpl<float>&, int, AnimationCurveTpl<Quaternionf>&,
                                        const Quaternionf&);
