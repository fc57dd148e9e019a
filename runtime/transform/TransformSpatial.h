#pragma once
// Spatial values of a slot of a transform hierarchy: world position, rotation, scale and
// matrices composed on demand by walking the parent indices up to the root (nothing caches
// a world value), conversions of points, directions and vectors between a slot's local
// space and world space, Euler angles, and the slot writers that compare the new value
// with the stored one.
//
// The functions touch only the arrays of the given hierarchy and take no lock: jobs may
// call them as long as no other thread writes that hierarchy meanwhile.

#include "runtime/math/Matrix3x3f.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/RotationOrder.h"
#include "runtime/math/Vector3f.h"
#include "runtime/transform/TransformHierarchy.h"

// ---- Rules shared by every writer and inverse ----------------------------------------

// q / |q| when |q|^2 > 1e-30, else the identity (also for NaN).
Quaternionf NormalizeTransformRotation(const Quaternionf& q);
// 1 / s per component; 0 where |s| < 1e-9 or s is infinite or NaN.
Vector3f SafeReciprocalScale(const Vector3f& s);
// The rotation c corrected for a parent scale s with negative components: x flips when
// the signs of s.y and s.z differ, y for s.x and s.z, z for s.x and s.y.
Quaternionf MirrorCorrectRotation(const Quaternionf& c, const Vector3f& s);
// The rotation matrix of a unit quaternion.
Matrix3x3f RotationMatrixOf(const Quaternionf& q);

// ---- Stored values --------------------------------------------------------------------

Vector3f GetLocalPosition(TransformAccessReadOnly access);
Quaternionf GetLocalRotation(TransformAccessReadOnly access);
Vector3f GetLocalScale(TransformAccessReadOnly access);

// Store a value and answer whether it differs from the stored one (lane by lane as floats:
// NaN always differs, +0 equals -0). They mark nothing. The rotation is normalised first
// and compared normalised; a stored scale reclassifies the slot when it changed.
bool StoreLocalPosition(TransformAccess access, const Vector3f& position);
bool StoreLocalRotation(TransformAccess access, const Quaternionf& rotation);
bool StoreLocalScale(TransformAccess access, const Vector3f& scale);

// ---- World values ---------------------------------------------------------------------

Vector3f CalculateGlobalPosition(TransformAccessReadOnly access);
Quaternionf CalculateGlobalRotation(TransformAccessReadOnly access);
void CalculateGlobalPositionAndRotation(TransformAccessReadOnly access, Vector3f& position, Quaternionf& rotation);
// Local-to-world: level(root) * ... * level(self), each level T * R * S.
void CalculateGlobalMatrix(TransformAccessReadOnly access, Matrix4x4f& matrix);
// World-to-local: inverse(self) * ... * inverse(root), zero scale axes collapsing to 0.
// Fills the three upper rows; the bottom row is set to (0, 0, 0, 1) as well.
void CalculateGlobalMatrixInverse(TransformAccessReadOnly access, Matrix4x4f& matrix);
// RS(root) * ... * RS(self), RS = R(q) * diag(s).
Matrix3x3f CalculateGlobalRotationScale(TransformAccessReadOnly access);
// R(world rotation)^T * CalculateGlobalRotationScale: the world scale with the shear that
// a per-axis scale cannot express off the diagonal.
Matrix3x3f CalculateGlobalScale(TransformAccessReadOnly access);

// ---- Local to world and back ------------------------------------------------------------

Vector3f TransformPoint(TransformAccessReadOnly access, const Vector3f& point);
Vector3f TransformVector(TransformAccessReadOnly access, const Vector3f& vector);
// Rotation and mirroring only: lengths are kept.
Vector3f TransformDirection(TransformAccessReadOnly access, const Vector3f& direction);

// World to the slot's local space, the slot's own level included.
void InverseTransformPosition(TransformAccessReadOnly access, Vector3f& position);
void InverseTransformRotation(TransformAccessReadOnly access, Quaternionf& rotation);
void InverseTransformPositionAndRotation(TransformAccessReadOnly access, Vector3f& position, Quaternionf& rotation);
// flip mirrors the slot's own level as well; the ancestors are always mirrored. With flip
// false it is the exact inverse of TransformDirection.
void InverseTransformDirection(TransformAccessReadOnly access, Vector3f& direction, bool flip);
void InverseTransformVector(TransformAccessReadOnly access, Vector3f& vector);

// ---- Euler angles and rotation about an axis ---------------------------------------------

// The rotation of Euler angles in degrees, applied in the order's sequence, normalised.
Quaternionf EulerDegreesToTransformRotation(const Vector3f& degrees, math::RotationOrder order);
// Euler angles in degrees of the slot's local rotation. In gimbal lock (the middle axis at
// about +-89.84 degrees or beyond) the last-applied angle is 0 and the first takes the rest.
Vector3f GetLocalEuler(TransformAccessReadOnly access, math::RotationOrder order);
Vector3f QuaternionToEulerDegrees(const Quaternionf& q, math::RotationOrder order);

// Rotates the world rotation by angle (radians) about a world axis; marks position and
// rotation on change; does not queue. True when the stored rotation changed.
bool RotateAround(TransformAccess access, const Vector3f& axis, float angle);

// Sets the slot's local pose from a world pose: position and rotation exactly (through the
// parent), the scale as the diagonal of what remains of the world scale matrix. Marks what
// changed (position, rotation, all three for scale); does not queue.
bool SetGlobalMatrixLossy(TransformAccess access, const Vector3f& worldPosition, const Quaternionf& worldRotation,
                          const Matrix3x3f& worldScale);
