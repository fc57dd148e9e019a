/*
 * Checks that the vertex format manager hands out one shared, numbered format per channel layout,
 * even when many threads ask at once. It also checks that the statically declared default formats
 * get their format pointer only between InitializeMeshVertexFormatManager and
 * CleanupMeshVertexFormatManager. The expected numbers assume the manager holds no formats when
 * the first test starts.
 */
#include "runtime/graphics/mesh/MeshVertexFormatManager.h"

#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
// As the engine's built-in geometry declares its formats.
DefaultMeshVertexFormat s_PositionColorFormat(0x05);
// Declared at namespace scope, so both exist before any test runs; their GetFormat is null until
// the manager is initialised and null again after cleanup.
DefaultMeshVertexFormat s_PositionUVFormat(0x09);

class MeshVertexFormatManagerTest : public plenxtest::RuntimeTest
{
};

// Builds a single-stream layout: three floats of position at offset 0, then uvDimension floats of
// texture coordinate at byte 12, right after the position, so each uvDimension gives a different
// layout.
VertexChannelsInfo PositionsWithUVs(int uvDimension)
{
    VertexChannelsInfo info;
    info.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kVertexFormatFloat, 3};
    info.channels[kShaderChannelTexCoord0] =
        ChannelInfo{0, 12, kVertexFormatFloat, static_cast<std::uint8_t>(uvDimension)};
    return info;
}
} // namespace

TEST_F(MeshVertexFormatManagerTest, OneNumberedFormatPerLayoutFromAnyThread)
{
    MeshVertexFormatManager& manager = GetMeshVertexFormatManager();
    // The first request on a fresh manager creates the format and numbers it 1.
    MeshVertexFormat* first = manager.GetMeshVertexFormat(PositionsWithUVs(2));
    EXPECT_EQ(first->GetFormatID(), 1u) << "numbers start at 1";
    EXPECT_EQ(first->GetAvailableChannels(), 0x09u);
    // Asking again for an equal layout returns the same object rather than a new one.
    EXPECT_EQ(manager.GetMeshVertexFormat(PositionsWithUVs(2)), first);

    // Eight threads asking for the same sixteen layouts get one format each.
    constexpr int kThreads = 8;
    // Each thread writes only its own vector, so the results need no locking.
    std::vector<std::vector<MeshVertexFormat*>> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Every thread spins until all eight have started, so that their requests overlap as
            // much as possible.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < 16; ++i)
            {
                VertexChannelsInfo info = PositionsWithUVs(1 + i % 4);
                // i % 4 picks UV dimension 1 to 4 and i / 4 * 4 picks position offset 0, 4, 8 or
                // 12, giving 16 distinct layouts; e.g. i = 6 gives dimension 3 and offset 4, while
                // i = 1 gives dimension 2 and offset 0, the layout already requested above.
                info.channels[kShaderChannelVertex].offset = static_cast<std::uint8_t>(i / 4 * 4);
                seen[t].push_back(manager.GetMeshVertexFormat(info));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Identical pointers in identical order show that no thread created its own copy of a layout.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
    std::set<std::uint32_t> numbers;
    for (MeshVertexFormat* format : seen[0])
        numbers.insert(format->GetFormatID());
    EXPECT_EQ(numbers.size(), 16u);
    EXPECT_EQ(manager.GetFormatCount(), 16u) << "the first layout is among the sixteen";
    // Sixteen distinct numbers that start at 1 and end at 16 can only be exactly 1 to 16.
    EXPECT_EQ(*numbers.rbegin(), 16u) << "no number is skipped or reused";
}

TEST_F(MeshVertexFormatManagerTest, DefaultFormatsAreFilledAtGraphicsStartAndClearedAtCleanUp)
{
    EXPECT_EQ(s_PositionColorFormat.GetFormat(), nullptr);
    InitializeMeshVertexFormatManager();
    MeshVertexFormat* format = s_PositionColorFormat.GetFormat();
    ASSERT_NE(format, nullptr);
    // The default is found again by the same key it was declared with.
    EXPECT_EQ(format, GetMeshVertexFormatManager().GetDefault(0x05));
    // The one-stream default layout: float positions, then 8-bit colours.
    const VertexChannelsInfo& channels = format->GetVertexChannels();
    EXPECT_EQ(channels.channels[kShaderChannelVertex], (ChannelInfo{0, 0, kVertexFormatFloat, 3}));
    EXPECT_EQ(channels.channels[kShaderChannelColor], (ChannelInfo{0, 12, kVertexFormatColor, 4}));
    EXPECT_EQ(format->GetAvailableChannels(), 0x05u);
    EXPECT_NE(s_PositionUVFormat.GetFormat(), format);

    CleanupMeshVertexFormatManager();
    EXPECT_EQ(s_PositionColorFormat.GetFormat(), nullptr);
    EXPECT_EQ(s_PositionUVFormat.GetFormat(), nullptr);
    // Cleanup clears only the handles held by the defaults, while the manager keeps the format
    // objects.
    EXPECT_EQ(GetMeshVertexFormatManager().GetDefault(0x05), format) << "the formats themselves stay";
}
