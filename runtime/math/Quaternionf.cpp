/*
 * Converts between Euler angles and quaternions and builds look and from-to rotations.
 * EulerToQuaternion makes one half-angle quaternion per axis and multiplies them in the order's
 * sequence. QuaternionToEuler reads the angles back from products of the components and switches
 * to a separate formula when the middle angle nears plus or minus 90 degrees. The look and from-to
 * rotations are built as a Matrix3x3f first and then converted with MatrixToQuaternion.
 */
#include "runtime/math/Quaternionf.h"

#include "runtime/math/Matrix3x3f.h"

#include <algorithm>
#include <cmath>

namespace
{
// a * asin(b) with b clamped to [-1, 1], in double precision.
inline float qAsin(float a, float b)
{
    // Rounding can push 2 * f just past 1, for example to 1.0000001, where asin would give NaN;
    // clamping turns that into plus or minus pi/2.
    const double clamped = std::clamp(static_cast<double>(b), -1.0, 1.0);
    return static_cast<float>(a * std::asin(clamped));
}

inline float qAtan2(float a, float b)
{
    return std::atan2(a, b);
}

// Below this |t| (half the sine of the middle angle) the middle angle is not at +-90 degrees.
constexpr float kGimbalLimit = 0.499999f;
}

Quaternionf CreateQuaternionFromAxisQuaternions(const Quaternionf& qx, const Quaternionf& qy, const Quaternionf& qz,
                                                math::RotationOrder order)
{
    // Orders name the axes in the sequence they apply, and a * b applies b first, so kOrderXYZ is
    // qz * qy * qx; any other value gives identity.
    switch (order)
    {
    case math::kOrderXYZ:
        return qz * qy * qx;
    case math::kOrderXZY:
        return qy * qz * qx;
    case math::kOrderYZX:
        return qx * qz * qy;
    case math::kOrderYXZ:
        return qz * qx * qy;
    case math::kOrderZXY:
        return qy * qx * qz;
    case math::kOrderZYX:
        return qx * qy * qz;
    default:
        return Quaternionf::identity();
    }
}

Quaternionf EulerToQuaternion(const Vector3f& angles, math::RotationOrder order)
{
    const float cx = std::cos(angles.x * 0.5f), sx = std::sin(angles.x * 0.5f);
    const float cy = std::cos(angles.y * 0.5f), sy = std::sin(angles.y * 0.5f);
    const float cz = std::cos(angles.z * 0.5f), sz = std::sin(angles.z * 0.5f);
    return CreateQuaternionFromAxisQuaternions(Quaternionf(sx, 0.0f, 0.0f, cx), Quaternionf(0.0f, sy, 0.0f, cy),
                                               Quaternionf(0.0f, 0.0f, sz, cz), order);
}

Vector3f QuaternionToEuler(const Quaternionf& q, math::RotationOrder order)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // For a unit quaternion, 2a to 2f are the off-diagonal entries of its rotation matrix, and d2,
    // d3 and d1 are its diagonal entries for x, y and z.
    const float a = x * w + y * z;
    const float b = x * w - y * z;
    const float c = x * y + z * w;
    const float d = x * y - z * w;
    const float e = x * z + y * w;
    const float f = x * z - y * w;
    const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    const float d1 = ww - xx - yy + zz;
    const float d2 = ww + xx - yy - zz;
    const float d3 = ww - xx + yy - zz;

    // In gimbal lock the first-applied angle is 0 and the last-applied one takes the whole
    // rotation about the locked axis; NaN input takes that branch too.
    Vector3f out;
    switch (order)
    {
    case math::kOrderXYZ:
        // Example: 90 degrees about y is (0, 0.7071, 0, 0.7071), so f = -0.5 reaches the limit;
        // the locked branch gives y = -asin(-1) = pi/2 and z = atan2(0, 0.25) = 0.
        if (std::fabs(f) < kGimbalLimit)
            out = Vector3f(qAtan2(2.0f * a, d1), qAsin(-1.0f, 2.0f * f), qAtan2(2.0f * c, d2));
        else
            out = Vector3f(0.0f, qAsin(-1.0f, 2.0f * f), qAtan2(a * e + b * f, a * b - e * f));
        break;
    case math::kOrderXZY:
        if (std::fabs(c) < kGimbalLimit)
            out = Vector3f(qAtan2(2.0f * b, d3), qAtan2(-2.0f * f, d2), qAsin(1.0f, 2.0f * c));
        else
            out = Vector3f(0.0f, qAtan2(a * c + b * d, a * b - c * d), qAsin(1.0f, 2.0f * c));
        break;
    case math::kOrderYZX:
        if (std::fabs(d) < kGimbalLimit)
            out = Vector3f(qAtan2(2.0f * a, d3), qAtan2(2.0f * e, d2), qAsin(-1.0f, 2.0f * d));
        else
            out = Vector3f(qAtan2(c * e - d * f, -(c * d + e * f)), 0.0f, qAsin(-1.0f, 2.0f * d));
        break;
    case math::kOrderYXZ:
        if (std::fabs(a) < kGimbalLimit)
            out = Vector3f(qAsin(1.0f, 2.0f * a), qAtan2(-2.0f * f, d1), qAtan2(-2.0f * d, d3));
        else
            out = Vector3f(qAsin(1.0f, 2.0f * a), 0.0f, qAtan2(a * e + b * f, a * b - e * f));
        break;
    case math::kOrderZXY:
        if (std::fabs(b) < kGimbalLimit)
            out = Vector3f(qAsin(1.0f, 2.0f * b), qAtan2(2.0f * e, d1), qAtan2(2.0f * c, d3));
        else
            out = Vector3f(qAsin(1.0f, 2.0f * b), qAtan2(a * c + b * d, a * b - c * d), 0.0f);
        break;
    case math::kOrderZYX:
        if (std::fabs(e) < kGimbalLimit)
            out = Vector3f(qAtan2(2.0f * b, d1), qAsin(1.0f, 2.0f * e), qAtan2(-2.0f * d, d2));
        else
            out = Vector3f(qAtan2(c * e - d * f, -(c * d + e * f)), qAsin(1.0f, 2.0f * e), 0.0f);
        break;
    default:
        // Orders outside the six named ones give zero angles.
        out = Vector3f::zero;
        break;
    }
    return out;
}

float AngularDistance(const Quaternionf& a, const Quaternionf& b)
{
    // The absolute value treats q and -q as one rotation, and min keeps rounding from pushing the
    // acos argument past 1; a quarter turn from identity has dot 0.7071, giving pi/2.
    const float c = std::min(std::fabs(Dot(a, b)), 1.0f);
    return 2.0f * std::acos(c);
}

bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf* out)
{
    Matrix3x3f m;
    if (!LookRotationToMatrix(view, up, &m))
        return false;
    MatrixToQuaternion(m, *out);
    return true;
}

Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to)
{
    Matrix3x3f m;
    m.SetFromToRotation(from, to);
    Quaternionf q;
    MatrixToQuaternion(m, q);
    return q;
}

Quaternionf FromToQuaternionSafe(const Vector3f& from, const Vector3f& to)
{
    const float fromLength = Magnitude(from);
    const float toLength = Magnitude(to);
    // Lengths are checked before dividing, so a zero vector returns identity instead of spreading
    // NaN through the normalisation.
    if (fromLength < Vector3f::epsilon || toLength < Vector3f::epsilon)
        return Quaternionf::identity();
    return FromToQuaternion(from / fromLength, to / toLength);
}
