#pragma once
// Conversions between colour notations: black-body colour temperatures and HTML-style
// colour texts.

#include "runtime/containers/String.h"
#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/ColorRGBAf.h"

// The colour of a black-body light of this temperature in kelvin (clamped to
// 1000..40000); channels in [0, 1], alpha 1.
ColorRGBAf CorrelatedColorTemperatureToRGB(float kelvin);

// "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" or one of the 22 named colours (compared without
// regard to case). out is set to opaque white first and stays so when parsing fails.
[[nodiscard]] bool TryParseHtmlColor(const core::string& text, ColorRGBA32& out);
