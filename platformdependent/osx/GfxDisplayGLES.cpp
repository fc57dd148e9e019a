/*
 * Opens a second OpenGL output on one secondary display. Activate makes a context sized to the
 * display, then a borderless window at that display's position, and binds the two; Present makes
 * that context current and flushes it to the window. While the context is made, the screen manager
 * is pointed at the target display, and a scoped guard puts the previous display back on every
 * return. After a successful activation the main context is made current again, so the engine's
 * own rendering is not left on the secondary window.
 */
#include "platformdependent/osx/GfxDisplayGLES.h"

#include "platform/appkit/ToolkitWindow.h"
#include "platform/cgl/CGLContext.h"
#include "platformdependent/osx/DisplayManager.h"
#include "platformdependent/osx/OpenGLContextOSX.h"
#include "platformdependent/osx/ScreenManagerOSX.h"

#include <string>

namespace
{
ScreenManagerOSX* GetScreenOSX()
{
    // Null when there is no screen manager or it is not the OS X one; callers then skip the
    // display switch.
    return dynamic_cast<ScreenManagerOSX*>(GetScreenManagerPtr());
}

// Puts the screen manager's display back on every return.
class DisplayIDRestore
{
public:
    // The display in force at construction is the one restored; 0 is stored when there is no
    // screen manager, and then nothing is restored.
    DisplayIDRestore() : m_Screen(GetScreenOSX()), m_DisplayID(m_Screen != nullptr ? m_Screen->GetDisplayID() : 0) {}
    ~DisplayIDRestore()
    {
        if (m_Screen != nullptr)
            m_Screen->SetDisplayID(m_DisplayID);
    }
    DisplayIDRestore(const DisplayIDRestore&) = delete;
    DisplayIDRestore& operator=(const DisplayIDRestore&) = delete;

private:
    ScreenManagerOSX* m_Screen;
    std::uint32_t m_DisplayID;
};
} // namespace

GfxDisplayGLES::GfxDisplayGLES() = default;

GfxDisplayGLES::~GfxDisplayGLES()
{
    // Through the back end, which forgets its records of the context.
    if (m_Context != nullptr)
        DestroyContextGL(m_Context);
    if (m_Window != nullptr)
        m_Window->Close();
}

bool GfxDisplayGLES::Activate(DisplayDevice* display, unsigned index)
{
    // Activation happens at most once per object: a window means an earlier call succeeded.
    if (m_Window != nullptr || display == nullptr)
        return false;
    DisplayIDRestore restore;
    m_Width = static_cast<std::uint32_t>(display->systemWidth);
    m_Height = static_cast<std::uint32_t>(display->systemHeight);
    m_DisplayID = display->displayID;
    m_DisplayIndex = index;
    // The context below is made while the screen manager names this display.
    if (ScreenManagerOSX* screen = GetScreenOSX())
        screen->SetDisplayID(m_DisplayID);

    GraphicsContextGL* context = MakeNewContext(GetRequestedDeviceLevel(), static_cast<int>(m_Width),
                                                static_cast<int>(m_Height), 0, true, kDepthFormatMin24bits_Stencil);
    if (context == nullptr)
        return false;
    auto window = std::make_unique<ToolkitWindow>();
    int x = 0;
    int y = 0;
    // Display 0 keeps the origin; others take the position the display manager reports for that
    // index, or the origin when it reports none.
    if (index != 0)
        if (const DisplayDevice* device = PlenxDisplayManager_GetDisplayDeviceAt(static_cast<int>(index)))
        {
            x = device->x;
            y = device->y;
        }
    std::string error;
    if (!window->Create(RectInt(x, y, static_cast<int>(m_Width), static_cast<int>(m_Height)),
                        kToolkitWindowStyleBorderless))
    {
        CGLDestroyContext(context->context, error);
        delete context;
        return false;
    }
    window->SetAboveOthers(true);
    window->SetTitle("Plenx Secondary Display");
    window->MakeKeyAndOrderFront();
    // Either failure undoes both the context and the window; m_Window stays null, so Activate may
    // be called again.
    if (!CGLAttachWindow(context->context, window->GetNativeWindow()) || !ActivateGraphicsContext(context, true, 0))
    {
        CGLDestroyContext(context->context, error);
        delete context;
        window->Close();
        return false;
    }
    window->SetFixedContentSize(static_cast<int>(m_Width), static_cast<int>(m_Height));
    m_Context = context;
    m_Window = std::move(window);
    // Puts the main context back as current, since activating this one replaced it.
    if (GraphicsContextGL* main = GetMainGraphicsContext())
        ActivateGraphicsContext(main, true, 0);
    return true;
}

bool GfxDisplayGLES::Present()
{
    if (m_Window == nullptr)
        return false;
    // The context stays current after the flush.
    ActivateGraphicsContext(m_Context, true, 0);
    return CGLFlushDrawable(m_Context->context);
}
