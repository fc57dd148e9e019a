/*
 * Quantises and sorts gradient keys on input and evaluates them four times at once with SSE.
 * Colour and alpha keys share m_Keys, colour keys owning the RGB fields and alpha keys the a
 * field, each kind with its own time array and count. EvaluateKeys walks the key segments with a
 * per-lane mask, and InitializeOptimized samples the gradient through EvaluateHDR at every
 * distinct key time to fill an OptimizedGradient.
 */
#include "runtime/math/Gradient.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <xmmintrin.h>

#include <utility>

namespace
{
constexpr float kTimeScale = 65535.0f;

// 0.5 gives 32767.5 + 0.5 = 32768 and 1 gives 65535; values outside [0, 1] are clamped first.
std::uint16_t QuantizeTime(float t)
{
    // clamp01 sends NaN to 0.
    return static_cast<std::uint16_t>(clamp01(t) * kTimeScale + 0.5f);
}

// Stable gnome sort of the first n entries by time; only strictly greater neighbours swap,
// so equal times keep their order. Keys are few (at most 16), which suits it.
template <typename TSwap>
void GnomeSortByTime(int n, const std::uint16_t* times, TSwap swap)
{
    int i = 0;
    while (i + 1 < n)
    {
        if (times[i] > times[i + 1])
        {
            swap(i, i + 1);
            // After a swap the walk steps back to re-check the moved key, except at index 0, where
            // it steps forward.
            i = i == 0 ? i + 1 : i - 1;
        }
        else
        {
            ++i;
        }
    }
}

void GnomeSortFloats(int n, float* values)
{
    int i = 0;
    while (i + 1 < n)
    {
        if (values[i] > values[i + 1])
        {
            std::swap(values[i], values[i + 1]);
            i = i == 0 ? i + 1 : i - 1;
        }
        else
        {
            ++i;
        }
    }
}

// Bitwise per-lane choice: lanes with mask bits set take a, the rest take b.
inline __m128 Select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Evaluates one kind of key (three colour channels or the alpha channel) for four times.
// key(j, c) gives channel c of key j; the result starts as 1 and is left so with fewer than
// two keys.
template <GradientMode kMode, int kChannels, typename TKey>
void EvaluateKeys(const __m128 t, int n, const std::uint16_t* keyTimes, TKey key, __m128* out)
{
    if (n < 2)
        return;
    float times[Gradient::kMaxNumKeys];
    for (int i = 0; i < n; ++i)
        times[i] = keyTimes[i];

    // Clamp to the key range; max returns its second operand for NaN, so NaN takes time[0].
    __m128 u = _mm_mul_ps(t, _mm_set1_ps(kTimeScale));
    u = _mm_min_ps(_mm_max_ps(u, _mm_set1_ps(times[0])), _mm_set1_ps(times[n - 1]));

    // k becomes the first key not strictly passed by all four lanes, so the walk starts at the
    // earliest lane's segment. In fixed mode, if any lane sits at or before times[0], the walk
    // starts at key 0 so those lanes take key 0's value.
    int k = 1;
    if (kMode == kGradientModeFixed && _mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(times[0]), u)) != 0xF)
        k = 0;
    else
        while (k < n && _mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(times[k]), u)) == 0xF)
            ++k;

    __m128 open = _mm_castsi128_ps(_mm_set1_epi32(-1));
    // open marks lanes still unassigned; the clamp to times[n - 1] guarantees every lane closes by
    // the last key, and the loop stops early once none is open.
    for (int j = k; j < n && _mm_movemask_ps(open) != 0; ++j)
    {
        const __m128 end = _mm_set1_ps(times[j]);
        if constexpr (kMode == kGradientModeBlend)
        {
            const __m128 start = _mm_set1_ps(times[j - 1]);
            // A zero span from two keys at one time is widened to 0.000001 so the division stays
            // finite, and f is capped at 1 so no lane overshoots key j. Example: keys at 0 and
            // 65535 with t = 0.5 give u = 32767.5 and f close to 0.5.
            const __m128 span = _mm_max_ps(_mm_sub_ps(end, start), _mm_set1_ps(0.000001f));
            const __m128 f = _mm_min_ps(_mm_div_ps(_mm_sub_ps(u, start), span), _mm_set1_ps(1.0f));
            for (int c = 0; c < kChannels; ++c)
            {
                const __m128 a = _mm_set1_ps(key(j - 1, c));
                const __m128 b = _mm_set1_ps(key(j, c));
                out[c] = Select(open, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f)), out[c]);
            }
        }
        else
        {
            for (int c = 0; c < kChannels; ++c)
                out[c] = Select(open, _mm_set1_ps(key(j, c)), out[c]);
        }
        // Lanes at or before this key's time are finished and keep the value just written.
        open = _mm_andnot_ps(_mm_cmple_ps(u, end), open);
    }
}
}

Gradient::Gradient()
{
    for (int i = 0; i < kMaxNumKeys; ++i)
    {
        // Only the first two keys are white; the others are zeroed and unused while both counts
        // are 2.
        m_Keys[i] = i < 2 ? ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f) : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
        m_ColorTimes[i] = 0;
        m_AlphaTimes[i] = 0;
    }
    m_ColorTimes[1] = 65535;
    m_AlphaTimes[1] = 65535;
    m_NumColorKeys = 2;
    m_NumAlphaKeys = 2;
    m_Mode = kGradientModeBlend;
}

void Gradient::SetKeys(const ColorKey* colorKeys, unsigned colorCount, const AlphaKey* alphaKeys,
                       unsigned alphaCount)
{
    SetColorKeys(colorKeys, colorCount);
    SetAlphaKeys(alphaKeys, alphaCount);
}

void Gradient::SetColorKeys(const ColorKey* keys, unsigned count)
{
    // Counts above kMaxNumKeys are cut to 8. Only RGB and the colour times are written; alpha
    // values and alpha times are left as they were.
    const int n = count < kMaxNumKeys ? static_cast<int>(count) : kMaxNumKeys;
    for (int i = 0; i < n; ++i)
    {
        m_Keys[i].r = keys[i].color.r;
        m_Keys[i].g = keys[i].color.g;
        m_Keys[i].b = keys[i].color.b;
        m_ColorTimes[i] = QuantizeTime(keys[i].time);
    }
    m_NumColorKeys = static_cast<std::uint8_t>(n);
    // The sort swaps RGB values together with their times, so each key keeps its colour.
    if (n > 1)
        GnomeSortByTime(n, m_ColorTimes, [this](int a, int b) { SwapColorKeys(a, b); });
    // With a single key, key 1 becomes a copy of key 0 at times 0 and 1 and the key's own time is
    // dropped; with no keys, key 0 keeps whatever RGB it held before.
    ValidateColorKeys();
}

void Gradient::SetAlphaKeys(const AlphaKey* keys, unsigned count)
{
    const int n = count < kMaxNumKeys ? static_cast<int>(count) : kMaxNumKeys;
    for (int i = 0; i < n; ++i)
    {
        // Writes only the a field, so the colour keys sharing m_Keys stay untouched.
        m_Keys[i].a = keys[i].alpha;
        m_AlphaTimes[i] = QuantizeTime(keys[i].time);
    }
    m_NumAlphaKeys = static_cast<std::uint8_t>(n);
    if (n > 1)
        GnomeSortByTime(n, m_AlphaTimes, [this](int a, int b) { SwapAlphaKeys(a, b); });
    ValidateAlphaKeys();
}

void Gradient::ValidateColorKeys()
{
    if (m_NumColorKeys >= 2)
        return;
    m_NumColorKeys = 2;
    m_Keys[1].r = m_Keys[0].r;
    m_Keys[1].g = m_Keys[0].g;
    m_Keys[1].b = m_Keys[0].b;
    m_ColorTimes[0] = 0;
    m_ColorTimes[1] = 65535;
}

void Gradient::ValidateAlphaKeys()
{
    if (m_NumAlphaKeys >= 2)
        return;
    m_NumAlphaKeys = 2;
    m_Keys[1].a = m_Keys[0].a;
    m_AlphaTimes[0] = 0;
    m_AlphaTimes[1] = 65535;
}

void Gradient::ValidateAfterRead()
{
    if (m_NumColorKeys > kMaxNumKeys || m_NumAlphaKeys > kMaxNumKeys)
    {
        ErrorString(Format("Gradient data holds %d colour keys and %d alpha keys; at most %d of each are kept",
                           m_NumColorKeys, m_NumAlphaKeys, kMaxNumKeys)
                        .c_str());
        if (m_NumColorKeys > kMaxNumKeys)
            m_NumColorKeys = kMaxNumKeys;
        if (m_NumAlphaKeys > kMaxNumKeys)
            m_NumAlphaKeys = kMaxNumKeys;
    }
    ValidateColorKeys();
    ValidateAlphaKeys();
}

void Gradient::SwapColorKeys(int i, int j)
{
    std::swap(m_Keys[i].r, m_Keys[j].r);
    std::swap(m_Keys[i].g, m_Keys[j].g);
    std::swap(m_Keys[i].b, m_Keys[j].b);
    std::swap(m_ColorTimes[i], m_ColorTimes[j]);
}

void Gradient::SwapAlphaKeys(int i, int j)
{
    std::swap(m_Keys[i].a, m_Keys[j].a);
    std::swap(m_AlphaTimes[i], m_AlphaTimes[j]);
}

void Gradient::SetConstantColor(const ColorRGBAf& color)
{
    m_Keys[0] = color;
    m_NumColorKeys = 1;
    m_NumAlphaKeys = 1;
}

template <GradientMode kMode>
void Gradient::EvaluateHDR(const Vector4f& times, Vector4f out[4]) const
{
    const __m128 t = _mm_loadu_ps(times.GetPtr());
    // The colour pass fills channels 0 to 2 and the alpha pass only channel 3, each through its
    // own key accessor.
    __m128 channels[4] = {_mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f)};
    EvaluateKeys<kMode, 3>(t, m_NumColorKeys, m_ColorTimes, [this](int j, int c) { return m_Keys[j][c]; },
                           channels);
    EvaluateKeys<kMode, 1>(t, m_NumAlphaKeys, m_AlphaTimes, [this](int j, int) { return m_Keys[j].a; },
                           channels + 3);
    for (int c = 0; c < 4; ++c)
        _mm_storeu_ps(out[c].GetPtr(), channels[c]);
}

// The template is defined in this file, so these two instantiations are the only modes available
// to other files.
template void Gradient::EvaluateHDR<kGradientModeBlend>(const Vector4f&, Vector4f[4]) const;
template void Gradient::EvaluateHDR<kGradientModeFixed>(const Vector4f&, Vector4f[4]) const;

ColorRGBAf Gradient::Evaluate(float t) const
{
    const float clamped = clamp01(t);
    const Vector4f times(clamped, clamped, clamped, clamped);
    Vector4f out[4];
    if (m_Mode == kGradientModeFixed)
        EvaluateHDR<kGradientModeFixed>(times, out);
    else
        EvaluateHDR<kGradientModeBlend>(times, out);
    return ColorRGBAf(out[0].x, out[1].x, out[2].x, out[3].x);
}

void Gradient::InitializeOptimized(OptimizedGradient& out) const
{
    constexpr int kMax = OptimizedGradient::kMaxSamples;
    float times[kMax];
    int n = 0;
    // Colour times are scaled by the float nearest 1/65535 and alpha times divided by
    // 65535; for some stored times the two differ in the last bit, and then both survive.
    const float invScale = 1.52590219e-05f;
    // Gathers colour and alpha key times as fractions of 1, stopping once kMaxSamples entries
    // exist.
    for (int i = 0; i < m_NumColorKeys && n < kMax; ++i)
        times[n++] = m_ColorTimes[i] * invScale;
    for (int i = 0; i < m_NumAlphaKeys && n < kMax; ++i)
        times[n++] = m_AlphaTimes[i] / kTimeScale;

    // Removes exact duplicates by moving the last entry into the hole; this breaks the order,
    // which the later sort restores.
    for (int i = 0; i < n - 1; ++i)
    {
        int j = i + 1;
        while (j < n)
        {
            if (times[j] == times[i])
                times[j] = times[--n];
            else
                ++j;
        }
    }

    // In fixed mode every sample moves one time step (1/65535) earlier, so a key at 0 yields a
    // sample just below 0, which EvaluateKeys clamps to the first key.
    if (m_Mode == kGradientModeFixed)
        for (int i = 0; i < n; ++i)
            times[i] -= 1.0f / kTimeScale;

    GnomeSortFloats(n, times);

    // A final sample at 1 closes the range; when the array is full it replaces the last sample.
    if (n < kMax)
        times[n++] = 1.0f;
    else
        times[kMax - 1] = 1.0f;
    // Rounds up to a multiple of four (n = 5 gives 8) so EvaluateHDR takes whole groups; padding
    // and unused slots hold 1.
    const int padded = (n + 3) & ~3;
    for (int i = n; i < padded; ++i)
        times[i] = 1.0f;

    for (int i = 0; i < kMax; ++i)
    {
        out.times[i] = i < padded ? times[i] : 1.0f;
        out.colors[i] = ColorRGBA32(255, 255, 255, 255);
        out.inverseSpans[i] = 0.0f;
    }
    for (int i = 0; i < padded; i += 4)
    {
        Vector4f c[4];
        const Vector4f t(times[i], times[i + 1], times[i + 2], times[i + 3]);
        if (m_Mode == kGradientModeFixed)
            EvaluateHDR<kGradientModeFixed>(t, c);
        else
            EvaluateHDR<kGradientModeBlend>(t, c);
        for (int lane = 0; lane < 4; ++lane)
            out.colors[i + lane] = ColorRGBA32(ColorRGBAf(c[0][lane], c[1][lane], c[2][lane], c[3][lane]));
    }

    out.count = n;
    // inverseSpans[k] is 1 over the gap from sample k - 1 to sample k; entry 0 stays 0.
    for (int k = 1; k < n; ++k)
        out.inverseSpans[k] = 1.0f / (times[k] - times[k - 1]);
}
