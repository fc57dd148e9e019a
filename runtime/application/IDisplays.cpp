/*
 * Holds the one installed displays interface; it is null until set.
 */
#include "runtime/application/IDisplays.h"

namespace
{
IDisplays* s_Displays = nullptr;
} // namespace

IDisplays* GetIDisplays()
{
    return s_Displays;
}

void SetIDisplays(IDisplays* displays)
{
    s_Displays = displays;
}
