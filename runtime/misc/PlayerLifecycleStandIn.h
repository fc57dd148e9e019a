#pragma once
// Stand-in for the services of the player lifecycle that the core foundation calls:
// runtime start and shut-down, the engine-wide callback lists (only what logging uses),
// and the module manager. Replaced when the player lifecycle lands; its callers keep these
// names.

#include "runtime/logging/LogAssert.h"
#include "runtime/transform/SceneManagerStandIn.h"

#include <cstdint>

// ---- Runtime start and shut-down ----------------------------------------------------

// Starts the runtime on the main thread: records the main thread, builds the memory
// manager's allocators and runs the ordered start-up callbacks. Does nothing while the
// runtime is started.
void RuntimeInitialize();
// Runs the ordered shut-down callbacks, the memory manager's final maintenance, releases
// the log handlers and destroys the memory manager. Does nothing unless started.
void RuntimeCleanup();
bool IsRuntimeInitialized();

// ---- Callback lists -----------------------------------------------------------------

inline constexpr unsigned kMaxCallback = 65;

// Reports "Callback registration failed. Increase kMaxCallback." for a full list.
void ReportCallbackRegistrationFailed();

// A fixed list of at most kMaxCallback functions, called in registration order. An entry
// registered with user data receives it as its first argument. No lock: lists are changed
// on the main thread while no other thread may invoke them.
template <typename TFunction, typename TFunctionWithUserData>
class CallbackArrayBase
{
public:
    struct Entry
    {
        TFunction plain;
        TFunctionWithUserData withUserData;
        void* userData;
        bool hasUserData;
    };

    // False (with the error logged) when the list is full.
    bool Register(TFunction function) { return Append(Entry{function, nullptr, nullptr, false}); }
    bool Register(TFunctionWithUserData function, void* userData)
    {
        return Append(Entry{nullptr, function, userData, true});
    }

    // Removes the first entry with this function and user data; later entries move down.
    void Unregister(TFunction function) { Remove(reinterpret_cast<void*>(function), nullptr); }
    void Unregister(TFunctionWithUserData function, void* userData)
    {
        Remove(reinterpret_cast<void*>(function), userData);
    }

    // Entries appended by a callback during the pass run in the same pass.
    template <typename... TArgs>
    void Invoke(TArgs&&... args) const
    {
        for (unsigned i = 0; i < m_NumRegistered; ++i)
        {
            const Entry& entry = m_Callbacks[i];
            if (entry.hasUserData)
                entry.withUserData(entry.userData, args...);
            else
                entry.plain(args...);
        }
    }

    unsigned GetNumRegistered() const { return m_NumRegistered; }

    // Whether an entry with this function (and user data) exists.
    bool IsRegistered(TFunction function) const { return Find(reinterpret_cast<void*>(function), nullptr) >= 0; }
    bool IsRegistered(TFunctionWithUserData function, void* userData) const
    {
        return Find(reinterpret_cast<void*>(function), userData) >= 0;
    }

private:
    bool Append(const Entry& entry)
    {
        if (m_NumRegistered >= kMaxCallback)
        {
            ReportCallbackRegistrationFailed();
            return false;
        }
        m_Callbacks[m_NumRegistered++] = entry;
        return true;
    }

    int Find(void* function, void* userData) const
    {
        for (unsigned i = 0; i < m_NumRegistered; ++i)
        {
            const Entry& entry = m_Callbacks[i];
            void* registered = entry.hasUserData ? reinterpret_cast<void*>(entry.withUserData)
                                                 : reinterpret_cast<void*>(entry.plain);
            if (registered == function && entry.userData == userData)
                return static_cast<int>(i);
        }
        return -1;
    }

    void Remove(void* function, void* userData)
    {
        const int found = Find(function, userData);
        if (found < 0)
            return;
        for (unsigned j = static_cast<unsigned>(found) + 1; j < m_NumRegistered; ++j)
            m_Callbacks[j - 1] = m_Callbacks[j];
        --m_NumRegistered;
    }

    Entry m_Callbacks[kMaxCallback] = {};
    unsigned m_NumRegistered = 0;
};

typedef void (*LogMessageCallback)(const DebugStringToFileData& data, LogType type, bool isMainThread);
typedef void (*LogMessageCallbackWithUserData)(void* userData, const DebugStringToFileData& data, LogType type,
                                               bool isMainThread);

struct GarbageCollectorThreadState;
typedef void (*GarbageCollectSharedAssetsCallback)(GarbageCollectorThreadState& state);
typedef void (*GarbageCollectSharedAssetsCallbackWithUserData)(void* userData, GarbageCollectorThreadState& state);

typedef void (*PlainCallback)();
typedef void (*PlainCallbackWithUserData)(void* userData);

class AwakeFromLoadQueue;
typedef void (*SceneLoadedCallback)(int sceneHandle, AwakeFromLoadQueue& queue, RuntimeSceneManager::LoadingMode mode);
typedef void (*SceneLoadedCallbackWithUserData)(void* userData, int sceneHandle, AwakeFromLoadQueue& queue,
                                                RuntimeSceneManager::LoadingMode mode);

// The engine-wide callback lists; only those of the built subsystems are here.
struct GlobalCallbacks
{
    // Called by logging for every report, on the reporting thread.
    CallbackArrayBase<LogMessageCallback, LogMessageCallbackWithUserData> logMessage;
    // Called once per collection of unused assets, on the main thread, to add roots.
    CallbackArrayBase<GarbageCollectSharedAssetsCallback, GarbageCollectSharedAssetsCallbackWithUserData>
        garbageCollectSharedAssets;
    // Called by engine start once the settings managers are loaded; the build settings
    // start the native plug-ins marked for preloading from here.
    CallbackArrayBase<PlainCallback, PlainCallbackWithUserData> initializedPreloadedPlugins;
    // Called by a scene load after the scene's objects were read, before they awake.
    CallbackArrayBase<SceneLoadedCallback, SceneLoadedCallbackWithUserData> sceneLoadedBeforeAwake;

    static GlobalCallbacks& Get();
};

// ---- Module manager -----------------------------------------------------------------

class ModuleManager
{
public:
    typedef void (*ModuleCallback)();

    static ModuleManager& Get();

    // Appends a module's three callbacks; a full list refuses with the logged error and
    // nothing is written to it.
    void RegisterModule(ModuleCallback registerICalls, ModuleCallback initialize, ModuleCallback cleanup);
    // Runs the ordered start-up callbacks again, for entries registered by the modules.
    void Load();

    CallbackArrayBase<ModuleCallback, void (*)(void*)> m_RegisterICallsCallbacks;
    CallbackArrayBase<ModuleCallback, void (*)(void*)> m_InitializeCallbacks;
    CallbackArrayBase<ModuleCallback, void (*)(void*)> m_CleanupCallbacks;
};
