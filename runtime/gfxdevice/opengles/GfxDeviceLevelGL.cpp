#include "runtime/gfxdevice/opengles/GfxDeviceLevelGL.h"

namespace gl
{
const LevelDesc* GetLevelDesc(GfxDeviceLevelGL level)
{
    // A constant table: initialised before any thread can ask, so no guard is needed.
    static constexpr LevelDesc kLevels[kGfxLevelLast] = {
        {2, 0, 0x000000E3u}, {3, 0, 0x00000FF7u}, {3, 1, 0x0000CFF7u}, {3, 1, 0x0000CFF7u},
        {3, 2, 0x00201FFFu}, {3, 3, 0x00201FFFu}, {4, 0, 0x00201FFFu}, {4, 1, 0x00233FFFu},
        {4, 2, 0x00233FFFu}, {4, 3, 0x0023FFFFu}, {4, 4, 0x0023FFFFu}, {4, 5, 0x0023FFFFu},
    };
    if (level < kGfxLevelFirst || level > kGfxLevelLast)
        return nullptr;
    return &kLevels[level - 1];
}
} // namespace gl
