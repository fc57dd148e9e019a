/*
 * Feeds index lists to Striper through a helper that initialises it, computes, and returns the
 * first strip. The tests check exact strips for small meshes, refusal of a non-manifold mesh,
 * 16-bit indices, and re-initialisation. On random and regular grids, the strip is read back into
 * triangles, each triangle is rotated to a canonical form, and the counts are compared with the
 * input.
 */
#include "runtime/geometry/Striper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

namespace
{
typedef std::array<std::uint32_t, 3> Tri;

// ok receives Init's result and may be null; a failed Init yields an empty vector without calling
// Compute.
std::vector<std::uint32_t> Stripify(const std::vector<std::uint32_t>& indices, bool* ok = nullptr)
{
    Striper striper;
    STRIPERCREATE create;
    create.DFaces = static_cast<std::uint32_t>(indices.size() / 3);
    create.DFaces32 = indices.data();
    STRIPERRESULT result;
    const bool initialised = striper.Init(create);
    if (ok != nullptr)
        *ok = initialised;
    if (!initialised)
        return {};
    EXPECT_TRUE(striper.Compute(result));
    EXPECT_EQ(result.NbStrips, 1u);
    // Only the first strip is read; StripLengths[0] gives its length.
    return std::vector<std::uint32_t>(result.StripRuns, result.StripRuns + result.StripLengths[0]);
}

// The same triangle whatever its first vertex: the smallest index first, cyclic order kept.
Tri Canonical(Tri t)
{
    // Rotating keeps the winding: {5, 2, 7} becomes {2, 7, 5} after one turn.
    while (t[0] > t[1] || t[0] > t[2])
        t = Tri{t[1], t[2], t[0]};
    return t;
}

bool Degenerate(const Tri& t)
{
    return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
}

// Every non-degenerate input triangle appears exactly once with its winding; every other
// triangle of the strip is degenerate.
void ExpectStripCoversTriangles(const std::vector<std::uint32_t>& indices, const std::vector<std::uint32_t>& strip)
{
    std::map<Tri, int> expected;
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
    {
        const Tri t{indices[i], indices[i + 1], indices[i + 2]};
        if (!Degenerate(t))
            ++expected[Canonical(t)];
    }
    std::map<Tri, int> found;
    for (std::size_t i = 0; i + 2 < strip.size(); ++i)
    {
        // Every odd triangle of a strip runs reversed, so swapping its first two vertices restores
        // the winding. For strip {3, 2, 1, 0}, i = 1 gives {1, 2, 0}, which is canonically {0, 1,
        // 2}.
        const Tri t = i % 2 == 0 ? Tri{strip[i], strip[i + 1], strip[i + 2]} : Tri{strip[i + 1], strip[i], strip[i + 2]};
        if (!Degenerate(t))
            ++found[Canonical(t)];
    }
    // Comparing counts catches both a missing triangle and a duplicated one; degenerate triangles
    // are ignored on both sides.
    EXPECT_EQ(found, expected);
}
}

TEST(Striper, SmallMeshes)
{
    struct Case
    {
        std::vector<std::uint32_t> indices;
        std::vector<std::uint32_t> strip;
    };
    // The expected strips are exact outputs, so any change in the start vertex or the joining
    // order breaks them, even when coverage still holds.
    const Case cases[] = {
        {{}, {}},
        {{0, 1, 2}, {2, 0, 1}},
        {{0, 1, 2, 2, 1, 3}, {3, 2, 1, 0}},
        // Separate triangles: joined with repeats, plus one more 5 to keep the winding.
        {{0, 1, 2, 3, 4, 5}, {2, 0, 1, 1, 5, 5, 5, 3, 4}},
        // A shared edge with disagreeing winding does not join them.
        {{0, 1, 2, 1, 2, 3}, {2, 0, 1, 1, 3, 3, 3, 1, 2}},
    };
    for (const Case& c : cases)
    {
        const std::vector<std::uint32_t> strip = Stripify(c.indices);
        EXPECT_EQ(strip, c.strip);
        ExpectStripCoversTriangles(c.indices, strip);
    }
}

TEST(Striper, NonManifoldMeshIsRefused)
{
    bool ok = true;
    // Edge 0-1 is shared by three triangles, which makes Init fail.
    Stripify({0, 1, 2, 1, 0, 3, 0, 1, 4}, &ok);
    EXPECT_FALSE(ok);

    Striper striper;
    STRIPERRESULT result;
    // Compute without a successful Init returns false.
    EXPECT_FALSE(striper.Compute(result)); // no database
}

TEST(Striper, SixteenBitIndicesAndReuse)
{
    const std::uint16_t quad[] = {0, 1, 2, 2, 1, 3};
    Striper striper;
    STRIPERCREATE create;
    create.DFaces = 2;
    create.DFaces16 = quad;
    STRIPERRESULT result;
    ASSERT_TRUE(striper.Init(create));
    ASSERT_TRUE(striper.Compute(result));
    // The 16-bit quad gives the same strip as the 32-bit one in SmallMeshes.
    EXPECT_EQ(std::vector<std::uint32_t>(result.StripRuns, result.StripRuns + result.StripLengths[0]),
              (std::vector<std::uint32_t>{3, 2, 1, 0}));

    // Init again starts over.
    const std::uint32_t single[] = {4, 5, 6};
    STRIPERCREATE second;
    second.DFaces = 1;
    second.DFaces32 = single;
    ASSERT_TRUE(striper.Init(second));
    ASSERT_TRUE(striper.Compute(result));
    EXPECT_EQ(result.StripLengths[0], 3u);
    // {4, 5, 6} rotates to {6, 4, 5}, as {0, 1, 2} rotates to {2, 0, 1}; a length of 3 shows that
    // nothing from the quad remains.
    EXPECT_EQ(result.StripRuns[0], 6u);
}

TEST(Striper, RandomGridsKeepEveryTriangleAndItsWinding)
{
    std::mt19937 engine(5);
    for (int round = 0; round < 30; ++round)
    {
        const std::uint32_t w = 1 + engine() % 12, h = 1 + engine() % 12;
        std::vector<std::uint32_t> relabel((w + 1) * (h + 1));
        for (std::uint32_t i = 0; i < relabel.size(); ++i)
            relabel[i] = i;
        // Shuffled labels keep the strip from depending on index order following the grid layout.
        std::shuffle(relabel.begin(), relabel.end(), engine);
        auto v = [&](std::uint32_t x, std::uint32_t y) { return relabel[y * (w + 1) + x]; };

        std::vector<std::uint32_t> indices;
        auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            // About one triangle in ten is dropped, and on every third round about one in five of
            // the rest has two vertices swapped.
            if (engine() % 10 == 0)
                return; // holes
            if (round % 3 == 2 && engine() % 5 == 0)
                std::swap(b, c); // some flipped windings
            indices.insert(indices.end(), {a, b, c});
        };
        for (std::uint32_t y = 0; y < h; ++y)
        {
            for (std::uint32_t x = 0; x < w; ++x)
            {
                // Each quad is split along one of its two diagonals at random.
                if (engine() % 2 == 0)
                {
                    add(v(x, y), v(x + 1, y), v(x + 1, y + 1));
                    add(v(x, y), v(x + 1, y + 1), v(x, y + 1));
                }
                else
                {
                    add(v(x, y), v(x + 1, y), v(x, y + 1));
                    add(v(x + 1, y), v(x + 1, y + 1), v(x, y + 1));
                }
            }
        }
        if (round % 5 == 4)
        {
            // A degenerate triangle takes part (on vertices of its own: its doubled edge
            // already counts twice).
            const std::uint32_t extra = static_cast<std::uint32_t>(relabel.size());
            indices.insert(indices.end(), {extra, extra, extra + 1});
        }
        bool ok = false;
        const std::vector<std::uint32_t> strip = Stripify(indices, &ok);
        ASSERT_TRUE(ok) << "round " << round;
        ExpectStripCoversTriangles(indices, strip);
    }
}

TEST(Striper, RegularGridMakesLongStrips)
{
    // 8 x 8 quads, all split the same way: strips run along the rows.
    const std::uint32_t n = 8;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t y = 0; y < n; ++y)
    {
        for (std::uint32_t x = 0; x < n; ++x)
        {
            const std::uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    }
    const std::vector<std::uint32_t> strip = Stripify(indices);
    ExpectStripCoversTriangles(indices, strip);
    // 128 triangles take 384 indices, so the strip must use fewer than 192.
    EXPECT_LT(strip.size(), indices.size() / 2);
}
