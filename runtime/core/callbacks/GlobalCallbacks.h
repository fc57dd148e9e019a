#pragma once
// The engine-wide event lists: code of many subsystems learns of events of the player's
// life (the graphics device is up, a scene was loaded, the player pauses or quits, a
// message was logged) without the code that raises the event knowing who listens.
// Modules add their functions while they initialise and remove them while they clean up;
// the owner of an event invokes its list at the moment the event happens.
//
// One record of 61 lists of at most kMaxCallback entries each, in a fixed order, in
// constant-initialised static storage: it exists before any start-up code runs and is
// never resized or destroyed. The lists are used on the main thread, except the
// loading-thread list (raised on the loading thread) and the log-message list, which any
// thread that logs invokes and which therefore carries its own lock.
//
// A function registered into a named list is a small forwarder, <listName>Registrator::
// Forward, defined inside the registering function and removed again at clean-up.

#include "runtime/core/callbacks/CallbackArray.h"
#include "runtime/core/callbacks/ThreadSafeCallbackArray.h"
#include "runtime/logging/LogAssert.h"

#include <cstddef>
#include <cstdint>

class ActiveLights;
class AwakeFromLoadQueue;
class BaseRenderer;
class Camera;
class CullResults;
class GameObject;
class Matrix4x4f;
class MonoScriptCache;
class PlenxScene;
struct GarbageCollectorThreadState;
struct IndexList;
struct LocalLightCullingParameters;
struct RendererCullData;
struct ScriptableCullingParameters;

// Renderer types that report their culling output: one list each.
inline constexpr int kRendererTypeCount = 12;

typedef void (*LogMessageCallback)(const DebugStringToFileData& data, LogType type, bool isMainThread);
typedef void (*LogMessageCallbackWithUserData)(void* userData, const DebugStringToFileData& data, LogType type,
                                               bool isMainThread);
typedef ThreadSafeCallbackArray<LogMessageCallback, LogMessageCallbackWithUserData> LogMessageCallbackArray;

typedef void (*GarbageCollectSharedAssetsCallback)(GarbageCollectorThreadState& state);
typedef void (*GarbageCollectSharedAssetsCallbackWithUserData)(void* userData, GarbageCollectorThreadState& state);

struct GlobalCallbacks
{
    // 0: a scene loaded on the loading thread was handed over.
    CallbackArray didLoadScene;
    // 1: the managed domain was reloaded.
    CallbackArray didReloadMonoDomain;
    // 2: a scene was unloaded (scene handle).
    CallbackArray1<int> didUnloadScene;
    // 3: the scene objects were destroyed by unloading the game scene.
    CallbackArray didDestroyWorld;
    // 4: the loading thread woke to process queued loading work (on the loading thread).
    CallbackArray loadingThreadWake;
    // 5 and 6: a loaded scene before and after its objects awoke (scene handle, awake
    // queue, loading mode).
    CallbackArray3<int, AwakeFromLoadQueue&, int> sceneLoadedBeforeAwake;
    CallbackArray3<int, AwakeFromLoadQueue&, int> sceneLoadedAfterAwake;
    // 7: a root game object moved to another scene.
    CallbackArray1<GameObject&> rootGameObjectMovedScene;
    // 8: unused-asset collection marks extra roots.
    CallbackArrayBase<GarbageCollectSharedAssetsCallback, GarbageCollectSharedAssetsCallbackWithUserData>
        garbageCollectSharedAssets;
    // 9: a script cache was created.
    CallbackArray1<MonoScriptCache*> monoScriptCacheCreated;
    // 10
    CallbackArray cleanupAfterLoad;
    // 11: not used.
    CallbackArray reserved11;
    // 12 to 15: engine start.
    CallbackArray initializedPreloadedPlugins;
    CallbackArray beforeInitializeEngineGraphics;
    CallbackArray initializedEngineGraphics;
    CallbackArray doneInitializingEngineGraphics;
    // 16: the graphics capabilities were (re)computed.
    CallbackArray graphicsCapsChanged;
    // 17: the screen mode changed (width, height, full screen).
    CallbackArray3<int, int, bool> screenResolutionChanged;
    // 18 to 20: destroying every object at shut-down: first, between, last.
    CallbackArray shutdownBeforeCleanupAllObjects;
    CallbackArray shutdownDuringCleanupAllObjects;
    CallbackArray shutdownAfterCleanupAllObjects;
    // 21: before the managed domain unloads.
    CallbackArray beforeUnloadMonoDomain;
    // 22: not used.
    CallbackArray reserved22;
    // 23: the managed domain is about to reload.
    CallbackArray beforeMonoDomainReload;
    // 24: the script assemblies were loaded and the common serialization functions cached.
    CallbackArray didLoadScriptSerialization;
    // 25: the managed domain reload (animators rebind).
    CallbackArray monoDomainReload;
    // 26: every assembly was loaded.
    CallbackArray didLoadAllAssemblies;
    // 27
    CallbackArray audioConfigurationChanged;
    // 28: the services' player-session state changed (state, two values).
    CallbackArray3<std::uint32_t, std::uint64_t, std::uint64_t> playerSessionStateChanged;
    // 29: the player paused or resumed (paused).
    CallbackArray1<bool> playerPauseChanged;
    // 30: every frame tick while the application is inactive and the player paused.
    CallbackArray whilePaused;
    // 31: low memory.
    CallbackArray lowMemory;
    // 32: the quit was accepted.
    CallbackArray playerQuit;
    // 33 to 37: play-mode changes of the editor; never raised by the player.
    CallbackArray enterPlayModePreAwake;
    CallbackArray enterPlayModePreStart;
    CallbackArray enterPlayModePostStart;
    CallbackArray exitPlayModeBeforeAwakeInEditMode;
    CallbackArray exitPlayModeAfterOnEnableInEditMode;
    // 38: before the first scene loads.
    CallbackArray playerLoadFirstScenePreAwake;
    // 39: a camera is about to render.
    CallbackArray1<Camera&> beforeCameraRender;
    // 40: a camera renders outside the normal render loop.
    CallbackArray1<Camera&> onDemandCameraRender;
    // 41: scene culling output is ready (visible-index lists, renderer cull data).
    CallbackArray2<IndexList*, RendererCullData*> afterCullingOutputReady;
    // 42 to 53: culling output of one renderer type is ready (renderers, count, culling
    // parameters, culling matrix), in renderer-type order.
    CallbackArray4<BaseRenderer**, std::size_t, const ScriptableCullingParameters&, const Matrix4x4f&>
        rendererCullingOutputReady[kRendererTypeCount];
    // 54: every logged message, on the logging thread.
    LogMessageCallbackArray logMessage;
    // 55: the active scene changed (previous, new).
    CallbackArray2<PlenxScene*, PlenxScene*> activeSceneChanged;
    // 56: two scenes were merged (source, destination).
    CallbackArray2<PlenxScene*, PlenxScene*> scenesMerged;
    // 57: culling collects custom lights (parameters, results, active lights, count, light type).
    CallbackArray5<const LocalLightCullingParameters&, CullResults&, ActiveLights&, int&, int> addCustomLights;
    // 58: light probe data changed.
    CallbackArray lightProbesChanged;
    // 59: scene integration and preload progress (one flag).
    CallbackArray1<bool> sceneIntegrationProgress;
    // 60: native plug-ins' graphics device events (event type).
    CallbackArray1<int> deviceEvent;

    static GlobalCallbacks& Get();
};
