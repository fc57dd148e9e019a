#pragma once
// Modal sessions of the desktop toolkit's windows (ToolkitInterface): while one runs, only
// its window takes input. RunModal processes events until Stop; a session begun with Begin
// is instead advanced one event at a time with RunOnce, by a loop that does its own work
// between events (the key capture polls the input devices). The event monitor sees every
// mouse-button, key and modifier event of the toolkit's windows first, as toolkit events,
// and may consume it. Main thread only.

#include "platform/appkit/ToolkitEvent.h"

class ToolkitInterface;
union _GdkEvent;

class ToolkitModalSession
{
public:
    explicit ToolkitModalSession(ToolkitInterface& interface);
    ~ToolkitModalSession();
    ToolkitModalSession(const ToolkitModalSession&) = delete;
    ToolkitModalSession& operator=(const ToolkitModalSession&) = delete;

    // Runs until Stop is called (by one of the window's actions).
    void RunModal();
    void Stop() { m_Stopped = true; }
    bool IsStopped() const { return m_Stopped; }
    // Handles the events that are pending now, without waiting.
    void RunOnce() { ProcessPendingEvents(); }
    // The same without a session (its window missing): the other windows' events still
    // reach the monitor.
    static void ProcessPendingEvents();

    // True from the monitor consumes the event. One monitor; null removes it. Set it once an
    // interface is loaded (the toolkit's start replaces the event handler).
    typedef bool (*EventMonitor)(const ToolkitEvent& event, void* userData);
    static void SetEventMonitor(EventMonitor monitor, void* userData);

private:
    ToolkitInterface& m_Interface;
    bool m_Stopped = false;
};

// A mouse-button, key or modifier event of the toolkit as a toolkit event (keys translated
// as the player window's are, from their X11 key code); false for other events.
bool ToolkitEventFromGdkEvent(const union _GdkEvent& event, ToolkitEvent& out);
