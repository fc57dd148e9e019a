/*
 * Two device-fixture tests. In the first, the frame-timing manager made by InitFrameTimingManager
 * reports zero rates and frequencies, returns no timings, and can be released twice. In the
 * second, a compute skin pose buffer is sized at 64 bytes per bone: it keeps its buffer while the
 * bone count stays the same and takes a new one when the count changes.
 */
#include "runtime/gfxdevice/FrameTimingManager.h"

#include "runtime/gfxdevice/ComputeSkinPoseBuffer.h"
#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using gfxtest::GfxDeviceTest;

TEST_F(GfxDeviceTest, FrameTimingAnswersZerosAndIsReleasedOnce)
{
    EXPECT_EQ(GetFrameTimingManagerPtr(), nullptr);
    InitFrameTimingManager();
    FrameTimingManager& timing = GetFrameTimingManager();
    timing.CaptureFrameTimings();
    timing.CaptureFrameTimings(4);
    EXPECT_EQ(timing.GetVSyncsPerSecond(), 0.0f);
    EXPECT_EQ(timing.GetGpuTimerFrequency(), 0u);
    EXPECT_EQ(timing.GetCpuTimerFrequency(), 0u);
    int untouched[4] = {7, 7, 7, 7};
    // No timings are returned, and the caller's array is left untouched.
    EXPECT_EQ(timing.GetLatestTimings(4, untouched), 0u);
    EXPECT_EQ(untouched[0], 7);
    ReleaseFrameTimingManager();
    EXPECT_EQ(GetFrameTimingManagerPtr(), nullptr);
    // A second release, once the pointer is already null, does nothing.
    ReleaseFrameTimingManager();
}

TEST_F(GfxDeviceTest, PoseBuffersFollowTheBoneCount)
{
    gfxtest::RecordingDevice device;
    gfxtest::ScopedMainDevice scoped(device);
    {
        ComputeSkinPoseBuffer pose;
        const int boneCounts[] = {20, 20, 24, 20};
        // 20 bones * 64 = 1280 bytes, and 24 * 64 = 1536.
        const std::uint64_t sizes[] = {1280, 1280, 1536, 1280};
        // A new buffer takes a new compute-buffer id (its address may be the old one's).
        ComputeBufferID previous;
        int recreated = 0;
        for (int i = 0; i < 4; ++i)
        {
            pose.Update(SkinMeshInfo::Allocate(boneCounts[i]));
            ASSERT_NE(pose.GetBuffer(), nullptr);
            const GfxBufferDesc& desc = pose.GetBuffer()->GetDesc();
            if (i > 0 && desc.computeBufferID != previous)
                ++recreated;
            previous = desc.computeBufferID;
            EXPECT_EQ(desc.size, sizes[i]) << i;
            EXPECT_EQ(desc.stride, 64u);
            EXPECT_EQ(desc.target, kGfxBufferTargetStructured);
            EXPECT_TRUE(desc.computeBufferID.IsValid());
            // Each update uploads the buffer's whole size.
            EXPECT_EQ(device.computeBufferWrites.back().second, sizes[i]);
        }
        // New ids appear at 20 to 24 and at 24 to 20; 20 to 20 keeps the buffer.
        EXPECT_EQ(recreated, 2);
        // The replaced buffer is deleted, so only one exists at a time.
        EXPECT_EQ(device.GetTotalBufferCount(), 1u);
    }
    EXPECT_EQ(device.GetTotalBufferCount(), 0u) << "the pose buffer goes with its owner";
}
} // namespace
