#pragma once
// The compute shader operations that the device's compute skinning calls on the built-in
// skinning shader, which it finds through the built-in resources by its class name
// "ComputeShader": a value parameter of every kernel, a buffer parameter of one kernel and a
// dispatch. The shader runtime (runtime/shaders) sets them at the engine start; main thread.
// Left null, nothing is skinned on the GPU.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"

class Object;

struct GfxComputeShaderHooks
{
    void (*setValueParam)(Object& shader, const Quellform::FastPropertyName& name, int size,
                          const void* data) = nullptr;
    void (*setBufferParam)(Object& shader, int kernel, const Quellform::FastPropertyName& name,
                           ComputeBufferID buffer) = nullptr;
    void (*dispatch)(Object& shader, int kernel, int threadGroupsX, int threadGroupsY, int threadGroupsZ) = nullptr;
};

GfxComputeShaderHooks& GetGfxComputeShaderHooks();
