#pragma once
// Small helpers of the device layer: the shader level of a set of shader requirements and
// the fitted rectangle of content drawn into a target.

#include "runtime/math/RectT.h"

#include <cstdint>

// Bit set of what shaders may require (the capability record's shader mask).
typedef std::uint32_t ShaderRequirements;

// 0 to 7: shader levels 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 4.6 and 5.0.
int GetApproximateShaderTargetLevelFromRequirementsMask(ShaderRequirements requirements);
// The level's shader model as a number: 20, 25, 30, 35, 40, 45, 46 or 50.
int GetShaderModelNumericValueFromRequirementsMask(ShaderRequirements requirements);

// The content's aspect fitted into the target and centred in it.
RectInt GetDrawRect(int contentWidth, int contentHeight, int targetWidth, int targetHeight);
