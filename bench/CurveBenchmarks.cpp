// Animation curve evaluation: playback at advancing times (where the cache hits) and
// random times (where it misses), with and without the cache, beside a GLM-based curve
// that finds the segment by binary search and evaluates glm::hermite. Every result is
// summed and kept.

#include "runtime/math/AnimationCurve.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <benchmark/benchmark.h>
#include <glm/gtx/spline.hpp>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// 32 keys per curve, evaluated at 4096 times on each pass.
constexpr int kKeyCount = 32;
constexpr int kSampleCount = 4096;

struct CurveData
{
    AnimationCurve curve;
    std::vector<float> keyTimes;
    std::vector<KeyframeTpl<float>> keys;
    std::vector<float> playbackTimes;
    std::vector<float> randomTimes;

    // Seed 3 makes the curve and both time lists the same on every run. Values and slopes lie in
    // [-5, 5], and key spacing in [0.1, 1].
    CurveData() : curve(kMemDefault)
    {
        std::mt19937 engine(3);
        std::uniform_real_distribution<float> value(-5.0f, 5.0f);
        std::uniform_real_distribution<float> step(0.1f, 1.0f);
        float t = 0.0f;
        for (int i = 0; i < kKeyCount; ++i)
        {
            KeyframeTpl<float> key(t, value(engine));
            // One draw serves both slopes, so the tangent is continuous through each key.
            key.inSlope = key.outSlope = value(engine);
            keys.push_back(key);
            keyTimes.push_back(t);
            // Spacing of at least 0.1 keeps key times strictly increasing, which the upper_bound
            // search in EvaluateGlm relies on.
            t += step(engine);
        }
        curve.Assign(keys.data(), keys.data() + keys.size());
        const float last = keys.back().time;
        // Random times cover the curve's whole span, from the first key at 0 to the last key.
        std::uniform_real_distribution<float> time(0.0f, last);
        for (int i = 0; i < kSampleCount; ++i)
        {
            // i / kSampleCount stays below 1, so playback times advance evenly from 0 to just
            // short of the last key. For example, i = 2048 gives last / 2.
            playbackTimes.push_back(last * i / kSampleCount);
            randomTimes.push_back(time(engine));
        }
    }

    // The GLM-based equivalent: binary search for the segment, then the peer's Hermite.
    float EvaluateGlm(float t) const
    {
        // upper_bound finds the first key later than t, and right is that key clamped to the last
        // index. For t equal to key 3's time, upper is 4 and the segment is keys 3 and 4. For t
        // past the end, upper is 32 and the segment is keys 30 and 31, extrapolated with s above
        // 1.
        const std::size_t upper = std::upper_bound(keyTimes.begin(), keyTimes.end(), t) - keyTimes.begin();
        const std::size_t right = std::min<std::size_t>(upper, keys.size() - 1);
        const std::size_t left = right == 0 ? 0 : right - 1;
        const KeyframeTpl<float>& l = keys[left];
        const KeyframeTpl<float>& r = keys[right];
        const float dx = r.time - l.time;
        // Zero only when left equals right, which happens when t lies before the first key's time.
        if (dx == 0.0f)
            return l.value;
        const float s = (t - l.time) / dx;
        // Slopes are per unit of time while s runs from 0 to 1 across the segment, so each tangent
        // is scaled by the segment length dx.
        return glm::hermite(glm::vec1(l.value), glm::vec1(l.outSlope * dx), glm::vec1(r.value), glm::vec1(r.inSlope * dx), s).x;
    }
};

CurveData& Data()
{
    // Built once and shared, so every benchmark evaluates the same curve at the same times.
    static CurveData s_Data;
    return s_Data;
}

template <typename Evaluate>
void Run(benchmark::State& state, const std::vector<float>& times, Evaluate evaluate)
{
    for (auto _ : state)
    {
        // Every evaluation feeds the kept sum, so none can be dropped.
        float sum = 0.0f;
        for (float t : times)
            sum += evaluate(t);
        benchmark::DoNotOptimize(sum);
    }
    // Items are single evaluations: 4096 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
}

void BM_CurvePlayback_Cached(benchmark::State& state)
{
    CurveData& d = Data();
    // A fresh cache for each benchmark run, which then follows the steadily advancing playback
    // times.
    AnimationCurve::Cache cache;
    Run(state, d.playbackTimes, [&](float t) { return d.curve.Evaluate(t, &cache); });
}

void BM_CurvePlayback_WithoutCache(benchmark::State& state)
{
    CurveData& d = Data();
    Run(state, d.playbackTimes, [&](float t) { return d.curve.EvaluateWithoutCache(t); });
}

void BM_CurvePlayback_Glm(benchmark::State& state)
{
    CurveData& d = Data();
    Run(state, d.playbackTimes, [&](float t) { return d.EvaluateGlm(t); });
}

void BM_CurveRandom_Cached(benchmark::State& state)
{
    CurveData& d = Data();
    AnimationCurve::Cache cache;
    // The same cache type meets times in random order here.
    Run(state, d.randomTimes, [&](float t) { return d.curve.Evaluate(t, &cache); });
}

void BM_CurveRandom_WithoutCache(benchmark::State& state)
{
    CurveData& d = Data();
    Run(state, d.randomTimes, [&](float t) { return d.curve.EvaluateWithoutCache(t); });
}

void BM_CurveRandom_Glm(benchmark::State& state)
{
    CurveData& d = Data();
    Run(state, d.randomTimes, [&](float t) { return d.EvaluateGlm(t); });
}
} // namespace

BENCHMARK(BM_CurvePlayback_Cached);
BENCHMARK(BM_CurvePlayback_WithoutCache);
BENCHMARK(BM_CurvePlayback_Glm);
BENCHMARK(BM_CurveRandom_Cached);
BENCHMARK(BM_CurveRandom_WithoutCache);
BENCHMARK(BM_CurveRandom_Glm);
BENCHMARK_MAIN();
