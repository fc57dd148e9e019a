/*
 * Holds the one installed procedural-material system pointer, which stays null until a caller sets
 * it.
 */
#include "runtime/preloadmanager/SubstanceSystemStandIn.h"

namespace
{
SubstanceSystem* s_SubstanceSystem = nullptr;
}

SubstanceSystem* GetSubstanceSystemPtr()
{
    return s_SubstanceSystem;
}

void SetSubstanceSystemStandIn(SubstanceSystem* system)
{
    s_SubstanceSystem = system;
}
