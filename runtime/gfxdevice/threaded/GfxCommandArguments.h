#pragma once
// The argument records that the client writes and the worker reads back for the commands
// whose arguments travel as one block: one definition, so both sides lay them out alike.

#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/gfxdevice/GeometryJobData.h"
#include "runtime/gfxdevice/MeshServicesStandIn.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Matrix4x4f.h"

#include <cstdint>

class GfxBuffer;
class VertexDeclaration;
struct GPUSkinPoseBuffer;

struct ClearArguments
{
    std::uint32_t flags;
    ColorRGBAf color;
    float depth;
    std::uint32_t stencil;
};
static_assert(sizeof(ClearArguments) == 28);

struct PresentArguments
{
    std::uint8_t signalPresent;
    std::uint8_t unused[3];
    std::int32_t presentArgument;
};
static_assert(sizeof(PresentArguments) == 8);

// ---- Buffers, draws and geometry (records at alignment 8; unused bytes stay unwritten) ----

struct UpdateBufferArguments
{
    GfxBuffer* buffer;
    std::int32_t flags;
    std::int32_t hasData;
};
static_assert(sizeof(UpdateBufferArguments) == 16);

struct BufferWriteArguments
{
    GfxBuffer* buffer;
    std::uint64_t offset;
    std::uint64_t count;
};
static_assert(sizeof(BufferWriteArguments) == 24);

struct DrawBuffersArguments
{
    GfxBuffer* indexBuffer;
    std::int32_t indexStride;
    std::int32_t streamCount;
    std::int32_t rangeCount;
    std::uint32_t unused0;
    VertexDeclaration* declaration;
    std::uint32_t channels;
    std::uint32_t unused1;
};
static_assert(sizeof(DrawBuffersArguments) == 40);

struct DrawBuffersIndirectArguments
{
    GfxBuffer* indexBuffer;
    std::int32_t streamCount;
    std::uint32_t unused;
    VertexDeclaration* declaration;
    std::uint32_t channels;
    std::int32_t topology;
    std::uint32_t argsBuffer;
    std::uint32_t argsOffset;
};
static_assert(sizeof(DrawBuffersIndirectArguments) == 40);

struct ScheduleDynamicVBOGeometryJobsArguments
{
    DynamicVBOGeometryJobFunc* jobFunction;
    DynamicVBOGeometryJobCleanupFunc* cleanupFunction;
    DynamicVBOGeometryJobFenceFunc* fenceFunction;
    std::uint32_t jobCount;
    std::uint32_t unused0;
    DynamicVBOGeometryJobData* jobData;
    std::int32_t topology;
    std::uint32_t unused1;
    DynamicVBOChunkHandle chunk;
};
static_assert(sizeof(ScheduleDynamicVBOGeometryJobsArguments) == 72);

struct BeginDynamicBatchingArguments
{
    std::uint32_t shaderChannels;
    std::uint32_t batchChannels;
    std::uint32_t stride;
    std::uint32_t unused0;
    VertexDeclaration* declaration;
    std::uint64_t maxVertices;
    std::uint64_t maxIndices;
    std::int32_t topology;
    std::uint32_t unused1;
};
static_assert(sizeof(BeginDynamicBatchingArguments) == 48);

struct DynamicBatchMeshArguments
{
    Matrix4x4f matrix;
    VertexBufferData vertices;
    std::uint32_t firstVertex;
    std::uint32_t vertexCount;
    const std::uint16_t* indices;
    std::uint32_t indexCount;
    std::uint32_t flags;
    std::uint32_t defaultColor;
    std::uint32_t unused;
};
static_assert(sizeof(DynamicBatchMeshArguments) == 192);

struct SkinOnGPUArguments
{
    VertexStreamSource source;
    GfxBuffer* skinBuffer;
    GPUSkinPoseBuffer* poseBuffer;
    GfxBuffer* destBuffer;
    std::int32_t vertexCount;
    std::int32_t bonesPerVertex;
    std::uint32_t channels;
    std::uint8_t lastThisFrame;
    std::uint8_t unused[3];
};
static_assert(sizeof(SkinOnGPUArguments) == 56);

struct DynamicVBOReleaseArguments
{
    std::uint32_t vertexStride;
    std::uint32_t indexStride;
    std::uint32_t vertexCount;
    std::uint32_t indexCount;
    std::uint32_t topology;
    std::uint32_t unused;
    DynamicVBOChunkHandle chunk;
};
static_assert(sizeof(DynamicVBOReleaseArguments) == 48);

struct DynamicVBODrawArguments
{
    std::uint32_t wantedChannels;
    std::uint32_t availableChannels;
    VertexDeclaration* declaration;
    DynamicVBOChunkHandle chunk;
    std::int32_t paramCount;
    std::uint32_t unused;
};
static_assert(sizeof(DynamicVBODrawArguments) == 48);
static_assert(sizeof(DynamicVBO::DrawParams) == 24);

// ---- Compute ----------------------------------------------------------------------------

struct ResolveComputeProgramArguments
{
    void* program;
    void* kernel;
    void* constantBuffers;
    void* uniforms;
    std::uint8_t preResolved;
    std::uint8_t unused[7];
};
static_assert(sizeof(ResolveComputeProgramArguments) == 40);
