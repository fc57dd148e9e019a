/*
 * Implements the renderer base shared by renderer components and intermediate renderers:
 * construction, flag and packed sorting-word accessors, lightmap and probe indices, and the
 * flattening of a renderer into a RenderNode. Flattening runs in three steps that
 * FlattenToRenderQueue calls in order: the common step copies the renderer's block and takes a
 * custom-properties reference, the probe step fills probe data and may rewrite the node's
 * light-probe usage, and the material step fills page-allocated slots with shared-material
 * references. When the material step leaves no slots for a renderer that has materials, the node
 * is dropped and the reference from the first step is released.
 */
#include "runtime/camera/BaseRenderer.h"

#include "runtime/allocator/PerThreadPageAllocator.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/RenderManagerStandIn.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/RenderSettings.h"
#include "runtime/camera/Renderer.h"
#include "runtime/camera/ScriptableCulling.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/graphics/EnlightenSceneMapping.h"
#include "runtime/graphics/LightmapSettingsStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/SharedMaterialData.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/Format.h"

#include <cstring>

namespace
{
// Marks an empty 16-bit lightmap slot; GetLightmapIndexInt turns it into -1, so a stored 65535
// reads back the same as no lightmap.
constexpr std::uint16_t kNoLightmap = 0xFFFF;
// Renderers that are drawn get these after construction: casting shadows, receiving them,
// object motion vectors and being a dynamic occludee.
constexpr std::uint32_t kDefaultFlags = (1u << RendererFlags::kShadowCastingShift) | RendererFlags::kReceiveShadows |
                                        (1u << RendererFlags::kMotionVectorShift) | RendererFlags::kDynamicOccludee;

// Carves count slots from the page allocator, 16-byte aligned; null when the pages are out.
RenderNodeMaterial* AllocateMaterialSlots(PerThreadPageAllocator& allocator, int count)
{
    // The extra 15 bytes leave room to round the returned block's start up to a 16-byte boundary
    // without running past the requested slots.
    const std::uint32_t bytes = static_cast<std::uint32_t>(count) * sizeof(RenderNodeMaterial) + 15u;
    void* block = allocator.Allocate(bytes);
    if (block == nullptr)
        return nullptr;
    // Rounds up to the next multiple of 16. For example, a block at 0x1008 gives 0x1008 + 15 =
    // 0x1017, and masking that gives 0x1010, which uses 8 of the 15 spare bytes.
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(block) + 15u) & ~std::uintptr_t(15);
    return reinterpret_cast<RenderNodeMaterial*>(aligned);
}

// Drops the references held by the first count slots, skipping null ones. The job form calls this
// when it backs out, so slots from the failing one onward are never read.
void ReleaseMaterialSlots(RenderNodeMaterial* slots, int count)
{
    for (int i = 0; i < count; ++i)
        if (slots[i].sharedMaterialData != nullptr)
            slots[i].sharedMaterialData->Release();
}
} // namespace

// Starts with no static batch, the default layering, no custom properties, a lightmap scale of
// (1,1) with offset (0,0) and no lightmap for both types, and -1 as the probe index.
BaseRenderer::BaseRenderer(RendererType type)
{
    m_StaticBatchInfo.firstSubMesh = 0;
    m_StaticBatchInfo.subMeshCount = 0;
    m_GlobalLayeringData.layerAndOrder = GlobalLayeringData::kDefaultLayerAndOrder;
    m_GlobalLayeringData.sortingGroupIDAndOrder = GlobalLayeringData::kNoSortingGroup;
    m_CustomProperties = nullptr;
    for (int i = 0; i < kLightmapTypeCount; ++i)
    {
        m_LightmapST[i] = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
        m_LightmapIndex[i] = kNoLightmap;
    }
    m_LightProbeIndex = -1;
    // Masking keeps the type inside bits 0-5 so it cannot disturb the other flags. kDefaultFlags
    // puts 1 in both two-bit fields, which reads back as kShadowCastingOn and kMotionVectorObject.
    m_RendererFlags = (static_cast<std::uint32_t>(type) & RendererFlags::kTypeMask) | kDefaultFlags;
}

BaseRenderer::~BaseRenderer() = default;

std::int32_t BaseRenderer::AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source)
{
    return FlattenToRenderQueue(queue, source);
}

void BaseRenderer::RendererCullingCallback()
{
    // Without a camera that renders: the identity matrix and no camera.
    ScriptableCullingParameters parameters{};
    // The result of GetScriptableCullingParameters is not checked; the callbacks get whatever
    // parameters holds afterwards.
    if (Camera* camera = RenderManager::GetCurrentCameraPtr())
        (void)GetScriptableCullingParameters(*camera, false, parameters);
    BaseRenderer* renderers[1] = {this};
    const std::uint32_t type = GetRendererType();
    // Types 12 to 15 have no callback list, so this bound keeps the table index in range.
    if (type < static_cast<std::uint32_t>(kRendererTypeCountWithCallbacks))
        GlobalCallbacks::Get().rendererCullingOutputReady[type].Invoke(renderers, std::size_t(1), parameters,
                                                                       parameters.cullingParameters.worldToClipMatrix);
}

void BaseRenderer::RendererBecameVisible()
{
    m_RendererFlags |= RendererFlags::kVisibleInScene;
}

void BaseRenderer::RendererBecameInvisible()
{
    m_RendererFlags &= ~RendererFlags::kVisibleInScene;
}

std::uint32_t BaseRenderer::GetSortingGroupID(unsigned) const
{
    // The word holds the order in its low 12 bits and the ID above them. For example, 0x5003 gives
    // ID 5 and order 3.
    return m_GlobalLayeringData.sortingGroupIDAndOrder >> 12;
}

void BaseRenderer::SetSortingGroupID(unsigned id, unsigned)
{
    // Keeps the order bits and shifts the ID into place; ID bits from 20 upward fall off the
    // 32-bit word.
    m_GlobalLayeringData.sortingGroupIDAndOrder =
        (m_GlobalLayeringData.sortingGroupIDAndOrder & 0xFFFu) | (static_cast<std::uint32_t>(id) << 12);
}

std::uint32_t BaseRenderer::GetSortingGroupOrder(unsigned) const
{
    return m_GlobalLayeringData.sortingGroupIDAndOrder & 0xFFFu;
}

void BaseRenderer::SetSortingGroupOrder(unsigned order, unsigned)
{
    // The order is cut to 12 bits, so 4097 is stored as 1.
    m_GlobalLayeringData.sortingGroupIDAndOrder =
        (m_GlobalLayeringData.sortingGroupIDAndOrder & ~0xFFFu) | (static_cast<std::uint32_t>(order) & 0xFFFu);
}

int BaseRenderer::GetLightmapIndexInt(LightmapType type) const
{
    const std::uint16_t index = m_LightmapIndex[type];
    return index == kNoLightmap ? -1 : static_cast<int>(index);
}

void BaseRenderer::SetLightmapIndexIntNoDirty(int index, LightmapType type)
{
    if (index == -1)
    {
        m_LightmapIndex[type] = kNoLightmap;
        return;
    }
    // Both negatives other than -1 and values above 65535 land here. The index is reset to none
    // instead of being clamped, so a bad index leaves the renderer without a lightmap.
    if (index < 0 || index > 0xFFFF)
    {
        DebugStringToFile(Format("Lightmap index must be less than %d", 0xFFFF), 0, __FILE__, __LINE__, kLogFlagError);
        m_LightmapIndex[type] = kNoLightmap;
        return;
    }
    m_LightmapIndex[type] = static_cast<std::uint16_t>(index);
}

void BaseRenderer::SetExplicitLightProbeIndex(int index)
{
    m_LightProbeIndex = index;
    // The flag follows the sign. A negative index is still stored and later serves
    // FlattenProbeData as the search hint instead of an explicit probe.
    SetFlagBits(RendererFlags::kExplicitLightProbe, index >= 0 ? RendererFlags::kExplicitLightProbe : 0);
}

// ---- Flattening ----------------------------------------------------------------------------

void BaseRenderer::ClearProbes(RenderNode& node)
{
    // Only reflectionProbeIndex[0] is reset; the second index keeps its value.
    node.rendererFlags &= ~(RendererFlags::kReflectionProbeUsageMask | RendererFlags::kLightProbeUsageMask);
    node.lightProbeProxyVolumeHandle = -1;
    node.reflectionProbeIndex[0] = -1;
}

void BaseRenderer::FlattenCommonData(BaseRenderer& renderer, const TransformInfo& info, float lodFade, RenderNode& node)
{
    // Fields outside the copied block are reset here, so nothing the node slot held before
    // survives.
    node.staticBatchRoot = 0;
    node.canvasOrder = 0;
    node.rendererValue = 0;
    node.batchingFlags = 0;
    node.batchKey = 0;
    node.lodMask = 0;
    node.lightProbeProxyVolumeHandle = -1;
    node.reflectionProbeIndex[0] = -1;
    // What later steps fill stays harmless for the queue's clean-up until they do.
    node.materialCount = 0;
    node.materials = nullptr;
    node.rendererData = nullptr;
    node.meshID = 0;
    node.drawCallback = nullptr;
    node.customDrawCallback = nullptr;
    node.drawBatchCallback = nullptr;
    node.cleanupCallback = nullptr;

    std::memcpy(static_cast<void*>(&node.worldMatrix), &renderer.m_TransformInfo, kRendererBlockSize);
    // When the caller passes another TransformInfo, it overwrites only the transform part. The
    // rest of the block stays the renderer's.
    if (&info != &renderer.m_TransformInfo)
        std::memcpy(static_cast<void*>(&node.worldMatrix), &info, sizeof(TransformInfo));

    // This is the pointer just copied in with the block. The node takes its own reference, and
    // FlattenToRenderQueue releases it if it drops the node.
    if (ShaderPropertySheet* properties = node.customProperties)
    {
        properties->AddRef();
        node.customPropertiesHash = properties->GetHash();
        node.customPropertiesLayoutHash = properties->GetLayoutHash();
    }
    else
    {
        node.customPropertiesHash = 0;
        node.customPropertiesLayoutHash = 0;
    }

    node.nodeKind = 0;
    node.lodFade = lodFade;
    node.layer = static_cast<std::uint32_t>(renderer.GetLayer());
    // Only component types 0-10 have a LOD group and an instance ID; other types keep mask 0 and
    // instance ID 0.
    if (IsRendererComponentType(renderer.GetRendererType()))
    {
        const Renderer& component = static_cast<const Renderer&>(renderer);
        unsigned groupIndex = 0;
        unsigned char mask = 0;
        component.GetLODGroupIndexAndMask(&groupIndex, &mask);
        node.lodMask = mask;
        node.instanceID = component.GetInstanceID();
    }
    else
        node.instanceID = 0;
    node.renderer = &renderer;
}

void BaseRenderer::FlattenProbeData(BaseRenderer& renderer, const TransformInfo& info, const LightProbeContext& context,
                                    RenderNode& node)
{
    // The anchor is looked up without loading it, so this works from jobs. An unloaded anchor
    // comes back null, and the position then falls back to the AABB centre.
    const Transform* anchor = PPtrToObjectDontLoadNoThreadCheck(renderer.m_ProbeAnchor);
    FindReflectionProbeFromAnchor(anchor, info.worldAABB, node.reflectionProbeBounds, node.reflectionProbeIndex[0],
                                  node.reflectionProbeIndex[1]);
    node.lightProbeProxyVolumeHandle = GetLightProbeProxyVolumeHandle(renderer);

    std::uint32_t usage =
        (node.rendererFlags & RendererFlags::kLightProbeUsageMask) >> RendererFlags::kLightProbeUsageShift;
    // Proxy-volume usage without a volume handle is downgraded to blend probes and written back
    // into the node's flags, so later readers see the usage that is really applied. The downgraded
    // case goes on to compute coordinates.
    if (node.lightProbeProxyVolumeHandle == -1 && usage == kLightProbeUsageProxyVolume)
    {
        usage = kLightProbeUsageBlendProbes;
        node.rendererFlags = (node.rendererFlags & ~RendererFlags::kLightProbeUsageMask) |
                             (usage << RendererFlags::kLightProbeUsageShift);
    }
    else if (usage == kLightProbeUsageOff || usage == kLightProbeUsageCustomProvided)
        return;

    // With an explicit index, the coordinates come from that index and m_LightProbeIndex is left
    // as the owner set it.
    if ((node.rendererFlags & RendererFlags::kExplicitLightProbe) != 0)
    {
        CalculateExplicitLightProbeCoordinates(renderer.m_LightProbeIndex, node.lightProbeCoords);
        return;
    }
    const Vector3f position = anchor != nullptr ? anchor->GetPosition() : info.worldAABB.m_Center;
    CalculateLightProbeSamplingCoordinates(context, position, renderer.m_LightProbeIndex, node.lightProbeCoords);
    // Writes the tetrahedron it found back to the renderer, which makes it the starting hint for
    // the next search.
    renderer.m_LightProbeIndex = node.lightProbeCoords.tetIndex;
}

template <bool kFromJob>
bool BaseRenderer::FlattenSharedMaterialData(BaseRenderer& renderer, PerThreadPageAllocator& allocator,
                                             RenderNode& node)
{
    // A negative material count is treated as zero.
    const int count = renderer.GetMaterialCount();
    node.materialCount = count > 0 ? count : 0;
    node.materials = nullptr;
    if (count <= 0)
        return true;
    RenderNodeMaterial* slots = AllocateMaterialSlots(allocator, count);
    if (slots == nullptr)
    {
        // Out of pages (logged by the page source): the node draws nothing.
        node.materialCount = 0;
        // When the pages run out, the main-thread form still returns true. Callers detect the
        // failure from materials being null while the count is above zero.
        return !kFromJob;
    }

    for (int i = 0; i < count; ++i)
    {
        const PPtr<Material> reference = renderer.GetMaterial(i);
        RenderNodeMaterial& slot = slots[i];
        if constexpr (!kFromJob)
        {
            // Converting the PPtr here may load the material. A null result uses the default
            // material with render queue -1.
            Material* material = reference;
            if (material == nullptr)
            {
                Material* fallback = Material::GetDefault();
                slot.sharedMaterialData = fallback != nullptr ? fallback->AcquireSharedMaterialData() : nullptr;
                slot.customRenderQueue = -1;
                continue;
            }
            slot.sharedMaterialData = material->AcquireSharedMaterialData();
            slot.customRenderQueue = material->GetCustomRenderQueue();
        }
        else
        {
            // The job form never loads. The default material stands in only for a null reference;
            // a reference that is set but not loaded ends in the back-out below.
            const Material* material = PPtrToObjectDontLoadNoThreadCheck(reference);
            SharedMaterialData* data = nullptr;
            std::int32_t queue = -1;
            if (material != nullptr)
            {
                data = material->AcquireSharedMaterialDataFromJob();
                queue = material->GetCustomRenderQueue();
            }
            else if (reference.IsNull())
            {
                const Material* fallback = Material::GetDefault();
                data = fallback != nullptr ? fallback->AcquireSharedMaterialDataFromJob() : nullptr;
                if (fallback == nullptr)
                {
                    // No default material at all: the slot draws with nothing, as on the main
                    // thread.
                    slot.sharedMaterialData = nullptr;
                    slot.customRenderQueue = -1;
                    continue;
                }
            }
            // Data is also null when the material was found but cannot give its shared data to a
            // job. Only the i slots already filled hold references to release.
            if (data == nullptr)
            {
                // Not loaded, or its shared data is not ready for jobs: the main thread does it.
                ReleaseMaterialSlots(slots, i);
                node.materialCount = 0;
                return false;
            }
            slot.sharedMaterialData = data;
            slot.customRenderQueue = queue;
        }
    }
    // The slots are published only once every one is filled, so a partial array is never visible
    // through the node.
    node.materials = slots;
    return true;
}

// These explicit instantiations match the extern template declarations in the header.
template bool BaseRenderer::FlattenSharedMaterialData<false>(BaseRenderer&, PerThreadPageAllocator&, RenderNode&);
template bool BaseRenderer::FlattenSharedMaterialData<true>(BaseRenderer&, PerThreadPageAllocator&, RenderNode&);

std::int32_t BaseRenderer::FlattenToRenderQueue(RenderNodeQueue& queue, const DeprecatedSourceData& source)
{
    BaseRenderer& renderer = *source.renderer;
    RenderNode& node = queue.GetNode(static_cast<std::uint32_t>(source.nodeIndex));
    FlattenCommonData(renderer, renderer.m_TransformInfo, source.lodFade, node);

    LightProbeContext context;
    context.Init(GetLightmapSettingsPtr(), GetRenderSettingsPtr());
    FlattenProbeData(renderer, renderer.m_TransformInfo, context, node);
    FlattenSharedMaterialData<false>(renderer, *source.pageAllocator, node);
    // This is the out-of-pages case, since the main-thread form reports nothing else.
    if (node.materials == nullptr && renderer.GetMaterialCount() > 0)
    {
        // Out of pages: no node at all (one without its materials would draw nothing and
        // still hold the custom properties' reference).
        if (node.customProperties != nullptr)
            node.customProperties->Release();
        node.customProperties = nullptr;
        return -1;
    }

    // A node from this default path carries no renderer data, callbacks or batching key.
    node.rendererData = nullptr;
    node.drawCallback = nullptr;
    node.customDrawCallback = nullptr;
    node.drawBatchCallback = nullptr;
    node.cleanupCallback = nullptr;
    node.batchingFlags = 0;
    node.batchKey = 0;
    return source.nodeIndex;
}

// A null renderer gets the record's value unchanged. Otherwise the renderer's static batch index
// and realtime lightmap scale-offset are handed to EnlightenSceneMapping.
Vector4f GetDynamicLightmapSTInSystem(const BaseRenderer* renderer, const EnlightenRendererInformation& record)
{
    if (renderer == nullptr)
        return record.dynamicLightmapSTInSystem;
    const EnlightenRendererPlacement placement = {renderer->GetStaticBatchIndex(),
                                                  renderer->GetLightmapST(kDynamicLightmap)};
    return EnlightenSceneMapping::GetDynamicLightmapSTInSystem(placement, record);
}
