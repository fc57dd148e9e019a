#pragma once
// Rotation quaternion (x, y, z, w), identity (0, 0, 0, 1). Products are Hamilton products:
// a * b rotates by b first, then by a. Conversions to and from matrices are declared in
// Matrix3x3f.h; Euler angles travel as a Vector3f (angle about x, y, z) in radians.

#include "runtime/math/RotationOrder.h"
#include "runtime/math/Vector3f.h"

struct Quaternionf
{
    float x, y, z, w;

    constexpr Quaternionf() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    void Set(float inX, float inY, float inZ, float inW) { x = inX; y = inY; z = inZ; w = inW; }
    static constexpr Quaternionf identity() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    Quaternionf operator-() const { return Quaternionf(-x, -y, -z, -w); }
    Quaternionf& operator+=(const Quaternionf& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    Quaternionf& operator-=(const Quaternionf& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    Quaternionf& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Quaternionf& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
    bool operator==(const Quaternionf& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quaternionf& o) const { return !(*this == o); }

    static const char* GetTypeString() { return "Quaternionf"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
};

inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline Quaternionf operator*(const Quaternionf& a, float s) { return Quaternionf(a.x * s, a.y * s, a.z * s, a.w * s); }
inline Quaternionf operator*(float s, const Quaternionf& a) { return Quaternionf(a.x * s, a.y * s, a.z * s, a.w * s); }
inline Quaternionf operator/(const Quaternionf& a, float s) { return Quaternionf(a.x / s, a.y / s, a.z / s, a.w / s); }

inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                       a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float SqrMagnitude(const Quaternionf& q) { return Dot(q, q); }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(Dot(q, q)); }
inline Quaternionf Normalize(const Quaternionf& q) { return q / Magnitude(q); }
inline Quaternionf NormalizeSafe(const Quaternionf& q)
{
    float mag = Magnitude(q);
    return mag < Vector3f::epsilon ? Quaternionf::identity() : q / mag;
}
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }
inline Quaternionf Inverse(const Quaternionf& q) { return Conjugate(q) / SqrMagnitude(q); }
inline bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon = Vector3f::epsilon)
{
    return SqrMagnitude(a - b) <= epsilon * epsilon;
}

// Rotates v by the unit quaternion q.
inline Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    // v' = v + 2w (u x v) + 2 u x (u x v), u the vector part.
    Vector3f u(q.x, q.y, q.z);
    Vector3f t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}
inline Vector3f operator*(const Quaternionf& q, const Vector3f& v) { return RotateVectorByQuat(q, v); }

// The rotation by angle (radians) about a unit axis.
inline Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    float s = std::sin(angle * 0.5f);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// Euler angles (radians, about x, y, z) to a quaternion in the given order; no
// normalisation. Orders outside 0..5 give no defined result.
Quaternionf EulerToQuaternion(const Vector3f& angles, math::RotationOrder order = math::kOrderZXY);
// Back from a unit quaternion. In gimbal lock the first-applied angle is 0 and the
// last-applied one carries the whole rotation about the locked axis. Not wrapped.
Vector3f QuaternionToEuler(const Quaternionf& q, math::RotationOrder order = math::kOrderZXY);
// The product of three axis rotations in the order's sequence.
Quaternionf CreateQuaternionFromAxisQuaternions(const Quaternionf& qx, const Quaternionf& qy, const Quaternionf& qz,
                                                math::RotationOrder order);

// Normalised linear interpolation.
inline Quaternionf Lerp(const Quaternionf& a, const Quaternionf& b, float t)
{
    return Normalize(a + (b - a) * t);
}

// Shortest-arc spherical interpolation; t is not clamped. Nearly equal rotations (dot of at
// least 0.95) use normalised linear interpolation.
inline Quaternionf Slerp(const Quaternionf& a, const Quaternionf& bIn, float t)
{
    // Shortest arc: flip b when the rotations are more than half a turn apart. A sign
    // factor instead of a branch, as the sign is unpredictable.
    const float dot = Dot(a, bIn);
    const float sign = dot < 0.0f ? -1.0f : 1.0f;
    const Quaternionf b = bIn * sign;
    const float c = dot * sign;
    if (c < 0.95f)
    {
        const float angle = std::acos(c);
        return (a * std::sin(angle * (1.0f - t)) + b * std::sin(angle * t)) / std::sqrt(1.0f - c * c);
    }
    return Lerp(a, b, t);
}
// Angle between two rotations, 0..pi; q and -q are the same rotation.
float AngularDistance(const Quaternionf& a, const Quaternionf& b);

// False for a zero view vector or an up vector parallel to it; out is then untouched.
[[nodiscard]] bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf* out);
// Rotation taking the unit vector from onto the unit vector to.
Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to);
// The same for vectors of any length; identity when either is shorter than 0.00001.
Quaternionf FromToQuaternionSafe(const Vector3f& from, const Vector3f& to);
