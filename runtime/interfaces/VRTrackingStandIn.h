#pragma once
// Stand-in for the tracking state of the VR device layer, which tracked-device input
// records carry unchanged: 80 bytes the VR input fills. Replaced when the VR device layer
// lands; the name stays.

#include <cstdint>

struct TrackingEventData
{
    std::uint8_t bytes[80];
};
static_assert(sizeof(TrackingEventData) == 80, "the VR layer's tracking state is 80 bytes");
