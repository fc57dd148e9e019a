/*
 * Keeps one structured device buffer sized to the skin's bone count. Update makes it anew when
 * none exists or the count changed, then hands the skin to the device to fill. DeleteBuffer frees
 * it through whatever device is current.
 */
#include "runtime/gfxdevice/ComputeSkinPoseBuffer.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"

ComputeSkinPoseBuffer::~ComputeSkinPoseBuffer()
{
    DeleteBuffer();
}

void ComputeSkinPoseBuffer::DeleteBuffer()
{
    if (m_Buffer == nullptr)
        return;
    // Without a device, the pointer is only forgotten.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->DeleteBuffer(m_Buffer);
    m_Buffer = nullptr;
}

void ComputeSkinPoseBuffer::Update(SkinMeshInfo* skin)
{
    // A negative bone count is treated as zero.
    const std::uint32_t boneCount = skin->boneCount > 0 ? static_cast<std::uint32_t>(skin->boneCount) : 0;
    GfxDevice& device = GetGfxDevice();
    if (m_Buffer == nullptr || boneCount != m_BoneCount)
    {
        DeleteBuffer();
        GfxBufferDesc desc;
        // The buffer holds 64 bytes per bone, one 4x4 float matrix; 30 bones give 1920 bytes.
        desc.size = static_cast<std::uint64_t>(boneCount) * 64;
        desc.target = kGfxBufferTargetStructured;
        desc.mode = kGfxBufferModeImmutable;
        desc.stride = 64;
        GfxDevice* real = GetUncheckedRealGfxDevice();
        desc.computeBufferID = (real != nullptr ? real : &device)->CreateComputeBufferID();
        m_Buffer = device.CreateBuffer(desc, nullptr, 0);
        m_BoneCount = boneCount;
    }
    device.UpdateComputeSkinPoseBuffer(m_Buffer, skin);
}
