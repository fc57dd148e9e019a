/*
 * Defines the twelve sign vectors the header declares for the Euler conversions, two per rotation
 * order.
 */
#include "runtime/math/RotationOrder.h"

namespace math
{
constinit const RotationOrderSigns kRotationOrderLUT[12] = {
    {1, 1, 1, 1},  {-1, 1, -1, 1}, {1, 1, 1, 1},  {1, 1, -1, -1}, {1, -1, 1, 1},  {-1, 1, 1, 1},
    {1, 1, 1, 1},  {-1, 1, 1, -1}, {1, -1, 1, 1}, {1, 1, -1, 1},  {1, -1, 1, 1},  {1, 1, 1, -1},
};
}
