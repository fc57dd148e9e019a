// The scalable-buffer registry, the texture-id map and the vertex-declaration cache.
#include "runtime/gfxdevice/ScalableBufferManager.h"

#include "runtime/core/callbacks/EndOfFrameCallbacks.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDoubleCache.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/TextureIdMap.h"
#include "runtime/gfxdevice/VertexDeclarationCache.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

namespace
{
// Retired tables are freed at the end of the frame after the one that replaced them.
void EndTwoFrames()
{
    // Two passes are needed because one pass only brings a retired table to the end of its waiting
    // frame; the texture-id test below checks the count after a single pass and still finds the
    // table there.
    EndOfFrameCallbacks::DequeAll();
    EndOfFrameCallbacks::DequeAll();
}
std::size_t RetiredTables()
{
    // Counts tables that were replaced by a growth and are still waiting for their frame to end.
    // The tests compare it with exact values, so they first drain any tables left over from
    // earlier work.
    return GetGfxDoubleCacheRetiredTableCount().load();
}

using gfxtest::GfxDeviceTest;

class ScalingRecorder : public gfxtest::RecordingDevice
{
public:
    int resizes = 0;
    ScalableBufferFrameData* frameData = nullptr;
    void ResizeRenderSurface(RenderSurfaceBase*, float, float) override { ++resizes; }
    void SetScalableBufferFrameData(ScalableBufferFrameData* data) override { frameData = data; }
};

// This test shows four behaviours: requested scales are ignored, a surface is registered at most
// once, unknown surfaces are tolerated on unregister, and no resize reaches the device, because
// the scale never changes from 1.0.
TEST_F(GfxDeviceTest, ScalableBuffersKeepTheirScaleOfOneAndOneEntryPerSurface)
{
    ScalingRecorder device;
    gfxtest::ScopedMainDevice scoped(device);
    gfxtest::ScopedSettings settings;
    settings.quality.m_CurrentVSyncCount = 2;
    ScalableBufferManager& manager = ScalableBufferManager::GetInstance();
    // The quality settings are set before GetInstance, so the record the device receives already
    // carries vSyncCount 2.
    ASSERT_NE(device.frameData, nullptr) << "the first frame record goes to the device";
    EXPECT_EQ(device.frameData->vSyncCount, 2);

    // Asking for half size leaves both factors at 1.0, and the device's resize count stays 0.
    manager.ResizeBuffers(0.5f, 0.5f);
    EXPECT_EQ(manager.GetWidthScaleFactor(), 1.0f);
    EXPECT_EQ(manager.GetHeightScaleFactor(), 1.0f);

    RenderSurfaceBase surface;
    manager.RegisterRenderSurface(&surface);
    // Registering the same pointer a second time is a duplicate and adds no entry.
    manager.RegisterRenderSurface(&surface);
    EXPECT_EQ(manager.GetRegisteredSurfaceCount(), 1u);
    EXPECT_EQ(device.resizes, 0);
    RenderSurfaceBase unknown;
    // Unregistering a surface that was never registered leaves the count at 1.
    manager.UnregisterRenderSurface(&unknown, true);
    EXPECT_EQ(manager.GetRegisteredSurfaceCount(), 1u);
    manager.UnregisterRenderSurface(&surface, true);
    EXPECT_EQ(manager.GetRegisteredSurfaceCount(), 0u);
    EXPECT_EQ(device.resizes, 0);

    // Five frames in flight each keep their own record.
    ScalableBufferFrameData* first = manager.GetCurrentFrameData();
    // Each call moves to the next record in a ring. The first call plus four more visit five
    // distinct records, so the fifth call after `first` returns it again.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(manager.GetCurrentFrameData(), first);
    EXPECT_EQ(manager.GetCurrentFrameData(), first);
    // With the quality-settings pointer cleared, the next record, the second in the ring, takes
    // its default sync count instead of reading settings.
    SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
    EXPECT_EQ(manager.GetCurrentFrameData()->vSyncCount, 1) << "no quality settings: one sync per frame";
}

TEST_F(GfxDeviceTest, TextureIdMapGrowsIntoANewTableAndFreesTheOldOneAtTheFrameEnd)
{
    // Sixteen entries fit in the initial 32 buckets; the seventeenth forces a larger table.
    TextureIdMap::Initialize();
    // Frees tables that earlier tests retired, so the retired count starts at 0.
    EndTwoFrames();
    EXPECT_EQ(TextureIdMap::GetBucketCountForTests(), 32u);
    for (std::uint32_t i = 1; i <= 16; ++i)
        TextureIdMap::UpdateTexture(TextureID(i), static_cast<std::intptr_t>(i * 10));
    EXPECT_EQ(TextureIdMap::GetBucketCountForTests(), 32u);
    EXPECT_EQ(RetiredTables(), 0u);

    TextureIdMap::UpdateTexture(TextureID(17), 170);
    EXPECT_GT(TextureIdMap::GetBucketCountForTests(), 32u) << "the 17th entry grows the table";
    // The old table is retired rather than freed: a reader may still be probing it.
    EXPECT_EQ(RetiredTables(), 1u);
    EndOfFrameCallbacks::DequeAll();
    EXPECT_EQ(RetiredTables(), 1u) << "readers may still probe the old table until the next frame ends";
    for (std::uint32_t i = 18; i <= 33; ++i)
        TextureIdMap::UpdateTexture(TextureID(i), static_cast<std::intptr_t>(i * 10));
    // All 33 keys read back, including the 16 written before the growth, so growing carries the
    // existing entries into the new table.
    for (std::uint32_t i = 1; i <= 33; ++i)
        EXPECT_EQ(TextureIdMap::QueryNativeTexture(TextureID(i)), static_cast<std::intptr_t>(i * 10)) << i;
    EndTwoFrames();
    EXPECT_EQ(RetiredTables(), 0u);

    TextureIdMap::UpdateTexture(TextureID(5), 555);
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(TextureID(5)), 555);
    TextureIdMap::RemoveTexture(TextureID(5));
    // A removed id reads 0, the same as id 1000, which was never stored; 0 is how the map reports
    // absence.
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(TextureID(5)), 0);
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(TextureID(1000)), 0);
    // The table's marker keys are never stored.
    TextureIdMap::UpdateTexture(TextureID(0xFEFEFEFEu), 1);
    TextureIdMap::UpdateTexture(TextureID(0xFFFFFFFFu), 1);
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(TextureID(0xFEFEFEFEu)), 0);
    // After Cleanup every query returns 0, so Initialize must run before the map is used again.
    TextureIdMap::Cleanup();
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(TextureID(1)), 0);
}

TEST_F(GfxDeviceTest, TextureIdMapMatchesAReferenceUnderRandomChanges)
{
    TextureIdMap::Initialize();
    std::map<std::uint32_t, std::intptr_t> reference;
    // Seed 7 makes the 20000 steps identical on every run. Keys stay within 1..600, and about one
    // step in three is a removal.
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step)
    {
        const std::uint32_t key = 1 + random() % 600;
        if (random() % 3 == 0)
        {
            TextureIdMap::RemoveTexture(TextureID(key));
            reference.erase(key);
        }
        else
        {
            const std::intptr_t value = static_cast<std::intptr_t>(random());
            TextureIdMap::UpdateTexture(TextureID(key), value);
            reference[key] = value;
        }
        // Ending frames every 500 steps frees the tables retired by growths during the run, so
        // queries alternate between fresh and freshly grown tables.
        if (step % 500 == 0)
            EndTwoFrames();
    }
    for (std::uint32_t key = 1; key <= 600; ++key)
    {
        const auto it = reference.find(key);
        // Keys that are absent from the reference must read 0.
        EXPECT_EQ(TextureIdMap::QueryNativeTexture(TextureID(key)), it != reference.end() ? it->second : 0) << key;
    }
    TextureIdMap::Cleanup();
}

TEST_F(GfxDeviceTest, TextureIdMapReadersNeverLockWhileAWriterGrowsIt)
{
    TextureIdMap::Initialize();
    TextureIdMap::UpdateTexture(TextureID(1), 11);
    constexpr std::uint32_t kKeys = 5000;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    // One reader on an entry that is updated in place, one over the entries being added and
    // removed: each id maps to its own value or to nothing, never to another id's value.
    std::thread steady([&] {
        while (!stop.load())
        {
            const std::intptr_t value = TextureIdMap::QueryNativeTexture(TextureID(1));
            if (value != 11 && value != 12)
                ++wrong;
        }
    });
    std::thread scanning([&] {
        // Steps by two: from 2 it visits 4, 6, … 5000, then wraps to 2 (5000 % 5000 + 2), so it
        // probes the even ids.
        for (std::uint32_t id = 2; !stop.load(); id = id % kKeys + 2)
        {
            const std::intptr_t value = TextureIdMap::QueryNativeTexture(TextureID(id));
            if (value != 0 && value != static_cast<std::intptr_t>(id) * 2)
                ++wrong;
        }
    });
    // The writer grows the table many times while both readers probe it. Every third step removes
    // the previous id: i=3 removes 2, and i=6 removes 5.
    for (std::uint32_t i = 2; i < kKeys; ++i)
    {
        TextureIdMap::UpdateTexture(TextureID(i), static_cast<std::intptr_t>(i) * 2);
        if (i % 3 == 0)
            TextureIdMap::RemoveTexture(TextureID(i - 1));
        // Id 1 is rewritten in place on every step, alternating between 12 and 11, so the steady
        // reader sees only those two values.
        TextureIdMap::UpdateTexture(TextureID(1), i % 2 == 0 ? 12 : 11);
    }
    // The readers stop only after the writer is done, and they are joined before `wrong` is read.
    stop = true;
    steady.join();
    scanning.join();
    EXPECT_EQ(wrong.load(), 0);
    // 4999 would be removed only at i=5000, which the loop never reaches. 4997 was removed at
    // i=4998, since 4998 % 3 == 0.
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(TextureID(kKeys - 1)), static_cast<std::intptr_t>(kKeys - 1) * 2);
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(TextureID(kKeys - 3)), 0) << "removed";
    // Frees the tables retired by the growths before Cleanup.
    EndTwoFrames();
    TextureIdMap::Cleanup();
}

// An empty subclass, so that the destroy hook deletes an object of a type the test created.
class CountingDeclaration : public VertexDeclaration
{
};

// A cache whose create and destroy hooks count their calls. `created` is atomic because two
// threads can enter the create hook, while `destroyed` is touched only on the test thread.
class TestDeclarationCache : public VertexDeclarationCache
{
public:
    std::atomic<int> created{0};
    int destroyed = 0;

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo&) override
    {
        ++created;
        // The test expects one creation, so the cache must let the second thread wait for or reuse
        // the declaration the first thread is still building.
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // widens the window for a race
        return new CountingDeclaration();
    }
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override
    {
        ++destroyed;
        delete declaration;
    }
};

// A layout that differs from the default only in the position channel's dimension, so dimensions 3
// and 2 give two distinct keys.
VertexChannelsInfo Layout(std::uint8_t dimension)
{
    VertexChannelsInfo info;
    info.channels[kShaderChannelVertex].dimension = dimension;
    return info;
}

TEST(VertexDeclarationCache, TwoThreadsAskingForANewLayoutShareOneDeclaration)
{
    TestDeclarationCache cache;
    VertexDeclaration* first = nullptr;
    VertexDeclaration* second = nullptr;
    std::thread a([&] { first = cache.GetVertexDecl(Layout(3)); });
    std::thread b([&] { second = cache.GetVertexDecl(Layout(3)); });
    a.join();
    b.join();
    EXPECT_EQ(cache.created.load(), 1);
    EXPECT_EQ(first, second);
    // The new declaration stays pending until Commit.
    EXPECT_EQ(cache.GetPendingCount(), 1u);

    cache.Commit();
    EXPECT_EQ(cache.GetPendingCount(), 0u);
    EXPECT_EQ(cache.GetCommittedCount(), 1u);
    EXPECT_EQ(cache.GetVertexDecl(Layout(3)), first);
    // A new layout creates a second declaration, so `created` becomes 2; that declaration is
    // pending.
    EXPECT_NE(cache.GetVertexDecl(Layout(2)), first);
    EXPECT_EQ(cache.created.load(), 2);

    // Clear destroys both the committed declaration and the one pending from layout 2, hence two
    // destructions.
    cache.Clear();
    EXPECT_EQ(cache.destroyed, 2);
    EXPECT_EQ(cache.GetCommittedCount(), 0u);
}

TEST(VertexDeclarationCache, LayoutsOrderByTheirLastWordFirst)
{
    VertexChannelsInfo low;
    VertexChannelsInfo high;
    low.channels[0].dimension = 4;         // first word
    high.channels[kShaderChannelTangent].dimension = 1; // last word
    // Comparison begins at the last word, where `high` has 1 and `low` has 0, so `low` orders
    // first even though its first word is larger.
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_FALSE(low < low);
    EXPECT_TRUE(low == low);
}
} // namespace
