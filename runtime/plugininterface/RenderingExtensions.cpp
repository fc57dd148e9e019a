/*
 * Keeps the list of plug-ins that export rendering-extension entries, and sends events, custom
 * blits and queries to them in registration order. Each registration appends one record, and the
 * list is emptied when the plug-ins are unloaded.
 */
#include "runtime/plugininterface/RenderingExtensions.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
RuntimeStatic<dynamic_array<RenderingExtPluginDesc>, true> s_RenderingExtPlugins(kMemRenderer, 16, "PluginInterface",
                                                                                 "RenderingExtPlugins");
} // namespace

void PlenxRenderingExtRegisterPlugin(void* library, PlenxRenderingExtEventFunc event, PlenxRenderingExtQueryFunc query)
{
    // A library with neither entry is not recorded, so every record has at least one non-null
    // function.
    if (event == nullptr && query == nullptr)
        return;
    s_RenderingExtPlugins->push_back(RenderingExtPluginDesc{library, event, query});
}

void PluginsIssueRenderingExtEvent(int eventType, void* data)
{
    if (s_RenderingExtPlugins.IsNull())
        return;
    // Records that have only a query entry are skipped.
    for (std::size_t i = 0; i < s_RenderingExtPlugins->size(); ++i)
        if (PlenxRenderingExtEventFunc event = (*s_RenderingExtPlugins)[i].event)
            event(eventType, data);
}

// Does nothing without a device. Each event entry is handed to the device with params through
// InsertCustomBlitCallbackAndData instead of being called here.
void PluginsIssueRenderingExtCustomBlit(PlenxRenderingExtCustomBlitParams& params)
{
    if (s_RenderingExtPlugins.IsNull() || !IsGfxDevice())
        return;
    for (std::size_t i = 0; i < s_RenderingExtPlugins->size(); ++i)
        if (PlenxRenderingExtEventFunc event = (*s_RenderingExtPlugins)[i].event)
            GetGfxDevice().InsertCustomBlitCallbackAndData(reinterpret_cast<GfxCustomMarkerDataCallback*>(event),
                                                           params);
}

bool PluginsIssueRenderingExtQuery(int queryType, RenderingExtQueryMethod method)
{
    // An empty list gives false for either method, including kRenderingExtQueryNone.
    if (s_RenderingExtPlugins.IsNull() || s_RenderingExtPlugins->empty())
        return false;
    bool anyTrue = false;
    for (std::size_t i = 0; i < s_RenderingExtPlugins->size(); ++i)
        if (PlenxRenderingExtQueryFunc query = (*s_RenderingExtPlugins)[i].query)
            anyTrue = query(queryType) || anyTrue;
    switch (method)
    {
        case kRenderingExtQueryAny:
            return anyTrue;
        case kRenderingExtQueryNone:
            return !anyTrue;
        default:
            return false;
    }
}

int PlenxRenderingExtPluginsCount()
{
    return s_RenderingExtPlugins.IsNull() ? 0 : static_cast<int>(s_RenderingExtPlugins->size());
}

const dynamic_array<RenderingExtPluginDesc>& GetRenderingExtPlugins()
{
    return *s_RenderingExtPlugins;
}
