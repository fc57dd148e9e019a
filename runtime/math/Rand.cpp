/*
 * Holds the one scripting generator, seeded from std::time at static initialisation.
 */
#include "runtime/math/Rand.h"

#include <ctime>

namespace
{
Rand gScriptingRand(static_cast<std::uint32_t>(std::time(nullptr)));
}

Rand* GetScriptingRand()
{
    return &gScriptingRand;
}
