#include "platformdependent/osx/PlayerWindowDelegate.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ToolkitScreen.h"
#include "platformdependent/osx/PlayerWindowView.h"
#include "platformdependent/osx/QuitSheet.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/input/InputManager.h"
#include "runtime/misc/PlayerSettings.h"

namespace
{
QuitSheetPresenter s_Presenter = PresentQuitSheetDialog;

ScreenManagerOSXStandalone* GetStandalone()
{
    return dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr());
}

bool ResizableWindowSetting()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->resizableWindow;
}
} // namespace

void SetQuitSheetPresenter(QuitSheetPresenter presenter)
{
    s_Presenter = presenter != nullptr ? presenter : PresentQuitSheetDialog;
}

bool PlayerWindowDelegate::WindowShouldClose(ToolkitWindow& window)
{
    if (InputManager* input = GetInputManagerPtr())
        input->ResetInputAxes();
    m_SheetAttached = true;
    const bool quit = s_Presenter(window);
    m_SheetAttached = false;
    SheetDidEndShouldQuit(quit);
    return false;
}

void PlayerWindowDelegate::SheetDidEndShouldQuit(bool quit)
{
    if (!quit)
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->SetShouldQuit(true);
}

void PlayerWindowDelegate::WindowDidResize(ToolkitWindow& window)
{
    const RectInt frame = window.GetContentRect();
    m_View.SetFrameSize(frame.width, frame.height);
    if (window.IsNativeFullScreen())
        return;
    // A window out of full screen is a windowed one, even while the screen's own leaving of
    // full screen is still a request for the next frame: asking for full screen at this
    // size would put the window back into it.
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        const RectInt content = window.GetContentRect();
        screen->RequestResolution(content.width, content.height, false, 0);
    }
}

void PlayerWindowDelegate::WindowWillEnterFullScreen(ToolkitWindow& window)
{
    window.SetStyle(window.GetStyle() | kToolkitWindowStyleResizable);
}

void PlayerWindowDelegate::WindowDidEnterFullScreen(ToolkitWindow& window)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr || screen->IsFullScreen())
        return;
    ToolkitScreen display;
    if (ToolkitGetScreenByNumber(window.GetScreenNumber(), display))
        screen->RequestResolution(display.frame.width, display.frame.height, true, 0);
}

void PlayerWindowDelegate::WindowWillExitFullScreen(ToolkitWindow&)
{
    m_ExitingFullscreen = true;
}

void PlayerWindowDelegate::WindowDidExitFullScreen(ToolkitWindow& window)
{
    m_ExitingFullscreen = false;
    if (!ResizableWindowSetting())
        window.SetStyle(window.GetStyle() & ~static_cast<std::uint32_t>(kToolkitWindowStyleResizable));
    // The window goes back to its windowed size (the window manager restores it, or the
    // window itself without one; a loaded window manager may do so only later): that size,
    // not the full-screen one that may still be current, is the windowed resolution.
    // Keeping the full-screen size would grow the window over the screen.
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr || !IsGfxDevice())
        return;
    const RectInt content = window.GetWindowedContentRect();
    if (content.width > 0 && content.height > 0)
        screen->RequestResolution(content.width, content.height, false, 0);
    else
        screen->RequestResolution(screen->GetWidth(), screen->GetHeight(), false, 0);
}

// The player's one window holds the keyboard exactly while the application is the active
// one. The desktop has no Dock or menu bar to hide: native full screen covers the screen.
void PlayerWindowDelegate::WindowDidBecomeMain(ToolkitWindow&)
{
    Application::Shared().SetActive(true);
}

void PlayerWindowDelegate::WindowDidResignMain(ToolkitWindow&)
{
    Application::Shared().SetActive(false);
}

void PlayerWindowDelegate::WindowDidChangeScreen(ToolkitWindow& window)
{
    if (ScreenManagerOSXStandalone* screen = GetStandalone())
        screen->SetDisplayID(window.GetScreenNumber());
}

bool PlayerWindowDelegate::WindowDidReceiveEvent(ToolkitWindow&, const ToolkitEvent& event)
{
    return m_View.HandleEvent(event);
}
