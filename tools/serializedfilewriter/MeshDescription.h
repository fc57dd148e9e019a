#pragma once
// Meshes in data-folder descriptions. A mesh object takes, besides its stored fields, its
// geometry as members of its own, from which the writer builds the mesh through the mesh's
// own operations and writes it through its own transfer:
//
//   primitive = "cube"           a built-in shape: cube, sphere, capsule, cylinder, plane,
//                                quad, icosahedron, icosphere, pyramid (positions, normals,
//                                tangents, one set of texture coordinates, triangles)
//   vertices = [x, y, z, ...]    positions, three numbers a vertex (replaces the primitive's)
//   normals = [...]  tangents = [...]  (three and four a vertex)
//   colors = [r, g, b, a, ...]   bytes 0 to 255, four a vertex
//   uv0 = [...] ... uv3 = [...]  texture coordinates, uvDimensions = [d0, d1, d2, d3] a vertex
//                                (2 by default)
//   indices = [...]              one sub-mesh of triangles, or
//   subMeshes = [{topology: "triangles", indices: [...], baseVertex: 0}, ...]
//                                topologies "triangles", "strip", "quads", "lines",
//                                "linestrip", "points" (or 0 to 5)
//   indexFormat = 16 | 32        the index width (16 by default)
//   skin = [{weights: [w0, w1, w2, w3], bones: [b0, b1, b2, b3]}, ...]   one a vertex
//   blendShapes = [{name: "smile", frames: [{weight: 100, vertices: [...], normals: [...],
//                  tangents: [...]}]}]   channels of frames of dense deltas, three numbers a
//                                vertex (normals and tangents optional); weights rising above 0
//   streams = [m0, m1, m2, m3]   the channel mask of each vertex stream (all in stream 0 by
//                                default; with a skin, positions, normals and tangents apart)
//   m_MeshCompression = 0 to 3   the stored compression level
//   storedVersion = 5            written as the older per-channel record of version 5
//
// Sub-mesh ranges, first vertices, vertex counts and every bound are computed. Main thread.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"

#include <cstdint>
#include <vector>

class Mesh;

// Geometry as a description gives it.
struct MeshGeometry
{
    struct Part
    {
        GfxPrimitiveType topology = kPrimitiveTriangles;
        std::vector<std::uint32_t> indices;
        std::uint32_t baseVertex = 0;
    };
    struct Weights
    {
        float weight[4] = {0, 0, 0, 0};
        std::int32_t bone[4] = {0, 0, 0, 0};
    };

    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> tangents;
    std::vector<std::uint8_t> colors;
    std::vector<float> uv[4];
    int uvDimensions[4] = {2, 2, 2, 2};
    std::vector<Part> subMeshes;
    std::vector<Weights> skin;
    struct BlendFrame
    {
        float weight = 0;
        std::vector<float> positions;
        std::vector<float> normals;
        std::vector<float> tangents;
    };
    struct BlendChannel
    {
        core::string name;
        std::vector<BlendFrame> frames;
    };
    std::vector<BlendChannel> blendShapes;
    bool indices32 = false;
    // Channel masks of the four streams; all zero: the mesh's own layout rule.
    VertexStreamsLayout streams = {{0, 0, 0, 0}};
};

// Fills the geometry of a built-in shape; false for an unknown name.
bool MakePrimitiveGeometry(const core::string& name, MeshGeometry& geometry);
// Builds the mesh's vertices, indices, sub-meshes, skin and bounds from the geometry; false
// with the reason when the geometry does not hold together.
bool BuildMeshGeometry(Mesh& mesh, const MeshGeometry& geometry, core::string& error);

// Lets data-folder descriptions describe meshes (DataFolderWriter's class builders).
void RegisterMeshDescription();
