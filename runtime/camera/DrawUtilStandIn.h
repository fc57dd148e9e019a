#pragma once
// Stand-in for the renderer components' drawing helpers until a camera's frame draws through
// them: the draw and clean-up callbacks of render nodes that carry a MeshRenderingData, and
// the draw of several such nodes, which draws each node alone until batching lands. A draw
// sets the node's world matrix and issues one DrawBuffers of the sub-mesh on the calling
// thread's device. The names stay. Any thread that runs a render loop.

#include "runtime/camera/RenderNode.h"

#include <cstdint>

class RenderNodeQueue;

// Several nodes of one queue drawn together: node index and sub-mesh of each.
struct RenderMultipleData
{
    const std::uint32_t* nodeIndices;
    const std::int32_t* subsetIndices;
    std::uint32_t count;
};

namespace DrawUtil
{
void DrawMeshRawFromNodeQueue(const RenderNodeQueue& queue, std::uint32_t nodeIndex, std::uint32_t channels,
                              int subsetIndex);
// Releases the node's MeshRenderingData (once; the node's data pointer is cleared).
void CleanupDrawMeshRawFromNodeQueue(RenderNodeQueue& queue, std::uint32_t nodeIndex);
} // namespace DrawUtil

void RenderMultipleMeshes(const RenderNodeQueue& queue, const RenderMultipleData& data, std::uint32_t channels);
