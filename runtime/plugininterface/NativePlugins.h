#pragma once
// The game's native plug-ins: libraries found by name, opened once, their well-known entry
// points looked up, and one record kept per library in load order. Each library receives
// the interface registry when it loads; graphics-device events, render events and requests
// for native audio effect definitions are forwarded to every plug-in that exports the
// matching entry point.
//
// Resolving names to paths is serialised by a mutex (the managed runtime resolves native
// calls from any thread); the registry itself is used on the main thread without a lock.
// Loaded plug-ins stay loaded until UnloadAllPlugins, which the player's shut-down does not
// call.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/plugininterface/IPlenxInterfaces.h"
#include "runtime/plugininterface/RenderingExtensions.h"
#include "runtime/plugininterface/ShaderCompilerExtensions.h"

#include <cstdint>

struct PlenxAudioEffectDefinition;

typedef void (*PlenxPluginLoadFunc)(IPlenxInterfaces* interfaces);
typedef void (*PlenxPluginUnloadFunc)();
typedef void (*PlenxSetGraphicsDeviceFunc)(void* device, std::int32_t renderer, std::int32_t eventType);
typedef void (*PlenxRenderEventFunc)(std::int32_t eventID);
typedef std::int32_t (*PlenxGetAudioEffectDefinitionsFunc)(PlenxAudioEffectDefinition*** definitions);

// The entry points of one library, null where it exports none.
struct PlenxPluginFunctions
{
    PlenxSetGraphicsDeviceFunc setGraphicsDeviceFunc = nullptr;
    PlenxRenderEventFunc renderEventFunc = nullptr;
    PlenxGetAudioEffectDefinitionsFunc getAudioEffectDefinitionsFunc = nullptr;
    PlenxPluginLoadFunc pluginLoadFunc = nullptr;
    PlenxPluginUnloadFunc pluginUnloadFunc = nullptr;
    PlenxRenderingExtEventFunc renderingExtEventFunc = nullptr;
    PlenxRenderingExtQueryFunc renderingExtQueryFunc = nullptr;
    PlenxShaderCompilerExtEventFunc shaderCompilerExtEventFunc = nullptr;
};

class PlenxPluginRegistry
{
public:
    struct Plugin
    {
        void* library;
        PlenxPluginFunctions functions;
    };

    explicit PlenxPluginRegistry(MemLabelId label) : m_Plugins(label) {}

    dynamic_array<Plugin>& GetPlugins() { return m_Plugins; }

private:
    dynamic_array<Plugin> m_Plugins;
};

// Resolves the name (once; later requests reuse the path) and opens the library there,
// registering it. Returns the resolved path when a library was opened, otherwise the name.
// The handle, when asked for, is null unless a library was opened.
core::string FindAndLoadPlenxPlugin(const char* pluginName, void** libraryHandle = nullptr);
// Adds the library once and makes its load-time calls.
void RegisterPlugin(void* library, const PlenxPluginFunctions& functions);
// The symbol's address, or null (missing entry points are not reported).
void* LoadPluginFunction(void* library, const char* name);
// Device creation (event 0) and destruction (event 1): the device-event callbacks, then every
// plug-in's device entry.
void PluginsSetGraphicsDevice(void* device, std::int32_t renderer, std::int32_t eventType);
// Scripts' plug-in events: every plug-in's render entry, inside the real device's plug-in
// bracket. Nothing without a device.
void PluginsRenderMarker(int eventID);
int PluginsGetCount();
// The count the plug-in's definitions entry returns; 0 past the end or without the entry.
int GetAudioEffectDefinitions(int pluginIndex, PlenxAudioEffectDefinition*** definitions);
// Loads the build settings' preloaded plug-ins, each followed by a null-device initialise
// event to every plug-in loaded so far.
void PluginsInitializePreloadedPlugins();
// Unloads every plug-in (its unload entry first) and forgets every resolved path.
void UnloadAllPlugins();
// Connects the plug-ins to the engine: the engine start's list of preloaded plug-ins starts
// the build settings' plug-ins, and the device forwards the scripts' plug-in events to every
// plug-in. The engine start calls it before the settings are loaded; a second call changes
// nothing. Main thread.
void InitializeNativePlugins();
