/*
 * Returns the one hook table, made on first call with every entry null.
 */
#include "runtime/gfxdevice/GfxFencePoolHooks.h"

GfxFencePoolHooks& GetGfxFencePoolHooks()
{
    static GfxFencePoolHooks s_Hooks;
    return s_Hooks;
}
