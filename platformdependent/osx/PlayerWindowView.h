#pragma once
// The content of the player window: the OpenGL context it draws through (attached to the
// window's surface) or, when the player renders with Metal, the drawable layer and the
// surface holder on it; and the forwarding of every input event to the application's
// handler. Main thread only.

#include "platform/appkit/ToolkitEvent.h"
#include "platform/metal/CAMetalLayer.h"
#include "platform/metal/MTLObject.h"

#include <memory>

struct GraphicsContextGL;
class MetalSurfaceHelper;
class ToolkitWindow;

// The application's handling of an input event; true when it consumed it. Set by the
// application delegate; by default the event is queued for the input back end.
typedef bool (*PlayerEventHandler)(const ToolkitEvent& event);
void SetPlayerEventHandler(PlayerEventHandler handler);

class PlayerWindowView
{
public:
    // The frame's size in points. Under Metal the view makes its drawable layer at that size
    // and the surface holder on it, which becomes the current Metal surface.
    PlayerWindowView(ToolkitWindow& window, int width, int height);
    ~PlayerWindowView();
    PlayerWindowView(const PlayerWindowView&) = delete;
    PlayerWindowView& operator=(const PlayerWindowView&) = delete;

    // Attaches the context to the window's surface (the previous one is detached); false
    // when the surface cannot be made.
    [[nodiscard]] bool SetContext(GraphicsContextGL* context);
    GraphicsContextGL* GetContext() const { return m_OpenGLContext; }
    // Refreshes the cursor of the content area (the current hardware cursor).
    void UpdateTrackingAreas();
    // The layer's drawable follows the view's size and the content scale; then, while the
    // player is windowed, the window's content size is requested as resolution (applied at
    // the end of the frame).
    void CheckLayerResizeNeed();
    // A new frame size in points (the window was resized): the layer's drawable follows it.
    // The resolution request of a resize is the window delegate's, which knows whether the
    // window is in native full screen.
    void SetFrameSize(int width, int height);
    // An input event of the window: to the application's handler.
    bool HandleEvent(const ToolkitEvent& event);
    // Detaches the context and destroys the surface holder; later calls do nothing.
    void ReleaseSurface();

    CAMetalLayer* GetMetalLayer() const { return m_MetalLayer.Get(); }
    MetalSurfaceHelper* GetMetalSurface() const { return m_MetalSurface.get(); }

private:
    void UpdateLayerSize();

    ToolkitWindow& m_Window;
    int m_Width;
    int m_Height;
    GraphicsContextGL* m_OpenGLContext = nullptr;
    MTLRef<CAMetalLayer> m_MetalLayer;
    std::unique_ptr<MetalSurfaceHelper> m_MetalSurface;
};
