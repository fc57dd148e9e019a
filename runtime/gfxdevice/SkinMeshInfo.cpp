/*
 * Builds and frees the single block that holds a skinning record, its pose and its blend-shape
 * weights. Allocate places the pose at GetPoseOffset and the weights right after the last pose
 * matrix, and Deallocate releases the block under the same label.
 */
#include "runtime/gfxdevice/SkinMeshInfo.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/math/Matrix4x4f.h"

#include <new>

namespace
{
constexpr std::size_t kPoseAlignment = 64;
}

std::size_t SkinMeshInfo::GetPoseOffset()
{
    // Rounds the record size up to the next multiple of 64. For example, a 200-byte record would
    // give an offset of 256.
    return (sizeof(SkinMeshInfo) + kPoseAlignment - 1) & ~(kPoseAlignment - 1);
}

SkinMeshInfo* SkinMeshInfo::Allocate(std::int32_t boneCount, std::int32_t blendshapeCount)
{
    const std::size_t bones = boneCount > 0 ? static_cast<std::size_t>(boneCount) : 0;
    // Negative counts clamp to 0, and at least one pose matrix is always allocated, so cachedPose
    // is never null.
    const std::size_t poses = bones > 0 ? bones : 1;
    const std::size_t weights = blendshapeCount > 0 ? static_cast<std::size_t>(blendshapeCount) : 0;
    const std::size_t size = GetPoseOffset() + poses * sizeof(Matrix4x4f) + weights * sizeof(float);
    void* block = PLX_MALLOC_ALIGNED(kMemTempJobAlloc, size, kPoseAlignment);
    SkinMeshInfo* info = new (block) SkinMeshInfo();
    info->boneCount = static_cast<std::int32_t>(bones);
    info->cachedPose = reinterpret_cast<Matrix4x4f*>(static_cast<std::uint8_t*>(block) + GetPoseOffset());
    for (std::size_t i = 0; i < poses; ++i)
        new (info->cachedPose + i) Matrix4x4f(Matrix4x4f::identity);
    info->blendshapeCount = static_cast<std::int32_t>(weights);
    if (weights != 0)
    {
        // With no weights, blendshapeWeights keeps its default.
        info->blendshapeWeights = reinterpret_cast<float*>(info->cachedPose + poses);
        for (std::size_t i = 0; i < weights; ++i)
            info->blendshapeWeights[i] = 0.0f;
    }
    return info;
}

void SkinMeshInfo::Deallocate(SkinMeshInfo* info)
{
    // A null info is ignored, and the destructor runs before the block is freed.
    if (info == nullptr)
        return;
    info->~SkinMeshInfo();
    PLX_FREE(kMemTempJobAlloc, info);
}
