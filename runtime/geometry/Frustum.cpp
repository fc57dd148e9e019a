/*
 * Geometry of a view pyramid with its apex at m_Position and axes from the columns of m_Rotation
 * (right, up, forward). Its far rectangle has half size m_HalfWidth by m_HalfHeight at distance
 * m_Far, and when HasNearFace it is cut at m_Near, with near corners on the apex-to-far-corner
 * rays. Frustum against frustum is a separating-axis test: each face plane of either frustum
 * against the other's corners, then the cross product of every edge pair. Point distance tests
 * four half-spaces in the local frame and keeps the nearest feasible projection over their active
 * sets.
 */
#include "runtime/geometry/Frustum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Corner k runs around the rectangle: (-,-), (+,-), (+,+), (-,+); edge direction k points from
// corner k to corner k+1 and, once scaled, has half the edge's length.
constexpr float kCornerSignX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
constexpr float kCornerSignY[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
constexpr float kEdgeDirX[4] = {1.0f, 0.0f, -1.0f, 0.0f};
constexpr float kEdgeDirY[4] = {0.0f, 1.0f, 0.0f, -1.0f};
constexpr float kEdgeAxisTolerance = 4e-6f;

Vector3f FarCorner(const Frustum& f, float sx, float sy)
{
    return f.m_Position + f.m_Rotation.MultiplyVector3(Vector3f(sx * f.m_HalfWidth, sy * f.m_HalfHeight, f.m_Far));
}

Vector3f NearCorner(const Frustum& f, const Vector3f& farCorner)
{
    // Scaling the apex-to-far-corner vector by near / far keeps the near rectangle similar to the
    // far one, its half sizes scaled by the same ratio.
    return f.m_Position + (farCorner - f.m_Position) * (f.m_Near / f.m_Far);
}

// A face plane with its outward normal, given by a point on it.
struct FacePlane
{
    Vector3f point;
    Vector3f normal;
};

int ComputeFacePlanes(const Frustum& f, FacePlane planes[6])
{
    const Vector3f right = f.m_Rotation.GetColumn(0);
    const Vector3f up = f.m_Rotation.GetColumn(1);
    const Vector3f forward = f.m_Rotation.GetColumn(2);
    const Vector3f farCenter = f.m_Position + forward * f.m_Far;
    int count = 0;
    planes[count++] = {farCenter, forward};
    if (f.HasNearFace())
        planes[count++] = {f.m_Position + forward * f.m_Near, -forward};
    const Vector3f axes[2] = {right, up};
    const float halfExtents[2] = {f.m_HalfWidth, f.m_HalfHeight};
    for (int i = 0; i < 2; ++i)
    {
        const Vector3f& a = axes[i];
        const float h = halfExtents[i];
        // Side normals are not unit length, since callers use only the sign of the distance. For
        // +x the local normal is (far, 0, -halfWidth): zero against the apex and positive for a
        // point past the side.
        planes[count++] = {farCenter - a * h, -(a * f.m_Far + forward * h)};
        planes[count++] = {farCenter + a * h, a * f.m_Far - forward * h};
    }
    return count;
}

// True when no point lies strictly on the inner (negative) side of the plane.
bool PlaneSeparates(const FacePlane& plane, const dynamic_array<Vector3f>& points)
{
    bool inside = false;
    bool outside = false;
    for (const Vector3f& p : points)
    {
        const float d = Dot(p - plane.point, plane.normal);
        if (d < 0.0f)
            inside = true;
        else if (d > 0.0f)
            outside = true;
        // The outside flag only lets the loop stop early. Points exactly on the plane do not count
        // as inside, so two frustums touching along a face are reported apart.
        if (inside && outside)
            break;
    }
    return !inside;
}

// 0 when the points straddle the axis; otherwise -1 when some lie on its negative side,
// +1 when none do. Values within the tolerance count as on the plane: the plane passes
// through an edge of one of the sets, whose own corners would otherwise fall to either
// side by rounding and hide a separation.
int ClassifyAlongAxis(const dynamic_array<Vector3f>& points, const Vector3f& reference, const Vector3f& axis,
                      float tolerance)
{
    bool negative = false;
    bool positive = false;
    for (const Vector3f& p : points)
    {
        const float d = Dot(p - reference, axis);
        if (d < -tolerance)
            negative = true;
        else if (d > tolerance)
            positive = true;
        if (negative && positive)
            return 0;
    }
    // A set lying entirely within the tolerance returns +1; for parallel edges the axis is zero,
    // both sets do so, and the pair never separates.
    return negative ? -1 : 1;
}

// The largest coordinate magnitude of the points: the scale of their rounding errors.
float LargestMagnitude(const dynamic_array<Vector3f>& points)
{
    float largest = 0.0f;
    for (const Vector3f& p : points)
        largest = std::max(largest, std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z))));
    return largest;
}

// Projection of q onto {p : n_i . p <= c_i}, found among the projections onto the affine
// hulls of every face, edge and vertex of the polytope (in double precision).
struct HalfSpace
{
    double n[3];
    double c;
};

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool ProjectOntoActiveSet(const HalfSpace* hs, const int* active, int count, const double* q, double* out)
{
    if (count == 3)
    {
        const double* a = hs[active[0]].n;
        const double* b = hs[active[1]].n;
        const double* c = hs[active[2]].n;
        const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0]);
        const double scale = std::sqrt(Dot3(a, a) * Dot3(b, b) * Dot3(c, c));
        // Cramer's rule gives the vertex where the three planes meet (q is not used). The
        // determinant is compared with the product of the normal lengths so nearly dependent
        // planes are rejected, and the negated form also rejects NaN.
        if (!(std::fabs(det) > 1e-12 * scale))
            return false;
        const double r[3] = {hs[active[0]].c, hs[active[1]].c, hs[active[2]].c};
        for (int k = 0; k < 3; ++k)
        {
            double m[3][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}};
            for (int row = 0; row < 3; ++row)
                m[row][k] = r[row];
            out[k] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                     det;
        }
        return true;
    }
    if (count == 1)
    {
        const HalfSpace& h = hs[active[0]];
        const double nn = Dot3(h.n, h.n);
        if (!(nn > 0.0))
            return false;
        const double lambda = (Dot3(h.n, q) - h.c) / nn;
        for (int k = 0; k < 3; ++k)
            out[k] = q[k] - lambda * h.n[k];
        return true;
    }
    const HalfSpace& h0 = hs[active[0]];
    const HalfSpace& h1 = hs[active[1]];
    const double g00 = Dot3(h0.n, h0.n);
    const double g01 = Dot3(h0.n, h1.n);
    const double g11 = Dot3(h1.n, h1.n);
    // p = q - l0 n0 - l1 n1 must satisfy both plane equations, which gives the 2x2 Gram system
    // solved below; a small determinant relative to g00 * g11 means nearly parallel planes.
    const double det = g00 * g11 - g01 * g01;
    if (!(det > 1e-12 * g00 * g11))
        return false;
    const double r0 = Dot3(h0.n, q) - h0.c;
    const double r1 = Dot3(h1.n, q) - h1.c;
    const double l0 = (r0 * g11 - r1 * g01) / det;
    const double l1 = (g00 * r1 - g01 * r0) / det;
    for (int k = 0; k < 3; ++k)
        out[k] = q[k] - l0 * h0.n[k] - l1 * h1.n[k];
    return true;
}
} // namespace

void Frustum::ComputePoints(dynamic_array<Vector3f>& outPoints) const
{
    const bool hasNear = HasNearFace();
    outPoints.reserve(outPoints.size() + (hasNear ? 8 : 5));
    for (float sx : {-1.0f, 1.0f})
    {
        for (float sy : {-1.0f, 1.0f})
        {
            const Vector3f farCorner = FarCorner(*this, sx, sy);
            outPoints.push_back(farCorner);
            if (hasNear)
                outPoints.push_back(NearCorner(*this, farCorner));
        }
    }
    if (!hasNear)
        outPoints.push_back(m_Position);
}

float Frustum::SqrDistanceToPoint(const Vector3f& point) const
{
    const Vector3f d = point - m_Position;
    // By symmetry the closest point lies in the same quadrant as the point: work in x, y >= 0
    // where only the +x and +y side faces matter.
    const double q[3] = {std::fabs(static_cast<double>(Dot(d, m_Rotation.GetColumn(0)))),
                         std::fabs(static_cast<double>(Dot(d, m_Rotation.GetColumn(1)))),
                         static_cast<double>(Dot(d, m_Rotation.GetColumn(2)))};
    // In local coordinates the constraints read z <= far, far * x - halfWidth * z <= 0, far * y -
    // halfHeight * z <= 0 and z >= near, with near taken as 0 when m_Near is not positive.
    const double farDistance = m_Far;
    const double nearDistance = m_Near > 0.0f ? m_Near : 0.0;
    const HalfSpace hs[4] = {
        {{0.0, 0.0, 1.0}, farDistance},
        {{farDistance, 0.0, -static_cast<double>(m_HalfWidth)}, 0.0},
        {{0.0, farDistance, -static_cast<double>(m_HalfHeight)}, 0.0},
        {{0.0, 0.0, -1.0}, -nearDistance},
    };

    const double scale = 1.0 + std::fabs(farDistance) + std::fabs(q[0]) + std::fabs(q[1]) + std::fabs(q[2]);
    // The tolerance grows with the magnitudes involved, and feasible scales it by each normal's
    // length so it acts as a distance.
    const double tolerance = 1e-9 * scale;
    auto feasible = [&](const double* p) {
        for (const HalfSpace& h : hs)
        {
            if (Dot3(h.n, p) - h.c > tolerance * std::sqrt(Dot3(h.n, h.n)))
                return false;
        }
        return true;
    };
    if (feasible(q))
        return 0.0f;

    double best = std::numeric_limits<double>::infinity();
    // The masks are the 15 non-empty subsets of the four constraints; sets of four are skipped
    // because three planes already fix a point. Example: with far 10 and halfWidth 5, the point
    // (0, 0, 12) fails only z <= far, and projecting onto that plane gives the feasible (0, 0, 10)
    // at squared distance 4.
    for (int mask = 1; mask < 16; ++mask)
    {
        int active[4];
        int count = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (mask & (1 << i))
                active[count++] = i;
        }
        if (count > 3)
            continue;
        double p[3];
        if (!ProjectOntoActiveSet(hs, active, count, q, p) || !feasible(p))
            continue;
        const double dx = p[0] - q[0];
        const double dy = p[1] - q[1];
        const double dz = p[2] - q[2];
        const double sqr = dx * dx + dy * dy + dz * dz;
        if (sqr < best)
            best = sqr;
    }
    // Infinity when no candidate passes both the rank and feasibility checks, which makes
    // Intersect(Sphere) report no overlap.
    if (best == std::numeric_limits<double>::infinity())
        return std::numeric_limits<float>::infinity();
    return static_cast<float>(best);
}

bool Frustum::Intersect(const Sphere& sphere) const
{
    // Strict comparison: a sphere that only touches the frustum does not intersect it.
    return sphere.m_Radius * sphere.m_Radius > SqrDistanceToPoint(sphere.m_Center);
}

bool Frustum::Intersect(const Frustum& other) const
{
    dynamic_array<Vector3f> thisPoints(kMemTempAlloc);
    dynamic_array<Vector3f> otherPoints(kMemTempAlloc);
    ComputePoints(thisPoints);
    other.ComputePoints(otherPoints);

    FacePlane planes[6];
    int planeCount = ComputeFacePlanes(*this, planes);
    for (int i = 0; i < planeCount; ++i)
    {
        if (PlaneSeparates(planes[i], otherPoints))
            return false;
    }
    planeCount = ComputeFacePlanes(other, planes);
    for (int i = 0; i < planeCount; ++i)
    {
        if (PlaneSeparates(planes[i], thisPoints))
            return false;
    }

    // A few units in the last place of the coordinates, along each axis.
    const float relativeTolerance =
        kEdgeAxisTolerance * std::max(LargestMagnitude(thisPoints), LargestMagnitude(otherPoints));
    const int thisEdges = HasNearFace() ? 12 : 8;
    const int otherEdges = other.HasNearFace() ? 12 : 8;
    for (int i = 0; i < thisEdges; ++i)
    {
        Vector3f thisPoint, thisDirection;
        GetFrustumEdge(*this, i, thisPoint, thisDirection);
        for (int j = 0; j < otherEdges; ++j)
        {
            Vector3f otherPoint, otherDirection;
            GetFrustumEdge(other, j, otherPoint, otherDirection);
            // Both sets are measured from the same point on this frustum's edge, so their sides
            // compare directly; the axis is not normalised, so the tolerance is scaled by its
            // length.
            const Vector3f axis = Cross(thisDirection, otherDirection);
            const float tolerance = relativeTolerance * Magnitude(axis);
            const int thisSide = ClassifyAlongAxis(thisPoints, thisPoint, axis, tolerance);
            // A set that straddles the axis rules it out, and the second set is then not examined.
            if (thisSide == 0)
                continue;
            const int otherSide = ClassifyAlongAxis(otherPoints, thisPoint, axis, tolerance);
            if (otherSide == 0)
                continue;
            if (thisSide * otherSide < 0)
                return false;
        }
    }
    return true;
}

void GetFrustumEdge(const Frustum& frustum, int edgeIndex, Vector3f& outPoint, Vector3f& outDirection)
{
    const int k = edgeIndex & 3;
    const Vector3f farCorner = FarCorner(frustum, kCornerSignX[k], kCornerSignY[k]);
    // Edges 0 to 3 run along the apex-to-far-corner rays, 4 to 7 along the far rectangle and 8 to
    // 11 along the near one, each starting at corner k. Only the line's direction matters for the
    // cross products. Example: edge 9 starts at near corner 1 (+x, -y) and points along up.
    if (edgeIndex < 4)
    {
        outPoint = farCorner;
        outDirection = farCorner - frustum.m_Position;
        return;
    }
    outDirection = frustum.m_Rotation.MultiplyVector3(
        Vector3f(kEdgeDirX[k] * frustum.m_HalfWidth, kEdgeDirY[k] * frustum.m_HalfHeight, 0.0f));
    outPoint = edgeIndex < 8 ? farCorner : NearCorner(frustum, farCorner);
}

void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f outPoints[8])
{
    // The first four corners have clip z = -1 and the last four z = +1, each in the same order as
    // kCornerSign.
    static const Vector3f kClipCorners[8] = {
        Vector3f(-1, -1, -1), Vector3f(1, -1, -1), Vector3f(1, 1, -1), Vector3f(-1, 1, -1),
        Vector3f(-1, -1, 1),  Vector3f(1, -1, 1),  Vector3f(1, 1, 1),  Vector3f(-1, 1, 1),
    };
    for (int i = 0; i < 8; ++i)
    {
        const Vector4f p = clipToWorld.MultiplyVector4(Vector4f(kClipCorners[i], 1.0f));
        // Homogeneous divide; a w within 1e-7 of zero yields the origin instead of a division.
        if (std::fabs(p.w) > 0.0000001f)
            outPoints[i] = Vector3f(p.x, p.y, p.z) / p.w;
        else
            outPoints[i] = Vector3f::zero;
    }
}

void GetFrustumPortion(const Vector3f points[8], float nearFraction, float farFraction, Vector3f outPoints[8])
{
    // Filling a local copy first lets outPoints be the same array as points, since later steps
    // still read points[i] and points[i + 4].
    Vector3f result[8];
    for (int i = 0; i < 4; ++i)
    {
        // Corner i moves toward corner i + 4 by the fraction: 0 keeps points[i], 1 gives points[i
        // + 4], 0.5 the midpoint.
        result[i] = points[i] * (1.0f - nearFraction) + points[i + 4] * nearFraction;
        result[i + 4] = points[i] * (1.0f - farFraction) + points[i + 4] * farFraction;
    }
    for (int i = 0; i < 8; ++i)
        outPoints[i] = result[i];
}
