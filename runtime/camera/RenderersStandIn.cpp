#include "runtime/camera/RenderersStandIn.h"

#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/containers/DynamicArray.h"

PLX_IMPLEMENT_CLASS(TrailRenderer, 96, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LineRenderer, 120, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SkinnedMeshRenderer, 137, kClassNoFlags)
PLX_IMPLEMENT_CLASS(BillboardRenderer, 227, kClassIsSealed)

namespace
{
// The bounds update of a stand-in renderer type: its owner's local bounds at the transform.
template <class T>
void StandInBoundsDispatch(void* userData, unsigned, const TransformAccessReadOnly* accesses, const std::uint64_t*,
                           unsigned count)
{
    const BoundsJobData& data = *static_cast<const BoundsJobData*>(userData);
    // Transform i and its access record are matched by index, so only renderers of T's type found
    // on accesses[i] are updated, each with its own local bounds.
    for (unsigned i = 0; i < count; ++i)
        ForEachRendererOfTransform(
            accesses[i], T::kType,
            [&](Renderer& renderer)
            { UpdateRendererTransformInfo(renderer, accesses[i], data, static_cast<T&>(renderer).GetLocalBounds()); });
}
} // namespace

// Defines InitializeClass and CleanupClass for one type, keyed by the type's kType. Without a
// renderer update manager, the type has no bounds dispatch at all.
#define PLX_STAND_IN_RENDERER_CLASS(TYPE)                                                                              \
    void TYPE::InitializeClass()                                                                                       \
    {                                                                                                                  \
        if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())                                            \
            manager->RegisterDispatchUpdate(kType, StandInBoundsDispatch<TYPE>);                                       \
    }                                                                                                                  \
    void TYPE::CleanupClass()                                                                                          \
    {                                                                                                                  \
        if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())                                            \
            manager->UnregisterDispatchUpdate(kType);                                                                  \
    }
PLX_STAND_IN_RENDERER_CLASS(SkinnedMeshRenderer)
PLX_STAND_IN_RENDERER_CLASS(TrailRenderer)
PLX_STAND_IN_RENDERER_CLASS(LineRenderer)
PLX_STAND_IN_RENDERER_CLASS(BillboardRenderer)
#undef PLX_STAND_IN_RENDERER_CLASS

void RecreateSkinnedMeshResources()
{
    // Found again before the reload: unloading one may destroy another.
    dynamic_array<Object*> renderers(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<SkinnedMeshRenderer>(), renderers, true);
    // Every renderer unloads before any reloads, so no reload runs while other renderers still
    // hold their old device resources.
    for (Object* renderer : renderers)
        static_cast<SkinnedMeshRenderer*>(renderer)->UnloadFromGfxDevice();
    renderers.clear();
    // The list is cleared and filled again so that the reload pass works only on objects that
    // still exist after the unload pass.
    Object::FindObjectsOfType(TypeOf<SkinnedMeshRenderer>(), renderers, true);
    for (Object* renderer : renderers)
        static_cast<SkinnedMeshRenderer*>(renderer)->ReloadToGfxDevice();
}
