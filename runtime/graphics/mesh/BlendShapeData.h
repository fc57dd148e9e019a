#pragma once
// The blend shapes of one mesh: the deltas of every frame (contiguous per frame, ascending
// vertex index within a frame), the frames, the named channels (each a run of frames with
// strictly ascending full weights) and the full weight of each frame. Channel weights
// belong to the renderers. Changed only on the main thread, inside the mesh's record.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/math/Vector3f.h"
#include "runtime/serialize/SerializeTraits.h"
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

    // The flags from the frame's deltas (longer than 0.00001 counts).
    void UpdateFlags(const dynamic_array<BlendShapeVertex>& vertices);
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

// ---- Stored forms ---------------------------------------------------------------------
// "BlendShapeVertex": "vertex", "normal", "tangent", "index"; its memory is its 40 stored bytes.
template <>
struct SerializeTraits<BlendShapeVertex> : SerializeTraitsBase<BlendShapeVertex>
{
    static constexpr bool kIsPlainData = true;
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 40;
    static const char* GetTypeString(const BlendShapeVertex* = nullptr) { return "BlendShapeVertex"; }
    template <class TransferFunction>
    static void Transfer(BlendShapeVertex& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.vertex, "vertex");
        transfer.Transfer(data.normal, "normal");
        transfer.Transfer(data.tangent, "tangent");
        transfer.Transfer(data.index, "index");
    }
};

// "MeshBlendShape": 12 stored bytes, padded after the two flags.
template <>
struct SerializeTraits<BlendShape> : SerializeTraitsBase<BlendShape>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 12;
    static const char* GetTypeString(const BlendShape* = nullptr) { return "MeshBlendShape"; }
    template <class TransferFunction>
    static void Transfer(BlendShape& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.firstVertex, "firstVertex");
        transfer.Transfer(data.vertexCount, "vertexCount");
        transfer.Transfer(data.hasNormals, "hasNormals");
        transfer.Transfer(data.hasTangents, "hasTangents");
        transfer.Align();
    }
};

// "MeshBlendShapeChannel": the name as a string, its stored hash and the run of frames.
template <>
struct SerializeTraits<BlendShapeChannel> : SerializeTraitsBase<BlendShapeChannel>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 16;
    static const char* GetTypeString(const BlendShapeChannel* = nullptr) { return "MeshBlendShapeChannel"; }
    template <class TransferFunction>
    static void Transfer(BlendShapeChannel& data, TransferFunction& transfer)
    {
        core::string name(kMemString);
        if (!transfer.IsReading())
            name = data.name.c_str();
        transfer.Transfer(name, "name");
        if (transfer.IsReading())
            data.name.assign(name.c_str(), kMemGeometry);
        transfer.Transfer(data.nameHash, "nameHash");
        transfer.Transfer(data.frameIndex, "frameIndex");
        transfer.Transfer(data.frameCount, "frameCount");
    }
};

// "BlendShapeData": the four arrays, each aligned after it.
template <>
struct SerializeTraits<BlendShapeData> : SerializeTraitsBase<BlendShapeData>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 16;
    static const char* GetTypeString(const BlendShapeData* = nullptr) { return "BlendShapeData"; }
    template <class TransferFunction>
    static void Transfer(BlendShapeData& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.vertices, "vertices");
        transfer.Align();
        transfer.Transfer(data.shapes, "shapes");
        transfer.Align();
        transfer.Transfer(data.channels, "channels");
        transfer.Align();
        transfer.Transfer(data.fullWeights, "fullWeights");
        transfer.Align();
    }
};
