/*
 * Drives ComputeTriangleTangentBasis and OrthogonalizeTangent as an indexed mesh would. Each
 * triangle's three corner contributions are summed into the vertices they index, and each sum is
 * then turned into a unit tangent with a handedness sign in w. The tests cover a flat quad and its
 * mirror, the per-corner weights, and the fallback frames for sums that give no usable direction.
 */
#include "runtime/geometry/TangentInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Tangents of an indexed mesh, as the mesh's tangent recalculation drives the two functions.
std::vector<Vector4f> Tangents(const std::vector<Vector3f>& positions, const std::vector<Vector2f>& uvs,
                               const std::vector<Vector3f>& normals, const std::vector<int>& indices)
{
    // Default TangentInfo values are the starting sums; a vertex shared by triangles collects a
    // contribution from each.
    std::vector<TangentInfo> sums(positions.size());
    for (std::size_t i = 0; i < indices.size(); i += 3)
    {
        const Vector3f p[3] = {positions[indices[i]], positions[indices[i + 1]], positions[indices[i + 2]]};
        const Vector2f t[3] = {uvs[indices[i]], uvs[indices[i + 1]], uvs[indices[i + 2]]};
        TangentInfo corners[3];
        ComputeTriangleTangentBasis(p, t, corners);
        for (int c = 0; c < 3; ++c)
        {
            sums[indices[i + c]].tangent += corners[c].tangent;
            sums[indices[i + c]].binormal += corners[c].binormal;
        }
    }
    std::vector<Vector4f> out(positions.size());
    for (std::size_t v = 0; v < positions.size(); ++v)
        OrthogonalizeTangent(sums[v], normals[v], out[v]);
    return out;
}

void ExpectTangent(const Vector4f& actual, const Vector4f& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
    // w is a handedness sign, so it is compared exactly.
    EXPECT_EQ(actual.w, expected.w);
}
}

TEST(TangentSpace, FlatQuadAndItsMirror)
{
    const std::vector<Vector3f> positions = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    const std::vector<Vector3f> normals(4, Vector3f(0, 0, 1));
    const std::vector<int> indices = {0, 1, 2, 0, 2, 3};
    const std::vector<Vector2f> uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Vector4f& t : Tangents(positions, uvs, normals, indices))
        ExpectTangent(t, Vector4f(1, 0, 0, 1));

    // Flipping u turns the tangent to -x while v still runs along +y, so the handedness flips and
    // w becomes -1.
    const std::vector<Vector2f> mirrored = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    for (const Vector4f& t : Tangents(positions, mirrored, normals, indices))
        ExpectTangent(t, Vector4f(-1, 0, 0, -1));

    // A tilted normal: the tangent stays orthogonal to it and of unit length.
    const std::vector<Vector3f> tilted(4, Normalize(Vector3f(0.3f, 0.0f, 1.0f)));
    for (const Vector4f& t : Tangents(positions, uvs, tilted, indices))
    {
        // The tangent is projected off the tilted normal rather than kept on the x axis.
        EXPECT_NEAR(Dot(t.xyz(), tilted[0]), 0.0f, 1e-6f);
        EXPECT_NEAR(Magnitude(t.xyz()), 1.0f, 1e-6f);
        EXPECT_EQ(t.w, 1.0f);
    }
}

TEST(TangentSpace, CornersAreWeightedByAreaAndAngle)
{
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Vector2f uv[3] = {{0, 0}, {2, 0}, {0, 2}};
    TangentInfo corners[3];
    ComputeTriangleTangentBasis(p, uv, corners);
    // The texture edges (2, 0) and (0, 2) have a cross product of 4. Corner 0 has a right angle,
    // so tangent.x = 4 · π/2 ≈ 6.283; corners 1 and 2 get 4 · π/4.
    const double area = 4.0; // twice the texture-space area
    const double pi = 3.14159265358979323846;
    const double expectedAngles[3] = {pi / 2, pi / 4, pi / 4};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(corners[i].tangent.x, area * expectedAngles[i], 1e-6);
        EXPECT_NEAR(corners[i].tangent.y, 0.0, 1e-9);
        EXPECT_NEAR(corners[i].binormal.y, area * expectedAngles[i], 1e-6);
    }

    // Collinear texture coordinates contribute nothing.
    const Vector2f collinear[3] = {{0, 0}, {1, 1}, {2, 2}};
    // Collinear texture edges have a zero cross product, so every weight is zero.
    ComputeTriangleTangentBasis(p, collinear, corners);
    for (const TangentInfo& c : corners)
    {
        EXPECT_EQ(c.tangent.x, 0.0);
        EXPECT_EQ(c.binormal.y, 0.0);
    }
}

TEST(TangentSpace, DegenerateSumsFallBackToAnAxisFrame)
{
    Vector4f out;
    // Zero sums give no direction, so an axis frame is built from the normal alone.
    OrthogonalizeTangent(TangentInfo(), Vector3f(0, 0, 1), out);
    ExpectTangent(out, Vector4f(1, 0, 0, 1));

    // Normal (0, 1, 0): smallest components x (first) and z.
    OrthogonalizeTangent(TangentInfo(), Vector3f(0, 1, 0), out);
    ExpectTangent(out, Vector4f(1, 0, 0, -1));

    // A summed tangent parallel to the normal falls back even with a good binormal.
    TangentInfo parallel;
    parallel.tangent = TangentInfo::Vector3d(0, 0, 3);
    parallel.binormal = TangentInfo::Vector3d(0, 1, 0);
    // The tangent lies along the normal, so nothing is left after removing the normal's component.
    OrthogonalizeTangent(parallel, Vector3f(0, 0, 1), out);
    ExpectTangent(out, Vector4f(1, 0, 0, 1));

    // Binormal along the tangent: the remainder is (-1, 0, 0), its product with n x t is 0,
    // and only a positive product gives +1.
    TangentInfo along;
    along.tangent = TangentInfo::Vector3d(2, 0, 0);
    along.binormal = TangentInfo::Vector3d(1, 0, 0);
    OrthogonalizeTangent(along, Vector3f(0, 0, 1), out);
    ExpectTangent(out, Vector4f(1, 0, 0, -1));
}
