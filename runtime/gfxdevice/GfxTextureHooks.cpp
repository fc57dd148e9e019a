/*
 * Returns the one texture hook table, made on first call with null entries.
 */
#include "runtime/gfxdevice/GfxTextureHooks.h"

GfxTextureHooks& GetGfxTextureHooks()
{
    static GfxTextureHooks s_Hooks;
    return s_Hooks;
}
