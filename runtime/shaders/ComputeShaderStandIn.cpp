/*
 * Records what the graphics device asks of a compute shader instead of running it. The three
 * member setters append each call's arguments to the shader's lists, which keep every call in
 * order. Free functions in the unnamed namespace cast the hooked Object to ComputeShader and
 * forward to those setters. RegisterComputeShaderStandIn stores them in the device's hook table,
 * so it must run before any hook is called.
 */
#include "runtime/shaders/ComputeShaderStandIn.h"

#include "runtime/gfxdevice/GfxComputeShaderHooks.h"

#include <algorithm>
#include <cstring>

PLX_IMPLEMENT_CLASS(ComputeShader, 72, kClassNoFlags)

ComputeShader::ComputeShader(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_ValueParams(label), m_BufferParams(label), m_Dispatches(label)
{
}

void ComputeShader::SetValueParam(const Quellform::FastPropertyName& name, int size, const void* data)
{
    // The bytes start zeroed, so a null data pointer or a size of 0 or less records sixteen zero
    // bytes; a 20-byte value keeps bytes 0 to 15.
    ValueParam param = {name, size, {}};
    if (data != nullptr && size > 0)
        std::memcpy(param.bytes, data, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof(param.bytes)));
    m_ValueParams.push_back(param);
}

void ComputeShader::SetBufferParam(int kernel, const Quellform::FastPropertyName& name, ComputeBufferID buffer)
{
    m_BufferParams.push_back(BufferParam{kernel, name, buffer});
}

void ComputeShader::DispatchComputeShader(int kernel, int threadGroupsX, int threadGroupsY, int threadGroupsZ)
{
    m_Dispatches.push_back(Dispatch{kernel, {threadGroupsX, threadGroupsY, threadGroupsZ}});
}

namespace
{
ComputeShader& AsComputeShader(Object& shader)
{
    // No type check is made: every hook assumes the object it is given is a ComputeShader.
    return static_cast<ComputeShader&>(shader);
}

void SetValueParam(Object& shader, const Quellform::FastPropertyName& name, int size, const void* data)
{
    AsComputeShader(shader).SetValueParam(name, size, data);
}

void SetBufferParam(Object& shader, int kernel, const Quellform::FastPropertyName& name, ComputeBufferID buffer)
{
    AsComputeShader(shader).SetBufferParam(kernel, name, buffer);
}

void Dispatch(Object& shader, int kernel, int threadGroupsX, int threadGroupsY, int threadGroupsZ)
{
    AsComputeShader(shader).DispatchComputeShader(kernel, threadGroupsX, threadGroupsY, threadGroupsZ);
}
} // namespace

void RegisterComputeShaderStandIn()
{
    GfxComputeShaderHooks& hooks = GetGfxComputeShaderHooks();
    hooks.setValueParam = SetValueParam;
    hooks.setBufferParam = SetBufferParam;
    hooks.dispatch = Dispatch;
}
