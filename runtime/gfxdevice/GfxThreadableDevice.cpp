/*
 * Rejects main-thread shader setting on every back end: the call only logs an error and binds no
 * shaders.
 */
#include "runtime/gfxdevice/GfxThreadableDevice.h"

#include "runtime/logging/LogAssert.h"

void GfxThreadableDevice::SetShadersMainThread(const Quellform::SubPrograms&, const ShaderPropertySheet*,
                                               const ShaderPropertySheet*)
{
    ErrorString("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead");
}
