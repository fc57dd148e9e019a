#pragma once
// The device buffer of bone matrices that compute skinning of one skinned mesh reads. It is
// made on the first compute-skinned draw, made again when the bone count changes, and
// deleted when its renderer cleans up or unloads from the device.

#include <cstdint>

class GfxBuffer;
struct SkinMeshInfo;

struct ComputeSkinPoseBuffer
{
public:
    ComputeSkinPoseBuffer() = default;
    ~ComputeSkinPoseBuffer();
    ComputeSkinPoseBuffer(const ComputeSkinPoseBuffer&) = delete;
    ComputeSkinPoseBuffer& operator=(const ComputeSkinPoseBuffer&) = delete;

    // Matches the buffer to the skin's bone count, then has the calling thread's device fill
    // it with the pose (which frees the skin record).
    void Update(SkinMeshInfo* skin);
    // Deletes the buffer through the device.
    void DeleteBuffer();

    GfxBuffer* GetBuffer() const { return m_Buffer; }
    std::uint32_t GetBoneCount() const { return m_BoneCount; }

private:
    std::uint32_t m_BoneCount = 0;
    GfxBuffer* m_Buffer = nullptr;
};
