// Box culling against a camera's six planes over 100,000 boxes: the packed four-planes-at-
// a-time test and the scalar farthest-corner test, beside the same test written with GLM.
// Each side counts the visible boxes, so every test result is used.

#include "runtime/geometry/AABB.h"
#include "runtime/geometry/PlaneTests.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <random>
#include <vector>

namespace
{
// Boxes tested per iteration; also the item count each benchmark reports per iteration.
constexpr int kBoxCount = 100000;

// Holds the same six planes in three forms and the same boxes as AABBs and as parallel GLM centre
// and extent arrays, so the three tests see identical input.
struct CullingData
{
    Plane planes[6];
    // Six planes at four per group fill two groups.
    alignas(16) OptimizedPlaneGroup packed[2];
    int packedCount = 0;
    glm::vec4 planesGlm[6];
    std::vector<AABB> boxes;
    std::vector<glm::vec3> centersGlm, extentsGlm;

    CullingData()
    {
        // A 90-degree view towards -z from the origin, near 0.5 and far 100.
        const float s = 0.70710678f;
        planes[0] = Plane(s, 0, -s, 0);
        planes[1] = Plane(-s, 0, -s, 0);
        planes[2] = Plane(0, s, -s, 0);
        planes[3] = Plane(0, -s, -s, 0);
        // Read as n·p + d ≥ 0 for inside, as the GLM test does, the near plane keeps z ≤ -0.5 and
        // the far plane z ≥ -100; a point at z = -10 gives 9.5 and 90.
        planes[4] = Plane(0, 0, -1, -0.5f);
        planes[5] = Plane(0, 0, 1, 100);
        packedCount = PrepareOptimizedPlanes(planes, 6, packed);
        for (int i = 0; i < 6; ++i)
            planesGlm[i] = glm::vec4(planes[i].m_Normal.x, planes[i].m_Normal.y, planes[i].m_Normal.z, planes[i].m_Distance);

        // A fixed seed makes the box set the same on every run.
        std::mt19937 engine(7);
        std::uniform_real_distribution<float> position(-120.0f, 120.0f);
        std::uniform_real_distribution<float> size(0.1f, 4.0f);
        for (int i = 0; i < kBoxCount; ++i)
        {
            const Vector3f c(position(engine), position(engine), position(engine));
            const Vector3f e(size(engine), size(engine), size(engine));
            boxes.emplace_back(c, e);
            centersGlm.emplace_back(c.x, c.y, c.z);
            extentsGlm.emplace_back(e.x, e.y, e.z);
        }
    }
};

// Built once on first use and shared by all three benchmarks; each takes it before its timed loop,
// so construction is never measured.
const CullingData& Data()
{
    static const CullingData s_Data;
    return s_Data;
}

void BM_CullBoxes_Packed(benchmark::State& state)
{
    const CullingData& d = Data();
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& box : d.boxes)
            visible += IntersectAABBPlaneBoundsOptimized(box, d.packed, 6) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}

void BM_CullBoxes_Scalar(benchmark::State& state)
{
    const CullingData& d = Data();
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& box : d.boxes)
            visible += IntersectAABBPlaneBounds(box, d.planes, 6) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}

void BM_CullBoxes_Glm(benchmark::State& state)
{
    const CullingData& d = Data();
    for (auto _ : state)
    {
        int visible = 0;
        for (int i = 0; i < kBoxCount; ++i)
        {
            const glm::vec3& c = d.centersGlm[i];
            const glm::vec3& e = d.extentsGlm[i];
            bool inside = true;
            for (const glm::vec4& p : d.planesGlm)
            {
                const glm::vec3 n(p);
                // Centre distance plus the projection radius |n|·e; below zero the box lies wholly
                // behind that plane. Centre z = -0.2 with extents 0.1 against the near plane gives
                // 0.2 - 0.5 + 0.1 = -0.2, so it is culled.
                if (glm::dot(n, c) + p.w + glm::dot(glm::abs(n), e) < 0.0f)
                {
                    inside = false;
                    break;
                }
            }
            visible += inside ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
} // namespace

BENCHMARK(BM_CullBoxes_Packed);
BENCHMARK(BM_CullBoxes_Scalar);
BENCHMARK(BM_CullBoxes_Glm);
BENCHMARK_MAIN();
