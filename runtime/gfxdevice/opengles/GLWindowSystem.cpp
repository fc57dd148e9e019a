/*
 * Holds the window system pointer in one file-local variable; the getter and setter read and write
 * it without locking.
 */
#include "runtime/gfxdevice/opengles/GLWindowSystem.h"

namespace
{
IGLWindowSystem* s_WindowSystem = nullptr;
} // namespace

IGLWindowSystem* GetIGLWindowSystem()
{
    return s_WindowSystem;
}

void SetIGLWindowSystem(IGLWindowSystem* windowSystem)
{
    s_WindowSystem = windowSystem;
}
