#pragma once
// The player's one screen manager: it owns the player window, its view and delegate, and
// carries out every screen-mode change: it creates or resizes the window, moves it into or
// out of native full screen, makes the OpenGL context for the new mode (or sizes the Metal
// surface holder), sets up a downscaled off-screen framebuffer when a full-screen size
// differs from the display's own, stores the chosen mode in the preferences and reports the
// change to the engine. Batch mode has no window and no mode change. Main thread only.

#include "platformdependent/osx/ScreenManagerOSX.h"
#include "runtime/gfxdevice/ObjectHandle.h"
#include "runtime/math/RectT.h"

#include <memory>

class ToolkitWindow;
class PlayerWindowView;
class PlayerWindowDelegate;

class ScreenManagerOSXStandalone : public ScreenManagerOSX
{
public:
    ScreenManagerOSXStandalone();
    ~ScreenManagerOSXStandalone() override;

    virtual void ReleaseMode();

    bool SetResolutionImmediate(int width, int height, bool fullscreen, int refreshRate) override;
    void SetLockCursor(CursorLockMode mode) override;
    void SetCursorInsideWindow(bool inside) override;
    bool IsMultiDisplayEnabled() const override { return m_MultiDisplayEnabled; }
    float GetMouseScale() const override;
    Vector2f GetMouseOrigin() const override;

    // Width and height in pixels.
    void CreateAndShowWindow(int width, int height, bool fullscreen);
    void RebindDefaultFramebuffer();
    // Before the swap of a present: with downscaled buffers, clears the screen to black and
    // blits the small buffer letterboxed onto it.
    void PreBlit();
    bool ActivateMultiDisplay();

    ToolkitWindow* GetWindow() const { return m_Window.get(); }
    PlayerWindowView* GetView() const { return m_View.get(); }
    PlayerWindowDelegate* GetWindowDelegate() const { return m_WindowDelegate.get(); }
    bool IsDownscaled() const { return m_DownscaledColor.IsValid(); }
    // The rectangle the last PreBlit drew the downscaled buffer into (tests).
    RectInt GetLastPreBlitRect() const { return m_LastPreBlitRect; }

private:
    void RestoreBackBuffer();

    std::unique_ptr<ToolkitWindow> m_Window;
    std::unique_ptr<PlayerWindowView> m_View;
    std::unique_ptr<PlayerWindowDelegate> m_WindowDelegate;
    RenderSurfaceHandle m_DownscaledColor;
    RenderSurfaceHandle m_DownscaledDepth;
    RenderSurfaceBase* m_SavedBackBufferColor = nullptr;
    RenderSurfaceBase* m_SavedBackBufferDepth = nullptr;
    RectInt m_LastPreBlitRect;
    bool m_MultiDisplayEnabled = false;
};

// Whether the window's screen can show the P3 gamut; 0 without a screen manager.
extern "C" int PlenxDeviceIsWideColorSupported();

// Geometry helpers of the window layer.
float GetContentScale(std::uint32_t displayID, const ToolkitWindow* window);
RectInt PointsToPixelsScreenRect(std::uint32_t displayID);
RectInt WindowFrameInPixels(const ToolkitWindow* window);

// Makes this the screen manager the engine start creates (InitScreenManager): the shell's
// start, before the engine starts.
void InstallShellScreenManager();
