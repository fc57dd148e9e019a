#pragma once
// The player window's delegate: turns window resizes and full-screen transitions into
// resolution requests (applied in the frame's resolution step, never here), asks before the
// window closes, and follows the window onto another screen. Main thread only.

#include "platform/appkit/ToolkitWindow.h"

class PlayerWindowView;

// Shows the quit question on the window ("Do you really want to quit?" with "Quit" and
// "Cancel") and answers true for "Quit". The default presenter is a modal dialog of the
// desktop toolkit; tests install their own.
typedef bool (*QuitSheetPresenter)(ToolkitWindow& window);
void SetQuitSheetPresenter(QuitSheetPresenter presenter);

class PlayerWindowDelegate : public ToolkitWindowDelegate
{
public:
    explicit PlayerWindowDelegate(PlayerWindowView& view) : m_View(view) {}

    bool WindowShouldClose(ToolkitWindow& window) override;
    void WindowDidResize(ToolkitWindow& window) override;
    void WindowWillEnterFullScreen(ToolkitWindow& window) override;
    void WindowDidEnterFullScreen(ToolkitWindow& window) override;
    void WindowWillExitFullScreen(ToolkitWindow& window) override;
    void WindowDidExitFullScreen(ToolkitWindow& window) override;
    void WindowDidBecomeMain(ToolkitWindow& window) override;
    void WindowDidResignMain(ToolkitWindow& window) override;
    void WindowDidChangeScreen(ToolkitWindow& window) override;
    bool WindowDidReceiveEvent(ToolkitWindow& window, const ToolkitEvent& event) override;

    // The answer of the quit question: "Quit" (true) sets the input manager's quit request.
    static void SheetDidEndShouldQuit(bool quit);
    bool IsExitingFullscreen() const { return m_ExitingFullscreen; }
    bool IsSheetAttached() const { return m_SheetAttached; }

private:
    PlayerWindowView& m_View;
    bool m_ExitingFullscreen = false;
    bool m_SheetAttached = false;
};
