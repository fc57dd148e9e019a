#pragma once
// What culling and the level-of-detail managers know of a camera beside its matrices: its
// culling mask, its instance ID (which names the camera's per-manager LOD records) and
// whether it culls its own intermediate renderers alone. Laid out as the managed culling
// parameters carry it, 16 bytes.

#include <cstdint>

struct CoreCameraValues
{
    // Part of the managed record; the engine neither writes nor reads it.
    std::uint32_t reserved = 0;
    std::uint32_t cullingMask = 0;
    std::int32_t cameraInstanceID = 0;
    std::int32_t renderImmediateObjects = 0;
};
static_assert(sizeof(CoreCameraValues) == 16, "the managed record's layout");
