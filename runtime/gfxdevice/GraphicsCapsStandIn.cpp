/*
 * Keeps one lazily created record with the same accessor, cleanup and reset as the full record,
 * but with a reduced field set. Post-initialize here only runs the capability-change callbacks,
 * and no path flags are derived.
 */
#include "runtime/gfxdevice/GraphicsCapsStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

GraphicsCaps::GraphicsCaps()
{
    supportsRenderTextureFormat[7] = true;
    supportsRenderTextureFormat[9] = true;
}

void GraphicsCaps::SharedCapsPostInitialize()
{
    GlobalCallbacks::Get().graphicsCapsChanged.Invoke();
}

void GraphicsCaps::ClearMemory()
{
    // Only the five identity texts exist here to free.
    rendererString = core::string();
    vendorString = core::string();
    driverVersionString = core::string();
    fixedVersionString = core::string();
    driverLibraryString = core::string();
}

namespace
{
RuntimeStatic<GraphicsCaps> s_GraphicsCaps(kMemGfxDevice, 16, "GfxDevice", "GraphicsCaps");
} // namespace

void GraphicsCaps::CleanupGraphicsCapsMemory()
{
    if (!s_GraphicsCaps.IsNull())
        s_GraphicsCaps->ClearMemory();
}

GraphicsCaps& GetGraphicsCaps()
{
    if (s_GraphicsCaps.IsNull())
        s_GraphicsCaps.Initialize();
    return *s_GraphicsCaps;
}

void ResetGraphicsCapsStandIn()
{
    GetGraphicsCaps() = GraphicsCaps();
}
