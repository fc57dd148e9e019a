#pragma once
// The renderer's world-space state and the render node: the plain snapshot of one visible
// renderer that render jobs read. A node holds its own references (custom properties, the
// shared material data of its material slots); the queue that owns it releases them when it
// is cleaned up, so a node stays valid after its renderer changed or died. Nodes are copied
// freely.

#include "runtime/camera/LightingStandIn.h"
#include "runtime/geometry/AABB.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"

#include <cstdint>
#include <type_traits>

class BaseRenderer;
class RenderNodeQueue;
class ShaderPropertySheet;
class SharedMaterialData;
struct RenderMultipleData;

// World-space state of a renderer, kept current by the renderer update manager.
struct TransformInfo
{
    Matrix4x4f worldMatrix;
    // The world matrix of the previous frame (motion vectors).
    Matrix4x4f prevWorldMatrix;
    AABB worldAABB;
    AABB localAABB;
    // The scale classification of the world matrix.
    std::int32_t transformType;
};

// Both 0 when the renderer is not statically batched.
struct StaticBatchInfo
{
    std::uint16_t firstSubMesh;
    std::uint16_t subMeshCount;

    static const char* GetTypeString() { return "StaticBatchInfo"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstSubMesh, "firstSubMesh");
        transfer.Transfer(subMeshCount, "subMeshCount");
    }
};

// Copied as one value.
struct GlobalLayeringData
{
    // Sorting layer value + 0x8000 in the high half, sorting order + 0x8000 in the low half:
    // one unsigned comparison sorts by layer, then order.
    std::uint32_t layerAndOrder;
    // Sorting-group id in the high 20 bits (0xFFFFF: none), order within it in the low 12.
    std::uint32_t sortingGroupIDAndOrder;

    static constexpr std::uint32_t kDefaultLayerAndOrder = 0x80008000u;
    static constexpr std::uint32_t kNoSortingGroup = 0xFFFFF000u;
    static constexpr std::uint32_t kNoSortingGroupID = 0xFFFFFu;
};

// One material slot of a node: one reference on the shared data (null only when there is no
// default material either) and the material's custom render queue (-1 for none).
struct RenderNodeMaterial
{
    SharedMaterialData* sharedMaterialData;
    std::int32_t customRenderQueue;
};

typedef void (*RenderNodeDrawCallback)(const RenderNodeQueue& queue, std::uint32_t nodeIndex, std::uint32_t channels,
                                       int subsetIndex);
typedef void (*RenderNodeDrawBatchCallback)(const RenderNodeQueue& queue, const RenderMultipleData& data,
                                            std::uint32_t channels);
typedef void (*RenderNodeCleanupCallback)(RenderNodeQueue& queue, std::uint32_t nodeIndex);

struct RenderNode
{
    // ---- The renderer's block, copied in one piece ----
    alignas(16) Matrix4x4f worldMatrix;
    Matrix4x4f prevWorldMatrix;
    AABB worldAABB;
    AABB localAABB;
    std::int32_t transformType;
    std::uint16_t staticBatchFirstSubMesh;
    std::uint16_t staticBatchSubMeshCount;
    GlobalLayeringData layeringData;
    // One reference held by the node, or null.
    ShaderPropertySheet* customProperties;
    Vector4f lightmapST[2];
    std::uint16_t lightmapIndex[2];
    std::int32_t lightProbeIndex;
    std::uint32_t rendererFlags;

    // ---- Written by flattening ----
    // 0 a renderer node, 1 a projector node.
    std::uint32_t nodeKind;
    std::uint32_t layer;
    std::int32_t materialCount;
    // The geometry that statically batched sub-meshes share; 0 for none.
    std::int32_t staticBatchRoot;
    // 0 (no fade) unless a LOD group cross-fades.
    float lodFade;
    std::uint8_t lodMask;
    std::uint32_t rendererValue;
    std::uint32_t customPropertiesHash;
    std::uint32_t customPropertiesLayoutHash;
    std::int16_t lightProbeProxyVolumeHandle;
    std::uint16_t canvasOrder;
    std::int16_t reflectionProbeIndex[2];
    AABB reflectionProbeBounds;
    LightProbeSamplingCoordinates lightProbeCoords;
    // materialCount entries from the queue's page allocator; null when there are none.
    RenderNodeMaterial* materials;
    // Renderer-kind data from the page allocator; null for the default flattening.
    void* rendererData;
    // The drawn mesh's small identifier (mesh renderers); 0 for none.
    std::uint32_t meshID;
    RenderNodeDrawCallback drawCallback;
    RenderNodeDrawCallback customDrawCallback;
    RenderNodeDrawBatchCallback drawBatchCallback;
    RenderNodeCleanupCallback cleanupCallback;
    // Bit 0 dynamic batching allowed, bit 1 instancing, bit 2 procedural instancing.
    std::uint32_t batchingFlags;
    std::int32_t batchKey;
    // The renderer component's instance ID; 0 for renderers of type above 10.
    std::int32_t instanceID;
    // Main-thread work only.
    BaseRenderer* renderer;
};
static_assert(std::is_standard_layout_v<RenderNode> && std::is_trivially_copyable_v<RenderNode>,
              "render nodes are plain data");
