#pragma once
// Slopes of curve keys computed from their neighbours, and key editing that keeps the
// slopes smooth. All slopes are chord slopes (value difference over time difference, per
// component). A guarded chord counts as 0 when its time difference is at most 0.00001 in
// magnitude. Every operation that changes slopes or keys invalidates both caches of the
// curve, except the linear rule and the early returns for fewer than two keys.
//
// Bias in [-1, 1] by convention (not clamped): 0 weighs both chords equally, 1 uses only
// the incoming chord, -1 only the outgoing one.

#include "runtime/math/AnimationCurve.h"

// Both slopes of key i by the smooth rule (end keys take their one chord, unguarded).
template <typename T>
void RecalculateSplineSlopeT(AnimationCurveTpl<T>& curve, int index, float bias);
void RecalculateSplineSlope(AnimationCurveTpl<float>& curve, int index, float bias);
// The smooth rule with bias 0 on every key in index order.
template <typename T>
void RecalculateSplineSlope(AnimationCurveTpl<T>& curve);
// The smooth rule with neighbours across the loop seam (the last key stands for the first
// one period later). Time differences across the seam are the stored, negative ones.
template <typename T>
void RecalculateSplineSlopeLoop(AnimationCurveTpl<T>& curve, int index, float bias);
// Straight segments: each chord becomes its left key's out slope and its right key's in
// slope. Caches are left alone.
template <typename T>
void RecalculateSplineSlopeLinear(AnimationCurveTpl<T>& curve);
template <typename T>
void RecalculateSplineSlopeLinear(AnimationCurveTpl<T>& curve, int segmentIndex);

// Automatic slope: 0 at the ends and where the two guarded chords differ in sign,
// otherwise the central difference limited to three times the smaller chord (so that the
// segments do not overshoot their keys).
void RecalculateAutoKey(AnimationCurveTpl<float>& curve, int index);
template <typename T>
void RecalculateAutoKeyT(AnimationCurveTpl<T>& curve, int index);

// Adds (time, value) with zero slopes, then smooths the new key and its neighbours. The
// new index, or -1 (curve unchanged) when a key has that time.
int AddKeySmoothTangents(AnimationCurveTpl<float>& curve, float time, float value);
// Moves key index to key.time with key's value and slopes. A time that would land on
// another key (within 0.00001 of a neighbour, or exactly on the first or last remaining
// key) keeps the key's old time. The index after the move.
int MoveCurveKey(AnimationCurveTpl<float>& curve, int index, KeyframeTpl<float> key);
// Replaces the key at index: in place when its time keeps the order, else by removal and
// AddKey. The key's index afterwards, or -1 when the new time collides with another key's.
int UpdateCurveKey(AnimationCurveTpl<float>& curve, int index, const KeyframeTpl<float>& key);

// Re-signs keys so that consecutive quaternions lie in one hemisphere (starting from the
// last key, so a looping track stays continuous), then smooths every key with bias 0.
void EnsureQuaternionContinuityAndRecalculateSlope(AnimationCurveTpl<Quaternionf>& curve);
// Re-signs the last key against the one before it and smooths it by the loop rule.
void EnsureQuaternionContinuityLoopFrame(AnimationCurveTpl<Quaternionf>& curve);
// Re-signs keys as above, negating a flipped key's slopes with it instead of recomputing.
void EnsureQuaternionContinuityPreserveSlope(AnimationCurveTpl<Quaternionf>& curve);
// The same re-signing on a rotation held as four float curves with equal key counts, then
// every key of all four smoothed.
void EnsureQuaternionContinuity(AnimationCurveTpl<float>** curves);

// The cubic Hermite basis at t: h00, h10, h01, h11.
void HermiteCooficients(double t, double& a, double& b, double& c, double& d);
// The Hermite segment between two keys at a time (the stepped rule not applied).
template <typename T>
T InterpolateKeyframe(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, float time);
// Solves for left's out slope and right's in slope so that the segment passes through
// value1 and value2 at the normalised positions t1 and t2 (both 0 for keys less than
// 1.1920929e-7 s apart or a singular system).
template <typename T>
void FitTangents(KeyframeTpl<T>& left, KeyframeTpl<T>& right, float t1, float t2, const T& value1, const T& value2);
