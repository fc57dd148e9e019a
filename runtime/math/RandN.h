#pragma once
// Four independent xorshift128 generators advanced together, one per lane, so that the
// particle system draws for four particles at once. Lane i behaves exactly as a Rand.

#include "runtime/math/Rand.h"
#include "runtime/math/Vector4f.h"

#include <emmintrin.h>

#include <cstdint>

class RandN
{
public:
    explicit RandN(std::int32_t seed = 0) { SetSeed(seed); }

    // Lane i is seeded as a Rand with seed + 367 * i.
    void SetSeed(std::int32_t seed)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const Rand r(static_cast<std::uint32_t>(seed) + 367u * static_cast<std::uint32_t>(lane));
            x[lane] = r.x;
            y[lane] = r.y;
            z[lane] = r.z;
            w[lane] = r.w;
        }
    }

    // The next value of every lane.
    __m128i Get()
    {
        const __m128i vx = Load(x);
        const __m128i t = _mm_xor_si128(vx, _mm_slli_epi32(vx, 11));
        const __m128i vw = Load(w);
        Store(x, Load(y));
        Store(y, Load(z));
        Store(z, vw);
        const __m128i next = _mm_xor_si128(_mm_xor_si128(vw, _mm_srli_epi32(vw, 19)),
                                           _mm_xor_si128(t, _mm_srli_epi32(t, 8)));
        Store(w, next);
        return next;
    }

    // Each lane's next value as Rand::GetFloat converts it.
    Vector4f GetFloat()
    {
        const __m128i bits = _mm_and_si128(Get(), _mm_set1_epi32(0x7FFFFF));
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(1.19209304e-07f));
        Vector4f out;
        _mm_storeu_ps(out.GetPtr(), f);
        return out;
    }

    // Lane-wise: x of lanes 0..3, then y, z and w.
    std::uint32_t x[4], y[4], z[4], w[4];

private:
    static __m128i Load(const std::uint32_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); }
    static void Store(std::uint32_t* v, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(v), value); }
};
