/*
 * Reads the active colour space through one atomic function pointer, and converts single channels
 * between sRGB-encoded and linear values with the piecewise sRGB curve, continued by plain 2.2
 * powers above 1.
 */
#include "runtime/math/ColorSpaceConversion.h"

#include <atomic>
#include <cmath>

namespace
{
// Null until SetActiveColorSpaceQuery runs; the release store paired with the acquire load lets
// another thread call the query once it sees the pointer.
std::atomic<ActiveColorSpaceQuery> s_ActiveColorSpaceQuery{nullptr};
}

ColorSpace GetActiveColorSpace()
{
    const ActiveColorSpaceQuery query = s_ActiveColorSpaceQuery.load(std::memory_order_acquire);
    return query != nullptr ? query() : kUninitializedColorSpace;
}

void SetActiveColorSpaceQuery(ActiveColorSpaceQuery query)
{
    s_ActiveColorSpaceQuery.store(query, std::memory_order_release);
}

float GammaToLinearSpace(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return std::pow((value + 0.055f) / 1.055f, 2.4f);
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, 2.2f);
}

float LinearToGammaSpace(float value)
{
    if (value <= 0.0f)
        return 0.0f;
    if (value <= 0.0031308f)
        return value * 12.92f;
    if (value < 1.0f)
        return 1.055f * std::pow(value, 0.41666669f) - 0.055f;
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, 0.45454547f);
}
