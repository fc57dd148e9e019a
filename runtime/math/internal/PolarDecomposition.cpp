#include "runtime/math/internal/PolarDecomposition.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Singular value decomposition of 3x3 matrices with minimal branching (McAdams, Selle,
// Tamstorf, Teran and Sifakis, 2011): a Jacobi eigenanalysis of A^T A with approximate
// Givens rotations gives V, the columns of B = A V are sorted by length, and a Givens QR
// factorisation of B gives U. Both rotations are accumulated as quaternions.

namespace
{
constexpr float kGamma = 5.82842731f;      // 3 + 2 sqrt(2)
constexpr float kCosPiOver8 = 0.923879504f; // cos(pi / 8)
constexpr float kSinPiOver8 = 0.382683426f; // sin(pi / 8)
constexpr float kQREpsilon = 1e-15f;
constexpr int kJacobiSweeps = 5;

inline float ReciprocalSqrt(float v)
{
    return 1.0f / std::sqrt(v);
}

// Half-angle cosine and sine of the Jacobi rotation that nearly zeroes the off-diagonal
// entry a12 of the symmetric 2x2 block [a11 a12; a12 a22].
inline void ApproximateGivensQuaternion(float a11, float a12, float a22, float& ch, float& sh)
{
    ch = 2.0f * (a11 - a22);
    sh = a12;
    const bool useComputed = kGamma * sh * sh < ch * ch;
    const float w = ReciprocalSqrt(ch * ch + sh * sh);
    ch = useComputed ? w * ch : kCosPiOver8;
    sh = useComputed ? w * sh : kSinPiOver8;
}

struct Symmetric3x3
{
    float s11, s21, s22, s31, s32, s33;
};

// Conjugates S by the rotation in the plane of its first two axes and accumulates that
// rotation about axis z (x, y, z being a cyclic order of 0, 1, 2) into q; then relabels S
// so that the next pair comes first.
inline void JacobiConjugation(int x, int y, int z, Symmetric3x3& s, float q[4])
{
    float ch, sh;
    ApproximateGivensQuaternion(s.s11, s.s21, s.s22, ch, sh);

    const float scale = ch * ch + sh * sh;
    const float a = (ch * ch - sh * sh) / scale;
    const float b = (2.0f * sh * ch) / scale;

    const Symmetric3x3 o = s;
    Symmetric3x3 r;
    r.s11 = a * (a * o.s11 + b * o.s21) + b * (a * o.s21 + b * o.s22);
    r.s21 = a * (-b * o.s11 + a * o.s21) + b * (-b * o.s21 + a * o.s22);
    r.s22 = -b * (-b * o.s11 + a * o.s21) + a * (-b * o.s21 + a * o.s22);
    r.s31 = a * o.s31 + b * o.s32;
    r.s32 = -b * o.s31 + a * o.s32;
    r.s33 = o.s33;

    // q = q * (sh along axis z, ch)
    const float tx = q[0] * sh, ty = q[1] * sh, tz = q[2] * sh;
    const float tmp[3] = {tx, ty, tz};
    const float shw = sh * q[3];
    for (int i = 0; i < 4; ++i)
        q[i] *= ch;
    q[z] += shw;
    q[3] -= tmp[z];
    q[x] += tmp[y];
    q[y] -= tmp[x];

    s.s11 = r.s22;
    s.s21 = r.s32;
    s.s22 = r.s33;
    s.s31 = r.s21;
    s.s32 = r.s31;
    s.s33 = r.s11;
}

inline void QuaternionToRotation(const float q[4], float m[3][3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    m[0][0] = 1.0f - 2.0f * (yy + zz);
    m[0][1] = 2.0f * (xy - wz);
    m[0][2] = 2.0f * (xz + wy);
    m[1][0] = 2.0f * (xy + wz);
    m[1][1] = 1.0f - 2.0f * (xx + zz);
    m[1][2] = 2.0f * (yz - wx);
    m[2][0] = 2.0f * (xz - wy);
    m[2][1] = 2.0f * (yz + wx);
    m[2][2] = 1.0f - 2.0f * (xx + yy);
}

// Swaps columns i and j when c, negating the one moved into j (determinants are kept).
inline void CondNegSwapColumns(bool c, float m[3][3], int i, int j)
{
    for (int r = 0; r < 3; ++r)
    {
        const float negated = -m[r][i];
        m[r][i] = c ? m[r][j] : m[r][i];
        m[r][j] = c ? negated : m[r][j];
    }
}

// Givens rotation that zeroes a2 against a1, as half-angle cosine and sine.
inline void QRGivensQuaternion(float a1, float a2, float& ch, float& sh)
{
    const float rho = std::sqrt(a1 * a1 + a2 * a2);
    sh = rho > kQREpsilon ? a2 : 0.0f;
    ch = std::fabs(a1) + std::max(rho, kQREpsilon);
    if (a1 < 0.0f)
        std::swap(sh, ch);
    const float w = ReciprocalSqrt(ch * ch + sh * sh);
    ch *= w;
    sh *= w;
}

inline void QuaternionMultiply(const float a[4], const float b[4], float out[4])
{
    const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}
}

Matrix3x3f PolarDecompositionRotation(const Matrix3x3f& input)
{
    float a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = input.Get(r, c);

    // S = A^T A
    Symmetric3x3 s;
    auto ata = [&](int i, int j) { return a[0][i] * a[0][j] + a[1][i] * a[1][j] + a[2][i] * a[2][j]; };
    s.s11 = ata(0, 0);
    s.s21 = ata(1, 0);
    s.s22 = ata(1, 1);
    s.s31 = ata(2, 0);
    s.s32 = ata(2, 1);
    s.s33 = ata(2, 2);

    float qV[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int sweep = 0; sweep < kJacobiSweeps; ++sweep)
    {
        JacobiConjugation(0, 1, 2, s, qV);
        JacobiConjugation(1, 2, 0, s, qV);
        JacobiConjugation(2, 0, 1, s, qV);
    }

    float v[3][3];
    QuaternionToRotation(qV, v);

    // B = A V
    float b[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            b[r][c] = a[r][0] * v[0][c] + a[r][1] * v[1][c] + a[r][2] * v[2][c];

    // Columns by decreasing length.
    auto columnLength2 = [&](int c) { return b[0][c] * b[0][c] + b[1][c] * b[1][c] + b[2][c] * b[2][c]; };
    float rho1 = columnLength2(0), rho2 = columnLength2(1), rho3 = columnLength2(2);
    bool c = rho1 < rho2;
    CondNegSwapColumns(c, b, 0, 1);
    CondNegSwapColumns(c, v, 0, 1);
    if (c)
        std::swap(rho1, rho2);
    c = rho1 < rho3;
    CondNegSwapColumns(c, b, 0, 2);
    CondNegSwapColumns(c, v, 0, 2);
    if (c)
        std::swap(rho1, rho3);
    c = rho2 < rho3;
    CondNegSwapColumns(c, b, 1, 2);
    CondNegSwapColumns(c, v, 1, 2);

    // QR by three Givens rotations: about z (rows 0, 1), about y (rows 0, 2), about x (rows 1, 2).
    float ch1, sh1, ch2, sh2, ch3, sh3;
    QRGivensQuaternion(b[0][0], b[1][0], ch1, sh1);
    {
        const float ca = 1.0f - 2.0f * sh1 * sh1, sb = 2.0f * ch1 * sh1;
        for (int col = 0; col < 3; ++col)
        {
            const float r0 = ca * b[0][col] + sb * b[1][col];
            const float r1 = -sb * b[0][col] + ca * b[1][col];
            b[0][col] = r0;
            b[1][col] = r1;
        }
    }
    QRGivensQuaternion(b[0][0], b[2][0], ch2, sh2);
    {
        const float ca = 1.0f - 2.0f * sh2 * sh2, sb = 2.0f * ch2 * sh2;
        for (int col = 0; col < 3; ++col)
        {
            const float r0 = ca * b[0][col] + sb * b[2][col];
            const float r2 = -sb * b[0][col] + ca * b[2][col];
            b[0][col] = r0;
            b[2][col] = r2;
        }
    }
    QRGivensQuaternion(b[1][1], b[2][1], ch3, sh3);

    const float q1[4] = {0.0f, 0.0f, sh1, ch1};
    const float q2[4] = {0.0f, -sh2, 0.0f, ch2};
    const float q3[4] = {sh3, 0.0f, 0.0f, ch3};
    float q12[4], qU[4];
    QuaternionMultiply(q1, q2, q12);
    QuaternionMultiply(q12, q3, qU);
    float u[3][3];
    QuaternionToRotation(qU, u);

    // R = U V^T
    Matrix3x3f out;
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            out.Get(r, col) = u[r][0] * v[col][0] + u[r][1] * v[col][1] + u[r][2] * v[col][2];
    return out;
}
