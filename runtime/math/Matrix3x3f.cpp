/*
 * Implements 3x3 float matrix operations: construction from the upper-left block of a Matrix4x4f,
 * basis and scale setup, products, determinant, transpose and inversion through the 4x4 inverter.
 * It also converts between this form and rotations given as an axis and angle, a from-to pair,
 * Euler angles, a look direction or a quaternion. Every element is reached through Get(row,
 * column) except in QuaternionToMatrix, which writes m_Data directly.
 */
#include "runtime/math/Matrix3x3f.h"

#include "runtime/math/Matrix4x4f.h"

#include <cmath>
#include <utility>

// constinit, so both constants are ready before any dynamic initialiser that reads them.
constinit const Matrix3x3f Matrix3x3f::identity(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
constinit const Matrix3x3f Matrix3x3f::zero(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);

Matrix3x3f::Matrix3x3f(const Matrix4x4f& m)
{
    *this = m;
}

Matrix3x3f& Matrix3x3f::operator=(const Matrix4x4f& m)
{
    // Copies the upper-left 3x3 block; the fourth row and column, translation included, are
    // dropped.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
    return *this;
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    for (float& v : m_Data)
        v = 0.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    for (int r = 0; r < 3; ++r)
    {
        // x, y and z become columns 0, 1 and 2; SetBasisTransposed puts them in rows instead.
        Get(r, 0) = x[r];
        Get(r, 1) = y[r];
        Get(r, 2) = z[r];
    }
    return *this;
}

Matrix3x3f& Matrix3x3f::SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    for (int c = 0; c < 3; ++c)
    {
        Get(0, c) = x[c];
        Get(1, c) = y[c];
        Get(2, c) = z[c];
    }
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& scale)
{
    SetZero();
    Get(0, 0) = scale.x;
    Get(1, 1) = scale.y;
    Get(2, 2) = scale.z;
    return *this;
}

Matrix3x3f& Matrix3x3f::Scale(const Vector3f& scale)
{
    // Column c is multiplied by scale[c], the same as multiplying on the right by a diagonal scale
    // matrix.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) *= scale[c];
    return *this;
}

Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angle)
{
    // The axis must be unit length, since it is not normalised here; the angle is in radians.
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    Get(0, 0) = x * x * t + c;
    Get(0, 1) = x * y * t - z * s;
    Get(0, 2) = x * z * t + y * s;
    Get(1, 0) = x * y * t + z * s;
    Get(1, 1) = y * y * t + c;
    Get(1, 2) = y * z * t - x * s;
    Get(2, 0) = x * z * t - y * s;
    Get(2, 1) = y * z * t + x * s;
    Get(2, 2) = z * z * t + c;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    // e is the cosine of the angle between the vectors only when from and to are unit length,
    // which every branch assumes.
    const float e = Dot(from, to);
    // Nearly equal directions give identity, avoiding the division by a near-zero Dot(v, v) below.
    if (static_cast<double>(e) > 1.0 - 0.000001)
        return SetIdentity();

    if (static_cast<double>(e) < -(1.0 - 0.000001))
    {
        // Nearly opposite: a half-turn about an axis perpendicular to from.
        Vector3f u;
        // When from lies near the x axis, (0, z, -y) would be almost zero, so (-z, 0, x) is used
        // instead.
        if (from.y * from.y + from.z * from.z < 0.000001f)
            u = Vector3f(-from.z, 0.0f, from.x);
        else
            u = Vector3f(0.0f, from.z, -from.y);
        u = Normalize(u);
        const Vector3f w = Cross(u, from);
        // w wT - from fromT - u uT keeps w and negates from and u, which is a 180-degree turn
        // about w.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                Get(r, c) = w[r] * w[c] - from[r] * from[c] - u[r] * u[c];
        return *this;
    }

    const Vector3f v = Cross(from, to);
    // For unit vectors Dot(v, v) = 1 - e squared, so h = 1 / (1 + e). Example: from (1, 0, 0) and
    // to (0, 1, 0) give e = 0, v = (0, 0, 1), h = 1, and column 0 becomes (0, 1, 0), which is to.
    const float h = (1.0f - e) / Dot(v, v);
    const float hvx = h * v.x;
    const float hvz = h * v.z;
    const float hvxy = hvx * v.y;
    const float hvxz = hvx * v.z;
    const float hvyz = hvz * v.y;
    Get(0, 0) = e + hvx * v.x;
    Get(0, 1) = hvxy - v.z;
    Get(0, 2) = hvxz + v.y;
    Get(1, 0) = hvxy + v.z;
    Get(1, 1) = e + h * v.y * v.y;
    Get(1, 2) = hvyz - v.x;
    Get(2, 0) = hvxz - v.y;
    Get(2, 1) = hvyz + v.x;
    Get(2, 2) = e + hvz * v.z;
    return *this;
}

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b)
{
    Matrix3x3f out;
    // The product goes into a separate result, so operator*= can pass itself as either operand.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c);
    return out;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& other)
{
    *this = *this * other;
    return *this;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix4x4f& other)
{
    *this = *this * Matrix3x3f(other);
    return *this;
}

Matrix3x3f& Matrix3x3f::operator*=(float s)
{
    for (float& v : m_Data)
        v *= s;
    return *this;
}

float Matrix3x3f::GetDeterminant() const
{
    const float m00 = Get(0, 0), m01 = Get(0, 1), m02 = Get(0, 2);
    const float m10 = Get(1, 0), m11 = Get(1, 1), m12 = Get(1, 2);
    const float m20 = Get(2, 0), m21 = Get(2, 1), m22 = Get(2, 2);
    // Expands the determinant by the rule of Sarrus.
    return m01 * m12 * m20 + m00 * m11 * m22 + m02 * m10 * m21 - m11 * m02 * m20 - m01 * m10 * m22 -
           m00 * m12 * m21;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

bool Matrix3x3f::Invert()
{
    // Widens to 4x4, inverts in place with InvertMatrix4x4_Full and copies the upper 3x3 back,
    // even when ok is false.
    Matrix4x4f m(*this);
    const bool ok = InvertMatrix4x4_Full(m.GetPtr(), m.GetPtr());
    *this = m;
    return ok;
}

void Matrix3x3f::InvertTranspose()
{
    // Invert's result is ignored, so the matrix is transposed even when inversion fails.
    Invert();
    Transpose();
}

bool Matrix3x3f::IsIdentity(float epsilon) const
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (std::fabs(Get(r, c) - (r == c ? 1.0f : 0.0f)) > epsilon)
                return false;
    return true;
}

void OrthoNormalize(Matrix3x3f& matrix)
{
    Vector3f x = matrix.GetColumn(0);
    Vector3f y = matrix.GetColumn(1);
    Vector3f z = matrix.GetColumn(2);
    // The columns are orthonormalised by the vector overload and written back as columns.
    OrthoNormalize(&x, &y, &z);
    matrix.SetBasis(x, y, z);
}

void EulerToMatrix(const Vector3f& v, Matrix3x3f& out)
{
    const float cx = std::cos(v.x), sx = std::sin(v.x);
    const float cy = std::cos(v.y), sy = std::sin(v.y);
    const float cz = std::cos(v.z), sz = std::sin(v.z);

    out.Get(0, 0) = cy * cz + sx * sy * sz;
    out.Get(0, 1) = sx * sy * cz - cy * sz;
    out.Get(0, 2) = cx * sy;
    out.Get(1, 0) = cx * sz;
    out.Get(1, 1) = cx * cz;
    out.Get(1, 2) = -sx;
    out.Get(2, 0) = sx * cy * sz - sy * cz;
    out.Get(2, 1) = sy * sz + sx * cy * cz;
    out.Get(2, 2) = cx * cy;
}

bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f* out)
{
    float viewLength = Magnitude(view);
    // A view shorter than 0.00001 has no direction, so out becomes identity and false is returned.
    if (viewLength < 0.00001f)
    {
        out->SetIdentity();
        return false;
    }
    const Vector3f z = view / viewLength;
    Vector3f x = Cross(up, z);
    const float xLength = Magnitude(x);
    // An up parallel to view leaves no x axis, so out becomes identity and false is returned.
    if (xLength < 0.00001f)
    {
        out->SetIdentity();
        return false;
    }
    x /= xLength;
    const Vector3f y = Cross(z, x);
    // If y is not unit length within 0.000001, false is returned and out is left as it was.
    if (std::fabs(SqrMagnitude(y) - 1.0f) > 0.000001f)
        return false;
    out->SetBasis(x, y, z);
    return true;
}

void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& m)
{
    // The products use doubled components, so each term carries a factor of 2; the identity
    // quaternion (0, 0, 0, 1) gives the identity matrix.
    const float x = q.x * 2.0f, y = q.y * 2.0f, z = q.z * 2.0f;
    const float xx = q.x * x, yy = q.y * y, zz = q.z * z;
    const float xy = q.x * y, xz = q.x * z, yz = q.y * z;
    const float wx = q.w * x, wy = q.w * y, wz = q.w * z;

    m.m_Data[0] = 1.0f - (yy + zz);
    m.m_Data[1] = xy + wz;
    m.m_Data[2] = xz - wy;
    m.m_Data[3] = xy - wz;
    m.m_Data[4] = 1.0f - (xx + zz);
    m.m_Data[5] = yz + wx;
    m.m_Data[6] = xz + wy;
    m.m_Data[7] = yz - wx;
    m.m_Data[8] = 1.0f - (xx + yy);
}

void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& q)
{
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    // Here trace + 1 exceeds 1, so s is above 1 and the divisions by s stay well conditioned.
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        s = 0.5f / s;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        static const int kNext[3] = {1, 2, 0};
        // Otherwise the axis with the largest diagonal element leads, keeping the square root's
        // argument as large as possible; kNext gives the other two axes in cyclic order.
        int i = 0;
        if (m.Get(1, 1) > m.Get(0, 0))
            i = 1;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        const int j = kNext[i];
        const int k = kNext[j];

        float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        float* v = q.GetPtr();
        v[i] = s * 0.5f;
        s = 0.5f / s;
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
        v[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        v[k] = (m.Get(k, i) + m.Get(i, k)) * s;
    }
    // Normalising removes drift when the matrix is not exactly orthonormal.
    q = Normalize(q);
}
