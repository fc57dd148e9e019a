#pragma once
// The input and output of one deformation of a skinned mesh, shared by the renderer, a
// deformation job and the device. One block holds the record, then the skinning matrices
// (from the first 64-byte boundary after the record, so the pose is 64-byte aligned), then
// the blend-shape weights; it is allocated under "TempJobAlloc" and must be released within
// that label's frame limit. The reference count changes only atomically.

#include "runtime/gfxdevice/GeometryJobData.h"
#include "runtime/jobs/JobFence.h"

#include <atomic>
#include <cstdint>

class GfxBuffer;
class Matrix4x4f;
struct BlendShapeData;
struct SharedMeshData;

struct SkinMeshInfo : GeometryJobData
{
    std::int32_t bonesPerVertex = 4; // 1, 2 or 4
    const void* boneWeights = nullptr;
    std::int32_t boneCount = 0;
    const void* inVertices = nullptr;
    void* outVertices = nullptr;
    std::int32_t inStride = 0;
    std::int32_t outStride = 0;
    std::int32_t normalOffset = 0;
    std::int32_t tangentOffset = 0;
    bool skinNormals = false;
    bool skinTangents = false;
    std::int32_t vertexCount = 0;
    Matrix4x4f* cachedPose = nullptr;
    float* blendshapeWeights = nullptr;
    std::int32_t blendshapeCount = 0;
    const BlendShapeData* blendshapes = nullptr;
    JobFence fence;
    bool releaseAfterJob = true;
    bool skinOnGPU = false;
    GfxBuffer* gpuSourceBuffer = nullptr;
    SharedMeshData* sharedMeshData = nullptr;
    std::atomic<std::int32_t> refCount{1};

    // One block for the record, the pose (boneCount identity matrices, one when boneCount
    // is 0) and blendshapeCount zero weights.
    static SkinMeshInfo* Allocate(std::int32_t boneCount, std::int32_t blendshapeCount = 0);
    static void Deallocate(SkinMeshInfo* info);
    // Bytes from the record's start to its pose.
    static std::size_t GetPoseOffset();
};
