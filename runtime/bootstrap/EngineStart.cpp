/*
 * Brings the engine up in stages that the player shell calls in order. SelectDataFolder finds and
 * caches the data folder. PlayerInitEngineNoGraphics wires subsystems and hooks, registers
 * classes, starts managers and modules and loads the settings managers. PlayerInitEngineGraphics
 * creates the device and what depends on it and loads the remaining global managers, and
 * PlayerLoadFirstScene starts the first build scene. A file-scope flag records whether graphics
 * are up; EngineShutdown.cpp reads it and clears it through MarkEngineGraphicsCleanedUp, so the
 * graphics stage can run again.
 */
#include "runtime/bootstrap/EngineStart.h"

#include "artifacts/generated/ScriptingBindingsStandIn.h"
#include "runtime/application/AssetHotreload.h"
#include "runtime/application/IDisplays.h"
#include "runtime/application/PlayerLoop.h"
#include "runtime/assetbundles/BundlePatchInfo.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/camera/CameraShellHooks.h"
#include "runtime/camera/CameraTargetsStandIn.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/GraphicsSettings.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/file/File.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gfxdevice/FrameTimingManager.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/gfxdevice/metal/GraphicsBackEndsStandIn.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/threaded/RenderThreadStandIn.h"
#include "runtime/graphics/LightmapSettingsStandIn.h"
#include "runtime/graphics/RenderTextureGrabServices.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/TextureServices.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/graphics/mesh/MeshVertexFormatManager.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/FloatExceptions.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/misc/DebuggerAttachPrompt.h"
#include "runtime/misc/ManagerContextLoading.h"
#include "runtime/modules/ModuleManager.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/plugininterface/NativePlugins.h"
#include "runtime/preloadmanager/AsyncOperation.h"
#include "runtime/scenemanager/LoadSceneOperation.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/scenemanager/SceneLoadHooks.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/shaders/ComputeShaderStandIn.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/ShaderPropertyLookup.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/BuildIdentity.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/virtualfilesystem/FileSystem.h"

namespace
{
// Allocated on the first SelectDataFolder call and destroyed by StaticCleanupPlayer; null means no
// folder has been chosen yet.
core::string* s_DataFolder = nullptr;
// True only between a completed InitializeEngineGraphics and MarkEngineGraphicsCleanedUp.
bool g_sIsEngineGraphicsInitialized = false;
// Set in InitializeEngineGraphics once resource setup has run, whether or not a built-in resource
// manager exists.
bool s_AreResourcesInitialized = false;

void StaticInitializePlayer(void*) {}

// Undoes SelectDataFolder's placement new. It destroys the string in place, returns the block to
// the utility allocator and resets the pointer, so a later SelectDataFolder allocates afresh.
void StaticCleanupPlayer(void*)
{
    if (s_DataFolder == nullptr)
        return;
    s_DataFolder->~basic_string();
    free_alloc_internal(s_DataFolder, kMemUtility);
    s_DataFolder = nullptr;
}

// Ties the two functions above to the runtime layer's initialize and cleanup passes.
RegisterRuntimeInitializeAndCleanup gPlayerInitialize(StaticInitializePlayer, StaticCleanupPlayer, 0);

bool HoldsFile(const core::string& folder, const char* name)
{
    return IsFileCreated(AppendPathName(folder, core::string(name, kMemTempAlloc)));
}

// Tries the candidates in fixed order and returns the first that holds either the global managers
// file or the data archive. If only the Data folder beside the application holds the archive, the
// third candidate is returned. An empty string comes back when none qualifies.
core::string FirstQualifyingDataFolder()
{
    const core::string application = GetApplicationPath();
    const core::string candidates[] = {
        AppendPathName(application, core::string("Contents/Resources/Data", kMemTempAlloc)),
        AppendPathName(application, core::string("Contents/Data", kMemTempAlloc)),
        AppendPathName(GetApplicationFolder(), core::string("Data", kMemTempAlloc)),
    };
    for (const core::string& candidate : candidates)
        if (HoldsFile(candidate, kGlobalGameManagersPath) || HoldsFile(candidate, kPlayerDataBundleFilename))
            return candidate;
    return core::string();
}
} // namespace

const core::string& SelectDataFolder()
{
    // The result is cached even when empty, so a failed search is not repeated.
    if (s_DataFolder == nullptr)
    {
        // The string is built with placement new in a block from the utility allocator;
        // StaticCleanupPlayer undoes both steps.
        void* block = malloc_internal(sizeof(core::string), alignof(core::string), kMemUtility, kAllocateOptionNone,
                                      __FILE__, __LINE__);
        s_DataFolder = new (block) core::string(kMemUtility);
        s_DataFolder->assign(FirstQualifyingDataFolder());
    }
    return *s_DataFolder;
}

core::string GetStreamingAssetsPath()
{
    // Goes through SelectDataFolder, so the first call here may trigger the folder search.
    return AppendPathName(SelectDataFolder(), core::string("StreamingAssets"));
}

core::string GetApplicationNativeLibsPath()
{
    return AppendPathName(GetApplicationPath(), core::string("Contents/Frameworks/VedoZadadIzurora/osx", kMemTempAlloc));
}

void AddPathRemapsForBuiltinResources(const core::string& contentsFolder)
{
    PersistentManager& manager = GetPersistentManager();
    // Remap keys are lower case. The first sends the default-resources path into the bundle's
    // contents folder; the second maps the lower-cased extra-resources path back to its original
    // casing.
    manager.SetPathRemap(core::string("library/plenx default resources"),
                         AppendPathName(contentsFolder, core::string("Resources/plenx default resources")));
    manager.SetPathRemap(ToLower(core::string("Resources/plenx_builtin_extra")),
                         core::string("Resources/plenx_builtin_extra"));
}

void ConnectEngineSubsystems()
{
    RegisterTextureServices();
    RegisterRendererComponentsStandIn();
    RegisterCameraTargetsStandIn();
    RegisterRenderTextureGrabServices();
    RegisterLightmapSettingsStandIn();
    RegisterComputeShaderStandIn();
    RegisterRenderThreadStandIn();
    RegisterOpenGLGfxDevice();
    RegisterGraphicsBackEndsStandIn();
    RegisterScriptingBindingsStandIn();
    InitializeNativePlugins();
    // Hook members are plain assignments, overwritten with the same functions on each call.
    GetCameraShellHooks().isWorldPlayingThisFrame = IsWorldPlayingThisFrame;
    SceneLoadHooks& scenes = GetSceneLoadHooks();
    scenes.waitForRenderJobs = GfxDeviceWaitForAllRenderJobsToComplete;
    scenes.cleanupAfterLoad = CleanupAfterLoad;
    SetAssetHotreloadFunction(AssetHotreload);
}

bool InitializeEngineNoGraphics()
{
    // Written only when it changes: threads of an earlier run may still read it.
    if (!Thread::CurrentThreadIsMainThread())
        Thread::mainThreadId = Thread::GetCurrentThreadID();

    // Subsystems are connected before classes are registered. Types must be registered before
    // InitializeAllTypes, and the message handler is set up only after every type exists.
    ConnectEngineSubsystems();
    InitializeBatchDelete();
    RegisterAllClasses();
    TypeManager::Get().InitializeAllTypes();
    InitializeManagedClassManagers();

    InitializeAsyncReadManager();

    MessageHandler::Get().Initialize(TypeOf<Object>());
    ManagerContextInitializeClasses();
    InitRenderBufferManager();

    ModuleManager& modules = ModuleManager::Get();
    modules.Load();
    // Modules load and run their initialize callbacks after the render buffer manager is up;
    // CleanupEngine later runs the matching cleanup callbacks.
    modules.m_InitializeCallbacks.Invoke();

    InitScreenManager();
    if (IDisplays* displays = GetIDisplays())
        (void)displays->Initialize();
    InitFloatExceptions();
    // Per-type initialization runs after modules and screen setup; the post-initialize step waits
    // for graphics in InitializeEngineGraphics.
    TypeManager::Get().CallInitializeTypes();

    InitPlayerLoopCallbacks();
    // There is no failing path, which is why PlayerInitEngineNoGraphics ignores the result.
    return true;
}

bool PlayerInitEngineNoGraphics(const core::string& dataFolder, const core::string& contentsFolder)
{
    GiveDebuggerChanceToAttachIfRequired();

    // The data folder becomes the current directory before the persistent manager's path handling
    // is initialized and the remaps are added.
    File::SetCurrentDirectory(dataFolder);
    InitPathNamePersistentManager();
    AddPathRemapsForBuiltinResources(contentsFolder);

    (void)InitializeEngineNoGraphics();

    // The archive is optional: without it every file comes from the folder itself.
    const core::string archive = AppendPathName(dataFolder, core::string(kPlayerDataBundleFilename, kMemTempAlloc));
    (void)GetFileSystem().MountDataFolderFileSystem(dataFolder.c_str(), archive.c_str());

    // Checked after the mount; if the file is absent, the start ends with false after one console
    // line.
    if (!IsFileCreated(AppendPathName(dataFolder, core::string(kGlobalGameManagersPath, kMemTempAlloc))))
    {
        printf_console("No GlobalGameManagers file was found at %s, quitting player!\n", dataFolder.c_str());
        return false;
    }

    // A non-empty string is the failure reason; an empty one means the settings and input loaded.
    const core::string error = PlayerLoadSettingsAndInput(core::string(kGlobalGameManagersPath));
    if (!error.empty())
    {
        printf_console("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }

    // Preloaded plug-ins are told only after the settings managers have loaded.
    GlobalCallbacks::Get().initializedPreloadedPlugins.Invoke();
    return true;
}

bool InitializeEngineGraphics(bool batchMode)
{
    // A second call returns at once and repeats none of the work or registrations.
    if (g_sIsEngineGraphicsInitialized)
        return true;

    printf_console("Initialize engine version: %s\n", GetPlenxBuildFullVersion());

    // A device failure returns false with the flag still clear, so the whole function can be tried
    // again.
    if (!InitializeGfxDevice())
        return false;

    (void)ScalableBufferManager::GetInstance();
    // Everything below depends on the device. Frame timing, the job system and the shader runtime
    // come first. Then run the post-initialize type steps and the message callbacks, which need
    // every type. Built-in resources are set up before mesh formats and default shaders.
    InitFrameTimingManager();
    JobSystem::CreateJobSystem();
    Quellform::InitQuellform();
    ShaderPassContextInitialize();
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
    if (BuiltinResourceManager* resources = GetBuiltinResourceManager())
        resources->InitializeResources();
    s_AreResourcesInitialized = true;
    InitializeMeshVertexFormatManager();
    Shader::LoadDefaultShaders();

    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        // The warm-up forwarder looks the settings up again when the first-scene callback fires,
        // so it does nothing if they are gone by then; the IsRegistered check keeps a graphics
        // restart from registering it twice.
        struct playerLoadFirstScenePreAwakeRegistrator
        {
            static void Forward()
            {
                if (GraphicsSettings* graphics = GetGraphicsSettingsPtr())
                    graphics->WarmupPreloadedShaders();
            }
        };
        if (!callbacks.playerLoadFirstScenePreAwake.IsRegistered(playerLoadFirstScenePreAwakeRegistrator::Forward))
            (void)callbacks.playerLoadFirstScenePreAwake.Register(playerLoadFirstScenePreAwakeRegistrator::Forward);
        settings->InitShaderDefines();
    }

    struct exitPlayModeAfterOnEnableInEditModeRegistrator
    {
        static void Forward()
        {
            if (RendererScene* scene = GetRendererScene())
                scene->ClearIntermediateRenderers();
        }
    };
    // Same guarded registration, for clearing the renderer scene's intermediate renderers.
    if (!callbacks.exitPlayModeAfterOnEnableInEditMode.IsRegistered(exitPlayModeAfterOnEnableInEditModeRegistrator::Forward))
        (void)callbacks.exitPlayModeAfterOnEnableInEditMode.Register(exitPlayModeAfterOnEnableInEditModeRegistrator::Forward);

    // The flag is set before the initializedEngineGraphics listeners run, so they see graphics as
    // up.
    g_sIsEngineGraphicsInitialized = true;
    callbacks.initializedEngineGraphics.Invoke();
    return true;
}

bool IsEngineGraphicsInitialized()
{
    return g_sIsEngineGraphicsInitialized;
}

void MarkEngineGraphicsCleanedUp()
{
    g_sIsEngineGraphicsInitialized = false;
}

bool PlayerInitEngineGraphics(bool batchMode)
{
    // Each of the three checks prints its own line and returns false; the global managers are
    // loaded only on a supported GPU.
    if (!InitializeEngineGraphics(batchMode))
    {
        printf_console("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }

    const core::string reason = GetGraphicsCaps().CheckGPUSupported();
    if (!reason.empty())
    {
        printf_console("PlayerInitEngineGraphics: GPU not supported; %s\n", reason.c_str());
        return false;
    }

    const core::string error = PlayerLoadGlobalManagers(kGlobalGameManagersPath, kGlobalGameManagersAssetPath, ~0u);
    if (!error.empty())
    {
        printf_console("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }

    // Global shader properties and the done-initializing listeners come after the managers have
    // loaded.
    Quellform::UpdateGlobalShaderProperties(-1.0f);
    GlobalCallbacks::Get().doneInitializingEngineGraphics.Invoke();
    return true;
}

AsyncOperation* PlayerLoadFirstScene(bool async)
{
    GetSceneManager().PrepareNewBootstrapScene();
    // The preAwake listeners, including the shader warm-up registered in InitializeEngineGraphics,
    // run after the bootstrap scene is prepared and before any load.
    GlobalCallbacks::Get().playerLoadFirstScenePreAwake.Invoke();
    IVRDevice* vr = GetIVRDevice();
    // When the VR device shows its splash, nothing is loaded here and null is returned.
    if (vr != nullptr && vr->GetShowVRSplashScreen())
    {
        vr->CreateVRSplashScreen();
        return nullptr;
    }
    return PlayerStartFirstScene(async);
}

AsyncOperation* PlayerStartFirstScene(bool async)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    // Roots kept across loads are cleared and time is reset before the first scene loads.
    scenes.GetDontDestroyOnLoadScene().ClearRoots();
    GetTimeManager().ResetTime(true);
    const BuildSettings& build = GetBuildSettings();
    // The first build-settings scene, or an empty path when the build lists none; the file names
    // are fixed for the first scene.
    const core::string path = build.GetSceneCount() > 0 ? build.scenes[0] : core::string();
    const core::string fileName("level0", kMemTempAlloc);
    const core::string sharedAssets("sharedassets0.assets", kMemTempAlloc);
    const PlenxGUID noGUID{};
    // Only the asynchronous path returns the operation; the scene pointer it fills is discarded.
    if (async)
    {
        PlenxScene* scene = nullptr;
        return scenes.LoadSceneAsync(path, fileName, sharedAssets, noGUID, 0, RuntimeSceneManager::kLoadFirstScene,
                                     false, scene);
    }
    (void)scenes.LoadScene(path, fileName, sharedAssets, noGUID, 0, RuntimeSceneManager::kLoadFirstScene);
    return nullptr;
}
