#pragma once
// The splash-screen part of the player settings: whether the splash sequence shows, its
// background (a colour, or one image for landscape and one for portrait screens), the
// overlay, the zoom animation, the logo style, the ordered logos with their display times
// and the image VR devices show while the game starts. Its fields are stored inline in
// the player settings record, without a node of their own. It lives and dies with its
// owner and changes only when the owner is reset or read.

#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/transform/Rectf.h"

#include <cstdint>
#include <type_traits>

class PlayerSettings;
class SafeBinaryRead;

// The classes the settings refer to live with the graphics assets and the 2D sprites above
// the settings: the references name them (runtime/baseclasses/PPtr.h, NamedClassPPtr).
inline constexpr char kTexture2DClassName[] = "Texture2D";
inline constexpr char kSpriteClassName[] = "Sprite";
typedef NamedClassPPtr<kTexture2DClassName> Texture2DReference;
typedef NamedClassPPtr<kSpriteClassName> SpriteReference;

struct SplashScreenLogo
{
    SpriteReference logo;
    // Seconds the logo shows.
    float duration = 0.0f;

    static const char* GetTypeString() { return "SplashScreenLogo"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(logo, "logo");
        transfer.Transfer(duration, "duration");
        transfer.Align();
    }
};

class PlayerSettingsSplashScreen
{
public:
    enum AnimationMode : std::int32_t
    {
        kAnimationNone = 0,
        // Background zoom 0.2, logo zoom 0.6.
        kAnimationBuiltin = 1,
        // The stored zooms.
        kAnimationCustom = 2,
    };
    enum PlenxLogoStyle : std::int32_t
    {
        kLogoStyleDarkOnLight = 0,
        // White logos; also selects the darkening overlay.
        kLogoStyleLightOnDark = 1,
    };
    enum DrawMode : std::int32_t
    {
        kDrawModeAllSequential = 0,
    };

    static constexpr ColorRGBAf kDefaultBackgroundColor{35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f};
    // The default of older data, replaced by the current default when such data is read.
    static constexpr ColorRGBAf kOldDefaultBackgroundColor{34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 1.0f};

    // The logos live under the owner's memory label; every field starts at its default.
    explicit PlayerSettingsSplashScreen(PlayerSettings& owner);

    void Reset();
    void SetDirty() {}

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int GetSplashScreenBackgroundLandscape() const { return m_SplashScreenBackgroundLandscape.GetInstanceID(); }
    int GetSplashScreenBackgroundPortrait() const { return m_SplashScreenBackgroundPortrait.GetInstanceID(); }
    float GetSplashScreenBackgroundLandscapeAspect() const { return m_SplashScreenBackgroundLandscapeAspect; }
    float GetSplashScreenBackgroundPortraitAspect() const { return m_SplashScreenBackgroundPortraitAspect; }
    const Rectf& GetSplashScreenBackgroundLandscapeUvs() const { return m_SplashScreenBackgroundLandscapeUvs; }
    const Rectf& GetSplashScreenBackgroundPortraitUvs() const { return m_SplashScreenBackgroundPortraitUvs; }
    // The stored opacity, or 0 when it is not above 0.
    float GetSplashScreenOverlayOpacity() const
    {
        return m_SplashScreenOverlayOpacity > 0.0f ? m_SplashScreenOverlayOpacity : 0.0f;
    }

    PlayerSettings* m_Owner;
    bool m_ShowPlenxSplashScreen;
    bool m_ShowPlenxSplashLogo;
    std::int32_t m_SplashScreenLogoStyle;
    std::int32_t m_SplashScreenAnimation;
    std::int32_t m_SplashScreenDrawMode;
    float m_SplashScreenBackgroundAnimationZoom;
    float m_SplashScreenLogoAnimationZoom;
    float m_SplashScreenBackgroundLandscapeAspect;
    float m_SplashScreenBackgroundPortraitAspect;
    float m_SplashScreenOverlayOpacity;
    Rectf m_SplashScreenBackgroundLandscapeUvs;
    Rectf m_SplashScreenBackgroundPortraitUvs;
    dynamic_array<SplashScreenLogo> m_SplashScreenLogos;
    Texture2DReference m_SplashScreenBackgroundLandscape;
    Texture2DReference m_SplashScreenBackgroundPortrait;
    ColorRGBAf m_SplashScreenBackgroundColor;
    Texture2DReference m_VirtualRealitySplashScreen;
};

template <class TransferFunction> void PlayerSettingsSplashScreen::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_SplashScreenBackgroundColor, "m_SplashScreenBackgroundColor");
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        const ColorRGBAf& c = m_SplashScreenBackgroundColor;
        const ColorRGBAf& old = kOldDefaultBackgroundColor;
        if (transfer.IsVersionSmallerOrEqual(12) && c.r == old.r && c.g == old.g && c.b == old.b && c.a == old.a)
            m_SplashScreenBackgroundColor = kDefaultBackgroundColor;
    }
    transfer.Transfer(m_ShowPlenxSplashScreen, "m_ShowPlenxSplashScreen");
    transfer.Transfer(m_ShowPlenxSplashLogo, "m_ShowPlenxSplashLogo");
    transfer.Align();
    transfer.Transfer(m_SplashScreenOverlayOpacity, "m_SplashScreenOverlayOpacity");
    TransferEnumWithNameForceIntSize(transfer, m_SplashScreenAnimation, "m_SplashScreenAnimation");
    TransferEnumWithNameForceIntSize(transfer, m_SplashScreenLogoStyle, "m_SplashScreenLogoStyle");
    TransferEnumWithNameForceIntSize(transfer, m_SplashScreenDrawMode, "m_SplashScreenDrawMode");
    transfer.Align();
    transfer.Transfer(m_SplashScreenBackgroundAnimationZoom, "m_SplashScreenBackgroundAnimationZoom");
    transfer.Transfer(m_SplashScreenLogoAnimationZoom, "m_SplashScreenLogoAnimationZoom");
    transfer.Transfer(m_SplashScreenBackgroundLandscapeAspect, "m_SplashScreenBackgroundLandscapeAspect");
    transfer.Transfer(m_SplashScreenBackgroundPortraitAspect, "m_SplashScreenBackgroundPortraitAspect");
    transfer.Transfer(m_SplashScreenBackgroundLandscapeUvs, "m_SplashScreenBackgroundLandscapeUvs");
    transfer.Transfer(m_SplashScreenBackgroundPortraitUvs, "m_SplashScreenBackgroundPortraitUvs");
    transfer.Transfer(m_SplashScreenLogos, "m_SplashScreenLogos");
    transfer.Align();
    transfer.Transfer(m_SplashScreenBackgroundLandscape, "m_SplashScreenBackgroundLandscape");
    transfer.Transfer(m_SplashScreenBackgroundPortrait, "m_SplashScreenBackgroundPortrait");
    transfer.Transfer(m_VirtualRealitySplashScreen, "m_VirtualRealitySplashScreen");
}
