/*
 * Builds the splash-screen settings for one owner and restores their defaults. The constructor
 * keeps a pointer to the owner, gives the logo array the owner's memory label and then calls
 * Reset, which writes every field, so no field is read before it has a value.
 */
#include "runtime/misc/PlayerSettingsSplashScreen.h"

#include "runtime/misc/PlayerSettings.h"

PlayerSettingsSplashScreen::PlayerSettingsSplashScreen(PlayerSettings& owner)
    : m_Owner(&owner), m_SplashScreenLogos(owner.GetMemoryLabel())
{
    Reset();
}

void PlayerSettingsSplashScreen::Reset()
{
    m_SplashScreenBackgroundColor = kDefaultBackgroundColor;
    m_ShowPlenxSplashScreen = true;
    m_ShowPlenxSplashLogo = true;
    m_SplashScreenOverlayOpacity = 1.0f;
    m_SplashScreenAnimation = kAnimationBuiltin;
    m_SplashScreenLogoStyle = kLogoStyleLightOnDark;
    m_SplashScreenDrawMode = kDrawModeAllSequential;
    m_SplashScreenBackgroundAnimationZoom = 1.0f;
    m_SplashScreenLogoAnimationZoom = 1.0f;
    m_SplashScreenBackgroundLandscapeAspect = 1.0f;
    m_SplashScreenBackgroundPortraitAspect = 1.0f;
    // The unit rectangle from 0 to 1 on both axes samples the whole texture, and the empty
    // references below leave no background or VR image.
    m_SplashScreenBackgroundLandscapeUvs = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_SplashScreenBackgroundPortraitUvs = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_SplashScreenLogos.clear();
    m_SplashScreenBackgroundLandscape = Texture2DReference();
    m_SplashScreenBackgroundPortrait = Texture2DReference();
    m_VirtualRealitySplashScreen = Texture2DReference();
}
