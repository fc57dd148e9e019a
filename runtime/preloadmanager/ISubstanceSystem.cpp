/*
 * Keeps the installed procedural-material system in a file-level pointer that starts out null.
 */
#include "runtime/preloadmanager/ISubstanceSystem.h"

namespace
{
ISubstanceSystem* s_System = nullptr;
} // namespace

ISubstanceSystem* GetSubstanceSystemPtr()
{
    return s_System;
}

void SetSubstanceSystem(ISubstanceSystem* system)
{
    s_System = system;
}
