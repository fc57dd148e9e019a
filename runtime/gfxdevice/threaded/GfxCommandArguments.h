/*
 * Defines the fixed argument records that pass between client and worker through the stream. A
 * static_assert pins each record's size, so a layout change breaks the build instead of shifting
 * what the worker reads. The sizes that hold pointers assume 8-byte pointers, and explicit unused
 * fields fill the gaps that alignment would otherwise leave as padding. Textures travel as 32-bit
 * values, while read-back records point into the waiting caller's memory.
 */
#pragma once
// The argument records that the client writes and the worker reads back for the commands
// whose arguments travel as one block: one definition, so both sides lay them out alike.

#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/gfxdevice/GeometryJobData.h"
#include "runtime/gfxdevice/VertexBufferData.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Matrix4x4f.h"

#include <cstdint>

class GfxBuffer;
class VertexDeclaration;
struct GPUSkinPoseBuffer;
class ImageReference;
class RenderSurfaceBase;

// No pointer or 64-bit field, so alignment 4 is enough; 28 bytes holds only while ColorRGBAf is
// sixteen bytes.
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
    // A byte rather than bool keeps its size fixed; the three unused bytes place presentArgument
    // at offset 4.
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
    // Offset and count are 64-bit, so the record is 24 bytes with no gap after the pointer.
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
    // Fills offsets 20 to 24 so declaration sits at 24; channels and unused1 then close the record
    // at 40.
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
    // The arguments buffer travels as a 32-bit value, so argsBuffer and argsOffset fill offsets 32
    // to 40 without any trailing field.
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
    // The chunk starts at 48, so the size of 72 holds only while DynamicVBOChunkHandle is 24
    // bytes; the release and draw records below depend on that same size.
    DynamicVBOChunkHandle chunk;
};
static_assert(sizeof(ScheduleDynamicVBOGeometryJobsArguments) == 72);

struct BeginDynamicBatchingArguments
{
    std::uint32_t shaderChannels;
    std::uint32_t batchChannels;
    std::uint32_t stride;
    // Aligns declaration to offset 24, after which the two 64-bit maxima need no further gap.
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
// This total also pins Matrix4x4f and VertexBufferData, so a change to either one fails here.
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
    // Rounds the record to 56 after the single flag byte, a multiple of its 8-byte alignment.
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
// DrawParams is pinned beside the draw record, whose paramCount it sits next to, so a change to
// its 24 bytes fails to compile here too.
static_assert(sizeof(DynamicVBO::DrawParams) == 24);

// ---- Compute ----------------------------------------------------------------------------

struct ResolveComputeProgramArguments
{
    void* program;
    void* kernel;
    void* constantBuffers;
    void* uniforms;
    std::uint8_t preResolved;
    // Rounds the four pointers and one flag byte to 40, a multiple of 8.
    std::uint8_t unused[7];
};
static_assert(sizeof(ResolveComputeProgramArguments) == 40);

// ---- Read-back: one block at alignment 8 each; the pointers name the caller's memory,
// which stays valid because the caller waits for the answer.
struct ScreenshotArguments
{
    std::int32_t left, bottom, width, height;
    std::uint8_t* destination;
    bool* result;
};
static_assert(sizeof(ScreenshotArguments) == 32);

struct ReadbackArguments
{
    ImageReference* image;
    std::int32_t left, bottom, width, height, destX, destY;
    // The six ints end at offset 32, so result follows with no gap.
    bool* result;
};
static_assert(sizeof(ReadbackArguments) == 40);

// Client records, or null.
struct GrabArguments
{
    RenderSurfaceBase* color;
    RenderSurfaceBase* depth;
    std::int32_t x, y, width, height;
};
static_assert(sizeof(GrabArguments) == 32);

// ---- Textures: the fixed record of each command; the pixel data follows as bulk data.
struct RegisterNativeTextureArguments
{
    std::uint32_t texture;
    std::uint32_t unused0;
    // A 64-bit integer, not a pointer, so the record keeps its 24 bytes whatever the native
    // handle's type; unused0 sets it at offset 8.
    std::int64_t nativeTexture;
    std::int32_t dimension;
    std::uint32_t unused1;
};
static_assert(sizeof(RegisterNativeTextureArguments) == 24);

struct UploadTexture2DArguments
{
    std::uint32_t texture;
    // Only 32-bit fields, so the record is 36 bytes and not a multiple of 8.
    std::int32_t dimension, dataSize, width, height, format, mipCount, flags, usage;
};
static_assert(sizeof(UploadTexture2DArguments) == 36);

struct UploadTextureSubData2DArguments
{
    std::uint32_t texture;
    std::int32_t dataSize, mipLevel, x, y, width, height, format;
};
static_assert(sizeof(UploadTextureSubData2DArguments) == 32);

struct UploadTextureCubeArguments
{
    std::uint32_t texture;
    std::int32_t dataSize, faceDataSize, size, format, mipCount, flags;
};
static_assert(sizeof(UploadTextureCubeArguments) == 28);

struct UploadTexture3DArguments
{
    std::uint32_t texture;
    std::int32_t dataSize, width, height, depth, format, mipCount, flags;
};
static_assert(sizeof(UploadTexture3DArguments) == 32);

struct UploadTexture2DArrayArguments
{
    std::uint32_t texture;
    std::uint32_t unused;
    // unused places the 64-bit elementSize at offset 8, and the six ints then end exactly at 40.
    std::uint64_t elementSize;
    std::int32_t width, height, depth, format, mipCount, flags;
};
static_assert(sizeof(UploadTexture2DArrayArguments) == 40);

struct UploadTextureCubeArrayArguments
{
    std::uint32_t texture;
    std::uint32_t unused0;
    std::uint64_t elementSize;
    std::int32_t size, count, format, mipCount, flags;
    // Five ints end at 36, and this field rounds the record to 40 for its 8-byte alignment.
    std::uint32_t unused1;
};
static_assert(sizeof(UploadTextureCubeArrayArguments) == 40);

// The result is the caller's: the render thread stores the tile size there, then answers.
struct CreateSparseTextureArguments
{
    std::uint32_t texture;
    std::int32_t width, height, format, mipCount;
    // Fills offsets 20 to 24 so result lands on an 8-byte boundary.
    std::uint32_t unused;
    void* result;
};
static_assert(sizeof(CreateSparseTextureArguments) == 32);

struct UploadSparseTextureTileArguments
{
    std::uint32_t texture;
    std::int32_t tileX, tileY, mipLevel, dataSize, rowPitch;
};
static_assert(sizeof(UploadSparseTextureTileArguments) == 24);

struct CopyTextureElementArguments
{
    std::uint32_t source;
    std::int32_t sourceElement, sourceMip, sourceMipCount;
    std::uint32_t destination;
    std::int32_t destElement, destMip, destMipCount;
};
static_assert(sizeof(CopyTextureElementArguments) == 32);

struct CopyTextureRegionArguments
{
    std::uint32_t source;
    std::int32_t sourceElement, sourceMip, sourceX, sourceY, sourceWidth, sourceHeight, sourceMipCount;
    std::uint32_t destination;
    // Fourteen 32-bit fields, seven for each side plus the source's size and mip count: 56 bytes
    // at alignment 4.
    std::int32_t destElement, destMip, destX, destY, destMipCount;
};
static_assert(sizeof(CopyTextureRegionArguments) == 56);
