#pragma once
// Keyframed animation curves: a time maps to a value by piecewise cubic Hermite
// interpolation between keys, for float, Vector3f and Quaternionf values. Before the first
// and after the last key the curve continues by its own wrap mode per side.
//
// Each curve carries two small caches (one for Evaluate, one for EvaluateClamp) holding the
// cubic of the segment used last, so that sampling at steadily advancing times costs two
// comparisons and three multiply-adds. Evaluation writes the cache it uses: threads that
// evaluate one curve at the same time each pass a cache of their own. Changing keys or wrap
// modes needs exclusive access; code that writes keys in place calls InvalidateCache.
//
// A slope component of +infinity marks a stepped segment: a segment whose left key's out
// slope or right key's in slope is +infinity holds the left value (per component for
// vectors, for the whole key in a rotation). No operation normalises a quaternion.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/math/FloatConversion.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/RotationOrder.h"
#include "runtime/math/Vector3f.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

// The public wrap modes (scripting API, animation components).
enum WrapMode : std::int32_t
{
    kWrapModeDefault = 0,
    kWrapModeClamp = 1,
    kWrapModeRepeat = 2,
    kWrapModePingPong = 4,
    kWrapModeClampForever = 8,
};

// What a curve stores and files hold.
enum InternalWrapMode : std::int32_t
{
    kInternalWrapModePingPong = 0,
    kInternalWrapModeRepeat = 1,
    kInternalWrapModeClamp = 2,
    kInternalWrapModeDefault = 3, // repeat, evaluated without the cache
};

// 0 -> 3, 1 -> 2, 2 -> 1, 4 -> 0, anything else -> 2.
InternalWrapMode ToInternalInfinity(WrapMode mode);
// 0 -> 4, 1 -> 2, 2 -> 8, 3 -> 0, anything else -> 8.
WrapMode FromInternalInfinity(InternalWrapMode mode);

// Component access of the curve value types.
template <typename T>
struct TToArray;

template <>
struct TToArray<float>
{
    static constexpr int CoordinateCount = 1;
    static float& Index(float& v, int) { return v; }
    static float Index(const float& v, int) { return v; }
    static float Zero() { return 0.0f; }
};

template <>
struct TToArray<Vector3f>
{
    static constexpr int CoordinateCount = 3;
    static float& Index(Vector3f& v, int i) { return v[i]; }
    static float Index(const Vector3f& v, int i) { return v[i]; }
    static Vector3f Zero() { return Vector3f(0.0f, 0.0f, 0.0f); }
};

template <>
struct TToArray<Quaternionf>
{
    static constexpr int CoordinateCount = 4;
    static float& Index(Quaternionf& v, int i) { return v[i]; }
    static float Index(const Quaternionf& v, int i) { return v[i]; }
    static Quaternionf Zero() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }
};

// A float counts as not finite when its exponent bits are all ones.
inline bool IsFiniteBits(float v) { return (FloatAsBits(v) & 0x7f800000u) != 0x7f800000u; }
inline bool IsFiniteValue(float v) { return IsFiniteBits(v); }
inline bool IsFiniteValue(const Vector3f& v) { return IsFiniteBits(v.x) && IsFiniteBits(v.y) && IsFiniteBits(v.z); }
inline bool IsFiniteValue(const Quaternionf& v)
{
    return IsFiniteBits(v.x) && IsFiniteBits(v.y) && IsFiniteBits(v.z) && IsFiniteBits(v.w);
}

template <typename T>
struct KeyframeTpl
{
    float time;
    T value;
    T inSlope;
    T outSlope;

    KeyframeTpl() : time(0.0f), value(TToArray<T>::Zero()), inSlope(TToArray<T>::Zero()), outSlope(TToArray<T>::Zero()) {}
    KeyframeTpl(float inTime, const T& inValue)
        : time(inTime), value(inValue), inSlope(TToArray<T>::Zero()), outSlope(TToArray<T>::Zero())
    {
    }

    static const char* GetTypeString() { return "Keyframe"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
        transfer.Transfer(inSlope, "inSlope");
        transfer.Transfer(outSlope, "outSlope");
    }
};

inline constexpr float kPositiveInfinity = std::numeric_limits<float>::infinity();

// The per-sample paths of the curve are small and called per frame for many curves: they
// are always inlined into the evaluation that uses them.
#define PLX_CURVE_INLINE inline __attribute__((always_inline))

// ---- Stepped segments ---------------------------------------------------------------

// Compared as bits: the same test as == +infinity, without the unordered cases of a float
// comparison.
inline bool IsSteppedComponent(float leftOutSlope, float rightInSlope)
{
    return FloatAsBits(leftOutSlope) == 0x7f800000u || FloatAsBits(rightInSlope) == 0x7f800000u;
}

// True when the whole segment (every component) is stepped; only rotations step as a whole.
template <typename T>
inline bool IsSteppedKeyPair(const KeyframeTpl<T>&, const KeyframeTpl<T>&)
{
    return false;
}
template <>
inline bool IsSteppedKeyPair<float>(const KeyframeTpl<float>& l, const KeyframeTpl<float>& r)
{
    return IsSteppedComponent(l.outSlope, r.inSlope);
}
template <>
inline bool IsSteppedKeyPair<Quaternionf>(const KeyframeTpl<Quaternionf>& l, const KeyframeTpl<Quaternionf>& r)
{
    for (int i = 0; i < 4; ++i)
    {
        if (IsSteppedComponent(l.outSlope[i], r.inSlope[i]))
            return true;
    }
    return false;
}

// Whether component i of the segment holds the left value.
template <typename T>
inline bool IsSteppedSegmentComponent(const KeyframeTpl<T>& l, const KeyframeTpl<T>& r, int i)
{
    if constexpr (TToArray<T>::CoordinateCount == 3)
        return IsSteppedComponent(l.outSlope[i], r.inSlope[i]);
    else
        return IsSteppedKeyPair(l, r);
}

// Zeroes a, b and c of a cubic and sets d.
template <typename T>
inline void SetupStepped(T coeff[4], const KeyframeTpl<T>& left)
{
    coeff[0] = coeff[1] = coeff[2] = TToArray<T>::Zero();
    coeff[3] = left.value;
}

// Replaces the stepped components of a sampled value by the left key's.
template <typename T>
inline void HandleSteppedCurve(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, T& value)
{
    for (int i = 0; i < TToArray<T>::CoordinateCount; ++i)
    {
        if (IsSteppedSegmentComponent(left, right, i))
            TToArray<T>::Index(value, i) = TToArray<T>::Index(left.value, i);
    }
}

// Marks the stepped components of a sampled slope with +infinity.
template <typename T>
inline void HandleSteppedTangent(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, T& slope)
{
    for (int i = 0; i < TToArray<T>::CoordinateCount; ++i)
    {
        if (IsSteppedComponent(TToArray<T>::Index(left.outSlope, i), TToArray<T>::Index(right.inSlope, i)))
            TToArray<T>::Index(slope, i) = kPositiveInfinity;
    }
}

// ---- The curve ----------------------------------------------------------------------

template <typename T>
class AnimationCurveTpl
{
public:
    typedef KeyframeTpl<T> Keyframe;
    typedef dynamic_array<Keyframe, 4> KeyframeContainer;
    typedef TToArray<T> Components;

    // The cubic of one segment on [time, timeEnd): value = ((a*s + b)*s + c)*s + d with
    // s = t - time. Invalid when time is +infinity.
    struct Cache
    {
        std::int32_t index;
        float time;
        float timeEnd;
        T coeff[4];

        Cache() : index(0), time(kPositiveInfinity), timeEnd(0.0f)
        {
            for (T& c : coeff)
                c = Components::Zero();
        }
        void Invalidate()
        {
            index = 0;
            time = kPositiveInfinity;
        }
    };

    explicit AnimationCurveTpl(MemLabelId label = kMemAnimation)
        : m_Curve(label), m_PreInfinity(kInternalWrapModeClamp), m_PostInfinity(kInternalWrapModeClamp),
          m_RotationOrder(math::kOrderZXY)
    {
    }

    // ---- Evaluation ----

    // With the wrap modes; updates the cache used (null: the curve's own).
    T Evaluate(float time, Cache* cache = nullptr) const;
    // Clamped at both ends whatever the wrap modes; at least one key required.
    T EvaluateClamp(float time, Cache* cache = nullptr) const;
    // With the wrap modes, touching no cache.
    void EvaluateWithoutCache(float time, T& output) const;
    T EvaluateWithoutCache(float time) const
    {
        T v;
        EvaluateWithoutCache(time, v);
        return v;
    }
    // The time mapped into [first key time, last key time] by the wrap mode of its side.
    float WrapTime(float time) const;

    // Left and right key of the segment holding the time (first <= t <= last), searched
    // from the cache's index. Both are the last key at or after the last key time.
    void FindIndexForSampling(const Cache& cache, float time, int& lhs, int& rhs) const;
    // The segment polynomial of keys lhs and rhs, with timeOffset added to its interval.
    void CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const;
    // Left key index of the time's segment, in [0, size - 2], searched from the cache's index.
    int FindIndex(const Cache& cache, float time) const;
    // Left key index, or -1 without keys or outside (first, last).
    int FindIndex(float time) const;

    void InvalidateCache()
    {
        m_Cache.Invalidate();
        m_ClampCache.Invalidate();
    }

    // ---- Keys ----

    // Index of the inserted key, or -1 (nothing inserted) when a key has exactly its time.
    int AddKey(const Keyframe& key);
    void RemoveKeys(Keyframe* first, Keyframe* last);
    // Removes keys whose time or value is not finite (caches untouched).
    void StripInvalidKeys();
    // All keys replaced by the range, invalid keys stripped; the order is kept as given.
    void Assign(const Keyframe* first, const Keyframe* last);
    // (first key time, last key time); (+infinity, -infinity) without keys.
    std::pair<float, float> GetRange() const;

    int GetKeyCount() const { return static_cast<int>(m_Curve.size()); }
    const Keyframe& GetKey(int index) const { return m_Curve[index]; }
    Keyframe& GetKey(int index) { return m_Curve[index]; }
    bool IsValid() const { return m_Curve.size() > 0 && IsFiniteBits(m_Curve[0].time) && IsFiniteBits(m_Curve.back().time); }

    void SetPreInfinity(WrapMode mode)
    {
        m_PreInfinity = ToInternalInfinity(mode);
        InvalidateCache();
    }
    void SetPostInfinity(WrapMode mode)
    {
        m_PostInfinity = ToInternalInfinity(mode);
        InvalidateCache();
    }
    WrapMode GetPreInfinity() const { return FromInternalInfinity(m_PreInfinity); }
    WrapMode GetPostInfinity() const { return FromInternalInfinity(m_PostInfinity); }
    InternalWrapMode GetPreInfinityInternal() const { return m_PreInfinity; }
    InternalWrapMode GetPostInfinityInternal() const { return m_PostInfinity; }
    void SetRotationOrder(math::RotationOrder order) { m_RotationOrder = order; }
    math::RotationOrder GetRotationOrder() const { return m_RotationOrder; }

    static const char* GetTypeString() { return "AnimationCurve"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Members in the order the engine lays them out.
    mutable Cache m_Cache;
    mutable Cache m_ClampCache;
    KeyframeContainer m_Curve;
    InternalWrapMode m_PreInfinity;
    InternalWrapMode m_PostInfinity;
    math::RotationOrder m_RotationOrder;

private:
    // The cache-miss paths of Evaluate and EvaluateClamp, kept out of the hit path.
    T EvaluateAndFillCache(float time, Cache& cache) const;
    T EvaluateClampAndFillCache(float time, Cache& cache) const;
    // The left key of FindIndexForSampling; the right key is the next one, or the last.
    int FindLeftIndexForSampling(int hint, float time) const;
    PLX_CURVE_INLINE T EvaluateCache(const Cache& cache, float time) const
    {
        const float s = time - cache.time;
        T result;
        for (int i = 0; i < Components::CoordinateCount; ++i)
        {
            const float a = Components::Index(cache.coeff[0], i);
            const float b = Components::Index(cache.coeff[1], i);
            const float c = Components::Index(cache.coeff[2], i);
            const float d = Components::Index(cache.coeff[3], i);
            Components::Index(result, i) = ((a * s + b) * s + c) * s + d;
        }
        return result;
    }
    static void SetClampCache(Cache& cache, float begin, float end, const T& value)
    {
        cache.time = begin;
        cache.timeEnd = end;
        cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = Components::Zero();
        cache.coeff[3] = value;
    }
    // The left key of the segment holding t by binary search: the last key at or before t,
    // and key 0 for a time before the first key or a NaN time. Key 0 is taken as at or
    // before every time, so the search runs over the other keys: one halving fewer than a
    // search of all of them, and no clamp at the front.
    PLX_CURVE_INLINE std::size_t SearchLeftKey(float time) const
    {
        const Keyframe* keys = m_Curve.data();
        std::size_t lo = 1;
        std::size_t hi = m_Curve.size();
        while (lo < hi)
        {
            const std::size_t mid = (lo + hi) >> 1;
            if (!(keys[mid].time <= time))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo - 1;
    }
    // Index of the first key whose time is at or above t.
    int LowerBound(float time) const
    {
        int lo = 0;
        int hi = static_cast<int>(m_Curve.size());
        while (lo < hi)
        {
            const int mid = (lo + hi) >> 1;
            if (m_Curve[mid].time < time)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    // (t - first) wrapped by whole ranges back onto first.
    static float RepeatTime(float time, float first, float range)
    {
        return (time - first) - std::floor((time - first) / range) * range + first;
    }
};

typedef AnimationCurveTpl<float> AnimationCurve;
typedef AnimationCurveTpl<Vector3f> AnimationCurveVec3;
typedef AnimationCurveTpl<Quaternionf> AnimationCurveQuat;

// Every key's time multiplied by scale and both slopes divided by it.
void ScaleCurveTime(AnimationCurveTpl<float>& curve, float scale);
// Every value and both slopes multiplied by scale.
void ScaleCurveValue(AnimationCurveTpl<float>& curve, float scale);
void OffsetCurveValue(AnimationCurveTpl<float>& curve, float offset);
void OffsetCurveTime(AnimationCurveTpl<float>& curve, float offset);

// ---- Implementation -----------------------------------------------------------------

template <typename T>
PLX_CURVE_INLINE int AnimationCurveTpl<T>::FindLeftIndexForSampling(int h, float t) const
{
    const int n = static_cast<int>(m_Curve.size());
    const Keyframe* keys = m_Curve.data();
    // A hint that does not name a key (a caller's cache from another curve) starts over.
    if (static_cast<unsigned>(h) < static_cast<unsigned>(n))
    {
        if (t > keys[h].time)
        {
            for (int k = 1; k <= 3; ++k)
            {
                if (h + k < n && keys[h + k].time > t)
                    return h + k - 1;
            }
        }
        else
        {
            if (t >= keys[h].time)
                return h;
            if (h >= 1 && t >= keys[h - 1].time)
                return h - 1;
            if (h >= 2 && t >= keys[h - 2].time)
                return h - 2;
        }
    }
    // A time before the first key (rounding of a wrapped time) or a NaN time finds no key
    // at or before it: the search gives the first segment rather than key -1.
    return static_cast<int>(SearchLeftKey(t));
}

template <typename T>
PLX_CURVE_INLINE void AnimationCurveTpl<T>::FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const
{
    lhs = FindLeftIndexForSampling(cache.index, t);
    rhs = std::min(lhs + 1, static_cast<int>(m_Curve.size()) - 1);
}

template <typename T>
PLX_CURVE_INLINE void AnimationCurveTpl<T>::CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const
{
    const Keyframe& l = m_Curve[lhs];
    const Keyframe& r = m_Curve[rhs];
    cache.index = lhs;
    cache.time = l.time + timeOffset;
    cache.timeEnd = timeOffset + r.time;

    float dx = r.time - l.time;
    dx = std::max(dx, 0.0001f);
    const float length = 1.0f / (dx * dx);
    for (int i = 0; i < Components::CoordinateCount; ++i)
    {
        const float lv = Components::Index(l.value, i);
        const float m1 = Components::Index(l.outSlope, i);
        const float m2 = Components::Index(r.inSlope, i);
        if (IsSteppedSegmentComponent(l, r, i))
        {
            Components::Index(cache.coeff[0], i) = 0.0f;
            Components::Index(cache.coeff[1], i) = 0.0f;
            Components::Index(cache.coeff[2], i) = 0.0f;
            Components::Index(cache.coeff[3], i) = lv;
            continue;
        }
        const float dy = Components::Index(r.value, i) - lv;
        const float d1 = m1 * dx;
        const float d2 = m2 * dx;
        Components::Index(cache.coeff[0], i) = (d1 + d2 - dy - dy) * length / dx;
        Components::Index(cache.coeff[1], i) = (dy + dy + dy - d1 - d1 - d2) * length;
        Components::Index(cache.coeff[2], i) = m1;
        Components::Index(cache.coeff[3], i) = lv;
    }
}

template <typename T>
PLX_CURVE_INLINE T AnimationCurveTpl<T>::Evaluate(float t, Cache* cachePtr) const
{
    if (m_Curve.size() == 1)
        return m_Curve[0].value;
    Cache& cache = cachePtr != nullptr ? *cachePtr : m_Cache;
    if (cache.time <= t && t < cache.timeEnd)
        return EvaluateCache(cache, t);
    return EvaluateAndFillCache(t, cache);
}

template <typename T>
__attribute__((noinline)) T AnimationCurveTpl<T>::EvaluateAndFillCache(float t, Cache& cache) const
{
    const int n = static_cast<int>(m_Curve.size());
    if (n == 0)
        return Components::Zero();
    const float first = m_Curve[0].time;
    const float last = m_Curve[n - 1].time;
    if (!IsFiniteBits(first) || !IsFiniteBits(last))
        return Components::Zero();
    const float range = last - first;

    int lhs, rhs;
    if (t >= last)
    {
        if (m_PostInfinity == kInternalWrapModeRepeat)
        {
            float w = RepeatTime(t, first, range);
            // No finite wrapped time (all keys at one time, or an infinite time): the curve
            // holds its end value as if clamped.
            if (IsFiniteBits(w))
            {
                w = w < first ? first : (w > last ? last : w);
                FindIndexForSampling(cache, w, lhs, rhs);
                CalculateCacheData(cache, lhs, rhs, t - w);
                return EvaluateCache(cache, t);
            }
        }
        else if (m_PostInfinity != kInternalWrapModeClamp)
        {
            T v;
            EvaluateWithoutCache(t, v);
            return v;
        }
        // The held value itself rather than the cubic at s: equal for finite times, and
        // still the end value at an infinite time.
        SetClampCache(cache, last, kPositiveInfinity, m_Curve[n - 1].value);
        return m_Curve[n - 1].value;
    }
    else if (t < first)
    {
        if (m_PreInfinity == kInternalWrapModeRepeat)
        {
            const float w = RepeatTime(t, first, range);
            if (IsFiniteBits(w))
            {
                FindIndexForSampling(cache, w, lhs, rhs);
                CalculateCacheData(cache, lhs, rhs, t - w);
                return EvaluateCache(cache, t);
            }
        }
        else if (m_PreInfinity != kInternalWrapModeClamp)
        {
            T v;
            EvaluateWithoutCache(t, v);
            return v;
        }
        SetClampCache(cache, t + -1000.0f, first, m_Curve[0].value);
        return m_Curve[0].value;
    }
    else
    {
        FindIndexForSampling(cache, t, lhs, rhs);
        CalculateCacheData(cache, lhs, rhs, 0.0f);
    }
    return EvaluateCache(cache, t);
}

template <typename T>
PLX_CURVE_INLINE T AnimationCurveTpl<T>::EvaluateClamp(float t, Cache* cachePtr) const
{
    if (m_Curve.size() == 1)
        return m_Curve[0].value;
    Cache& cache = cachePtr != nullptr ? *cachePtr : m_ClampCache;
    if (cache.time <= t && t < cache.timeEnd)
        return EvaluateCache(cache, t);
    return EvaluateClampAndFillCache(t, cache);
}

template <typename T>
__attribute__((noinline)) T AnimationCurveTpl<T>::EvaluateClampAndFillCache(float t, Cache& cache) const
{
    const int n = static_cast<int>(m_Curve.size());
    if (n == 0)
        return Components::Zero();
    const float first = m_Curve[0].time;
    const float last = m_Curve[n - 1].time;
    if (t > last)
    {
        SetClampCache(cache, last, kPositiveInfinity, m_Curve[n - 1].value);
        return m_Curve[n - 1].value;
    }
    else if (t < first)
    {
        SetClampCache(cache, t + -1000.0f, first, m_Curve[0].value);
        return m_Curve[0].value;
    }
    else
    {
        int lhs, rhs;
        FindIndexForSampling(cache, t, lhs, rhs);
        CalculateCacheData(cache, lhs, rhs, 0.0f);
    }
    return EvaluateCache(cache, t);
}

template <typename T>
PLX_CURVE_INLINE void AnimationCurveTpl<T>::EvaluateWithoutCache(float t, T& output) const
{
    const int n = static_cast<int>(m_Curve.size());
    if (n <= 1)
    {
        output = n == 0 ? Components::Zero() : m_Curve[0].value;
        return;
    }
    // Times inside the key range, the common case, are not wrapped. The segment is found
    // by the plain search: the curve's own cache, the only hint at hand, is not kept up to
    // date by this path and would mostly send the search the long way round. Both find
    // the same segment: the last key at or before the time and the key after it.
    const float wrapped = t >= m_Curve[0].time && t <= m_Curve[n - 1].time ? t : WrapTime(t);
    const std::size_t last = static_cast<std::size_t>(n) - 1;
    const std::size_t lhs = SearchLeftKey(wrapped);
    const Keyframe& l = m_Curve[lhs];
    const Keyframe& r = m_Curve[lhs < last ? lhs + 1 : last];

    const float dx = r.time - l.time;
    const bool hasInterval = dx != 0.0f; // true for a NaN interval too
    const float u = hasInterval ? (wrapped - l.time) / dx : 0.0f;
    const float u2 = u * u;
    const float u3 = u * u2;
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h10 = u3 - 2.0f * u2 + u;
    const float h11 = u3 - u2;
    const float h01 = 3.0f * u2 - 2.0f * u3;
    for (int i = 0; i < Components::CoordinateCount; ++i)
    {
        const float lv = Components::Index(l.value, i);
        if (IsSteppedSegmentComponent(l, r, i))
        {
            Components::Index(output, i) = lv;
            continue;
        }
        const float m0 = hasInterval ? Components::Index(l.outSlope, i) * dx : 0.0f;
        const float m1 = hasInterval ? Components::Index(r.inSlope, i) * dx : 0.0f;
        Components::Index(output, i) = h01 * Components::Index(r.value, i) + (h11 * m1 + (h10 * m0 + h00 * lv));
    }
}

template <typename T>
float AnimationCurveTpl<T>::WrapTime(float t) const
{
    const int n = static_cast<int>(m_Curve.size());
    if (n == 0)
        return t;
    const float first = m_Curve[0].time;
    const float last = m_Curve[n - 1].time;
    InternalWrapMode mode;
    float bound;
    if (t < first)
    {
        mode = m_PreInfinity;
        bound = first;
    }
    else if (t > last)
    {
        mode = m_PostInfinity;
        bound = last;
    }
    else
    {
        return t;
    }
    const float range = last - first;
    if (mode == kInternalWrapModeClamp)
        return bound;
    if (mode == kInternalWrapModePingPong)
    {
        const float c = (t - first) - 2.0f * range * std::floor((t - first) / (2.0f * range)) - range;
        return range - std::fabs(c) + first;
    }
    return RepeatTime(t, first, range);
}

template <typename T>
int AnimationCurveTpl<T>::FindIndex(const Cache& cache, float t) const
{
    const int n = static_cast<int>(m_Curve.size());
    const int h = cache.index;
    if (h >= 0 && h < n)
    {
        if (t > m_Curve[h].time)
        {
            if (h + 3 < n)
            {
                if (m_Curve[h + 1].time > t)
                    return h;
                if (m_Curve[h + 2].time > t)
                    return h + 1;
                if (m_Curve[h + 3].time > t)
                    return h + 2;
            }
        }
        else if (h >= 3)
        {
            if (t > m_Curve[h - 1].time)
                return h - 1;
            if (t > m_Curve[h - 2].time)
                return h - 2;
            if (t > m_Curve[h - 3].time)
                return h - 3;
        }
    }
    const int p = LowerBound(t);
    return std::max(std::min(p - 1, n - 2), 0);
}

template <typename T>
int AnimationCurveTpl<T>::FindIndex(float t) const
{
    const int n = static_cast<int>(m_Curve.size());
    if (n == 0 || t <= m_Curve[0].time || t >= m_Curve[n - 1].time)
        return -1;
    const int p = LowerBound(t);
    return std::max(std::min(p - 1, n - 2), 0);
}

template <typename T>
int AnimationCurveTpl<T>::AddKey(const Keyframe& key)
{
    InvalidateCache();
    const int p = LowerBound(key.time);
    if (p < static_cast<int>(m_Curve.size()) && m_Curve[p].time == key.time)
        return -1;
    m_Curve.insert(m_Curve.begin() + p, key);
    return p;
}

template <typename T>
void AnimationCurveTpl<T>::RemoveKeys(Keyframe* first, Keyframe* last)
{
    InvalidateCache();
    m_Curve.erase(first, last);
}

template <typename T>
void AnimationCurveTpl<T>::StripInvalidKeys()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_Curve.size(); ++i)
    {
        const Keyframe& key = m_Curve[i];
        if (!IsFiniteBits(key.time) || !IsFiniteValue(key.value))
            continue;
        if (kept != i)
            m_Curve[kept] = key;
        ++kept;
    }
    m_Curve.resize_uninitialized(kept);
}

template <typename T>
void AnimationCurveTpl<T>::Assign(const Keyframe* first, const Keyframe* last)
{
    if (first != last && std::less_equal<const Keyframe*>()(m_Curve.data(), first) &&
        std::less<const Keyframe*>()(first, m_Curve.data() + m_Curve.size()))
    {
        // The range lies in this curve's own keys: copy it out before the array changes.
        KeyframeContainer copy(first, last, kMemTempAlloc);
        m_Curve.assign(copy.begin(), copy.end());
    }
    else
    {
        m_Curve.assign(first, last);
    }
    StripInvalidKeys();
    InvalidateCache();
}

template <typename T>
std::pair<float, float> AnimationCurveTpl<T>::GetRange() const
{
    if (m_Curve.empty())
        return std::make_pair(kPositiveInfinity, -kPositiveInfinity);
    return std::make_pair(m_Curve[0].time, m_Curve.back().time);
}

template <typename T>
template <class TransferFunction>
void AnimationCurveTpl<T>::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.TransferSTLStyleArray(m_Curve, "m_Curve");
    transfer.Align();
    // Through plain 32-bit integers: a field missing from stored data leaves the member.
    std::int32_t preInfinity = m_PreInfinity;
    std::int32_t postInfinity = m_PostInfinity;
    std::int32_t rotationOrder = m_RotationOrder;
    transfer.Transfer(preInfinity, "m_PreInfinity");
    transfer.Transfer(postInfinity, "m_PostInfinity");
    transfer.Transfer(rotationOrder, "m_RotationOrder");
    m_PreInfinity = static_cast<InternalWrapMode>(preInfinity);
    m_PostInfinity = static_cast<InternalWrapMode>(postInfinity);
    m_RotationOrder = static_cast<math::RotationOrder>(rotationOrder);
    if (transfer.IsReading())
        InvalidateCache();
}

