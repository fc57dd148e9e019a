#pragma once
// The outline shape of 2D colliders and of sprite tiling: a list of paths, each a closed
// list of points (the last connects back to the first). Every path takes the polygon's
// memory label; the path list always grows to exactly the requested count. Not shared: one
// collider or one tiling job owns a polygon.

#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Vector2f.h"

#include <cstddef>
#include <cstdint>

class Polygon2D
{
public:
    typedef dynamic_array<Vector2f> TPath;
    typedef dynamic_array<TPath> TPaths;

    explicit Polygon2D(MemLabelId label = kMemDefault) : m_Paths(label) {}

    MemLabelId GetMemoryLabel() const { return m_Paths.get_memory_label(); }
    std::size_t GetPathCount() const { return m_Paths.size(); }
    const TPath& GetPath(std::size_t index) const { return m_Paths[index]; }
    const TPaths& GetPaths() const { return m_Paths; }
    // Points of every path together.
    std::size_t GetTotalPointCount() const;

    // Exactly one path holding a copy of the points.
    void SetPoints(const Vector2f* points, std::size_t count);
    // New paths are empty; removed paths release their points; kept ones keep theirs.
    void SetPathCount(int count);
    // Replaces the points of one path; index 0 on a polygon without paths creates it. An
    // index out of range logs an error and changes nothing.
    void SetPath(int index, const TPath& points);
    // The sprite's stored physics shape or, without one, its traced outline, moved by offset.
    // A template so that the geometry needs nothing of the sprite asset, whose subsystem
    // lies above it: the sprite class brings GetPhysicsShape and GenerateOutline.
    template <class SpriteType>
    void GenerateFrom(const SpriteType& sprite, const Vector2f& offset, float detail, std::uint8_t alphaTolerance,
                      bool holeDetection)
    {
        m_Paths.clear();
        const auto& shape = sprite.GetPhysicsShape();
        if (!shape.empty())
            AssignPaths(shape);
        else
        {
            TPaths outline(kMemTempAlloc);
            sprite.GenerateOutline(detail, alphaTolerance, holeDetection, outline, 0);
            AssignPaths(outline);
        }
        Offset(offset);
    }
    // One path of sides points on the ellipse of the given radii around offset, starting
    // straight above it and going counter-clockwise. A negative count gives an empty path.
    void GenerateNSidedPolygon(int sides, const Vector2f& radius, const Vector2f& offset);
    // Points with a non-finite coordinate become (0, 0).
    void CheckConsistency();
    // One path with (-1, -1), (1, -1), (1, 1), (-1, 1) appended to its points.
    Polygon2D& Default();

    void CopyFrom(const Polygon2D& other);
    // Nearest point of all paths (ties keep the first); false without points.
    bool GetNearestPoint(const Vector2f& point, int& outPathIndex, int& outPointIndex, float& outDistance) const;
    // Nearest edge of all paths, closing each path when closed is set; false without edges.
    bool GetNearestEdge(const Vector2f& point, int& outPathIndex, int& outEdgeStart, int& outEdgeEnd,
                        float& outDistance, bool closed) const;

private:
    // Exactly the given paths, copied.
    void AssignPaths(const TPaths& paths);
    void Offset(const Vector2f& offset);

    TPaths m_Paths;
};
