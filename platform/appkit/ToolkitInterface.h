#pragma once
// A window loaded from an interface file of the desktop toolkit (GTK 3): the start-up
// dialog and the key-capture window are described in such files, shipped as the bundle's
// resources, and their controls are reached by the names the file gives them. While any
// interface is loaded the toolkit holds a connection of its own to the player's X display;
// the last one unloaded closes it, so a dialog never outlives its server. Main thread only.

#include "runtime/containers/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkWidget GtkWidget;

class ToolkitInterface
{
public:
    // Loads the file and finds its window (the object named windowName). Null when there is
    // no display, the file cannot be read or parsed, or it has no such window; the reason
    // is logged as a warning.
    [[nodiscard]] static std::unique_ptr<ToolkitInterface> Load(const core::string& path, const char* windowName);
    ~ToolkitInterface();
    ToolkitInterface(const ToolkitInterface&) = delete;
    ToolkitInterface& operator=(const ToolkitInterface&) = delete;

    void SetTitle(const core::string& title);
    // Shows the window and brings it to the front with the keyboard focus.
    void Present();
    // Hides the window; the interface stays loaded.
    void Close();
    bool IsVisible() const;

    // The control of that name, or null.
    GtkWidget* FindControl(const char* name) const;
    // Calls the action when the button (or any activatable control) of that name is
    // clicked; false when there is no such control.
    bool SetAction(const char* name, std::function<void()> action);
    // The text of a label.
    void SetLabelText(const char* name, const core::string& text);
    // Starts a progress indicator's animation.
    void StartProgress(const char* name);

    // The user asked to close the window (its close button); the window stays unless the
    // handler ends the process or closes it.
    void SetWindowWillClose(std::function<void()> handler) { m_WillClose = std::move(handler); }
    // The window moved onto another screen.
    void SetWindowDidChangeScreen(std::function<void()> handler) { m_DidChangeScreen = std::move(handler); }
    // The "NSScreenNumber" of the screen holding the window's centre; the main screen's
    // when no screen does, 0 without screens.
    std::uint32_t GetScreenNumber() const;

    // The centre of a control in global display coordinates (top-left origin); false when
    // the control is unknown or not shown.
    bool GetControlCenter(const char* name, int& x, int& y) const;

    GtkWidget* GetWindow() const { return m_Window; }

private:
    ToolkitInterface(GtkBuilder* builder, GtkWidget* window);
    static int OnDeleteEvent(GtkWidget* widget, void* event, void* self);
    static int OnConfigureEvent(GtkWidget* widget, void* event, void* self);

    GtkBuilder* m_Builder;
    GtkWidget* m_Window;
    std::uint32_t m_LastScreen = 0;
    std::function<void()> m_WillClose;
    std::function<void()> m_DidChangeScreen;
    // Heap cells, so the toolkit's callbacks keep their address.
    std::vector<std::unique_ptr<std::function<void()>>> m_Actions;
};

// The centre of a widget in global display coordinates; false when it is not shown.
bool ToolkitGetWidgetCenter(GtkWidget* widget, int& x, int& y);
// A point of a widget (in its own coordinates) in global display coordinates.
bool ToolkitGetWidgetPoint(GtkWidget* widget, int localX, int localY, int& x, int& y);
