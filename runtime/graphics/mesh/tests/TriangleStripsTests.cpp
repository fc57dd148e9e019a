// Triangle strips: the expansion rule on its edge cases, against the peer library's
// unstripifier on random strips, and strips built from lists that expand back to the same
// triangles with the same winding.
#include "runtime/graphics/mesh/TriangleStrips.h"

#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>

#if PLENX_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace
{
class TriangleStripsTest : public plenxtest::RuntimeTest
{
};

// A triangle's three indices; std::array compares element by element, so triangles can be sorted.
typedef std::array<std::uint32_t, 3> Triangle;

// Triangles compared as cyclic triples: each rotated to start at its smallest index, which
// keeps the winding.
std::vector<Triangle> CyclicTriangles(const std::vector<std::uint32_t>& list)
{
    std::vector<Triangle> triangles;
    // Leftover indices fewer than three are ignored.
    for (std::size_t t = 0; t + 2 < list.size(); t += 3)
    {
        Triangle triangle = {list[t], list[t + 1], list[t + 2]};
        // Rotating keeps the cyclic order, so a reversed triangle still compares unequal.
        std::rotate(triangle.begin(), std::min_element(triangle.begin(), triangle.end()), triangle.end());
        triangles.push_back(triangle);
    }
    // Sorting makes the comparison independent of the order in which triangles were produced.
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}
} // namespace

TEST_F(TriangleStripsTest, EvenAndOddTrianglesKeepOneWindingAndDegenerateOnesAreSkipped)
{
    struct Case
    {
        std::vector<std::uint16_t> strip;
        std::vector<std::uint16_t> list;
    };
    // Triangle k takes strip[k..k+2]; odd k swaps its first two indices to keep one winding, and
    // triangles with a repeated index are dropped. E.g. in {0,1,2,2,3,4} triangles 1 and 2 repeat
    // index 2, and triangle 3 is odd, so 2,3,4 becomes 3,2,4.
    const Case cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {{0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 2, 4}},
        {{0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {{0, 1, 1, 2}, {}},
        {{0, 1}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
    {
        const std::uint32_t count = static_cast<std::uint32_t>(c.strip.size());
        EXPECT_EQ(CountTrianglesInStrip(c.strip.data(), count), c.list.size() / 3);
        std::vector<std::uint16_t> narrow(c.list.size());
        // The pointer form writes into a caller buffer sized exactly for the result and returns
        // the number of indices written.
        EXPECT_EQ(Destripify(c.strip.data(), count, narrow.data()), c.list.size());
        EXPECT_EQ(narrow, c.list);

        // Seeded with 7 to show that the vector form appends rather than replaces.
        std::vector<std::uint32_t> wide = {7};
        Destripify(c.strip.data(), count, wide);
        std::vector<std::uint32_t> expected = {7};
        expected.insert(expected.end(), c.list.begin(), c.list.end());
        EXPECT_EQ(wide, expected) << "appended behind what the vector held";

        // The same strips again as 32-bit input.
        const std::vector<std::uint32_t> strip32(c.strip.begin(), c.strip.end());
        std::vector<std::uint32_t> from32;
        Destripify(strip32.data(), count, from32);
        EXPECT_EQ(from32, std::vector<std::uint32_t>(c.list.begin(), c.list.end()));
    }
}

TEST_F(TriangleStripsTest, ExpansionMatchesThePeerUnstripifier)
{
#if PLENX_HAVE_MESHOPTIMIZER
    // A fixed seed makes a failing round reproducible from its number.
    std::mt19937 random(46);
    for (int round = 0; round < 300; ++round)
    {
        // Few vertices, so that repeated indices (joins and degenerate triangles) are common.
        std::uniform_int_distribution<std::uint32_t> vertex(0, 1 + round % 9);
        // (the peer takes no strip of one or two indices)
        std::vector<std::uint32_t> strip(3 + random() % 120);
        for (std::uint32_t& index : strip)
            index = vertex(random);
        std::vector<std::uint32_t> ours;
        Destripify(strip.data(), static_cast<std::uint32_t>(strip.size()), ours);
        // The peer's output is sized by its bound, then cut to the count it wrote; ~0u as restart
        // index never matches the small indices drawn, so no restarts occur.
        std::vector<std::uint32_t> peer(meshopt_unstripifyBound(strip.size()));
        peer.resize(meshopt_unstripify(peer.data(), strip.data(), strip.size(), ~0u));
        // Compared as cyclic triangle sets, since the two may order or rotate triangles
        // differently.
        ASSERT_EQ(CyclicTriangles(ours), CyclicTriangles(peer)) << "round " << round;
        EXPECT_EQ(CountTrianglesInStrip(strip.data(), static_cast<std::uint32_t>(strip.size())), peer.size() / 3);
    }
#else
    GTEST_SKIP() << "the peer unstripifier is not installed (libmeshoptimizer-dev)";
#endif
}

TEST_F(TriangleStripsTest, AStripBuiltFromAListExpandsToItsTrianglesOrIsRefused)
{
    // A 4 x 3 grid of quads, two triangles each, all of one winding.
    std::vector<std::uint32_t> grid;
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
        {
            // In a grid five vertices wide, a is a quad's top-left, b its right neighbour, d the
            // vertex below a and c the one diagonal to a; e.g. x = 1, y = 2 gives a = 11, b = 12,
            // c = 17, d = 16.
            const std::uint32_t a = y * 5 + x, b = a + 1, c = a + 6, d = a + 5;
            grid.insert(grid.end(), {a, b, c, a, c, d});
        }
    std::vector<std::uint32_t> strip;
    ASSERT_TRUE(Stripify(grid.data(), static_cast<std::uint32_t>(grid.size()), strip));
    // Stripify leaves the result with no spare capacity.
    EXPECT_EQ(strip.capacity(), strip.size()) << "no spare capacity";
    std::vector<std::uint32_t> expanded;
    Destripify(strip.data(), static_cast<std::uint32_t>(strip.size()), expanded);
    // Same triangles with the same winding, in any order.
    EXPECT_EQ(CyclicTriangles(expanded), CyclicTriangles(grid));

    strip = {1, 2, 3};
    // A zero count is refused and also clears what the vector held.
    EXPECT_FALSE(Stripify(grid.data(), 0, strip));
    EXPECT_TRUE(strip.empty());
    // Three triangles on one edge: not a manifold, which the builder refuses.
    const std::vector<std::uint32_t> fan = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    EXPECT_FALSE(Stripify(fan.data(), static_cast<std::uint32_t>(fan.size()), strip));
    EXPECT_TRUE(strip.empty());
}

TEST_F(TriangleStripsTest, TrimmedReservationIsExactAndRefusesImpossibleSizes)
{
    std::vector<std::uint32_t> values = {1, 2, 3};
    values.reserve(64);
    // Asking for less than the size trims capacity down to the size: 64 becomes 3.
    reserve_trimmed(values, 2);
    EXPECT_EQ(values.capacity(), 3u);
    reserve_trimmed(values, 10);
    EXPECT_EQ(values.capacity(), 10u);
    // Growing the reservation keeps the stored values.
    EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 2, 3}));
    try
    {
        // A count of 2^31 elements is expected to be refused with std::length_error.
        reserve_trimmed(values, std::size_t(1) << 31);
        ADD_FAILURE() << "no length error";
    }
    catch (const std::length_error& error)
    {
        EXPECT_STREQ(error.what(), "vector::reserve");
    }
}
