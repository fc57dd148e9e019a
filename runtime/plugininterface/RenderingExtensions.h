#pragma once
// Native plug-ins that take part in rendering: each registers an event function (stereo
// eye events, custom blits) and a query function (yes/no questions of the renderer). The
// engine dispatches to them in registration order on the main thread while cameras render;
// custom blits run wherever the graphics device executes its inserted callbacks. Records are
// only appended; the list lives from the ordered start-up to the ordered shut-down.

#include "runtime/containers/DynamicArray.h"

#include <cstdint>

// The parameters of a custom blit, built by the VR layer and passed through unchanged.
struct PlenxRenderingExtCustomBlitParams
{
    void* source;
    std::uint32_t destination;
    std::uint32_t command;
    std::uint32_t commandParam;
    std::uint32_t commandFlags;
};

typedef void (*PlenxRenderingExtEventFunc)(int eventType, void* data);
typedef bool (*PlenxRenderingExtQueryFunc)(int queryType);

// How the answers of several plug-ins to one query combine.
enum RenderingExtQueryMethod : std::int32_t
{
    kRenderingExtQueryNone = 0, // true when no plug-in answered true
    kRenderingExtQueryAny = 1, // true when at least one answered true
    kRenderingExtQueryIgnore = 2, // every plug-in is asked; the result is false
};

struct RenderingExtPluginDesc
{
    void* library;
    PlenxRenderingExtEventFunc event;
    PlenxRenderingExtQueryFunc query;
};

// Appends a record unless both functions are null.
void PlenxRenderingExtRegisterPlugin(void* library, PlenxRenderingExtEventFunc event, PlenxRenderingExtQueryFunc query);
void PluginsIssueRenderingExtEvent(int eventType, void* data);
// Every plug-in with an event function gets the blit as a callback inserted into the current
// graphics device (called with event type 6 and the parameters).
void PluginsIssueRenderingExtCustomBlit(PlenxRenderingExtCustomBlitParams& params);
// False without plug-ins; otherwise the answers combined by the method.
bool PluginsIssueRenderingExtQuery(int queryType, RenderingExtQueryMethod method);
int PlenxRenderingExtPluginsCount();
const dynamic_array<RenderingExtPluginDesc>& GetRenderingExtPlugins();
