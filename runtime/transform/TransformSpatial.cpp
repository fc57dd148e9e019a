/*
 * Computes local and world values of transforms from each slot's stored local position, rotation
 * and scale, composing levels on demand by walking parentIndex to the root; no world value is
 * cached. A level maps a point as t + R(q)(s ∘ p), evaluated with four-wide float vectors whose
 * fourth lane stays zero for positions and directions. Inverse maps use reciprocal scales that
 * turn zero or non-finite components into 0, and mirroring by negative scales is applied to
 * quaternions as sign-mask xors. The Store functions write one local value and report whether it
 * changed; RotateAround and SetGlobalMatrixLossy also mark the subtree for the change systems.
 */
#include "runtime/transform/TransformSpatial.h"

#include "runtime/transform/TransformInternal.h"
#include "runtime/transform/internal/TransformSimd.h"

#include <cmath>
#include <limits>

using namespace transformsimd;

namespace
{
const float kDegToRad = 0.017453292f;
const float kRadToDeg = 57.29578f;

// An affine map as three basis columns and a translation.
struct Affine
{
    float4 c0, c1, c2, t;
};

// Linear part only: m.t and v's fourth lane are ignored.
inline float4 Apply3(const Affine& m, float4 v)
{
    float4 r = _mm_mul_ps(m.c0, Splat<0>(v));
    r = _mm_add_ps(r, _mm_mul_ps(m.c1, Splat<1>(v)));
    return _mm_add_ps(r, _mm_mul_ps(m.c2, Splat<2>(v)));
}

// Rotation matrix columns of q (unit length assumed).
inline void RotationColumns(const float* q, float4& c0, float4& c1, float4& c2)
{
    // q = (0, 0, 0, 1) yields identity columns; a non-unit q would yield a scaled matrix, which
    // the normalising store keeps out of localTRS.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    const float xx = x * x2, yy = y * y2, zz = z * z2;
    const float xy = x * y2, xz = x * z2, yz = y * z2;
    const float wx = w * x2, wy = w * y2, wz = w * z2;
    c0 = _mm_setr_ps(1.0f - (yy + zz), xy + wz, xz - wy, 0.0f);
    c1 = _mm_setr_ps(xy - wz, 1.0f - (xx + zz), yz + wx, 0.0f);
    c2 = _mm_setr_ps(xz + wy, yz - wx, 1.0f - (xx + yy), 0.0f);
}

// Rows of the rotation matrix of q, i.e. the columns of its transpose.
inline void RotationRows(const float* q, float4& r0, float4& r1, float4& r2)
{
    // The same terms with the off-diagonal signs swapped, so the matrix is transposed, which for a
    // unit q is the inverse rotation.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    const float xx = x * x2, yy = y * y2, zz = z * z2;
    const float xy = x * y2, xz = x * z2, yz = y * z2;
    const float wx = w * x2, wy = w * y2, wz = w * z2;
    r0 = _mm_setr_ps(1.0f - (yy + zz), xy - wz, xz + wy, 0.0f);
    r1 = _mm_setr_ps(xy + wz, 1.0f - (xx + zz), yz - wx, 0.0f);
    r2 = _mm_setr_ps(xz - wy, yz + wx, 1.0f - (xx + yy), 0.0f);
}

// R(q)·diag(s), each column scaled by its scale component, plus t: one level's local-to-parent
// map.
inline Affine LevelMatrix(const TransformTRS& trs)
{
    Affine m;
    RotationColumns(trs.q, m.c0, m.c1, m.c2);
    const float4 s = Load(trs.s);
    m.c0 = _mm_mul_ps(m.c0, Splat<0>(s));
    m.c1 = _mm_mul_ps(m.c1, Splat<1>(s));
    m.c2 = _mm_mul_ps(m.c2, Splat<2>(s));
    m.t = ZeroW(Load(trs.t));
    return m;
}

// |s| below 1e-9, infinite or NaN (each compare with NaN is false) maps to 0: (2, 0, -4) gives
// (0.5, 0, -0.25).
inline float4 SafeReciprocal4(float4 s)
{
    const float4 absS = _mm_andnot_ps(SignMask(), s);
    const float4 valid = _mm_and_ps(_mm_cmpge_ps(absS, _mm_set1_ps(1e-9f)),
                                    _mm_cmplt_ps(absS, _mm_set1_ps(std::numeric_limits<float>::infinity())));
    return ZeroW(_mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), s), valid));
}

// diag(r) * R(q)^T with the translation -diag(r) * R(q)^T * t.
inline Affine InverseLevelMatrix(const TransformTRS& trs)
{
    Affine m;
    RotationRows(trs.q, m.c0, m.c1, m.c2);
    const float4 r = SafeReciprocal4(Load(trs.s));
    m.c0 = _mm_mul_ps(m.c0, r);
    m.c1 = _mm_mul_ps(m.c1, r);
    m.c2 = _mm_mul_ps(m.c2, r);
    // The xor flips the signs of x, y and z only, giving -(diag(r)·R^T·t) with a zero fourth lane.
    m.t = _mm_xor_ps(Apply3(m, ZeroW(Load(trs.t))), ZeroW(SignMask()));
    return m;
}

// a * b for affine maps.
inline Affine Multiply(const Affine& a, const Affine& b)
{
    // The result maps x to a(b(x)): a applied to b's columns, and to b's origin plus a's
    // translation.
    Affine r;
    r.c0 = Apply3(a, b.c0);
    r.c1 = Apply3(a, b.c1);
    r.c2 = Apply3(a, b.c2);
    r.t = _mm_add_ps(Apply3(a, b.t), a.t);
    return r;
}

Affine GlobalInverseAffine(TransformAccessReadOnly access)
{
    const TransformHierarchy& h = *access.hierarchy;
    // World is M_root·…·M_self, so its inverse is inv_self·…·inv_root, each ancestor multiplied on
    // the right while walking up.
    Affine m = InverseLevelMatrix(h.localTRS[access.index]);
    for (std::int32_t k = h.parentIndex[access.index]; k != -1; k = h.parentIndex[k])
        m = Multiply(m, InverseLevelMatrix(h.localTRS[k]));
    return m;
}

// The rotation-scale part of the world-to-local map of a slot (identity for -1).
Affine GlobalInverseRotationScaleOrIdentity(const TransformHierarchy& h, std::int32_t slot)
{
    // For a real slot the full inverse, translation included, is returned; callers use only its
    // columns.
    if (slot == -1)
        return Affine{_mm_setr_ps(1, 0, 0, 0), _mm_setr_ps(0, 1, 0, 0), _mm_setr_ps(0, 0, 1, 0), _mm_setzero_ps()};
    return GlobalInverseAffine(TransformAccessReadOnly(&h, slot));
}

inline Vector3f ToVector3(float4 v)
{
    alignas(16) float f[4];
    Store(f, v);
    return Vector3f(f[0], f[1], f[2]);
}
inline Quaternionf ToQuaternion(float4 v)
{
    alignas(16) float f[4];
    Store(f, v);
    return Quaternionf(f[0], f[1], f[2], f[3]);
}
inline float4 FromVector3(const Vector3f& v)
{
    return _mm_setr_ps(v.x, v.y, v.z, 0.0f);
}
inline float4 FromQuaternion(const Quaternionf& q)
{
    return _mm_setr_ps(q.x, q.y, q.z, q.w);
}

inline float4 Conjugate4(float4 q)
{
    return _mm_xor_ps(q, ZeroW(SignMask()));
}

void StoreMatrix3(const Affine& m, Matrix3x3f& out)
{
    alignas(16) float c[3][4];
    Store(c[0], m.c0);
    Store(c[1], m.c1);
    Store(c[2], m.c2);
    // Matrix3x3f is column-major, m_Data[row + 3·col]; each column's fourth lane is dropped.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            out.m_Data[row + 3 * col] = c[col][row];
}

Affine FromMatrix3(const Matrix3x3f& m)
{
    return Affine{_mm_setr_ps(m.m_Data[0], m.m_Data[1], m.m_Data[2], 0.0f),
                  _mm_setr_ps(m.m_Data[3], m.m_Data[4], m.m_Data[5], 0.0f),
                  _mm_setr_ps(m.m_Data[6], m.m_Data[7], m.m_Data[8], 0.0f), _mm_setzero_ps()};
}

Affine RotationAffine(const Quaternionf& q)
{
    Affine m;
    RotationColumns(q.GetPtr(), m.c0, m.c1, m.c2);
    m.t = _mm_setzero_ps();
    return m;
}

Affine TransposedRotationAffine(const Quaternionf& q)
{
    Affine m;
    RotationRows(q.GetPtr(), m.c0, m.c1, m.c2);
    m.t = _mm_setzero_ps();
    return m;
}
} // namespace

// ---- Shared rules -------------------------------------------------------------------------

Quaternionf NormalizeTransformRotation(const Quaternionf& q)
{
    // A squared norm below 1e-30 gives identity: (0, 0, 0, 2) becomes (0, 0, 0, 1), all zeros
    // become identity.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n > 1e-30f)
        return q / std::sqrt(n);
    return Quaternionf::identity();
}

Vector3f SafeReciprocalScale(const Vector3f& s)
{
    return ToVector3(SafeReciprocal4(FromVector3(s)));
}

Quaternionf MirrorCorrectRotation(const Quaternionf& c, const Vector3f& s)
{
    // The same per-level sign correction that the world rotation walk applies to a child's
    // rotation.
    return ToQuaternion(_mm_xor_ps(FromQuaternion(c), MirrorMask(FromVector3(s))));
}

Matrix3x3f RotationMatrixOf(const Quaternionf& q)
{
    Matrix3x3f m;
    StoreMatrix3(RotationAffine(q), m);
    return m;
}

// ---- Stored values ----------------------------------------------------------------------

Vector3f GetLocalPosition(TransformAccessReadOnly access)
{
    return Vector3f(access.hierarchy->localTRS[access.index].t);
}

Quaternionf GetLocalRotation(TransformAccessReadOnly access)
{
    const float* q = access.hierarchy->localTRS[access.index].q;
    return Quaternionf(q[0], q[1], q[2], q[3]);
}

Vector3f GetLocalScale(TransformAccessReadOnly access)
{
    return Vector3f(access.hierarchy->localTRS[access.index].s);
}

bool StoreLocalPosition(TransformAccess access, const Vector3f& position)
{
    float* t = access.hierarchy->localTRS[access.index].t;
    // An equal value is still rewritten but reports false; the fourth lane is reset to 0 either
    // way.
    const bool changed = t[0] != position.x || t[1] != position.y || t[2] != position.z;
    t[0] = position.x;
    t[1] = position.y;
    t[2] = position.z;
    t[3] = 0.0f;
    return changed;
}

bool StoreLocalRotation(TransformAccess access, const Quaternionf& rotation)
{
    // The comparison is with the normalised value, so a non-unit rotation that normalises to the
    // stored bits reports no change.
    const Quaternionf n = NormalizeTransformRotation(rotation);
    float* q = access.hierarchy->localTRS[access.index].q;
    const bool changed = q[0] != n.x || q[1] != n.y || q[2] != n.z || q[3] != n.w;
    q[0] = n.x;
    q[1] = n.y;
    q[2] = n.z;
    q[3] = n.w;
    return changed;
}

bool StoreLocalScale(TransformAccess access, const Vector3f& scale)
{
    float* s = access.hierarchy->localTRS[access.index].s;
    const bool changed = s[0] != scale.x || s[1] != scale.y || s[2] != scale.z;
    s[0] = scale.x;
    s[1] = scale.y;
    s[2] = scale.z;
    s[3] = 0.0f;
    // transformType is recomputed only when the scale changed.
    if (changed)
        access.hierarchy->transformType[access.index] = TransformInternal::ComputeTransformType(scale);
    return changed;
}

// ---- World values -------------------------------------------------------------------------

Vector3f CalculateGlobalPosition(TransformAccessReadOnly access)
{
    const TransformHierarchy& h = *access.hierarchy;
    const TransformTRS* trs = h.localTRS;
    const std::int32_t* parent = h.parentIndex;
    // Each level's rotation is turned into matrix columns first: that work does not depend
    // on the running point, so only a scale, three multiply-adds and a translation remain on
    // the critical path of the walk.
    float4 p = Load(trs[access.index].t);
    for (std::int32_t k = parent[access.index]; k != -1; k = parent[k])
    {
        Affine m;
        RotationColumns(trs[k].q, m.c0, m.c1, m.c2);
        // p ← R(q_k)(s_k ∘ p) + t_k; the slot's own rotation and scale do not move its origin, so
        // its translation is the start point.
        p = _mm_add_ps(Apply3(m, _mm_mul_ps(Load(trs[k].s), p)), Load(trs[k].t));
    }
    return ToVector3(p);
}

Quaternionf CalculateGlobalRotation(TransformAccessReadOnly access)
{
    const TransformHierarchy& h = *access.hierarchy;
    const TransformTRS* trs = h.localTRS;
    float4 w = Load(trs[access.index].q);
    for (std::int32_t k = h.parentIndex[access.index]; k != -1; k = h.parentIndex[k])
        w = QuatMul(Load(trs[k].q), _mm_xor_ps(w, MirrorMask(Load(trs[k].s))));
    return ToQuaternion(w);
}

void CalculateGlobalPositionAndRotation(TransformAccessReadOnly access, Vector3f& position, Quaternionf& rotation)
{
    const TransformHierarchy& h = *access.hierarchy;
    const TransformTRS* trs = h.localTRS;
    float4 p = Load(trs[access.index].t);
    float4 w = Load(trs[access.index].q);
    for (std::int32_t k = h.parentIndex[access.index]; k != -1; k = h.parentIndex[k])
    {
        const float4 q = Load(trs[k].q);
        const float4 s = Load(trs[k].s);
        // Both recurrences in one walk, the point rotated by QuatRotate instead of matrix columns.
        p = _mm_add_ps(Load(trs[k].t), QuatRotate(q, _mm_mul_ps(s, p)));
        w = QuatMul(q, _mm_xor_ps(w, MirrorMask(s)));
    }
    position = ToVector3(p);
    rotation = ToQuaternion(w);
}

void CalculateGlobalMatrix(TransformAccessReadOnly access, Matrix4x4f& matrix)
{
    const TransformHierarchy& h = *access.hierarchy;
    Affine m = LevelMatrix(h.localTRS[access.index]);
    for (std::int32_t k = h.parentIndex[access.index]; k != -1; k = h.parentIndex[k])
        m = Multiply(LevelMatrix(h.localTRS[k]), m);
    // All four columns carry a zero fourth lane, so m_Data[3], [7] and [11] are 0 and only [15] is
    // set.
    _mm_storeu_ps(matrix.m_Data + 0, m.c0);
    _mm_storeu_ps(matrix.m_Data + 4, m.c1);
    _mm_storeu_ps(matrix.m_Data + 8, m.c2);
    _mm_storeu_ps(matrix.m_Data + 12, m.t);
    matrix.m_Data[15] = 1.0f;
}

void CalculateGlobalMatrixInverse(TransformAccessReadOnly access, Matrix4x4f& matrix)
{
    // A level with a zero scale component contributes 0 on that axis.
    const Affine m = GlobalInverseAffine(access);
    _mm_storeu_ps(matrix.m_Data + 0, m.c0);
    _mm_storeu_ps(matrix.m_Data + 4, m.c1);
    _mm_storeu_ps(matrix.m_Data + 8, m.c2);
    _mm_storeu_ps(matrix.m_Data + 12, m.t);
    matrix.m_Data[15] = 1.0f;
}

Matrix3x3f CalculateGlobalRotationScale(TransformAccessReadOnly access)
{
    const TransformHierarchy& h = *access.hierarchy;
    Affine m = LevelMatrix(h.localTRS[access.index]);
    for (std::int32_t k = h.parentIndex[access.index]; k != -1; k = h.parentIndex[k])
        m = Multiply(LevelMatrix(h.localTRS[k]), m);
    Matrix3x3f out;
    StoreMatrix3(m, out);
    return out;
}

Matrix3x3f CalculateGlobalScale(TransformAccessReadOnly access)
{
    const Affine rs = FromMatrix3(CalculateGlobalRotationScale(access));
    // R_world^T·(R·S)_world leaves the scale, with off-diagonal terms where rotated, non-uniformly
    // scaled parents give skew.
    const Affine m = Multiply(TransposedRotationAffine(CalculateGlobalRotation(access)), rs);
    Matrix3x3f out;
    StoreMatrix3(m, out);
    return out;
}

// ---- Local to world and back ----------------------------------------------------------------

Vector3f TransformPoint(TransformAccessReadOnly access, const Vector3f& point)
{
    const TransformHierarchy& h = *access.hierarchy;
    float4 p = FromVector3(point);
    // Starts at the slot itself: the point is in the slot's local space, and each level applies
    // scale, rotation and translation.
    for (std::int32_t k = access.index; k != -1; k = h.parentIndex[k])
    {
        const TransformTRS& trs = h.localTRS[k];
        p = _mm_add_ps(Load(trs.t), QuatRotate(Load(trs.q), _mm_mul_ps(Load(trs.s), p)));
    }
    return ToVector3(p);
}

Vector3f TransformVector(TransformAccessReadOnly access, const Vector3f& vector)
{
    const TransformHierarchy& h = *access.hierarchy;
    float4 v = FromVector3(vector);
    for (std::int32_t k = access.index; k != -1; k = h.parentIndex[k])
        v = QuatRotate(Load(h.localTRS[k].q), _mm_mul_ps(Load(h.localTRS[k].s), v));
    return ToVector3(v);
}

Vector3f TransformDirection(TransformAccessReadOnly access, const Vector3f& direction)
{
    const TransformHierarchy& h = *access.hierarchy;
    // The slot's own scale is never applied; ancestors add a rotation and a sign flip per negative
    // scale axis. Parent scale (-2, 1, 1) turns (1, 0, 0) into (-1, 0, 0) before that parent's
    // rotation.
    float4 d = QuatRotate(Load(h.localTRS[access.index].q), FromVector3(direction));
    for (std::int32_t k = h.parentIndex[access.index]; k != -1; k = h.parentIndex[k])
    {
        const float4 s = Load(h.localTRS[k].s);
        const float4 flip = _mm_and_ps(_mm_cmplt_ps(s, _mm_setzero_ps()), SignMask());
        d = QuatRotate(Load(h.localTRS[k].q), _mm_xor_ps(d, flip));
    }
    return ToVector3(d);
}

void InverseTransformPosition(TransformAccessReadOnly access, Vector3f& position)
{
    const Affine m = GlobalInverseAffine(access);
    // Zero scale axes collapse to 0 through the safe reciprocal.
    position = ToVector3(_mm_add_ps(Apply3(m, FromVector3(position)), m.t));
}

namespace
{
// The rotation part of the nested inverse f_self(f_parent(...f_root(q))), with
// f_k(x) = mirror_k(conj(q_k) * x). Mirror corrections are conjugations by a unit axis
// quaternion, so they distribute over products and compose by xor of their sign masks:
// the nest is A * Mirror(q), built walking up without recursion.
inline float4 InverseRotationChain(const TransformHierarchy& h, std::int32_t slot, float4 q)
{
    float4 mirror = MirrorMask(Load(h.localTRS[slot].s));
    float4 a = _mm_xor_ps(Conjugate4(Load(h.localTRS[slot].q)), mirror);
    for (std::int32_t k = h.parentIndex[slot]; k != -1; k = h.parentIndex[k])
    {
        mirror = _mm_xor_ps(mirror, MirrorMask(Load(h.localTRS[k].s)));
        a = QuatMul(a, _mm_xor_ps(Conjugate4(Load(h.localTRS[k].q)), mirror));
    }
    // The accumulated mirror is applied to the input rotation last, matching A·Mirror(q).
    return QuatMul(a, _mm_xor_ps(q, mirror));
}
} // namespace

void InverseTransformRotation(TransformAccessReadOnly access, Quaternionf& rotation)
{
    rotation = ToQuaternion(InverseRotationChain(*access.hierarchy, access.index, FromQuaternion(rotation)));
}

void InverseTransformPositionAndRotation(TransformAccessReadOnly access, Vector3f& position, Quaternionf& rotation)
{
    // Two separate walks over the ancestors, one per value.
    InverseTransformPosition(access, position);
    InverseTransformRotation(access, rotation);
}

void InverseTransformDirection(TransformAccessReadOnly access, Vector3f& direction, bool flip)
{
    // D_self * D_parent * ... * D_root with D_k = F_k * R(q_k)^T, F_k the mirroring of the
    // negative scale components (the slot's own level only when flip is set).
    const TransformHierarchy& h = *access.hierarchy;
    // Xoring each column with f flips the rows of negative scale axes, giving F_k·R(q_k)^T.
    auto level = [&h](std::int32_t k, bool mirrored) {
        Affine m;
        RotationRows(h.localTRS[k].q, m.c0, m.c1, m.c2);
        m.t = _mm_setzero_ps();
        if (mirrored)
        {
            const float4 f = _mm_and_ps(_mm_cmplt_ps(Load(h.localTRS[k].s), _mm_setzero_ps()), SignMask());
            m.c0 = _mm_xor_ps(m.c0, f);
            m.c1 = _mm_xor_ps(m.c1, f);
            m.c2 = _mm_xor_ps(m.c2, f);
        }
        return m;
    };
    // flip only controls the slot's own level; ancestors are always mirrored, and scale magnitudes
    // are ignored.
    Affine m = level(access.index, flip);
    for (std::int32_t k = h.parentIndex[access.index]; k != -1; k = h.parentIndex[k])
        m = Multiply(m, level(k, true));
    direction = ToVector3(Apply3(m, FromVector3(direction)));
}

void InverseTransformVector(TransformAccessReadOnly access, Vector3f& vector)
{
    const Affine m = GlobalInverseAffine(access);
    // The inverse's translation is not added.
    vector = ToVector3(Apply3(m, FromVector3(vector)));
}

// ---- Euler angles and rotation about an axis -------------------------------------------------

Quaternionf EulerDegreesToTransformRotation(const Vector3f& degrees, math::RotationOrder order)
{
    // Half angles in radians, as the quaternion product terms need.
    const float hx = degrees.x * kDegToRad * 0.5f;
    const float hy = degrees.y * kDegToRad * 0.5f;
    const float hz = degrees.z * kDegToRad * 0.5f;
    const float cx = std::cos(hx), sx = std::sin(hx);
    const float cy = std::cos(hy), sy = std::sin(hy);
    const float cz = std::cos(hz), sz = std::sin(hz);
    // Each order reads rows 2·order and 2·order + 1 of the sign table, one per product term of
    // each component.
    const math::RotationOrderSigns& a = math::kRotationOrderLUT[2 * order];
    const math::RotationOrderSigns& b = math::kRotationOrderLUT[2 * order + 1];
    const Quaternionf q(a.x * sx * cy * cz + b.x * cx * sy * sz, a.y * sx * cy * sz + b.y * cx * sy * cz,
                        a.z * cx * cy * sz + b.z * sx * sy * cz, a.w * cx * cy * cz + b.w * sx * sy * sz);
    // Normalised to match what StoreLocalRotation would store.
    return NormalizeTransformRotation(q);
}

Vector3f QuaternionToEulerDegrees(const Quaternionf& q, math::RotationOrder order)
{
    // Axes applied first, in the middle and last, per order.
    static const int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    // Order 0 gives axes 0, 1, 2 with b = (a + 1) mod 3, so s = -1; order 1 gives 0, 2, 1 and s =
    // +1.
    const int a = kAxes[order][0], b = kAxes[order][1], c = kAxes[order][2];
    // Cyclic sequences (x y z, y z x, z x y) have the opposite signs of the others.
    const float s = (b == (a + 1) % 3) ? -1.0f : 1.0f;

    const Matrix3x3f r = RotationMatrixOf(q);
    auto at = [&r](int row, int column) { return r.Get(row, column); };

    float angles[3];
    // s times this element is the sine of the middle angle; at the threshold the first and last
    // axes line up and cannot be told apart.
    const float middle = s * at(c, a);
    if (std::fabs(middle) < 0.99999595f)
    {
        angles[b] = std::asin(middle);
        angles[a] = std::atan2(-s * at(c, b), at(c, c));
        angles[c] = std::atan2(-s * at(b, a), at(a, a));
    }
    else
    {
        // Degenerate case: middle is clamped into asin's domain, the last angle is fixed at 0 and
        // the whole remaining turn goes to the first axis.
        angles[b] = std::asin(middle < -1.0f ? -1.0f : (middle > 1.0f ? 1.0f : middle));
        angles[a] = std::atan2(s * at(b, c), at(b, b));
        angles[c] = 0.0f;
    }
    return Vector3f(angles[0] * kRadToDeg, angles[1] * kRadToDeg, angles[2] * kRadToDeg);
}

Vector3f GetLocalEuler(TransformAccessReadOnly access, math::RotationOrder order)
{
    return QuaternionToEulerDegrees(GetLocalRotation(access), order);
}

bool RotateAround(TransformAccess access, const Vector3f& axis, float angle)
{
    TransformHierarchy& h = *access.hierarchy;
    const float lengthSquared = SqrMagnitude(axis);
    // Axis (0, 0, 2) with angle -0.5 gives v = (0, 0, -0.5), length 0.5, unit axis (0, 0, -1); a
    // zero axis gives the identity.
    Vector3f v = lengthSquared > 1e-30f ? axis * (angle / std::sqrt(lengthSquared)) : Vector3f::zero;
    const float vLength = Magnitude(v);
    const Quaternionf j = vLength > 0.0f ? AxisAngleToQuaternion(v / vLength, vLength) : Quaternionf::identity();

    // j acts in world space, left of the world rotation; the product is then carried into the
    // parent's space to become the local rotation.
    Quaternionf rotation = j * CalculateGlobalRotation(access);
    const std::int32_t parent = h.parentIndex[access.index];
    if (parent != -1)
        InverseTransformRotation(TransformAccessReadOnly(&h, parent), rotation);
    if (!StoreLocalRotation(access, rotation))
        return false;
    TransformInternal::OnTransformChangedMask(access, GetRotationChangeMask(h));
    return true;
}

bool SetGlobalMatrixLossy(TransformAccess access, const Vector3f& worldPosition, const Quaternionf& worldRotation,
                          const Matrix3x3f& worldScale)
{
    TransformHierarchy& h = *access.hierarchy;
    // Slot 0 is taken as parentless without reading parentIndex.
    const std::int32_t parent = access.index != 0 ? h.parentIndex[access.index] : -1;
    Vector3f position = worldPosition;
    Quaternionf rotation = worldRotation;
    if (parent != -1)
        InverseTransformPositionAndRotation(TransformAccessReadOnly(&h, parent), position, rotation);

    const bool positionChanged = StoreLocalPosition(access, position);
    const bool rotationChanged = StoreLocalRotation(access, rotation);
    // One marking call: the rotation mask when the rotation changed, else the position mask.
    if (positionChanged || rotationChanged)
        TransformInternal::OnTransformChangedMask(access, rotationChanged ? GetRotationChangeMask(h)
                                                                          : GetPositionChangeMask(h));

    // diag(R(q)^T * P^-1 * R(world rotation) * world scale), q the new local rotation.
    const Affine parentInverse = GlobalInverseRotationScaleOrIdentity(h, parent);
    Affine m = Multiply(RotationAffine(worldRotation), FromMatrix3(worldScale));
    m = Multiply(parentInverse, m);
    // Reads the rotation just stored, so the stores must come first and the scale is fitted to the
    // normalised local rotation.
    m = Multiply(TransposedRotationAffine(GetLocalRotation(access)), m);
    Matrix3x3f local;
    StoreMatrix3(m, local);
    // Only the diagonal is kept; any shear from the world scale or a non-uniformly scaled parent
    // is dropped.
    const bool scaleChanged = StoreLocalScale(access, Vector3f(local.Get(0, 0), local.Get(1, 1), local.Get(2, 2)));
    if (scaleChanged)
        TransformInternal::OnTransformChangedMask(access, GetScaleChangeMask(h));
    return positionChanged || rotationChanged || scaleChanged;
}
