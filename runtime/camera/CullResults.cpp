/*
 * Manages the memory and lifetime of culling results: per-kind visible index lists from the temp
 * job allocator, reference-counted copies of the active lights, a reference-counted shared
 * renderer scene built on first request, and the job fences that write into all of these. Init,
 * which lets Umbra own the static list when a tome is given, runs before InitDynamic, which then
 * leaves that list alone. The destructor completes every fence before it frees anything the jobs
 * may still write.
 */
#include "runtime/camera/CullResults.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/camera/IUmbra.h"
#include "runtime/camera/PerObjectLightCulling.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/camera/RenderSettings.h"
#include "runtime/camera/SharedLightData.h"
#include "runtime/graphics/LightmapSettingsStandIn.h"

#include <algorithm>
#include <cstring>

void InitIndexList(IndexList& list, std::size_t capacity)
{
    // A capacity of zero leaves indices null. Otherwise the buffer is 16-byte aligned and holds
    // capacity entries, and the size starts at 0.
    list.indices = capacity != 0 ? static_cast<std::int32_t*>(malloc_internal(capacity * sizeof(std::int32_t), 16,
                                                                              kMemTempJobAlloc, kAllocateOptionNone,
                                                                              __FILE__, __LINE__))
                                 : nullptr;
    list.size = 0;
    list.reservedSize = static_cast<std::int32_t>(capacity);
}

void DestroyIndexList(IndexList& list)
{
    // The fields are reset after freeing, so a second destroy frees nothing and an Init afterwards
    // starts clean.
    if (list.indices != nullptr)
        free_alloc_internal(list.indices, kMemTempJobAlloc);
    list.indices = nullptr;
    list.size = 0;
    list.reservedSize = 0;
}

void CreateCullingOutput(const RendererCullData* renderers, CullingOutput& output)
{
    // Each node kind gets one list sized by that kind's renderer count, so renderers must point at
    // kCullingNodeKindCount entries.
    for (int kind = 0; kind < kCullingNodeKindCount; ++kind)
        InitIndexList(output.visible[kind], renderers[kind].count);
}

void DestroyCullingOutput(CullingOutput& output)
{
    for (IndexList& list : output.visible)
        DestroyIndexList(list);
}

// ---- Active lights -------------------------------------------------------------------------------

ActiveLights::~ActiveLights()
{
    ReleaseLights();
}

void ActiveLights::ReleaseLights()
{
    for (ActiveLight& light : lights)
        if (light.lightData != nullptr)
            light.lightData->Release();
    lights.clear();
}

void CopyActiveLights(const ActiveLights& source, ActiveLights& destination)
{
    // Without this check, ReleaseLights on the destination would empty the source before it is
    // copied.
    if (&source == &destination)
        return;
    // The destination's old references are dropped first; after the copy, each light data gets one
    // AddRef, so both holders own a reference.
    destination.ReleaseLights();
    destination.lights.assign(source.lights.begin(), source.lights.end());
    destination.hasMainLight = source.hasMainLight;
    destination.numDirLights = source.numDirLights;
    destination.numSpotLights = source.numSpotLights;
    destination.numPointLights = source.numPointLights;
    destination.numOffScreenSpotLights = source.numOffScreenSpotLights;
    destination.numOffScreenPointLights = source.numOffScreenPointLights;
    destination.hasDirShadows = source.hasDirShadows;
    destination.hasShadowmask = source.hasShadowmask;
    destination.hasLocalShadowmask = source.hasLocalShadowmask;
    for (ActiveLight& light : destination.lights)
        if (light.lightData != nullptr)
            light.lightData->AddRef();
}

// ---- The shared renderer scene -----------------------------------------------------------------

SharedRendererScene::~SharedRendererScene()
{
    // The jobs that read the nodes and the lights finish first; the members then go in
    // reverse order: the lights' references, the second queue, the first.
    renderNodeQueue.SyncDependentJobs();
    CompleteFenceInternal(perObjectLights.fence);
}

void SharedRendererScene::Release()
{
    // fetch_sub returns the previous count, so only the call that drops it from 1 to 0 deletes;
    // acq_rel makes the other holders' writes visible before deletion.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The label is copied out because the member is destroyed along with the object during the
    // delete.
    const MemLabelId label = memLabel;
    SharedRendererScene* self = this;
    PLX_DELETE(self, label);
}

// ---- The results -------------------------------------------------------------------------------

CullResults::CullResults()
    : onWillRenderObjectRenderers(kMemTempJobAlloc), localLightFullShadows(kMemDynamicArray),
      shadowedLights(kMemTempJobAlloc), lodDataArray(kMemTempJobAlloc), treeBoundingBoxes(kMemTempJobAlloc),
      combinedDynamicVisibleList(kMemTempJobAlloc), combinedDynamicVisibleBounds(kMemTempJobAlloc),
      lightIndexMap(kMemDynamicArray)
{
    // The per-type renderer lists use the temp job allocator, like most other members.
    for (dynamic_array<BaseRenderer*>& list : renderersByType)
        list.set_memory_label(kMemTempJobAlloc);
}

CullResults::~CullResults()
{
    // Jobs may still be writing the lists and the shared scene, so every fence completes before
    // anything is freed.
    SyncFenceCullResults(*this);
    DestroySharedRendererScene();
    // The Umbra visibility is freed only while the Umbra interface is still available; the pointer
    // is cleared either way.
    if (sceneCullingOutput.umbraVisibility != nullptr)
        if (IUmbra* umbra = GetIUmbra())
            umbra->FreeVisibility(sceneCullingOutput.umbraVisibility, false, kMemTempJobAlloc);
    sceneCullingOutput.umbraVisibility = nullptr;
    // Each shadowed light's caster lists are freed before the scene's own lists.
    for (ShadowedLight& light : shadowedLights)
        DestroyCullingOutput(light.visibleCasters);
    DestroyCullingOutput(sceneCullingOutput);
    if (shadowCullData != nullptr)
        PLX_DELETE(shadowCullData, kMemTempJobAlloc);
}

void CullResults::Init(const Umbra::Tome* tome)
{
    // Only the light counts are reset here; the other active-light fields and the lights
    // themselves are kept.
    activeLights.numDirLights = 0;
    activeLights.numSpotLights = 0;
    activeLights.numPointLights = 0;
    activeLights.numOffScreenSpotLights = 0;
    activeLights.numOffScreenPointLights = 0;
    IUmbra* umbra = GetIUmbra();
    // Without a tome or Umbra, or when a visibility already exists, Init stops here, so a repeated
    // Init keeps the first visibility and its buffer.
    if (tome == nullptr || umbra == nullptr || sceneCullingOutput.umbraVisibility != nullptr)
        return;
    // The kit's visibility writes the static list's buffer.
    const int objects = std::max(0, umbra->GetUmbraObjectCount(tome));
    IndexList& list = sceneCullingOutput.visible[kStaticRenderers];
    DestroyIndexList(list);
    InitIndexList(list, static_cast<std::size_t>(objects));
    sceneCullingOutput.umbraVisibility = umbra->AllocateVisibility(tome, list.indices, kMemTempJobAlloc);
}

void CullResults::InitDynamic(const RendererCullData* renderers)
{
    for (int kind = 0; kind < kCullingNodeKindCount; ++kind)
    {
        // When Umbra owns the static list, replacing it would leave the visibility writing into a
        // freed buffer, so that kind is skipped.
        if (kind == kStaticRenderers && sceneCullingOutput.umbraVisibility != nullptr)
            continue;
        DestroyIndexList(sceneCullingOutput.visible[kind]);
        InitIndexList(sceneCullingOutput.visible[kind], renderers[kind].count);
    }
}

SharedRendererScene* CullResults::GetOrCreateSharedRendererScene()
{
    if (sharedRendererScene != nullptr)
        return sharedRendererScene;
    // Built at most once per results object. The node queue is extracted first because per-object
    // light culling reads it, and the lights' fence completes before the copy because a job writes
    // activeLights.
    sharedRendererScene = PLX_NEW(SharedRendererScene, kMemTempJobAlloc)();
    ExtractRenderNodeQueue(*this, kExtractionAll, sharedRendererScene->renderNodeQueue);
    CompleteFenceInternal(activeLightsFence);
    CopyActiveLights(activeLights, sharedRendererScene->activeLights);
    CullAllPerObjectLights(sceneCullingParameters.renderPath, sharedRendererScene->renderNodeQueue,
                           sharedRendererScene->activeLights, sharedRendererScene->perObjectLights);
    sharedRendererScene->lightProbes.Init(GetLightmapSettingsPtr(), GetRenderSettingsPtr());
    return sharedRendererScene;
}

void CullResults::DestroySharedRendererScene()
{
    if (sharedRendererScene == nullptr)
        return;
    // Release is used rather than delete because other holders may still keep references; the
    // scene is deleted once the last one is dropped.
    sharedRendererScene->Release();
    sharedRendererScene = nullptr;
}

void SyncFenceCullResults(CullResults& results)
{
    JobFence* fences[] = {&results.dynamicCullingFence, &results.occlusionCullingFence,
                          &results.combinedDynamicVisibleFence, &results.activeLightsFence,
                          &results.localLightCullingFence};
    // Empty fences are skipped; each shadowed light's own cull fence is completed too.
    for (JobFence* fence : fences)
        if (!fence->IsEmpty())
            CompleteFenceInternal(*fence);
    for (ShadowedLight& light : results.shadowedLights)
        if (!light.cullFence.IsEmpty())
            CompleteFenceInternal(light.cullFence);
}
