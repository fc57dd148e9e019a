/*
 * Drives the Metal layer against a provider holding one default-described device named "Test GPU",
 * with the call log recording. The tests cover drawables from a layer, a blit-and-present command
 * buffer run through a held GPU thread, completion order across committed buffers, and the
 * device's sample-count answers. The fixture installs its own provider member and removes it in
 * TearDown, so the provider lives exactly as long as each test.
 */
#include "platform/metal/CAMetalDrawable.h"
#include "platform/metal/CAMetalLayer.h"
#include "platform/metal/MTLBlitCommandEncoder.h"
#include "platform/metal/MTLCallLog.h"
#include "platform/metal/MTLCommandBuffer.h"
#include "platform/metal/MTLCommandQueue.h"
#include "platform/metal/MTLGPU.h"
#include "platform/metal/MetalDevices.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace
{
struct MetalLayerTest : ::testing::Test
{
    void SetUp() override
    {
        MTLDeviceDescription description;
        description.name = "Test GPU";
        provider.frameworkAvailable = true;
        provider.devices.push_back(description);
        MTLSetDeviceProviderForTests(&provider);
        MTLCallLog::Clear();
        MTLCallLog::SetRecording(true);
        // This needs the provider installed above; with the default no-Metal provider, index 0
        // lies outside the empty list and this gives null.
        device = MTLCopyDevice(0);
        ASSERT_TRUE(device);
    }
    void TearDown() override
    {
        MTLCallLog::SetRecording(false);
        MTLCallLog::Clear();
        MTLSetDeviceProviderForTests(nullptr);
    }
    MTLDeviceProvider provider;
    MTLRef<MTLDevice> device;
};
} // namespace

TEST_F(MetalLayerTest, DrawablesFollowTheLayersSizeAndFormatAndNoneComeWhenUnavailable)
{
    MTLRef<CAMetalLayer> layer = MTLRef<CAMetalLayer>::Adopt(new CAMetalLayer());
    // A new layer's drawable size is zero.
    EXPECT_FALSE(layer->NextDrawable()) << "an empty drawable size gives none";
    layer->SetDrawableSize(CGSize{640.7, 480.2});
    layer->SetPixelFormat(kMTLPixelFormatRGBA16Float);
    MTLRef<CAMetalDrawable> drawable = layer->NextDrawable();
    ASSERT_TRUE(drawable);
    // Sizes are truncated: 640.7 × 480.2 gives a 640 × 480 texture.
    EXPECT_EQ(drawable->GetTexture()->GetWidth(), 640u);
    EXPECT_EQ(drawable->GetTexture()->GetHeight(), 480u);
    EXPECT_EQ(drawable->GetTexture()->GetPixelFormat(), kMTLPixelFormatRGBA16Float);
    layer->SetDrawablesAvailable(false);
    EXPECT_FALSE(layer->NextDrawable());
    // The two references are the test's own and the one the drawable still holds; turning
    // drawables unavailable does not take that one away.
    EXPECT_EQ(layer->GetRetainCount(), 2) << "the drawable keeps its layer";
    drawable.Reset();
    EXPECT_EQ(layer->GetRetainCount(), 1);
}

TEST_F(MetalLayerTest, ACommittedBufferCopiesThenPresentsThenCompletes)
{
    MTLRef<CAMetalLayer> layer = MTLRef<CAMetalLayer>::Adopt(new CAMetalLayer());
    layer->SetDrawableSize(CGSize{64, 32});
    MTLTextureDescriptor descriptor;
    descriptor.width = 64;
    descriptor.height = 32;
    MTLRef<MTLTexture> frame = device->NewTexture(descriptor);
    ASSERT_TRUE(frame);
    frame->SetContents(7);
    MTLRef<CAMetalDrawable> drawable = layer->NextDrawable();
    MTLRef<MTLCommandBuffer> buffer = device->NewCommandQueue()->CommandBuffer();
    MTLRef<MTLBlitCommandEncoder> encoder = buffer->BlitCommandEncoder();
    encoder->CopyFromTexture(frame, 0, 0, 0, 0, 64, 32, drawable->GetTexture(), 0, 0, 0, 0);
    encoder->EndEncoding();
    buffer->PresentDrawable(drawable);
    // Starts at 99 so that a handler that never ran can be told apart from one that saw 0
    // presents.
    std::uint32_t presentsSeenByHandler = 99;
    buffer->AddCompletedHandler([&] { presentsSeenByHandler = layer->GetPresentCount(); });
    EXPECT_EQ(layer->GetPresentCount(), 0u) << "nothing runs before the commit";
    // Holding the GPU keeps the committed buffer pending, so the commit alone presents nothing.
    MTLGPU::SetHeldForTests(true);
    buffer->Commit();
    EXPECT_EQ(layer->GetPresentCount(), 0u) << "nor before the GPU runs it";
    // Run while still held: once released, the GPU thread may take the buffer first.
    EXPECT_EQ(MTLGPU::RunPendingForTests(), 1);
    MTLGPU::SetHeldForTests(false);
    MTLGPU::WaitIdle();
    EXPECT_EQ(layer->GetPresentCount(), 1u);
    EXPECT_EQ(layer->GetLastPresentedContents(), 7u);
    // The handler saw 1, so the present happens before the completed handlers run.
    EXPECT_EQ(presentsSeenByHandler, 1u);
    const dynamic_array<core::string> calls = MTLCallLog::GetCalls();
    // The seven calls come in order: the texture made, the drawable fetched, the encoded copy and
    // its end, the present request and the commit on the calling thread, and last the present the
    // GPU performed with the frame's contents 7.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_STREQ(calls[0].c_str(), "newTexture 64x32 format 80 type 2 samples 1 mips 1 storage 1 usage 1");
    EXPECT_STREQ(calls[1].c_str(), "nextDrawable 64x32");
    EXPECT_STREQ(calls[2].c_str(), "copyFromTexture 64x32 slice 0 level 0 origin 0,0 to slice 0 level 0 origin 0,0");
    EXPECT_STREQ(calls[3].c_str(), "endEncoding");
    EXPECT_STREQ(calls[4].c_str(), "presentDrawable");
    EXPECT_STREQ(calls[5].c_str(), "commit");
    EXPECT_STREQ(calls[6].c_str(), "present 7");
}

TEST_F(MetalLayerTest, TheGPUThreadRunsBuffersInCommitOrder)
{
    MTLRef<MTLCommandQueue> queue = device->NewCommandQueue();
    std::vector<int> order;
    std::mutex mutex;
    for (int i = 0; i < 20; ++i)
    {
        MTLRef<MTLCommandBuffer> buffer = queue->CommandBuffer();
        // Handlers run on the GPU thread, hence the mutex; i is captured by value so each handler
        // records its own number.
        buffer->AddCompletedHandler([&order, &mutex, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
        });
        buffer->Commit();
    }
    // After WaitIdle all 20 handlers have run; the lock still orders this read after their writes.
    MTLGPU::WaitIdle();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(MetalLayerTest, SampleCountsAnswerTheDeviceOrTheAddedQuery)
{
    // Bits 1 and 2 are set, so the device renders with 1 or 2 samples but not with 4.
    provider.devices[0].sampleCountMask = (1u << 1) | (1u << 2);
    EXPECT_TRUE(MTLCopyDevice(0)->SupportsTextureSampleCount(2));
    EXPECT_FALSE(MTLCopyDevice(0)->SupportsTextureSampleCount(4));
    EXPECT_FALSE(MTLCopyDevice(1)) << "outside the list";
    // This makes a device without the query; the next copy sees the change because each copy
    // rereads the description.
    provider.devices[0].knowsSampleCountQuery = false;
    MTLRef<MTLDevice> old = MTLCopyDevice(0);
    EXPECT_FALSE(old->RespondsToSupportsTextureSampleCount());
    // From here on the added query's mask decides: 4 is now supported and 2 is not, though the
    // description's mask still has bit 2.
    old->AddSampleCountQuery((1u << 1) | (1u << 4));
    EXPECT_TRUE(old->SupportsTextureSampleCount(4));
    EXPECT_FALSE(old->SupportsTextureSampleCount(2));
}
