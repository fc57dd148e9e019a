#pragma once
// Blend shapes on their records: storing a frame's sparse deltas and reading them back,
// channel look-up by name and hash, the rule that turns a channel weight into the weights of
// at most two of its frames, and applying the weighted frames to a copy of the vertices
// (skinning) or to four vertices at a time (particle emission). Application runs in jobs and
// only reads the blend-shape data; everything else runs on the main thread.

#include "runtime/graphics/mesh/BlendShapeData.h"

#include <algorithm>
#include <cstdint>

struct SkinMeshInfo;

// Appends the deltas of one frame longer than 0.00001 (position, normal or tangent) and fills
// the frame; normals and tangents may be null.
void SetBlendShapeVertices(const Vector3f* positions, const Vector3f* normals, const Vector3f* tangents,
                           dynamic_array<BlendShapeVertex>& vertices, BlendShape& frame, std::uint32_t vertexCount);
// Dense per-vertex deltas of one frame (zero where it has no record); outputs of vertexCount
// elements, normals and tangents may be null. Records outside the outputs are left out.
void GetBlendShapeVertices(Vector3f* positions, Vector3f* normals, Vector3f* tangents,
                           const dynamic_array<BlendShapeVertex>& vertices, const BlendShape& frame,
                           std::uint32_t vertexCount);

void InitializeChannel(const char* name, std::int32_t frameIndex, std::int32_t frameCount,
                       BlendShapeChannel& channel);
// "" for an index outside the channels.
const char* GetChannelName(const BlendShapeData& data, int index);
int GetChannelIndex(const BlendShapeData& data, const char* name);
int GetChannelIndex(const BlendShapeData& data, std::uint32_t nameHash);

// Calls apply(frame index, frame weight) for the frames a channel weight selects: nothing at
// or below 0.0001; below the first frame's full weight (or with one frame) the first frame
// scaled; else the bracketing pair, the last frame at full strength above its weight.
template <class Apply>
void ForEachWeightedFrame(const BlendShapeData& data, const BlendShapeChannel& channel, float weight, Apply&& apply);

// Copies the source vertices into destination and adds every weighted channel.
void ApplyBlendShapes(const SkinMeshInfo& info, std::uint8_t* destination);
// Adds one frame at one weight (at most 1; nothing at or below 0.0001) into destination.
void ApplyBlendShape(const BlendShape& frame, const dynamic_array<BlendShapeVertex>& vertices, float weight,
                     const SkinMeshInfo& info, std::uint8_t* destination);
// Four vertices in structure-of-arrays form: positions and normals as four x, four y, four z.
void ApplyBlendShapesToVertices(const SkinMeshInfo& info, const std::uint32_t indices[4], float positions[12],
                                float normals[12]);
bool CompareBlendShapeVertexIndex(const BlendShapeVertex& a, const BlendShapeVertex& b);

// Whether stored blend shapes can be applied safely: each channel's frames have rising full
// weights above 0 (equal weights would divide by zero). The reason when they cannot.
bool CheckBlendShapeWeights(const BlendShapeData& data, core::string& reason);

template <class Apply>
void ForEachWeightedFrame(const BlendShapeData& data, const BlendShapeChannel& channel, float weight, Apply&& apply)
{
    if (!(weight > 0.0001f) || channel.frameCount <= 0 || channel.frameIndex < 0 ||
        static_cast<std::size_t>(channel.frameIndex) + static_cast<std::size_t>(channel.frameCount) >
            std::min(data.shapes.size(), data.fullWeights.size()))
        return;
    const float* full = data.fullWeights.data() + channel.frameIndex;
    const int count = channel.frameCount;
    // Weights that do not rise are refused at load; a record edited since gets nothing.
    if (!(full[0] > 0.0f))
        return;
    if (weight < full[0] || count == 1)
    {
        apply(channel.frameIndex, weight / full[0]);
        return;
    }
    int j = count - 2;
    for (int k = 0; k <= count - 2; ++k)
        if (weight <= full[k + 1])
        {
            j = k;
            break;
        }
    const float a = full[j];
    const float b = full[j + 1];
    if (!(b > a))
        return;
    const float t = (weight - a) / (b - a);
    apply(channel.frameIndex + j, 1.0f - t);
    apply(channel.frameIndex + j + 1, t);
}
