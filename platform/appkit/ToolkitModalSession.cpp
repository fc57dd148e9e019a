#include "platform/appkit/ToolkitModalSession.h"

#include "platform/appkit/ToolkitInterface.h"
#include "platform/appkit/X11KeyEvents.h"

#include "platform/corefoundation/RunLoop.h"

#include <X11/Xlib.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace
{
constexpr int kMaxEventsPerStep = 64;
ToolkitModalSession::EventMonitor s_Monitor = nullptr;
void* s_MonitorData = nullptr;

// The toolkit's button numbers (1 left, 2 middle, 3 right, 8 and 9 the side buttons) as
// the engine numbers them (0 left, 1 right, 2 middle, then the others).
int ButtonNumber(guint button)
{
    switch (button)
    {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    default: return button >= 8 ? static_cast<int>(button) - 5 : static_cast<int>(button);
    }
}

} // namespace

bool ToolkitEventFromGdkEvent(const GdkEvent& event, ToolkitEvent& out)
{
    switch (event.type)
    {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    {
        // The same translation as the player window's keys, from the X11 key code.
        XEvent xevent{};
        xevent.xkey.type = event.type == GDK_KEY_PRESS ? KeyPress : KeyRelease;
        xevent.xkey.keycode = event.key.hardware_keycode;
        xevent.xkey.state = event.key.state & 0xFF;
        xevent.xkey.time = event.key.time;
        return TranslateX11KeyEvent(xevent, false, out);
    }
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    {
        const bool down = event.type == GDK_BUTTON_PRESS;
        out = ToolkitEvent();
        out.buttonNumber = ButtonNumber(event.button.button);
        if (out.buttonNumber == 0)
            out.type = down ? kToolkitEventLeftMouseDown : kToolkitEventLeftMouseUp;
        else if (out.buttonNumber == 1)
            out.type = down ? kToolkitEventRightMouseDown : kToolkitEventRightMouseUp;
        else
            out.type = down ? kToolkitEventOtherMouseDown : kToolkitEventOtherMouseUp;
        out.timestamp = X11TimeToSecondsSinceBoot(event.button.time);
        out.modifierFlags = ModifierFlagsFromX11State(event.button.state);
        out.locationX = static_cast<float>(event.button.x);
        out.locationY = static_cast<float>(event.button.y);
        out.clickCount = 1;
        return true;
    }
    default: return false;
    }
}

namespace
{
void HandleEvent(GdkEvent* event, gpointer)
{
    ToolkitEvent converted;
    if (s_Monitor != nullptr && ToolkitEventFromGdkEvent(*event, converted) && s_Monitor(converted, s_MonitorData))
        return;
    gtk_main_do_event(event);
}
} // namespace

ToolkitModalSession::ToolkitModalSession(ToolkitInterface& interface) : m_Interface(interface)
{
    gtk_window_set_modal(GTK_WINDOW(m_Interface.GetWindow()), TRUE);
}

ToolkitModalSession::~ToolkitModalSession()
{
    gtk_window_set_modal(GTK_WINDOW(m_Interface.GetWindow()), FALSE);
}

namespace
{
gboolean OnTerminateSignal(gint, GIOCondition, gpointer loop)
{
    static_cast<RunLoop*>(loop)->DeliverTerminateSignals();
    return G_SOURCE_CONTINUE;
}
} // namespace

void ToolkitModalSession::RunModal()
{
    // The dialog's loop stands in for the run loop while it runs: a terminate request
    // (SIGINT, SIGTERM) reaches the application now, not once the dialog is left.
    guint terminateWatch = 0;
    RunLoop* loop = RunLoop::GetCurrent();
    if (loop != nullptr && loop->GetTerminateDescriptor() >= 0)
        terminateWatch = g_unix_fd_add(loop->GetTerminateDescriptor(), G_IO_IN, OnTerminateSignal, loop);
    while (!m_Stopped)
        gtk_main_iteration_do(TRUE);
    if (terminateWatch != 0)
        g_source_remove(terminateWatch);
}

void ToolkitModalSession::ProcessPendingEvents()
{
    // Without a loaded interface the toolkit has no display to wait on.
    if (gdk_display_get_default() == nullptr)
        return;
    // Bounded: a source that stays ready (a redraw per frame) must not keep the caller's
    // polling loop from its next step.
    for (int i = 0; i < kMaxEventsPerStep && gtk_events_pending(); ++i)
        gtk_main_iteration_do(FALSE);
}

void ToolkitModalSession::SetEventMonitor(EventMonitor monitor, void* userData)
{
    s_Monitor = monitor;
    s_MonitorData = userData;
    gdk_event_handler_set(HandleEvent, nullptr, nullptr);
}
