#pragma once
// The windowed player's application delegate: it starts the engine once the application
// has finished launching, drives every frame from a repeating run-loop timer whose
// interval follows the engine's actual target frame rate, pauses the player while the
// application is inactive and may not run in the background, and turns a terminate
// request into the player's quit. Main thread.

#include "platform/appkit/Application.h"
#include "platform/appkit/ToolkitEvent.h"
#include "platform/corefoundation/RunLoop.h"
#include "runtime/containers/String.h"

class UnicodeInputView;

// What the window layer knows of an event when it hands it to the delegate: whether the
// player window exists, is the key window, has a sheet, whether the event is the player
// window's, and the player view that takes typed text.
struct PlayerEventContext
{
    bool playerWindowExists = false;
    bool playerWindowIsKey = false;
    bool playerWindowHasSheet = false;
    bool eventBelongsToPlayerWindow = false;
    UnicodeInputView* view = nullptr;
};

class PlayerAppDelegate : public ApplicationDelegate
{
public:
    struct MenuItem
    {
        core::string title;
        bool enabled = true;
    };

    explicit PlayerAppDelegate(Application& application);
    ~PlayerAppDelegate() override;

    void ApplicationDidFinishLaunching() override;
    // Before the engine started the process ends at once with exit code 0; afterwards the
    // answer is DoQuit's (which ends the process when the quit goes ahead).
    bool ApplicationShouldTerminate() override;
    void ApplicationDidBecomeActive() override;
    void ApplicationDidResignActive() override;

    // Re-arms the frame timer for the actual target frame rate; resumes a player the
    // application's activation paused. Nothing before the engine started.
    void UpdateTimer();
    // The frame tick.
    void UpdatePlayer();
    // The full-screen menu item: once started and when the player settings allow switching,
    // flips the screen manager between windowed and full screen at once.
    void ToggleFullscreen();

    // Event routing. The application consumes an event when the first answers yes and the
    // second then does: key-ups of command-key combinations in the key player window,
    // which would otherwise never reach the view.
    bool ShouldCaptureEvent(const ToolkitEvent& event, const PlayerEventContext& context) const;
    // Feeds the engine's input from one event; yes when the event is consumed. Key downs
    // with the command key go on to the menus, except the select-all, copy and paste keys
    // while a text field has focus.
    bool DidSendEvent(const ToolkitEvent& event, const PlayerEventContext& context);

    // The product name ("CFBundleName", else "Plenx Player") in the menu and about titles.
    void SetMenuTitles(const core::string& productName);
    const MenuItem& GetAboutMenuItem() const { return m_AboutMenuItem; }
    const MenuItem& GetHideMenuItem() const { return m_HideMenuItem; }
    const MenuItem& GetQuitMenuItem() const { return m_QuitMenuItem; }
    const MenuItem& GetFullscreenMenuItem() const { return m_FullscreenMenuItem; }
    const core::string& GetAboutBoxTitle() const { return m_AboutBoxTitle; }

    int GetTargetFrameRate() const { return m_TargetFrameRate; }
    bool HasUpdateTimer() const;
    double GetTimerInterval() const { return m_TimerInterval; }
    bool DidStart() const { return m_DidStart; }
    // For tests that drive the ticks of an engine they started themselves.
    void MarkStartedForTests() { m_DidStart = true; }

private:
    static void OnTimer(void* self);
    // The player window's events, routed through DidSendEvent.
    static bool OnWindowEvent(const ToolkitEvent& event);
    // The display connection's events (window, input, screen changes) as they arrive.
    static void OnDisplayEvents(int descriptor, void* self);
    void WatchDisplayEvents();

    Application& m_Application;
    RunLoop* m_RunLoop;
    MenuItem m_AboutMenuItem;
    MenuItem m_HideMenuItem;
    MenuItem m_QuitMenuItem;
    MenuItem m_FullscreenMenuItem;
    core::string m_AboutBoxTitle;
    RunLoop::TimerID m_UpdateTimer = 0;
    int m_TargetFrameRate = 0;
    double m_TimerInterval = 0;
    int m_DisplayDescriptor = -1;
    bool m_DidStart = false;
};

// The windowed player's main loop: the shared application with a PlayerAppDelegate.
// Returns when the application stops without ending the process.
int PlayerApplicationMain(int argc, const char* const* argv);
