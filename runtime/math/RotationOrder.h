#pragma once
// The six orders in which Euler rotations about the coordinate axes are applied. With
// column vectors the rotation applied first is the rightmost factor.

#include <cstdint>

namespace math
{
enum RotationOrder : std::int32_t
{
    kOrderXYZ = 0, // qz * qy * qx
    kOrderXZY = 1, // qy * qz * qx
    kOrderYZX = 2, // qx * qz * qy
    kOrderYXZ = 3, // qz * qx * qy
    kOrderZXY = 4, // qy * qx * qz: the engine's default
    kOrderZYX = 5, // qx * qy * qz
    kRotationOrderCount = 6,
    kRotationOrderDefault = kOrderZXY,
};

// Sign vectors of the vectorised Euler conversions, two per order.
struct RotationOrderSigns
{
    float x, y, z, w;
};
extern const RotationOrderSigns kRotationOrderLUT[12];
}
