/*
 * Implements the queue with only a node array and a page source: AddNodes appends uninitialised
 * nodes, and Cleanup runs each node's clean-up callback, releases its custom properties and shared
 * material data, then empties both the node array and the pages.
 */
#include "runtime/camera/RenderNodeQueueStandIn.h"

#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/shaders/SharedMaterialDataStandIn.h"

RenderNodeQueue::RenderNodeQueue(MemLabelId label) : m_Nodes(label), m_Pages("RenderNodeQueue", label) {}

RenderNodeQueue::~RenderNodeQueue()
{
    Cleanup();
}

std::uint32_t RenderNodeQueue::AddNodes(std::uint32_t count)
{
    const std::uint32_t first = GetNodeCount();
    m_Nodes.resize_uninitialized(first + count, kDoubleOnResize);
    return first;
}

void RenderNodeQueue::Cleanup()
{
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
    {
        RenderNode& node = m_Nodes[i];
        if (node.cleanupCallback != nullptr)
            node.cleanupCallback(*this, i);
        ReleaseNodeReferences(node);
    }
    m_Nodes.clear();
    // The pages are cleared along with the nodes, so every page allocation made for them is gone
    // after Cleanup.
    m_Pages.Clear();
}

void RenderNodeQueue::ReleaseNodeReferences(RenderNode& node)
{
    if (node.customProperties != nullptr)
        node.customProperties->Release();
    node.customProperties = nullptr;
    for (std::int32_t m = 0; m < node.materialCount && node.materials != nullptr; ++m)
        if (node.materials[m].sharedMaterialData != nullptr)
            node.materials[m].sharedMaterialData->Release();
    node.materials = nullptr;
    node.materialCount = 0;
}
