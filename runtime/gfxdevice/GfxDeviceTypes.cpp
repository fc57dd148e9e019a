#include "runtime/gfxdevice/GfxDeviceTypes.h"

// Maps a vertex or index count to the number of primitives its topology draws, and counts unknown
// topologies as points; for example, 10 quad indices give (10 / 2) & ~1 = 4.
std::uint32_t GetPrimitiveCount(std::uint32_t count, GfxPrimitiveType topology)
{
    switch (topology)
    {
    case kPrimitiveTriangles:
        return count / 3;
    case kPrimitiveTriangleStrip:
        return count > 2 ? count - 2 : 0;
    case kPrimitiveQuads:
        return (count / 2) & ~1u;
    case kPrimitiveLines:
        return count / 2;
    case kPrimitiveLineStrip:
        return count > 1 ? count - 1 : 0;
    case kPrimitivePoints:
    default:
        return count;
    }
}
