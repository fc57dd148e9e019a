#pragma once
// Curves built from curves for the animation clip: cutting a time range out of a curve,
// closing a curve into a loop, writing a float curve into one component of a vector or
// rotation curve and splitting such a curve into its component curves. Rotation curves are
// treated component-wise with the rotation stepping rule and never normalised. Temporary
// key lists live under the DynamicArray label and are freed before returning.

#include "runtime/math/AnimationCurve.h"

// The key at a time strictly between the first and last key times of a float curve,
// continuing the curve's shape (value and slope of the segment at that time).
KeyframeTpl<float> CalculateInbetweenKey(const AnimationCurveTpl<float>& curve, float time);
// The key at a time on the segment from left to right.
template <typename T>
KeyframeTpl<T> CalculateInbetweenKey(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, float time);

// Replaces the destination's keys by the source's range [start, end] shifted to begin at
// start (a start before the first key leaves a gap). False, with the destination
// untouched, for an empty or non-finite source or a range of 0.001 or less after clamping;
// false also when the destination is left without keys or with a non-finite end.
template <typename T>
bool ClipAnimationCurve(const AnimationCurveTpl<T>& source, AnimationCurveTpl<T>& destination, float start, float end);

// Adds a copy of the first key at time (unless a key has exactly that time) and smooths
// both ends with the loop rule.
template <typename T>
void AddLoopingFrame(AnimationCurveTpl<T>& curve, float time);

// Writes the float curve into component `component` of the destination; the other
// components of new keys take defaultValue. Component 0 also copies the wrap modes.
template <typename T>
void CombineCurve(const AnimationCurveTpl<float>& source, int component, AnimationCurveTpl<T>& destination,
                  const T& defaultValue);

// The component curves x, y, z (and w) of a vector or rotation curve.
void ExpandVector3Curve(const AnimationCurveTpl<Vector3f>& source, AnimationCurveTpl<float>** outCurves);
void ExpandQuaternionCurve(const AnimationCurveTpl<Quaternionf>& source, AnimationCurveTpl<float>** outCurves);

// Euler angles in degrees, in the rotation curve's own order, one key per rotation key,
// each angle kept within half a turn of the previous key's.
void QuaternionCurveToEulerCurve(const AnimationCurveTpl<Quaternionf>& source, AnimationCurveTpl<float>** outCurves);
// A rotation key at every key time of the three Euler curves (degrees, in the destination's
// rotation order), slopes from samples 0.1 % of a segment inside its ends.
void EulerToQuaternionCurve(AnimationCurveTpl<float>** eulerCurves, AnimationCurveTpl<Quaternionf>& destination);
// The rotation of the three Euler curves (degrees) sampled at time.
Quaternionf EvaluateQuaternionFromEulerCurves(AnimationCurveTpl<float>** eulerCurves, float time,
                                              math::RotationOrder order);
