/*
 * Picks the renderer and threading mode and builds the engine's graphics device.
 * ParseGfxDeviceArgs stores command-line choices in the forced globals. InitializeGfxDevice turns
 * those choices, the player settings and the machine into a threading mode, which CreateGfxDevice
 * narrows to what the renderer allows. It then creates either a render-thread client, when that
 * hook is installed, or the back end itself, and publishes the result through GfxDeviceAccess.
 * Optional behaviour comes through hook tables (shell, render thread, textures, fence pool) whose
 * null entries are skipped.
 */
#include "runtime/gfxdevice/GfxDeviceCreation.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GfxFencePoolHooks.h"
#include "runtime/gfxdevice/GfxRenderThreadHooks.h"
#include "runtime/gfxdevice/GfxTextureHooks.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/TextureIdMap.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/ProcessorCount.h"
#include "runtime/utilities/Format.h"

#include <cstring>

std::int32_t g_ForcedGfxRenderer = -1;
std::int32_t g_ForcedGLLevel = 0;
GfxThreadingMode g_ForcedGfxThreadingMode = kGfxThreadingModeNotForced;

GfxDeviceShellHooks& GetGfxDeviceShellHooks()
{
    // A function-local static is built on its first use, so the shell can fill it whatever the
    // order of global initialisation.
    static GfxDeviceShellHooks s_Hooks;
    return s_Hooks;
}

namespace
{
// Indexed by renderer value, with exactly kGfxRendererCount entries; GetGfxDeviceTypeName checks
// the range before reading.
const char* const kGfxDeviceTypeNames[kGfxRendererCount] = {
    "",           "",           "Direct3D 11", "",
    "Null",       "",           "",            "",
    "OpenGL ES 2", "",          "",            "OpenGL ES 3",
    "PS Vita",    "PS4",        "Xbox One",    "",
    "Metal",      "OpenGL Core", "Direct3D 12", "Nintendo 3DS",
    "Wii U",      "Vulkan",     "Nintendo Switch (NVN)", "Xbox One D3D12",
};

// Bit r - 2 for renderers 2 to 23, and bit r - 13 for renderers 13 to 23.
constexpr std::uint32_t kThreadableRenderers = 0x3DDE45;
constexpr std::uint32_t kNativeGraphicsJobsRenderers = 0x521;

struct GLLevelOption
{
    const char* name;
    std::int32_t level;
};
// The first present wins.
const GLLevelOption kGLLevelOptions[] = {
    {"force-glcore32", 5}, {"force-glcore33", 6}, {"force-glcore40", 7}, {"force-glcore41", 8},
    {"force-glcore42", 9}, {"force-glcore43", 10}, {"force-glcore44", 11}, {"force-glcore45", 12},
    {"force-glcore", 12},  {"force-opengl", 12},
};

// Renderer values also index kGfxDeviceTypeNames, so this is that table's bound; -1, the unforced
// value of g_ForcedGfxRenderer, fails it.
bool IsValidRenderer(std::int32_t renderer)
{
    return renderer >= 0 && renderer < kGfxRendererCount;
}

// The null device always passes; any other renderer must be among the build's graphics APIs,
// Direct3D 12 also when Direct3D 11 is.
bool IsRendererInBuild(GfxDeviceRenderer renderer)
{
    if (renderer == kGfxRendererNull)
        return true;
    // Before the settings load the build lists no graphics API.
    const BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr)
        return false;
    for (std::int32_t api : build->m_GraphicsAPIs)
        if (api == renderer || (renderer == kGfxRendererD3D12 && api == kGfxRendererD3D11))
            return true;
    return false;
}

// Without loaded player settings, graphics jobs are off and of the native kind, the
// settings' defaults.
bool UseGraphicsJobs()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->graphicsJobs;
}

// The rendering API the shell selected; the null device without a shell.
GfxDeviceRenderer SelectedRenderingAPI()
{
    int (*selected)() = GetGfxDeviceShellHooks().getSelectedRenderingAPI;
    return static_cast<GfxDeviceRenderer>(selected != nullptr ? selected() : kGfxRendererNull);
}

// The engine's device in the current threading mode: the render thread's client when the
// render thread is connected; without it the back end itself, and a mode that would need a
// client (any but the direct and the native-jobs mode) becomes the direct mode.
GfxDevice* CreateEngineDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags)
{
    // With a render-thread hook installed, the client is created whatever the current mode, and
    // the mode is left as it is.
    if (auto createClient = GetGfxRenderThreadHooks().createClientDevice)
        return createClient(renderer, flags);
    if (GetGfxThreadingMode() != kGfxThreadingModeNativeJobs)
        SetGfxThreadingMode(kGfxThreadingModeDirect);
    GfxDevice* device = CreateRealGfxDevice(renderer);
    if (device == nullptr)
        return nullptr;
    SetRealGfxDevice(device);
    SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    return device;
}

GfxThreadingMode GraphicsJobsModeFromSettings()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // A nonzero graphicsJobMode selects legacy jobs; zero, or no loaded settings, selects native
    // jobs, which AdjustThreadingModeForAPI may still turn into legacy jobs.
    return settings != nullptr && settings->graphicsJobMode != 0 ? kGfxThreadingModeLegacyJobs
                                                                 : kGfxThreadingModeNativeJobs;
}
} // namespace

void ParseGfxDeviceArgs()
{
    // Only the first of these three options present counts, and a later force-gfx-jobs overrides
    // it.
    if (HasARGV("force-gfx-direct"))
        g_ForcedGfxThreadingMode = kGfxThreadingModeDirect;
    else if (HasARGV("force-gfx-st"))
        g_ForcedGfxThreadingMode = kGfxThreadingModeNonThreadedClient;
    else if (HasARGV("force-gfx-mt"))
        g_ForcedGfxThreadingMode = kGfxThreadingModeThreaded;

    if (HasARGV("force-gfx-jobs"))
    {
        // The option's first value picks the kind; any other value leaves the choice to the player
        // settings through kGfxThreadingModeJobsFromSettings.
        const core::string kind = GetFirstValueForARGV("force-gfx-jobs");
        if (std::strcmp(kind.c_str(), "native") == 0)
            g_ForcedGfxThreadingMode = kGfxThreadingModeNativeJobs;
        else if (std::strcmp(kind.c_str(), "legacy") == 0)
            g_ForcedGfxThreadingMode = kGfxThreadingModeLegacyJobs;
        else if (std::strcmp(kind.c_str(), "off") == 0)
            g_ForcedGfxThreadingMode = kGfxThreadingModeThreaded;
        else
            g_ForcedGfxThreadingMode = kGfxThreadingModeJobsFromSettings;
    }

    // Tested before the OpenGL options, so an OpenGL option given together with force-metal
    // replaces Metal as the forced renderer.
    if (HasARGV("force-metal"))
        g_ForcedGfxRenderer = kGfxRendererMetal;

    for (const GLLevelOption& option : kGLLevelOptions)
        if (HasARGV(option.name))
        {
            g_ForcedGfxRenderer = kGfxRendererOpenGLCore;
            g_ForcedGLLevel = option.level;
            break;
        }
}

GfxThreadingMode ChooseGfxThreadingMode()
{
    switch (g_ForcedGfxThreadingMode)
    {
    case kGfxThreadingModeNotForced:
        // When IsHumanControllingUs is false, the non-threaded client is chosen before graphics
        // jobs or the processor count are looked at.
        if (!IsHumanControllingUs())
            return kGfxThreadingModeNonThreadedClient;
        if (UseGraphicsJobs())
            return GraphicsJobsModeFromSettings();
        // Example: one processor with graphics jobs off gives the direct mode; two or more give
        // the threaded mode.
        return systeminfo::GetProcessorCount() >= 2 ? kGfxThreadingModeThreaded : kGfxThreadingModeDirect;
    case kGfxThreadingModeJobsFromSettings:
        // Reached after force-gfx-jobs with an unrecognised value: the settings pick native or
        // legacy jobs even when graphics jobs are switched off there.
        return GraphicsJobsModeFromSettings();
    default:
        // Any other forced mode is used as given; CreateGfxDevice may still lower it for the
        // renderer.
        return g_ForcedGfxThreadingMode;
    }
}

bool IsThreadableGfxDevice(GfxDeviceRenderer renderer)
{
    // The lower bound keeps the shift amount non-negative; renderers 0 and 1 are never threadable.
    return renderer >= 2 && renderer < kGfxRendererCount && ((kThreadableRenderers >> (renderer - 2)) & 1) != 0;
}

bool SupportsNativeGraphicsJobs(GfxDeviceRenderer renderer)
{
    // Renderers below 13 never support native jobs, and the bound keeps the shift amount
    // non-negative.
    return renderer >= 13 && renderer < kGfxRendererCount &&
           ((kNativeGraphicsJobsRenderers >> (renderer - 13)) & 1) != 0;
}

GfxThreadingMode AdjustThreadingModeForAPI(GfxThreadingMode mode, GfxDeviceRenderer renderer, GfxCreateDeviceFlags)
{
    if (mode == kGfxThreadingModeNativeJobs && !SupportsNativeGraphicsJobs(renderer))
        mode = kGfxThreadingModeLegacyJobs;
    // The renderer mask and the back-end registry must both accept the renderer before any mode
    // other than direct is kept.
    return IsThreadableGfxDevice(renderer) && IsGfxBackEndThreadable(renderer) ? mode : kGfxThreadingModeDirect;
}

bool IsOpenGLGfxDeviceRenderer(GfxDeviceRenderer renderer)
{
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x ||
           renderer == kGfxRendererOpenGLCore;
}

GfxDevice* CreateRealGfxDevice(GfxDeviceRenderer renderer)
{
    // The thread is recorded even when creation then fails.
    SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    if (renderer == kGfxRendererNull)
        return CreateNullGfxDevice();
    GfxBackEndFactory factory = GetGfxBackEndFactory(renderer);
    // A renderer with no registered factory yields null, which CreateGfxDevice passes on so the
    // caller can fall back.
    return factory != nullptr ? factory(renderer) : nullptr;
}

GfxDevice* CreateGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags)
{
    const GfxThreadingMode previous = GetGfxThreadingMode();
    SetGfxThreadingMode(AdjustThreadingModeForAPI(previous, renderer, flags));
    GfxDevice* device = CreateEngineDevice(renderer, flags);
    // Restoring lets a fallback renderer start from the mode ChooseGfxThreadingMode picked.
    // Example: native jobs narrowed to direct for a failed non-threadable renderer would otherwise
    // deny the selected API its jobs.
    if (device == nullptr)
        SetGfxThreadingMode(previous);
    return device;
}

bool InitializeGfxDevice()
{
    // The mode is set before the callbacks run, so they see the chosen mode; CreateGfxDevice can
    // still narrow it.
    SetGfxThreadingMode(ChooseGfxThreadingMode());
    GlobalCallbacks::Get().beforeInitializeEngineGraphics.Invoke();
    TextureIdMap::Initialize();

    GfxDevice* device = nullptr;
    if (IsValidRenderer(g_ForcedGfxRenderer))
    {
        const GfxDeviceRenderer forced = static_cast<GfxDeviceRenderer>(g_ForcedGfxRenderer);
        const char* name = GetGfxDeviceTypeName(forced);
        printf_console("Forcing GfxDevice: %s\n", name);
        // A forced renderer outside the build ends start-up unless force-gfx-without-build is
        // given, and the selected API is not tried then.
        if (!IsRendererInBuild(forced))
        {
            ErrorString(Format("Forced GfxDevice '%s' was not built from editor, shaders will not be available\n", name));
            if (!HasARGV("force-gfx-without-build"))
                return false;
        }
        device = CreateGfxDevice(forced, 0);
    }
    // Reached both without a forced renderer and when the forced one could not be created.
    if (device == nullptr)
    {
        device = CreateGfxDevice(SelectedRenderingAPI(), 0);
        if (device == nullptr)
            return false;
    }

    SetGfxDevice(device);
    // In the direct mode the engine's device is the back end itself, so the real-device pointer
    // and its thread are pointed at it.
    if (GetGfxThreadingMode() == kGfxThreadingModeDirect)
    {
        SetRealGfxDevice(device);
        SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    }

    GetGraphicsCaps().SharedCapsPostInitialize();
    const GfxTextureHooks& textures = GetGfxTextureHooks();
    if (textures.initializeRenderTextureMap != nullptr)
        textures.initializeRenderTextureMap();
    // The capabilities are finalised just above, so the fence pool sees the device's real
    // GPU-fence support.
    if (GetGraphicsCaps().hasGPUFence)
        if (void (*initialize)() = GetGfxFencePoolHooks().initialize)
            initialize();
    if (textures.setBackBufferActive != nullptr)
        textures.setBackBufferActive();
    gPlayerLoopCallbacks.PreLateUpdateEndGraphicsJobsLate = GfxDevice::EndGraphicsJobsLate;
    if (void (*initialized)() = GetGfxDeviceShellHooks().graphicsDeviceInitialized)
        initialized();
    return true;
}

void DestroyGfxDevice()
{
    GfxDevice* mainDevice = GetMainGfxDevice();
    // Threaded devices are released before the main device is deleted; the hook runs even when
    // there is no main device.
    if (void (*release)(GfxDevice*) = GetGfxRenderThreadHooks().releaseThreadedDevices)
        release(mainDevice);
    // With no main device, the remaining clean-up is skipped.
    if (mainDevice == nullptr)
        return;
    plx_delete(mainDevice, kMemGfxDevice);
    // Nothing may reach the destroyed device through a stale pointer: the calling thread's
    // slot and, in the direct mode, the real-device pointer let go of it too.
    if (GetUncheckedRealGfxDevice() == mainDevice)
        SetRealGfxDevice(nullptr);
    SetGfxDevice(nullptr);
    // The step works on the calling thread's device, which no longer exists.
    if (gPlayerLoopCallbacks.PreLateUpdateEndGraphicsJobsLate == GfxDevice::EndGraphicsJobsLate)
        gPlayerLoopCallbacks.PreLateUpdateEndGraphicsJobsLate = nullptr;
    GraphicsCaps::CleanupGraphicsCapsMemory();
    TextureIdMap::Cleanup();
    if (void (*cleanupMap)() = GetGfxTextureHooks().cleanupRenderTextureMap)
        cleanupMap();
    if (void (*cleanupPool)() = GetGfxFencePoolHooks().cleanup)
        cleanupPool();
}

void DestroyRealGfxDevice()
{
    // The global is cleared before the delete, so GetUncheckedRealGfxDevice stops returning the
    // device before its destruction begins.
    GfxDevice* device = GetUncheckedRealGfxDevice();
    SetRealGfxDevice(nullptr);
    plx_delete(device, kMemGfxDevice);
}

const char* GetGfxDeviceTypeName(GfxDeviceRenderer renderer)
{
    return IsValidRenderer(renderer) ? kGfxDeviceTypeNames[renderer] : "Unknown device type";
}

void GfxDeviceWaitForAllRenderJobsToComplete()
{
    // Uses the unchecked lookup, so a thread without its own device ends the main device's jobs,
    // and nothing happens before start-up or after shut-down.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->EndAsyncJobFrame();
}
