/*
 * Editing and querying of a 2D polygon made of several point paths. Paths are point arrays under
 * the polygon's memory label, and setters copy incoming points before storing them. The
 * nearest-point and nearest-edge queries scan every path and keep the first best match, because
 * only a strictly smaller distance replaces it.
 */
#include "runtime/geometry/Polygon2D.h"

#include "runtime/logging/LogAssert.h"

#include <cmath>
#include <limits>

std::size_t Polygon2D::GetTotalPointCount() const
{
    std::size_t total = 0;
    for (const TPath& path : m_Paths)
        total += path.size();
    return total;
}

void Polygon2D::SetPoints(const Vector2f* points, std::size_t count)
{
    // Copied first: the points may belong to one of this polygon's own paths.
    TPath copy(GetMemoryLabel());
    copy.assign(points, points + count);
    m_Paths.resize_initialized(1, kExactResize);
    m_Paths[0].swap(copy);
}

void Polygon2D::SetPathCount(int count)
{
    // A negative count clears the list, and shrinking drops the trailing paths.
    m_Paths.resize_initialized(count > 0 ? static_cast<std::size_t>(count) : 0, kExactResize);
}

void Polygon2D::SetPath(int index, const TPath& points)
{
    // A negative index is rejected before any copy. Index 0 on a polygon with no paths creates
    // that first path, while any other index past the end logs the same error and leaves the paths
    // unchanged.
    if (index < 0)
    {
        DebugStringToFile("Failed setting path. Index is out of bounds.", 0, "", 27, kLogFlagError);
        return;
    }
    TPath copy(GetMemoryLabel());
    copy.assign(points.begin(), points.end());
    if (index == 0 && m_Paths.empty())
        m_Paths.resize_initialized(1, kExactResize);
    if (static_cast<std::size_t>(index) >= m_Paths.size())
    {
        DebugStringToFile("Failed setting path. Index is out of bounds.", 0, "", 27, kLogFlagError);
        return;
    }
    m_Paths[index].swap(copy);
}

void Polygon2D::AssignPaths(const TPaths& paths)
{
    // Paths past the new count are dropped, and each kept path is overwritten rather than appended
    // to.
    m_Paths.resize_initialized(paths.size(), kExactResize);
    for (std::size_t i = 0; i < paths.size(); ++i)
        m_Paths[i].assign(paths[i].begin(), paths[i].end());
}

void Polygon2D::Offset(const Vector2f& offset)
{
    // A zero offset skips the walk over every point.
    if (offset.x != 0.0f || offset.y != 0.0f)
    {
        for (TPath& path : m_Paths)
        {
            for (Vector2f& p : path)
                p += offset;
        }
    }
}

void Polygon2D::GenerateNSidedPolygon(int sides, const Vector2f& radius, const Vector2f& offset)
{
    m_Paths.clear();
    m_Paths.resize_initialized(1, kExactResize);
    // A non-positive side count leaves a single empty path.
    const int count = sides > 0 ? sides : 0;
    TPath& path = m_Paths[0];
    path.resize_uninitialized(static_cast<std::size_t>(count), kExactResize);
    if (count == 0)
        return;
    const float step = 6.2831855f / static_cast<float>(count);
    float angle = 0.0f;
    for (int k = 0; k < count; ++k)
    {
        // The first vertex sits at offset + (0, radius.y) and the angle grows each step. Four
        // sides with radius (1, 1) and no offset give roughly (0, 1), (-1, 0), (0, -1), (1, 0),
        // which is counter-clockwise, with x and y scaled separately.
        path[k] = Vector2f(offset.x - std::sin(angle) * radius.x, offset.y + std::cos(angle) * radius.y);
        angle += step;
    }
}

void Polygon2D::CheckConsistency()
{
    for (TPath& path : m_Paths)
    {
        for (Vector2f& p : path)
        {
            // Any NaN or infinite coordinate sends the whole point to the origin, and the path
            // keeps its length.
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                p = Vector2f::zero;
        }
    }
}

Polygon2D& Polygon2D::Default()
{
    // Trims the list to one path and appends the four corners of the square from (-1, -1) to (1,
    // 1) counter-clockwise; the polygon is returned so that calls can chain.
    m_Paths.resize_initialized(1, kExactResize);
    TPath& path = m_Paths[0];
    path.reserve(4);
    path.push_back(Vector2f(-1.0f, -1.0f));
    path.push_back(Vector2f(1.0f, -1.0f));
    path.push_back(Vector2f(1.0f, 1.0f));
    path.push_back(Vector2f(-1.0f, 1.0f));
    return *this;
}

void Polygon2D::CopyFrom(const Polygon2D& other)
{
    // Copying onto itself does nothing, and an empty source clears every path.
    if (&other == this)
        return;
    if (other.m_Paths.empty())
    {
        m_Paths.clear();
        return;
    }
    m_Paths.resize_initialized(other.m_Paths.size(), kExactResize);
    for (std::size_t i = 0; i < other.m_Paths.size(); ++i)
        m_Paths[i].assign(other.m_Paths[i].begin(), other.m_Paths[i].end());
}

bool Polygon2D::GetNearestPoint(const Vector2f& point, int& outPathIndex, int& outPointIndex, float& outDistance) const
{
    float best = std::numeric_limits<float>::infinity();
    bool found = false;
    for (std::size_t i = 0; i < m_Paths.size(); ++i)
    {
        const TPath& path = m_Paths[i];
        for (std::size_t j = 0; j < path.size(); ++j)
        {
            const float distance = Magnitude(path[j] - point);
            // The first point always replaces the infinite start; after that only a strictly
            // closer one does, so ties keep the lower path and point index. With no points the
            // outputs stay untouched and false is returned.
            if (!found || distance < best)
            {
                best = distance;
                outPathIndex = static_cast<int>(i);
                outPointIndex = static_cast<int>(j);
                found = true;
            }
        }
    }
    if (found)
        outDistance = best;
    return found;
}

bool Polygon2D::GetNearestEdge(const Vector2f& point, int& outPathIndex, int& outEdgeStart, int& outEdgeEnd,
                               float& outDistance, bool closed) const
{
    float best = std::numeric_limits<float>::infinity();
    bool found = false;
    for (std::size_t i = 0; i < m_Paths.size(); ++i)
    {
        const TPath& path = m_Paths[i];
        const std::size_t n = path.size();
        // A closed path adds the edge from its last point back to the first. Three points give
        // edges 0-1, 1-2 and 2-0 when closed, but only the first two when open. A closed single
        // point yields one edge from the point to itself.
        const std::size_t edgeCount = closed ? n : (n > 0 ? n - 1 : 0);
        for (std::size_t j = 0; j < edgeCount; ++j)
        {
            const Vector2f& a = path[j];
            const Vector2f& b = path[(j + 1) % n];
            Vector2f direction = b - a;
            const float length = Magnitude(direction);
            Vector2f closest = a;
            // An edge shorter than 0.00001 measures to its start point; otherwise the projection
            // of the point is clamped to the segment before measuring.
            if (length > 0.00001f)
            {
                direction /= length;
                float t = Dot(point - a, direction);
                t = t < 0.0f ? 0.0f : (t > length ? length : t);
                closest = a + direction * t;
            }
            const float distance = Magnitude(point - closest);
            if (!found || distance < best)
            {
                best = distance;
                outPathIndex = static_cast<int>(i);
                outEdgeStart = static_cast<int>(j);
                outEdgeEnd = static_cast<int>((j + 1) % n);
                found = true;
            }
        }
    }
    if (found)
        outDistance = best;
    return found;
}
