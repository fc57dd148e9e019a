/*
 * Implements the out-of-line Vector3f helpers: Gram-Schmidt with fall-backs for degenerate input,
 * stepping towards a target, normalisation that avoids overflow and underflow, and spherical
 * interpolation. RotateTowards and Slerp rotate a unit vector with a Matrix3x3f axis-angle
 * rotation and then rescale it, and drop to MoveTowards or a linear blend when either vector is
 * near zero or the two are nearly parallel.
 */
#include "runtime/math/Vector3f.h"

#include "runtime/math/Matrix3x3f.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kOneOverSqrt2 = 0.70710677f;
}

Vector3f OrthoNormalVectorFast(const Vector3f& n)
{
    // For a unit n, |z| above 1/sqrt(2) makes y^2 + z^2 above 1/2, and otherwise x^2 + y^2 = 1 -
    // z^2 is at least 1/2, so the divisor never nears zero; n = (0, 0, 1) gives (0, -1, 0).
    if (std::fabs(n.z) > kOneOverSqrt2)
    {
        const float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z * k, n.y * k);
    }
    const float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

namespace
{
// Steps shared by both forms: unit normal (x axis when degenerate), tangent made
// orthogonal to it. Returns the tangent's remaining length.
float OrthoNormalizeNormalAndProjectTangent(Vector3f* normal, Vector3f* tangent)
{
    const float normalLength = Magnitude(*normal);
    if (normalLength > Vector3f::epsilon)
        *normal /= normalLength;
    else
        *normal = Vector3f(1.0f, 0.0f, 0.0f);

    *tangent -= *normal * Dot(*normal, *tangent);
    return Magnitude(*tangent);
}
}

void OrthoNormalize(Vector3f* normal, Vector3f* tangent)
{
    const float tangentLength = OrthoNormalizeNormalAndProjectTangent(normal, tangent);
    if (tangentLength < Vector3f::epsilon)
        *tangent = OrthoNormalVectorFast(*normal);
    else
        *tangent /= tangentLength;
}

void OrthoNormalize(Vector3f* normal, Vector3f* tangent, Vector3f* binormal)
{
    const float tangentLength = OrthoNormalizeNormalAndProjectTangent(normal, tangent);
    if (tangentLength > Vector3f::epsilon)
        *tangent /= tangentLength;
    else
        *tangent = OrthoNormalVectorFast(*normal);

    const float dotTangent = Dot(*tangent, *binormal);
    const float dotNormal = Dot(*normal, *binormal);
    *binormal = *binormal - *tangent * dotTangent - *normal * dotNormal;
    const float binormalLength = Magnitude(*binormal);
    if (binormalLength > Vector3f::epsilon)
        *binormal /= binormalLength;
    else
        *binormal = Cross(*normal, *tangent);
}

// Normalize divides by the length, so a zero or parallel input gives NaNs.
void OrthoNormalizeFast(Vector3f* normal, Vector3f* tangent, Vector3f* binormal)
{
    *normal = Normalize(*normal);
    *tangent = Normalize(*tangent - *normal * Dot(*normal, *tangent));
    *binormal = Normalize(*binormal - *tangent * Dot(*tangent, *binormal) - *normal * Dot(*normal, *binormal));
}

Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistanceDelta)
{
    const Vector3f delta = target - current;
    const float sqrDistance = Dot(delta, delta);
    // The squared comparison avoids a square root when the target is within reach; from (0, 0, 0)
    // to (3, 4, 0) with 2 the result is (1.2, 1.6, 0).
    if (sqrDistance > maxDistanceDelta * maxDistanceDelta)
    {
        const float distance = std::sqrt(sqrDistance);
        if (distance > Vector3f::epsilon)
            return current + delta / distance * maxDistanceDelta;
        return current;
    }
    return target;
}

Vector3f NormalizeRobustInternal(const Vector3f& v, float& outScale, float& outLargest, float epsilon)
{
    Vector3f a = v;
    Vector3f absA;
    for (int i = 0; i < 3; ++i)
    {
        // Written as a negated > so that NaN components are zeroed too.
        if (!(std::fabs(a[i]) > epsilon))
            a[i] = 0.0f;
        absA[i] = std::fabs(a[i]);
    }

    // Largest magnitude wins; ties keep the lower index.
    int pivot = 0;
    if (absA.y > absA[pivot])
        pivot = 1;
    if (absA.z > absA[pivot])
        pivot = 2;

    const float m = absA[pivot];
    if (m == 0.0f)
    {
        outScale = 0.0f;
        outLargest = 1.0f;
        return Vector3f(0.0f, 1.0f, 0.0f);
    }

    // j and k are the other two indices in increasing order.
    const int j = pivot == 0 ? 1 : 0;
    const int k = pivot == 2 ? 1 : 2;
    const float p = a[j] / m;
    const float q = a[k] / m;
    // p and q lie in [-1, 1], so the sum lies in [1, 3] and cannot overflow or underflow.
    const float sum = p * p + q * q + 1.0f;
    const float s = static_cast<float>(1.0 / std::sqrt(static_cast<double>(sum)));

    Vector3f result;
    // Worked: (0, 3, 4) has pivot 2, m = 4, p = 0, q = 0.75, sum 1.5625, s = 0.8, giving (0, 0.6,
    // 0.8) and scale / largest = 0.2.
    result[pivot] = a[pivot] < 0.0f ? -s : s;
    result[j] = p * s;
    result[k] = q * s;
    outScale = s;
    outLargest = m;
    return result;
}

Vector3f NormalizeRobust(const Vector3f& v)
{
    float scale, largest;
    return NormalizeRobustInternal(v, scale, largest, Vector3f::epsilon);
}

Vector3f NormalizeRobust(const Vector3f& v, float& invOriginalLength, float epsilon)
{
    float scale, largest;
    const Vector3f result = NormalizeRobustInternal(v, scale, largest, epsilon);
    // For zero input scale is 0 and largest 1, so the reciprocal length is 0.
    invOriginalLength = scale / largest;
    return result;
}

Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadiansDelta,
                       float maxMagnitudeDelta)
{
    const float currentLength = Magnitude(current);
    const float targetLength = Magnitude(target);
    if (!(currentLength > Vector3f::epsilon) || !(targetLength > Vector3f::epsilon))
        return MoveTowards(current, target, maxMagnitudeDelta);

    const Vector3f currentNorm = current / currentLength;
    const Vector3f targetNorm = target / targetLength;
    const float c = Dot(currentNorm, targetNorm);
    if (c > 0.99999f)
        return MoveTowards(current, target, maxMagnitudeDelta);

    Vector3f axis;
    float angle;
    // Antiparallel vectors give no usable cross product, so any perpendicular axis is used and the
    // full maxRadiansDelta is turned.
    if (c < -0.99999f)
    {
        axis = OrthoNormalVectorFast(currentNorm);
        angle = maxRadiansDelta;
    }
    else
    {
        axis = Normalize(Cross(currentNorm, targetNorm));
        angle = std::min(std::acos(c), maxRadiansDelta);
    }

    Matrix3x3f rotation;
    rotation.SetAxisAngle(axis, angle);
    const Vector3f rotated = rotation.MultiplyVector3(currentNorm);

    const float delta = targetLength - currentLength;
    // The length moves towards targetLength by at most maxMagnitudeDelta in either direction.
    const float newLength = delta > 0.0f ? currentLength + std::min(maxMagnitudeDelta, delta)
                                         : currentLength - std::min(maxMagnitudeDelta, -delta);
    return rotated * newLength;
}

Vector3f Slerp(const Vector3f& from, const Vector3f& to, float t)
{
    const float fromLength = Magnitude(from);
    const float toLength = Magnitude(to);
    if (fromLength < Vector3f::epsilon || toLength < Vector3f::epsilon)
        return from * (1.0f - t) + to * t;

    const float c = Dot(from, to) / (fromLength * toLength);
    if (c > 0.99999f)
        return from * (1.0f - t) + to * t;

    // Length is interpolated linearly while the direction turns by t times the angle between the
    // vectors.
    const float length = fromLength * (1.0f - t) + toLength * t;
    const Vector3f fromNorm = from / fromLength;

    Vector3f axis;
    float angle;
    if (c < -0.99999f)
    {
        axis = OrthoNormalVectorFast(fromNorm);
        // Antiparallel: a perpendicular axis and t * pi, so t = 1 reaches the direction of to.
        angle = t * kPI;
    }
    else
    {
        axis = Normalize(Cross(from, to));
        angle = std::acos(c) * t;
    }

    Matrix3x3f rotation;
    rotation.SetAxisAngle(axis, angle);
    return rotation.MultiplyVector3(fromNorm) * length;
}
