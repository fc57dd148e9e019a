/*
 * Tests each box against the four column-packed query boxes one axis at a time. Two boxes overlap
 * when, on x, y and z alike, their centres lie no farther apart than the sum of their extents.
 */
#include "runtime/interfaces/IRaycast.h"

#include "runtime/geometry/AABB.h"

#include <cmath>

bool IRaycast::IntersectAny(const float* centres, const float* extents, const AABB* boxes, std::size_t count)
{
    for (std::size_t b = 0; b < count; ++b)
    {
        const Vector3f& centre = boxes[b].GetCenter();
        const Vector3f& extent = boxes[b].GetExtent();
        for (int lane = 0; lane < 4; ++lane)
        {
            // For example, a query box at x 10 with extent 1 and a box at x 12 with extent 1 give
            // |12 − 10| = 2 ≤ 2, so touching counts.
            if (std::fabs(centres[lane] - centre.x) <= extents[lane] + extent.x &&
                std::fabs(centres[4 + lane] - centre.y) <= extents[4 + lane] + extent.y &&
                std::fabs(centres[8 + lane] - centre.z) <= extents[8 + lane] + extent.z)
                return true;
        }
    }
    return false;
}
