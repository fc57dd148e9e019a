#pragma once
// The OpenGL context levels the device tells apart, from OpenGL ES 2.0 to OpenGL 4.5 core,
// and the constant description of each: its version and the shader features it brings.
// Rules test levels by ranges: 1 to 4 are the ES levels, 5 to 12 the desktop core levels.

#include <cstdint>

enum GfxDeviceLevelGL : std::int32_t
{
    kGfxLevelUninitialized = 0,
    kGfxLevelES2 = 1,
    kGfxLevelES3 = 2,
    kGfxLevelES31 = 3,
    kGfxLevelES31AEP = 4,
    kGfxLevelCore32 = 5,
    kGfxLevelCore33 = 6,
    kGfxLevelCore40 = 7,
    kGfxLevelCore41 = 8,
    kGfxLevelCore42 = 9,
    kGfxLevelCore43 = 10,
    kGfxLevelCore44 = 11,
    kGfxLevelCore45 = 12,
    kGfxLevelFirst = kGfxLevelES2,
    kGfxLevelLast = kGfxLevelCore45,
};

namespace gl
{
struct LevelDesc
{
    std::int32_t major;
    std::int32_t minor;
    std::uint32_t featureMask; // ShaderRequirements of the level
};

// The row of a level from 1 to 12; null for any other value.
const LevelDesc* GetLevelDesc(GfxDeviceLevelGL level);

inline bool IsLevelES(GfxDeviceLevelGL level)
{
    return level >= kGfxLevelES2 && level <= kGfxLevelES31AEP;
}
inline bool IsLevelDesktop(GfxDeviceLevelGL level)
{
    return level >= kGfxLevelCore32 && level <= kGfxLevelCore45;
}
inline bool IsLevelBetween(GfxDeviceLevelGL level, int first, int last)
{
    return level >= first && level <= last;
}
} // namespace gl

// The level's name as the device's creation line shows it (each begins with a blank): the
// "(no extensions)" form while the command line holds "force-clamped"; " <OpenGL>" for 0
// and any value outside the table.
const char* GetGfxDeviceLevelString(GfxDeviceLevelGL level);
