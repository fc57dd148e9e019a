// The operation list is the one source of every device kind's virtual table: a device made
// from it alone, forwarding each operation to another device, must compile and reach its
// target with the same arguments. (The render-thread client is such a device.)
#include "runtime/gfxdevice/GfxDevice.h"

#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/GfxTextureSamplingParams.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"

#include <gtest/gtest.h>

namespace
{
using gfxtest::GfxDeviceTest;

class ForwardingDevice : public GfxDevice
{
public:
    explicit ForwardingDevice(GfxDevice& target) : GfxDevice(kMemGfxDevice), m_Target(target) {}

    mutable int forwarded = 0;

#define GFX_DEVICE_OPERATION(Return, Name, Parameters, Arguments, Qualifier, Base) \
    Return Name Parameters Qualifier override                                   \
    {                                                                            \
        ++forwarded;                                                             \
        return m_Target.Name Arguments;                                          \
    }
#include "runtime/gfxdevice/GfxDeviceOperations.h"

private:
    GfxDevice& m_Target;
};

TEST_F(GfxDeviceTest, ADeviceMadeFromTheOperationListForwardsEveryCall)
{
    gfxtest::RecordingDevice target;
    ForwardingDevice device(target);

    device.Clear(kGfxClearDepth, ColorRGBAf(1, 0, 0, 1), 0.25f, 3);
    ASSERT_EQ(target.clears.size(), 1u);
    EXPECT_EQ(target.clears[0], kGfxClearDepth);
    EXPECT_EQ(target.lastClearDepth, 0.25f);
    EXPECT_EQ(target.lastClearStencil, 3u);

    EXPECT_EQ(device.GetViewport(), RectInt(0, 0, 1, 1));
    EXPECT_EQ(device.GetPresentMode(), kPresentBeforeUpdate);
    const TextureID first = device.CreateTextureID();
    EXPECT_EQ(target.CreateTextureID().m_ID, first.m_ID + 1);

    RenderSurfaceHandle colors[kMaxSupportedRenderTargets];
    RenderSurfaceHandle depth;
    EXPECT_EQ(device.GetActiveRenderTargets(colors, depth), 1);
    EXPECT_EQ(depth.object, &GfxDeviceNull::GetDefaultDepthSurface());

    float bias = -1;
    float slope = -1;
    target.SetGlobalDepthBias(2, 3);
    device.GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(bias, 2.0f);
    EXPECT_EQ(slope, 3.0f);
    EXPECT_GE(device.forwarded, 6);
}
} // namespace
