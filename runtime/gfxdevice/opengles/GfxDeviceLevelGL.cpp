/*
 * Maps each OpenGL context level to its constant row (version and feature mask) and to the name
 * shown for it. Both tables are indexed by level minus one.
 */
#include "runtime/gfxdevice/opengles/GfxDeviceLevelGL.h"

#include "runtime/utilities/Argv.h"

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
    // Level 0 and anything outside 1 to 12 get null. For example, level 3 reads row 2, which is
    // version 3.1.
    if (level < kGfxLevelFirst || level > kGfxLevelLast)
        return nullptr;
    return &kLevels[level - 1];
}
} // namespace gl

// Uses the same level-minus-one indexing as GetLevelDesc, with a generic name for values outside
// the table.
const char* GetGfxDeviceLevelString(GfxDeviceLevelGL level)
{
    static const char* const kNames[kGfxLevelLast] = {
        " <OpenGL ES 2.0>", " <OpenGL ES 3.0>", " <OpenGL ES 3.1>", " <OpenGL ES 3.1 AEP>", " <OpenGL 3.2>",
        " <OpenGL 3.3>",    " <OpenGL 4.0>",    " <OpenGL 4.1>",    " <OpenGL 4.2>",        " <OpenGL 4.3>",
        " <OpenGL 4.4>",    " <OpenGL 4.5>",
    };
    static const char* const kClampedNames[kGfxLevelLast] = {
        " <OpenGL ES 2.0 (no extensions)>", " <OpenGL ES 3.0 (no extensions)>", " <OpenGL ES 3.1 (no extensions)>",
        " <OpenGL ES 3.1 AEP (no extensions)>", " <OpenGL 3.2 (no extensions)>", " <OpenGL 3.3 (no extensions)>",
        " <OpenGL 4.0 (no extensions)>", " <OpenGL 4.1 (no extensions)>", " <OpenGL 4.2 (no extensions)>",
        " <OpenGL 4.3 (no extensions)>", " <OpenGL 4.4 (no extensions)>", " <OpenGL 4.5 (no extensions)>",
    };
    if (level < kGfxLevelFirst || level > kGfxLevelLast)
        return " <OpenGL>";
    // The command-line switch is checked on every call, so the choice of table is never fixed at
    // first use.
    return HasARGV("force-clamped") ? kClampedNames[level - 1] : kNames[level - 1];
}
