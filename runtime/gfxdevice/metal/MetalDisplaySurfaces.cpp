/*
 * Keeps the installed display-surfaces object in one file-local pointer; the getter returns
 * whatever the setter last stored.
 */
#include "runtime/gfxdevice/metal/MetalDisplaySurfaces.h"

namespace
{
IMetalDisplaySurfaces* s_Surfaces = nullptr;
} // namespace

IMetalDisplaySurfaces* GetIMetalDisplaySurfaces()
{
    return s_Surfaces;
}

void SetIMetalDisplaySurfaces(IMetalDisplaySurfaces* surfaces)
{
    s_Surfaces = surfaces;
}
