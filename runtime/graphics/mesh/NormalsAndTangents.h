#pragma once
// Geometry computed over indexed triangle lists (three 32-bit indices a triangle): smooth
// vertex normals, per-vertex tangent frames, and the surface area under a transform. They read
// and write vertex channels in place through strided iterators and do not check indices
// against the vertex count: the mesh checks its indices when they are set. Calling thread only.

#include "runtime/graphics/mesh/StrideIterator.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector3f.h"
#include "runtime/math/Vector4f.h"

#include <cstdint>

// Area-weighted sums of the triangles' normals, normalised; vertices no triangle uses (or
// whose sum is zero) get (0, 0, 0).
void CalculateNormals(StrideIterator<Vector3f> positions, const std::uint32_t* indices, std::uint32_t vertexCount,
                      std::uint32_t triangleCount, StrideIterator<Vector3f> normals);
// Tangents made orthogonal to the normals, with the handedness in w; indexCount / 3 whole
// triangles.
void CalculateTangents(StrideIterator<Vector3f> positions, StrideIterator<Vector3f> normals,
                       StrideIterator<Vector2f> uvs, const std::uint32_t* indices, std::uint32_t vertexCount,
                       std::uint32_t indexCount, StrideIterator<Vector4f> tangents);
// Transforms the positions in place (they stay so), then sums the areas of the whole
// triangles.
float CalculateSurfaceArea(const Matrix4x4f& matrix, const std::uint32_t* indices, std::uint32_t indexCount,
                           Vector3f* positions, std::uint32_t positionCount);
