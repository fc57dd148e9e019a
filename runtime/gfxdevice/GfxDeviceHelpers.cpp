/*
 * Maps a shader-requirements bit set to an approximate shader level and its shader-model number,
 * and computes the centred, aspect-preserving rectangle for drawing content into a target.
 */
#include "runtime/gfxdevice/GfxDeviceHelpers.h"

#include "runtime/gfxdevice/GfxDeviceTypes.h"

namespace
{
const int kShaderTargetToShaderModelNumber[8] = {20, 25, 30, 35, 40, 45, 46, 50};

bool HasAll(ShaderRequirements mask, ShaderRequirements bits)
{
    return (mask & bits) == bits;
}
} // namespace

int GetApproximateShaderTargetLevelFromRequirementsMask(ShaderRequirements mask)
{
    // Example: a mask of 0 stays at -1 through every test and is reported as level 2; a mask of 1
    // gives level 0.
    int level = (mask & 1) ? 0 : -1;
    // The last full set that matches wins.
    if (HasAll(mask, 0x21))
        level = 1;
    if (HasAll(mask, 0xE3))
        level = 2;
    if (HasAll(mask, 0xFF7))
        level = 3;
    if (HasAll(mask, 0x1FF7))
        level = 4;
    if (HasAll(mask, 0x3DFF7))
        level = 7;

    if (level <= 3 && HasAll(mask, 0xCFF7))
        level = 5;
    if (level <= 6 && HasAll(mask, 0x31FF7))
        level = 6;
    // Example: 0x24000 alone fails every full set above and lands directly on level 7.
    if (level <= 6 && HasAll(mask, 0x24000))
        level = 7;
    else
    {
        // Single features raise the level one step at a time.
        if (level <= 1 && (mask & 0x10))
            level = 2;
        if (level <= 2 && (mask & (0x400 | 0x800)))
            level = 3;
        if (level <= 3 && (mask & 0x1000))
            level = 4;
        if (level <= 4 && (mask & 0x4000))
            level = 5;
        if (level <= 5 && (mask & 0x20000))
            level = 6;
        if (level <= 6 && (mask & 0x40000))
            level = 7;
    }
    return level == -1 ? 2 : level;
}

int GetShaderModelNumericValueFromRequirementsMask(ShaderRequirements requirements)
{
    return kShaderTargetToShaderModelNumber[GetApproximateShaderTargetLevelFromRequirementsMask(requirements)];
}

RectInt GetDrawRect(int contentWidth, int contentHeight, int targetWidth, int targetHeight)
{
    // Widened to 64 bits so the cross products of two ints cannot overflow.
    const std::int64_t cw = contentWidth;
    const std::int64_t ch = contentHeight;
    const std::int64_t tw = targetWidth;
    const std::int64_t th = targetHeight;
    std::int64_t width;
    std::int64_t height;
    // Example: 1920x1080 into 1000x1000 compares 1,920,000 with 1,080,000, which is not smaller,
    // so the width is 1000 and the height 1080*1000/1920 = 562, placed at (0, 219).
    if (cw * th < ch * tw)
    {
        width = ch != 0 ? cw * th / ch : 0;
        height = th;
    }
    else
    {
        width = tw;
        // Content without width has no aspect to keep: nothing is drawn.
        height = cw != 0 ? ch * tw / cw : 0;
    }
    return RectInt(static_cast<int>((tw - width) / 2), static_cast<int>((th - height) / 2), static_cast<int>(width),
                   static_cast<int>(height));
}
