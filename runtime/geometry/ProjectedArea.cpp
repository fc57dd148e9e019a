/*
 * Computes areas of triangles and boxes, both as they are and after projection, and clips polygons
 * against a plane. For a box, the eight corners are first brought to 2D: either by dropping z, or
 * by scaling x and y by the radial factor that RadialScale computes from the corner's distance to
 * the origin. ProjectedFacesArea then adds up the shoelace areas of the six faces listed in
 * kBoxFaces. The clipper puts each vertex into one of three classes in a first pass, then walks
 * the edges to emit the kept vertices and the crossings.
 */
#include "runtime/geometry/ProjectedArea.h"

#include <cmath>

float TriangleArea3D(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return 0.5f * Magnitude(Cross(b - a, c - a));
}

float SignedTriangleArea2D(const Vector2f& a, const Vector2f& b, const Vector2f& c)
{
    // Shoelace area in trapezoid form. For a = (0, 0), b = (1, 0), c = (0, 1): (0 + 1) * (0 - 1) +
    // 0 * 1 + (0 + 1) * 0 = -1, which halved gives -0.5.
    return 0.5f * ((b.y + c.y) * (c.x - b.x) + (b.y + a.y) * (b.x - a.x) + (a.y + c.y) * (a.x - c.x));
}

float SignedTriangleArea2D(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    // z is dropped, so this is the area of the triangle's shadow on the xy plane.
    return SignedTriangleArea2D(Vector2f(a.x, a.y), Vector2f(b.x, b.y), Vector2f(c.x, c.y));
}

namespace
{
// Faces as corner rings, corners in axis-bit order.
constexpr int kBoxFaces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};

// For the convex box of an AABB under the xy projection, each outline point lies under one front
// and one back face. The sum is therefore twice the outline's area, and faces seen edge-on add
// zero.
float ProjectedFacesArea(const Vector2f p[8])
{
    float sum = 0.0f;
    for (const auto& face : kBoxFaces)
    {
        float twiceArea = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            const Vector2f& u = p[face[k]];
            // The mask wraps k = 3 back to corner 0, which closes the ring.
            const Vector2f& v = p[face[(k + 1) & 3]];
            twiceArea += u.x * v.y - v.x * u.y;
        }
        // The absolute value is taken because the projected rings come out with either winding.
        sum += std::fabs(0.5f * twiceArea);
    }
    return sum;
}

struct RadialScale
{
    float a, b, c;
    float operator()(const Vector3f& p) const { return c / (Magnitude(p) * a + b); }
};

// Computed in double and narrowed only at the end; far must differ from near, or range is zero.
// Example: fov 90, near 1, far 3, size 2 gives a = 2, b = 3, c = 1, so a point at distance 1 is
// scaled by 1 / (2 + 3) = 0.2.
RadialScale MakeRadialScale(float fov, float nearDistance, float farDistance, float size)
{
    const double range = static_cast<double>(farDistance) - nearDistance;
    const double a = (static_cast<double>(farDistance) + nearDistance) / range;
    const double b = 2.0 * nearDistance * farDistance / range;
    // Degrees to radians; c is half the size times cot(fov / 2).
    const double c = 0.5 * size / std::tan(static_cast<double>(fov) * 0.5 * 3.14159265358979323846 / 180.0);
    return RadialScale{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)};
}

// Each corner gets its own factor, so corners nearer the origin are spread further before the
// faces are summed.
float BoxAreaRadial(const Vector3f corners[8], const RadialScale& scale)
{
    Vector2f p[8];
    for (int i = 0; i < 8; ++i)
    {
        const float s = scale(corners[i]);
        p[i] = Vector2f(corners[i].x * s, corners[i].y * s);
    }
    return ProjectedFacesArea(p);
}

float TriangleAreaRadial(const Vector3f v[3], const RadialScale& scale)
{
    Vector2f p[3];
    for (int i = 0; i < 3; ++i)
    {
        const float s = scale(v[i]);
        p[i] = Vector2f(v[i].x * s, v[i].y * s);
    }
    // The absolute value drops the winding.
    return std::fabs(SignedTriangleArea2D(p[0], p[1], p[2]));
}
} // namespace

float CalculateProjectedBoxArea2D(const Vector3f corners[8])
{
    Vector2f p[8];
    for (int i = 0; i < 8; ++i)
        p[i] = Vector2f(corners[i].x, corners[i].y);
    return ProjectedFacesArea(p);
}

float CalculateBoxAreaRadialFrustum(const Vector3f corners[8], float fov, float nearDistance, float farDistance,
                                    float size)
{
    return BoxAreaRadial(corners, MakeRadialScale(fov, nearDistance, farDistance, size));
}

float CalculateBoxAreaRadialFrustum2(const Vector3f corners[8], float a, float b, float c)
{
    return BoxAreaRadial(corners, RadialScale{a, b, c});
}

float CalculateTriangleAreaRadialFrustum(const Vector3f vertices[3], float fov, float nearDistance, float farDistance,
                                         float size)
{
    return TriangleAreaRadial(vertices, MakeRadialScale(fov, nearDistance, farDistance, size));
}

float CalculateTriangleAreaRadialFrustum2(const Vector3f vertices[3], float a, float b, float c)
{
    return TriangleAreaRadial(vertices, RadialScale{a, b, c});
}

float CalculateTriangleAreaRotationless(const Vector3f v[3], float fov, float b, float c,
                                        const Vector3f& viewerPosition)
{
    // The cross product is twice the area in length, so dividing the dot product by 2 * area *
    // distance gives the cosine between normal and view direction.
    const Vector3f normal = Cross(v[1] - v[0], v[2] - v[0]);
    const float area = 0.5f * Magnitude(normal);
    const Vector3f toTriangle = (v[0] + v[1] + v[2]) / 3.0f - viewerPosition;
    const float distance = Magnitude(toTriangle);
    // A degenerate triangle, or a viewer at the centroid, returns 0 before either value is divided
    // by.
    if (area == 0.0f || distance == 0.0f)
        return 0.0f;
    const float cosTheta = Dot(normal, toTriangle) / (2.0f * area * distance);
    const float halfFovSin = std::sin(Deg2Rad(fov) * 0.5f);
    // Example: area 1, distance 2, fov 90, facing the viewer: 1 * 0.5 * b * c * 1 / 2 = 0.25 * b *
    // c.
    return area * halfFovSin * halfFovSin * b * c * std::fabs(cosTheta) / distance;
}

int ClipPolygonAgainstPlane(int count, const Vector3f* vertices, const Plane& plane, std::int8_t* scratch,
                            Vector3f* outVertices)
{
    bool anyOutside = false;
    bool anyInside = false;
    for (int i = 0; i < count; ++i)
    {
        const float d = plane.GetDistanceToPoint(vertices[i]);
        // 1 is inside, -1 outside, 0 within the band. A polygon lying wholly in the band therefore
        // has nothing outside and is copied unchanged.
        scratch[i] = d > 0.001f ? 1 : (d < -0.001f ? -1 : 0);
        anyOutside |= scratch[i] < 0;
        anyInside |= scratch[i] > 0;
    }
    if (!anyOutside)
    {
        for (int i = 0; i < count; ++i)
            outVertices[i] = vertices[i];
        return count;
    }
    if (!anyInside)
        return 0;

    int emitted = 0;
    // The walk starts with the closing edge from the last vertex to the first.
    int previous = count - 1;
    for (int i = 0; i < count; previous = i++)
    {
        // The product is negative only for strict opposite sides. An edge with an end in the band
        // gets no crossing; that end vertex is kept instead.
        if (scratch[previous] * scratch[i] < 0)
        {
            const Vector3f& a = vertices[previous];
            const Vector3f& b = vertices[i];
            const float da = plane.GetDistanceToPoint(a);
            const float db = plane.GetDistanceToPoint(b);
            // The signs differ and each |d| exceeds 0.001, so the divisor is nonzero and t lies in
            // (0, 1). Example: da = 2, db = -1 puts the point 2/3 of the way from a to b.
            outVertices[emitted++] = a + (b - a) * (da / (da - db));
        }
        // Each vertex adds at most a crossing and itself, which is where the 2 * count bound comes
        // from.
        if (scratch[i] >= 0)
            outVertices[emitted++] = vertices[i];
    }
    return emitted;
}
