#pragma once
// Stand-in for the compute shader runtime's kernel description: what a back end writes when
// it reflects a compute program (ResolveComputeProgramResources) and what the shader then
// binds and sets per dispatch. Only the fields the back ends fill are here; replaced, with
// the same names, when compute shaders land.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/FastPropertyName.h"

#include <cstdint>

// A value parameter: name, type (0 float, 1 int, other unsigned), GL location (or byte offset
// inside its constant buffer), array size and its dimensions.
struct ComputeShaderParam
{
    Quellform::FastPropertyName name;
    std::int32_t type = 0;
    std::int32_t offset = -1;
    std::int32_t arraySize = 0;
    std::int32_t rowCount = 1;
    std::int32_t colCount = 1;
};

// A constant buffer the kernels of a shader share by name.
struct ComputeShaderCB
{
    Quellform::FastPropertyName name;
    std::int32_t byteSize = 0;
    dynamic_array<ComputeShaderParam> params;
};

// A named binding of a kernel: constant buffer, texture, buffer or image.
struct ComputeShaderResource
{
    Quellform::FastPropertyName name;
    std::int32_t bindPoint = -1;
    // Textures: the sampler unit (-1 none) and the sampler's packed state (-1 none).
    std::int32_t samplerBindPoint = -1;
    std::int32_t samplerExtra = -1;
};

struct ComputeShaderKernel
{
    dynamic_array<ComputeShaderResource> cbs;
    dynamic_array<ComputeShaderResource> textures;
    dynamic_array<ComputeShaderResource> inBuffers;
    // Random-write images, and beside each the bind point the back end found (-1 until a
    // re-resolve updated it).
    dynamic_array<ComputeShaderResource> outBuffers;
    dynamic_array<std::int32_t> outBufferBindPoints;
    std::uint32_t threadGroupSize[3] = {1, 1, 1};
};
