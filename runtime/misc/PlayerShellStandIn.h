#pragma once
// Stand-in for the services of the player shell that the core foundation, the frame loop,
// the graphics device and the player settings call: the processor count, opening a file
// with the desktop's default application, the clock since start-up, the screen manager,
// the rendering API the shell selected and its notice that graphics are up, setting up the
// default cursor and filling the application-information record. Replaced when the player
// shell lands.

#include "runtime/math/Vector2f.h"

class ApplicationInfo;
class Texture2D;

namespace systeminfo
{
// Logical processors of the machine; 1 when the system cannot tell.
int GetProcessorCount();
}

// Asks the desktop to open the file (symbolic links resolved first) with its default
// application. Returns at once; the desktop's opener runs detached, and the path reaches
// it as one argument, never through a shell.
void OpenWithDefaultApp(const char* path);

// ---- Clock and screen manager of the shell, for the frame loop -----------------------

// Seconds since the first call, on the platform's monotonic clock (which never goes back,
// so the result never falls). Any thread.
double GetTimeSinceStartup();

// What the frame loop asks of the shell's screen manager. Without a window: no cursor to
// track, no resolution change ever pending, and a refresh rate the tests may set (0 means
// the screen does not report one).
class ScreenManagerStandIn
{
public:
    // Updates whether the cursor is inside the window from the input manager's mouse.
    void UpdateCursorInsideWindowFromInputManager() { ++m_CursorUpdates; }
    // Applies a pending resolution change; true when it changed the resolution.
    bool SetRequestedResolution()
    {
        const bool changed = m_ResolutionChangePending;
        m_ResolutionChangePending = false;
        return changed;
    }
    // The current screen's refresh rate in Hz.
    int GetCurrentRefreshRate() const { return m_RefreshRate; }
    void SwitchToBatchmode() { m_BatchMode = true; }
    bool IsInBatchmode() const { return m_BatchMode; }

    // Set-up and observation by tests.
    void RequestResolutionChange() { m_ResolutionChangePending = true; }
    void SetRefreshRate(int rate) { m_RefreshRate = rate; }
    int GetCursorUpdates() const { return m_CursorUpdates; }
    void Reset() { *this = ScreenManagerStandIn(); }

private:
    int m_RefreshRate = 60;
    int m_CursorUpdates = 0;
    bool m_ResolutionChangePending = false;
    bool m_BatchMode = false;
};

ScreenManagerStandIn& GetScreenManagerStandIn();

// ---- Cursors and application information, for the player settings -----------------

namespace Cursors
{
// Makes the texture (null: the system arrow) the default cursor with its hot spot. The
// stand-in only remembers the last call, for tests.
void InitializeCursors(Texture2D* defaultCursor, const Vector2f& hotspot);

struct InitializeCursorsCallStandIn
{
    int count = 0;
    Texture2D* cursor = nullptr;
    Vector2f hotspot;
};
InitializeCursorsCallStandIn& GetInitializeCursorsCallsStandIn();
} // namespace Cursors

// Fills the record from the application bundle: identifier, version, installer name (empty),
// install mode (0) and sandbox type. Without a bundle layer the identifier and version stay
// empty and the player runs unsandboxed (0).
void FillApplicationInfo(ApplicationInfo& info);

// ---- Rendering API, for device creation --------------------------------------------

// The renderer the shell's selection chose (a GfxDeviceRenderer; the null device until the
// shell selects one).
extern "C" int PlenxGetSelectedRenderingAPI();
void SetSelectedRenderingAPIStandIn(int renderer);

// Called once the device is up (the shell starts its Metal rendering from here); counted.
void PlenxGfxInitedCallback();
int GetGfxInitedCallbackCountStandIn();
