// The GI scene mapping: look-ups, stored records that leave their tables, terrains, UV
// placement, the stored form, and appending and erasing scenes' tables.
#include "runtime/graphics/EnlightenSceneMapping.h"

#include "runtime/serialize/tests/SerializeTestUtilities.h"

#include <gtest/gtest.h>

namespace
{
// Puts the value in the low word and its complement in the high word, so distinct values give
// distinct hashes.
Hash128 HashOf(std::uint64_t value)
{
    Hash128 hash;
    hash.hashData.u64[0] = value;
    hash.hashData.u64[1] = ~value;
    return hash;
}

// systems[i] renderers each, atlases one per system unless atlasOf says otherwise; renderer
// IDs from firstID.
EnlightenSceneMapping MakeTable(std::initializer_list<int> systems, int atlases, int firstID)
{
    EnlightenSceneMapping mapping;
    int system = 0;
    std::uint32_t rendererIndex = 0;
    for (const int count : systems)
    {
        EnlightenSystemInformation info;
        info.rendererIndex = rendererIndex;
        info.rendererSize = static_cast<std::uint32_t>(count);
        info.atlasIndex = system % atlases;
        // System s uses atlas s % atlases and hash firstID × 100 + s, so a table with firstID 10
        // has system hashes 1000, 1001 and so on.
        info.inputSystemHash = HashOf(static_cast<std::uint64_t>(firstID * 100 + system));
        mapping.GetSystemsForWriting().push_back(info);
        for (int r = 0; r < count; ++r)
        {
            EnlightenRendererInformation record;
            // IDs step by 2 from firstID (10, 12, 14, ...), which leaves odd IDs such as 11 unused
            // for the not-found checks.
            record.renderer = PPtr<Object>(firstID + 2 * static_cast<int>(rendererIndex));
            record.systemId = system;
            record.dynamicLightmapSTInSystem = Vector4f(0.5f, 0.25f, 0.1f, 0.2f);
            mapping.GetRenderersForWriting().push_back(record);
            ++rendererIndex;
        }
        ++system;
    }
    for (int a = 0; a < atlases; ++a)
    {
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = 256;
        atlas.firstSystemId = a;
        mapping.GetSystemAtlasesForWriting().push_back(atlas);
    }
    // The look-ups are built here, so every later edit to the tables is followed by another
    // BuildRemapTables call.
    mapping.BuildRemapTables();
    return mapping;
}

TEST(EnlightenSceneMapping, RendererLookupsFindTheFirstRecordAndSystemLookupsStayInTheirTables)
{
    EnlightenSceneMapping mapping = MakeTable({2, 1}, 2, 10);
    // A second record of the first renderer, in the second system.
    EnlightenRendererInformation again = mapping.GetRenderers()[0];
    again.systemId = 1;
    mapping.GetRenderersForWriting().push_back(again);
    mapping.GetSystemsForWriting()[1].rendererSize = 2;
    mapping.BuildRemapTables();

    const EnlightenRendererInformation* first = mapping.GetRendererInformation(10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->systemId, 0) << "the first record of a renderer wins";
    EXPECT_EQ(mapping.GetInputSystemHash(10), HashOf(1000));
    EXPECT_EQ(mapping.GetRendererInformation(11), nullptr);
    EXPECT_EQ(mapping.GetInputSystemHash(11), Hash128());
    // -1 and 2 fall outside the two systems, so they give no renderers.
    for (int index : {-1, 2})
    {
        EXPECT_EQ(mapping.GetRenderersBegin(index), nullptr);
        EXPECT_EQ(mapping.GetRenderersSize(index), 0u);
    }
    EXPECT_EQ(mapping.GetRenderersSize(1), 2u);
    EXPECT_EQ(mapping.GetSystemIdFromInputSystemHash(HashOf(1001)), 1);
    // Hash 1001 is system 1, which uses atlas 1 % 2 = 1.
    EXPECT_EQ(mapping.GetSystemAtlasForInputSystemHash(HashOf(1001)), &mapping.GetSystemAtlases()[1]);
    EXPECT_EQ(mapping.GetSystemIdFromInputSystemHash(HashOf(77)), -1);
    dynamic_array<Hash128> hashes(kMemTempAlloc);
    mapping.GetRadiositySystemHashes(hashes);
    // One hash per system.
    EXPECT_EQ(hashes.size(), 2u);
}

TEST(EnlightenSceneMapping, StoredRecordsThatLeaveTheirTablesAreDroppedFromEveryLookup)
{
    EnlightenSceneMapping mapping = MakeTable({1, 1, 1}, 3, 10);
    dynamic_array<EnlightenSystemInformation>& systems = mapping.GetSystemsForWriting();
    // System 0 now starts at renderer 2 with 0xFFFFFFFF renderers, so start plus size overflows 32
    // bits and the system is dropped.
    systems[0].rendererIndex = 2;
    systems[0].rendererSize = 0xFFFFFFFFu; // past the renderers (and past 32 bits together)
    // Atlas 7 is past the 3 atlases, so system 1 loses both its atlas and its hash look-up.
    systems[1].atlasIndex = 7;
    mapping.GetRenderersForWriting()[2].systemId = 99;
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 2;
    // 0x40000000 × 4 chunks is 2^32, past 32 bits, so the terrain is dropped and its queries fail
    // without touching their outputs.
    terrain.numChunksInX = 0x40000000;
    terrain.numChunksInY = 4;
    mapping.GetTerrainChunksForWriting().push_back(terrain);
    mapping.BuildRemapTables();

    EXPECT_EQ(mapping.GetRenderersBegin(0), nullptr);
    EXPECT_EQ(mapping.GetRenderersSize(0), 0u);
    EXPECT_EQ(mapping.GetSystemAtlas(&systems[1]), nullptr);
    EXPECT_EQ(mapping.GetSystemIdFromInputSystemHash(HashOf(1001)), -1);
    EXPECT_EQ(mapping.GetRendererInformation(10), nullptr) << "its system is dropped";
    EXPECT_EQ(mapping.GetRendererInformation(14), nullptr) << "its system id is past the systems";
    int system = 5;
    EXPECT_FALSE(mapping.GetTerrainMainChunkSystemId(system, 14, nullptr, nullptr));
    EXPECT_EQ(system, 5);
    Vector4f st(9, 9, 9, 9);
    EXPECT_FALSE(mapping.GetTerrainChunkUVST(st, 14, HashOf(1002)));
    int x = 0, y = 0;
    EXPECT_FALSE(mapping.GetTerrainNumChunks(x, y, HashOf(1002)));
}

TEST(EnlightenSceneMapping, TerrainsFindTheirChunksAndUVsFollowTheRenderersOwnPlacement)
{
    // A terrain (ID 50) split 2 x 2 over systems 1 to 4; its main system's first record is its
    // own.
    EnlightenSceneMapping mapping = MakeTable({1, 1, 1, 1, 1}, 1, 10);
    // The record of system 1 becomes the terrain renderer, ID 50; systems 1 to 4 carry hashes 1001
    // to 1004.
    mapping.GetRenderersForWriting()[1].renderer = PPtr<Object>(50);
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 1;
    terrain.numChunksInX = 2;
    terrain.numChunksInY = 2;
    mapping.GetTerrainChunksForWriting().push_back(terrain);
    mapping.BuildRemapTables();

    int system = -1, chunksX = 0, chunksY = 0;
    ASSERT_TRUE(mapping.GetTerrainMainChunkSystemId(system, 50, &chunksX, &chunksY));
    EXPECT_EQ(system, 1);
    EXPECT_EQ(chunksX, 2);
    Vector4f st;
    // Hash 1004 is system 4, the fourth chunk, at x 1 and y 1 of the 2 × 2 grid, so its UV scale
    // is 1/2 in each direction and its offset is 1/2.
    ASSERT_TRUE(mapping.GetTerrainChunkUVST(st, 50, HashOf(1004)));
    EXPECT_EQ(st, Vector4f(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(mapping.GetTerrainNumChunks(chunksX, chunksY, HashOf(1001)));

    const EnlightenRendererInformation& record = mapping.GetRenderers()[0];
    EXPECT_EQ(EnlightenSceneMapping::GetDynamicLightmapSTInSystem({0, Vector4f(2, 2, 1, 1)}, record),
              record.dynamicLightmapSTInSystem)
        << "not statically batched: unchanged";
    // With batch scale (2, 0.5) and offset (1, 0.25), the record's scale (0.5, 0.25) is divided by
    // the batch scale to give (0.25, 0.5). Each offset then loses the batch offset times the new
    // scale: 0.1 − 1 × 0.25 and 0.2 − 0.25 × 0.5.
    EXPECT_EQ(EnlightenSceneMapping::GetDynamicLightmapSTInSystem({3, Vector4f(2, 0.5f, 1, 0.25f)}, record),
              Vector4f(0.25f, 0.5f, 0.1f - 0.25f, 0.2f - 0.125f));
}

TEST(EnlightenSceneMapping, TheStoredFormKeepsEveryRecordAndRebuildsTheLookup)
{
    EnlightenSceneMapping written = MakeTable({2, 3}, 2, 10);
    written.GetProbesetsForWriting().push_back(HashOf(5));
    EnlightenTerrainChunksInformation terrain{1, 1, 1};
    written.GetTerrainChunksForWriting().push_back(terrain);
    // The counts and record sizes below sum to 20 + 240 + 104 + 16 + 48 + 12 = 440 bytes.
    const std::vector<std::uint8_t> bytes = serializetest::WriteStreamed(written);
    // Each array a count, then 48, 52, 16, 24 and 12 bytes a record.
    EXPECT_EQ(bytes.size(), 5 * 4 + 5 * 48 + 2 * 52 + 16 + 2 * 24 + 12u);
    EnlightenSceneMapping read;
    serializetest::ReadStreamed(read, bytes);
    ASSERT_EQ(read.GetRenderers().size(), 5u);
    // ID 18 is renderer index 4, the last of system 1's three.
    EXPECT_EQ(read.GetRendererInformation(18)->systemId, 1);
    EXPECT_EQ(read.GetProbesets()[0], HashOf(5));
    EXPECT_EQ(read.GetTerrainChunks()[0].firstSystemId, 1);
}

TEST(EnlightenSceneMapping, AppendingAndErasingRenumberWhatFollows)
{
    // The main scene: 4 systems with 10 records and 2 atlases; then a table of 2 systems of 3
    // records each.
    EnlightenSceneMapping active = MakeTable({1, 2, 3, 4}, 2, 10);
    active.SetSceneHandle(1);
    const EnlightenSceneMapping second = MakeTable({3, 3}, 1, 100);
    // Appending shifts the second table by what is already there: its systems start at 4, its
    // renderers at 10 and its atlases at 2, and every index it holds moves by those amounts. The
    // scene also gets a new range starting at system 4.
    active.Append(2, second);
    EXPECT_EQ(active.GetRenderers()[10].systemId, 4);
    EXPECT_EQ(active.GetRenderers()[15].systemId, 5);
    EXPECT_EQ(active.GetSystems()[4].rendererIndex, 10u);
    EXPECT_EQ(active.GetSystems()[5].rendererIndex, 13u);
    EXPECT_EQ(active.GetSystems()[4].atlasIndex, 2);
    EXPECT_EQ(active.GetSystemAtlases()[2].firstSystemId, 4);
    ASSERT_EQ(active.GetSceneRanges().size(), 2u);
    EXPECT_EQ(active.GetSceneRanges()[1].firstIndex, 4);
    EXPECT_EQ(active.GetRendererInformation(100)->systemId, 4);

    const EnlightenSceneMapping third = MakeTable({1}, 1, 200);
    active.Append(3, third);
    // The third table, appended as scene 3, sits at system 6 and atlas 3. Erasing scene 2 removes
    // its systems 4 and 5 and its atlas 2, so lightmap indices from 3 on move down by one.
    const RemapLightmapIndex middle = active.Erase(active.FindSceneIndex(2));
    EXPECT_EQ(middle.firstIndex, 3u) << "past the erased scene's largest atlas";
    EXPECT_EQ(middle.amount, -1);
    EXPECT_EQ(middle.Apply(3), 2);
    EXPECT_EQ(middle.Apply(0xFFFF), 0xFFFF);
    EXPECT_EQ(active.GetSystems().size(), 5u);
    // Scene 3's system moves from 6 to 4 and takes renderer index 10 and atlas 2 in the erased
    // scene's place.
    EXPECT_EQ(active.GetSystems()[4].rendererIndex, 10u);
    EXPECT_EQ(active.GetSystems()[4].atlasIndex, 2);
    EXPECT_EQ(active.GetSceneRanges()[1].firstIndex, 4);
    EXPECT_EQ(active.GetRendererInformation(200)->systemId, 4);
    EXPECT_EQ(active.GetRendererInformation(100), nullptr);

    const RemapLightmapIndex last = active.Erase(active.FindSceneIndex(3));
    EXPECT_EQ(last.firstIndex, 0xFFFFFFFFu) << "the last range moves nothing";
    EXPECT_EQ(last.amount, 0);

    EnlightenSceneMapping empty;
    empty.SetSceneHandle(9);
    EXPECT_EQ(empty.FindSceneIndex(9), -1) << "a table without systems gets no range";
    EXPECT_EQ(active.Erase(5).firstIndex, 0xFFFFFFFFu) << "no such range";
}
} // namespace
