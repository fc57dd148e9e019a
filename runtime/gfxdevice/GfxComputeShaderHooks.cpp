#include "runtime/gfxdevice/GfxComputeShaderHooks.h"

// Returns the single process-wide hook table, which is built on first use.
GfxComputeShaderHooks& GetGfxComputeShaderHooks()
{
    static GfxComputeShaderHooks s_Hooks;
    return s_Hooks;
}
