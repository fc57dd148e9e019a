#pragma once
// 4x4 float matrix, column-major: element (row r, column c) is m_Data[r + 4 * c]. Columns
// 0 to 2 are the transformed axes, elements 12 to 14 the translation and 3, 7, 11, 15 the
// bottom row. Vectors are columns: a transformed point is M * p and A * B applies B first.
// View space is right-handed looking along -z; projections map the near plane to clip
// depth -1 and the far plane to +1, and take the vertical field of view in degrees.

#include "runtime/math/FrustumPlanes.h"
#include "runtime/math/Matrix3x3f.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/Vector3f.h"
#include "runtime/math/Vector4f.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

// Scale classification of a transform (ComputeTransformType), a bit set: the transform
// hierarchy adds the mirroring bit (with kNonUniformScaleTransform it makes the mirrored
// type 6), and render nodes carry it to the graphics device.
enum TransformType : std::int32_t
{
    kNoScaleTransform = 0,
    kUniformScaleTransform = 1,
    kNonUniformScaleTransform = 2,
    kOddNegativeScaleTransform = 4, // an odd number of negative scale axes: the winding flips
};

class Matrix4x4f
{
public:
    float m_Data[16];

    Matrix4x4f() = default;
    explicit Matrix4x4f(const float data[16]);
    explicit Matrix4x4f(const Matrix3x3f& other);
    Matrix4x4f& operator=(const Matrix3x3f& other);

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    Vector4f GetRow(int row) const { return Vector4f(m_Data[row], m_Data[row + 4], m_Data[row + 8], m_Data[row + 12]); }
    Vector4f GetColumn(int c) const { return Vector4f(m_Data + 4 * c); }
    void SetPosition(const Vector3f& p) { m_Data[12] = p.x; m_Data[13] = p.y; m_Data[14] = p.z; }

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    Matrix4x4f& SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetPositionAndOrthoNormalBasis(const Vector3f& position, const Vector3f& x, const Vector3f& y,
                                               const Vector3f& z);
    Matrix4x4f& SetScale(const Vector3f& scale);
    Matrix4x4f& SetTranslate(const Vector3f& translation);
    // this * diag(scale, 1).
    Matrix4x4f& Scale(const Vector3f& scale);
    // this * translation(t).
    Matrix4x4f& Translate(const Vector3f& t);
    // translation * rotation (rotation taken as unit length).
    Matrix4x4f& SetTR(const Vector3f& position, const Quaternionf& rotation);
    // translation * rotation * scale.
    Matrix4x4f& SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    // inverse of translation * rotation.
    Matrix4x4f& SetTRInverse(const Vector3f& position, const Quaternionf& rotation);
    Matrix4x4f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    // Perspective projection from the vertical field of view in degrees.
    Matrix4x4f& SetPerspective(float fovY, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveCotan(float cotangent, float zNear, float zFar);
    Matrix4x4f& SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    // Replaces the depth mapping of an existing projection: orthographic when the bottom row
    // is exactly (0, 0, 0, 1), perspective otherwise.
    void AdjustDepthRange(float zNear, float zFar);
    FrustumPlanes DecomposeProjection() const;

    // this = this * other.
    Matrix4x4f& operator*=(const Matrix4x4f& other);

    float GetDeterminant() const;
    Matrix4x4f& Transpose();
    bool IsIdentity(float epsilon = Vector3f::epsilon) const;
    // The rotation part of any matrix: a proper rotation even for skewed or mirrored input.
    Quaternionf GetRotation() const;
    // Column lengths; x negated when the 3x3 determinant is negative.
    Vector3f GetLossyScale() const;
    // Bottom row exactly (0, 0, 0, +-1).
    bool ValidTRS() const;

    // Rows 0..2 of M * (p, 1); no division by w.
    Vector3f MultiplyPoint3(const Vector3f& p) const
    {
        const __m128 r = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(m_Data), _mm_set1_ps(p.x)),
                                                          _mm_mul_ps(_mm_loadu_ps(m_Data + 4), _mm_set1_ps(p.y))),
                                               _mm_mul_ps(_mm_loadu_ps(m_Data + 8), _mm_set1_ps(p.z))),
                                    _mm_loadu_ps(m_Data + 12));
        alignas(16) float v[4];
        _mm_store_ps(v, r);
        return Vector3f(v[0], v[1], v[2]);
    }
    // Upper 3x3 times v.
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
    }
    Vector4f MultiplyVector4(const Vector4f& v) const;
    // M * (p, 1) divided by w; false (and zero output) when w is 0.
    bool PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& out) const;
    // Transpose of the upper 3x3 times v: the inverse rotation of an orthonormal matrix.
    Vector3f InverseMultiplyVector3Affine(const Vector3f& v) const;
    Vector3f InverseMultiplyPoint3Affine(const Vector3f& p) const;

    static const Matrix4x4f identity;
};

inline Vector4f operator*(const Matrix4x4f& m, const Vector4f& v) { return m.MultiplyVector4(v); }

// out = a * b; out may alias a or b.
// Column j of a * b is the combination of a's columns weighted by b's column j; the four
// columns of a stay in registers. Results are written after all reads, so out may alias.
inline void MultiplyMatrices4x4(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out)
{
    const float* lhs = a->m_Data;
    const float* rhs = b->m_Data;
    const __m128 a0 = _mm_loadu_ps(lhs + 0);
    const __m128 a1 = _mm_loadu_ps(lhs + 4);
    const __m128 a2 = _mm_loadu_ps(lhs + 8);
    const __m128 a3 = _mm_loadu_ps(lhs + 12);
    __m128 r[4];
    for (int j = 0; j < 4; ++j)
    {
        // The broadcasts go through the integer shuffle, which writes a register of its own
        // where the float shuffle overwrites its source and needs a copy first.
        const __m128i bj = _mm_castps_si128(_mm_loadu_ps(rhs + 4 * j));
        const __m128 x = _mm_castsi128_ps(_mm_shuffle_epi32(bj, _MM_SHUFFLE(0, 0, 0, 0)));
        const __m128 y = _mm_castsi128_ps(_mm_shuffle_epi32(bj, _MM_SHUFFLE(1, 1, 1, 1)));
        const __m128 z = _mm_castsi128_ps(_mm_shuffle_epi32(bj, _MM_SHUFFLE(2, 2, 2, 2)));
        const __m128 w = _mm_castsi128_ps(_mm_shuffle_epi32(bj, _MM_SHUFFLE(3, 3, 3, 3)));
        r[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, x), _mm_mul_ps(a1, y)),
                          _mm_add_ps(_mm_mul_ps(a2, z), _mm_mul_ps(a3, w)));
    }
    float* o = out->m_Data;
    _mm_storeu_ps(o + 0, r[0]);
    _mm_storeu_ps(o + 4, r[1]);
    _mm_storeu_ps(o + 8, r[2]);
    _mm_storeu_ps(o + 12, r[3]);
}

inline Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& other)
{
    MultiplyMatrices4x4(this, &other, this);
    return *this;
}

inline Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(&a, &b, &out);
    return out;
}
// out = a * b for affine matrices: the bottom rows are taken as (0, 0, 0, 1).
void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);

// Gauss-Jordan with partial pivoting; in and out may be the same array. A zero pivot (no
// tolerance) writes all zeros and returns false.
bool InvertMatrix4x4_Full(const float* in, float* out);
// Inverse of an affine matrix (the input's bottom row is ignored). Fails with all zeros when
// det^2 < 1e-25. in and out must be distinct.
bool InvertMatrix4x4_General3D(const float* in, float* out);

TransformType ComputeTransformType(const Matrix4x4f& matrix, float epsilon);
float ComputeUniformScale(const Matrix4x4f& matrix);
bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon = Vector3f::epsilon);

// out[i] = upper 3x3 * in[i]. Counts below 1 do nothing; in and out may be the same array.
void TransformPoints3x3(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count);
// out[i] = rows 0..2 of M * (in[i], 1).
void TransformPoints3x4(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count);
void TransformPoints3x3(const Matrix4x4f& matrix, const Vector3f* in, std::size_t inStride, Vector3f* out,
                        std::size_t outStride, int count);
void TransformPoints3x4(const Matrix4x4f& matrix, const Vector3f* in, std::size_t inStride, Vector3f* out,
                        std::size_t outStride, int count);

void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& out);
void MatrixToQuaternion(const Matrix4x4f& m, Quaternionf& out);
