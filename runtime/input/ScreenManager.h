#pragma once
// The engine's view of the screen it draws to: the current and the requested resolution
// and full-screen mode, cursor visibility and lock, and the orientation fields a desktop
// player only stores. Scripts and the window post requests at any time; the player loop
// applies them together once per frame (SetRequestedResolution), so the later of two
// requests of one kind wins and a frame never sees a half-applied mode. The one instance is
// created at engine start (InitScreenManager, with the factory the shell installed: the shell
// implements the screens) and reached with GetScreenManager. Main thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/input/Resolution.h"
#include "runtime/math/Vector2f.h"
#include "runtime/transform/Rectf.h"

#include <cstdint>

class LowerResBlitTexture;

typedef std::int32_t CursorLockMode;
inline constexpr CursorLockMode kCursorLockNone = 0;
inline constexpr CursorLockMode kCursorLockLocked = 1;

typedef std::int32_t ScreenOrientation;
typedef std::int32_t EnabledOrientation;

class ScreenManager
{
public:
    ScreenManager() = default;
    virtual ~ScreenManager() = default;
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    virtual void RequestResolution(int width, int height, bool fullscreen, int refreshRate);
    // Applies the pending requests, filling those not made from the current state; false
    // when nothing was pending.
    virtual bool SetRequestedResolution();
    virtual bool SetResolutionImmediate(int width, int height, bool fullscreen, int refreshRate) { return false; }
    // The fixed windowless state of batch mode; false when the screen has none.
    virtual bool SwitchToBatchmode() { return false; }
    virtual void SetupDisplay(int displayIndex) {}
    virtual void GetResolutions(dynamic_array<Resolution>& resolutions) { resolutions.clear(); }
    virtual Resolution GetSystemResolution() { return GetCurrentResolution(); }
    virtual Resolution GetCurrentResolution();
    virtual bool GetShowCursor() const { return true; }
    virtual void SetShowCursor(bool show) {}
    virtual CursorLockMode GetLockCursor() const { return kCursorLockNone; }
    virtual void SetLockCursor(CursorLockMode mode) {}
    virtual bool GetAllowLayeredRendering() const { return true; }
    virtual void SetAllowLayeredRendering(bool) {}
    virtual int GetScreenTimeout() const { return -1; }
    virtual void SetScreenTimeout(int) {}
    virtual bool GetIsFocused() const { return true; }
    virtual void SetIsFocused(bool) {}
    virtual bool GetCursorInsideWindow() const { return m_CursorInsideWindow; }
    virtual void SetCursorInsideWindow(bool inside);
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual Rectf GetSafeArea() const;
    // Requests the current state again, so the next frame applies it anew.
    virtual void ReapplyRequestedResolution();
    virtual float GetDPI() const { return 0; }
    virtual bool IsFullScreen() const { return m_IsFullScreen; }
    virtual bool IsStereoscopic() const { return false; }
    virtual bool IsMultiDisplayEnabled() const { return false; }
    virtual void RequestOrientation(ScreenOrientation orientation) { m_RequestedOrientation = orientation; }
    virtual ScreenOrientation GetScreenOrientation() const { return m_ScreenOrientation; }
    virtual void SetScreenOrientation(ScreenOrientation orientation) { m_ScreenOrientation = orientation; }
    virtual void SetIsOrientationEnabled(EnabledOrientation orientations, bool enabled);
    virtual void OnWindowRegainedFocus() {}
    // How the window's points map to the screen's pixels (the desktop layer's window knows).
    virtual float GetMouseScale() const { return 1; }
    virtual Vector2f GetMouseOrigin() const { return Vector2f(0, 0); }
    // The rectangle of a display in its own pixels: the screen's for the main display (0),
    // empty for others unless the desktop layer knows the display.
    virtual Rectf GetRect(int displayIndex) const;

    // The screen-sized texture a lower-resolution frame is presented through, made on first
    // use (hidden and never saved) and kept as long as the screen manager; the desktop layer
    // keeps one, a screen without it has none.
    virtual bool HasBlitTexture() const { return false; }
    virtual LowerResBlitTexture* GetBlitTexture() { return nullptr; }
    // Sizes the blit texture to the screen and applies pass 0 of the material that draws it
    // (made on first use from the shader "Hidden/BlitCopy"); false when that shader cannot be
    // found or the pass cannot be set, and always without a blit texture.
    virtual bool SetBlitMaterial() { return false; }
    // The vertex channels the blit material's pass read when it was last set.
    virtual std::uint32_t GetBlitChannels() const { return 0; }

    void RequestSetFullscreen(bool fullscreen) { m_RequestedFullscreen = fullscreen ? 1 : 0; }
    bool HasFullscreenRequested() const { return m_RequestedFullscreen == 1; }
    void SetIsFullScreenImmediate(bool fullscreen);
    void SetAllowCursorHide(bool allow);
    bool GetAllowCursorHide() const { return m_AllowCursorHide; }
    void SetAllowCursorLock(bool allow);
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    void UpdateCursorInsideWindowFromInputManager();
    EnabledOrientation GetEnabledOrientations() const { return m_EnabledOrientations; }
    ScreenOrientation GetRequestedOrientation() const { return m_RequestedOrientation; }

    // The index of the first entry closest to the size (|dw| + |dh|); -1 for an empty list.
    static int FindClosestResolution(const dynamic_array<Resolution>& resolutions, int width, int height);
    static int FindClosestResolution(const dynamic_array<Resolution>& resolutions, int width, int height,
                                     int& outWidth, int& outHeight);

protected:
    // The four requests filled from the current state.
    void FillRequests(int& width, int& height, bool& fullscreen, int& refreshRate);

    std::int32_t m_RequestedWidth = -1;
    std::int32_t m_RequestedHeight = -1;
    std::int32_t m_RequestedFullscreen = -1;
    std::int32_t m_RequestedRefreshRate = -1;
    bool m_ShowCursor = true;
    bool m_AllowCursorHide = true;
    bool m_AllowCursorLock = true;
    bool m_CursorInsideWindow = false;
    bool m_IsFullScreen = false;
    EnabledOrientation m_EnabledOrientations = 0;
    ScreenOrientation m_ScreenOrientation = 1;
    ScreenOrientation m_RequestedOrientation = 0;
};

// Largest resolution side taken from the stored preferences as it is; larger (or
// non-positive) stored sizes fall back to the defaults.
inline constexpr int kMaxStoredScreenSize = 32767;
inline bool IsStoredScreenSize(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxStoredScreenSize && height <= kMaxStoredScreenSize;
}

extern ScreenManager* gScreenManager;

// Makes the player's screen manager; the shell installs its own before the engine starts.
typedef ScreenManager* (*ScreenManagerFactory)();
void SetScreenManagerFactory(ScreenManagerFactory factory);
// Creates the player's one screen manager with the installed factory (engine start; none
// without a factory) and deletes it (clean-up).
void InitScreenManager();
void ReleaseScreenManager();
// Installs a screen manager of the caller's (tests); the previous one is deleted.
void SetScreenManager(ScreenManager* manager);
ScreenManager& GetScreenManager();
ScreenManager* GetScreenManagerPtr();
