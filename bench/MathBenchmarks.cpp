// Matrix multiply, inversion and point transformation and quaternion slerp, each measured
// beside the same operation of GLM on the same data. Every result of the per-item loops is
// kept with DoNotOptimize on both sides, so neither side is vectorised across items.

#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Quaternionf.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int kCount = 256; // matrices, quaternions; points are 4096

// Paired inputs, each engine vector beside its GLM twin holding the same values at the same index,
// so both sides of every benchmark work on identical numbers.
struct Data
{
    std::vector<Matrix4x4f> general, affine;
    std::vector<glm::mat4> generalGlm, affineGlm;
    std::vector<Quaternionf> quats;
    std::vector<glm::quat> quatsGlm;
    std::vector<float> t;
    std::vector<Vector3f> points;
    std::vector<glm::vec3> pointsGlm;

    Data()
    {
        // A fixed seed gives the same data on every run; values are drawn in a fixed order, so
        // adding or moving a draw changes every value after it.
        std::mt19937 engine(42);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < kCount; ++i)
        {
            Matrix4x4f m;
            for (float& v : m.m_Data)
                v = u(engine);
            // Entries start in [-1, 1), so each diagonal entry ends up at least 3, while the other
            // three entries of its row add up to at most 3 in magnitude; this keeps the general
            // matrices away from singular for the full-inverse benchmarks.
            for (int d = 0; d < 4; ++d)
                m.Get(d, d) += 4.0f;
            general.push_back(m);

            Quaternionf q = Normalize(Quaternionf(u(engine), u(engine), u(engine), u(engine)));
            Matrix4x4f a;
            // Translation spans [-50, 50) per axis and the scale (2, 1.5, 0.5) is non-uniform, so
            // the affine inverses must undo a real scale and not only a rotation.
            a.SetTRS(Vector3f(u(engine), u(engine), u(engine)) * 50.0f, q, Vector3f(2.0f, 1.5f, 0.5f));
            affine.push_back(a);

            glm::mat4 g, ga;
            // Bitwise copies: each GLM matrix receives the engine matrix's 16 floats in the order
            // they lie in memory.
            std::memcpy(&g, m.m_Data, sizeof(g));
            std::memcpy(&ga, a.m_Data, sizeof(ga));
            generalGlm.push_back(g);
            affineGlm.push_back(ga);

            quats.push_back(q);
            // GLM's quaternion constructor takes w first, so the components are reordered here to
            // describe the same rotation.
            quatsGlm.push_back(glm::quat(q.w, q.x, q.y, q.z));
            // Maps the draw from [-1, 1) to an interpolation factor in [0, 1).
            t.push_back((u(engine) + 1.0f) * 0.5f);
        }
        // kCount * 16 = 256 * 16 = 4096 points, each coordinate scaled to [-10, 10).
        for (int i = 0; i < kCount * 16; ++i)
        {
            Vector3f p(u(engine) * 10.0f, u(engine) * 10.0f, u(engine) * 10.0f);
            points.push_back(p);
            pointsGlm.push_back(glm::vec3(p.x, p.y, p.z));
        }
    }
};

// The function-local static is built once, on the first call; every benchmark calls this before
// its timed loop, so data generation is never timed.
const Data& GetData()
{
    static const Data data;
    return data;
}

void BM_Multiply_Plenx(benchmark::State& state)
{
    const Data& d = GetData();
    // The output is allocated before the timed loop, so only the multiplies are measured.
    std::vector<Matrix4x4f> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            MultiplyMatrices4x4(&d.general[i], &d.affine[i], &out[i]);
            benchmark::DoNotOptimize(out[i]);
        }
        // Makes the stores into out count as observable, so the loop body cannot be discarded.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Multiply_Glm(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<glm::mat4> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            out[i] = d.generalGlm[i] * d.affineGlm[i];
            benchmark::DoNotOptimize(out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_InverseFull_Plenx(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<Matrix4x4f> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            // Both the returned value and the written matrix are kept, so neither part of the call
            // can be removed.
            benchmark::DoNotOptimize(InvertMatrix4x4_Full(d.general[i].GetPtr(), out[i].GetPtr()));
            benchmark::DoNotOptimize(out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_InverseFull_Glm(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<glm::mat4> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            out[i] = glm::inverse(d.generalGlm[i]);
            benchmark::DoNotOptimize(out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_InverseAffine_Plenx(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<Matrix4x4f> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            // The TRS matrices from the constructor go through the general 3D inverse here and
            // through glm::affineInverse on the GLM side.
            benchmark::DoNotOptimize(InvertMatrix4x4_General3D(d.affine[i].GetPtr(), out[i].GetPtr()));
            benchmark::DoNotOptimize(out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_InverseAffine_Glm(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<glm::mat4> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            out[i] = glm::affineInverse(d.affineGlm[i]);
            benchmark::DoNotOptimize(out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_TransformPoints_Plenx(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<Vector3f> out(d.points.size());
    for (auto _ : state)
    {
        // One matrix, affine[0], is applied to all 4096 points in a single call; items processed
        // counts points, not matrices.
        TransformPoints3x4(d.affine[0], d.points.data(), out.data(), static_cast<int>(d.points.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * d.points.size());
}

void BM_TransformPoints_Glm(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<glm::vec3> out(d.pointsGlm.size());
    const glm::mat4 m = d.affineGlm[0];
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < d.pointsGlm.size(); ++i)
            out[i] = glm::vec3(m * glm::vec4(d.pointsGlm[i], 1.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * d.pointsGlm.size());
}

void BM_MultiplyPoint_Plenx(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<Vector3f> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            // Pairs matrix i with point i, so only the first 256 of the 4096 points take part.
            out[i] = d.affine[i].MultiplyPoint3(d.points[i]);
            benchmark::DoNotOptimize(out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_MultiplyPoint_Glm(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<glm::vec3> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            out[i] = glm::vec3(d.affineGlm[i] * glm::vec4(d.pointsGlm[i], 1.0f));
            benchmark::DoNotOptimize(out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Slerp_Plenx(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<Quaternionf> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            // Each quaternion is interpolated toward the next one; the modulo wraps the last index
            // back to 0.
            out[i] = Slerp(d.quats[i], d.quats[(i + 1) % kCount], d.t[i]);
            benchmark::DoNotOptimize(out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Slerp_Glm(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<glm::quat> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
        {
            out[i] = glm::slerp(d.quatsGlm[i], d.quatsGlm[(i + 1) % kCount], d.t[i]);
            benchmark::DoNotOptimize(out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
}

// Registered in pairs, so each engine result is printed directly beside its GLM counterpart.
BENCHMARK(BM_Multiply_Plenx);
BENCHMARK(BM_Multiply_Glm);
BENCHMARK(BM_InverseFull_Plenx);
BENCHMARK(BM_InverseFull_Glm);
BENCHMARK(BM_InverseAffine_Plenx);
BENCHMARK(BM_InverseAffine_Glm);
BENCHMARK(BM_TransformPoints_Plenx);
BENCHMARK(BM_TransformPoints_Glm);
BENCHMARK(BM_MultiplyPoint_Plenx);
BENCHMARK(BM_MultiplyPoint_Glm);
BENCHMARK(BM_Slerp_Plenx);
BENCHMARK(BM_Slerp_Glm);

// Supplies main, which parses the benchmark options and runs every registered benchmark.
BENCHMARK_MAIN();
