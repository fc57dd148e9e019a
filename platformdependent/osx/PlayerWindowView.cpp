#include "platformdependent/osx/PlayerWindowView.h"

#include "platform/appkit/ToolkitWindow.h"
#include "platform/cgl/CGLContext.h"
#include "platformdependent/osx/Cursors.h"
#include "platformdependent/osx/OpenGLBackEndStandIn.h"
#include "platformdependent/osx/ScreenManager.h"
#include "runtime/input/GUIEventManager.h"
#include "runtime/input/InputEvent.h"

namespace
{
bool QueueForInput(const ToolkitEvent& event)
{
    if (GUIEventManager* events = GetGUIEventManagerPtr())
        events->QueueEvent(InputEvent(event));
    return false;
}

PlayerEventHandler s_Handler = QueueForInput;
} // namespace

void SetPlayerEventHandler(PlayerEventHandler handler)
{
    s_Handler = handler != nullptr ? handler : QueueForInput;
}

bool PlayerWindowView::SetContext(GraphicsContextGL* context)
{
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

void PlayerWindowView::CheckLayerResizeNeed()
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr || screen->IsFullScreen() || !m_Window.IsCreated())
        return;
    const RectInt content = m_Window.GetContentRect();
    screen->RequestResolution(content.width, content.height, screen->IsFullScreen(), 0);
}

bool PlayerWindowView::HandleEvent(const ToolkitEvent& event)
{
    return s_Handler(event);
}

void PlayerWindowView::ReleaseSurface()
{
    if (m_OpenGLContext != nullptr && m_OpenGLContext->IsValid())
        CGLDetachDrawable(m_OpenGLContext->context);
    m_OpenGLContext = nullptr;
}
