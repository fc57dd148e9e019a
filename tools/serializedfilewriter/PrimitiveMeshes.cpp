// The built-in shapes the writer can put into a description's meshes (the primitives of the
// built-in resources and the sample game): unit-sized, centred at the origin, with normals,
// tangents and one set of texture coordinates; triangles are clockwise seen from outside.
#include "tools/serializedfilewriter/MeshDescription.h"

#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector3f.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.14159265358979323846f;

// Collects vertices and triangles into the one sub-mesh of the geometry it wraps. Triangle indices
// must refer to vertices already added. Finish must run last, because it derives tangents from the
// final triangles.
class Builder
{
public:
    explicit Builder(MeshGeometry& geometry) : m_Geometry(geometry)
    {
        // The geometry is reset completely, so anything the caller put in it is discarded.
        m_Geometry = MeshGeometry();
        m_Geometry.subMeshes.resize(1);
    }
    std::uint32_t Vertex(const Vector3f& position, const Vector3f& normal, const Vector2f& uv)
    {
        // Indices count from zero in the order vertices are added; for example, the fifth call
        // returns 4. Tangents are left for Finish to fill.
        const std::uint32_t index = static_cast<std::uint32_t>(m_Geometry.positions.size() / 3);
        m_Geometry.positions.insert(m_Geometry.positions.end(), {position.x, position.y, position.z});
        m_Geometry.normals.insert(m_Geometry.normals.end(), {normal.x, normal.y, normal.z});
        m_Geometry.uv[0].insert(m_Geometry.uv[0].end(), {uv.x, uv.y});
        return index;
    }
    // Skips triangles without area; turns the others clockwise seen along their normals.
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        const Vector3f pa = Position(a), pb = Position(b), pc = Position(c);
        // The winding is chosen by comparing the face's cross product with the summed vertex
        // normals. When the two agree, b and c are swapped. A triangle whose squared cross product
        // is under 1e-12 is dropped; for example, half of each pole quad of a sphere, whose ring
        // collapses to a point.
        const Vector3f face = Cross(pb - pa, pc - pa);
        if (SqrMagnitude(face) < 1e-12f)
            return;
        const Vector3f normal = Normal(a) + Normal(b) + Normal(c);
        std::vector<std::uint32_t>& indices = m_Geometry.subMeshes[0].indices;
        if (Dot(face, normal) > 0)
            indices.insert(indices.end(), {a, c, b});
        else
            indices.insert(indices.end(), {a, b, c});
    }
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
    {
        // The quad is split along the a-c diagonal, and each half gets its own winding check, so
        // the corners only need to go round the quad in either direction.
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // Per-vertex tangents from the texture coordinates, made orthogonal to the normals, with
    // the handedness in w.
    void Finish()
    {
        const std::size_t count = m_Geometry.positions.size() / 3;
        std::vector<Vector3f> tangents(count, Vector3f(0, 0, 0)), bitangents(count, Vector3f(0, 0, 0));
        const std::vector<std::uint32_t>& indices = m_Geometry.subMeshes[0].indices;
        // Each triangle's tangent and bitangent come from solving its edge vectors against its UV
        // differences. A triangle whose UV determinant is near zero contributes nothing; for
        // example, one whose three UVs coincide.
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        {
            const std::uint32_t i[3] = {indices[t], indices[t + 1], indices[t + 2]};
            const Vector3f e1 = Position(i[1]) - Position(i[0]), e2 = Position(i[2]) - Position(i[0]);
            const Vector2f d1 = UV(i[1]) - UV(i[0]), d2 = UV(i[2]) - UV(i[0]);
            const float det = d1.x * d2.y - d2.x * d1.y;
            if (std::fabs(det) < 1e-12f)
                continue;
            const Vector3f sdir = (e1 * d2.y - e2 * d1.y) / det;
            const Vector3f tdir = (e2 * d1.x - e1 * d2.x) / det;
            for (std::uint32_t v : i)
            {
                tangents[v] += sdir;
                bitangents[v] += tdir;
            }
        }
        m_Geometry.tangents.resize(count * 4);
        for (std::size_t v = 0; v < count; ++v)
        {
            const Vector3f n = Normal(static_cast<std::uint32_t>(v));
            Vector3f t = tangents[v] - n * Dot(n, tangents[v]);
            // The summed tangent is made orthogonal to the normal. Where nothing is left, a
            // perpendicular is made from the x axis, or from the y axis when the normal lies near
            // x.
            if (SqrMagnitude(t) < 1e-12f)
                t = std::fabs(n.x) < 0.9f ? Normalize(Cross(n, Vector3f(1, 0, 0))) : Normalize(Cross(n, Vector3f(0, 1, 0)));
            else
                t = Normalize(t);
            // w is -1 where the summed bitangents point against n × t, which happens where the
            // texture mapping is mirrored.
            const float w = Dot(Cross(n, t), bitangents[v]) < 0 ? -1.0f : 1.0f;
            std::memcpy(&m_Geometry.tangents[4 * v], &t, 12);
            m_Geometry.tangents[4 * v + 3] = w;
        }
    }

private:
    Vector3f Position(std::uint32_t v) const
    {
        return Vector3f(m_Geometry.positions[3 * v], m_Geometry.positions[3 * v + 1], m_Geometry.positions[3 * v + 2]);
    }
    Vector3f Normal(std::uint32_t v) const
    {
        return Vector3f(m_Geometry.normals[3 * v], m_Geometry.normals[3 * v + 1], m_Geometry.normals[3 * v + 2]);
    }
    Vector2f UV(std::uint32_t v) const { return Vector2f(m_Geometry.uv[0][2 * v], m_Geometry.uv[0][2 * v + 1]); }

    MeshGeometry& m_Geometry;
};

// Each of the six faces gets four vertices of its own, so normals and UVs stay per face: 24
// vertices and 12 triangles in all. Faces come in pairs along x, y and z, positive first; for
// example, face 3 has n = (0,-1,0) and t = (0,0,1).
void MakeCube(Builder& builder)
{
    const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    for (int face = 0; face < 6; ++face)
    {
        const Vector3f n = axes[face / 2] * (face % 2 == 0 ? 1.0f : -1.0f);
        const Vector3f t = axes[(face / 2 + 1) % 3];
        const Vector3f b = Cross(n, t);
        const Vector3f c = n * 0.5f;
        const std::uint32_t v0 = builder.Vertex(c - t * 0.5f - b * 0.5f, n, Vector2f(0, 0));
        const std::uint32_t v1 = builder.Vertex(c - t * 0.5f + b * 0.5f, n, Vector2f(0, 1));
        const std::uint32_t v2 = builder.Vertex(c + t * 0.5f + b * 0.5f, n, Vector2f(1, 1));
        const std::uint32_t v3 = builder.Vertex(c + t * 0.5f - b * 0.5f, n, Vector2f(1, 0));
        builder.Quad(v0, v1, v2, v3);
    }
}

// Rows of rings from the top (row 0) to the bottom; a row's ring sits at height y with
// radius r and normals along (sin a, ny, ...) as the callback gives them.
struct Ring
{
    float y;
    float radius;
    Vector3f normalScale; // the normal is (cos phi * x, y, sin phi * z) of this
    // The texture v coordinate shared by every vertex of the ring.
    float v;
};

// Each ring gets segments + 1 vertices, the last repeating the first position at u = 1 so the
// texture seam has its own vertices. Consecutive rings are joined by quads. With 24 segments and R
// rings this gives 25R vertices and at most 48(R - 1) triangles.
void MakeRings(Builder& builder, const std::vector<Ring>& rings, int segments)
{
    std::vector<std::uint32_t> previous, current;
    for (const Ring& ring : rings)
    {
        current.clear();
        for (int j = 0; j <= segments; ++j)
        {
            const float phi = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
            const float c = std::cos(phi), s = std::sin(phi);
            const Vector3f position(c * ring.radius, ring.y, s * ring.radius);
            const Vector3f normal =
                Normalize(Vector3f(c * ring.normalScale.x, ring.normalScale.y, s * ring.normalScale.z));
            current.push_back(builder.Vertex(position, normal, Vector2f(static_cast<float>(j) / segments, ring.v)));
        }
        if (!previous.empty())
            for (int j = 0; j < segments; ++j)
                builder.Quad(previous[j], current[j], current[j + 1], previous[j + 1]);
        previous = current;
    }
}

// Builds rows + 1 rings from theta 0 at the top to pi at the bottom. Upper-half rings shift by
// yOffsetTop and lower ones by yOffsetBottom. When the offsets differ, an extra middle ring at the
// bottom offset forms a straight side. Example for the capsule, with 16 rows and height 2: ring 8
// sits at y = 0.5 with v 0.25, and the extra ring sits at y = -0.5 with v 0.75.
void MakeSphere(Builder& builder, float yOffsetTop, float yOffsetBottom, int rows, float height)
{
    std::vector<Ring> rings;
    for (int i = 0; i <= rows; ++i)
    {
        const float theta = kPi * static_cast<float>(i) / static_cast<float>(rows);
        const float offset = i * 2 <= rows ? yOffsetTop : yOffsetBottom;
        const float y = 0.5f * std::cos(theta) + offset;
        // A normal scale of (sin theta, cos theta, sin theta) gives the unit sphere normal. The
        // extra ring uses (1, 0, 1), a horizontal normal, like a cylinder's side.
        rings.push_back(Ring{y, 0.5f * std::sin(theta), Vector3f(std::sin(theta), std::cos(theta), std::sin(theta)),
                             1.0f - (y + height * 0.5f) / height});
        if (i * 2 == rows && yOffsetTop != yOffsetBottom)
            rings.push_back(Ring{0.5f * std::cos(theta) + yOffsetBottom, 0.5f, Vector3f(1, 0, 1),
                                 1.0f - (yOffsetBottom + height * 0.5f) / height});
    }
    MakeRings(builder, rings, 24);
}

void MakeCylinder(Builder& builder)
{
    // The side is two rings at y = ±1 with horizontal normals. Each cap adds a centre vertex and a
    // separate 25-vertex rim carrying the cap's normal, so caps and side share no vertices.
    MakeRings(builder, {Ring{1, 0.5f, Vector3f(1, 0, 1), 0}, Ring{-1, 0.5f, Vector3f(1, 0, 1), 1}}, 24);
    for (float side : {1.0f, -1.0f})
    {
        const std::uint32_t centre = builder.Vertex(Vector3f(0, side, 0), Vector3f(0, side, 0), Vector2f(0.5f, 0.5f));
        std::vector<std::uint32_t> ring;
        for (int j = 0; j <= 24; ++j)
        {
            const float phi = 2 * kPi * static_cast<float>(j) / 24.0f;
            ring.push_back(builder.Vertex(Vector3f(0.5f * std::cos(phi), side, 0.5f * std::sin(phi)),
                                          Vector3f(0, side, 0),
                                          Vector2f(0.5f + 0.5f * std::cos(phi), 0.5f + 0.5f * std::sin(phi))));
        }
        for (int j = 0; j < 24; ++j)
            builder.Triangle(centre, ring[j], ring[j + 1]);
    }
}

// Builds (cells + 1)² vertices in rows of cells + 1. The plane, with 10 cells over 10 units, gets
// 121 vertices and 200 triangles; the quad gets 4 and 2. facingUp lays the grid in the xz plane
// with normal +y; otherwise it lies in the xy plane facing -z.
void MakeGrid(Builder& builder, int cells, float size, bool facingUp)
{
    std::vector<std::uint32_t> vertices;
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j <= cells; ++j)
        {
            const float u = static_cast<float>(j) / cells, v = static_cast<float>(i) / cells;
            const Vector3f position = facingUp ? Vector3f((u - 0.5f) * size, 0, (v - 0.5f) * size)
                                               : Vector3f((u - 0.5f) * size, (v - 0.5f) * size, 0);
            vertices.push_back(builder.Vertex(position, facingUp ? Vector3f(0, 1, 0) : Vector3f(0, 0, -1), Vector2f(u, v)));
        }
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
        {
            // a is the cell's corner at row i and column j. a + cells + 1 is the next row, a +
            // cells + 2 is the next row one column on, and a + 1 is the next column.
            const int a = i * (cells + 1) + j;
            builder.Quad(vertices[a], vertices[a + cells + 1], vertices[a + cells + 2], vertices[a + 1]);
        }
}

void IcosahedronCorners(std::vector<Vector3f>& corners, std::vector<std::uint32_t>& faces)
{
    // t is the golden ratio. The twelve corners come from three orthogonal golden rectangles,
    // normalised onto the unit sphere, and faces lists 20 triangles as triples of corner indices.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const float raw[12][3] = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                              {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    for (const auto& p : raw)
        corners.push_back(Normalize(Vector3f(p[0], p[1], p[2])));
    faces = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
             3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
}

Vector2f SphericalUV(const Vector3f& direction)
{
    // u comes from the longitude atan2(z, x) and v from the latitude. For example, (1, 0, 0) maps
    // to (0.5, 0.5) and (0, 1, 0) maps to v = 1.
    return Vector2f(0.5f + std::atan2(direction.z, direction.x) / (2 * kPi), 0.5f + std::asin(direction.y) / kPi);
}

// Flat shaded: each face gets three vertices of its own, with the face normal and a fixed UV
// triangle, giving 60 vertices on a radius of 0.5.
void MakeIcosahedron(Builder& builder)
{
    std::vector<Vector3f> corners;
    std::vector<std::uint32_t> faces;
    IcosahedronCorners(corners, faces);
    for (std::size_t f = 0; f < faces.size(); f += 3)
    {
        const Vector3f a = corners[faces[f]], b = corners[faces[f + 1]], c = corners[faces[f + 2]];
        const Vector3f normal = Normalize(a + b + c);
        builder.Triangle(builder.Vertex(a * 0.5f, normal, Vector2f(0, 0)),
                         builder.Vertex(b * 0.5f, normal, Vector2f(1, 0)),
                         builder.Vertex(c * 0.5f, normal, Vector2f(0.5f, 1)));
    }
}

void MakeIcosphere(Builder& builder)
{
    std::vector<Vector3f> corners;
    std::vector<std::uint32_t> faces;
    IcosahedronCorners(corners, faces);
    // Two rounds of splitting each triangle into four, going from 20 to 80 to 320 faces. Midpoints
    // are appended per triangle, giving 12 + 60 + 240 = 312 corners, each placed at half its unit
    // direction and using that direction as its normal.
    for (int level = 0; level < 2; ++level)
    {
        std::vector<std::uint32_t> finer;
        for (std::size_t f = 0; f < faces.size(); f += 3)
        {
            std::uint32_t mid[3];
            for (int e = 0; e < 3; ++e)
            {
                corners.push_back(Normalize(corners[faces[f + e]] + corners[faces[f + (e + 1) % 3]]));
                mid[e] = static_cast<std::uint32_t>(corners.size() - 1);
            }
            // Triangle ABC, with m0 on AB, m1 on BC and m2 on CA, becomes three corner triangles
            // and the middle triangle m0 m1 m2.
            finer.insert(finer.end(), {faces[f], mid[0], mid[2], faces[f + 1], mid[1], mid[0], faces[f + 2], mid[2],
                                       mid[1], mid[0], mid[1], mid[2]});
        }
        faces = finer;
    }
    std::vector<std::uint32_t> vertices;
    for (const Vector3f& corner : corners)
        vertices.push_back(builder.Vertex(corner * 0.5f, corner, SphericalUV(corner)));
    for (std::size_t f = 0; f < faces.size(); f += 3)
        builder.Triangle(vertices[faces[f]], vertices[faces[f + 1]], vertices[faces[f + 2]]);
}

void MakePyramid(Builder& builder)
{
    const Vector3f apex(0, 0.5f, 0);
    const Vector3f base[4] = {Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(0.5f, -0.5f, -0.5f), Vector3f(0.5f, -0.5f, 0.5f),
                              Vector3f(-0.5f, -0.5f, 0.5f)};
    for (int side = 0; side < 4; ++side)
    {
        const Vector3f a = base[side], b = base[(side + 1) % 4];
        // Negated so the normal points out of the side. For the first side it is (0, 0.5, -1),
        // normalised.
        const Vector3f normal = Normalize(Cross(b - a, apex - a)) * -1.0f;
        builder.Triangle(builder.Vertex(a, normal, Vector2f(0, 0)), builder.Vertex(b, normal, Vector2f(1, 0)),
                         builder.Vertex(apex, normal, Vector2f(0.5f, 1)));
    }
    std::uint32_t corners[4];
    // The base quad faces down, with UVs taken from x and z. The pyramid has 16 vertices and 6
    // triangles in all.
    for (int i = 0; i < 4; ++i)
        corners[i] = builder.Vertex(base[i], Vector3f(0, -1, 0), Vector2f(base[i].x + 0.5f, base[i].z + 0.5f));
    builder.Quad(corners[0], corners[1], corners[2], corners[3]);
}
} // namespace

bool MakePrimitiveGeometry(const core::string& name, MeshGeometry& geometry)
{
    // The Builder is made before the name is checked, so an unknown name still leaves the geometry
    // reset to an empty mesh with one empty sub-mesh.
    Builder builder(geometry);
    // The sphere uses 16 rows of 24 segments: 17 rings of 25 vertices each, 425 in all.
    if (name == "cube")
        MakeCube(builder);
    else if (name == "sphere")
        MakeSphere(builder, 0, 0, 16, 1.0f);
    else if (name == "capsule")
        MakeSphere(builder, 0.5f, -0.5f, 16, 2.0f);
    else if (name == "cylinder")
        MakeCylinder(builder);
    else if (name == "plane")
        MakeGrid(builder, 10, 10.0f, true);
    else if (name == "quad")
        MakeGrid(builder, 1, 1.0f, false);
    else if (name == "icosahedron")
        MakeIcosahedron(builder);
    else if (name == "icosphere")
        MakeIcosphere(builder);
    else if (name == "pyramid")
        MakePyramid(builder);
    else
        return false;
    // Tangents are derived only here, once every triangle of the shape exists.
    builder.Finish();
    return true;
}
