/*
 * Draws render nodes whose renderer data is a MeshRenderingData. The sub-mesh buffers and range
 * are extracted for the channels, the node's world matrix is set, and one draw is issued. Clean-up
 * releases that data, and the multi-node draw loops over single draws.
 */
#include "runtime/camera/DrawUtilStandIn.h"

#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/graphics/mesh/MeshRenderingData.h"

void DrawUtil::DrawMeshRawFromNodeQueue(const RenderNodeQueue& queue, std::uint32_t nodeIndex, std::uint32_t channels,
                                        int subsetIndex)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const MeshRenderingData* data = static_cast<const MeshRenderingData*>(node.rendererData);
    // A node whose data was already cleaned up is null here and draws nothing.
    if (data == nullptr)
        return;
    MeshBuffers buffers;
    DrawBuffersRange range;
    // When extraction fails, the device's world matrix is left untouched and nothing is drawn.
    if (!data->ExtractMeshBuffersAndDrawRange(channels, subsetIndex, buffers, range))
        return;
    GfxDevice& device = GetGfxDevice();
    device.SetWorldMatrixAndType(node.worldMatrix, static_cast<TransformType>(node.transformType));
    device.DrawBuffers(buffers.indexBuffer, buffers.vertexStreams, buffers.vertexStreamCount, &range, 1,
                       buffers.vertexDecl, channels);
}

void DrawUtil::CleanupDrawMeshRawFromNodeQueue(RenderNodeQueue& queue, std::uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    if (MeshRenderingData* data = static_cast<MeshRenderingData*>(node.rendererData))
        data->Release();
    // Clearing the pointer turns a second clean-up, or a later draw of this node, into a no-op.
    node.rendererData = nullptr;
}

void RenderMultipleMeshes(const RenderNodeQueue& queue, const RenderMultipleData& data, std::uint32_t channels)
{
    // Both index arrays must hold count entries, with nodeIndices[i] paired with subsetIndices[i].
    for (std::uint32_t i = 0; i < data.count; ++i)
        DrawUtil::DrawMeshRawFromNodeQueue(queue, data.nodeIndices[i], channels, data.subsetIndices[i]);
}
