/*
 * Implements the 4x4 column-major float matrix: builders that overwrite the whole matrix
 * (identity, basis, TR/TRS, projections), in-place operations that right-multiply or rewrite part
 * of it, decomposition queries, two SSE inversion routines and batch point transforms. Every
 * element goes through Get(row, column), so all of these share the same column-major layout as
 * Matrix3x3f. Rotation work is handed to Matrix3x3f and the quaternion conversions. After those
 * calls, the 3x3-to-4x4 assignment clears the translation and the bottom row. The batch transforms
 * use a vectorisable loop only when the input and output byte ranges are disjoint.
 */
#include "runtime/math/Matrix4x4f.h"

#include "runtime/math/internal/PolarDecomposition.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// Column-major identity, shared by identity, SetIdentity and IsIdentity.
constexpr float kIdentity4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// The lambda fills the matrix element by element and is constant-evaluated, so constinit makes
// identity ready before any dynamic initialisation runs.
constinit const Matrix4x4f Matrix4x4f::identity = [] {
    Matrix4x4f m{};
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = kIdentity4x4[i];
    return m;
}();

// data is read as 16 column-major floats and copied bytewise.
Matrix4x4f::Matrix4x4f(const float data[16])
{
    std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f::Matrix4x4f(const Matrix3x3f& other)
{
    *this = other;
}

// Copies the 3x3 into the upper-left block, zeroes column 3 and row 3, then sets (3,3) to 1, so
// any earlier translation or projection terms are discarded.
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
    // The vectors are written as given into columns 0 to 2, with zero translation and bottom row 0
    // 0 0 1; nothing here orthonormalises them.
    return SetPositionAndOrthoNormalBasis(Vector3f::zero, x, y, z);
}

Matrix4x4f& Matrix4x4f::SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    // Identity comes first so that row 3 and column 3 stay 0 0 0 1; the vectors then fill rows 0
    // to 2, which gives the transpose of SetBasis.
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
    // The bottom row is written explicitly, so the result is affine whatever the matrix held
    // before.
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

// Right-multiplies by diag(scale, 1): every entry of column c, row 3 included, is multiplied by
// scale[c], and the translation column is untouched. Scale (2,1,1) doubles only the X axis column.
Matrix4x4f& Matrix4x4f::Scale(const Vector3f& scale)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            Get(r, c) *= scale[c];
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    // Right-multiplies by a translation, so column 3 gains the matrix applied to (t, 0) and t is
    // taken in the local axes. With scale 2 and no rotation, t = (1,0,0) moves the position by 2
    // in x.
    for (int r = 0; r < 4; ++r)
        Get(r, 3) += Get(r, 0) * t.x + Get(r, 1) * t.y + Get(r, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& position, const Quaternionf& rotation)
{
    // QuaternionToMatrix assigns through the 3x3 operator=, which zeroes the position, so
    // SetPosition must come after it.
    QuaternionToMatrix(rotation, *this);
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    QuaternionToMatrix(rotation, *this);
    // Scaling column c by scale[c] gives R * diag(scale), so a point is scaled before it is
    // rotated.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) *= scale[c];
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& position, const Quaternionf& rotation)
{
    // For a unit quaternion, negating x, y and z (the conjugate) gives the inverse rotation.
    QuaternionToMatrix(Quaternionf(-rotation.x, -rotation.y, -rotation.z, rotation.w), *this);
    // This runs after the inverse rotation is written, so the translation is -R^-1 * position, and
    // the matrix undoes SetTR(position, rotation).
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
    // fovY is in degrees and this is half of it in radians: fovY 60 gives pi/6 and a cotangent of
    // about 1.732.
    const float angle = ((fovY * 0.5f) / 360.0f) * 2.0f * kPI;
    const float cotangent = std::cos(angle) / std::sin(angle);
    SetPerspectiveCotan(cotangent, zNear, zFar);
    // Overwrites the (0,0) that SetPerspectiveCotan wrote; with aspect 16/9 the example gives
    // about 0.974. An aspect of 0 divides by zero.
    Get(0, 0) = cotangent / aspect;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    // View-space z from -zNear to -zFar maps to -1..1 after the divide. With near 1 and far 3,
    // (2,2) is -2 and (2,3) is -3: z = -1 gives clip z -1 with w 1, and z = -3 gives 3 with w 3.
    SetZero();
    const float deltaZ = zNear - zFar;
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    Get(2, 2) = (zFar + zNear) / deltaZ;
    Get(2, 3) = 2.0f * zNear * zFar / deltaZ;
    // Clip w becomes -z, so dividing by w later applies the perspective.
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    // Off-centre frustum: the (0,2) and (1,2) terms shift x and y by the window centre in
    // proportion to depth. With left = -right and bottom = -top they are 0, and (0,0) reduces to
    // zNear / right, as in the cotangent form.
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
    // Identity keeps row 3 at 0 0 0 1, which AdjustDepthRange and DecomposeProjection test to spot
    // an orthographic matrix. Left -2 and right 2 give (0,0) = 0.5 and (0,3) = 0.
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
    // An exact bottom row of 0 0 0 1 means orthographic, while the perspective builders leave 0 0
    // -1 0. Only the two depth terms are rewritten, with the SetOrtho or SetFrustum formulas, so
    // the x, y and w rows are kept.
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
        // Solves SetOrtho's depth mapping back for the planes: near 1 and far 3 give (2,2) = -1
        // and (2,3) = -2, and so (1-2)/-1 = 1 and (-2-1)/-1 = 3.
        planes.zNear = (1.0f + Get(2, 3)) / Get(2, 2);
        planes.zFar = (Get(2, 3) - 1.0f) / Get(2, 2);
        planes.left = (-1.0f - Get(0, 3)) / Get(0, 0);
        planes.right = (1.0f - Get(0, 3)) / Get(0, 0);
        planes.bottom = (-1.0f - Get(1, 3)) / Get(1, 1);
        planes.top = (1.0f - Get(1, 3)) / Get(1, 1);
    }
    else
    {
        // Inverts SetFrustum's depth terms: (2,2) = -2 and (2,3) = -3 give -3/-3 = 1 and -3/-1 =
        // 3. Left to top come back on the near plane, matching SetFrustum's arguments.
        planes.zNear = Get(2, 3) / (Get(2, 2) - 1.0f);
        planes.zFar = Get(2, 3) / (Get(2, 2) + 1.0f);
        planes.left = planes.zNear * (Get(0, 2) - 1.0f) / Get(0, 0);
        planes.right = planes.zNear * (Get(0, 2) + 1.0f) / Get(0, 0);
        planes.bottom = planes.zNear * (Get(1, 2) - 1.0f) / Get(1, 1);
        planes.top = planes.zNear * (Get(1, 2) + 1.0f) / Get(1, 1);
    }
    return planes;
}

// Both inputs are taken as affine and their bottom rows are never read: a's 3x3 is applied to b's
// translation, then a's translation is added. The product is built in a local, so out may be a or
// b.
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
    // Only an exact 0 is rejected, and out is then zero; with the perspective builders this
    // happens for points at view z = 0.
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
    // Dots v with each column, which is multiplying by the transposed upper 3x3; that equals the
    // inverse only when the axes are orthonormal.
    return Vector3f(Get(0, 0) * v.x + Get(1, 0) * v.y + Get(2, 0) * v.z,
                    Get(0, 1) * v.x + Get(1, 1) * v.y + Get(2, 1) * v.z,
                    Get(0, 2) * v.x + Get(1, 2) * v.y + Get(2, 2) * v.z);
}

Vector3f Matrix4x4f::InverseMultiplyPoint3Affine(const Vector3f& p) const
{
    // Subtracts the translation before the transposed rotation, undoing M*p = R*p + t for an
    // orthonormal R.
    return InverseMultiplyVector3Affine(p - GetPosition());
}

float Matrix4x4f::GetDeterminant() const
{
    // The 24 four-factor products of the full expansion are summed in double to limit
    // cancellation, then narrowed once.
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
    // Swaps the six off-diagonal pairs; the diagonal stays in place.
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
    // Absolute per-element tolerance, checked on translation and bottom row too.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m_Data[i] - kIdentity4x4[i]) > epsilon)
            return false;
    return true;
}

Vector3f Matrix4x4f::GetLossyScale() const
{
    // Column lengths carry no sign, so a mirrored basis (negative 3x3 determinant) is reported on
    // x: diag(1,-3,1) gives (-1, 3, 1).
    Vector3f scale(Magnitude(GetAxisX()), Magnitude(GetAxisY()), Magnitude(GetAxisZ()));
    if (Matrix3x3f(*this).GetDeterminant() < 0.0f)
        scale.x = -scale.x;
    return scale;
}

bool Matrix4x4f::ValidTRS() const
{
    // Accepts a bottom row of 0 0 0 followed by +1 or -1; the upper 3x4 is not checked.
    return Get(3, 0) == 0.0f && Get(3, 1) == 0.0f && Get(3, 2) == 0.0f && std::fabs(Get(3, 3)) == 1.0f;
}

Quaternionf Matrix4x4f::GetRotation() const
{
    Vector3f a0 = GetAxisX();
    Vector3f a1 = GetAxisY();
    Vector3f a2 = GetAxisZ();
    Matrix3x3f rotation;

    // The triple product of the axes equals the determinant of the upper 3x3.
    const float d = Dot(Cross(a0, a1), a2);
    bool done = false;
    // A determinant of 1 alone would also accept shears and scales such as (2, 0.5, 1);
    // with unit columns it means orthonormal.
    const bool unitColumns = std::fabs(SqrMagnitude(a0) - 1.0f) < 0.000002f &&
                             std::fabs(SqrMagnitude(a1) - 1.0f) < 0.000002f &&
                             std::fabs(SqrMagnitude(a2) - 1.0f) < 0.000002f;
    // Squared lengths within 2e-6 of 1 and a determinant within 1e-6 of 1.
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
        // Scale (2,2,2) has d = 8 and passes once normalised. A mirror such as scale (-1,1,1)
        // still gives -1 here and falls through, as does a shear.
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
    // Goes through the 3x3 form; the assignment leaves translation 0 and the bottom row 0 0 0 1.
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    out = m;
}

void MatrixToQuaternion(const Matrix4x4f& m, Quaternionf& out)
{
    MatrixToQuaternion(Matrix3x3f(m), out);
}

namespace
{
// One row of the Gauss-Jordan work array: four input columns and four identity columns.
struct WorkRow
{
    // lo is the matrix row being reduced and hi the matching identity row, which ends up as a row
    // of the inverse.
    __m128 lo;
    __m128 hi;
};

template <int k>
inline __m128 Broadcast(__m128 v)
{
    // Copies lane k into all four lanes.
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}

inline __m128 AbsPs(__m128 v)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// The lower row moves up only when its entry in column k is strictly larger. Real
// transforms and projections take the same branches every time, so a branch costs less
// here than a blend of both rows.
template <int k>
inline void PivotSwap(WorkRow& upper, WorkRow& lower)
{
    // Lane k is read by broadcasting it and taking lane 0.
    const float u = _mm_cvtss_f32(Broadcast<k>(upper.lo));
    const float l = _mm_cvtss_f32(Broadcast<k>(lower.lo));
    if (std::fabs(l) > std::fabs(u))
        std::swap(upper, lower);
}

// Removes column k from row with the multiplier m (row[k] / pivot in every lane). Columns
// left of k are never read again, so the whole left half may be updated. In the identity
// half a product is skipped where the pivot row holds an exact 0, as a scalar elimination
// skips those additions.
inline void Eliminate(const WorkRow& pivotRow, __m128 m, WorkRow& row)
{
    row.lo = _mm_sub_ps(row.lo, _mm_mul_ps(m, pivotRow.lo));
    // All ones in lanes where the pivot row's identity part is nonzero, zero where it is exactly
    // 0.
    const __m128 nonZero = _mm_cmpneq_ps(pivotRow.hi, _mm_setzero_ps());
    row.hi = _mm_sub_ps(row.hi, _mm_and_ps(nonZero, _mm_mul_ps(m, pivotRow.hi)));
}
}

bool InvertMatrix4x4_Full(const float* in, float* out)
{
    // Gauss-Jordan elimination with partial pivoting on a 4x8 work array whose rows are the
    // input's rows followed by the identity's. Everything is read before out is written, so
    // in and out may be the same array.
    __m128 c0 = _mm_loadu_ps(in + 0);
    __m128 c1 = _mm_loadu_ps(in + 4);
    __m128 c2 = _mm_loadu_ps(in + 8);
    __m128 c3 = _mm_loadu_ps(in + 12);
    // The loads are columns; the transpose turns them into rows, one per WorkRow.
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    WorkRow r0 = {c0, _mm_setr_ps(1, 0, 0, 0)};
    WorkRow r1 = {c1, _mm_setr_ps(0, 1, 0, 0)};
    WorkRow r2 = {c2, _mm_setr_ps(0, 0, 1, 0)};
    WorkRow r3 = {c3, _mm_setr_ps(0, 0, 0, 1)};

    // A pivot of exactly 0 makes the matrix singular; the work goes on and the result is
    // thrown away at the end. The pivots are the final diagonal, tested once.
    // The multipliers of one step come from one division of the gathered column entries.
    PivotSwap<0>(r2, r3);
    // The swaps run from the bottom up, so the row with the largest absolute entry in column 0
    // bubbles into r0; the order left below does not matter.
    PivotSwap<0>(r1, r2);
    PivotSwap<0>(r0, r1);
    // r0[0] in every lane; each of the three rows below then uses its own multiplier lane.
    __m128 pivot = Broadcast<0>(r0.lo);
    __m128 m = _mm_div_ps(_mm_movelh_ps(_mm_unpacklo_ps(r1.lo, r2.lo), r3.lo), pivot); // r1[0], r2[0], r3[0]
    Eliminate(r0, Broadcast<0>(m), r1);
    Eliminate(r0, Broadcast<1>(m), r2);
    Eliminate(r0, Broadcast<2>(m), r3);

    // r0 is final, so only r1 to r3 compete for the column-1 pivot.
    PivotSwap<1>(r2, r3);
    PivotSwap<1>(r1, r2);
    pivot = Broadcast<1>(r1.lo);
    m = _mm_div_ps(_mm_unpacklo_ps(r2.lo, r3.lo), pivot); // lanes 2, 3: r2[1], r3[1]
    Eliminate(r1, Broadcast<2>(m), r2);
    Eliminate(r1, Broadcast<3>(m), r3);

    // Last pivot choice; after this step the lo halves form an upper triangle.
    PivotSwap<2>(r2, r3);
    pivot = Broadcast<2>(r2.lo);
    Eliminate(r2, _mm_div_ps(Broadcast<2>(r3.lo), pivot), r3);

    const __m128 d01 = _mm_move_ss(r1.lo, r0.lo);
    const __m128 d23 = _mm_shuffle_ps(r2.lo, r3.lo, _MM_SHUFFLE(3, 3, 2, 2));
    // Gathers r0[0], r1[1], r2[2], r3[3], the pivots, whose product is the determinant up to sign.
    const __m128 diagonal = _mm_shuffle_ps(d01, d23, _MM_SHUFFLE(2, 0, 1, 0));
    // Only exactly zero pivots mean singular; tiny pivots pass and give very large entries.
    if (_mm_movemask_ps(_mm_cmpeq_ps(diagonal, _mm_setzero_ps())) != 0)
    {
        std::memset(out, 0, 16 * sizeof(float));
        return false;
    }

    // Back substitution from the bottom row; each row is scaled by the reciprocal of its pivot.
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), diagonal);

    // Rows are solved from the bottom up: each hi subtracts the already-solved rows below it,
    // weighted by its own lo entries, then is divided by its pivot.
    r3.hi = _mm_mul_ps(r3.hi, Broadcast<3>(inverse));
    r2.hi = _mm_mul_ps(_mm_sub_ps(r2.hi, _mm_mul_ps(r3.hi, Broadcast<3>(r2.lo))), Broadcast<2>(inverse));
    r1.hi = _mm_sub_ps(r1.hi, _mm_mul_ps(r3.hi, Broadcast<3>(r1.lo)));
    r1.hi = _mm_mul_ps(_mm_sub_ps(r1.hi, _mm_mul_ps(r2.hi, Broadcast<2>(r1.lo))), Broadcast<1>(inverse));
    r0.hi = _mm_sub_ps(r0.hi, _mm_mul_ps(r3.hi, Broadcast<3>(r0.lo)));
    r0.hi = _mm_sub_ps(r0.hi, _mm_mul_ps(r2.hi, Broadcast<2>(r0.lo)));
    r0.hi = _mm_mul_ps(_mm_sub_ps(r0.hi, _mm_mul_ps(r1.hi, Broadcast<1>(r0.lo))), Broadcast<0>(inverse));

    // The identity half, read row by row, is the inverse; out is column-major.
    _MM_TRANSPOSE4_PS(r0.hi, r1.hi, r2.hi, r3.hi);
    _mm_storeu_ps(out + 0, r0.hi);
    _mm_storeu_ps(out + 4, r1.hi);
    _mm_storeu_ps(out + 8, r2.hi);
    _mm_storeu_ps(out + 12, r3.hi);
    return true;
}

namespace
{
// YZX and ZXY rotate lanes 0 to 2 and keep lane 3, so YZX(a)*ZXY(b) - ZXY(a)*YZX(b) is cross(a,
// b), with lane 3 at 0 when both inputs have 0 there.
inline __m128 YZX(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
}

inline __m128 ZXY(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2));
}

}

bool InvertMatrix4x4_General3D(const float* in, float* out)
{
    // The columns of the inverse are the cross products of the rows of the upper 3x3 over
    // the determinant, so the only transpose is that of the input rows (with 0 in their
    // fourth lanes), and the determinant's products reuse the shuffles of the crosses.
    const __m128 a0 = _mm_loadu_ps(in + 0);
    const __m128 a1 = _mm_loadu_ps(in + 4);
    const __m128 a2 = _mm_loadu_ps(in + 8);
    const __m128 zero = _mm_setzero_ps();
    const __m128 a01lo = _mm_unpacklo_ps(a0, a1); // m00 m01 m10 m11
    const __m128 a01hi = _mm_unpackhi_ps(a0, a1); // m20 m21 .   .
    const __m128 a2lo = _mm_unpacklo_ps(a2, zero); // m02 0   m12 0
    const __m128 a2hi = _mm_unpackhi_ps(a2, zero); // m22 0   .   0
    // r0, r1 and r2 are rows 0 to 2 of the upper 3x3 with 0 in lane 3; the input's bottom-row
    // entries, loaded as lane 3 of each column, are dropped.
    const __m128 r0 = _mm_movelh_ps(a01lo, a2lo);
    const __m128 r1 = _mm_movehl_ps(a2lo, a01lo);
    const __m128 r2 = _mm_movelh_ps(a01hi, a2hi);

    const __m128 r0yzx = YZX(r0), r0zxy = ZXY(r0);
    const __m128 r1yzx = YZX(r1), r1zxy = ZXY(r1);
    const __m128 r2yzx = YZX(r2), r2zxy = ZXY(r2);
    // cross(r1, r2), cross(r2, r0) and cross(r0, r1) are the adjugate's columns, so dividing them
    // by det gives the inverse's columns.
    const __m128 c0 = _mm_sub_ps(_mm_mul_ps(r1yzx, r2zxy), _mm_mul_ps(r1zxy, r2yzx));
    const __m128 c1 = _mm_sub_ps(_mm_mul_ps(r2yzx, r0zxy), _mm_mul_ps(r2zxy, r0yzx));
    const __m128 c2 = _mm_sub_ps(_mm_mul_ps(r0yzx, r1zxy), _mm_mul_ps(r0zxy, r1yzx));

    // The determinant's six products, the non-negative and the negative ones summed apart:
    // m00 m11 m22, m01 m12 m20, m02 m10 m21 and -m00 m12 m21, -m01 m10 m22, -m02 m11 m20.
    const __m128 signBits = _mm_set1_ps(-0.0f);
    // Lanes 0 to 2 hold the three positive-sign products and their negated counterparts, in the
    // order listed above; lane 3 is 0.
    const __m128 plus = _mm_mul_ps(_mm_mul_ps(r0, r1yzx), r2zxy);
    const __m128 minus = _mm_xor_ps(signBits, _mm_mul_ps(_mm_mul_ps(r0, r1zxy), r2yzx));
    // max(0, p) and min(0, p) split the products; with 0 as the first operand a NaN product
    // lands in both sums, so it still reaches the determinant.
    const __m128 positive = _mm_add_ps(_mm_max_ps(zero, plus), _mm_max_ps(zero, minus));
    const __m128 negative = _mm_add_ps(_mm_min_ps(zero, plus), _mm_min_ps(zero, minus));
    // Both sums at once: lanes 0 and 1 of (p0, n0, p1, n1) + (p1, n1, ..) + (p2, n2, ..).
    const __m128 lo = _mm_unpacklo_ps(positive, negative);
    const __m128 hi = _mm_unpackhi_ps(positive, negative);
    const __m128 sums = _mm_add_ps(_mm_add_ps(lo, _mm_movehl_ps(lo, lo)), hi);
    // The determinant is formed by adding the positive and negative sums once, after each group
    // has been summed on its own.
    const float det = _mm_cvtss_f32(sums) + _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, _MM_SHUFFLE(1, 1, 1, 1)));
    // Rejects |det| below about 3.2e-13: a uniform scale of 1e-5 (det 1e-15) counts as singular
    // and out is zeroed.
    if (det * det < 1e-25f)
    {
        std::memset(out, 0, 16 * sizeof(float));
        return false;
    }

    const __m128 inv = _mm_set1_ps(1.0f / det);
    const __m128 o0 = _mm_mul_ps(c0, inv); // columns, with 0 in the fourth lanes
    const __m128 o1 = _mm_mul_ps(c1, inv);
    const __m128 o2 = _mm_mul_ps(c2, inv);

    const __m128 t = _mm_loadu_ps(in + 12);
    // -(R^-1 * t), built from input column 3; the input's (3,3) in lane 3 of t is never used.
    const __m128 translation = _mm_xor_ps(
        signBits, _mm_add_ps(_mm_add_ps(_mm_mul_ps(Broadcast<0>(t), o0), _mm_mul_ps(Broadcast<1>(t), o1)),
                             _mm_mul_ps(Broadcast<2>(t), o2)));
    // Fourth lane of the translation column: 1.
    const __m128 w = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    // The translation's lane 3 is forced to 1 and the other columns already hold 0 there, so the
    // result always has bottom row 0 0 0 1.
    const __m128 xyzMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    _mm_storeu_ps(out + 0, o0);
    _mm_storeu_ps(out + 4, o1);
    _mm_storeu_ps(out + 8, o2);
    _mm_storeu_ps(out + 12, _mm_or_ps(_mm_and_ps(xyzMask, translation), w));
    return true;
}

TransformType ComputeTransformType(const Matrix4x4f& matrix, float epsilon)
{
    // Squared axis lengths, so the first test compares epsilon against squared lengths.
    const float a = SqrMagnitude(matrix.GetAxisX());
    const float b = SqrMagnitude(matrix.GetAxisY());
    const float c = SqrMagnitude(matrix.GetAxisZ());
    const float lo = std::min(a, std::min(b, c));
    const float hi = std::max(a, std::max(b, c));
    if (lo >= 1.0f - epsilon && hi <= 1.0f + epsilon)
        return kNoScaleTransform;
    // A zero-length axis leaves no ratio to test and is reported as non-uniform.
    if (lo == 0.0f)
        return kNonUniformScaleTransform;
    // Longest over shortest axis length: lengths 2, 2 and 2.001 with epsilon 0.001 give 1.0005 and
    // count as uniform.
    return std::sqrt(hi) / std::sqrt(lo) < 1.0f + epsilon ? kUniformScaleTransform : kNonUniformScaleTransform;
}

float ComputeUniformScale(const Matrix4x4f& matrix)
{
    // Only the X axis length is taken; Y and Z are not consulted.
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
inline bool RangesOverlap(const void* a, const void* b, std::size_t bytes)
{
    const char* pa = static_cast<const char*>(a);
    const char* pb = static_cast<const char*>(b);
    // Both ranges are bytes long; ranges that only touch at an end do not count as overlapping.
    return pa < pb + bytes && pb < pa + bytes;
}

// Arrays that do not overlap: the compiler vectorises this loop four points at a time.
template <bool kTranslate>
void TransformPointsDisjoint(const float* m, const float* __restrict in, float* __restrict out, int count)
{
    // Only the upper 3x4 entries are read; the bottom row plays no part.
    const float m0 = m[0], m1 = m[1], m2 = m[2], m4 = m[4], m5 = m[5], m6 = m[6];
    const float m8 = m[8], m9 = m[9], m10 = m[10], m12 = m[12], m13 = m[13], m14 = m[14];
    for (int i = 0; i < count; ++i)
    {
        const float x = in[3 * i], y = in[3 * i + 1], z = in[3 * i + 2];
        // Same grouping of additions as TransformPointsScalar.
        float rx = (m0 * x + m4 * y) + m8 * z;
        float ry = (m1 * x + m5 * y) + m9 * z;
        float rz = (m2 * x + m6 * y) + m10 * z;
        if constexpr (kTranslate)
        {
            rx += m12;
            ry += m13;
            rz += m14;
        }
        out[3 * i] = rx;
        out[3 * i + 1] = ry;
        out[3 * i + 2] = rz;
    }
}

// Any layout, overlapping or strided: one point at a time, each read before it is written.
template <bool kTranslate>
void TransformPointsScalar(const Matrix4x4f& matrix, const char* in, std::size_t inStride, char* out,
                           std::size_t outStride, int count)
{
    const float* m = matrix.m_Data;
    for (int i = 0; i < count; ++i, in += inStride, out += outStride)
    {
        Vector3f p;
        // memcpy reads a point at any byte alignment, which strided buffers need.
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
    // Counts of zero or less return before the byte size is computed, so a negative count is never
    // converted to size_t.
    if (count < 1)
        return;
    const std::size_t bytes = sizeof(Vector3f) * static_cast<std::size_t>(count);
    // An exact in-place call (in == out) also overlaps and takes the scalar loop.
    if (!RangesOverlap(in, out, bytes))
        TransformPointsDisjoint<kTranslate>(matrix.m_Data, in->GetPtr(), out->GetPtr(), count);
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
    // The strided overloads always use the scalar loop; the strides are in bytes and may differ
    // between in and out.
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
