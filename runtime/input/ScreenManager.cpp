/*
 * Gives the screen manager its default behaviour. Resolution requests are stored with -1 meaning
 * not requested, and SetRequestedResolution fills the missing ones from the current state and
 * applies all four at once through SetResolutionImmediate, which the base class leaves
 * unimplemented. The cursor, display and orientation helpers work from GetWidth and GetHeight,
 * which subclasses supply. The single instance lives in gScreenManager, made by the installed
 * factory and owned by SetScreenManager, which deletes whatever it replaces.
 */
#include "runtime/input/ScreenManager.h"

#include "runtime/input/InputManager.h"

#include <cstdlib>

ScreenManager* gScreenManager = nullptr;

namespace
{
ScreenManagerFactory s_Factory = nullptr;
} // namespace

void ScreenManager::RequestResolution(int width, int height, bool fullscreen, int refreshRate)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    // 0 or 1 is a requested windowed or full-screen mode, distinct from the -1 of no request.
    m_RequestedFullscreen = fullscreen ? 1 : 0;
    m_RequestedRefreshRate = refreshRate;
}

void ScreenManager::FillRequests(int& width, int& height, bool& fullscreen, int& refreshRate)
{
    // Example: with only width 1280 requested on a windowed 1024x768 screen, the result is
    // 1280x768, windowed, at the current refresh rate (0 in the base class).
    width = m_RequestedWidth != -1 ? m_RequestedWidth : GetWidth();
    height = m_RequestedHeight != -1 ? m_RequestedHeight : GetHeight();
    fullscreen = m_RequestedFullscreen != -1 ? m_RequestedFullscreen == 1 : IsFullScreen();
    refreshRate = m_RequestedRefreshRate != -1 ? m_RequestedRefreshRate : GetCurrentResolution().m_RefreshRate;
}

bool ScreenManager::SetRequestedResolution()
{
    if (m_RequestedWidth == -1 && m_RequestedHeight == -1 && m_RequestedFullscreen == -1 &&
        m_RequestedRefreshRate == -1)
        return false;
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    int refreshRate = 0;
    FillRequests(width, height, fullscreen, refreshRate);
    // A mode change that fails keeps the previous mode; the request is dropped all the same
    // so a failing mode is not retried every frame.
    (void)SetResolutionImmediate(width, height, fullscreen, refreshRate);
    m_RequestedWidth = m_RequestedHeight = m_RequestedFullscreen = m_RequestedRefreshRate = -1;
    return true;
}

void ScreenManager::ReapplyRequestedResolution()
{
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    int refreshRate = 0;
    FillRequests(width, height, fullscreen, refreshRate);
    // Stores the current state as an explicit request, so the next SetRequestedResolution applies
    // it again instead of returning false.
    RequestResolution(width, height, fullscreen, refreshRate);
}

Resolution ScreenManager::GetCurrentResolution()
{
    // The base class knows no refresh rate and reports 0.
    return Resolution{GetWidth(), GetHeight(), 0};
}

void ScreenManager::SetCursorInsideWindow(bool inside)
{
    m_CursorInsideWindow = inside;
    // Re-applying the visibility must not change what the scripts asked for: a locked cursor
    // stays hidden, and their request is honoured again once it is unlocked.
    const bool requested = m_ShowCursor;
    SetShowCursor(GetShowCursor() && GetLockCursor() != kCursorLockLocked);
    m_ShowCursor = requested;
}

Rectf ScreenManager::GetSafeArea() const
{
    return Rectf(0, 0, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()));
}

void ScreenManager::SetIsOrientationEnabled(EnabledOrientation orientations, bool enabled)
{
    if (enabled)
        m_EnabledOrientations |= orientations;
    else
        m_EnabledOrientations &= ~orientations;
}

void ScreenManager::SetIsFullScreenImmediate(bool fullscreen)
{
    if (fullscreen != IsFullScreen())
        (void)SetResolutionImmediate(GetWidth(), GetHeight(), fullscreen, GetCurrentResolution().m_RefreshRate);
}

void ScreenManager::SetAllowCursorHide(bool allow)
{
    m_AllowCursorHide = allow;
    // Forbidding hiding shows the cursor at once, just as forbidding lock below unlocks it.
    if (!allow)
        SetShowCursor(true);
}

void ScreenManager::SetAllowCursorLock(bool allow)
{
    m_AllowCursorLock = allow;
    if (!allow)
        SetLockCursor(kCursorLockNone);
}

void ScreenManager::UpdateCursorInsideWindowFromInputManager()
{
    const InputManager* input = GetInputManagerPtr();
    // Without an input manager the position (-1, -1) counts as outside the window.
    const Vector2f position = input != nullptr ? input->m_MousePosition : Vector2f(-1, -1);
    const bool inside = position.x >= 0 && position.y >= 0 && position.x < static_cast<float>(GetWidth()) &&
                        position.y < static_cast<float>(GetHeight());
    SetCursorInsideWindow(inside);
}

Rectf ScreenManager::GetRect(int displayIndex) const
{
    if (displayIndex == 0)
        return Rectf(0, 0, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()));
    // Displays other than 0 get an empty rectangle in the base class.
    return Rectf();
}

int ScreenManager::FindClosestResolution(const dynamic_array<Resolution>& resolutions, int width, int height)
{
    int outWidth = 0;
    int outHeight = 0;
    return FindClosestResolution(resolutions, width, height, outWidth, outHeight);
}

int ScreenManager::FindClosestResolution(const dynamic_array<Resolution>& resolutions, int width, int height,
                                         int& outWidth, int& outHeight)
{
    outWidth = 0;
    outHeight = 0;
    int best = -1;
    long long bestDistance = 0;
    for (std::size_t i = 0; i < resolutions.size(); ++i)
    {
        // The distance is the sum of absolute size differences in 64 bits, and strict less-than
        // keeps the first of equal distances. Example: 800x600 and 1024x768 against 1000x700 give
        // 300 and 92, so index 1.
        const long long distance = std::llabs(static_cast<long long>(width) - resolutions[i].m_Width) +
                                   std::llabs(static_cast<long long>(height) - resolutions[i].m_Height);
        if (best == -1 || distance < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    // With an empty list both sizes stay 0.
    if (best != -1)
    {
        outWidth = resolutions[static_cast<std::size_t>(best)].m_Width;
        outHeight = resolutions[static_cast<std::size_t>(best)].m_Height;
    }
    return best;
}

void SetScreenManagerFactory(ScreenManagerFactory factory)
{
    s_Factory = factory;
}

void InitScreenManager()
{
    // Without a factory no screen manager exists.
    SetScreenManager(s_Factory != nullptr ? s_Factory() : nullptr);
}

void ReleaseScreenManager()
{
    SetScreenManager(nullptr);
}

void SetScreenManager(ScreenManager* manager)
{
    // The global is switched before deleting, so it never points at a deleted manager.
    ScreenManager* previous = gScreenManager;
    gScreenManager = manager;
    delete previous;
}

ScreenManager& GetScreenManager()
{
    // Needs an installed manager; GetScreenManagerPtr returns null instead.
    return *gScreenManager;
}

ScreenManager* GetScreenManagerPtr()
{
    return gScreenManager;
}
