#pragma once
// The base of every back end. A back end can run behind the render thread, where it gets
// its shaders through SetShadersThreadable (the client prepares the parameter buffers on the
// main thread) and its creation notice through OnDeviceCreated; SetShadersMainThread is
// therefore refused.

#include "runtime/gfxdevice/GfxDevice.h"

class GfxThreadableDevice : public GfxDevice
{
public:
    explicit GfxThreadableDevice(MemLabelId label) : GfxDevice(label) {}

    // Logs "Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead".
    void SetShadersMainThread(const Quellform::SubPrograms& programs, const ShaderPropertySheet* localProperties,
                              const ShaderPropertySheet* globalProperties) override;

    // Appended to the virtual table after the base's operations.
    virtual void OnDeviceCreated(bool callingFromRenderThread) {}
    virtual void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** parameters,
                                      const std::uint8_t* const* parameterBuffers)
    {
    }
};
