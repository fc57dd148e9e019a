#pragma once
// The screen manager's desktop layer: which display the player uses, its modes and refresh
// rate, the resolutions offered to the game and the start-up dialog, the display's DPI, the
// system cursor's visibility and lock, the displays' rectangles, the blit texture and
// material a lower-resolution frame is presented through, and the engine-side work after
// every mode change. The window itself is added by ScreenManagerOSXStandalone. Main thread
// only.

#include "runtime/input/ScreenManager.h"
#include "runtime/math/Vector2f.h"

#include <cstdint>

struct GraphicsContextGL;

class ScreenManagerOSX : public ScreenManager
{
public:
    ScreenManagerOSX();
    // Destroys the blit texture and material unless the object clean-up already did.
    ~ScreenManagerOSX() override;

    virtual void SetupScreenManagerEditor(float width, float height);

    void GetResolutions(dynamic_array<Resolution>& resolutions) override;
    Resolution GetCurrentResolution() override;
    bool GetShowCursor() const override { return m_ShowCursor; }
    void SetShowCursor(bool show) override;
    CursorLockMode GetLockCursor() const override { return m_LockMode; }
    void SetLockCursor(CursorLockMode mode) override;
    int GetWidth() const override { return m_Width; }
    int GetHeight() const override { return m_Height; }
    float GetDPI() const override;
    // The main display's rectangle is the screen's; another display's is its rendering size
    // in the display table.
    Rectf GetRect(int displayIndex) const override;

    bool HasBlitTexture() const override;
    LowerResBlitTexture* GetBlitTexture() override;
    bool SetBlitMaterial() override;
    std::uint32_t GetBlitChannels() const override { return m_BlitChannels; }

    // The display in use, the main display when none is set.
    std::uint32_t GetDisplayID() const;
    void SetDisplayID(std::uint32_t displayID) { m_DisplayID = displayID; }
    // The work after every mode change: the new size and mode, the context made the main one
    // (OpenGL), the renderers and the statistics told, the cursor re-applied, the new back
    // buffer cleared to white and the resolution callbacks called.
    void DidChangeScreenMode(int width, int height, bool fullscreen, GraphicsContextGL* context);
    // The fixed windowless state of batch mode (640 × 480, windowed).
    bool SwitchToBatchmode() override;
    bool IsCursorShownOnSystem() const { return m_CursorShown; }

    static Resolution DefaultResolution() { return Resolution{640, 480, 60}; }
    static Resolution GetDisplayResolution(std::uint32_t displayID);
    // The preference and the player setting both allow high-density pixels.
    static bool IsRetinaSupportEnabled();

protected:
    std::uint32_t m_DisplayID = 0;
    CursorLockMode m_LockMode = kCursorLockNone;
    bool m_CursorShown = true;
    Resolution m_CurrentResolution;
    std::int32_t m_LockPointX = 0;
    std::int32_t m_LockPointY = 0;
    std::int32_t m_Width = 64;
    std::int32_t m_Height = 64;
    // The objects are reached through their instance IDs: the engine's clean-up of every
    // object may have destroyed them before the screen manager goes.
    std::int32_t m_BlitTextureInstanceID = 0;
    std::int32_t m_BlitMaterialInstanceID = 0;
    std::uint32_t m_BlitChannels = 0;
};

// The number ("NSScreenNumber") of the system's main screen; 0 without one.
std::uint32_t ScreenManagerOSXGetDisplayID();
// Registers, once per process, the observer that forgets the cached refresh rate whenever
// the screens change.
void ScreenManagerOSXRegisterFrameRateChangeCallback();

extern bool g_CachedFramerateValid;
extern std::uint32_t g_CachedFramerateDisplay;
extern std::int32_t g_CachedFramerate;
extern bool g_RegisteredFramerateChangeCallback;
