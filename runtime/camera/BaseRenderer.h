#pragma once
// BaseRenderer: the state every drawable thing shares (renderer components and the one-frame
// intermediate renderers), and its flattening into RenderNodes, the self-contained snapshots
// that render jobs read without touching the renderer again.
//
// The renderer's transform info, static-batch info, sorting data, custom properties, lightmap
// data, light-probe index and flags form one block (BaseRendererData, after the transform
// stamp) whose layout is the first part of a RenderNode: flattening copies it in one piece.
// The static_asserts below keep the two layouts equal.
//
// Flattening runs in jobs (the common and probe steps, the job form of the material step) and
// on the main thread (the main-thread material step and FlattenToRenderQueue); job forms only
// read the renderer, take references with atomic increments and look objects up without
// loading them. Everything else is main thread only.

#include "runtime/baseclasses/PPtr.h"
#include "runtime/camera/LightingStandIn.h"
#include "runtime/camera/RenderNode.h"
#include "runtime/geometry/AABB.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"

#include <cstddef>
#include <cstdint>

class GameObject;
class Material;
class PerThreadPageAllocator;
class RenderNodeQueue;
class ShaderPropertySheet;
class Transform;

// The renderer kind in bits 0-5 of the flags; indexes every per-type table.
enum RendererType : std::int32_t
{
    kRendererUnknown = 0,
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererSprite = 3,
    kRendererTilemap = 4,
    kRendererLegacyParticle = 5,
    kRendererTrail = 6,
    kRendererLine = 7,
    kRendererParticleSystem = 8,
    kRendererBillboard = 9,
    kRendererSpriteMask = 10,
    kRendererIntermediate = 11,
    // Types 0 to 11 have culling callback lists; the node preparation table has 16 entries.
    kRendererTypeCountWithCallbacks = 12,
    kRendererTypeTableSize = 16,
};
// Types 0 to 10 are renderer components.
inline bool IsRendererComponentType(std::uint32_t type)
{
    return type <= static_cast<std::uint32_t>(kRendererSpriteMask);
}

enum LightmapType : std::int32_t
{
    kStaticLightmap = 0,
    kDynamicLightmap = 1,
    kLightmapTypeCount = 2,
};

enum ShadowCastingMode : std::int32_t
{
    kShadowCastingOff = 0,
    kShadowCastingOn = 1,
    kShadowCastingTwoSided = 2,
    kShadowCastingShadowsOnly = 3,
};

enum MotionVectorGenerationMode : std::int32_t
{
    kMotionVectorCamera = 0,
    kMotionVectorObject = 1,
    kMotionVectorForceNoMotion = 2,
};

enum LightProbeUsage : std::int32_t
{
    kLightProbeUsageOff = 0,
    kLightProbeUsageBlendProbes = 1,
    kLightProbeUsageProxyVolume = 2,
    kLightProbeUsageCustomProvided = 3,
};

// The renderer's flag word (24 bits used).
namespace RendererFlags
{
inline constexpr std::uint32_t kTypeMask = 0x3Fu;
inline constexpr int kShadowCastingShift = 6;
inline constexpr std::uint32_t kShadowCastingMask = 3u << kShadowCastingShift;
inline constexpr std::uint32_t kReceiveShadows = 1u << 8;
inline constexpr int kMotionVectorShift = 10;
inline constexpr std::uint32_t kMotionVectorMask = 3u << kMotionVectorShift;
inline constexpr std::uint32_t kVisibleInScene = 1u << 12;
inline constexpr std::uint32_t kExplicitLightProbe = 1u << 13;
inline constexpr int kReflectionProbeUsageShift = 14;
inline constexpr std::uint32_t kReflectionProbeUsageMask = 3u << kReflectionProbeUsageShift;
inline constexpr int kLightProbeUsageShift = 16;
inline constexpr std::uint32_t kLightProbeUsageMask = 3u << kLightProbeUsageShift;
inline constexpr std::uint32_t kDynamicOccludee = 1u << 18;
inline constexpr std::uint32_t kUsedBits = 0xFFFFFFu;
} // namespace RendererFlags

// The argument block of AddAsRenderNode.
struct DeprecatedSourceData
{
    BaseRenderer* renderer;
    float lodFade;
    std::int32_t nodeIndex;
    PerThreadPageAllocator* pageAllocator;
};

// Fields 1 to 9 of the renderer base. Standard layout, so the block's offsets can be checked
// against the node's.
struct BaseRendererData
{
    // Frame stamp of the last transform update; -1 once a renderer component enters the scene.
    std::int32_t m_TransformUpdateFrame;
    // From here to m_RendererFlags: the block flattening copies into a node (aligned as the
    // node's first field is).
    alignas(16) TransformInfo m_TransformInfo;
    StaticBatchInfo m_StaticBatchInfo;
    GlobalLayeringData m_GlobalLayeringData;
    // Per-renderer shader property overrides, one counted reference, or null.
    ShaderPropertySheet* m_CustomProperties;
    Vector4f m_LightmapST[kLightmapTypeCount];
    std::uint16_t m_LightmapIndex[kLightmapTypeCount];
    // With kExplicitLightProbe clear: the tetrahedron found last time (a search hint); set:
    // the explicit probe index the owner gave.
    std::int32_t m_LightProbeIndex;
    std::uint32_t m_RendererFlags;
};

// The node's first fields are the renderer's block, field by field, at the same distances.
#define PLX_CHECK_BLOCK_FIELD(NODE_FIELD, RENDERER_FIELD)                                                              \
    static_assert(offsetof(RenderNode, NODE_FIELD) - offsetof(RenderNode, worldMatrix) ==                              \
                      offsetof(BaseRendererData, RENDERER_FIELD) - offsetof(BaseRendererData, m_TransformInfo),        \
                  "the renderer's block and the node's first fields must match")
PLX_CHECK_BLOCK_FIELD(prevWorldMatrix, m_TransformInfo.prevWorldMatrix);
PLX_CHECK_BLOCK_FIELD(worldAABB, m_TransformInfo.worldAABB);
PLX_CHECK_BLOCK_FIELD(localAABB, m_TransformInfo.localAABB);
PLX_CHECK_BLOCK_FIELD(transformType, m_TransformInfo.transformType);
PLX_CHECK_BLOCK_FIELD(staticBatchFirstSubMesh, m_StaticBatchInfo.firstSubMesh);
PLX_CHECK_BLOCK_FIELD(staticBatchSubMeshCount, m_StaticBatchInfo.subMeshCount);
PLX_CHECK_BLOCK_FIELD(layeringData, m_GlobalLayeringData);
PLX_CHECK_BLOCK_FIELD(customProperties, m_CustomProperties);
PLX_CHECK_BLOCK_FIELD(lightmapST, m_LightmapST);
PLX_CHECK_BLOCK_FIELD(lightmapIndex, m_LightmapIndex);
PLX_CHECK_BLOCK_FIELD(lightProbeIndex, m_LightProbeIndex);
PLX_CHECK_BLOCK_FIELD(rendererFlags, m_RendererFlags);
#undef PLX_CHECK_BLOCK_FIELD
inline constexpr std::size_t kRendererBlockSize =
    offsetof(BaseRendererData, m_RendererFlags) + sizeof(std::uint32_t) - offsetof(BaseRendererData, m_TransformInfo);
static_assert(offsetof(RenderNode, rendererFlags) + sizeof(std::uint32_t) - offsetof(RenderNode, worldMatrix) ==
                  kRendererBlockSize,
              "the copied block ends at the flags in both");

class BaseRenderer : protected BaseRendererData
{
public:
    explicit BaseRenderer(RendererType type);
    virtual ~BaseRenderer();
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    // ---- Virtual operations, in slot order ----
    // The node index written, or -1. Default: FlattenToRenderQueue.
    virtual std::int32_t AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source);
    // Runs the culling-output callbacks of this renderer's type for this renderer alone.
    virtual void RendererCullingCallback();
    virtual void RendererBecameVisible();
    virtual void RendererBecameInvisible();
    virtual int GetLayer() const = 0;
    virtual int GetMaterialCount() const = 0;
    virtual PPtr<Material> GetMaterial(int index) const = 0;
    virtual int GetSubsetIndex(int index) const { return index; }
    virtual int GetStaticBatchIndex() const { return 0; }
    virtual void UpdatePreviousFrameData() { m_TransformInfo.prevWorldMatrix = m_TransformInfo.worldMatrix; }
    virtual int GetRenderNodeCount() const { return 1; }
    // The unsigned argument of these selects a node of a renderer that makes several; the
    // defaults ignore it.
    virtual std::uint32_t GetSortingGroupID(unsigned) const;
    virtual void SetSortingGroupID(unsigned id, unsigned);
    virtual std::uint32_t GetSortingGroupOrder(unsigned) const;
    virtual void SetSortingGroupOrder(unsigned order, unsigned);
    virtual GlobalLayeringData GetGlobalLayeringData(unsigned) const { return m_GlobalLayeringData; }
    virtual void SetGlobalLayeringData(GlobalLayeringData data, unsigned) { m_GlobalLayeringData = data; }

    // ---- Fields ----
    RendererType GetRendererType() const
    {
        return static_cast<RendererType>(m_RendererFlags & RendererFlags::kTypeMask);
    }
    std::uint32_t GetRendererFlags() const { return m_RendererFlags; }
    std::int32_t GetTransformUpdateFrame() const { return m_TransformUpdateFrame; }
    void SetTransformUpdateFrame(std::int32_t frame) { m_TransformUpdateFrame = frame; }
    TransformInfo& GetWritableTransformInfo() { return m_TransformInfo; }
    const TransformInfo& GetTransformInfo() const { return m_TransformInfo; }
    const StaticBatchInfo& GetStaticBatchInfo() const { return m_StaticBatchInfo; }
    ShaderPropertySheet* GetCustomPropertiesPtr() const { return m_CustomProperties; }

    // The stored index, 0xFFFF read as -1.
    int GetLightmapIndexInt(LightmapType type) const;
    // -1 stores none; 0 to 65535 are stored as they are (65535 then reads back as -1); any
    // other value stores none and logs "Lightmap index must be less than 65535".
    void SetLightmapIndexIntNoDirty(int index, LightmapType type);
    const Vector4f& GetLightmapST(LightmapType type) const { return m_LightmapST[type]; }
    void SetLightmapSTNoDirty(const Vector4f& st, LightmapType type) { m_LightmapST[type] = st; }
    int GetLightProbeIndex() const { return m_LightProbeIndex; }
    // An explicit probe index given by the owner: sets flag bit 13 (a negative index clears it).
    void SetExplicitLightProbeIndex(int index);

    ShadowCastingMode GetShadowCastingMode() const
    {
        return static_cast<ShadowCastingMode>((m_RendererFlags & RendererFlags::kShadowCastingMask) >>
                                              RendererFlags::kShadowCastingShift);
    }
    bool GetReceiveShadows() const { return (m_RendererFlags & RendererFlags::kReceiveShadows) != 0; }
    MotionVectorGenerationMode GetMotionVectorGenerationMode() const
    {
        return static_cast<MotionVectorGenerationMode>((m_RendererFlags & RendererFlags::kMotionVectorMask) >>
                                                       RendererFlags::kMotionVectorShift);
    }
    int GetReflectionProbeUsage() const
    {
        return static_cast<int>((m_RendererFlags & RendererFlags::kReflectionProbeUsageMask) >>
                                RendererFlags::kReflectionProbeUsageShift);
    }
    LightProbeUsage GetLightProbeUsage() const
    {
        return static_cast<LightProbeUsage>((m_RendererFlags & RendererFlags::kLightProbeUsageMask) >>
                                            RendererFlags::kLightProbeUsageShift);
    }
    bool GetIsDynamicOccludee() const { return (m_RendererFlags & RendererFlags::kDynamicOccludee) != 0; }
    bool IsVisibleFlagSet() const { return (m_RendererFlags & RendererFlags::kVisibleInScene) != 0; }
    void SetReceiveShadowsFlag(bool value)
    {
        SetFlagBits(RendererFlags::kReceiveShadows, value ? RendererFlags::kReceiveShadows : 0);
    }
    void SetReflectionProbeUsage(int usage)
    {
        SetFlagBits(RendererFlags::kReflectionProbeUsageMask, (static_cast<std::uint32_t>(usage) & 3u)
                                                                  << RendererFlags::kReflectionProbeUsageShift);
    }
    void SetLightProbeUsage(LightProbeUsage usage)
    {
        SetFlagBits(RendererFlags::kLightProbeUsageMask, (static_cast<std::uint32_t>(usage) & 3u)
                                                             << RendererFlags::kLightProbeUsageShift);
    }

    const PPtr<GameObject>& GetLightProbeVolumeOverride() const { return m_LightProbeVolumeOverride; }
    void SetLightProbeVolumeOverride(const PPtr<GameObject>& value) { m_LightProbeVolumeOverride = value; }
    const PPtr<Transform>& GetProbeAnchor() const { return m_ProbeAnchor; }
    void SetProbeAnchor(const PPtr<Transform>& value) { m_ProbeAnchor = value; }

    // ---- Flattening ----
    // Clears the node's reflection- and light-probe usage, its proxy-volume handle and first
    // reflection probe.
    static void ClearProbes(RenderNode& node);
    static void FlattenCommonData(BaseRenderer& renderer, const TransformInfo& info, float lodFade, RenderNode& node);
    static void FlattenProbeData(BaseRenderer& renderer, const TransformInfo& info, const LightProbeContext& context,
                                 RenderNode& node);
    // kFromJob false: main thread, may load materials, always true. True: the job form, false
    // (with no reference left behind) when a material is not loaded or its shared data cannot
    // be read from a job.
    template <bool kFromJob>
    static bool FlattenSharedMaterialData(BaseRenderer& renderer, PerThreadPageAllocator& allocator, RenderNode& node);
    // The default AddAsRenderNode, main thread.
    static std::int32_t FlattenToRenderQueue(RenderNodeQueue& queue, const DeprecatedSourceData& source);

protected:
    void SetFlagBits(std::uint32_t mask, std::uint32_t bits)
    {
        m_RendererFlags = (m_RendererFlags & ~mask) | (bits & mask);
    }
    PPtr<GameObject> m_LightProbeVolumeOverride;
    PPtr<Transform> m_ProbeAnchor;
};

struct EnlightenRendererInformation;
// The GI record's realtime-lightmap UV placement for the renderer: unchanged without a static
// batch, else corrected by the renderer's own realtime scale and offset; null renderers get
// the record's.
Vector4f GetDynamicLightmapSTInSystem(const BaseRenderer* renderer, const EnlightenRendererInformation& record);

extern template bool BaseRenderer::FlattenSharedMaterialData<false>(BaseRenderer&, PerThreadPageAllocator&,
                                                                    RenderNode&);
extern template bool BaseRenderer::FlattenSharedMaterialData<true>(BaseRenderer&, PerThreadPageAllocator&, RenderNode&);
