#pragma once
// Stand-in for the services of the player shell that the frame loop, input and the player
// settings call and that the shell's window, screen and cursor work provides: opening a
// file with the desktop's default application, the screen manager, the cursors and setting
// up the default cursor, and the display manager's displays. Replaced when that work lands.

#include "runtime/math/Vector2f.h"

class Texture;
class Texture2D;

// Asks the desktop to open the file (symbolic links resolved first) with its default
// application. Returns at once; the desktop's opener runs detached, and the path reaches
// it as one argument, never through a shell.
void OpenWithDefaultApp(const char* path);

// ---- Screen manager of the shell, for the frame loop --------------------------------

// What the frame loop asks of the shell's screen manager. Without a window: no cursor to
// track, no resolution change ever pending, and a refresh rate the tests may set (0 means
// the screen does not report one).
typedef unsigned ShaderChannelMaskStandIn;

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
    // The height in pixels of the player's view.
    int GetHeight() const { return m_Height; }
    // The view's origin in global display coordinates (top-left origin) and its pixels per
    // global point: (0, 0) and 1 without a window.
    Vector2f GetMouseOrigin() const { return m_MouseOrigin; }
    float GetMouseScale() const { return m_MouseScale; }
    bool GetShowCursor() const { return m_ShowCursor; }
    void SetShowCursor(bool show) { m_ShowCursor = show; }

    // The player state's and frame rendering's calls.
    void SetCursorInsideWindow(bool inside) { m_CursorInsideWindow = inside; }
    bool GetCursorInsideWindow() const { return m_CursorInsideWindow; }
    void SetAllowCursorLock(bool allow) { m_AllowCursorLock = allow; }
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    // The cursor lock mode: 0 none.
    void SetLockCursor(int mode) { m_LockCursor = mode; }
    int GetLockCursor() const { return m_LockCursor; }
    bool GetIsFocused() const { return m_IsFocused; }
    void SetIsFocusedStandIn(bool focused) { m_IsFocused = focused; }
    bool IsStereoscopic() const { return m_Stereoscopic; }
    void SetStereoscopicStandIn(bool stereoscopic) { m_Stereoscopic = stereoscopic; }
    void SetupDisplay(int index) { m_LastSetupDisplay = index; ++m_DisplaySetups; }
    int GetLastSetupDisplay() const { return m_LastSetupDisplay; }
    int GetDisplaySetups() const { return m_DisplaySetups; }
    // Prepares the lower-resolution blit texture and its material for presenting; the shader
    // channels to present with.
    ShaderChannelMaskStandIn SetBlitMaterial()
    {
        ++m_BlitMaterialSets;
        return m_BlitChannels;
    }
    int GetBlitMaterialSets() const { return m_BlitMaterialSets; }
    void SetBlitChannelsStandIn(ShaderChannelMaskStandIn channels) { m_BlitChannels = channels; }

    // Set-up and observation by tests.
    void RequestResolutionChange() { m_ResolutionChangePending = true; }
    void SetRefreshRate(int rate) { m_RefreshRate = rate; }
    void SetHeight(int height) { m_Height = height; }
    void SetMouseOrigin(const Vector2f& origin, float scale)
    {
        m_MouseOrigin = origin;
        m_MouseScale = scale;
    }
    int GetCursorUpdates() const { return m_CursorUpdates; }
    void Reset() { *this = ScreenManagerStandIn(); }

private:
    int m_RefreshRate = 60;
    int m_CursorUpdates = 0;
    int m_Height = 0;
    Vector2f m_MouseOrigin{0, 0};
    float m_MouseScale = 1;
    bool m_ResolutionChangePending = false;
    bool m_BatchMode = false;
    bool m_ShowCursor = true;
    bool m_CursorInsideWindow = true;
    bool m_AllowCursorLock = true;
    int m_LockCursor = 0;
    bool m_IsFocused = true;
    bool m_Stereoscopic = false;
    int m_LastSetupDisplay = -1;
    int m_DisplaySetups = 0;
    int m_BlitMaterialSets = 0;
    ShaderChannelMaskStandIn m_BlitChannels = 0x1;
};

ScreenManagerStandIn& GetScreenManagerStandIn();

// ---- Cursors, for input --------------------------------------------------------------

namespace Cursors
{
// The cursors of the shell: the texture of the current cursor when it is drawn in
// software (null otherwise) and its hot spot in pixels.
Texture* GetSoftwareCursor();
Vector2f GetCursorHotspot();
// Stands in for the game setting a software cursor (null: none).
void SetSoftwareCursorStandIn(Texture* texture, const Vector2f& hotspot);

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

// ---- Display manager --------------------------------------------------------------------

// The displays the game may draw to: display 0 is the main screen and always active; tests
// add displays and switch them on.
int PlenxDisplayManager_DisplayCount();
bool PlenxDisplayManager_DisplayActive(int display);
void SetDisplaysStandIn(int count, unsigned activeMask);
