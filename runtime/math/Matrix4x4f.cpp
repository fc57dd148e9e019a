#include "runtime/math/Matrix4x4f.h"

#include "runtime/math/internal/PolarDecomposition.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
constexpr float kIdentity4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

constinit const Matrix4x4f Matrix4x4f::identity = [] {
    Matrix4x4f m{};
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = kIdentity4x4[i];
    return m;
}();

Matrix4x4f::Matrix4x4f(const float data[16])
{
    std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f::Matrix4x4f(const Matrix3x3f& other)
{
    *this = other;
}

Matrix4x4f& Matrix4x4f::operator=(const Matrix3x3f& other)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = other.Get(r, c);
        Get(3, c) = 0.0f;
        Get(c, 3) = 0.0f;
    }
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    std::memcpy(m_Data, kIdentity4x4, sizeof(m_Data));
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    std::memset(m_Data, 0, sizeof(m_Data));
    return *this;
}

Matrix4x4f& Matrix4x4f::SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    return SetPositionAndOrthoNormalBasis(Vector3f::zero, x, y, z);
}

Matrix4x4f& Matrix4x4f::SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetIdentity();
    for (int c = 0; c < 3; ++c)
    {
        Get(0, c) = x[c];
        Get(1, c) = y[c];
        Get(2, c) = z[c];
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPositionAndOrthoNormalBasis(const Vector3f& position, const Vector3f& x,
                                                       const Vector3f& y, const Vector3f& z)
{
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) = x[r];
        Get(r, 1) = y[r];
        Get(r, 2) = z[r];
        Get(r, 3) = position[r];
    }
    Get(3, 0) = 0.0f;
    Get(3, 1) = 0.0f;
    Get(3, 2) = 0.0f;
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& scale)
{
    SetIdentity();
    Get(0, 0) = scale.x;
    Get(1, 1) = scale.y;
    Get(2, 2) = scale.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& scale)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            Get(r, c) *= scale[c];
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    for (int r = 0; r < 4; ++r)
        Get(r, 3) += Get(r, 0) * t.x + Get(r, 1) * t.y + Get(r, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& position, const Quaternionf& rotation)
{
    QuaternionToMatrix(rotation, *this);
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    QuaternionToMatrix(rotation, *this);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) *= scale[c];
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& position, const Quaternionf& rotation)
{
    QuaternionToMatrix(Quaternionf(-rotation.x, -rotation.y, -rotation.z, rotation.w), *this);
    SetPosition(-MultiplyVector3(position));
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    Matrix3x3f m;
    m.SetFromToRotation(from, to);
    *this = m;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovY, float aspect, float zNear, float zFar)
{
    const float angle = ((fovY * 0.5f) / 360.0f) * 2.0f * kPI;
    const float cotangent = std::cos(angle) / std::sin(angle);
    SetPerspectiveCotan(cotangent, zNear, zFar);
    Get(0, 0) = cotangent / aspect;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    SetZero();
    const float deltaZ = zNear - zFar;
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    Get(2, 2) = (zFar + zNear) / deltaZ;
    Get(2, 3) = 2.0f * zNear * zFar / deltaZ;
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = 2.0f * zNear / (right - left);
    Get(0, 2) = (right + left) / (right - left);
    Get(1, 1) = 2.0f * zNear / (top - bottom);
    Get(1, 2) = (top + bottom) / (top - bottom);
    Get(2, 2) = -(zFar + zNear) / (zFar - zNear);
    Get(2, 3) = -(2.0f * zFar * zNear) / (zFar - zNear);
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetIdentity();
    Get(0, 0) = 2.0f / (right - left);
    Get(0, 3) = -(left + right) / (right - left);
    Get(1, 1) = 2.0f / (top - bottom);
    Get(1, 3) = -(bottom + top) / (top - bottom);
    Get(2, 2) = -2.0f / (zFar - zNear);
    Get(2, 3) = -(zNear + zFar) / (zFar - zNear);
    return *this;
}

void Matrix4x4f::AdjustDepthRange(float zNear, float zFar)
{
    const bool orthographic = Get(3, 0) == 0.0f && Get(3, 1) == 0.0f && Get(3, 2) == 0.0f && Get(3, 3) == 1.0f;
    if (orthographic)
    {
        Get(2, 2) = -2.0f / (zFar - zNear);
        Get(2, 3) = -(zNear + zFar) / (zFar - zNear);
    }
    else
    {
        Get(2, 2) = -(zFar + zNear) / (zFar - zNear);
        Get(2, 3) = -(2.0f * zFar * zNear) / (zFar - zNear);
    }
}

FrustumPlanes Matrix4x4f::DecomposeProjection() const
{
    FrustumPlanes planes;
    const bool orthographic = Get(3, 0) == 0.0f && Get(3, 1) == 0.0f && Get(3, 2) == 0.0f && Get(3, 3) == 1.0f;
    if (orthographic)
    {
        planes.zNear = (1.0f + Get(2, 3)) / Get(2, 2);
        planes.zFar = (Get(2, 3) - 1.0f) / Get(2, 2);
        planes.left = (-1.0f - Get(0, 3)) / Get(0, 0);
        planes.right = (1.0f - Get(0, 3)) / Get(0, 0);
        planes.bottom = (-1.0f - Get(1, 3)) / Get(1, 1);
        planes.top = (1.0f - Get(1, 3)) / Get(1, 1);
    }
    else
    {
        planes.zNear = Get(2, 3) / (Get(2, 2) - 1.0f);
        planes.zFar = Get(2, 3) / (Get(2, 2) + 1.0f);
        planes.left = planes.zNear * (Get(0, 2) - 1.0f) / Get(0, 0);
        planes.right = planes.zNear * (Get(0, 2) + 1.0f) / Get(0, 0);
        planes.bottom = planes.zNear * (Get(1, 2) - 1.0f) / Get(1, 1);
        planes.top = planes.zNear * (Get(1, 2) + 1.0f) / Get(1, 1);
    }
    return planes;
}

// Column j of a * b is the combination of a's columns weighted by b's column j; the four
// columns of a stay in registers. Results are written after all reads, so out may alias.
void MultiplyMatrices4x4(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out)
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
        const __m128 bj = _mm_loadu_ps(rhs + 4 * j);
        const __m128 x = _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 y = _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 z = _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 w = _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(3, 3, 3, 3));
        r[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, x), _mm_mul_ps(a1, y)),
                          _mm_add_ps(_mm_mul_ps(a2, z), _mm_mul_ps(a3, w)));
    }
    float* o = out->m_Data;
    _mm_storeu_ps(o + 0, r[0]);
    _mm_storeu_ps(o + 4, r[1]);
    _mm_storeu_ps(o + 8, r[2]);
    _mm_storeu_ps(o + 12, r[3]);
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& other)
{
    MultiplyMatrices4x4(this, &other, this);
    return *this;
}

Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(&a, &b, &out);
    return out;
}

void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    Matrix4x4f result;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            result.Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c);
        result.Get(r, 3) =
            a.Get(r, 0) * b.Get(0, 3) + a.Get(r, 1) * b.Get(1, 3) + a.Get(r, 2) * b.Get(2, 3) + a.Get(r, 3);
    }
    result.Get(3, 0) = 0.0f;
    result.Get(3, 1) = 0.0f;
    result.Get(3, 2) = 0.0f;
    result.Get(3, 3) = 1.0f;
    out = result;
}

Vector4f Matrix4x4f::MultiplyVector4(const Vector4f& v) const
{
    Vector4f out;
    for (int r = 0; r < 4; ++r)
        out[r] = Get(r, 0) * v.x + Get(r, 1) * v.y + Get(r, 2) * v.z + Get(r, 3) * v.w;
    return out;
}

bool Matrix4x4f::PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& out) const
{
    const Vector4f clip = MultiplyVector4(Vector4f(p, 1.0f));
    if (clip.w == 0.0f)
    {
        out = Vector3f::zero;
        return false;
    }
    const float inv = 1.0f / clip.w;
    out = Vector3f(clip.x * inv, clip.y * inv, clip.z * inv);
    return true;
}

Vector3f Matrix4x4f::InverseMultiplyVector3Affine(const Vector3f& v) const
{
    return Vector3f(Get(0, 0) * v.x + Get(1, 0) * v.y + Get(2, 0) * v.z,
                    Get(0, 1) * v.x + Get(1, 1) * v.y + Get(2, 1) * v.z,
                    Get(0, 2) * v.x + Get(1, 2) * v.y + Get(2, 2) * v.z);
}

Vector3f Matrix4x4f::InverseMultiplyPoint3Affine(const Vector3f& p) const
{
    return InverseMultiplyVector3Affine(p - GetPosition());
}

float Matrix4x4f::GetDeterminant() const
{
    const double m00 = Get(0, 0), m01 = Get(0, 1), m02 = Get(0, 2), m03 = Get(0, 3);
    const double m10 = Get(1, 0), m11 = Get(1, 1), m12 = Get(1, 2), m13 = Get(1, 3);
    const double m20 = Get(2, 0), m21 = Get(2, 1), m22 = Get(2, 2), m23 = Get(2, 3);
    const double m30 = Get(3, 0), m31 = Get(3, 1), m32 = Get(3, 2), m33 = Get(3, 3);

    const double result = m03 * m12 * m21 * m30 - m02 * m13 * m21 * m30 - m03 * m11 * m22 * m30 +
                          m01 * m13 * m22 * m30 + m02 * m11 * m23 * m30 - m01 * m12 * m23 * m30 -
                          m03 * m12 * m20 * m31 + m02 * m13 * m20 * m31 + m03 * m10 * m22 * m31 -
                          m00 * m13 * m22 * m31 - m02 * m10 * m23 * m31 + m00 * m12 * m23 * m31 +
                          m03 * m11 * m20 * m32 - m01 * m13 * m20 * m32 - m03 * m10 * m21 * m32 +
                          m00 * m13 * m21 * m32 + m01 * m10 * m23 * m32 - m00 * m11 * m23 * m32 -
                          m02 * m11 * m20 * m33 + m01 * m12 * m20 * m33 + m02 * m10 * m21 * m33 -
                          m00 * m12 * m21 * m33 - m01 * m10 * m22 * m33 + m00 * m11 * m22 * m33;
    return static_cast<float>(result);
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(0, 3), Get(3, 0));
    std::swap(Get(1, 2), Get(2, 1));
    std::swap(Get(1, 3), Get(3, 1));
    std::swap(Get(2, 3), Get(3, 2));
    return *this;
}

bool Matrix4x4f::IsIdentity(float epsilon) const
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m_Data[i] - kIdentity4x4[i]) > epsilon)
            return false;
    return true;
}

Vector3f Matrix4x4f::GetLossyScale() const
{
    Vector3f scale(Magnitude(GetAxisX()), Magnitude(GetAxisY()), Magnitude(GetAxisZ()));
    if (Matrix3x3f(*this).GetDeterminant() < 0.0f)
        scale.x = -scale.x;
    return scale;
}

bool Matrix4x4f::ValidTRS() const
{
    return Get(3, 0) == 0.0f && Get(3, 1) == 0.0f && Get(3, 2) == 0.0f && std::fabs(Get(3, 3)) == 1.0f;
}

Quaternionf Matrix4x4f::GetRotation() const
{
    Vector3f a0 = GetAxisX();
    Vector3f a1 = GetAxisY();
    Vector3f a2 = GetAxisZ();
    Matrix3x3f rotation;

    const float d = Dot(Cross(a0, a1), a2);
    bool done = false;
    // A determinant of 1 alone would also accept shears and scales such as (2, 0.5, 1);
    // with unit columns it means orthonormal.
    const bool unitColumns = std::fabs(SqrMagnitude(a0) - 1.0f) < 0.000002f &&
                             std::fabs(SqrMagnitude(a1) - 1.0f) < 0.000002f &&
                             std::fabs(SqrMagnitude(a2) - 1.0f) < 0.000002f;
    if (unitColumns && std::fabs(1.0f - d) < 0.000001f)
    {
        rotation.SetBasis(a0, a1, a2);
        done = true;
    }
    else if (std::fabs(d) > 0.000001f)
    {
        // A rotation with scale: normalising the columns gives the rotation back.
        const Vector3f n0 = a0 / Magnitude(a0);
        const Vector3f n1 = a1 / Magnitude(a1);
        const Vector3f n2 = a2 / Magnitude(a2);
        if (std::fabs(Dot(Cross(n0, n1), n2) - 1.0f) < 0.000001f)
        {
            rotation.SetBasis(n0, n1, n2);
            done = true;
        }
    }
    if (!done)
    {
        // Skew, mirroring or degenerate input: the nearest proper rotation.
        Matrix3x3f a;
        a.SetBasis(a0, a1, a2);
        rotation = PolarDecompositionRotation(a);
    }
    Quaternionf q;
    MatrixToQuaternion(rotation, q);
    return q;
}

void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& out)
{
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    out = m;
}

void MatrixToQuaternion(const Matrix4x4f& m, Quaternionf& out)
{
    MatrixToQuaternion(Matrix3x3f(m), out);
}

bool InvertMatrix4x4_Full(const float* in, float* out)
{
    // Each work row is one input row followed by the matching identity row. Rows are
    // reordered through pointers only.
    float work[4][8];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            work[r][c] = in[r + 4 * c];
            work[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    }
    float* rows[4] = {work[0], work[1], work[2], work[3]};

    for (int k = 0; k < 4; ++k)
    {
        // Partial pivoting, bottom up: a lower row moves up only when strictly larger.
        for (int r = 3; r > k; --r)
            if (std::fabs(rows[r][k]) > std::fabs(rows[r - 1][k]))
                std::swap(rows[r], rows[r - 1]);

        const float* pivotRow = rows[k];
        const float pivot = pivotRow[k];
        if (pivot == 0.0f)
        {
            std::memset(out, 0, 16 * sizeof(float));
            return false;
        }
        for (int r = k + 1; r < 4; ++r)
        {
            float* row = rows[r];
            const float m = row[k] / pivot;
            for (int c = k + 1; c < 4; ++c)
                row[c] -= m * pivotRow[c];
            for (int c = 4; c < 8; ++c)
            {
                const float s = pivotRow[c];
                if (s != 0.0f)
                    row[c] -= m * s;
            }
        }
    }

    // Back substitution, bottom row first.
    for (int k = 3; k >= 0; --k)
    {
        float* row = rows[k];
        const float s = 1.0f / row[k];
        for (int j = 3; j > k; --j)
        {
            const float m = row[j];
            const float* below = rows[j];
            for (int c = 4; c < 8; ++c)
                row[c] -= below[c] * m;
        }
        for (int c = 4; c < 8; ++c)
            row[c] *= s;
    }

    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r + 4 * c] = rows[r][c + 4];
    return true;
}

bool InvertMatrix4x4_General3D(const float* in, float* out)
{
    const float m00 = in[0], m10 = in[1], m20 = in[2];
    const float m01 = in[4], m11 = in[5], m21 = in[6];
    const float m02 = in[8], m12 = in[9], m22 = in[10];

    // Positive and negative products summed apart, which keeps cancellation visible.
    float positive = 0.0f;
    float negative = 0.0f;
    const float products[6] = {m00 * m11 * m22, m10 * m21 * m02, m20 * m01 * m12,
                               -m20 * m11 * m02, -m10 * m01 * m22, -m00 * m21 * m12};
    for (float p : products)
    {
        if (p >= 0.0f)
            positive += p;
        else
            negative += p;
    }
    const float det = positive + negative;
    if (det * det < 1e-25f)
    {
        std::memset(out, 0, 16 * sizeof(float));
        return false;
    }

    const float inv = 1.0f / det;
    out[0] = (m11 * m22 - m21 * m12) * inv;
    out[1] = -(m10 * m22 - m20 * m12) * inv;
    out[2] = (m10 * m21 - m20 * m11) * inv;
    out[4] = -(m01 * m22 - m21 * m02) * inv;
    out[5] = (m00 * m22 - m20 * m02) * inv;
    out[6] = -(m00 * m21 - m20 * m01) * inv;
    out[8] = (m01 * m12 - m11 * m02) * inv;
    out[9] = -(m00 * m12 - m10 * m02) * inv;
    out[10] = (m00 * m11 - m10 * m01) * inv;

    const float tx = in[12], ty = in[13], tz = in[14];
    out[12] = -(tx * out[0] + ty * out[4] + tz * out[8]);
    out[13] = -(tx * out[1] + ty * out[5] + tz * out[9]);
    out[14] = -(tx * out[2] + ty * out[6] + tz * out[10]);

    out[3] = 0.0f;
    out[7] = 0.0f;
    out[11] = 0.0f;
    out[15] = 1.0f;
    return true;
}

TransformType ComputeTransformType(const Matrix4x4f& matrix, float epsilon)
{
    const float a = SqrMagnitude(matrix.GetAxisX());
    const float b = SqrMagnitude(matrix.GetAxisY());
    const float c = SqrMagnitude(matrix.GetAxisZ());
    const float lo = std::min(a, std::min(b, c));
    const float hi = std::max(a, std::max(b, c));
    if (lo >= 1.0f - epsilon && hi <= 1.0f + epsilon)
        return kNoScaleTransform;
    if (lo == 0.0f)
        return kNonUniformScaleTransform;
    return std::sqrt(hi) / std::sqrt(lo) < 1.0f + epsilon ? kUniformScaleTransform : kNonUniformScaleTransform;
}

float ComputeUniformScale(const Matrix4x4f& matrix)
{
    return Magnitude(matrix.GetAxisX());
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) <= epsilon))
            return false;
    return true;
}

namespace
{
inline __m128 LoadColumn3(const float* c)
{
    // x, y, z and a zero lane, without reading past the column's third float.
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(c)), _mm_load_ss(c + 2));
}

inline void StoreVector3(float* dst, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(dst), v);
    _mm_store_ss(dst + 2, _mm_movehl_ps(v, v));
}

inline bool RangesOverlap(const void* a, const void* b, std::size_t bytes)
{
    const char* pa = static_cast<const char*>(a);
    const char* pb = static_cast<const char*>(b);
    return pa < pb + bytes && pb < pa + bytes;
}

template <bool kTranslate>
void TransformPointsSIMD(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count)
{
    const float* m = matrix.m_Data;
    const __m128 c0 = LoadColumn3(m + 0);
    const __m128 c1 = LoadColumn3(m + 4);
    const __m128 c2 = LoadColumn3(m + 8);
    const __m128 c3 = LoadColumn3(m + 12);
    for (int i = 0; i < count; ++i)
    {
        const __m128 x = _mm_set1_ps(in[i].x);
        const __m128 y = _mm_set1_ps(in[i].y);
        const __m128 z = _mm_set1_ps(in[i].z);
        __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, x), _mm_mul_ps(c1, y)), _mm_mul_ps(c2, z));
        if constexpr (kTranslate)
            r = _mm_add_ps(r, c3);
        StoreVector3(out[i].GetPtr(), r);
    }
}

template <bool kTranslate>
void TransformPointsScalar(const Matrix4x4f& matrix, const char* in, std::size_t inStride, char* out,
                           std::size_t outStride, int count)
{
    const float* m = matrix.m_Data;
    for (int i = 0; i < count; ++i, in += inStride, out += outStride)
    {
        Vector3f p;
        std::memcpy(&p, in, sizeof(p));
        Vector3f r((m[0] * p.x + m[4] * p.y) + m[8] * p.z, (m[1] * p.x + m[5] * p.y) + m[9] * p.z,
                   (m[2] * p.x + m[6] * p.y) + m[10] * p.z);
        if constexpr (kTranslate)
            r += Vector3f(m[12], m[13], m[14]);
        std::memcpy(out, &r, sizeof(r));
    }
}

template <bool kTranslate>
void TransformPoints(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count)
{
    if (count < 1)
        return;
    // Each point is read before its result is written, so in == out is safe either way; a
    // shifted overlap would let a store clobber a later input.
    const std::size_t bytes = sizeof(Vector3f) * static_cast<std::size_t>(count);
    if (in == out || !RangesOverlap(in, out, bytes))
        TransformPointsSIMD<kTranslate>(matrix, in, out, count);
    else
        TransformPointsScalar<kTranslate>(matrix, reinterpret_cast<const char*>(in), sizeof(Vector3f),
                                          reinterpret_cast<char*>(out), sizeof(Vector3f), count);
}
}

void TransformPoints3x3(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count)
{
    TransformPoints<false>(matrix, in, out, count);
}

void TransformPoints3x4(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count)
{
    TransformPoints<true>(matrix, in, out, count);
}

void TransformPoints3x3(const Matrix4x4f& matrix, const Vector3f* in, std::size_t inStride, Vector3f* out,
                        std::size_t outStride, int count)
{
    if (count < 1)
        return;
    TransformPointsScalar<false>(matrix, reinterpret_cast<const char*>(in), inStride, reinterpret_cast<char*>(out),
                                 outStride, count);
}

void TransformPoints3x4(const Matrix4x4f& matrix, const Vector3f* in, std::size_t inStride, Vector3f* out,
                        std::size_t outStride, int count)
{
    if (count < 1)
        return;
    TransformPointsScalar<true>(matrix, reinterpret_cast<const char*>(in), inStride, reinterpret_cast<char*>(out),
                                outStride, count);
}
