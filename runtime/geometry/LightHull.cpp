/*
 * Builds clipped convex hulls and bounding volumes for lights. A single-plane polygon clipper is
 * the shared step. CalcHullBounds clips a packed polygon list by one plane, projects what is left
 * and clamps x and y to [-1, 1]. CalculateFocusedLightHull clips six corner-box faces by the six
 * scene-box planes in turn, closing each cut with a cap polygon, then adds each survivor's
 * extrusion opposite the light to the scene boundary. The rest fit spheres around corner sets and
 * give a spot light's apex, base corners and enclosing sphere.
 */
#include "runtime/geometry/LightHull.h"

#include "runtime/geometry/Intersection.h"
#include "runtime/logging/LogAssert.h"

#include <cmath>

// One clipping step over each edge i→j. j is kept when inside, where distance ≥ 0 keeps on-plane
// points, and a crossing is inserted when the edge changes side. Crossings are also appended to
// cutPoints at cutCount, which is never reset here, so calls accumulate. Example: distances +1,
// +1, -1 give v1, the crossing on v1v2, the crossing on v2v0, then v0.
bool ClipPolysByPlane(std::uint8_t vertexCount, const Vector3f* vertices, const Plane& plane,
                      std::uint8_t& outVertexCount, Vector3f* outVertices, std::uint8_t& cutCount, Vector3f* cutPoints)
{
    // Fewer than three vertices is no polygon; cutCount is left unchanged.
    if (vertexCount <= 2)
    {
        outVertexCount = 0;
        return false;
    }
    int emitted = 0;
    for (int i = 0; i < vertexCount; ++i)
    {
        const int j = i + 1 == vertexCount ? 0 : i + 1;
        const bool insideI = !(plane.GetDistanceToPoint(vertices[i]) < 0.0f);
        const bool insideJ = !(plane.GetDistanceToPoint(vertices[j]) < 0.0f);
        if (insideI && insideJ)
        {
            outVertices[emitted++] = vertices[j];
        }
        else if (insideI != insideJ)
        {
            Vector3f crossing;
            // Only a crossing that IntersectSegmentPlane finds is emitted; j is still kept when
            // inside.
            if (IntersectSegmentPlane(vertices[i], vertices[j], plane, crossing))
            {
                outVertices[emitted++] = crossing;
                cutPoints[cutCount++] = crossing;
            }
            if (insideJ)
                outVertices[emitted++] = vertices[j];
        }
    }
    outVertexCount = static_cast<std::uint8_t>(emitted);
    return emitted != 0;
}

// Polygons are packed back to back in vertices, with their sizes in vertexCounts, and the clipped
// ones are gathered into one list. bounds is extended, not reset, so the caller seeds it.
void CalcHullBounds(const Vector3f* vertices, const std::uint8_t* vertexCounts, std::uint8_t polygonCount,
                    const Plane& clipPlane, const Matrix4x4f& projection, MinMaxAABB& bounds)
{
    Vector3f clipped[kHullBoundsMaxVertices];
    Vector3f cuts[kHullBoundsMaxVertices];
    std::uint8_t cutCount = 0;
    int clippedCount = 0;
    const Vector3f* in = vertices;
    if (polygonCount > kHullBoundsMaxPolygons)
        AssertString("CalcHullBounds: light hull exceeds the working buffers");
    for (int p = 0; p < polygonCount && p < kHullBoundsMaxPolygons; ++p)
    {
        const std::uint8_t n = vertexCounts[p];
        // A clip emits at most two points per edge; stop rather than overrun the buffers.
        if (clippedCount + 2 * n > kHullBoundsMaxVertices || cutCount + n > kHullBoundsMaxVertices)
        {
            AssertString("CalcHullBounds: light hull exceeds the working buffers");
            break;
        }
        std::uint8_t outCount = 0;
        ClipPolysByPlane(n, in, clipPlane, outCount, clipped + clippedCount, cutCount, cuts);
        clippedCount += outCount;
        in += n;
    }
    for (int i = 0; i < clippedCount; ++i)
    {
        const Vector4f h = projection.MultiplyVector4(Vector4f(clipped[i], 1.0f));
        // Perspective divide; a w near zero maps to the origin instead of dividing.
        const Vector3f p = std::fabs(h.w) > 0.0000001f ? Vector3f(h.x, h.y, h.z) / h.w : Vector3f::zero;
        bounds.Encapsulate(p);
    }
    // Only x and y are clamped to [-1, 1]; z keeps its projected range.
    bounds.m_Min.x = bounds.m_Min.x < -1.0f ? -1.0f : bounds.m_Min.x;
    bounds.m_Min.y = bounds.m_Min.y < -1.0f ? -1.0f : bounds.m_Min.y;
    bounds.m_Max.x = bounds.m_Max.x > 1.0f ? 1.0f : bounds.m_Max.x;
    bounds.m_Max.y = bounds.m_Max.y > 1.0f ? 1.0f : bounds.m_Max.y;
}

namespace
{
// One pass's polygon list.
struct HullPolygons
{
    // All polygons' vertices back to back; counts[i] is the size of polygon i.
    Vector3f vertices[kFocusedHullMaxVertices];
    std::uint8_t counts[kFocusedHullMaxPolygons];
    int polygonCount = 0;
    int vertexCount = 0;
};
} // namespace

void CalculateFocusedLightHull(const Vector3f p[8], const Vector3f& lightDirection, const MinMaxAABB& scene,
                               dynamic_array<Vector3f>& out)
{
    // The six planes face into the scene box, so a point inside has non-negative distance to each;
    // the first keeps y ≥ min.y.
    const Plane planes[6] = {
        Plane(0.0f, 1.0f, 0.0f, -scene.m_Min.y), Plane(0.0f, -1.0f, 0.0f, scene.m_Max.y),
        Plane(1.0f, 0.0f, 0.0f, -scene.m_Min.x), Plane(-1.0f, 0.0f, 0.0f, scene.m_Max.x),
        Plane(0.0f, 0.0f, 1.0f, -scene.m_Min.z), Plane(0.0f, 0.0f, -1.0f, scene.m_Max.z),
    };
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};

    // Ping-pong buffers: each pass reads current, writes next, then swaps them.
    HullPolygons buffers[2];
    HullPolygons* current = &buffers[0];
    HullPolygons* next = &buffers[1];
    for (const auto& face : kFaces)
    {
        for (int k = 0; k < 4; ++k)
            current->vertices[current->vertexCount++] = p[face[k]];
        current->counts[current->polygonCount++] = 4;
    }

    Vector3f cuts[kFocusedHullMaxVertices];
    int producedVertices = 0;
    for (int pass = 0; pass < 6 && current->polygonCount > 0; ++pass)
    {
        next->polygonCount = 0;
        next->vertexCount = 0;
        std::uint8_t cutCount = 0;
        const Vector3f* in = current->vertices;
        bool overflow = false;
        for (int i = 0; i < current->polygonCount; ++i)
        {
            const std::uint8_t n = current->counts[i];
            // Each polygon needs room for up to 2n clipped points, n more cuts in the 8-bit
            // cutCount, and two polygon slots, its own and a cap.
            if (next->vertexCount + 2 * n > kFocusedHullMaxVertices || cutCount + n > 255 ||
                next->polygonCount + 2 > kFocusedHullMaxPolygons)
            {
                overflow = true;
                break;
            }
            std::uint8_t outCount = 0;
            if (ClipPolysByPlane(n, in, planes[pass], outCount, next->vertices + next->vertexCount, cutCount, cuts))
            {
                next->counts[next->polygonCount++] = outCount;
                next->vertexCount += outCount;
                producedVertices += outCount;
            }
            in += n;
        }
        if (overflow)
            AssertString("CalculateFocusedLightHull: hull exceeds the working buffers");
        // A pass's cuts become one extra polygon closing the hole on that plane, so later passes
        // clip a closed surface. The last pass adds no cap, since each cut point is already a
        // vertex of a clipped polygon.
        if (pass < 5 && cutCount > 0 && next->polygonCount > 0 && next->vertexCount + cutCount <= kFocusedHullMaxVertices)
        {
            for (int i = 0; i < cutCount; ++i)
                next->vertices[next->vertexCount + i] = cuts[i];
            next->vertexCount += cutCount;
            next->counts[next->polygonCount++] = cutCount;
        }
        std::swap(current, next);
    }
    // Nothing survived the clipping, and out is left unchanged.
    if (current->polygonCount == 0)
        return;

    // Each final vertex yields at most two outputs, and all of them were counted in
    // producedVertices.
    out.reserve(out.size() + 2 * static_cast<std::size_t>(producedVertices));
    const Vector3f& L = lightDirection;
    // Each vertex is kept, plus the point where the line from it opposite lightDirection leaves
    // the scene box. Example: v = (0,5,0), L = (0,1,0), scene y in [-10, 10]: the y slab gives
    // [-5, 15], entry stays 0 and exit is 15, so (0,-10,0) is added.
    for (int i = 0; i < current->vertexCount; ++i)
    {
        const Vector3f& v = current->vertices[i];
        out.push_back(v);
        float entry = 0.0f;
        float exit = 1e30f;
        bool hit = true;
        for (int axis = 2; axis >= 0 && hit; --axis)
        {
            const float l = L[axis];
            // A near-zero component never leaves that slab, so the vertex itself must lie inside
            // it.
            if (std::fabs(l) <= 1e-10f)
            {
                hit = scene.m_Min[axis] <= v[axis] && v[axis] <= scene.m_Max[axis];
                continue;
            }
            // t0 and t1 are where v − L·t meets this axis's min and max planes.
            float t0 = (v[axis] - scene.m_Min[axis]) / l;
            float t1 = (scene.m_Max[axis] - v[axis]) / (-l);
            if (t0 > t1)
                std::swap(t0, t1);
            if (t0 > entry)
                entry = t0;
            if (t1 < exit)
                exit = t1;
            hit = !(entry > exit);
        }
        if (hit)
            out.push_back(v - L * exit);
    }
}

// Tries the sphere with c–d as diameter, then with a–b as diameter, taking the first that holds
// the other pair; otherwise it uses the sphere through all four points.
void CalculateBoundingSphereFromFrustumPoints(const Vector3f p[8], Vector3f& outCenter, float& outRadius)
{
    const Vector3f& a = p[0];
    const Vector3f& b = p[3];
    const Vector3f& c = p[5];
    const Vector3f& d = p[7];

    Vector3f center = (c + d) * 0.5f;
    float r2 = SqrMagnitude(c - center);
    if (SqrMagnitude(a - center) <= r2 && SqrMagnitude(b - center) <= r2)
    {
        outCenter = center;
        outRadius = std::sqrt(r2);
        return;
    }
    center = (a + b) * 0.5f;
    r2 = SqrMagnitude(a - center);
    if (SqrMagnitude(c - center) <= r2 && SqrMagnitude(d - center) <= r2)
    {
        outCenter = center;
        outRadius = std::sqrt(r2);
        return;
    }
    const Vector3f four[4] = {a, b, c, d};
    CalculateSphereFrom4Points(four, outCenter, outRadius);
}

// Each point satisfies |p|² = 2c·p + (r² − |c|²), a linear system in 2c and r² − |c|² solved by
// Cramer's rule over the common denominator d11.
void CalculateSphereFrom4Points(const Vector3f q[4], Vector3f& outCenter, float& outRadius)
{
    // Rows built from each point; the matrices are filled by column, which leaves the
    // determinants unchanged.
    float sq[4];
    for (int i = 0; i < 4; ++i)
        sq[i] = SqrMagnitude(q[i]);
    auto det = [&](auto column0, auto column1, auto column2, auto column3) {
        Matrix4x4f m;
        for (int i = 0; i < 4; ++i)
        {
            m.Get(i, 0) = column0(i);
            m.Get(i, 1) = column1(i);
            m.Get(i, 2) = column2(i);
            m.Get(i, 3) = column3(i);
        }
        return m.GetDeterminant();
    };
    auto x = [&](int i) { return q[i].x; };
    auto y = [&](int i) { return q[i].y; };
    auto z = [&](int i) { return q[i].z; };
    auto s = [&](int i) { return sq[i]; };
    auto one = [](int) { return 1.0f; };

    const float d11 = det(x, y, z, one);
    const float d12 = det(s, y, z, one);
    const float d13 = det(x, s, z, one);
    const float d14 = det(x, y, s, one);
    const float d15 = det(s, x, y, z);
    // The reciprocal and the products are taken in double.
    const double invD11 = 1.0 / static_cast<double>(d11);
    outCenter = Vector3f(static_cast<float>(0.5 * d12 * invD11), static_cast<float>(0.5 * d13 * invD11),
                         static_cast<float>(0.5 * d14 * invD11));
    // det(s, x, y, z) = −det(x, y, z, s), so r² − |c|² = −d15 / d11 and r² = |c|² − d15 / d11.
    outRadius = std::sqrt(SqrMagnitude(outCenter) - static_cast<float>(static_cast<double>(d15) * invD11));
}

void CalculateSpotLightBounds(float range, float cotanHalfSpotAngle, const Matrix4x4f& lightToWorld,
                              SpotLightBounds& outBounds)
{
    // s = range · tan(half angle), the base half width: range 10 with cotangent 1 puts the corners
    // at (±10, ±10, 10).
    const float s = range / cotanHalfSpotAngle;
    // The apex first, then the base corners (−,−), (+,−), (+,+), (−,+).
    outBounds.points[0] = lightToWorld.GetPosition();
    outBounds.points[1] = lightToWorld.MultiplyPoint3(Vector3f(-s, -s, range));
    outBounds.points[2] = lightToWorld.MultiplyPoint3(Vector3f(s, -s, range));
    outBounds.points[3] = lightToWorld.MultiplyPoint3(Vector3f(s, s, range));
    outBounds.points[4] = lightToWorld.MultiplyPoint3(Vector3f(-s, s, range));
}

void CalculateSpotLightMinSphere(float range, float cotanHalfSpotAngle, const Matrix4x4f& lightToWorld,
                                 Sphere& outSphere)
{
    const float baseRadius = range / cotanHalfSpotAngle;
    // The sphere passes through the apex and the base circle, with its centre on the axis. r² =
    // baseRadius² + (range − r)² gives r = (baseRadius² + range²) / (2·range); range 4 and base
    // radius 2 give 2.5.
    const float radius = (baseRadius * baseRadius + range * range) / (2.0f * range);
    // The offset runs along lightToWorld's z axis as returned, so scale in the matrix scales the
    // offset but not the radius.
    outSphere.m_Center = lightToWorld.GetPosition() + lightToWorld.GetAxisZ() * radius;
    outSphere.m_Radius = radius;
}
