/*
 * Tests how a serialized pass stores names through a shared table. Writing builds the table from
 * the parameter and keyword names of each stage whose bit is set in the program mask and replaces
 * those names by indices. Reading restores names and keyword bits from it. Further tests cover
 * restoring unknown indices, keywords with empty names or out-of-range indices, how state values
 * and tag maps are stored as texts, reading a version 1 state, and reading a pass through the safe
 * reader with a type tree. Helper structs write hand-made stored forms under the real type names,
 * so the reader meets data it did not write.
 */
#include "runtime/shaders/SerializedPass.h"

#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Quellform::SerializedPass;
using Quellform::SerializedSubProgram;
using serializetest::ReadStreamed;
using serializetest::WriteStreamed;

class SerializedPassTest : public plenxtest::RuntimeTest
{
};

// Each name becomes one float vector parameter, in the given order.
SerializedSubProgram VariantWith(std::initializer_list<const char*> names)
{
    SerializedSubProgram sub;
    for (const char* name : names)
        sub.AddVectorParam(name, 0, 1, kShaderParamFloat, 4);
    return sub;
}

// m_NameIndices iterates by name, so this list is sorted and says nothing about index order.
std::vector<std::string> TableInStoredOrder(const SerializedPass& pass)
{
    std::vector<std::string> names;
    for (const auto& entry : pass.m_NameIndices)
        names.push_back(entry.first.c_str());
    return names;
}

TEST_F(SerializedPassTest, NameTableIndicesFollowTheWalkAndRestoreNamesAndKeywords)
{
    SerializedPass pass;
    pass.m_ProgramMask = 1u << kShaderVertex;
    pass.m_Programs[kShaderVertex].m_SubPrograms.push_back(VariantWith({"_Color", "_MainTex"}));
    pass.m_Programs[kShaderVertex].m_SubPrograms.push_back(VariantWith({"_Color", "_Cutoff"}));
    pass.m_Programs[kShaderVertex].m_SubPrograms[1].m_KeywordSet.Enable(keywords::Create("RECORD_KEYWORD_A"));
    // A stage whose bit is clear is neither indexed nor restored.
    pass.m_Programs[kShaderFragment].m_SubPrograms.push_back(VariantWith({"_Hidden"}));
    pass.m_Programs[kShaderFragment].m_SubPrograms[0].m_VectorParams[0].m_NameIndex = 77;

    // Writing assigns indices in walk order. Variant 0 gives _Color 0 and _MainTex 1. Variant 1
    // reuses 0 for _Color, adds _Cutoff as 2, and its keyword comes last as 3.
    const std::vector<std::uint8_t> bytes = WriteStreamed(pass);
    const auto& variants = pass.m_Programs[kShaderVertex].m_SubPrograms;
    EXPECT_EQ(variants[0].m_VectorParams[0].m_NameIndex, 0);
    EXPECT_EQ(variants[0].m_VectorParams[1].m_NameIndex, 1);
    EXPECT_EQ(variants[1].m_VectorParams[0].m_NameIndex, 0);
    EXPECT_EQ(variants[1].m_VectorParams[1].m_NameIndex, 2);
    ASSERT_EQ(variants[1].m_KeywordIndices.size(), 1u);
    EXPECT_EQ(variants[1].m_KeywordIndices[0], 3);
    // Sorted by bytes, the upper-case keyword name comes before names starting with an underscore.
    EXPECT_EQ(TableInStoredOrder(pass), (std::vector<std::string>{"RECORD_KEYWORD_A", "_Color", "_Cutoff", "_MainTex"}));
    // The fragment stage's bit is clear, so its index is left at 77.
    EXPECT_EQ(pass.m_Programs[kShaderFragment].m_SubPrograms[0].m_VectorParams[0].m_NameIndex, 77);
    // Writing again gives the same bytes: the table is rebuilt from nothing.
    EXPECT_EQ(WriteStreamed(pass), bytes);

    SerializedPass back;
    EXPECT_EQ(ReadStreamed(back, bytes), bytes.size());
    const auto& read = back.m_Programs[kShaderVertex].m_SubPrograms;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_STREQ(read[1].m_VectorParams[1].m_Name.c_str(), "_Cutoff");
    EXPECT_STREQ(read[0].m_VectorParams[1].m_Name.c_str(), "_MainTex");
    EXPECT_TRUE(read[1].m_KeywordSet == variants[1].m_KeywordSet);
    EXPECT_TRUE(read[0].m_KeywordSet.IsEmpty());
    // Outside the mask, the fragment parameter gets no name from the table and reads back empty.
    EXPECT_STREQ(back.m_Programs[kShaderFragment].m_SubPrograms[0].m_VectorParams[0].m_Name.c_str(), "");
    // The read pass writes exactly the bytes it was read from.
    EXPECT_EQ(WriteStreamed(back), bytes);
}

TEST_F(SerializedPassTest, RestoringLeavesUnknownIndicesEmptyAndRegistersNewKeywords)
{
    SerializedPass pass;
    pass.m_ProgramMask = 1u << kShaderFragment;
    pass.m_NameIndices.emplace("_Known", 0);
    pass.m_NameIndices.emplace("RECORD_NEW_KEYWORD", 1);
    pass.m_NameIndices.emplace("_Empty", -1); // the restoring map's empty key is never inserted
    SerializedSubProgram sub = VariantWith({"a", "b", "c"});
    sub.m_VectorParams[0].m_NameIndex = 0;
    sub.m_VectorParams[1].m_NameIndex = 5;  // not in the table
    sub.m_VectorParams[2].m_NameIndex = -1; // keeps its name
    sub.m_KeywordIndices.push_back(1);
    sub.m_KeywordIndices.push_back(9); // not in the table: no bit
    pass.m_Programs[kShaderFragment].m_SubPrograms.push_back(sub);
    // The table is filled by hand and restored directly, without writing. Index 0 gives _Known,
    // and keyword index 1 registers its name and sets that bit.
    pass.ReconstructNamesFromTable();

    const SerializedSubProgram& restored = pass.m_Programs[kShaderFragment].m_SubPrograms[0];
    EXPECT_STREQ(restored.m_VectorParams[0].m_Name.c_str(), "_Known");
    EXPECT_STREQ(restored.m_VectorParams[1].m_Name.c_str(), "b");
    EXPECT_STREQ(restored.m_VectorParams[2].m_Name.c_str(), "c");
    EXPECT_EQ(restored.m_KeywordSet.CountEnabled(), 1);
    // The test expects Create to return the bit that restoring registered for this name.
    const int bit = keywords::Create("RECORD_NEW_KEYWORD");
    EXPECT_TRUE(restored.m_KeywordSet.IsEnabled(bit));
}

TEST_F(SerializedPassTest, SetKeywordBitWithoutKeywordIsWrittenAsTheEmptyName)
{
    SerializedPass pass;
    pass.m_ProgramMask = 1u << kShaderVertex;
    SerializedSubProgram sub;
    sub.m_KeywordSet.Enable(250);
    // Bit 250 is set without a registered keyword, so its name is the empty string, which still
    // takes a table entry at index 0.
    ASSERT_STREQ(keywords::GetKeywordName(250), "");
    pass.m_Programs[kShaderVertex].m_SubPrograms.push_back(sub);
    ASSERT_TRUE(pass.CreateNamesTable());
    EXPECT_EQ(pass.m_NameIndices.size(), 1u);
    EXPECT_EQ(pass.m_NameIndices.begin()->first.size(), 0u);
    EXPECT_EQ(pass.m_Programs[kShaderVertex].m_SubPrograms[0].m_KeywordIndices[0], 0);
}

// 65536 distinct parameter names take indices 0 to 65535. The keyword, indexed after them, would
// get 65536, one past the largest 16-bit value. The table build logs an error, returns false and
// stores no keyword index.
TEST_F(SerializedPassTest, KeywordWhoseNameIndexExceeds16BitsIsNotWrittenTruncated)
{
    SerializedPass pass;
    pass.m_ProgramMask = 1u << kShaderVertex;
    SerializedSubProgram sub;
    sub.m_VectorParams.resize_initialized(65536);
    for (int i = 0; i < 65536; ++i)
        sub.m_VectorParams[i].m_Name = std::to_string(i).c_str();
    sub.m_KeywordSet.Enable(keywords::Create("RECORD_FAR_KEYWORD"));
    pass.m_Programs[kShaderVertex].m_SubPrograms.push_back(std::move(sub));
    EXPECT_LOG(kLogTypeError, "Keyword (RECORD_FAR_KEYWORD) not written: its name index 65536 does not fit in 16 bits.");
    EXPECT_FALSE(pass.CreateNamesTable());
    EXPECT_TRUE(pass.m_Programs[kShaderVertex].m_SubPrograms[0].m_KeywordIndices.empty());
}

// A tag map's stored form, as another writer may have ordered its texts.
struct RawTags
{
    // Points at the caller's map, which is written under "tags" as plain texts.
    std::map<core::string, core::string>* pairs;
    // The real tag map's type string, so the reader accepts this stored form as a tag map.
    static const char* GetTypeString() { return "SerializedTagMap"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(*pairs, "tags");
    }
};

TEST_F(SerializedPassTest, StateValuesKeepFixedAndBoundNamesAndTagsAreTexts)
{
    SerializedPass pass;
    // zTest has a value but no bound name, so it is stored with the text <noninit>. Culling is
    // bound to a property whose name is stored as text.
    pass.m_State.zTest.val = 4.0f;
    pass.m_State.culling.name.Init("_RecordCull");
    pass.m_State.m_Tags.tags[shadertag::GetShaderTagID("LightMode")] = shadertag::GetShaderTagID("ForwardBase");
    // A tag value of 0 must come back as well.
    pass.m_State.m_Tags.tags[shadertag::GetShaderTagID("RecordEmptyValue")] = 0;
    const std::vector<std::uint8_t> bytes = WriteStreamed(pass);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<noninit>"), std::string::npos);
    EXPECT_NE(text.find("_RecordCull"), std::string::npos);
    // The tag value is stored as upper-case text.
    EXPECT_NE(text.find("FORWARDBASE"), std::string::npos);

    SerializedPass back;
    EXPECT_EQ(ReadStreamed(back, bytes), bytes.size());
    EXPECT_EQ(back.m_State.zTest.val, 4.0f);
    // The unbound name reads back invalid rather than as the text <noninit>.
    EXPECT_FALSE(back.m_State.zTest.name.IsValid());
    EXPECT_STREQ(back.m_State.culling.name.GetName(), "_RecordCull");
    EXPECT_EQ(back.m_State.m_Tags.tags, pass.m_State.m_Tags.tags);
    // Target 7 was never set, and its colour mask reads back as 15.
    EXPECT_EQ(back.m_State.rtBlend[7].colMask.val, 15.0f);

    // Two spellings of one tag: the later in byte order ("Queue" after "QUEUE") sets it.
    std::map<core::string, core::string> pairs{{"Queue", "Geometry"}, {"QUEUE", "Transparent"}};
    Quellform::SerializedTagMap tagMap;
    RawTags raw{&pairs};
    // Both spellings resolve to the same tag, so one entry remains.
    EXPECT_EQ(ReadStreamed(tagMap, WriteStreamed(raw)), WriteStreamed(raw).size());
    ASSERT_EQ(tagMap.tags.size(), 1u);
    EXPECT_EQ(tagMap.tags[shadertag::kQueue], shadertag::GetShaderTagID("Geometry"));
    Quellform::SerializedTagMap none;
    // An empty tag map stores only a zero 32-bit count.
    EXPECT_EQ(WriteStreamed(none), serializetest::Bytes({0, 0, 0, 0}));
}

// Stored state of version 1: one blend state as seven values of the state itself.
struct StateVersion1
{
    // The name, then the seven blend values under their field names, form the version 1 layout.
    core::string m_Name{"Old"};
    Quellform::SerializedShaderFloatValue blend[7];
    static const char* GetTypeString() { return "SerializedShaderState"; }
    template <class T>
    void Transfer(T& transfer)
    {
        // Version 1 tells the reader this is the old layout, to be converted into per-target blend
        // states.
        transfer.SetVersion(1);
        transfer.Transfer(m_Name, "m_Name");
        static const char* const kNames[7] = {"srcBlend", "destBlend", "srcBlendAlpha", "destBlendAlpha",
                                              "blendOp", "blendOpAlpha", "colMask"};
        for (int i = 0; i < 7; ++i)
            transfer.Transfer(blend[i], kNames[i]);
    }
};

TEST_F(SerializedPassTest, VersionOneStateReadsItsBlendIntoTheFirstTarget)
{
    StateVersion1 old;
    old.blend[0].val = 1.0f;
    old.blend[1].val = 1.0f;
    old.blend[6].val = 7.0f;
    Quellform::SerializedShaderState state;
    // The preset values show what the read changes: separate blending is cleared, while target 1
    // keeps its destBlend.
    state.rtSeparateBlend = true;
    state.rtBlend[1].destBlend.val = 3.0f;
    // The type tree generated from the old struct tells the safe reader how the bytes are laid
    // out. The test expects false from ReadSafe.
    EXPECT_FALSE(serializetest::ReadSafe(state, serializetest::GenerateTree(old), WriteStreamed(old)));
    EXPECT_STREQ(state.m_Name.c_str(), "Old");
    EXPECT_EQ(state.rtBlend[0].srcBlend.val, 1.0f);
    EXPECT_EQ(state.rtBlend[0].destBlend.val, 1.0f);
    EXPECT_EQ(state.rtBlend[0].colMask.val, 7.0f);
    EXPECT_FALSE(state.rtSeparateBlend);
    EXPECT_EQ(state.rtBlend[1].destBlend.val, 3.0f);
    // fogMode, absent from version 1, reads as -1.
    EXPECT_EQ(state.fogMode, -1);
}

TEST_F(SerializedPassTest, SafeReaderReadsAPassWithItsNamesAndTypeTreeNamesTheFields)
{
    SerializedPass pass;
    pass.m_ProgramMask = 1u << kShaderVertex;
    pass.m_Programs[kShaderVertex].m_SubPrograms.push_back(VariantWith({"_Color"}));
    // A use name with a slash and upper case must read back unchanged.
    pass.m_UseName = "Other/PASS";
    const std::vector<std::uint8_t> bytes = WriteStreamed(pass);
    const TypeTree tree = serializetest::GenerateTree(pass);
    SerializedPass back;
    // The type tree generated from the pass drives the safe reader, which must still restore
    // parameter names from the table.
    EXPECT_FALSE(serializetest::ReadSafe(back, tree, bytes));
    EXPECT_STREQ(back.m_Programs[kShaderVertex].m_SubPrograms[0].m_VectorParams[0].m_Name.c_str(), "_Color");
    EXPECT_STREQ(back.m_UseName.c_str(), "Other/PASS");
    EXPECT_EQ(WriteStreamed(back), bytes);
}
} // namespace
