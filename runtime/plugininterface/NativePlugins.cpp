/*
 * Loads native plug-in libraries and fans engine events out to them. FindAndLoadPlenxPlugin
 * resolves a name to a path once, caching it under a mutex, then opens the library with dlopen and
 * looks up its entry points. RegisterPlugin records each library once in s_PluginRegistry and
 * makes its load-time calls. The device hooks that InitializeNativePlugins installs then reach
 * every record through PluginsSetGraphicsDevice and PluginsRenderMarker, while rendering and
 * shader-compiler extension entries go to their own lists. UnloadAllPlugins clears those extension
 * lists first, then closes every library and empties the path cache.
 */
#include "runtime/plugininterface/NativePlugins.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/plugininterface/ApplicationPaths.h"
#include "runtime/plugininterface/PluginInterfaceRegistry.h"
#include "runtime/plugininterface/RenderingExtensions.h"
#include "runtime/plugininterface/ShaderCompilerExtensions.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <dlfcn.h>
#include <map>

namespace
{
// Holds one record per opened library, in load order; only RegisterPlugin appends to it and only
// UnloadAllPlugins clears it.
RuntimeStatic<PlenxPluginRegistry, true> s_PluginRegistry(kMemManager, 16, "NativePlugins", "PluginRegistry");

struct PluginPathNameContainer
{
    // Maps a plug-in name to its resolved path; a name whose resolution found nothing maps to the
    // name itself.
    typedef std::map<core::string, core::string, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, core::string>, kMemManagerId>>
        PathNameMap;

    static RuntimeStatic<PathNameMap> gPathNameMap;
    static Mutex gPathNameMapLock;
};
RuntimeStatic<PluginPathNameContainer::PathNameMap> PluginPathNameContainer::gPathNameMap(kMemManager, 16,
                                                                                         "NativePlugins", "PathNames");
Mutex PluginPathNameContainer::gPathNameMapLock;

bool IsOpenGLFamily(std::int32_t renderer)
{
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x ||
           renderer == kGfxRendererOpenGLCore;
}

// Calls into a plug-in that may use the graphics API from a thread other than the device's
// own need the device's thread ownership for their duration.
class ScopedDeviceOwnership
{
public:
    // Takes ownership only when a device exists and the calling thread is not the real device
    // thread; the destructor releases exactly what was taken.
    ScopedDeviceOwnership() : m_Device(IsGfxDevice() && !IsRealGfxDeviceThread() ? &GetGfxDevice() : nullptr)
    {
        if (m_Device != nullptr)
            m_Device->AcquireThreadOwnership();
    }
    ~ScopedDeviceOwnership()
    {
        if (m_Device != nullptr)
            m_Device->ReleaseThreadOwnership();
    }
    ScopedDeviceOwnership(const ScopedDeviceOwnership&) = delete;
    ScopedDeviceOwnership& operator=(const ScopedDeviceOwnership&) = delete;

private:
    GfxDevice* m_Device;
};

core::string ResolvePluginPath(const char* pluginName)
{
    // Uses the scripting manager's generation, whereas GetMonoPaths reads the boot configuration
    // directly.
    const char* runtimeFolder = ScriptingManager::GetScriptingRuntimeVersion() == 1 ? "MonoBleedingEdge" : "Mono";
    core::string candidate = GetApplicationContentsPath();
    // For plug-in P on the latest generation this yields
    // <contents>/Frameworks/MonoBleedingEdge/VedoZadadIzurora/osx/P.
    for (const char* component : {"Frameworks", runtimeFolder, "VedoZadadIzurora", "osx", pluginName})
        candidate = AppendPathName(candidate, core::string(component));
    core::string resolved = !candidate.empty() && IsFileCreated(candidate) ? candidate : core::string(pluginName);
    // When the runtime folder has no such file, the plug-in bundle is tried; it returns the name
    // again when it also finds nothing.
    if (resolved == pluginName)
        resolved = FindPluginExecutable(core::string(pluginName));
    return resolved;
}

void SendNullDeviceInitializeToPlugins()
{
    PluginsSetGraphicsDevice(nullptr, kGfxRendererNull, kPlenxGfxDeviceEventInitialize);
}
} // namespace

void* LoadPluginFunction(void* library, const char* name)
{
    return library == nullptr ? nullptr : dlsym(library, name);
}

core::string FindAndLoadPlenxPlugin(const char* pluginName, void** libraryHandle)
{
    core::string resolved;
    {
        // The lock covers only the cache; dlopen and the plug-in's load entries run outside it.
        Mutex::AutoLock lock(PluginPathNameContainer::gPathNameMapLock);
        // Cleared first so that every early return leaves the handle null.
        if (libraryHandle != nullptr)
            *libraryHandle = nullptr;
        PluginPathNameContainer::PathNameMap& paths = *PluginPathNameContainer::gPathNameMap;
        const core::string name(pluginName);
        auto found = paths.find(name);
        // A miss resolves and caches the path, a failed one cached as the name, so each name
        // touches the file system once until UnloadAllPlugins.
        if (found == paths.end())
            found = paths.emplace(name, ResolvePluginPath(pluginName)).first;
        resolved = found->second;
    }
    // A result equal to the name means no file was found, so nothing is opened and the name comes
    // back.
    if (resolved.empty() || resolved == pluginName)
        return resolved;

    // RTLD_NOW binds every symbol at open time, so unresolved dependencies fail here rather than
    // at a later call.
    void* library = dlopen(resolved.c_str(), RTLD_NOW);
    if (library == nullptr)
    {
        const char* error = dlerror();
        WarningString(Format("Plugins: Couldn't open %s, error: %s", resolved.c_str(), error != nullptr ? error : ""));
        // The cached path remains, so the next request for this name tries dlopen again on the
        // same path.
        return core::string(pluginName);
    }

    // Each entry stays null when the library does not export it; RegisterPlugin and the
    // dispatchers skip null entries.
    PlenxPluginFunctions functions;
    functions.setGraphicsDeviceFunc =
        reinterpret_cast<PlenxSetGraphicsDeviceFunc>(LoadPluginFunction(library, "PlenxSetGraphicsDevice"));
    functions.renderEventFunc = reinterpret_cast<PlenxRenderEventFunc>(LoadPluginFunction(library, "PlenxRenderEvent"));
    functions.getAudioEffectDefinitionsFunc = reinterpret_cast<PlenxGetAudioEffectDefinitionsFunc>(
        LoadPluginFunction(library, "PlenxGetAudioEffectDefinitions"));
    functions.pluginLoadFunc = reinterpret_cast<PlenxPluginLoadFunc>(LoadPluginFunction(library, "PlenxPluginLoad"));
    functions.pluginUnloadFunc =
        reinterpret_cast<PlenxPluginUnloadFunc>(LoadPluginFunction(library, "PlenxPluginUnload"));
    functions.renderingExtEventFunc =
        reinterpret_cast<PlenxRenderingExtEventFunc>(LoadPluginFunction(library, "PlenxRenderingExtEvent"));
    functions.renderingExtQueryFunc =
        reinterpret_cast<PlenxRenderingExtQueryFunc>(LoadPluginFunction(library, "PlenxRenderingExtQuery"));
    functions.shaderCompilerExtEventFunc =
        reinterpret_cast<PlenxShaderCompilerExtEventFunc>(LoadPluginFunction(library, "PlenxShaderCompilerExtEvent"));
    RegisterPlugin(library, functions);
    if (libraryHandle != nullptr)
        *libraryHandle = library;
    return resolved;
}

void RegisterPlugin(void* library, const PlenxPluginFunctions& functions)
{
    dynamic_array<PlenxPluginRegistry::Plugin>& plugins = s_PluginRegistry->GetPlugins();
    // dlopen returns the same handle for a library that is already open, so loading one path again
    // skips registration and its load entries.
    for (const PlenxPluginRegistry::Plugin& plugin : plugins)
        if (plugin.library == library)
            return;
    // Appended before the load entry runs, so the plug-in is already in the registry if its load
    // entry triggers device events or further loads.
    plugins.push_back(PlenxPluginRegistry::Plugin{library, functions});

    if (functions.pluginLoadFunc != nullptr)
    {
        ScopedDeviceOwnership ownership;
        functions.pluginLoadFunc(&GetPlenxInterfaces());
        // The plug-in may have changed OpenGL state behind the device's trackers.
        if (IsGfxDevice() && IsOpenGLFamily(GetGfxDevice().GetRenderer()))
            GetGfxDevice().InvalidateState();
    }
    // Device events only reach plug-ins already registered, so a plug-in loaded after the device
    // was created gets its initialize event here.
    if (IsGfxDevice() && functions.setGraphicsDeviceFunc != nullptr)
    {
        ScopedDeviceOwnership ownership;
        GfxDevice& device = GetGfxDevice();
        functions.setGraphicsDeviceFunc(device.GetNativeGfxDevice(), device.GetRenderer(),
                                        kPlenxGfxDeviceEventInitialize);
    }
    if (functions.renderingExtEventFunc != nullptr || functions.renderingExtQueryFunc != nullptr)
        PlenxRenderingExtRegisterPlugin(library, functions.renderingExtEventFunc, functions.renderingExtQueryFunc);
    if (functions.shaderCompilerExtEventFunc != nullptr)
        PlenxShaderExtRegisterPlugin(library, functions.shaderCompilerExtEventFunc);
}

void PluginsSetGraphicsDevice(void* device, std::int32_t renderer, std::int32_t eventType)
{
    // Stored before any callback runs, so a plug-in calling GetRenderer during the initialize
    // event sees the new renderer; other events leave it unchanged.
    if (eventType == kPlenxGfxDeviceEventInitialize)
        SetPluginsRenderer(renderer);
    // Callbacks registered through the graphics table run even when no plug-in registry exists
    // yet.
    GlobalCallbacks::Get().deviceEvent.Invoke(eventType);
    if (s_PluginRegistry.IsNull())
        return;
    dynamic_array<PlenxPluginRegistry::Plugin>& plugins = s_PluginRegistry->GetPlugins();
    // By index: a plug-in's device entry may load another plug-in.
    for (std::size_t i = 0; i < plugins.size(); ++i)
        if (PlenxSetGraphicsDeviceFunc function = plugins[i].functions.setGraphicsDeviceFunc)
            function(device, renderer, eventType);
}

void PluginsRenderMarker(int eventID)
{
    if (!IsGfxDevice() || s_PluginRegistry.IsNull())
        return;
    dynamic_array<PlenxPluginRegistry::Plugin>& plugins = s_PluginRegistry->GetPlugins();
    for (std::size_t i = 0; i < plugins.size(); ++i)
    {
        PlenxRenderEventFunc function = plugins[i].functions.renderEventFunc;
        if (function == nullptr)
            continue;
        // Each render entry is bracketed on its own by the real device's BeforePluginRender and
        // AfterPluginRender, even when several plug-ins export one.
        GfxDevice& device = GetRealGfxDevice();
        device.BeforePluginRender();
        function(eventID);
        device.AfterPluginRender();
    }
}

int PluginsGetCount()
{
    return s_PluginRegistry.IsNull() ? 0 : static_cast<int>(s_PluginRegistry->GetPlugins().size());
}

int GetAudioEffectDefinitions(int pluginIndex, PlenxAudioEffectDefinition*** definitions)
{
    // PluginsGetCount is 0 without a registry, so the registry below is only dereferenced when it
    // exists.
    if (pluginIndex < 0 || pluginIndex >= PluginsGetCount())
        return 0;
    PlenxGetAudioEffectDefinitionsFunc function =
        s_PluginRegistry->GetPlugins()[pluginIndex].functions.getAudioEffectDefinitionsFunc;
    return function == nullptr ? 0 : function(definitions);
}

void PluginsInitializePreloadedPlugins()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr)
        return;
    // By index, on a copy of each name: a plug-in's load may touch the build settings.
    for (std::size_t i = 0; i < settings->preloadedPlugins.size(); ++i)
    {
        const core::string name = settings->preloadedPlugins[i];
        (void)FindAndLoadPlenxPlugin(name.c_str());
        // The null-device initialize goes to every plug-in loaded so far and resets the plug-ins'
        // renderer to the null kind. With preloaded A then B, A receives it twice and B once.
        SendNullDeviceInitializeToPlugins();
    }
}

void UnloadAllPlugins()
{
    // The extension lists hold function pointers into the libraries closed below.
    ClearRenderingExtPlugins();
    ClearShaderExtPlugins();
    if (!s_PluginRegistry.IsNull())
    {
        dynamic_array<PlenxPluginRegistry::Plugin>& plugins = s_PluginRegistry->GetPlugins();
        for (std::size_t i = 0; i < plugins.size(); ++i)
        {
            // The unload entry runs while the library is still open; dlclose follows it.
            if (plugins[i].functions.pluginUnloadFunc != nullptr)
                plugins[i].functions.pluginUnloadFunc();
            dlclose(plugins[i].library);
        }
        plugins.clear();
    }
    Mutex::AutoLock lock(PluginPathNameContainer::gPathNameMapLock);
    // Clearing the paths makes the next FindAndLoadPlenxPlugin resolve each name again, including
    // names that failed before.
    if (!PluginPathNameContainer::gPathNameMap.IsNull())
        PluginPathNameContainer::gPathNameMap->clear();
}

void InitializeNativePlugins()
{
    // A named static function has one address, so IsRegistered recognises it on a second call and
    // the list holds it only once.
    struct initializedPreloadedPluginsRegistrator
    {
        static void Forward() { PluginsInitializePreloadedPlugins(); }
    };
    auto& list = GlobalCallbacks::Get().initializedPreloadedPlugins;
    if (!list.IsRegistered(&initializedPreloadedPluginsRegistrator::Forward))
        list.Register(&initializedPreloadedPluginsRegistrator::Forward);
    // From here on the device routes the scripts' plug-in events, device events and
    // rendering-extension queries to the functions above.
    SetGfxPluginRenderMarker(PluginsRenderMarker);
    SetGfxPluginDeviceEvent([](void* device, int renderer, int eventType) {
        PluginsSetGraphicsDevice(device, renderer, eventType);
    });
    // The device's query hook asks whether any rendering-extension plug-in answers true.
    SetGfxPluginRenderingExtQuery(
        [](int queryType) { return PluginsIssueRenderingExtQuery(queryType, kRenderingExtQueryAny); });
}
