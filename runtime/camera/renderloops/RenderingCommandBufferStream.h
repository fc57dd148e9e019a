#pragma once
// The byte stream of a rendering command buffer: one record per command, written by the
// recorders of RenderingCommandBuffer and walked by RenderingCommandBufferReader. Each record
// starts at the next 4-byte boundary with its 32-bit command ID; its payload follows at the
// payload's alignment (8 for the payloads that hold pointers, 4 otherwise) and takes the
// payload's size. A few payloads carry data after them (byte values, float, vector and matrix
// arrays); the next record starts at the 4-byte boundary after the data.
//
// The payloads below are that format, field by field, little-endian: explicit pad fields keep
// every byte of a record defined (the recorders write them as zeros). "material", "texture"
// and "rt" are indices into the buffer's material, texture and render-texture resolvers;
// "sheet" an index into its property sheets (-1 for none); "node" an index into its nodes;
// "pass" a shader pass (-1 for all passes of the active sub-shader).

#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"

#include <cstddef>
#include <cstdint>

class ComputeBuffer;
struct GPUFenceInternals;
namespace profiling
{
struct Marker;
}
typedef void GfxCustomMarkerDataCallback(int eventID, void* data);
typedef void GfxCustomMarkerCallback(int eventID);

enum RenderCommandType : std::int32_t
{
    kRenderCommandDrawRenderer = 0,
    kRenderCommandDrawMesh = 1,
    kRenderCommandDrawProcedural = 2,
    kRenderCommandDrawProceduralIndirect = 3,
    kRenderCommandDrawMeshInstanced = 4,
    kRenderCommandDrawMeshInstancedIndirect = 5,
    kRenderCommandSetComputeValueParam = 6,
    kRenderCommandSetComputeTextureParam = 7,
    kRenderCommandSetComputeBufferParam = 8,
    kRenderCommandDispatchCompute = 9,
    kRenderCommandCopyCounterValue = 10,
    kRenderCommandSetRenderTarget = 11,
    kRenderCommandSetRenderTargetMulti = 12,
    kRenderCommandSetRandomWriteTargetTexture = 13,
    kRenderCommandSetRandomWriteTargetBuffer = 14,
    kRenderCommandClearRandomWriteTargets = 15,
    kRenderCommandSetViewport = 16,
    kRenderCommandCopyTexture = 17,
    kRenderCommandBlit = 18,
    kRenderCommandClearRenderTarget = 19,
    kRenderCommandGetTemporaryRT = 20,
    kRenderCommandReleaseTemporaryRT = 21,
    kRenderCommandSetGlobalFloat = 22,
    kRenderCommandSetGlobalVector = 23,
    kRenderCommandSetGlobalMatrix = 24,
    kRenderCommandSetGlobalTexture = 25,
    kRenderCommandSetGlobalBuffer = 26,
    kRenderCommandSetGlobalFloatArray = 27,
    kRenderCommandSetGlobalVectorArray = 28,
    kRenderCommandSetGlobalMatrixArray = 29,
    kRenderCommandSetShaderKeyword = 30,
    kRenderCommandSetViewProjectionMatrices = 31,
    kRenderCommandSetGlobalDepthBias = 32,
    kRenderCommandSetShadowSamplingMode = 33,
    kRenderCommandIssuePluginEvent = 34,
    kRenderCommandBeginSample = 35,
    kRenderCommandEndSample = 36,
    kRenderCommandCreateGPUFence = 37,
    kRenderCommandWaitOnGPUFence = 38,
    kRenderCommandGenerateMips = 39,
    kRenderCommandIssuePluginEventAndData = 40,
    kRenderCommandIssuePluginCustomBlit = 41,
    kRenderCommandIssuePluginCustomTextureUpdate = 42,
    kRenderCommandCount = 43, // IDs from here on are invalid
};

// The number of colour targets one SetRenderTarget can bind.
inline constexpr int kMaxRenderCommandColorTargets = 8;

struct RenderCommandDrawRenderer
{
    std::int32_t material;
    std::int16_t subMesh;
    std::int16_t pass;
    std::int32_t node;
};
struct RenderCommandDrawMesh
{
    Matrix4x4f matrix;
    std::int32_t material;
    std::int16_t subMesh;
    std::int16_t pass;
    std::int32_t sheet;
    std::int32_t node;
};
struct RenderCommandDrawProcedural
{
    Matrix4x4f matrix;
    std::int32_t material;
    std::int32_t pass;
    std::int32_t topology; // GfxPrimitiveType
    std::int32_t vertexCount;
    std::int32_t instanceCount;
    std::int32_t sheet;
};
struct RenderCommandDrawProceduralIndirect
{
    Matrix4x4f matrix;
    std::int32_t material;
    std::int32_t pass;
    std::int32_t topology;
    std::uint32_t argsBuffer; // ComputeBufferID
    std::int32_t argsOffset;
    std::int32_t sheet;
};
struct RenderCommandDrawMeshInstanced
{
    std::int32_t material;
    std::int16_t subMesh;
    std::int16_t pass;
    std::int32_t sheet; // the instance data
    std::int32_t node;
};
struct RenderCommandDrawMeshInstancedIndirect
{
    std::int32_t material;
    std::int16_t subMesh;
    std::int16_t pass;
    std::uint32_t argsBuffer;
    std::int32_t argsOffset;
    std::int32_t sheet;
    std::int32_t node;
};
// Followed by byteCount bytes.
struct RenderCommandSetComputeValueParam
{
    std::int32_t computeShader; // instance ID
    std::int32_t name;
    std::int32_t byteCount;
};
struct RenderCommandSetComputeTextureParam
{
    std::int32_t computeShader;
    std::uint32_t kernel;
    std::int32_t name;
    std::int32_t textureInstanceID;
    std::int32_t builtinType;
    std::int32_t temporaryName;
};
struct RenderCommandSetComputeBufferParam
{
    std::int32_t computeShader;
    std::uint32_t kernel;
    std::int32_t name;
    std::uint32_t buffer;
};
struct RenderCommandDispatchCompute
{
    std::int32_t computeShader;
    std::uint32_t kernel;
    std::int32_t x;
    std::int32_t y;
    std::int32_t z;
    std::uint32_t argsBuffer; // not 0: an indirect dispatch
    std::uint32_t argsOffset;
};
struct RenderCommandCopyCounterValue
{
    ComputeBuffer* source;
    ComputeBuffer* destination;
    std::uint32_t destinationOffset;
    std::uint32_t pad;
};
struct RenderCommandSetRenderTarget
{
    std::int32_t rt;
    std::int32_t builtinType;
    std::int32_t name;
    std::int32_t mipLevel;
    std::int32_t cubeFace;
    std::int32_t depthSlice;
};
// Only the first colorCount colour slots are read; the others hold name -1 and zeros.
struct RenderCommandSetRenderTargetMulti
{
    std::int32_t colorCount;
    std::int32_t colorRT[kMaxRenderCommandColorTargets];
    std::int32_t colorType[kMaxRenderCommandColorTargets];
    std::int32_t colorName[kMaxRenderCommandColorTargets];
    std::int32_t depthRT;
    std::int32_t depthType;
    std::int32_t depthName;
    std::int32_t mipLevel;
    std::int32_t cubeFace;
    std::int32_t depthSlice;
};
struct RenderCommandSetRandomWriteTargetTexture
{
    std::int32_t slot;
    std::int32_t rt;
};
struct RenderCommandSetRandomWriteTargetBuffer
{
    std::int32_t slot;
    std::uint8_t preserveCounterValue;
    std::uint8_t pad[3];
    ComputeBuffer* buffer;
};
struct RenderCommandSetViewport
{
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};
// mode: 1 whole texture, 2 one element, 3 one element and mip, 4 a region.
struct RenderCommandCopyTexture
{
    std::int32_t sourceTexture;
    std::int32_t sourceType;
    std::int32_t sourceName;
    std::int32_t sourceElement;
    std::int32_t sourceMip;
    std::int32_t sourceX;
    std::int32_t sourceY;
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int32_t destinationTexture;
    std::int32_t destinationType;
    std::int32_t destinationName;
    std::int32_t destinationElement;
    std::int32_t destinationMip;
    std::int32_t destinationX;
    std::int32_t destinationY;
    std::int32_t mode;
};
struct RenderCommandBlit
{
    std::int32_t sourceTexture;
    std::int32_t sourceType;
    std::int32_t sourceName;
    std::int32_t destinationRT;
    std::int32_t destinationType;
    std::int32_t destinationName;
    std::int32_t material; // an index even without a material
    std::int16_t pass;
    std::int16_t pad;
    float scale[2];
    float offset[2];
};
struct RenderCommandClearRenderTarget
{
    float color[4];
    std::uint32_t clearFlags; // GfxClearFlags
    float depth;
    std::uint32_t stencil;
};
// RenderTextureDesc, field by field.
struct RenderCommandTextureDesc
{
    std::int32_t width;
    std::int32_t height;
    std::int32_t antiAliasing;
    std::int32_t volumeDepth;
    std::int32_t bindMS;
    std::int32_t colorFormat;
    std::int32_t depthFormat;
    std::int32_t dimension;
    std::int32_t shadowSamplingMode;
    std::int32_t vrUsage;
    std::uint32_t flags;
    std::int32_t memoryless;
};
struct RenderCommandGetTemporaryRT
{
    std::int32_t name;
    RenderCommandTextureDesc desc;
    std::int32_t filterMode;
    std::uint8_t vrUsageFromStereoMode;
    std::uint8_t pad[3];
};
struct RenderCommandReleaseTemporaryRT
{
    std::int32_t name;
};
struct RenderCommandSetGlobalFloat
{
    std::int32_t name;
    float value;
};
struct RenderCommandSetGlobalVector
{
    std::int32_t name;
    Vector4f value;
};
struct RenderCommandSetGlobalMatrix
{
    std::int32_t name;
    Matrix4x4f value;
};
struct RenderCommandSetGlobalTexture
{
    std::int32_t name;
    std::int32_t texture;
    std::int32_t builtinType;
    std::int32_t temporaryName;
};
struct RenderCommandSetGlobalBuffer
{
    std::int32_t name;
    std::uint32_t buffer;
};
// Followed by count floats (27), vectors (28) or matrices (29).
struct RenderCommandSetGlobalArray
{
    std::int32_t name;
    std::int32_t count;
};
struct RenderCommandSetShaderKeyword
{
    std::int32_t keyword;
    std::uint8_t enable;
    std::uint8_t pad[3];
};
// A matrix not given is stored as the identity.
struct RenderCommandSetViewProjectionMatrices
{
    Matrix4x4f projection;
    Matrix4x4f view;
    std::uint8_t hasProjection;
    std::uint8_t hasView;
    std::uint8_t pad[2];
};
struct RenderCommandSetGlobalDepthBias
{
    float bias;
    float slopeBias;
};
struct RenderCommandSetShadowSamplingMode
{
    std::int32_t rt;
    std::int32_t builtinType;
    std::int32_t name;
    std::int32_t mode; // ShadowSamplingMode
};
struct RenderCommandIssuePluginEvent
{
    GfxCustomMarkerCallback* callback;
    std::int32_t eventID;
    std::int32_t pad;
};
// BeginSample and EndSample.
struct RenderCommandProfilerSample
{
    profiling::Marker* marker;
};
// CreateGPUFence and WaitOnGPUFence.
struct RenderCommandGPUFence
{
    GPUFenceInternals* fence;
    std::int32_t stage; // SynchronisationStage
    std::int32_t pad;
};
struct RenderCommandGenerateMips
{
    std::int32_t renderTexture; // instance ID
};
struct RenderCommandIssuePluginEventAndData
{
    GfxCustomMarkerDataCallback* callback;
    std::int32_t eventID;
    std::int32_t pad;
    void* data;
};
struct RenderCommandIssuePluginCustomBlit
{
    GfxCustomMarkerDataCallback* callback;
    std::uint32_t command;
    std::int32_t sourceType;
    std::int32_t sourceName;
    std::int32_t sourceInstanceID;
    std::int32_t destinationType;
    std::int32_t destinationName;
    std::int32_t destinationInstanceID;
    std::uint32_t userValue0;
    std::uint32_t userValue1;
    std::int32_t pad;
};
struct RenderCommandIssuePluginCustomTextureUpdate
{
    GfxCustomMarkerDataCallback* callback;
    std::uint32_t texture; // TextureID
    std::uint32_t userValue;
};

static_assert(sizeof(Matrix4x4f) == 64 && alignof(Matrix4x4f) == 4, "matrices are 16 packed floats");
static_assert(sizeof(Vector4f) == 16 && alignof(Vector4f) == 4, "vectors are 4 packed floats");
static_assert(sizeof(RenderCommandDrawRenderer) == 12 && sizeof(RenderCommandDrawMesh) == 80 &&
                  sizeof(RenderCommandDrawProcedural) == 88 && sizeof(RenderCommandDrawProceduralIndirect) == 88 &&
                  sizeof(RenderCommandDrawMeshInstanced) == 16 && sizeof(RenderCommandDrawMeshInstancedIndirect) == 24,
              "draw records");
static_assert(sizeof(RenderCommandCopyCounterValue) == 24 && alignof(RenderCommandCopyCounterValue) == 8 &&
                  sizeof(RenderCommandSetRandomWriteTargetBuffer) == 16 && sizeof(RenderCommandSetRenderTargetMulti) == 124 &&
                  sizeof(RenderCommandCopyTexture) == 68 && sizeof(RenderCommandBlit) == 48 &&
                  sizeof(RenderCommandGetTemporaryRT) == 60 && sizeof(RenderCommandSetViewProjectionMatrices) == 132 &&
                  sizeof(RenderCommandIssuePluginEventAndData) == 24 && sizeof(RenderCommandIssuePluginCustomBlit) == 48 &&
                  sizeof(RenderCommandIssuePluginCustomTextureUpdate) == 16,
              "record sizes are part of the stream format");
