#pragma once
// The project's rendering colour space and the per-channel conversions between gamma
// (sRGB-encoded) and linear values.

#include <cstdint>

enum ColorSpace : std::int32_t
{
    kUninitializedColorSpace = -1, // no player settings yet
    kGammaColorSpace = 0,
    kLinearColorSpace = 1,
};

// The player settings' colour space, or kUninitializedColorSpace before they exist. Code
// that wants linear behaviour tests for kLinearColorSpace exactly.
ColorSpace GetActiveColorSpace();
// Answers GetActiveColorSpace from the loaded settings. Set by the player settings when
// they are made, on the thread that makes them; without it there are no settings.
typedef ColorSpace (*ActiveColorSpaceQuery)();
void SetActiveColorSpaceQuery(ActiveColorSpaceQuery query);

// Negative input follows the linear segment (not clamped); values above 1 use a 2.2 power.
float GammaToLinearSpace(float value);
// Input at or below 0 gives 0; values above 1 use a 1/2.2 power.
float LinearToGammaSpace(float value);
