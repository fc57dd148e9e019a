/*
 * Carries out the player's screen-mode changes. SetResolutionImmediate finishes rendering,
 * releases the previous mode, makes an OpenGL context unless the renderer is Metal, creates or
 * resizes the window through CreateAndShowWindow and hands the context to the view. For a
 * full-screen size that differs from the display's pixels, it swaps the device's back buffer for
 * off-screen downscaled surfaces. PreBlit later copies those surfaces letterboxed into the window,
 * and RestoreBackBuffer and ReleaseMode put the saved back buffer back and destroy them. The free
 * helpers convert points to pixels when high-density support is on, and the mouse scale and origin
 * map window points onto the rendered frame.
 */
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"

#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitScreen.h"
#include "platform/appkit/ToolkitWindow.h"
#include "platform/cgl/CGLContext.h"
#include "platformdependent/osx/DeviceThreadOwnership.h"
#include "platformdependent/osx/MetalSurface.h"
#include "platformdependent/osx/OpenGLContextOSX.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "platformdependent/osx/PlayerWindowDelegate.h"
#include "platformdependent/osx/PlayerWindowView.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceHelpers.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/utilities/Argv.h"

namespace
{
bool IsMetal()
{
    return g_Renderer == kGfxRendererMetal;
}

// Reads one boolean member of the player settings through a pointer-to-member; false when there
// are no player settings.
bool SettingOn(bool PlayerSettings::*field)
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->*field;
}

// The current quality level's vertical-sync count, or 1 when there are no quality settings.
int QualityVSyncCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrentVSyncCount() : 1;
}

} // namespace

// Gets the points-to-pixels factor: 1 when high-density support is off; otherwise the window's
// backing scale, or the scale of the screen with that number when there is no window. If no screen
// has that number, the scale stays 1, and a reported 0 also becomes 1, so callers can always
// divide by the result.
float GetContentScale(std::uint32_t displayID, const ToolkitWindow* window)
{
    if (!ScreenManagerOSX::IsRetinaSupportEnabled())
        return 1;
    float scale = 1;
    if (window != nullptr)
        scale = window->GetBackingScaleFactor();
    else
    {
        ToolkitScreen screen;
        if (ToolkitGetScreenByNumber(displayID, screen))
            scale = screen.backingScaleFactor;
    }
    return scale == 0 ? 1 : scale;
}

// Gets the screen's frame in pixels, each field multiplied by the backing scale and truncated: a
// 1440 × 900 point frame at scale 2 gives 2880 × 1800. The result is an empty rectangle when no
// screen has that number and the unscaled frame when high-density support is off.
RectInt PointsToPixelsScreenRect(std::uint32_t displayID)
{
    ToolkitScreen screen;
    if (!ToolkitGetScreenByNumber(displayID, screen))
        return RectInt();
    if (!ScreenManagerOSX::IsRetinaSupportEnabled())
        return screen.frame;
    const float scale = screen.backingScaleFactor;
    return RectInt(static_cast<int>(screen.frame.x * scale), static_cast<int>(screen.frame.y * scale),
                   static_cast<int>(screen.frame.width * scale), static_cast<int>(screen.frame.height * scale));
}

// Scales the window's content rectangle to pixels in the same way; empty without a window.
RectInt WindowFrameInPixels(const ToolkitWindow* window)
{
    if (window == nullptr)
        return RectInt();
    const RectInt content = window->GetContentRect();
    if (!ScreenManagerOSX::IsRetinaSupportEnabled())
        return content;
    const float scale = window->GetBackingScaleFactor();
    return RectInt(static_cast<int>(content.x * scale), static_cast<int>(content.y * scale),
                   static_cast<int>(content.width * scale), static_cast<int>(content.height * scale));
}

ScreenManagerOSXStandalone::ScreenManagerOSXStandalone() = default;

// The mode's off-screen surfaces go first, then the view drops its surface, and only then is the
// window closed; the delegate is reset before the view it was built over.
ScreenManagerOSXStandalone::~ScreenManagerOSXStandalone()
{
    ReleaseMode();
    if (m_View != nullptr)
        m_View->ReleaseSurface();
    if (m_Window != nullptr)
        m_Window->Close();
    m_Window.reset();
    m_WindowDelegate.reset();
    m_View.reset();
}

// Width and height become points by dividing by the content scale: 2880 × 1800 at scale 2 gives a
// 1440 × 900 point window. On the first call there is no window yet, so the scale is the
// display's. The window is built only once; later calls only resize it when windowed and toggle
// native full screen to match.
void ScreenManagerOSXStandalone::CreateAndShowWindow(int width, int height, bool fullscreen)
{
    m_IsFullScreen = fullscreen;
    const float scale = GetContentScale(GetDisplayID(), m_Window.get());
    const int pointsWidth = static_cast<int>(static_cast<float>(width) / scale);
    const int pointsHeight = static_cast<int>(static_cast<float>(height) / scale);
    if (m_Window == nullptr)
    {
        // A pop-up window drops the title bar and buttons: it is only resizable, or borderless.
        std::uint32_t style = kToolkitWindowStyleTitled | kToolkitWindowStyleClosable | kToolkitWindowStyleMiniaturizable;
        if (SettingOn(&PlayerSettings::resizableWindow))
            style |= kToolkitWindowStyleResizable;
        if (g_PopUpWindow)
            style = SettingOn(&PlayerSettings::resizableWindow) ? kToolkitWindowStyleResizable
                                                                 : kToolkitWindowStyleBorderless;
        // Centred horizontally on the display; the top edge 50 points below the display's top
        // when there is room for it, else at the top.
        ToolkitScreen display;
        if (!ToolkitGetScreenByNumber(GetDisplayID(), display))
            ToolkitGetMainScreen(display);
        // On a display 1440 × 900 points at origin 0,0, an 800 × 600 point window gets x = 320,
        // and y = 50 because 900 > 660.
        const int x = display.frame.x + (display.frame.width - pointsWidth) / 2;
        const int y = display.frame.y + (display.frame.height > pointsHeight + 60 ? 50 : 0);
        auto window = std::make_unique<ToolkitWindow>();
        // If the toolkit cannot create the window, nothing is stored and m_Window stays null,
        // which SetResolutionImmediate treats as failure.
        if (!window->Create(RectInt(x, y, pointsWidth, pointsHeight), style))
            return;
        m_Window = std::move(window);
        // The view takes the window and the delegate takes the view by reference, so both are made
        // only after m_Window owns the window.
        m_View = std::make_unique<PlayerWindowView>(*m_Window, pointsWidth, pointsHeight);
        m_WindowDelegate = std::make_unique<PlayerWindowDelegate>(*m_View);
        m_Window->SetDelegate(m_WindowDelegate.get());
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        // A fixed default title is used when there are no settings or the product name is empty.
        const core::string title = settings != nullptr && !settings->productName.empty() ? settings->productName
                                                                                          : core::string("Plenx Player");
        m_Window->SetTitle(title.c_str());
        m_Window->MakeKeyAndOrderFront();
    }
    // In full screen the content size is not set here; windowed, it is set only when it differs
    // from the requested points.
    if (!fullscreen)
    {
        const RectInt content = m_Window->GetContentRect();
        if (content.width != pointsWidth || content.height != pointsHeight)
            m_Window->SetContentSize(pointsWidth, pointsHeight);
    }
    if (m_Window->IsNativeFullScreen() != fullscreen)
        m_Window->ToggleNativeFullScreen();
}

// Returns false with no mode change in batch mode or without a display, and false when the context
// or window cannot be made or the view refuses the context; the refresh rate is ignored.
bool ScreenManagerOSXStandalone::SetResolutionImmediate(int width, int height, bool fullscreen, int)
{
    // Pending rendering is finished before any surface or context is replaced.
    if (GfxDevice* device = GetUncheckedRealGfxDevice())
        device->FinishRendering();
    if (IsBatchmode() || ToolkitGetDisplay() == nullptr)
        return false;
    // The smallest mode a window can have; requests below it are raised to it.
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    m_IsFullScreen = fullscreen;
    if (m_Window != nullptr && m_Window->IsNativeFullScreen() != fullscreen)
        m_Window->ToggleNativeFullScreen();
    // Old downscaled surfaces, the saved back buffer and the blit texture's device texture are
    // dropped before the new context exists.
    ReleaseMode();

    GraphicsContextGL* context = nullptr;
    if (!IsMetal())
    {
        // The context is made before the window is touched, so a failed context leaves the window
        // as it was.
        context = MakeNewContext(GetRequestedDeviceLevel(), width, height, 0, true, kDepthFormatMin24bits_Stencil);
        if (context == nullptr)
            return false;
        SetSyncToVBL(context, QualityVSyncCount());
    }
    CreateAndShowWindow(width, height, fullscreen);
    if (m_Window == nullptr)
    {
        // Nothing else has taken the new context yet, so it is destroyed here.
        if (context != nullptr)
        {
            std::string error;
            CGLDestroyContext(context->context, error);
            delete context;
        }
        return false;
    }
    if (!IsMetal() && !m_View->SetContext(context))
    {
        std::string error;
        CGLDestroyContext(context->context, error);
        delete context;
        return false;
    }

    // Full screen needs downscaling when the requested pixels differ from the window's screen in
    // pixels, for example 1280 × 800 on a 2880 × 1800 display. Windowed, the mode takes the
    // content's actual pixel size, which can differ from the request.
    bool downscaled = false;
    if (fullscreen)
    {
        const RectInt display = PointsToPixelsScreenRect(m_Window->GetScreenNumber());
        downscaled = display.width != width || display.height != height;
    }
    else
    {
        const RectInt content = WindowFrameInPixels(m_Window.get());
        width = content.width;
        height = content.height;
    }
    if (IsMetal())
    {
        if (MetalSurfaceHelper* surface = GetCurrentMetalSurface())
            surface->SetRequestedSize(CGSize{static_cast<double>(width), static_cast<double>(height)});
    }
    else
    {
        // Any swapped-out back buffer is put back, and a main context other than the new one is
        // destroyed before DidChangeScreenMode makes the new one main.
        RestoreBackBuffer();
        if (GetMainGraphicsContext() != context)
            DestroyMainContextGL();
    }
    // The stored mode is the final pixel size, under the same keys the start-up dialog reads.
    PlayerPrefs::SetInt("Screenmanager Resolution Width", width);
    PlayerPrefs::SetInt("Screenmanager Resolution Height", height);
    PlayerPrefs::SetInt("Screenmanager Is Fullscreen mode", m_IsFullScreen ? 1 : 0);

    if (!IsMetal())
    {
        RebindDefaultFramebuffer();
        // The context is activated, and off-screen colour and depth surfaces of the requested size
        // are made. The device's back buffer surfaces are cloned into the saved pointers, and the
        // device draws into the off-screen pair until RestoreBackBuffer.
        if (downscaled)
        {
            ActivateGraphicsContext(context, false, 0);
            DeviceThreadOwnership ownership;
            if (GfxDevice* device = ownership.Device())
            {
                SurfaceCreateFlags colorFlags = 0x800;
                // Linear colour space adds one more flag to the colour surface's creation flags.
                if (GetActiveColorSpace() == kLinearColorSpace)
                    colorFlags |= 0x4;
                m_DownscaledColor =
                    device->CreateRenderColorSurface(TextureID(), width, height, 1, 0, kTexDim2D, kRTFormatARGB32, colorFlags);
                m_DownscaledDepth = device->CreateRenderDepthSurface(TextureID(), width, height, 1, 0, kTexDim2D,
                                                                     kDepthFormatMin24bits_Stencil, 0x800);
                m_SavedBackBufferColor = device->CloneRenderSurface(device->GetBackBufferColorSurface().object);
                m_SavedBackBufferDepth = device->CloneRenderSurface(device->GetBackBufferDepthSurface().object);
                device->SetBackBufferColorDepthSurface(m_DownscaledColor.object, m_DownscaledDepth.object);
                // The active render target is reset so the next frame binds the replaced back
                // buffer.
                RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
            }
        }
    }
    DidChangeScreenMode(width, height, fullscreen, context);
    return true;
}

// Does nothing without a saved back buffer. Otherwise it gives the device its saved surfaces back,
// frees the clones and clears the pointers, so a second call is a no-op.
void ScreenManagerOSXStandalone::RestoreBackBuffer()
{
    DeviceThreadOwnership ownership;
    GfxDevice* device = ownership.Device();
    if (device == nullptr || (m_SavedBackBufferColor == nullptr && m_SavedBackBufferDepth == nullptr))
        return;
    device->SetBackBufferColorDepthSurface(m_SavedBackBufferColor, m_SavedBackBufferDepth);
    if (m_SavedBackBufferColor != nullptr)
        device->DeallocRenderSurface(m_SavedBackBufferColor);
    if (m_SavedBackBufferDepth != nullptr)
        device->DeallocRenderSurface(m_SavedBackBufferDepth);
    m_SavedBackBufferColor = nullptr;
    m_SavedBackBufferDepth = nullptr;
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
}

// Metal keeps no mode state here. For OpenGL the handles are reset after destruction so
// IsDownscaled turns false.
void ScreenManagerOSXStandalone::ReleaseMode()
{
    if (IsMetal())
        return;
    DeviceThreadOwnership ownership;
    GfxDevice* device = ownership.Device();
    if (device == nullptr)
        return;
    RestoreBackBuffer();
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    if (m_DownscaledColor.IsValid())
        device->DestroyRenderSurface(m_DownscaledColor);
    if (m_DownscaledDepth.IsValid())
        device->DestroyRenderSurface(m_DownscaledDepth);
    m_DownscaledColor.Reset();
    m_DownscaledDepth.Reset();
    if (HasBlitTexture())
        device->DeleteTexture(GetBlitTexture()->GetTextureID());
}

void ScreenManagerOSXStandalone::RebindDefaultFramebuffer()
{
    DeviceThreadOwnership ownership;
    if (ownership.Device() == nullptr)
        return;
    // The window's framebuffer itself is bound again by the device when the new context
    // becomes its own; only a replaced back buffer needs putting back.
    if (m_SavedBackBufferColor != nullptr || m_SavedBackBufferDepth != nullptr)
        RestoreBackBuffer();
}

// Runs only when downscaled and a window exists. The draw rectangle, from the mode size and the
// window's pixel size, is recorded even when no OpenGL context is current.
void ScreenManagerOSXStandalone::PreBlit()
{
    if (!m_DownscaledColor.IsValid() || m_Window == nullptr)
        return;
    const RectInt display = WindowFrameInPixels(m_Window.get());
    m_LastPreBlitRect = GetDrawRect(m_Width, m_Height, display.width, display.height);
    // Called where the window's context presents: on the OpenGL device's own thread. Any
    // other device draws nothing into the window here.
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr || CGLGetCurrentContext() == nullptr)
        return;
    ApiGLES& api = device->GetApi();
    GfxFramebufferGLES& framebuffer = device->GetFramebuffer();
    const gl::FramebufferHandle source = framebuffer.GetFramebufferNameFromColorAttachment(m_DownscaledColor.object);
    api.BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle());
    device->DisableScissor();
    gles::ClearCurrentFramebuffer(&api, true, true, true, ColorRGBAf(0, 0, 0, 1), 0.0f, 0);
    // The draw rectangle has its origin at the top; the framebuffer's rows start at the bottom.
    RectInt target = m_LastPreBlitRect;
    // With a 1800-pixel-high window and a draw rectangle at y 90 with height 1600, the target
    // starts 1800 − 1690 = 110 rows from the bottom.
    target.y = display.height - (m_LastPreBlitRect.y + m_LastPreBlitRect.height);
    const RenderSurfaceBase* color = m_DownscaledColor.object;
    api.BlitFramebuffer(source, gl::kFramebufferReadColor0, gl::FramebufferHandle(), gl::FramebufferHandle(), 0, 0,
                        color->width, color->height, target.x, target.y, target.width, target.height,
                        gl::kFramebufferTypeColor);
    api.BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle());
    // The binding changed behind the device's framebuffer record: the next draw binds again.
    framebuffer.InvalidateActiveFramebufferState();
}

// Gives mode pixels per content point, the larger of the two axes: a 2880 × 1800 mode in a 1440 ×
// 800 content gives 2 and 2.25, so 2.25. It is 1 without a window or with empty content.
float ScreenManagerOSXStandalone::GetMouseScale() const
{
    if (m_Window == nullptr)
        return 1;
    const RectInt content = m_Window->GetContentRect();
    if (content.width <= 0 || content.height <= 0)
        return 1;
    const float sx = static_cast<float>(m_Width) / static_cast<float>(content.width);
    const float sy = static_cast<float>(m_Height) / static_cast<float>(content.height);
    return sx > sy ? sx : sy;
}

Vector2f ScreenManagerOSXStandalone::GetMouseOrigin() const
{
    if (m_Window == nullptr)
        return Vector2f(0, 0);
    // Global points have their origin at the top-left corner here, as the mouse positions
    // the toolkit reports: the origin is the draw rectangle's corner inside the content.
    const RectInt content = m_Window->GetContentRect();
    // The draw rectangle is found in pixels, then divided by the content scale to add it to the
    // content's point origin.
    const RectInt pixels = WindowFrameInPixels(m_Window.get());
    const RectInt draw = GetDrawRect(m_Width, m_Height, pixels.width, pixels.height);
    const float scale = GetContentScale(GetDisplayID(), m_Window.get());
    return Vector2f(static_cast<float>(content.x) + static_cast<float>(draw.x) / scale,
                    static_cast<float>(content.y) + static_cast<float>(draw.y) / scale);
}

// While a sheet is attached to the window, the cursor counts as outside it.
void ScreenManagerOSXStandalone::SetCursorInsideWindow(bool inside)
{
    if (m_WindowDelegate != nullptr && m_WindowDelegate->IsSheetAttached())
        inside = false;
    ScreenManager::SetCursorInsideWindow(inside);
}

void ScreenManagerOSXStandalone::SetLockCursor(CursorLockMode mode)
{
    // The lock point is the centre of the window's frame, or of the display when there is no
    // window. If neither exists, the previous point stays.
    if (mode == kCursorLockLocked)
    {
        if (m_Window != nullptr)
        {
            const RectInt frame = m_Window->GetFrame();
            m_LockPointX = frame.x + frame.width / 2;
            m_LockPointY = frame.y + frame.height / 2;
        }
        else
        {
            ToolkitScreen display;
            if (ToolkitGetScreenByNumber(GetDisplayID(), display))
            {
                m_LockPointX = display.frame.x + display.frame.width / 2;
                m_LockPointY = display.frame.y + display.frame.height / 2;
            }
        }
    }
    ScreenManagerOSX::SetLockCursor(mode);
}

// Switches to full screen at the current resolution; a failed switch leaves the flag false, so a
// later call tries again.
bool ScreenManagerOSXStandalone::ActivateMultiDisplay()
{
    if (!m_MultiDisplayEnabled)
        m_MultiDisplayEnabled = SetResolutionImmediate(m_CurrentResolution.m_Width, m_CurrentResolution.m_Height, true, 0);
    return m_MultiDisplayEnabled;
}

extern "C" int PlenxDeviceIsWideColorSupported()
{
    ScreenManagerOSXStandalone* screen = dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr());
    if (screen == nullptr)
        return 0;
    ToolkitScreen display;
    // The window's own screen is used when there is a window, else the configured display.
    const std::uint32_t number = screen->GetWindow() != nullptr ? screen->GetWindow()->GetScreenNumber() : screen->GetDisplayID();
    return ToolkitGetScreenByNumber(number, display) && display.supportsWideColor ? 1 : 0;
}

namespace
{
ScreenManager* MakeShellScreenManager()
{
    return new ScreenManagerOSXStandalone();
}
} // namespace

// Only registers the factory; the manager is constructed when the engine calls it.
void InstallShellScreenManager()
{
    SetScreenManagerFactory(MakeShellScreenManager);
}
