#pragma once
// Four-lane helpers over the 16-byte slot fields of a transform hierarchy. Only the
// transform code includes them. The fourth lane of positions and scales carries nothing
// and is kept at zero so that it never turns into a NaN.

#include <emmintrin.h>
#include <xmmintrin.h>

namespace transformsimd
{
typedef __m128 float4;

inline float4 Load(const float* p)
{
    return _mm_load_ps(p);
}
inline void Store(float* p, float4 v)
{
    _mm_store_ps(p, v);
}
template <int kLane>
inline float4 Splat(float4 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}
inline float4 SignMask()
{
    return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
}
inline float4 ZeroW(float4 v)
{
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
}

// Cross product of the first three lanes; the fourth lane becomes zero for finite input.
inline float4 Cross(float4 a, float4 b)
{
    const float4 aYZX = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const float4 bYZX = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    const float4 c = _mm_sub_ps(_mm_mul_ps(a, bYZX), _mm_mul_ps(aYZX, b));
    return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
}

// v rotated by the unit quaternion q: v + 2w (u x v) + 2 u x (u x v), u = q.xyz.
inline float4 QuatRotate(float4 q, float4 v)
{
    const float4 t = _mm_add_ps(Cross(q, v), Cross(q, v));
    return _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(Splat<3>(q), t)), Cross(q, t));
}

// Hamilton product a * b (b applied first).
inline float4 QuatMul(float4 a, float4 b)
{
    const float4 kNegate13 = _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0));
    const float4 kNegate23 = _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), static_cast<int>(0x80000000u), 0, 0));
    const float4 kNegate03 = _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), 0, 0, static_cast<int>(0x80000000u)));
    // (bw, -bz, by, -bx), (bz, bw, -bx, -by), (-by, bx, bw, -bz)
    const float4 b1 = _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3)), kNegate13);
    const float4 b2 = _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2)), kNegate23);
    const float4 b3 = _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1)), kNegate03);
    float4 r = _mm_mul_ps(Splat<3>(a), b);
    r = _mm_add_ps(r, _mm_mul_ps(Splat<0>(a), b1));
    r = _mm_add_ps(r, _mm_mul_ps(Splat<1>(a), b2));
    r = _mm_add_ps(r, _mm_mul_ps(Splat<2>(a), b3));
    return r;
}

// The sign flips of the mirror correction under scale s: x flips when the signs of s.y and
// s.z differ, y for s.x and s.z, z for s.x and s.y; w never.
inline float4 MirrorMask(float4 s)
{
    const float4 a = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 0, 0, 1));
    const float4 b = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 1, 2, 2));
    return _mm_and_ps(_mm_xor_ps(a, b), SignMask());
}
} // namespace transformsimd
