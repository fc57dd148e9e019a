#pragma once
// A back end's buffer of bone matrices for skinning on the GPU, made by the device's
// CreateGPUSkinPoseBuffer and filled by UpdateSkinPoseBuffer. The bone count is the one of
// the last update; the thread that updates the buffer reads it.

#include <cstdint>

struct GPUSkinPoseBuffer
{
    virtual int GetBoneCount() const { return m_BoneCount; }
    virtual ~GPUSkinPoseBuffer() = default;

    std::int32_t m_BoneCount = 0;
};
