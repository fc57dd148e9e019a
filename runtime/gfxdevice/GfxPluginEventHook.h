#pragma once
// The native plug-ins' render events as the device forwards them (a script's plug-in
// marker): the plug-in loader (runtime/plugininterface) sets the function when the engine
// starts; main thread. Left null, no plug-in hears the event.

#include <cstdint>

typedef void (*GfxPluginRenderMarkerFunc)(int eventID);

void SetGfxPluginRenderMarker(GfxPluginRenderMarkerFunc function);
GfxPluginRenderMarkerFunc GetGfxPluginRenderMarker();

// The native plug-ins' rendering-extension queries as the device asks them: true when any
// plug-in answers the query true. Set by the plug-in loader with the marker; left null, no
// plug-in answers.
typedef bool (*GfxPluginRenderingExtQueryFunc)(int queryType);

void SetGfxPluginRenderingExtQuery(GfxPluginRenderingExtQueryFunc function);
GfxPluginRenderingExtQueryFunc GetGfxPluginRenderingExtQuery();

// The native plug-ins' device events as a back end sends them (0 initialize, 1 shutdown),
// with the device pointer (null on OpenGL) and the renderer. Set by the plug-in loader with
// the marker; left null, no plug-in hears them.
typedef void (*GfxPluginDeviceEventFunc)(void* device, int renderer, int eventType);

void SetGfxPluginDeviceEvent(GfxPluginDeviceEventFunc function);
GfxPluginDeviceEventFunc GetGfxPluginDeviceEvent();

// The plug-in record of a texture update (32 bytes): the device fills the texture's size,
// format (its GraphicsFormat) and bytes per pixel, the plug-in may leave pixels in texData.
struct PlenxRenderingExtTextureUpdateParams
{
    void* texData;
    std::uint32_t userData;
    std::uint32_t textureID;
    std::uint32_t format;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bpp;
};
static_assert(sizeof(PlenxRenderingExtTextureUpdateParams) == 32, "the plug-in record's size");
