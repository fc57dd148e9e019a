#pragma once
// The player's process entry and the one routine that brings the engine up. PlayerMain
// applies the shell's options, sets up logging and then either starts the engine at once
// and ticks it from a run-loop timer without any window (batch mode), or hands control to
// the application's main loop, whose delegate starts the engine once the application has
// finished launching. Both start the engine through SetupPlenxPlayer; DoQuit is the one
// way out of a running player. Start-up failures print one console line and end the
// process with a fixed exit code (kExit...). Main thread only.

#include <cstdint>

class PreloadManagerOperation;

// The process arguments as main received them.
extern int s_ArgC;
extern const char* const* s_ArgV;
// "force-gl-ref": every OpenGL context asks for the software renderer.
extern bool g_ForceGLRefDevice;
// "popupwindow": the player window is borderless.
extern bool g_PopUpWindow;
// The graphics back end SelectRenderingApi chose (a GfxDeviceRenderer).
extern std::int32_t g_Renderer;
// True while the start-up dialog may be showing.
extern bool gIsConfiguring;
// True while the splash screen runs in front of an asynchronous first-scene load.
extern bool g_ShowingSplashScreen;
// That load; the shell holds one reference to it.
extern PreloadManagerOperation* g_FirstSceneLoadingOperation;

inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartFailed = 1;
inline constexpr int kExitManagedRuntimeFailed = 255;
inline constexpr int kExitLogFileFailed = 127;

// Connects the engine to the shell's services, which the layers below reach through their
// interfaces and hooks: the screen manager the engine start makes, the cursors, the display
// table, the OpenGL back end's contexts and windows, the Metal back end's display surfaces,
// the selected rendering API and the work once the device is up, and the preferences written
// at the quit. PlayerMain calls it first; a second call changes nothing.
void InstallShellServices();
// Returns 0 only when the application's main loop returns; every other way out ends the
// process with its exit code.
int PlayerMain(int argc, const char* const* argv);
// Starts the engine; a failure ends the process with its exit code.
void SetupPlenxPlayer(bool batchMode, int argc, const char* const* argv);
// Asks the player to quit: false when the game cancelled the quit; otherwise shuts
// everything down and returns true, or ends the process with exit code 0 when exitProcess
// is set.
bool DoQuit(bool exitProcess);
// For a windowed player's start: re-applies the quality settings and sets the stored screen
// mode (the player settings' defaults for what was never stored; the display's own size for
// a native-resolution full screen without a stored size) at once, cursor shown. False when
// the screen manager refused the mode.
[[nodiscard]] bool SwitchToStandaloneDefaultSettings();
// The screen options of the command line ("screen-fullscreen", "screen-width" from 300,
// "screen-height" from 200, "screen-quality" from 1), stored over what the start-up dialog
// stored.
void ApplyScreenOptions();
// The windowed start's first screen mode ("screen-retina-ready" stored first) and the
// screen's blit texture; false when the screen manager refused the mode.
[[nodiscard]] bool SetFirstWindowedScreenMode();
// "automation-web": stored as the text preference "automation.fake-web-address".
void InitializeAutomation();
// Sets g_Renderer from the forced renderer and the build's list of graphics APIs.
void SelectRenderingApi();

extern "C" int PlenxGetSelectedRenderingAPI();
// Called once the graphics device is up; the shell's Metal rendering would start here, and
// no other back end needs anything of it. Counted, for tests.
void PlenxGfxInitedCallback();
int GetGfxInitedCallbackCount();

// Ends the process the way start-up failures do: the runtime is cleaned up first when it
// was started, so that the log is flushed.
[[noreturn]] void ExitPlayer(int exitCode);
