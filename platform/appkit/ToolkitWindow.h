#pragma once
// A top-level window of the X server with the behaviour the shell expects of the toolkit's
// windows: a content rectangle in points (one point per pixel here), a style (title bar,
// close and minimise buttons, resizable or fixed, borderless), a title, key status, native
// full screen through the window manager's full-screen state, and a delegate that hears of
// resizes, full-screen transitions, focus, screen changes and the close button. Events
// reach the window through ToolkitPumpEvents; input events go to the window's event
// handler as toolkit events (key codes as X11KeyEvents makes them). Without a window
// manager, native full screen covers the window's screen with the window itself.
// Main thread only.

#include "platform/appkit/ToolkitEvent.h"
#include "runtime/math/RectT.h"

#include <cstdint>

union _XEvent;

enum ToolkitWindowStyle : std::uint32_t
{
    kToolkitWindowStyleBorderless = 0,
    kToolkitWindowStyleTitled = 1u << 0,
    kToolkitWindowStyleClosable = 1u << 1,
    kToolkitWindowStyleMiniaturizable = 1u << 2,
    kToolkitWindowStyleResizable = 1u << 3,
};

class ToolkitWindow;

// What the window tells its owner. Every callback runs inside ToolkitPumpEvents.
class ToolkitWindowDelegate
{
public:
    virtual ~ToolkitWindowDelegate() = default;
    // The close button: true lets the window close (it is then hidden, not destroyed).
    virtual bool WindowShouldClose(ToolkitWindow&) { return true; }
    virtual void WindowDidResize(ToolkitWindow&) {}
    virtual void WindowWillEnterFullScreen(ToolkitWindow&) {}
    virtual void WindowDidEnterFullScreen(ToolkitWindow&) {}
    virtual void WindowWillExitFullScreen(ToolkitWindow&) {}
    virtual void WindowDidExitFullScreen(ToolkitWindow&) {}
    virtual void WindowDidBecomeMain(ToolkitWindow&) {}
    virtual void WindowDidResignMain(ToolkitWindow&) {}
    virtual void WindowDidChangeScreen(ToolkitWindow&) {}
    // Input of the content area; true when it was handled.
    virtual bool WindowDidReceiveEvent(ToolkitWindow&, const ToolkitEvent&) { return false; }
};

class ToolkitWindow
{
public:
    ToolkitWindow() = default;
    ~ToolkitWindow();
    ToolkitWindow(const ToolkitWindow&) = delete;
    ToolkitWindow& operator=(const ToolkitWindow&) = delete;

    // Creates the window, not yet shown, with the content rectangle in global points
    // (top-left origin). False without a connection.
    [[nodiscard]] bool Create(const RectInt& content, std::uint32_t style);
    bool IsCreated() const { return m_Window != 0; }
    void SetDelegate(ToolkitWindowDelegate* delegate) { m_Delegate = delegate; }
    void SetTitle(const char* title);
    void SetStyle(std::uint32_t style);
    std::uint32_t GetStyle() const { return m_Style; }
    // Maps the window, raises it and gives it the keyboard focus; waits (briefly) until the
    // server shows it.
    void MakeKeyAndOrderFront();
    // Above every normal window (secondary displays' windows).
    void SetAboveOthers(bool above);
    void Close();

    // The content rectangle in global points as the server has it now.
    RectInt GetContentRect() const;
    // The frame with the window manager's decoration; the content rectangle without one.
    RectInt GetFrame() const;
    // Resizes the content keeping the top edge of the window where it is.
    void SetContentSize(int width, int height);
    // Moves the window so that its frame's top-left corner lies at the point.
    void SetFrameTopLeft(int x, int y);
    // A fixed size of the backing surface (secondary displays): the content is kept at it.
    void SetFixedContentSize(int width, int height);

    bool IsNativeFullScreen() const { return m_FullScreen; }
    // The content rectangle the window had the last time it was windowed: what leaving full
    // screen returns it to, whenever the window manager gets round to it.
    const RectInt& GetWindowedContentRect() const { return m_WindowedContent; }
    // Enters or leaves native full screen on the window's screen; the delegate hears the
    // will and did notices.
    void ToggleNativeFullScreen();
    // The RandR number of the screen that holds the centre of the window; 0 when unknown.
    std::uint32_t GetScreenNumber() const;
    float GetBackingScaleFactor() const { return 1; }
    bool IsKey() const { return m_IsKey; }

    unsigned long GetNativeWindow() const { return m_Window; }
    void SetCursor(unsigned long cursor);

    // Handles one event of this window (ToolkitPumpEvents calls it).
    void HandleEvent(const union _XEvent& event);

private:
    void ApplySizeHints(int width, int height);
    void SetWindowManagerFullScreen(bool fullScreen);
    void FinishFullScreenChange(bool fullScreen);
    bool ForwardPointerEvent(const union _XEvent& event);

    unsigned long m_Window = 0;
    ToolkitWindowDelegate* m_Delegate = nullptr;
    std::uint32_t m_Style = 0;
    RectInt m_WindowedContent;
    int m_LastWidth = 0;
    int m_LastHeight = 0;
    std::uint32_t m_LastScreen = 0;
    std::uint32_t m_PressedButtons = 0;
    bool m_FullScreen = false;
    bool m_FullScreenPending = false;
    bool m_IsKey = false;
    bool m_Mapped = false;
};

// Handles every pending event of the connection; events of windows the toolkit does not
// know are dropped. No connection: nothing.
void ToolkitPumpEvents();
// Whether a window manager runs on the connection's screen (native full screen then goes
// through it).
bool ToolkitHasWindowManager();
