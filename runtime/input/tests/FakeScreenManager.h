#pragma once
// A screen manager for tests of the code above the input layer and of input itself (the
// player loop, frame rendering, the engine start and the player state, the input back ends):
// a screen without a window or a system cursor, with the refresh rate, mouse mapping and size
// the test sets; it keeps the cursor's visibility and lock as asked and counts the mode
// changes and cursor-inside updates it receives.

#include "runtime/input/ScreenManager.h"

namespace plenxtest
{
class FakeScreenManager : public ScreenManager
{
public:
    Resolution GetCurrentResolution() override { return Resolution{m_Width, m_Height, refreshRate}; }
    Vector2f GetMouseOrigin() const override { return mouseOrigin; }
    float GetMouseScale() const override { return mouseScale; }
    int GetWidth() const override { return m_Width; }
    int GetHeight() const override { return m_Height; }
    bool GetShowCursor() const override { return m_ShowCursor; }
    void SetShowCursor(bool show) override { m_ShowCursor = show; }
    CursorLockMode GetLockCursor() const override { return m_LockMode; }
    void SetLockCursor(CursorLockMode mode) override { m_LockMode = m_AllowCursorLock ? mode : kCursorLockNone; }
    bool SetResolutionImmediate(int width, int height, bool fullscreen, int) override
    {
        ++modeChanges;
        m_Width = width;
        m_Height = height;
        m_IsFullScreen = fullscreen;
        return true;
    }
    // The desktop layer's batch-mode state: 640 × 480, windowed.
    bool SwitchToBatchmode() override
    {
        m_Width = 640;
        m_Height = 480;
        m_IsFullScreen = false;
        return true;
    }
    void SetCursorInsideWindow(bool inside) override
    {
        ++cursorInsideUpdates;
        ScreenManager::SetCursorInsideWindow(inside);
    }
    void SetSize(int width, int height)
    {
        m_Width = width;
        m_Height = height;
    }

    int refreshRate = 60;
    Vector2f mouseOrigin{0, 0};
    float mouseScale = 1;
    int modeChanges = 0;
    int cursorInsideUpdates = 0;

private:
    std::int32_t m_Width = 64;
    std::int32_t m_Height = 64;
    CursorLockMode m_LockMode = kCursorLockNone;
};
} // namespace plenxtest
