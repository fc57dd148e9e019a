/*
 * Returns the one hook table, made on first call with every entry null.
 */
#include "runtime/gfxdevice/GfxRenderThreadHooks.h"

GfxRenderThreadHooks& GetGfxRenderThreadHooks()
{
    static GfxRenderThreadHooks s_Hooks;
    return s_Hooks;
}
