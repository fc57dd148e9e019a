/*
 * Evaluates the falloff curves; the fade factor runs from 1 at t = 0.64 to 0 at t = 1, so the
 * curve stays continuous.
 */
#include "runtime/math/LightAttenuation.h"

float LightAttenuateNormalized(float t)
{
    const float a = 1.0f / (25.0f * t + 1.0f);
    if (t < 0.64f)
        return a;
    if (t > 1.0f)
        return 0.0f;
    return a * (1.0f - (t - 0.64f) / 0.36f);
}

float LightAttenuateApprox(float d2, float r2)
{
    return 1.0f / (25.0f * d2 / r2 + 1.0f);
}
