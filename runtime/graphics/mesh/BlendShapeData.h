#pragma once
// The blend shapes of one mesh: the deltas of every frame (contiguous per frame, ascending
// vertex index within a frame), the frames, the named channels (each a run of frames with
// strictly ascending full weights) and the full weight of each frame. Channel weights
// belong to the renderers. Changed only on the main thread, inside the mesh's record.

#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Vector3f.h"
#include "runtime/utilities/ConstantString.h"

#include <cstdint>
#include <vector>

struct BlendShapeVertex
{
    Vector3f vertex;
    Vector3f normal;
    Vector3f tangent; // x, y and z; a blend shape never changes the tangent's w
    std::uint32_t index = 0;
};
static_assert(sizeof(BlendShapeVertex) == 40);

struct BlendShape
{
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    bool hasNormals = false;
    bool hasTangents = false;
};

struct BlendShapeChannel
{
    ConstantString name;
    std::uint32_t nameHash = 0; // the CRC-32 of name; 0 for the empty name
    std::int32_t frameIndex = 0;
    std::int32_t frameCount = 0;

    // Sets the name (label Geometry) and its hash together, so the two never disagree.
    void SetName(const char* text);
};

// The CRC-32 (zlib's) of the text's bytes.
std::uint32_t HashBlendShapeChannelName(const char* text);

struct BlendShapeData
{
    dynamic_array<BlendShapeVertex> vertices;
    dynamic_array<BlendShape> shapes;
    std::vector<BlendShapeChannel> channels;
    dynamic_array<float> fullWeights;

    BlendShapeData();
    BlendShapeData(const BlendShapeData& other);
    BlendShapeData& operator=(const BlendShapeData& other);
};
