#pragma once
// The records that renderers hand to geometry jobs, which build vertices on job workers
// straight into mapped device buffers or into a chunk of the dynamic vertex buffer.

#include "runtime/jobs/JobFence.h"
#include "runtime/utilities/UniqueIDGenerator.h"

#include <cstdint>

class GfxBuffer;

// The head of each geometry job's own data, filled before the job runs. A pointer is null
// when its buffer is absent or could not be mapped; the job must test it.
struct GeometryJobData
{
    void* vertexWritePtr = nullptr;
    void* indexWritePtr = nullptr;
    std::uint32_t vertexWriteSize = 0;
    std::uint32_t indexWriteSize = 0;
};

// One geometry job: its fence id (from the device's id generator; the low 24 bits pick the
// task slot), its data and the buffer ranges it writes.
struct GeometryJobInstruction
{
    UniqueSmallID fenceID = 0;
    GeometryJobData* jobData = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    std::uint32_t vertexOffset = 0;
    std::uint32_t vertexSize = 0;
    GfxBuffer* indexBuffer = nullptr;
    std::uint32_t indexOffset = 0;
    std::uint32_t indexSize = 0;
};

// Where one dynamic-buffer job writes: the pointers are filled by the device (null when the
// chunk had no memory), the counts and strides by the caller (strides are never 0).
struct DynamicVBOJobChunk
{
    void* vertexData = nullptr;
    void* indexData = nullptr;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t vertexStride = 0;
    std::uint32_t indexStride = 0;
};

// The block every dynamic-buffer geometry job receives: one chunk record per job and the
// caller's own data.
struct DynamicVBOGeometryJobData
{
    DynamicVBOJobChunk* chunks = nullptr;
    void* userData = nullptr;
};

typedef void GeometryJobFunc(GeometryJobData* data);
typedef void DynamicVBOGeometryJobFunc(DynamicVBOGeometryJobData* data, unsigned jobIndex);
typedef void DynamicVBOGeometryJobCleanupFunc(DynamicVBOGeometryJobData* data);
typedef void DynamicVBOGeometryJobFenceFunc(const JobFence& fence);
