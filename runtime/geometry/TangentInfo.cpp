/*
 * Builds per-vertex tangent frames for normal mapping from triangle positions and texture
 * coordinates. ComputeTriangleTangentBasis solves each triangle's two edges for the directions of
 * increasing u and v, then hands each corner those directions scaled by twice the texture-space
 * area times the corner's angle, ready for summing per vertex. OrthogonalizeTangent takes such a
 * sum, removes the normal's component in double precision, and falls back to an axis-based frame
 * when too little remains. The w sign records whether the binormal agrees with normal × tangent.
 */
#include "runtime/geometry/TangentInfo.h"

#include <algorithm>

namespace
{
typedef TangentInfo::Vector3d Vector3d;

// Angle between the directions to two other corners, from single-precision differences.
double CornerAngle(const Vector3f& corner, const Vector3f& a, const Vector3f& b)
{
    // The differences are taken in float and only then widened. A corner coinciding with a
    // neighbour normalises to zero, giving a dot of 0 and an angle of pi/2. The clamp keeps
    // rounding just past ±1 from turning acos into NaN.
    const Vector3d toA = Vector3d::Normalize(Vector3d(a - corner));
    const Vector3d toB = Vector3d::Normalize(Vector3d(b - corner));
    return std::acos(std::clamp(Vector3d::Dot(toA, toB), -1.0, 1.0));
}
}

void ComputeTriangleTangentBasis(const Vector3f* p, const Vector2f* uv, TangentInfo* out)
{
    const double s1 = uv[1].x - uv[0].x;
    const double s2 = uv[2].x - uv[0].x;
    const double t1 = uv[1].y - uv[0].y;
    const double t2 = uv[2].y - uv[0].y;
    // Example: uvs (0,0), (1,0), (0,1) give s1 = 1, s2 = 0, t1 = 0, t2 = 1, so det = 1.
    const double det = s1 * t2 - t1 * s2;
    const double area = std::fabs(det); // twice the triangle's area in texture space
    // Written as a negated >= so that a NaN area also takes the zero path. All three corners are
    // reset, so such a triangle adds nothing to the sums.
    if (!(area >= 1e-8))
    {
        for (int i = 0; i < 3; ++i)
            out[i] = TangentInfo();
        return;
    }

    // The sign of det is kept, so mirrored texture coordinates flip the tangent and binormal. Only
    // the weight uses the absolute value.
    const double r = 1.0 / det;
    const Vector3d e1(p[1] - p[0]);
    const Vector3d e2(p[2] - p[0]);
    // Solves e1 = s1*T + t1*B and e2 = s2*T + t2*B for T and B. With the uvs in the example above,
    // T is e1 and B is e2, before normalising.
    const Vector3d tangent = Vector3d::Normalize(e1 * (t2 * r) - e2 * (t1 * r));
    const Vector3d binormal = Vector3d::Normalize(e2 * (s1 * r) - e1 * (s2 * r));

    const double angles[3] = {CornerAngle(p[0], p[2], p[1]), CornerAngle(p[1], p[0], p[2]),
                              CornerAngle(p[2], p[1], p[0])};
    for (int i = 0; i < 3; ++i)
    {
        // The weight is never negative, so a vertex's sum favours large, wide-angled triangles.
        const double weight = area * angles[i];
        out[i].tangent = tangent * weight;
        out[i].binormal = binormal * weight;
    }
}

namespace
{
// A frame around n from the coordinate axes of its two smallest components.
void AxisFrame(const Vector3f& n, Vector3f& tangent, Vector3f& binormal)
{
    // a1 is the axis of the smallest absolute component and a2 the next smallest. Ties go to the
    // lower axis. For n = (0,0,1), a1 = x and a2 = y.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int a1, a2;
    if (ax <= ay && ax <= az)
    {
        a1 = 0;
        a2 = ay <= az ? 1 : 2;
    }
    else if (ay <= ax && ay <= az)
    {
        a1 = 1;
        a2 = ax <= az ? 0 : 2;
    }
    else
    {
        a1 = 2;
        a2 = ax <= ay ? 0 : 1;
    }
    Vector3f axis1 = Vector3f::zero, axis2 = Vector3f::zero;
    axis1[a1] = 1.0f;
    axis2[a2] = 1.0f;

    // Removes n's component from each chosen axis, which assumes n is unit length. A remainder of
    // length 1e-5 or less becomes a zero vector.
    const Vector3f u = axis1 - n * Dot(n, axis1);
    const float uLength = Magnitude(u);
    const Vector3f uHat = uLength > 1e-5f ? u / uLength : Vector3f::zero;
    const Vector3f w = axis2 - n * Dot(n, axis2) - uHat * Dot(axis2, u);
    const float wLength = Magnitude(w);
    tangent = uHat;
    binormal = wLength > 1e-5f ? w / wLength : Vector3f::zero;
}
}

void OrthogonalizeTangent(const TangentInfo& sum, const Vector3f& normal, Vector4f& out)
{
    const Vector3d n(normal);
    const Vector3d& t = sum.tangent;
    const Vector3d& b = sum.binormal;

    // lt is the tangent's length after projection. It is reused both to normalise and as the
    // degeneracy test.
    const Vector3d tPrime = t - n * Vector3d::Dot(n, t);
    const double lt = Vector3d::Magnitude(tPrime);
    const Vector3d tHat = Vector3d::Normalize(tPrime, lt);

    // Only the size of the remainder depends on the lt factor: it serves for the sign and
    // for the degeneracy test alone.
    const Vector3d bPrime = b - n * Vector3d::Dot(n, b) - tHat * (Vector3d::Dot(b, tHat) * lt);
    const double lb = Vector3d::Magnitude(bPrime);

    Vector3f tangent, binormal;
    // Taken when the sum was zero (for example, only collinear-uv triangles touched the vertex) or
    // lay along the normal.
    if (lt <= 1e-6 || lb <= 1e-6)
    {
        AxisFrame(normal, tangent, binormal);
    }
    else
    {
        const Vector3d bHat = Vector3d::Normalize(bPrime, lb);
        tangent = Vector3f(static_cast<float>(tHat.x), static_cast<float>(tHat.y), static_cast<float>(tHat.z));
        binormal = Vector3f(static_cast<float>(bHat.x), static_cast<float>(bHat.y), static_cast<float>(bHat.z));
    }
    // A dot of exactly zero yields -1.
    out = Vector4f(tangent, Dot(binormal, Cross(normal, tangent)) > 0.0f ? 1.0f : -1.0f);
}
