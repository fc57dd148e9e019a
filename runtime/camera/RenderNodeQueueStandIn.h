#pragma once
// Stand-in for the render-node queue until culling and extraction land: the flat array of a
// camera's render nodes, the page source their material slots and renderer data come from,
// and the clean-up that gives back every reference the nodes hold (custom properties, shared
// material data) after running their clean-up callbacks. Extraction itself (its jobs, the
// main-thread pass, projector nodes) comes with culling. Replaced then; the names stay.
// Nodes are added on the main thread; jobs fill disjoint nodes and carve from their own
// PerThreadPageAllocator over the queue's page source.

#include "runtime/allocator/AtomicPageAllocator.h"
#include "runtime/camera/RenderNode.h"
#include "runtime/containers/DynamicArray.h"

#include <cstdint>

class RenderNodeQueue
{
public:
    explicit RenderNodeQueue(MemLabelId label);
    ~RenderNodeQueue();
    RenderNodeQueue(const RenderNodeQueue&) = delete;
    RenderNodeQueue& operator=(const RenderNodeQueue&) = delete;

    // Appends count uninitialised nodes; the index of the first.
    std::uint32_t AddNodes(std::uint32_t count);
    // Drops the nodes from count on (their references stay with whoever wrote them) or adds
    // uninitialised ones.
    void ResizeNodes(std::uint32_t count) { m_Nodes.resize_uninitialized(count); }
    std::uint32_t GetNodeCount() const { return static_cast<std::uint32_t>(m_Nodes.size()); }
    RenderNode& GetNode(std::uint32_t index) { return m_Nodes[index]; }
    const RenderNode& GetNode(std::uint32_t index) const { return m_Nodes[index]; }
    RenderNode* GetNodes() { return m_Nodes.data(); }
    AtomicPageAllocator& GetPageAllocator() { return m_Pages; }

    // Each node's clean-up callback, then the release of its references; the nodes and the
    // pages are gone afterwards.
    void Cleanup();
    // Gives back the custom properties and shared material data one node holds (for a node
    // dropped before it joins a queue).
    static void ReleaseNodeReferences(RenderNode& node);

private:
    dynamic_array<RenderNode> m_Nodes;
    AtomicPageAllocator m_Pages;
};
