/*
 * Keeps a table of secondary display outputs indexed by display number, sized from the installed
 * window system and filled lazily by Activate. Setup points the device at one display's context
 * and viewport. Display 0 is routed to the main graphics context and the default framebuffer's
 * size instead of the table. Present swaps every filled slot and, if any swapped, gives the main
 * context back to the device. Slot 0 is never filled, because Activate rejects display 0.
 */
#include "runtime/gfxdevice/opengles/DisplayManagerGLES.h"

#include "runtime/gfxdevice/opengles/GLWindowSystem.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"

DisplayManagerGLES::DisplayManagerGLES() = default;

DisplayManagerGLES::~DisplayManagerGLES()
{
    // Destroying the manager releases every output through Cleanup.
    Cleanup();
}

bool DisplayManagerGLES::Initialize()
{
    IGLWindowSystem* windowSystem = GetIGLWindowSystem();
    const int count = windowSystem != nullptr ? windowSystem->GetDisplayCount() : 0;
    // A missing window system or a count of zero or less leaves the table empty, and Initialize
    // then returns false.
    m_Displays.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return !m_Displays.empty();
}

void DisplayManagerGLES::Cleanup()
{
    m_Displays.clear();
    // After clear, shrink_to_fit also asks the vector to give up its storage.
    m_Displays.shrink_to_fit();
}

bool DisplayManagerGLES::Activate(std::uint32_t display)
{
    if (display == 0 || display >= m_Displays.size())
        return false;
    // An already activated display returns true without asking the window system again.
    if (m_Displays[display] != nullptr)
        return true;
    IGLWindowSystem* windowSystem = GetIGLWindowSystem();
    std::unique_ptr<GLDisplayOutput> output = windowSystem != nullptr ? windowSystem->ActivateDisplayOutput(display) : nullptr;
    if (output == nullptr)
        return false;
    m_Displays[display] = std::move(output);
    return true;
}

bool DisplayManagerGLES::Setup(GfxDeviceGLES& device, std::uint32_t display)
{
    if (display == 0)
    {
        // The main window: its context the screen manager made, drawn at the back buffer's size.
        GraphicsContextGL* main = GetMainGraphicsContext();
        if (main == nullptr)
            return false;
        device.SetActiveContext(main);
        const GfxFramebufferGLES& framebuffer = device.GetFramebuffer();
        // The default colour surface is reached through a const_cast on the framebuffer reference;
        // its width and height size the main window's viewport.
        RenderSurfaceGLES& color = const_cast<GfxFramebufferGLES&>(framebuffer).GetDefaultColor();
        device.SetViewport(RectInt(0, 0, color.width, color.height));
        return true;
    }
    // Other displays need both an activated output and a context; an unactivated slot or one
    // outside the table gives false.
    GLDisplayOutput* output = GetDisplay(display);
    if (output == nullptr || output->GetContext() == nullptr)
        return false;
    device.SetActiveContext(output->GetContext());
    device.SetViewport(RectInt(0, 0, output->GetWidth(), output->GetHeight()));
    return true;
}

bool DisplayManagerGLES::Present(GfxDeviceGLES& device)
{
    bool presented = false;
    // Every output is presented, even after one succeeds; the result is true if any one did.
    for (const std::unique_ptr<GLDisplayOutput>& output : m_Displays)
        if (output != nullptr && output->Present())
            presented = true;
    // The main context is reactivated and handed back to the device only when at least one output
    // presented, so later drawing goes to the main window's context.
    if (presented)
        if (GraphicsContextGL* main = GetMainGraphicsContext())
        {
            ActivateGraphicsContext(main, true, 0);
            device.SetActiveContext(main);
        }
    return presented;
}

GLDisplayOutput* DisplayManagerGLES::GetDisplay(std::uint32_t display) const
{
    // Numbers outside the table give null instead of indexing past its end; slots inside it that
    // were never activated are null as well.
    return display < m_Displays.size() ? m_Displays[display].get() : nullptr;
}
