#pragma once
// Stand-in for the services of the player shell that the frame loop, input and the player
// settings call and that the shell's window, screen and cursor work provides: opening a
// file with the desktop's default application, the screen manager, the cursors and setting
// up the default cursor. Replaced when that work lands.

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
