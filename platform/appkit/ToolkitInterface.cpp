/*
 * Wraps a window loaded with GtkBuilder, and each live instance holds one ToolkitConnection
 * acquisition. Load acquires it and releases it on every failure path, and the destructor releases
 * it after destroying the window. The instance owns its builder reference and its window. Delete
 * and configure signals pass this to static handlers, which forward to the optional will-close and
 * screen-change callbacks, and control actions run through OnAction on heap-held std::function
 * cells. The free functions at the end turn widget-local points into root-window coordinates.
 */
#include "platform/appkit/ToolkitInterface.h"

#include "platform/appkit/ToolkitConnection.h"
#include "platform/appkit/ToolkitScreen.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <gtk/gtk.h>

namespace
{
// data is a cell in m_Actions, valid while the owning interface lives.
void OnAction(GtkWidget*, gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
}
} // namespace

std::unique_ptr<ToolkitInterface> ToolkitInterface::Load(const core::string& path, const char* windowName)
{
    if (!ToolkitConnection::Acquire())
    {
        WarningString(Format("The interface %s needs a display, and there is none", path.c_str()));
        return nullptr;
    }
    GtkBuilder* builder = gtk_builder_new();
    GError* error = nullptr;
    GtkWidget* window = nullptr;
    // Returns 0 on failure with error set; the message is logged before the error is freed.
    if (gtk_builder_add_from_file(builder, path.c_str(), &error) == 0)
    {
        WarningString(Format("The interface %s cannot be loaded: %s", path.c_str(), error != nullptr ? error->message : "?"));
        g_clear_error(&error);
    }
    else
    {
        GObject* object = gtk_builder_get_object(builder, windowName);
        // Only a GtkWindow is accepted; a named object of another type counts as missing.
        if (object != nullptr && GTK_IS_WINDOW(object))
            window = GTK_WIDGET(object);
        else
            WarningString(Format("The interface %s has no window named %s", path.c_str(), windowName));
    }
    // Reached both on a load failure and on a missing window; the builder and the acquired
    // connection are given back.
    if (window == nullptr)
    {
        g_object_unref(builder);
        ToolkitConnection::Release();
        return nullptr;
    }
    return std::unique_ptr<ToolkitInterface>(new ToolkitInterface(builder, window));
}

ToolkitInterface::ToolkitInterface(GtkBuilder* builder, GtkWidget* window) : m_Builder(builder), m_Window(window)
{
    g_signal_connect(m_Window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(m_Window, "configure-event", G_CALLBACK(OnConfigureEvent), this);
}

ToolkitInterface::~ToolkitInterface()
{
    // Disconnected first, so the handlers holding this are not called while the window is
    // destroyed.
    g_signal_handlers_disconnect_by_data(m_Window, this);
    gtk_widget_destroy(m_Window);
    g_object_unref(m_Builder);
    ToolkitConnection::Release();
}

void ToolkitInterface::SetTitle(const core::string& title)
{
    gtk_window_set_title(GTK_WINDOW(m_Window), title.c_str());
}

void ToolkitInterface::Present()
{
    gtk_widget_show_all(m_Window);
    gtk_window_present(GTK_WINDOW(m_Window));
    // The screen is recorded now, so a configure event reports a change only when the window has
    // moved to another screen.
    m_LastScreen = GetScreenNumber();
}

void ToolkitInterface::Close()
{
    gtk_widget_hide(m_Window);
}

bool ToolkitInterface::IsVisible() const
{
    return gtk_widget_get_visible(m_Window) != 0;
}

GtkWidget* ToolkitInterface::FindControl(const char* name) const
{
    GObject* object = gtk_builder_get_object(m_Builder, name);
    return object != nullptr && GTK_IS_WIDGET(object) ? GTK_WIDGET(object) : nullptr;
}

bool ToolkitInterface::SetAction(const char* name, std::function<void()> action)
{
    GtkWidget* control = FindControl(name);
    if (control == nullptr)
        return false;
    // Each call adds a cell and a connection; setting an action twice on one name keeps both, and
    // both run.
    m_Actions.push_back(std::make_unique<std::function<void()>>(std::move(action)));
    // Buttons are connected on clicked, and every other control on activate.
    const char* signal = GTK_IS_BUTTON(control) ? "clicked" : "activate";
    g_signal_connect(control, signal, G_CALLBACK(OnAction), m_Actions.back().get());
    return true;
}

void ToolkitInterface::SetLabelText(const char* name, const core::string& text)
{
    if (GtkWidget* control = FindControl(name); control != nullptr && GTK_IS_LABEL(control))
        gtk_label_set_text(GTK_LABEL(control), text.c_str());
}

void ToolkitInterface::StartProgress(const char* name)
{
    if (GtkWidget* control = FindControl(name); control != nullptr && GTK_IS_SPINNER(control))
        gtk_spinner_start(GTK_SPINNER(control));
}

std::uint32_t ToolkitInterface::GetScreenNumber() const
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(GTK_WINDOW(m_Window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(m_Window), &width, &height);
    // For x 100 and width 800 the centre is 500. The screen test below is half-open, so a centre
    // on a frame's right or bottom edge does not belong to that screen.
    const int centreX = x + width / 2;
    const int centreY = y + height / 2;
    for (const ToolkitScreen& screen : ToolkitGetScreens())
        if (centreX >= screen.frame.x && centreX < screen.frame.x + screen.frame.width && centreY >= screen.frame.y &&
            centreY < screen.frame.y + screen.frame.height)
            return screen.number;
    ToolkitScreen main;
    return ToolkitGetMainScreen(main) ? main.number : 0;
}

bool ToolkitInterface::GetControlCenter(const char* name, int& x, int& y) const
{
    GtkWidget* control = FindControl(name);
    return control != nullptr && ToolkitGetWidgetCenter(control, x, y);
}

int ToolkitInterface::OnDeleteEvent(GtkWidget*, void*, void* self)
{
    ToolkitInterface& interface = *static_cast<ToolkitInterface*>(self);
    if (interface.m_WillClose)
        interface.m_WillClose();
    // TRUE stops GTK's default handling, which would destroy the window; closing is left to the
    // handler.
    return TRUE;
}

int ToolkitInterface::OnConfigureEvent(GtkWidget*, void*, void* self)
{
    ToolkitInterface& interface = *static_cast<ToolkitInterface*>(self);
    const std::uint32_t screen = interface.GetScreenNumber();
    if (screen != interface.m_LastScreen)
    {
        interface.m_LastScreen = screen;
        if (interface.m_DidChangeScreen)
            interface.m_DidChangeScreen();
    }
    // FALSE lets GTK continue handling the configure event.
    return FALSE;
}

bool ToolkitGetWidgetCenter(GtkWidget* widget, int& x, int& y)
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    // Half the allocation, rounded down: width 81 gives local x 40.
    return ToolkitGetWidgetPoint(widget, allocation.width / 2, allocation.height / 2, x, y);
}

bool ToolkitGetWidgetPoint(GtkWidget* widget, int localX, int localY, int& x, int& y)
{
    // An unmapped widget has no place on screen; it gives false and leaves x and y unchanged.
    if (!gtk_widget_get_mapped(widget))
        return false;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkWindow* window = gtk_widget_get_window(top);
    if (window == nullptr)
        return false;
    int inTopX = 0;
    int inTopY = 0;
    if (!gtk_widget_translate_coordinates(widget, top, localX, localY, &inTopX, &inTopY))
        return false;
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    // The toplevel's origin on the root plus the offset inside it: origin (200, 150) and offset
    // (40, 30) give (240, 180).
    x = originX + inTopX;
    y = originY + inTopY;
    return true;
}
