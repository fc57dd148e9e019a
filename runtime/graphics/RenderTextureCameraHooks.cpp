/*
 * Returns the one function-local static hook table, made on first use.
 */
#include "runtime/graphics/RenderTextureCameraHooks.h"

RenderTextureCameraHooks& GetRenderTextureCameraHooks()
{
    static RenderTextureCameraHooks s_Hooks;
    return s_Hooks;
}
