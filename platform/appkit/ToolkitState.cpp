/*
 * Holds the input state the window layer reports in one static record: setters store the latest
 * modifiers and pointer position, getters answer from it, and pointer reports accumulate motion
 * that ToolkitGetLastPointerDelta drains.
 */
#include "platform/appkit/ToolkitState.h"

#include <cmath>

namespace
{
struct State
{
    std::uint32_t currentModifiers = 0;
    std::uint32_t hidModifiers = 0;
    float pointerX = 0;
    float pointerY = 0;
    bool pointerKnown = false;
    std::int32_t deltaX = 0;
    std::int32_t deltaY = 0;
};
State s_State;
} // namespace

std::uint32_t ToolkitGetCurrentModifierFlags()
{
    return s_State.currentModifiers;
}

std::uint32_t ToolkitGetHIDStateModifierFlags()
{
    return s_State.hidModifiers;
}

void ToolkitSetModifierFlags(std::uint32_t currentFlags, std::uint32_t hidStateFlags)
{
    s_State.currentModifiers = currentFlags;
    s_State.hidModifiers = hidStateFlags;
}

void ToolkitGetGlobalPointerLocation(float& x, float& y)
{
    x = s_State.pointerX;
    y = s_State.pointerY;
}

void ToolkitSetGlobalPointerLocation(float x, float y)
{
    // The first report after start or reset only records the position; later ones add the rounded
    // change: from 100.4 to 103.6 adds lround(3.2) = 3.
    if (s_State.pointerKnown)
        ToolkitAddPointerDelta(static_cast<std::int32_t>(std::lround(x - s_State.pointerX)),
                               static_cast<std::int32_t>(std::lround(y - s_State.pointerY)));
    s_State.pointerX = x;
    s_State.pointerY = y;
    s_State.pointerKnown = true;
}

void ToolkitGetLastPointerDelta(std::int32_t& deltaX, std::int32_t& deltaY)
{
    deltaX = s_State.deltaX;
    deltaY = s_State.deltaY;
    // Zeroed on reading, so each motion is handed out once.
    s_State.deltaX = 0;
    s_State.deltaY = 0;
}

void ToolkitAddPointerDelta(std::int32_t deltaX, std::int32_t deltaY)
{
    s_State.deltaX += deltaX;
    s_State.deltaY += deltaY;
}

void ToolkitResetState()
{
    // Also forgets the pointer position, so the next report does not count as motion.
    s_State = State();
}
