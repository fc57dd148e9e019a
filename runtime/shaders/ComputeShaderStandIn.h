#pragma once
// Stand-in for the compute shader asset of the shader runtime: the registered class (so the
// built-in resources find "internalskinning.compute" and data files load it) with the
// operations the graphics device calls through its compute shader hooks
// (runtime/gfxdevice/GfxComputeShaderHooks.h). Without the shader runtime nothing is compiled
// or dispatched: the shader keeps what it was last given, which tests read. Replaced when
// shaders and materials land; the name, base and registration stay.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"

#include <cstdint>

class ComputeShader : public NamedObject
{
    PLX_DECLARE_OBJECT(ComputeShader, NamedObject)
public:
    ComputeShader(MemLabelId label, ObjectCreationMode mode);

    // A value parameter of every kernel; values of more than 16 bytes keep their first 16.
    virtual void SetValueParam(const Quellform::FastPropertyName& name, int size, const void* data);
    virtual void SetBufferParam(int kernel, const Quellform::FastPropertyName& name, ComputeBufferID buffer);
    virtual void DispatchComputeShader(int kernel, int threadGroupsX, int threadGroupsY, int threadGroupsZ);

    struct ValueParam
    {
        Quellform::FastPropertyName name;
        std::int32_t size;
        std::uint8_t bytes[16];
    };
    struct BufferParam
    {
        std::int32_t kernel;
        Quellform::FastPropertyName name;
        ComputeBufferID buffer;
    };
    struct Dispatch
    {
        std::int32_t kernel;
        std::int32_t threadGroups[3];
    };
    // Since the shader was loaded, in the order given.
    dynamic_array<ValueParam> m_ValueParams;
    dynamic_array<BufferParam> m_BufferParams;
    dynamic_array<Dispatch> m_Dispatches;
};

// Sets the device's compute shader hooks to this class's operations (the engine start, before
// the device is made).
void RegisterComputeShaderStandIn();
