#pragma once
// How lightmap indices move when scenes' lightmaps or GI systems are cut out of the merged
// tables: every index at or above the first index moves by the amount. Indices of 0xFFFE and
// above are markers (0xFFFF: no lightmap) and never move.

#include <cstdint>

struct RemapLightmapIndex
{
    std::uint32_t firstIndex;
    std::int32_t amount;

    // The remap that moves nothing.
    static constexpr RemapLightmapIndex NoMove() { return RemapLightmapIndex{0xFFFFFFFFu, 0}; }
    std::uint16_t Apply(std::uint16_t index) const
    {
        if (index >= 0xFFFE || index < firstIndex)
            return index;
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(index) + amount);
    }
};
