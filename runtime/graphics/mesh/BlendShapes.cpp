/*
 * Builds, reads and applies blend-shape frames. SetBlendShapeVertices packs a frame's dense
 * per-vertex deltas into sparse records, keeping only vertices that move, in ascending index.
 * GetBlendShapeVertices expands those records back into dense arrays. ApplyBlendShapes copies the
 * source vertex buffer, then adds each channel's weighted frames into that copy through
 * ApplyBlendShape. ApplyBlendShapesToVertices does the same for four vertices in lane form,
 * finding records by binary search, so it depends on the ascending order the packer produces.
 */
#include "runtime/graphics/mesh/BlendShapes.h"

#include "runtime/gfxdevice/SkinMeshInfo.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>

namespace
{
// Compared against vector length: a delta of this length or less counts as no change.
constexpr float kNegligibleDelta = 0.00001f;
}

void BlendShape::UpdateFlags(const dynamic_array<BlendShapeVertex>& vertices)
{
    hasNormals = false;
    hasTangents = false;
    // Clamped to the record array, so a frame whose range runs past the end reads only the records
    // that exist.
    const std::size_t end = std::min<std::size_t>(vertices.size(), static_cast<std::size_t>(firstVertex) + vertexCount);
    for (std::size_t i = firstVertex; i < end; ++i)
    {
        hasNormals |= Magnitude(vertices[i].normal) > kNegligibleDelta;
        hasTangents |= Magnitude(vertices[i].tangent) > kNegligibleDelta;
    }
}

void SetBlendShapeVertices(const Vector3f* positions, const Vector3f* normals, const Vector3f* tangents,
                           dynamic_array<BlendShapeVertex>& vertices, BlendShape& frame, std::uint32_t vertexCount)
{
    // The frame's records are appended, so firstVertex is the array size before the append.
    frame.firstVertex = static_cast<std::uint32_t>(vertices.size());
    vertices.reserve(vertices.size() + vertexCount);
    frame.hasNormals = false;
    frame.hasTangents = false;
    for (std::uint32_t i = 0; i < vertexCount; ++i)
    {
        const bool n = normals != nullptr && Magnitude(normals[i]) > kNegligibleDelta;
        const bool t = tangents != nullptr && Magnitude(tangents[i]) > kNegligibleDelta;
        frame.hasNormals |= n;
        frame.hasTangents |= t;
        // A vertex gets a record when any of its deltas is significant. With 100 vertices of which
        // 7 move, 7 records are appended and vertexCount becomes 7. Because i only increases, the
        // records ascend by index.
        if (t || n || Magnitude(positions[i]) > kNegligibleDelta)
        {
            BlendShapeVertex record;
            record.vertex = positions[i];
            record.normal = normals != nullptr ? normals[i] : Vector3f(0, 0, 0);
            record.tangent = tangents != nullptr ? tangents[i] : Vector3f(0, 0, 0);
            record.index = i;
            vertices.push_back(record);
        }
    }
    // Counts the records appended, not the number of input vertices.
    frame.vertexCount = static_cast<std::uint32_t>(vertices.size()) - frame.firstVertex;
}

void GetBlendShapeVertices(Vector3f* positions, Vector3f* normals, Vector3f* tangents,
                           const dynamic_array<BlendShapeVertex>& vertices, const BlendShape& frame,
                           std::uint32_t vertexCount)
{
    // Clears the outputs first, so vertices without a record read as zero delta.
    for (std::uint32_t v = 0; v < vertexCount; ++v)
    {
        positions[v] = Vector3f(0, 0, 0);
        if (normals != nullptr)
            normals[v] = Vector3f(0, 0, 0);
        if (tangents != nullptr)
            tangents[v] = Vector3f(0, 0, 0);
    }
    const std::size_t end = std::min<std::size_t>(vertices.size(), static_cast<std::size_t>(frame.firstVertex) +
                                                                       frame.vertexCount);
    for (std::size_t i = frame.firstVertex; i < end; ++i)
    {
        const BlendShapeVertex& record = vertices[i];
        // Records naming a vertex beyond the output arrays are skipped.
        if (record.index >= vertexCount)
            continue;
        positions[record.index] = record.vertex;
        // The frame flags gate the copy: when hasNormals is false, the normals stay zero whatever
        // the records hold.
        if (normals != nullptr && frame.hasNormals)
            normals[record.index] = record.normal;
        if (tangents != nullptr && frame.hasTangents)
            tangents[record.index] = record.tangent;
    }
}

void InitializeChannel(const char* name, std::int32_t frameIndex, std::int32_t frameCount, BlendShapeChannel& channel)
{
    channel.SetName(name);
    channel.frameIndex = frameIndex;
    channel.frameCount = frameCount;
}

const char* GetChannelName(const BlendShapeData& data, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= data.channels.size())
        return "";
    return data.channels[static_cast<std::size_t>(index)].name.c_str();
}

int GetChannelIndex(const BlendShapeData& data, const char* name)
{
    for (std::size_t c = 0; c < data.channels.size(); ++c)
        if (std::strcmp(data.channels[c].name.c_str(), name) == 0)
            return static_cast<int>(c);
    return -1;
}

int GetChannelIndex(const BlendShapeData& data, std::uint32_t nameHash)
{
    for (std::size_t c = 0; c < data.channels.size(); ++c)
        if (data.channels[c].nameHash == nameHash)
            return static_cast<int>(c);
    return -1;
}

bool CompareBlendShapeVertexIndex(const BlendShapeVertex& a, const BlendShapeVertex& b)
{
    return a.index < b.index;
}

namespace
{
void AddScaled(std::uint8_t* at, const Vector3f& delta, float weight)
{
    float value[3];
    // Copies through memcpy because the position, normal and tangent inside the byte buffer need
    // not be float-aligned.
    std::memcpy(value, at, sizeof(value));
    value[0] += delta.x * weight;
    value[1] += delta.y * weight;
    value[2] += delta.z * weight;
    std::memcpy(at, value, sizeof(value));
}

// The frame's records that lie inside the record array.
std::size_t FrameEnd(const BlendShape& frame, const dynamic_array<BlendShapeVertex>& vertices)
{
    return std::min<std::size_t>(vertices.size(), static_cast<std::size_t>(frame.firstVertex) + frame.vertexCount);
}
} // namespace

void ApplyBlendShape(const BlendShape& frame, const dynamic_array<BlendShapeVertex>& vertices, float weight,
                     const SkinMeshInfo& info, std::uint8_t* destination)
{
    // Weights of 0.0001 or less, and NaN (whose comparison is false), add nothing. Weights above 1
    // are clamped, so 1.5 acts as 1.
    if (!(weight > 0.0001f))
        return;
    weight = std::min(weight, 1.0f);
    const std::size_t stride = static_cast<std::size_t>(info.inStride);
    // A normal or tangent that does not fit in the vertex is not written.
    const bool normalsFit = info.normalOffset >= 0 && static_cast<std::size_t>(info.normalOffset) + 12 <= stride;
    const bool tangentsFit = info.tangentOffset >= 0 && static_cast<std::size_t>(info.tangentOffset) + 12 <= stride;
    // Tangent deltas are added only together with normal deltas. When tangents cannot be written
    // but normals can, normalsOnly adds just the normals.
    const bool both = info.skinNormals && info.skinTangents && frame.hasNormals && frame.hasTangents && normalsFit &&
                      tangentsFit;
    const bool normalsOnly = !both && info.skinNormals && frame.hasNormals && normalsFit;
    // A stride below 12 bytes cannot hold a position, so nothing is written.
    if (stride < 12)
        return;
    const std::size_t end = FrameEnd(frame, vertices);
    for (std::size_t i = frame.firstVertex; i < end; ++i)
    {
        const BlendShapeVertex& record = vertices[i];
        // Records naming vertices past the buffer are refused at load; never written here.
        if (record.index >= static_cast<std::uint32_t>(std::max(info.vertexCount, 0)))
            continue;
        // Index 5 with a stride of 32 bytes starts at byte 160.
        std::uint8_t* vertex = destination + static_cast<std::size_t>(record.index) * stride;
        AddScaled(vertex, record.vertex, weight);
        if (both || normalsOnly)
            AddScaled(vertex + info.normalOffset, record.normal, weight);
        if (both)
            AddScaled(vertex + info.tangentOffset, record.tangent, weight);
    }
}

void ApplyBlendShapes(const SkinMeshInfo& info, std::uint8_t* destination)
{
    // Negative stride or count copy 0 bytes. Otherwise the destination must hold stride ×
    // vertexCount bytes and starts as the source vertices, so the deltas accumulate onto them.
    const std::size_t bytes = static_cast<std::size_t>(std::max(info.inStride, 0)) *
                              static_cast<std::size_t>(std::max(info.vertexCount, 0));
    std::memcpy(destination, info.inVertices, bytes);
    if (info.blendshapes == nullptr || info.blendshapeWeights == nullptr)
        return;
    const BlendShapeData& data = *info.blendshapes;
    // Weights are indexed by channel, and only channels that both have a weight and exist in the
    // data are applied.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(info.blendshapeCount, 0)),
                                                    data.channels.size());
    for (std::size_t c = 0; c < count; ++c)
        ForEachWeightedFrame(data, data.channels[c], info.blendshapeWeights[c],
                             [&](int frame, float weight)
                             { ApplyBlendShape(data.shapes[static_cast<std::size_t>(frame)], data.vertices, weight, info,
                                               destination); });
}

// Each array holds four vertices by component: x of lanes 0 to 3 at 0 to 3, y at 4 to 7 and z at 8
// to 11. indices gives each lane's vertex number.
void ApplyBlendShapesToVertices(const SkinMeshInfo& info, const std::uint32_t indices[4], float positions[12],
                                float normals[12])
{
    if (info.blendshapes == nullptr || info.blendshapeWeights == nullptr)
        return;
    const BlendShapeData& data = *info.blendshapes;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(info.blendshapeCount, 0)),
                                                    data.channels.size());
    for (std::size_t c = 0; c < count; ++c)
        ForEachWeightedFrame(
            data, data.channels[c], info.blendshapeWeights[c],
            [&](int frameIndex, float weight)
            {
                if (!(weight > 0.0001f))
                    return;
                weight = std::min(weight, 1.0f);
                const BlendShape& frame = data.shapes[static_cast<std::size_t>(frameIndex)];
                const BlendShapeVertex* first = data.vertices.data() + frame.firstVertex;
                const BlendShapeVertex* last = data.vertices.data() + FrameEnd(frame, data.vertices);
                // first lies past last when the frame's firstVertex is beyond the record array.
                if (first > last)
                    return;
                for (int lane = 0; lane < 4; ++lane)
                {
                    BlendShapeVertex key;
                    key.index = indices[lane];
                    // The binary search requires records ascending by index within the frame, as
                    // SetBlendShapeVertices produces them.
                    const BlendShapeVertex* found = std::lower_bound(first, last, key, CompareBlendShapeVertexIndex);
                    if (found == last || found->index != indices[lane])
                        continue;
                    positions[lane] += found->vertex.x * weight;
                    positions[4 + lane] += found->vertex.y * weight;
                    positions[8 + lane] += found->vertex.z * weight;
                    // Only positions and normals are adjusted here; tangents are not.
                    if (info.skinNormals && frame.hasNormals && normals != nullptr)
                    {
                        normals[lane] += found->normal.x * weight;
                        normals[4 + lane] += found->normal.y * weight;
                        normals[8 + lane] += found->normal.z * weight;
                    }
                }
            });
}

// Returns false, with a reason, at the first channel whose first full weight is not positive or
// whose full weights do not strictly ascend. So 0.5 then 1.0 passes, while 1.0 then 1.0 fails.
// Channels whose frame range is empty or out of bounds are skipped, not reported.
bool CheckBlendShapeWeights(const BlendShapeData& data, core::string& reason)
{
    for (std::size_t c = 0; c < data.channels.size(); ++c)
    {
        const BlendShapeChannel& channel = data.channels[c];
        if (channel.frameCount <= 0 || channel.frameIndex < 0 ||
            static_cast<std::size_t>(channel.frameIndex) + static_cast<std::size_t>(channel.frameCount) >
                data.fullWeights.size())
            continue;
        const float* full = data.fullWeights.data() + channel.frameIndex;
        if (!(full[0] > 0.0f))
        {
            reason = Format("blend-shape channel %zu has a first frame of full weight %g", c, full[0]);
            return false;
        }
        for (int f = 1; f < channel.frameCount; ++f)
            if (!(full[f] > full[f - 1]))
            {
                reason = Format("blend-shape channel %zu has frames of full weights %g and %g", c, full[f - 1], full[f]);
                return false;
            }
    }
    return true;
}

void Mesh::SwapBlendShapeData(const BlendShapeData& data)
{
    // Calls UnshareMeshData before the assignment copies the arrays into m_Shapes, and notifies
    // the mesh's users with kDidModifyMesh only afterwards.
    UnshareMeshData();
    m_Shapes = data;
    NotifyObjectUsers(kDidModifyMesh);
}
