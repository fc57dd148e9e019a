#pragma once
// The argument records that the client writes and the worker reads back for the commands
// whose arguments travel as one block: one definition, so both sides lay them out alike.

#include "runtime/math/ColorRGBAf.h"

#include <cstdint>

struct ClearArguments
{
    std::uint32_t flags;
    ColorRGBAf color;
    float depth;
    std::uint32_t stencil;
};
static_assert(sizeof(ClearArguments) == 28);

struct PresentArguments
{
    std::uint8_t signalPresent;
    std::uint8_t unused[3];
    std::int32_t presentArgument;
};
static_assert(sizeof(PresentArguments) == 8);
