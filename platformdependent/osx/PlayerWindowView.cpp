/*
 * Backs the player window's content area. Under Metal it builds a drawable layer from the view's
 * point size and the screen's content scale, and sets a surface holder on that layer as the
 * current Metal surface; under OpenGL it attaches a context to the native window instead. Input
 * events pass through a replaceable handler, which by default queues them for the GUI event
 * manager. SetFrameSize only resizes the layer, while CheckLayerResizeNeed also requests the
 * window's pixel size as the resolution when the player is windowed. ReleaseSurface, which the
 * destructor also runs, detaches the context and drops the holder.
 */
#include "platformdependent/osx/PlayerWindowView.h"

#include "platform/appkit/ToolkitWindow.h"
#include "platform/cgl/CGLContext.h"
#include "platformdependent/osx/Cursors.h"
#include "platformdependent/osx/DeviceThreadOwnership.h"
#include "platformdependent/osx/MetalSurface.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"
#include "runtime/input/GUIEventManager.h"
#include "runtime/input/InputEvent.h"
#include "runtime/input/ScreenManager.h"

namespace
{
bool QueueForInput(const ToolkitEvent& event)
{
    if (GUIEventManager* events = GetGUIEventManagerPtr())
        events->QueueEvent(InputEvent(event));
    // Returns false because queuing an event does not count as consuming it.
    return false;
}

PlayerEventHandler s_Handler = QueueForInput;

std::uint32_t PlayerDisplayID()
{
    // Uses the screen manager's own display ID when it is an OS X screen manager, and otherwise
    // the main screen's number.
    if (const ScreenManagerOSX* screen = dynamic_cast<const ScreenManagerOSX*>(GetScreenManagerPtr()))
        return screen->GetDisplayID();
    return ScreenManagerOSXGetDisplayID();
}
} // namespace

void SetPlayerEventHandler(PlayerEventHandler handler)
{
    // Null restores the queuing default, so HandleEvent always has a handler to call.
    s_Handler = handler != nullptr ? handler : QueueForInput;
}

PlayerWindowView::PlayerWindowView(ToolkitWindow& window, int width, int height)
    : m_Window(window), m_Width(width), m_Height(height)
{
    // Only the Metal renderer gets a layer. With OpenGL the layer and holder stay null, so
    // UpdateLayerSize and the holder release do nothing.
    if (g_Renderer != kGfxRendererMetal)
        return;
    m_MetalLayer = MTLRef<CAMetalLayer>::Adopt(new CAMetalLayer());
    m_MetalLayer->SetDevice(PlenxGetMetalDeviceObject());
    m_MetalLayer->SetMagnificationFilterNearest(true);
    m_MetalLayer->SetFramebufferOnly(false);
    // Only the layer's part of the resize check: the view is not yet the window's content
    // while it is made, so it requests no resolution.
    UpdateLayerSize();
    DeviceThreadOwnership ownership;
    m_MetalSurface = std::make_unique<MetalSurfaceHelper>(m_MetalLayer);
    SetCurrentMetalSurface(m_MetalSurface.get());
}

PlayerWindowView::~PlayerWindowView()
{
    ReleaseSurface();
}

bool PlayerWindowView::SetContext(GraphicsContextGL* context)
{
    // The old context is detached only when a different context that is still valid replaces it,
    // so setting the same context again keeps it attached.
    if (m_OpenGLContext != nullptr && m_OpenGLContext != context && m_OpenGLContext->IsValid())
        CGLDetachDrawable(m_OpenGLContext->context);
    m_OpenGLContext = context;
    if (context == nullptr || !context->IsValid())
        return false;
    return CGLAttachWindow(context->context, m_Window.GetNativeWindow());
}

void PlayerWindowView::UpdateTrackingAreas()
{
    m_Window.SetCursor(Cursors::GetHardwareCursor());
}

void PlayerWindowView::UpdateLayerSize()
{
    if (!m_MetalLayer)
        return;
    // Before the window exists, the scale comes from the display alone. Example: an 800x600 view
    // at scale 2 gets a 1600x1200 drawable while its bounds stay 800x600.
    const double scale = GetContentScale(PlayerDisplayID(), m_Window.IsCreated() ? &m_Window : nullptr);
    m_MetalLayer->SetContentsScale(scale);
    m_MetalLayer->SetBounds(CGSize{static_cast<double>(m_Width), static_cast<double>(m_Height)});
    m_MetalLayer->SetDrawableSize(CGSize{m_Width * scale, m_Height * scale});
}

void PlayerWindowView::CheckLayerResizeNeed()
{
    UpdateLayerSize();
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr || screen->IsFullScreen() || !m_Window.IsCreated())
        return;
    const RectInt content = WindowFrameInPixels(&m_Window);
    screen->RequestResolution(content.width, content.height, screen->IsFullScreen(), 0);
}

void PlayerWindowView::SetFrameSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
    UpdateLayerSize();
}

bool PlayerWindowView::HandleEvent(const ToolkitEvent& event)
{
    return s_Handler(event);
}

void PlayerWindowView::ReleaseSurface()
{
    if (m_OpenGLContext != nullptr && m_OpenGLContext->IsValid())
        CGLDetachDrawable(m_OpenGLContext->context);
    // This is cleared even when the context was invalid, so a second call finds nothing to detach.
    m_OpenGLContext = nullptr;
    if (m_MetalSurface != nullptr)
    {
        // The holder's buffers are the device's surfaces, which the render thread may be using.
        DeviceThreadOwnership ownership;
        m_MetalSurface.reset();
    }
}
