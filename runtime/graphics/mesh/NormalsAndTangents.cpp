/*
 * Each function clears or transforms its output, adds one contribution per triangle into
 * per-vertex sums, then finishes each vertex from its sum.
 */
#include "runtime/graphics/mesh/NormalsAndTangents.h"

#include "runtime/containers/DynamicArray.h"
#include "runtime/geometry/TangentInfo.h"

#include <cmath>

void CalculateNormals(StrideIterator<Vector3f> positions, const std::uint32_t* indices, std::uint32_t vertexCount,
                      std::uint32_t triangleCount, StrideIterator<Vector3f> normals)
{
    // Zeroed first because the triangle loop only adds to the normals.
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        normals[v] = Vector3f(0.0f, 0.0f, 0.0f);
    for (std::uint32_t t = 0; t < triangleCount; ++t)
    {
        const std::uint32_t i0 = indices[3 * t];
        const std::uint32_t i1 = indices[3 * t + 1];
        const std::uint32_t i2 = indices[3 * t + 2];
        const Vector3f p0 = positions[i0];
        // The unnormalised cross product has a length of twice the triangle's area, which gives
        // the area weighting: for (0,0,0), (1,0,0), (0,1,0) it is (0,0,1), length 1 for area 0.5.
        // Its direction follows the winding order.
        const Vector3f n = Cross(positions[i1] - p0, positions[i2] - p0);
        normals[i0] += n;
        normals[i1] += n;
        normals[i2] += n;
    }
    for (std::uint32_t v = 0; v < vertexCount; ++v)
    {
        Vector3f& n = normals[v];
        const float s = n.x * n.x + n.y * n.y + n.z * n.z;
        // Zero-length sums stay (0,0,0) instead of being divided by zero.
        if (s != 0.0f)
            n *= 1.0f / std::sqrt(s);
    }
}

void CalculateTangents(StrideIterator<Vector3f> positions, StrideIterator<Vector3f> normals,
                       StrideIterator<Vector2f> uvs, const std::uint32_t* indices, std::uint32_t vertexCount,
                       std::uint32_t indexCount, StrideIterator<Vector4f> tangents)
{
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        tangents[v] = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    // Tangent and binormal are summed apart from the output and only combined with the normal once
    // every triangle is in.
    dynamic_array<TangentInfo> sums(kMemTempAlloc);
    sums.resize_initialized(vertexCount);
    // Only whole triangles: with indexCount 7 the loop covers indices 0 to 5 and ignores the
    // seventh.
    for (std::uint32_t i = 0; i + 3 <= indexCount; i += 3)
    {
        const std::uint32_t corner[3] = {indices[i], indices[i + 1], indices[i + 2]};
        const Vector3f p[3] = {positions[corner[0]], positions[corner[1]], positions[corner[2]]};
        const Vector2f uv[3] = {uvs[corner[0]], uvs[corner[1]], uvs[corner[2]]};
        TangentInfo contributions[3];
        ComputeTriangleTangentBasis(p, uv, contributions);
        for (int k = 0; k < 3; ++k)
        {
            sums[corner[k]].tangent += contributions[k].tangent;
            sums[corner[k]].binormal += contributions[k].binormal;
        }
    }
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        OrthogonalizeTangent(sums[v], normals[v], tangents[v]);
}

float CalculateSurfaceArea(const Matrix4x4f& matrix, const std::uint32_t* indices, std::uint32_t indexCount,
                           Vector3f* positions, std::uint32_t positionCount)
{
    // The caller's positions are overwritten, so pass a copy to keep the originals.
    for (std::uint32_t v = 0; v < positionCount; ++v)
        positions[v] = matrix.MultiplyPoint3(positions[v]);
    float area = 0.0f;
    for (std::uint32_t i = 0; i + 3 <= indexCount; i += 3)
    {
        const Vector3f& p0 = positions[indices[i]];
        // Half the cross product's length is the triangle's area, whatever the winding.
        area += 0.5f * Magnitude(Cross(positions[indices[i + 1]] - p0, positions[indices[i + 2]] - p0));
    }
    return area;
}
