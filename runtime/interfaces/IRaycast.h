#pragma once
// Ray and overlap queries of 3D physics that other modules (particles above all) use
// without linking the physics module; the physics module implements the interface and
// publishes it through SetRaycastInterface.

#include <cstddef>

class AABB;

class IRaycast
{
public:
    virtual ~IRaycast() = default;

    // Whether one of the count boxes overlaps one of four query boxes. The query boxes come
    // in column form: centres and extents hold x of the four boxes, then y, then z (12
    // floats each). Boxes are tested in order and the first overlap ends the test; boxes
    // that touch overlap. False for a count of 0. Lets the ray caster discard a batch of
    // particle queries early.
    static bool IntersectAny(const float* centres, const float* extents, const AABB* boxes, std::size_t count);
};
