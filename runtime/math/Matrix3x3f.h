#pragma once
// 3x3 float matrix, column-major: element (row r, column c) is m_Data[r + 3 * c]. Vectors
// are columns, so a transformed vector is M * v and A * B applies B first.

#include "runtime/math/Quaternionf.h"
#include "runtime/math/Vector3f.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
    float m_Data[9];

    Matrix3x3f() = default;
    // Elements given row by row.
    constexpr Matrix3x3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                         float m22)
        : m_Data{m00, m10, m20, m01, m11, m21, m02, m12, m22}
    {
    }
    explicit Matrix3x3f(const Matrix4x4f& m);
    Matrix3x3f& operator=(const Matrix4x4f& m);

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 3]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }
    Vector3f GetColumn(int c) const { return Vector3f(m_Data[3 * c], m_Data[3 * c + 1], m_Data[3 * c + 2]); }

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    // The vectors become columns 0, 1, 2.
    Matrix3x3f& SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // The vectors become rows 0, 1, 2.
    Matrix3x3f& SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix3x3f& SetScale(const Vector3f& scale);
    // this * diag(scale).
    Matrix3x3f& Scale(const Vector3f& scale);
    // Rotation by angle (radians) about a unit axis.
    Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angle);
    // Rotation taking unit from onto unit to; opposite vectors give a half-turn.
    Matrix3x3f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    Matrix3x3f& operator*=(const Matrix3x3f& other);
    // Product with the upper 3x3 part of other.
    Matrix3x3f& operator*=(const Matrix4x4f& other);
    Matrix3x3f& operator*=(float s);

    float GetDeterminant() const;
    Matrix3x3f& Transpose();
    // False (and all zeros) when singular.
    bool Invert();
    // this becomes the transpose of its inverse; a singular matrix becomes all zeros.
    void InvertTranspose();
    bool IsIdentity(float epsilon = Vector3f::epsilon) const;

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
    Vector3f MultiplyPoint3(const Vector3f& v) const { return MultiplyVector3(v); }
    // Transpose(this) * v: the inverse for a rotation.
    Vector3f MultiplyVector3Transpose(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[1] * v.y + m_Data[2] * v.z,
                        m_Data[3] * v.x + m_Data[4] * v.y + m_Data[5] * v.z,
                        m_Data[6] * v.x + m_Data[7] * v.y + m_Data[8] * v.z);
    }

    static const Matrix3x3f identity;
    static const Matrix3x3f zero;
};

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b);
inline Vector3f operator*(const Matrix3x3f& m, const Vector3f& v) { return m.MultiplyVector3(v); }

// Applies the three-vector OrthoNormalize to the columns.
void OrthoNormalize(Matrix3x3f& matrix);

// Ry(y) * Rx(x) * Rz(z): z applied first, then x, then y (the engine's default order).
void EulerToMatrix(const Vector3f& angles, Matrix3x3f& out);
// Columns x = normalize(cross(up, view)), y, z = normalize(view). False and identity for a
// zero view or an up parallel to it; false with out untouched for an inconsistent basis.
[[nodiscard]] bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f* out);
// q is taken as unit length.
void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& out);
// Shoemake's method; the result is normalised.
void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& out);
