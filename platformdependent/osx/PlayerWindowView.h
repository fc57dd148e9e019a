#pragma once
// The content of the player window: the OpenGL context it draws through (attached to the
// window's surface) and the forwarding of every input event to the application's handler.
// Main thread only.

#include "platform/appkit/ToolkitEvent.h"

struct GraphicsContextGL;
class ToolkitWindow;

// The application's handling of an input event; true when it consumed it. Set by the
// application delegate; by default the event is queued for the input back end.
typedef bool (*PlayerEventHandler)(const ToolkitEvent& event);
void SetPlayerEventHandler(PlayerEventHandler handler);

class PlayerWindowView
{
public:
    explicit PlayerWindowView(ToolkitWindow& window) : m_Window(window) {}
    PlayerWindowView(const PlayerWindowView&) = delete;
    PlayerWindowView& operator=(const PlayerWindowView&) = delete;

    // Attaches the context to the window's surface (the previous one is detached); false
    // when the surface cannot be made.
    [[nodiscard]] bool SetContext(GraphicsContextGL* context);
    GraphicsContextGL* GetContext() const { return m_OpenGLContext; }
    // Refreshes the cursor of the content area (the current hardware cursor).
    void UpdateTrackingAreas();
    // A window resize: the new content size is requested as resolution (applied at the end
    // of the frame) while the player is windowed.
    void CheckLayerResizeNeed();
    // An input event of the window: to the application's handler.
    bool HandleEvent(const ToolkitEvent& event);
    void ReleaseSurface();

private:
    ToolkitWindow& m_Window;
    GraphicsContextGL* m_OpenGLContext = nullptr;
};
