/*
 * Implements the OS X screen manager over the desktop toolkit. It tracks the player's display,
 * turns that display's current mode and mode list into resolutions, and drives the toolkit
 * cursor's visibility and lock. DidChangeScreenMode and SwitchToBatchmode publish a new size to
 * the OpenGL context, the render manager, the frame stats and the resolution callbacks. A
 * per-display refresh-rate cache lives in file-scope globals and is invalidated by a
 * screen-parameters observer registered once. The blit texture and blit material are live objects,
 * found again by instance ID, made on demand and destroyed with the manager.
 */
#include "platformdependent/osx/ScreenManagerOSX.h"

#include "platform/appkit/ToolkitCursor.h"
#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitScreen.h"
#include "platform/cgl/CGLContext.h"
#include "platformdependent/osx/DisplayManager.h"
#include "platformdependent/osx/OpenGLContextOSX.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "runtime/baseclasses/LiveObjects.h"
#include "runtime/camera/RenderManagerStandIn.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"
#include "runtime/graphics/LowerResBlitTexture.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/ScriptMapper.h"
#include "runtime/shaders/Shader.h"

#include <algorithm>
#include <cstdlib>

// These globals cache one display's refresh rate for modes that report 0; the screen-parameters
// observer clears the cache.
bool g_CachedFramerateValid = false;
std::uint32_t g_CachedFramerateDisplay = 0;
std::int32_t g_CachedFramerate = 0;
bool g_RegisteredFramerateChangeCallback = false;

namespace
{
void HandleScreenParametersChange()
{
    g_CachedFramerateValid = false;
}
} // namespace

std::uint32_t ScreenManagerOSXGetDisplayID()
{
    ToolkitScreen screen;
    return ToolkitGetMainScreen(screen) ? screen.number : 0;
}

void ScreenManagerOSXRegisterFrameRateChangeCallback()
{
    // Later calls return at once, so the observer is installed a single time per process.
    if (g_RegisteredFramerateChangeCallback)
        return;
    g_RegisteredFramerateChangeCallback = true;
    ToolkitSetScreenParametersObserver(HandleScreenParametersChange);
}

ScreenManagerOSX::ScreenManagerOSX()
{
    // Starts on the main screen and reads its current mode. The ID is 0 when the toolkit has no
    // main screen, and GetDisplayID then asks again.
    m_DisplayID = ScreenManagerOSXGetDisplayID();
    m_CurrentResolution = GetDisplayResolution(GetDisplayID());
}

void ScreenManagerOSX::SetupScreenManagerEditor(float width, float height)
{
    // Rounds non-negative sizes to the nearest pixel: 799.6 becomes 800.
    m_Width = static_cast<int>(width + 0.5f);
    m_Height = static_cast<int>(height + 0.5f);
}

std::uint32_t ScreenManagerOSX::GetDisplayID() const
{
    // An ID of 0 means no display was known at construction, so the main screen is asked again on
    // every call.
    return m_DisplayID != 0 ? m_DisplayID : ScreenManagerOSXGetDisplayID();
}

Resolution ScreenManagerOSX::GetDisplayResolution(std::uint32_t displayID)
{
    ToolkitDisplayMode mode;
    // Without a readable mode the default resolution is returned and the cache is left untouched.
    if (!ToolkitGetCurrentMode(displayID, mode))
        return DefaultResolution();
    Resolution result{mode.pixelWidth, mode.pixelHeight, static_cast<std::int32_t>(mode.refreshRate)};
    if (result.m_RefreshRate == 0)
    {
        // Only an entry for the same display is reused; another display overwrites the single
        // entry.
        if (g_CachedFramerateValid && g_CachedFramerateDisplay == displayID)
            result.m_RefreshRate = g_CachedFramerate;
        else
        {
            // Screens that report no rate in their mode have no other clock to read here: the
            // rate stays unknown (0) until the screens change.
            ScreenManagerOSXRegisterFrameRateChangeCallback();
            // Records 0 for this display, so later calls take the cached branch until the observer
            // invalidates it.
            g_CachedFramerate = 0;
            g_CachedFramerateDisplay = displayID;
            g_CachedFramerateValid = true;
        }
    }
    return result;
}

Resolution ScreenManagerOSX::GetCurrentResolution()
{
    return GetDisplayResolution(GetDisplayID());
}

bool ScreenManagerOSX::IsRetinaSupportEnabled()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Retina counts as enabled only when the stored preference (1 when unset) is non-zero and the
    // player settings exist and allow it.
    return PlayerPrefs::GetInt("Screenmanager Is Retina Ready", 1) != 0 && settings != nullptr &&
           settings->macRetinaSupport;
}

void ScreenManagerOSX::GetResolutions(dynamic_array<Resolution>& resolutions)
{
    resolutions.clear();
    const std::uint32_t displayID = GetDisplayID();
    m_CurrentResolution = GetDisplayResolution(displayID);
    if (ToolkitGetDisplay() == nullptr)
    {
        // No display connection at all (batch mode, no server): nothing to offer.
        ErrorString("No display to list resolutions of");
        return;
    }
    ToolkitScreen screen;
    dynamic_array<ToolkitDisplayMode> modes;
    if (!ToolkitGetScreenByNumber(displayID, screen) || !ToolkitGetDisplayModes(displayID, modes))
    {
        printf_console("Display is invalid\n");
        // The process exits with status 1 when the display ID names no screen or its modes cannot
        // be read.
        std::exit(1);
    }
    const int boundsWidth = screen.frame.width;
    const int boundsHeight = screen.frame.height;
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const bool retina = IsRetinaSupportEnabled();

    // A size is dropped when the settings reject it, or when it exceeds the screen's frame while
    // Retina is off. A size already listed keeps the highest refresh rate seen. Example: 1920x1080
    // at 60 and at 50 leave one entry at 60.
    auto consider = [&](int width, int height, int refreshRate) {
        if (settings != nullptr && !settings->DoesSupportResolution(width, height))
            return;
        if (!retina && (width > boundsWidth || height > boundsHeight))
            return;
        for (Resolution& known : resolutions)
            if (known.m_Width == width && known.m_Height == height)
            {
                known.m_RefreshRate = std::max(known.m_RefreshRate, refreshRate);
                return;
            }
        resolutions.push_back(Resolution{width, height, refreshRate});
    };
    for (const ToolkitDisplayMode& mode : modes)
        if (std::string_view(mode.pixelEncoding) == kToolkitPixelEncodingRGB32)
            consider(mode.pixelWidth, mode.pixelHeight, static_cast<int>(mode.refreshRate));
    // The current mode is added even when the mode list lacks it, under the same filters.
    consider(m_CurrentResolution.m_Width, m_CurrentResolution.m_Height, m_CurrentResolution.m_RefreshRate);

    bool boundsListed = false;
    for (Resolution& known : resolutions)
        if (known.m_Width == boundsWidth && known.m_Height == boundsHeight)
        {
            boundsListed = true;
            known.m_RefreshRate = std::max(known.m_RefreshRate, 0);
        }
    // The screen's frame size is always listed, with rate 0 when added here, even when the filters
    // rejected it above.
    if (!boundsListed)
        resolutions.push_back(Resolution{boundsWidth, boundsHeight, 0});
    // Sorts by width, then height; the merge above leaves no equal sizes.
    std::sort(resolutions.begin(), resolutions.end(), [](const Resolution& a, const Resolution& b) {
        return a.m_Width != b.m_Width ? a.m_Width < b.m_Width : a.m_Height < b.m_Height;
    });
}

float ScreenManagerOSX::GetDPI() const
{
    ToolkitScreen screen;
    if (!ToolkitGetScreenByNumber(GetDisplayID(), screen) || screen.widthMM <= 0)
        return 0;
    // Gives pixels per inch from the current width and the screen's physical width. Example: 2560
    // px over 600 mm gives 2560 / 600 * 25.4, about 108.4. It returns 0 when the screen or its
    // width is unknown.
    return static_cast<float>(m_CurrentResolution.m_Width) / static_cast<float>(screen.widthMM) * 25.4f;
}

void ScreenManagerOSX::SetShowCursor(bool show)
{
    m_ShowCursor = show;
    // The cursor hides only when hiding is both asked for and allowed, and while windowed only
    // when the cursor is inside the window.
    bool visible = show || !m_AllowCursorHide;
    if (!IsFullScreen() && !m_CursorInsideWindow)
        visible = true;
    if (visible == m_CursorShown)
        return;
    // Show and hide are counted by the server: each call here changes the state, so the two
    // never drift apart.
    if (visible)
        ToolkitShowCursor();
    else
        ToolkitHideCursor();
    m_CursorShown = visible;
}

void ScreenManagerOSX::SetLockCursor(CursorLockMode mode)
{
    // Without lock permission any mode falls back to none, and asking for the current mode again
    // does nothing.
    if (!m_AllowCursorLock)
        mode = kCursorLockNone;
    if (mode == m_LockMode)
        return;
    m_LockMode = mode;
    // Locking detaches the mouse from the cursor at the stored lock point. Unlocking reattaches
    // them and reapplies the requested visibility.
    if (mode == kCursorLockLocked)
        ToolkitAssociateMouseAndCursor(false, m_LockPointX, m_LockPointY);
    else
    {
        ToolkitAssociateMouseAndCursor(true, 0, 0);
        SetShowCursor(m_ShowCursor);
    }
}

void ScreenManagerOSX::DidChangeScreenMode(int width, int height, bool fullscreen, GraphicsContextGL* context)
{
    m_IsFullScreen = fullscreen;
    m_Width = width;
    m_Height = height;
    // Under Metal the OpenGL context switch and the viewport clear are skipped, but the size,
    // frame stats and callbacks still update.
    const bool metal = g_Renderer == kGfxRendererMetal;
    if (!metal && context != nullptr)
    {
        SetMainGraphicsContext(context);
        ActivateGraphicsContext(context, false, 0);
    }
    RenderManager::OnWindowSizeHasChanged();
    if (GfxDevice* real = GetUncheckedRealGfxDevice())
        real->GetFrameStats().SetScreenParams(width, height, 4, 4, 4);
    // Visibility is applied again because full-screen state is part of its rule.
    SetShowCursor(m_ShowCursor);
    // Through the calling thread's device: the render thread's client when one runs.
    GfxDevice* device = GetUncheckedGfxDevice();
    if (!metal && device != nullptr)
    {
        device->SetViewport(RectInt(0, 0, width, height));
        device->Clear(kGfxClearAll, ColorRGBAf(1, 1, 1, 1), 1.0f, 0);
    }
    // Listeners hear of the change last, after the size, context and frame stats are in place.
    GlobalCallbacks::Get().screenResolutionChanged.Invoke(width, height, fullscreen);
}

bool ScreenManagerOSX::SwitchToBatchmode()
{
    m_IsFullScreen = false;
    // Batch mode uses a fixed 640x480 size, which the frame stats and callbacks below also report.
    m_Width = 640;
    m_Height = 480;
    // Batch mode has no window: the OpenGL device draws into an off-screen buffer of the
    // screen's size, its main context's drawable (the master has none).
    if (g_Renderer == kGfxRendererOpenGLCore && IsMasterGraphicsContextValid())
    {
        GraphicsContextGL* context =
            MakeNewContext(GetRequestedDeviceLevel(), m_Width, m_Height, 0, true, kDepthFormatMin24bits_Stencil);
        // A context whose off-screen attach fails is destroyed, leaving the previous main context
        // in place.
        if (context != nullptr && CGLAttachOffscreen(context->context, m_Width, m_Height))
        {
            SetMainGraphicsContext(context);
            ActivateGraphicsContext(context, false, 0);
        }
        else if (context != nullptr)
            DestroyContextGL(context);
    }
    RenderManager::OnWindowSizeHasChanged();
    if (GfxDevice* device = GetUncheckedRealGfxDevice())
        device->GetFrameStats().SetScreenParams(640, 480, 4, 4, 4);
    GlobalCallbacks::Get().screenResolutionChanged.Invoke(640, 480, false);
    // Always reports success, whether or not an off-screen context was made.
    return true;
}

ScreenManagerOSX::~ScreenManagerOSX()
{
    // Its ID leaves the device's map with it.
    if (LowerResBlitTexture* texture = FindLiveObject<LowerResBlitTexture>(m_BlitTextureInstanceID))
        DestroySingleObject(texture);
    if (Material* material = FindLiveObject<Material>(m_BlitMaterialInstanceID))
        DestroySingleObject(material);
}

bool ScreenManagerOSX::HasBlitTexture() const
{
    // Only looks the texture up; unlike GetBlitTexture, it never creates one.
    return FindLiveObject<LowerResBlitTexture>(m_BlitTextureInstanceID) != nullptr;
}

LowerResBlitTexture* ScreenManagerOSX::GetBlitTexture()
{
    if (LowerResBlitTexture* texture = FindLiveObject<LowerResBlitTexture>(m_BlitTextureInstanceID))
        return texture;
    // Creates a hidden, unsaved texture. If creation fails, the stored ID is left as it was.
    LowerResBlitTexture* texture = CreateObjectFromCode<LowerResBlitTexture>(kHideAndDontSave);
    if (texture == nullptr)
        return nullptr;
    m_BlitTextureInstanceID = texture->GetInstanceID();
    return texture;
}

bool ScreenManagerOSX::SetBlitMaterial()
{
    LowerResBlitTexture* texture = GetBlitTexture();
    if (texture == nullptr)
        return false;
    // The data size and texel size follow the screen size on every call. Example: 1280x720 gives
    // texel sizes of 1/1280 and 1/720.
    const int width = GetWidth();
    const int height = GetHeight();
    texture->SetDataWidth(width);
    texture->SetDataHeight(height);
    texture->SetTexelSize(width > 0 ? 1.0f / static_cast<float>(width) : 0.0f,
                          height > 0 ? 1.0f / static_cast<float>(height) : 0.0f);

    // The material is made once and then found by ID; if it has been destroyed, the next call
    // makes a new one.
    Material* material = FindLiveObject<Material>(m_BlitMaterialInstanceID);
    if (material == nullptr)
    {
        const ScriptMapper* mapper = GetScriptMapperPtr();
        Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/BlitCopy") : nullptr;
        // Without the script mapper or the shader no material is made and the call returns false,
        // leaving the pass unset.
        if (shader == nullptr)
            return false;
        material = Material::CreateMaterial(*shader, kHideAndDontSave);
        if (material == nullptr)
            return false;
        material->SetTexture(Quellform::FastPropertyName("_MainTex"), texture);
        m_BlitMaterialInstanceID = material->GetInstanceID();
    }
    const int channels = material->SetPassSlow(0, GetDefaultPassContext());
    // A result of -1 gives false; any other value is kept as the blit's channels.
    if (channels == -1)
        return false;
    m_BlitChannels = static_cast<std::uint32_t>(channels);
    return true;
}

Rectf ScreenManagerOSX::GetRect(int displayIndex) const
{
    // The primary display uses the manager's own size, and other displays use the display
    // manager's rendering size. An unknown index gives an empty rect.
    if (displayIndex == PlenxDisplayManager_PrimaryDisplayIndex())
        return Rectf(0, 0, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()));
    const DisplayDevice* display = PlenxDisplayManager_GetDisplayDeviceAt(displayIndex);
    if (display == nullptr)
        return Rectf();
    return Rectf(0, 0, static_cast<float>(display->renderingWidth), static_cast<float>(display->renderingHeight));
}
