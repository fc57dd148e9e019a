#pragma once
// One secondary display's output under OpenGL: a borderless window covering the display,
// above the normal windows, with a context of its own sharing with the master. Activated
// once; presents on request; the destructor destroys the context and closes the window.
// Main thread only.

#include "runtime/gfxdevice/opengles/GLWindowSystem.h"

#include <cstdint>
#include <memory>

struct DisplayDevice;
class ToolkitWindow;

class GfxDisplayGLES : public GLDisplayOutput
{
public:
    GfxDisplayGLES();
    ~GfxDisplayGLES() override;
    GfxDisplayGLES(const GfxDisplayGLES&) = delete;
    GfxDisplayGLES& operator=(const GfxDisplayGLES&) = delete;

    // False when a window exists already, or the context or window cannot be made; the
    // screen manager's display is the same afterwards either way.
    bool Activate(DisplayDevice* display, unsigned index);
    // Swaps the display's buffers; false without a window or when its context cannot be
    // made current.
    bool Present() override;

    GraphicsContextGL* GetContext() const override { return m_Context; }
    int GetWidth() const override { return static_cast<int>(m_Width); }
    int GetHeight() const override { return static_cast<int>(m_Height); }
    ToolkitWindow* GetWindow() const { return m_Window.get(); }

private:
    std::uint32_t m_DisplayIndex = 0;
    std::uint32_t m_Width = 0;
    std::uint32_t m_Height = 0;
    GraphicsContextGL* m_Context = nullptr;
    std::unique_ptr<ToolkitWindow> m_Window;
    std::uint32_t m_DisplayID = 0;
};
