// Mesh::RecalculateNormals of a grid of 1,048,576 triangles beside a hand-written loop over
// the same position and index arrays (cross products summed per vertex, then normalised).
// Triangles per second.
#include "bench/BenchEngine.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/graphics/mesh/Mesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// 725 x 725 quads of two triangles: 1,048,576 triangles after trimming.
constexpr std::uint32_t kSide = 725;
// 3 × kTriangles = 3,145,728 indices is exactly 524,288 quads, which is 723 full rows of 725 quads
// plus 113 quads of the next row, so the grid is cut mid-row.
constexpr std::uint32_t kTriangles = 1u << 20;

struct Grid
{
    // (kSide + 1)² = 527,076 vertices.
    std::vector<Vector3f> positions;
    std::vector<std::uint32_t> indices;
};

const Grid& GetGrid()
{
    // The static lambda builds the grid once, on first use, for both benchmarks.
    static Grid grid = [] {
        Grid g;
        for (std::uint32_t y = 0; y <= kSide; ++y)
            for (std::uint32_t x = 0; x <= kSide; ++x)
                g.positions.push_back(Vector3f(static_cast<float>(x), static_cast<float>(y),
                                               std::sin(x * 0.1f) * std::cos(y * 0.07f)));
        // Each quad adds 6 indices, and 6 divides 3,145,728, so the loops stop at exactly the
        // target count and the resize only guarantees it.
        for (std::uint32_t y = 0; y < kSide && g.indices.size() < 3 * kTriangles; ++y)
            for (std::uint32_t x = 0; x < kSide && g.indices.size() < 3 * kTriangles; ++x)
            {
                // The row stride is kSide + 1 = 726. For x = 0, y = 1, a is 726 and the quad is
                // {726, 727, 1453, 726, 1453, 1452}.
                const std::uint32_t a = y * (kSide + 1) + x;
                const std::uint32_t quad[6] = {a, a + 1, a + kSide + 2, a, a + kSide + 2, a + kSide + 1};
                g.indices.insert(g.indices.end(), quad, quad + 6);
            }
        g.indices.resize(3 * kTriangles);
        return g;
    }();
    return grid;
}

void BM_RecalculateNormals(benchmark::State& state)
{
    bench::StartEngine();
    const Grid& grid = GetGrid();
    Mesh* mesh = static_cast<Mesh*>(
        Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject, kProduceOnMainThread));
    mesh->SetVertices(grid.positions.data(), static_cast<std::uint32_t>(grid.positions.size()));
    // 32-bit indices are chosen before SetIndices because 527,076 vertices exceed the 16-bit
    // range.
    mesh->SetIndexFormat(kIndexFormat32);
    if (!mesh->SetIndices(grid.indices.data(), static_cast<std::uint32_t>(grid.indices.size()), 0, kPrimitiveTriangles))
        state.SkipWithError("indices refused");
    for (auto _ : state)
    {
        mesh->RecalculateNormals();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTriangles);
    DestroySingleObject(mesh);
}
BENCHMARK(BM_RecalculateNormals)->Unit(benchmark::kMillisecond);

void BM_HandWrittenNormalsReference(benchmark::State& state)
{
    const Grid& grid = GetGrid();
    std::vector<Vector3f> normals(grid.positions.size());
    for (auto _ : state)
    {
        for (Vector3f& n : normals)
            n = Vector3f(0, 0, 0);
        const Vector3f* p = grid.positions.data();
        const std::uint32_t* i = grid.indices.data();
        for (std::uint32_t t = 0; t < kTriangles; ++t, i += 3)
        {
            // The unnormalised cross product weights each face's contribution by twice its area.
            const Vector3f n = Cross(p[i[1]] - p[i[0]], p[i[2]] - p[i[0]]);
            normals[i[0]] += n;
            normals[i[1]] += n;
            normals[i[2]] += n;
        }
        for (Vector3f& n : normals)
        {
            const float s = n.x * n.x + n.y * n.y + n.z * n.z;
            // Vertices that no kept triangle references keep a zero sum and are left as zero
            // instead of being divided by zero.
            if (s != 0.0f)
                n *= 1.0f / std::sqrt(s);
        }
        benchmark::DoNotOptimize(normals.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTriangles);
}
BENCHMARK(BM_HandWrittenNormalsReference)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
