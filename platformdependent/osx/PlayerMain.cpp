/*
 * Brings the player process up and takes it down. PlayerMain installs the shell's hooks, raises
 * the open-file limit, records the arguments, starts the runtime and reads the command-line
 * switches. It then either runs SetupPlenxPlayer and the batch-mode loop at once, or checks the X
 * display and hands over to PlayerApplicationMain. SetupPlenxPlayer starts the engine in a fixed
 * order: working folder, data folder, boot config, engine without graphics, input, start-up dialog
 * and screen options, rendering API, graphics, first screen mode, first scene. The globals below
 * carry the start's choices to the graphics and window code, and ExitPlayer and DoQuit end the
 * run.
 */
#include "platformdependent/osx/PlayerMain.h"

#include "modules/input/HIDInputBackEnd.h"
#include "platform/appkit/ToolkitDisplay.h"
#include "platform/corefoundation/RunLoop.h"
#include "platformdependent/osx/BatchModePlayerApplication.h"
#include "platformdependent/osx/Cursors.h"
#include "platformdependent/osx/DisplayManager.h"
#include "platformdependent/osx/LocalFileSystemOSX.h"
#include "platformdependent/osx/MetalSurface.h"
#include "platformdependent/osx/OpenGLContextOSX.h"
#include "platformdependent/osx/PlayerAppDelegate.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "platformdependent/osx/ScreenSelector.h"
#include "platformdependent/osx/SystemInfoOSX.h"
#include "runtime/application/PlayerLoop.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/bootstrap/PlayerState.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/misc/PlayerPrefsHooks.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/BootConfig.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/plugininterface/ApplicationPaths.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/StringConversions.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

int s_ArgC = 0;
const char* const* s_ArgV = nullptr;
bool g_ForceGLRefDevice = false;
bool g_PopUpWindow = false;
// Starts as the null renderer. SelectRenderingApi overwrites it, and PlenxGetSelectedRenderingAPI
// hands it to the device code through the shell hook.
std::int32_t g_Renderer = kGfxRendererNull;
bool gIsConfiguring = false;
bool g_ShowingSplashScreen = false;
PreloadManagerOperation* g_FirstSceneLoadingOperation = nullptr;

namespace
{
// Incremented by PlenxGfxInitedCallback and read by GetGfxInitedCallbackCount.
int s_GfxInitedCount = 0;

// Asks for 10240 open files as both the soft and the hard limit. When setrlimit fails, only the
// errno is logged and the start goes on with the limit the process already had.
void RaiseOpenFileLimit()
{
    rlimit limit;
    limit.rlim_cur = 10240;
    limit.rlim_max = 10240;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        printf_console("setrlimit() failed with errno=%d\n", errno);
}

// Does nothing. It is installed as the terminate handler while a batch-mode player starts, so a
// signal in that window does not end the process.
void IgnoreTerminateBeforeLoop(void*)
{
}

// Clears any pending asynchronous load and loads the first scene synchronously, then sets up the
// player state. The load's result is ignored, so a failed load does not stop the start.
void StartFirstScene(bool batchMode)
{
    g_FirstSceneLoadingOperation = nullptr;
    // The splash screen belongs to the renderer components, which this player does not
    // have yet: the first scene always loads synchronously.
    (void)batchMode;
    g_ShowingSplashScreen = false;
    (void)PlayerLoadFirstScene(false);
    PlayerInitState();
}
} // namespace

// Each option is stored only when it is given and passes its threshold; otherwise the stored value
// stays. Example: "-screen-width 1280 -screen-height 150" stores the width 1280 and leaves the
// stored height untouched.
void ApplyScreenOptions()
{
    const core::string fullscreen = GetFirstValueForARGV("screen-fullscreen");
    if (!fullscreen.empty())
        PlayerPrefs::SetInt(core::string("Screenmanager Is Fullscreen mode"), StringToInt(fullscreen));
    const core::string width = GetFirstValueForARGV("screen-width");
    if (!width.empty() && StringToInt(width) > 299)
        PlayerPrefs::SetInt(core::string("Screenmanager Resolution Width"), StringToInt(width));
    const core::string height = GetFirstValueForARGV("screen-height");
    if (!height.empty() && StringToInt(height) > 199)
        PlayerPrefs::SetInt(core::string("Screenmanager Resolution Height"), StringToInt(height));
    const core::string quality = GetFirstValueForARGV("screen-quality");
    if (!quality.empty() && StringToInt(quality) > 0)
        PlayerPrefs::SetInt(core::string("PlenxGraphicsQuality"), StringToInt(quality));
}

// The retina preference is stored before the mode switch. The blit texture is requested only after
// the switch succeeded; a refused mode returns false without it.
bool SetFirstWindowedScreenMode()
{
    const core::string retina = GetFirstValueForARGV("screen-retina-ready");
    if (!retina.empty())
        PlayerPrefs::SetInt(core::string("Screenmanager Is Retina Ready"), StringToInt(retina));
    if (!SwitchToStandaloneDefaultSettings())
        return false;
    // Made now, with the device that draws the first frame, not in the middle of a frame.
    (void)GetScreenManager().GetBlitTexture();
    return true;
}

// Output is flushed before the engine is stopped and again after the runtime cleanup, so lines
// printed by either step are written before exit. RuntimeCleanup runs only when the runtime is up,
// so this can be called at any point of the start.
void ExitPlayer(int exitCode)
{
    std::fflush(nullptr);
    // The engine's threads (the asynchronous reader's) must be stopped before the runtime
    // they run on is torn down under them.
    PlayerAbandonStart();
    if (IsRuntimeInitialized())
        RuntimeCleanup();
    std::fflush(nullptr);
    std::exit(exitCode);
}

// Every hook is set by plain assignment, so a second call writes the same functions again. The
// preference hooks wrap the C keys in core::string for PlayerPrefs, and setInt drops PlayerPrefs'
// result.
void InstallShellServices()
{
    InstallShellScreenManager();
    InstallShellCursors();
    InstallShellDisplays();
    InstallShellGLWindowSystem();
    InstallShellMetalDisplaySurfaces();
    GfxDeviceShellHooks& device = GetGfxDeviceShellHooks();
    device.getSelectedRenderingAPI = PlenxGetSelectedRenderingAPI;
    device.graphicsDeviceInitialized = PlenxGfxInitedCallback;
    GraphicsCapsSystemQueries& caps = GetGraphicsCapsSystemQueries();
    caps.physicalMemoryMB = systeminfo::GetPhysicalMemoryMB;
    caps.operatingSystemNumeric = systeminfo::GetGraphicsOperatingSystemNumeric;
    caps.videoMemoryMB = systeminfo::GetVideoMemoryMBApple;
    SetPlayerPreferencesSync(PlayerPrefs::Sync);
    PlayerPrefsHooks& preferences = GetPlayerPrefsHooks();
    preferences.getInt = [](const char* key, std::int32_t defaultValue) {
        return PlayerPrefs::GetInt(core::string(key), defaultValue);
    };
    preferences.setInt = [](const char* key, std::int32_t value) { (void)PlayerPrefs::SetInt(core::string(key), value); };
}

int PlayerMain(int argc, const char* const* argv)
{
    InstallShellServices();
    RaiseOpenFileLimit();
    // The arguments are recorded and SetupArgv runs before any switch below is read.
    s_ArgC = argc;
    s_ArgV = argv;
    SetupArgv(argc, argv);
    // The file system the runtime starts serves the local disk through the player's handler.
    FileSystem::SetLocalHandlerFactory(LocalFileSystemOSX::Create);
    RuntimeInitialize();

    ParseGfxDeviceArgs();
    if (HasARGV("force-gl-ref"))
        g_ForceGLRefDevice = true;
    if (HasARGV("popupwindow"))
        g_PopUpWindow = true;
    const bool batchMode = IsBatchmode();
    if (HasARGV("logfile"))
        LogOutputToSpecificFile(GetFirstValueForARGV("logfile").c_str());
    // A "-cleanedLogFile" that cannot be set up ends the process with kExitLogFileFailed.
    if (HasARGV("cleanedLogFile") && !TrySetupCleanedLogFile())
        ExitPlayer(kExitLogFileFailed);
    InitializeAutomation();
    // "-nographics" is accepted only together with "-batchmode". It forces the null renderer,
    // which SelectRenderingApi takes even when the build lists no such API.
    if (HasARGV("nographics"))
    {
        if (!batchMode)
        {
            printf_console("Bad command line arguments: -nographics requires -batchmode\n");
            ExitPlayer(kExitStartFailed);
        }
        g_ForcedGfxRenderer = kGfxRendererNull;
    }

    if (batchMode)
    {
        // A terminate request during the start is held until the frame loop runs, which
        // then quits through the normal path.
        if (RunLoop* loop = RunLoop::GetCurrent())
            (void)loop->WatchTerminateSignals(IgnoreTerminateBeforeLoop, nullptr);
        SetupPlenxPlayer(true, argc, argv);
        BatchModePlayerApplication application;
        application.StartPlayerLoop();
    }
    else if (ToolkitGetDisplay() == nullptr)
    {
        // Every window, dialog and screen of a windowed player lives on the X display.
        const char* display = std::getenv("DISPLAY");
        // An unset or empty DISPLAY and a DISPLAY that cannot be opened get different messages.
        // Both end with kExitStartFailed.
        if (display == nullptr || display[0] == '\0')
            printf_console("No X display is set (DISPLAY is empty): a windowed player needs one; -batchmode runs "
                           "without it\n");
        else
            printf_console("The X display \"%s\" (DISPLAY) cannot be opened: a windowed player needs it; -batchmode "
                           "runs without it\n",
                           display);
        ExitPlayer(kExitStartFailed);
    }
    PlayerApplicationMain(argc, argv);
    // Reached when the application's main loop returned without ending the process; the runtime is
    // cleaned up here.
    RuntimeCleanup();
    return kExitNormal;
}

// Each checked failure below prints one console line and ends the process through ExitPlayer: no
// data folder, no engine, no graphics, or a refused first screen mode.
void SetupPlenxPlayer(bool batchMode, int argc, const char* const* argv)
{
    LocalFileSystemHandler& local = *GetFileSystem().LocalFileSystem();
    const core::string applicationFolder = local.GetApplicationFolder();
    // An empty application folder leaves the working folder as it is. A failed chdir is only a
    // warning.
    if (!applicationFolder.empty() && ::chdir(applicationFolder.c_str()) != 0)
        WarningString(Format("The application folder %s cannot be made the working folder", applicationFolder.c_str()));

    const core::string dataFolder = SelectDataFolder();
    if (dataFolder.empty())
    {
        printf_console("Failed to locate data folder\n");
        ExitPlayer(kExitStartFailed);
    }

    // The boot config gets the arguments without the program name (argv + 1, argc - 1) and is read
    // from "<data folder>/boot.config". Without that file, the same arguments are applied over
    // default values.
    if (!BootConfig::InitFromFileFormatted(argv + 1, argc - 1, "%s/%s", dataFolder.c_str(), "boot.config"))
    {
        WarningString("no boot config - using default values");
        BootConfig::Init(argv + 1, argc - 1);
    }

    // The managed runtime's library and folder are known; loading it waits for the
    // scripting runtime, so this player runs without scripts.
    core::string monoLibrary;
    core::string monoFolder;
    GetMonoPaths(monoLibrary, monoFolder);

    // The engine starts with the data folder and the application path's "Contents" folder, still
    // without graphics. Input is set up right after.
    if (!PlayerInitEngineNoGraphics(dataFolder, AppendPathName(local.GetApplicationPath(), core::string("Contents"))))
    {
        printf_console("Failed to initialize engine\n");
        ExitPlayer(kExitStartFailed);
    }
    InputInit();

    // The flag is true only around the start-up dialog, and both branches clear it.
    // ApplyScreenOptions runs after the dialog, so command-line options override the dialog's
    // choice.
    gIsConfiguring = true;
    if (!batchMode)
    {
        (void)DisplayScreenSelectorIfNecessary();
        gIsConfiguring = false;
        ApplyScreenOptions();
    }
    gIsConfiguring = false;

    // The engine start makes the screen manager; a start that did not (none is made without
    // graphics) still needs the one the first screen mode is set on.
    if (GetScreenManagerPtr() == nullptr)
        InitScreenManager();
    // The rendering API is chosen only after the dialog and the screen options. It must be chosen
    // before the graphics start, which reads g_Renderer through the hook.
    SelectRenderingApi();
    if (!PlayerInitEngineGraphics(batchMode))
    {
        printf_console("Failed to initialize engine graphics\n");
        ExitPlayer(kExitStartFailed);
    }
    PlenxDisplayManager_InitScripting();

    // Batch mode switches to its windowless settings. A windowed start must get its first screen
    // mode, or the process ends.
    if (batchMode)
        SwitchToBatchmode();
    else if (!SetFirstWindowedScreenMode())
    {
        printf_console("Plenx could not switch resolutions\n");
        ExitPlayer(kExitStartFailed);
    }
    GetScreenManager().SetAllowCursorLock(true);
    StartFirstScene(batchMode);
}

// When PlayerCleanup answers false, the game cancelled the quit: nothing has been torn down and
// the caller keeps running. Otherwise the GL contexts go (unless the renderer is Metal), then the
// runtime goes, and exitProcess ends the process with kExitNormal after flushing output.
bool DoQuit(bool exitProcess)
{
    if (!PlayerCleanup(false))
        return false;
    // The main context and then the master go; with any device but OpenGL core there is
    // no GL to flush or call.
    if (g_Renderer != kGfxRendererMetal)
        CleanupGraphicsContextsGL();
    RuntimeCleanup();
    if (exitProcess)
    {
        std::fflush(nullptr);
        std::exit(kExitNormal);
    }
    return true;
}

bool SwitchToStandaloneDefaultSettings()
{
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->AwakeFromLoad(kDefaultAwakeFromLoad);
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return false;
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const core::string widthKey("Screenmanager Resolution Width");
    const core::string heightKey("Screenmanager Resolution Height");
    // Without player settings, the defaults are 640 by 480 windowed.
    const int defaultWidth = settings != nullptr ? settings->defaultScreenWidth : 640;
    const int defaultHeight = settings != nullptr ? settings->defaultScreenHeight : 480;
    int width = PlayerPrefs::GetInt(widthKey, defaultWidth);
    int height = PlayerPrefs::GetInt(heightKey, defaultHeight);
    // The preferences file is the user's to edit: a size no window can have is not asked for.
    if (!IsStoredScreenSize(width, height))
    {
        width = defaultWidth;
        height = defaultHeight;
    }
    const bool fullscreen = PlayerPrefs::GetInt(core::string("Screenmanager Is Fullscreen mode"),
                                                settings != nullptr && settings->defaultIsFullScreen ? 1 : 0) != 0;
    // The display's own size is used only for full screen, only when the settings ask for native
    // resolution, and unless both width and height are stored. Example: with only the width
    // stored, the native size still replaces it.
    if (fullscreen && settings != nullptr && settings->defaultIsNativeResolution &&
        !(PlayerPrefs::HasKey(widthKey) && PlayerPrefs::HasKey(heightKey)))
    {
        const Resolution current = screen->GetCurrentResolution();
        width = current.m_Width;
        height = current.m_Height;
    }
    // The cursor is shown whether or not the switch succeeded; the switch's answer is what the
    // caller gets.
    const bool changed = screen->SetResolutionImmediate(width, height, fullscreen, 0);
    screen->SetShowCursor(true);
    return changed;
}

void InitializeAutomation()
{
    if (HasARGV("automation-web"))
        PlayerPrefs::SetString(core::string("automation.fake-web-address"), GetFirstValueForARGV("automation-web"));
}

void SelectRenderingApi()
{
    const BuildSettings* build = GetBuildSettingsPtr();
    const int forced = g_ForcedGfxRenderer;
    // A forced renderer in the accepted range is taken only when it is the null renderer or
    // appears in the build's API list. Example: forcing OpenGL core in a build that lists only
    // Metal falls through to the list.
    if (forced >= 0 && forced <= 23)
    {
        bool listed = forced == kGfxRendererNull;
        if (build != nullptr)
            for (std::int32_t api : build->m_GraphicsAPIs)
                listed = listed || api == forced;
        if (listed)
        {
            g_Renderer = forced;
            return;
        }
    }
    // The first listed API wins if it is Metal on a machine where IsMetalSupported is true, or
    // OpenGL core unconditionally. Example: the list {OpenGL core, Metal} picks OpenGL core even
    // where Metal works. When nothing qualifies, the null renderer is used.
    if (build != nullptr)
        for (std::int32_t api : build->m_GraphicsAPIs)
        {
            if ((api == kGfxRendererMetal && IsMetalSupported()) || api == kGfxRendererOpenGLCore)
            {
                g_Renderer = api;
                return;
            }
        }
    g_Renderer = kGfxRendererNull;
}

extern "C" int PlenxGetSelectedRenderingAPI()
{
    return g_Renderer;
}

// Each call is counted, so the count tells how many times a device came up.
void PlenxGfxInitedCallback()
{
    ++s_GfxInitedCount;
    if (g_Renderer == kGfxRendererMetal)
        InitRenderingMTL();
}

int GetGfxInitedCallbackCount()
{
    return s_GfxInitedCount;
}
