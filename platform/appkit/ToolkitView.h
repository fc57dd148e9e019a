#pragma once
// The geometry of a toolkit view, as the event code needs it: the view's frame inside its
// window and the window's frame on the screen, all with the toolkit's bottom-left origin.
// The window layer keeps it up to date as the window moves and resizes; tests set it.
// Main thread only.

class ToolkitView
{
public:
    virtual ~ToolkitView() = default;

    // The view's frame in window coordinates.
    void SetFrame(float x, float y, float width, float height)
    {
        m_FrameX = x;
        m_FrameY = y;
        m_FrameWidth = width;
        m_FrameHeight = height;
    }
    // The window's frame origin on the screen; a view without a window has none.
    void SetWindowOrigin(bool inWindow, float x, float y)
    {
        m_InWindow = inWindow;
        m_WindowX = x;
        m_WindowY = y;
    }

    float GetFrameWidth() const { return m_FrameWidth; }
    float GetFrameHeight() const { return m_FrameHeight; }
    void ConvertPointFromWindow(float& x, float& y) const
    {
        x -= m_FrameX;
        y -= m_FrameY;
    }
    void ConvertPointToWindow(float& x, float& y) const
    {
        x += m_FrameX;
        y += m_FrameY;
    }
    // False, leaving x and y alone, for a view outside any window.
    bool GetWindowFrameOrigin(float& x, float& y) const
    {
        if (!m_InWindow)
            return false;
        x = m_WindowX;
        y = m_WindowY;
        return true;
    }

private:
    float m_FrameX = 0;
    float m_FrameY = 0;
    float m_FrameWidth = 0;
    float m_FrameHeight = 0;
    bool m_InWindow = false;
    float m_WindowX = 0;
    float m_WindowY = 0;
};
