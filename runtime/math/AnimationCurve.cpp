/*
 * Converts wrap modes between the public enum and the stored one, and rescales or shifts the keys
 * of float curves in place. Every key edit ends with InvalidateCache, because both caches hold
 * segment cubics built from the old times and values.
 */
#include "runtime/math/AnimationCurve.h"

// Clamp, ClampForever and any unknown mode all become the stored clamp.
InternalWrapMode ToInternalInfinity(WrapMode mode)
{
    switch (mode)
    {
    case kWrapModeDefault:
        return kInternalWrapModeDefault;
    case kWrapModeRepeat:
        return kInternalWrapModeRepeat;
    case kWrapModePingPong:
        return kInternalWrapModePingPong;
    default:
        return kInternalWrapModeClamp;
    }
}

// Stored clamp and any unknown value come back as ClampForever. So a public Clamp (1), stored as
// 2, reads back as 8.
WrapMode FromInternalInfinity(InternalWrapMode mode)
{
    switch (mode)
    {
    case kInternalWrapModePingPong:
        return kWrapModePingPong;
    case kInternalWrapModeRepeat:
        return kWrapModeRepeat;
    case kInternalWrapModeDefault:
        return kWrapModeDefault;
    default:
        return kWrapModeClampForever;
    }
}

// Slopes are value per unit time, so a time scale of 2 halves them and the curve keeps its shape,
// stretched.
void ScaleCurveTime(AnimationCurveTpl<float>& curve, float scale)
{
    for (KeyframeTpl<float>& key : curve.m_Curve)
    {
        key.time *= scale;
        key.inSlope /= scale;
        key.outSlope /= scale;
    }
    curve.InvalidateCache();
}

void ScaleCurveValue(AnimationCurveTpl<float>& curve, float scale)
{
    for (KeyframeTpl<float>& key : curve.m_Curve)
    {
        key.value *= scale;
        key.inSlope *= scale;
        key.outSlope *= scale;
    }
    curve.InvalidateCache();
}

// Slopes stay as they are, since shifting every value leaves the derivative unchanged.
void OffsetCurveValue(AnimationCurveTpl<float>& curve, float offset)
{
    for (KeyframeTpl<float>& key : curve.m_Curve)
        key.value += offset;
    curve.InvalidateCache();
}

void OffsetCurveTime(AnimationCurveTpl<float>& curve, float offset)
{
    for (KeyframeTpl<float>& key : curve.m_Curve)
        key.time += offset;
    curve.InvalidateCache();
}

template class AnimationCurveTpl<float>;
template class AnimationCurveTpl<Vector3f>;
template class AnimationCurveTpl<Quaternionf>;
