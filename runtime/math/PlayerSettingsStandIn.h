#pragma once
// Stand-in for the player settings manager until the player lifecycle lands: only what
// the math library reads of it (the active colour space). Nothing is loaded; the pointer
// stays null unless a test installs settings.

#include "runtime/math/ColorSpaceConversion.h"

class PlayerSettings
{
public:
    ColorSpace GetColorSpace() const { return m_ActiveColorSpace; }

    ColorSpace m_ActiveColorSpace = kGammaColorSpace;
};

// The loaded player settings, or null before they are loaded.
PlayerSettings* GetPlayerSettingsPtr();

// Installs (or, with null, removes) the settings GetPlayerSettingsPtr returns.
void SetPlayerSettingsStandIn(PlayerSettings* settings);
