#pragma once
// A screen manager for the shell's tests: the desktop layer without a window (its blit
// texture and material included), with the refresh rate, mouse mapping and size the test
// sets, and counts of the mode changes and cursor-inside updates it receives. The tests below
// the shell have their own (runtime/input/tests/FakeScreenManager.h).

#include "platformdependent/osx/ScreenManagerOSX.h"

class FakeScreenManager : public ScreenManagerOSX
{
public:
    Resolution GetCurrentResolution() override { return Resolution{m_Width, m_Height, refreshRate}; }
    Vector2f GetMouseOrigin() const override { return mouseOrigin; }
    float GetMouseScale() const override { return mouseScale; }
    bool SetResolutionImmediate(int width, int height, bool fullscreen, int) override
    {
        ++modeChanges;
        m_Width = width;
        m_Height = height;
        m_IsFullScreen = fullscreen;
        return true;
    }
    void SetCursorInsideWindow(bool inside) override
    {
        ++cursorInsideUpdates;
        ScreenManagerOSX::SetCursorInsideWindow(inside);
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
};
