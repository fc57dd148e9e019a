/*
 * Counts the users of GTK on the player's X display. The first Acquire initialises GTK and makes
 * the player's display GDK's default, and later ones only count. Release drains pending GTK work
 * when the last user leaves, and Close shuts the default display only when nobody holds it.
 * Acquire and Release must pair, because the count alone decides when the display is set up again.
 */
#include "platform/appkit/ToolkitConnection.h"

#include "platform/appkit/ToolkitDisplay.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstring>

namespace
{
int s_Users = 0;
bool s_Initialized = false;

bool OpenDisplay()
{
    Display* player = ToolkitGetDisplay();
    if (player == nullptr)
        return false;
    if (!s_Initialized)
    {
        // Done once, before the first initialisation: GTK must not change the process locale and
        // may use only its X11 backend.
        gtk_disable_setlocale();
        gdk_set_allowed_backends("x11");
        s_Initialized = true;
    }
    if (!gtk_init_check(nullptr, nullptr))
        return false;
    GdkDisplay* current = gdk_display_get_default();
    const char* name = DisplayString(player);
    // GDK must use the display name of the player's Xlib connection. When its default display is
    // missing or differs, a new one is opened and made the default, and the old one is closed.
    if (current == nullptr || std::strcmp(gdk_display_get_name(current), name) != 0)
    {
        GdkDisplay* display = gdk_display_open(name);
        if (display == nullptr)
            return false;
        gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
        if (current != nullptr)
            gdk_display_close(current);
    }
    ToolkitKeepErrorHandler();
    return true;
}
} // namespace

bool ToolkitConnection::Acquire()
{
    if (s_Users == 0 && !OpenDisplay())
        return false;
    ++s_Users;
    return true;
}

void ToolkitConnection::Release()
{
    // A Release without a matching Acquire leaves the count at zero.
    if (s_Users == 0 || --s_Users > 0)
        return;
    // What the dialog left to do on the server (its window's destruction) is done now,
    // while the server is still there.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

void ToolkitConnection::Close()
{
    // Does nothing while a dialog still holds the connection, or when GTK was never set up.
    if (s_Users > 0 || !s_Initialized)
        return;
    GdkDisplayManager* manager = gdk_display_manager_get();
    if (manager == nullptr)
        return;
    GdkDisplay* display = gdk_display_manager_get_default_display(manager);
    if (display == nullptr)
        return;
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    gdk_display_close(display);
}
