/*
 * Tests how the tag manager numbers tags, layers and sorting layers, and how it reads and writes
 * its stored form. StoredTags mirrors that stored form, so a test can build data by hand and feed
 * it in through Load. Save streams the manager's own bytes and parses them back into a StoredTags
 * to check what it writes. The fixture produces a fresh TagManager per test after the object model
 * and standard converters are up, and destroys it before the object model is torn down. Several
 * tests load twice on the same manager to show that each read starts again from the built-in
 * defaults.
 */
#include "runtime/baseclasses/TagManager.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/Format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The tag manager's stored form as the data holds it (version 2), or its older form with
// one string field per layer (version 1); fields can be left out.
struct StoredTags
{
    // Version 2 streams the layers as one array; version 1 selects the per-layer field names built
    // in Transfer.
    int version = 2;
    std::vector<core::string> tags;
    // Sized to 32 so the version 1 branch can index all 32 layer fields, and so tests can set any
    // slot by index.
    std::vector<core::string> layers = std::vector<core::string>(32);
    std::vector<SortingLayerEntry> sortingLayers;
    // Turning either flag off leaves that field out of the stored tree, to test reads of data that
    // lack it.
    bool withTags = true;
    bool withSortingLayers = true;

    static const char* GetTypeString() { return "TagManager"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        if (withTags)
            transfer.Transfer(tags, "tags");
        if (version >= 2)
            transfer.Transfer(layers, "layers");
        else
        {
            // Static, so the strings whose c_str pointers go to transfer stay alive after Transfer
            // returns; it is cleared first so repeated calls do not grow it past 32.
            static std::vector<core::string> s_FieldNames;
            s_FieldNames.clear();
            for (int j = 0; j < 32; ++j)
                s_FieldNames.push_back(j < 8 ? Format("Builtin Layer %d", j) : Format("User Layer %d", j));
            for (int j = 0; j < 32; ++j)
                transfer.Transfer(layers[j], s_FieldNames[j].c_str());
        }
        if (withSortingLayers)
            transfer.Transfer(sortingLayers, "m_SortingLayers");
    }
};

// Builds a sorting-layer entry from a name and unique ID for the lists in the tests below.
SortingLayerEntry Layer(const char* name, std::uint32_t id)
{
    SortingLayerEntry entry;
    entry.name = name;
    entry.uniqueID = id;
    return entry;
}

class TagManagerTest : public plenxtest::ObjectModelTest
{
protected:
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        // Registered before any Load or Save in the test body runs.
        InitializeStdConverters();
        m_Tags = Object::Produce<TagManager>();
    }
    void TearDown() override
    {
        // Destroyed before the base teardown, while the object model that produced it still
        // exists.
        DestroySingleObject(m_Tags);
        plenxtest::ObjectModelTest::TearDown();
    }

    // Reads the stored form with the safe reader, against the tree of the stored form.
    void Load(StoredTags& stored) { EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(*m_Tags, stored)); }

    // The tag manager's own streamed bytes, read back into a stored form.
    StoredTags Save(TransferInstructionFlags flags)
    {
        StoredTags stored;
        // Writes the manager with the given flags, then parses those bytes as a default StoredTags
        // (version 2, every field present), so the result holds exactly what the manager emitted.
        serializetest::ReadStreamed(stored, serializetest::WriteStreamedObject(*m_Tags, flags));
        return stored;
    }

    // Owned by the fixture: produced in SetUp and destroyed in TearDown.
    TagManager* m_Tags = nullptr;
};

TEST_F(TagManagerTest, TheDefaultsNameTheBuiltInTagsAndLayers)
{
    const struct
    {
        std::uint32_t number;
        const char* tag;
        const char* layer;
    } cases[] = {{0, "Untagged", "Default"}, {1, "Respawn", "TransparentFX"}, {2, "Finish", "Ignore Raycast"},
                 {3, "EditorOnly", ""},      {4, "", "Water"},             {5, "MainCamera", "UI"},
                 {6, "Player", ""},          {7, "GameController", ""}};
    // Empty strings mark numbers with no built-in name, e.g. tag 4 and layers 3, 6 and 7.
    for (const auto& c : cases)
    {
        EXPECT_STREQ(m_Tags->TagToString(c.number).c_str(), c.tag) << c.number;
        EXPECT_STREQ(m_Tags->LayerToString(c.number).c_str(), c.layer) << c.number;
    }
    EXPECT_EQ(m_Tags->StringToTag(core::string("Player")), 6u);
    // Name lookup is case sensitive, so "player" does not match "Player".
    EXPECT_EQ(m_Tags->StringToTag(core::string("player")), TagManager::kUnknown);
    EXPECT_EQ(m_Tags->StringToLayer(core::string("Water")), 4u);
    EXPECT_EQ(m_Tags->StringToLayer(core::string("Walls")), TagManager::kUnknown);
    // The expected log is declared before the call that emits it; 32 is one past the last layer
    // index, 31.
    EXPECT_LOG(kLogTypeError, "Layer index out of bounds");
    EXPECT_TRUE(m_Tags->LayerToString(32).empty());
    // With nothing loaded there is still one sorting layer, Default, at value 0.
    EXPECT_EQ(m_Tags->GetSortingLayerCount(), 1);
    EXPECT_STREQ(m_Tags->GetSortingLayerNameFromValue(0).c_str(), "Default");
}

TEST_F(TagManagerTest, UserTagsAreNumberedFromTwentyThousand)
{
    StoredTags stored;
    stored.tags = {core::string("Enemy"), core::string("Pickup"), core::string("Player")};
    // Player is already a built-in tag, so listing it again as a user tag logs this message
    // instead of failing the load.
    EXPECT_LOG(kLogTypeLog, "Default GameObject Tag: Player already registered");
    Load(stored);
    // User tags take 20000 plus their position in the list: Enemy 20000, Pickup 20001, Player
    // 20002.
    EXPECT_EQ(m_Tags->StringToTag(core::string("Enemy")), 20000u);
    EXPECT_STREQ(m_Tags->TagToString(20001).c_str(), "Pickup");
    EXPECT_EQ(m_Tags->StringToTag(core::string("Untagged")), 0u);
    // The name keeps its built-in number; the user number still names it.
    EXPECT_EQ(m_Tags->StringToTag(core::string("Player")), 6u);
    EXPECT_STREQ(m_Tags->TagToString(20002).c_str(), "Player");
    // Three user tags fill 20000 to 20002, so 20003 names nothing.
    EXPECT_TRUE(m_Tags->TagToString(20003).empty());

    // A second read starts from the defaults again.
    StoredTags other;
    other.tags = {core::string("Boss")};
    Load(other);
    // Enemy came only from the first load and is gone after the second.
    EXPECT_EQ(m_Tags->StringToTag(core::string("Enemy")), TagManager::kUnknown);
    EXPECT_EQ(m_Tags->StringToTag(core::string("Boss")), 20000u);
}

TEST_F(TagManagerTest, UserLayersComeFromTheDataAndBuiltInOnesDoNot)
{
    StoredTags stored;
    // Slot 2 is a built-in layer, so its stored name is ignored; slots 9 and 12 are user layers
    // and keep theirs.
    stored.layers[2] = "Floor";
    stored.layers[9] = "Walls";
    stored.layers[12] = "Walls";
    // The repeat of Walls at slot 12 logs this, yet both slots keep the name.
    EXPECT_LOG(kLogTypeLog, "Default GameObject BitMask: Walls already registered");
    Load(stored);
    EXPECT_STREQ(m_Tags->LayerToString(2).c_str(), "Ignore Raycast");
    EXPECT_STREQ(m_Tags->LayerToString(9).c_str(), "Walls");
    EXPECT_STREQ(m_Tags->LayerToString(12).c_str(), "Walls");
    // Name lookup gives the first slot that holds the name, 9.
    EXPECT_EQ(m_Tags->StringToLayer(core::string("Walls")), 9u);
    // Floor never got in, since slot 2 kept Ignore Raycast.
    EXPECT_EQ(m_Tags->StringToLayer(core::string("Floor")), TagManager::kUnknown);

    // The older form: one field per layer.
    StoredTags old;
    // Version 1 streams each of the 32 layers as its own named field.
    old.version = 1;
    old.layers[3] = "Ignored";
    old.layers[20] = "Water Surface";
    Load(old);
    EXPECT_STREQ(m_Tags->LayerToString(20).c_str(), "Water Surface");
    // Slot 3 is built in with no name, so its stored name is dropped; slot 9 lost Walls because
    // this read reset the layers first.
    EXPECT_TRUE(m_Tags->LayerToString(3).empty());
    EXPECT_TRUE(m_Tags->LayerToString(9).empty());
}

TEST_F(TagManagerTest, SortingLayersAreValuedByTheirPositionAroundTheDefault)
{
    // A list without unique ID 0 gets the default layer in front.
    StoredTags stored;
    // Neither ID is 0, so Default (ID 0) goes in front: Default at value 0, Back at 1, Front at 2.
    stored.sortingLayers = {Layer("Back", 5), Layer("Front", 7)};
    Load(stored);
    ASSERT_EQ(m_Tags->GetSortingLayerCount(), 3);
    EXPECT_EQ(m_Tags->GetSortingLayerUniqueID(0), 0);
    EXPECT_EQ(m_Tags->GetSortingLayerValueFromName(core::string("Front")), 2);

    // With ID 0 in the middle, values count outward from it: Back -1, Middle 0, Front 1.
    stored.sortingLayers = {Layer("Back", 5), Layer("Middle", 0), Layer("Front", 7)};
    Load(stored);
    const struct
    {
        const char* name;
        int id;
        int value;
    } layers[] = {{"Back", 5, -1}, {"Middle", 0, 0}, {"Front", 7, 1}};
    for (const auto& layer : layers)
    {
        EXPECT_EQ(m_Tags->GetSortingLayerValueFromName(core::string(layer.name)), layer.value) << layer.name;
        EXPECT_EQ(m_Tags->GetSortingLayerValueFromUniqueID(layer.id), layer.value) << layer.name;
        EXPECT_EQ(m_Tags->GetSortingLayerUniqueIDFromName(core::string(layer.name)), layer.id) << layer.name;
        EXPECT_EQ(m_Tags->GetSortingLayerUniqueIDFromValue(layer.value), layer.id) << layer.name;
        EXPECT_STREQ(m_Tags->GetSortingLayerNameFromValue(layer.value).c_str(), layer.name);
        EXPECT_TRUE(m_Tags->IsSortingLayerUniqueIDValid(layer.id));
    }
    // ID 0 is always called "Default"; unknown names, IDs and values give the sentinels.
    EXPECT_STREQ(m_Tags->GetSortingLayerNameFromUniqueID(0).c_str(), "Default");
    EXPECT_STREQ(m_Tags->GetSortingLayerNameFromUniqueID(7).c_str(), "Front");
    EXPECT_STREQ(m_Tags->GetSortingLayerNameFromUniqueID(9).c_str(), "<unknown layer>");
    EXPECT_STREQ(m_Tags->GetSortingLayerNameFromValue(-2).c_str(), "<unknown layer>");
    // Value 5 lies past Front's 1, so it falls back to ID 0.
    EXPECT_EQ(m_Tags->GetSortingLayerUniqueIDFromValue(5), 0);
    // An empty name, an unknown ID or an unknown name all fall back to 0.
    EXPECT_EQ(m_Tags->GetSortingLayerUniqueIDFromName(core::string("")), 0);
    EXPECT_EQ(m_Tags->GetSortingLayerValueFromUniqueID(9), 0);
    EXPECT_EQ(m_Tags->GetSortingLayerValueFromName(core::string("Nowhere")), 0);
    EXPECT_FALSE(m_Tags->IsSortingLayerUniqueIDValid(9));

    // Without the field the list stays as reset.
    stored.withSortingLayers = false;
    // Reading without m_SortingLayers leaves the reset list holding just Default.
    Load(stored);
    EXPECT_EQ(m_Tags->GetSortingLayerCount(), 1);
}

TEST_F(TagManagerTest, WritingForAFileDropsEmptyUserTags)
{
    StoredTags stored;
    // The empty middle tag is kept in memory, which is why the in-memory write still has three
    // tags.
    stored.tags = {core::string("A"), core::string(""), core::string("C")};
    stored.layers[8] = "Eight";
    stored.sortingLayers = {Layer("Default", 0), Layer("Top", 3)};
    Load(stored);

    const StoredTags inMemory = Save(kNoTransferInstructionFlags);
    EXPECT_EQ(inMemory.tags.size(), 3u);
    // The kSerializedFileReferences write drops the empty user tag, leaving A and C.
    const StoredTags forFile = Save(kSerializedFileReferences);
    ASSERT_EQ(forFile.tags.size(), 2u);
    EXPECT_STREQ(forFile.tags[1].c_str(), "C");
    // Layers go out as all 32 names, built-in ones included, e.g. TransparentFX at slot 1.
    ASSERT_EQ(forFile.layers.size(), 32u);
    EXPECT_STREQ(forFile.layers[1].c_str(), "TransparentFX");
    EXPECT_STREQ(forFile.layers[8].c_str(), "Eight");
    ASSERT_EQ(forFile.sortingLayers.size(), 2u);
    // The sorting list goes out as loaded: Default, then Top with ID 3.
    EXPECT_EQ(forFile.sortingLayers[1].uniqueID, 3u);

    // The next read closes the gap.
    StoredTags again = forFile;
    Load(again);
    // With the empty entry gone from the data, C moves from 20002 to 20001.
    EXPECT_EQ(m_Tags->StringToTag(core::string("C")), 20001u);
}

TEST_F(TagManagerTest, TheContextSlotHoldsTheManager)
{
    // The slot starts empty, and the test sets it back to null at the end so later tests find it
    // empty too.
    EXPECT_EQ(GetTagManagerPtr(), nullptr);
    SetManagerPtrInContext(ManagerContext::kTagManager, m_Tags);
    EXPECT_EQ(&GetTagManager(), m_Tags);
    EXPECT_EQ(GetTagManagerPtr(), m_Tags);
    EXPECT_STREQ(m_Tags->GetName(), "TagManager");
    EXPECT_TRUE(m_Tags->ShouldIgnoreInGarbageDependencyTracking());
    SetManagerPtrInContext(ManagerContext::kTagManager, nullptr);
}
} // namespace
