/*
 * Checks the stored form of a whole shader record. MakeShader fills a record with two properties,
 * one sub-shader, one pass with one fragment variant, and one dependency. The streamed writer
 * writes it. The streamed reader and the reader guided by a generated type tree both read it back,
 * ExpectEqualShaders compares each result field by field, and each is written again to confirm the
 * bytes match. Further tests pin the type tree's field names and order, the sub-shader's byte
 * layout, and how program tables are written empty and passed to a hook when read.
 */
#include "runtime/shaders/SerializedShader.h"

#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/shaders/shaderimpl/ShaderTags.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Quellform;
using serializetest::ReadStreamed;
using serializetest::WriteStreamed;

class SerializedShaderTest : public plenxtest::RuntimeTest
{
};

// A property's kind takes one byte in memory, while the type tree test below names the stored
// m_Type an int, so the stored width differs from the field's width.
static_assert(sizeof(SerializedProperty::SerializedPropertyType) == 1, "held in one signed byte");

// Gives each compared field a value, including a texture dimension of 4 where a fresh texture
// property holds 1, so a field dropped in a round trip shows up as a mismatch against the record
// read back.
SerializedShader MakeShader()
{
    SerializedShader shader;
    shader.m_Name = "Custom/Lit";
    shader.m_CustomEditorName = "LitEditor";
    shader.m_FallbackName = "Diffuse";
    shader.m_DisableNoSubshadersMessage = true;
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Description = "Tint";
    color.m_Attributes.push_back(core::string("Header(Main)"));
    color.m_Attributes.push_back(core::string("Space"));
    color.m_Type = SerializedProperty::kColor;
    color.m_Flags = 1u << 5;
    color.m_DefValue[0] = 1.0f;
    color.m_DefValue[3] = 0.5f;
    SerializedProperty texture;
    texture.m_Name = "_MainTex";
    texture.m_Type = SerializedProperty::kTexture;
    texture.m_DefValue[2] = 7.0f; // stored although the player ignores it
    texture.m_DefTexture.m_DefaultName = "white";
    texture.m_DefTexture.m_TexDim = static_cast<TextureDimension>(4);
    shader.m_PropInfo.m_Props.push_back(color);
    shader.m_PropInfo.m_Props.push_back(texture);

    SerializedSubShader sub;
    sub.m_LOD = 300;
    sub.m_Tags.tags[shadertag::GetShaderTagID("RenderType")] = shadertag::GetShaderTagID("Opaque");
    SerializedPass pass;
    pass.m_Name = "FORWARD";
    // Only the fragment stage's bit is set, matching the one program that is given a variant
    // below.
    pass.m_ProgramMask = 1u << kShaderFragment;
    SerializedSubProgram variant;
    variant.AddVectorParam("_Color", 0, 1, kShaderParamFloat, 4);
    variant.m_KeywordSet.Enable(keywords::Create("SHADER_LEVEL_KEYWORD"));
    pass.m_Programs[kShaderFragment].m_SubPrograms.push_back(variant);
    sub.m_Passes.push_back(pass);
    shader.m_SubShaders.push_back(sub);
    shader.m_Dependencies.push_back(SerializedShaderDependency{core::string("BaseMap"), core::string("Custom/Base")});
    return shader;
}

// Compares field by field, not by bytes. Sub-shader, pass and variant are looked at only at index
// 0, and b must hold exactly one pass, so it fits records shaped like MakeShader's. A failing
// ASSERT_ returns from this helper only, and the calling test goes on.
void ExpectEqualShaders(const SerializedShader& a, const SerializedShader& b)
{
    EXPECT_STREQ(a.m_Name.c_str(), b.m_Name.c_str());
    EXPECT_STREQ(a.m_CustomEditorName.c_str(), b.m_CustomEditorName.c_str());
    EXPECT_STREQ(a.m_FallbackName.c_str(), b.m_FallbackName.c_str());
    EXPECT_EQ(a.m_DisableNoSubshadersMessage, b.m_DisableNoSubshadersMessage);
    ASSERT_EQ(a.m_PropInfo.m_Props.size(), b.m_PropInfo.m_Props.size());
    for (std::size_t i = 0; i < a.m_PropInfo.m_Props.size(); ++i)
    {
        const SerializedProperty& p = a.m_PropInfo.m_Props[i];
        const SerializedProperty& q = b.m_PropInfo.m_Props[i];
        EXPECT_STREQ(p.m_Name.c_str(), q.m_Name.c_str());
        EXPECT_STREQ(p.m_Description.c_str(), q.m_Description.c_str());
        ASSERT_EQ(p.m_Attributes.size(), q.m_Attributes.size());
        for (std::size_t k = 0; k < p.m_Attributes.size(); ++k)
            EXPECT_STREQ(p.m_Attributes[k].c_str(), q.m_Attributes[k].c_str());
        EXPECT_EQ(p.m_Type, q.m_Type);
        EXPECT_EQ(p.m_Flags, q.m_Flags);
        // All four default components are compared, so the texture's third value must survive too,
        // even though the player ignores it.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(p.m_DefValue[k], q.m_DefValue[k]);
        EXPECT_STREQ(p.m_DefTexture.m_DefaultName.c_str(), q.m_DefTexture.m_DefaultName.c_str());
        EXPECT_EQ(p.m_DefTexture.m_TexDim, q.m_DefTexture.m_TexDim);
    }
    ASSERT_EQ(a.m_SubShaders.size(), b.m_SubShaders.size());
    EXPECT_EQ(a.m_SubShaders[0].m_LOD, b.m_SubShaders[0].m_LOD);
    EXPECT_EQ(a.m_SubShaders[0].m_Tags.tags, b.m_SubShaders[0].m_Tags.tags);
    ASSERT_EQ(b.m_SubShaders[0].m_Passes.size(), 1u);
    // Of the variant, only the vector parameter's name and the keyword set are checked.
    const SerializedSubProgram& variant = b.m_SubShaders[0].m_Passes[0].m_Programs[kShaderFragment].m_SubPrograms[0];
    EXPECT_STREQ(variant.m_VectorParams[0].m_Name.c_str(), "_Color");
    EXPECT_TRUE(variant.m_KeywordSet ==
                a.m_SubShaders[0].m_Passes[0].m_Programs[kShaderFragment].m_SubPrograms[0].m_KeywordSet);
    ASSERT_EQ(a.m_Dependencies.size(), b.m_Dependencies.size());
    EXPECT_STREQ(b.m_Dependencies[0].from.c_str(), "BaseMap");
    EXPECT_STREQ(b.m_Dependencies[0].to.c_str(), "Custom/Base");
}

TEST_F(SerializedShaderTest, StreamedAndSafeReadsGiveEqualRecordsAndWriteTheSameBytes)
{
    SerializedShader shader = MakeShader();
    const std::vector<std::uint8_t> bytes = WriteStreamed(shader);
    // The written record's length is a multiple of 4, as the stream pads it.
    ASSERT_EQ(bytes.size() % 4, 0u);

    SerializedShader streamed;
    // The reader reports how many bytes it consumed, and every written byte must be used.
    EXPECT_EQ(ReadStreamed(streamed, bytes), bytes.size());
    ExpectEqualShaders(shader, streamed);
    // Writing the record read back gives the same bytes, so no field is lost, reordered or changed
    // in width between writer and reader.
    EXPECT_EQ(WriteStreamed(streamed), bytes) << "written, read and written again: the same bytes";

    SerializedShader safe;
    // The safe read walks a type tree generated from the source record; for bytes of that same
    // layout it is expected to return false and yield an equal record.
    EXPECT_FALSE(serializetest::ReadSafe(safe, serializetest::GenerateTree(shader), bytes));
    ExpectEqualShaders(shader, safe);
    EXPECT_EQ(WriteStreamed(safe), bytes);
}

TEST_F(SerializedShaderTest, TypeTreeNamesTheFieldsInStoredOrder)
{
    SerializedShader shader = MakeShader();
    const TypeTree tree = serializetest::GenerateTree(shader);
    std::vector<std::string> fields;
    // Only the root's direct children are listed, as name:type, in the order the tree holds them;
    // m_PropInfo and m_SubShaders come before the name strings.
    for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
        fields.push_back(std::string(it.Name()) + ":" + it.Type());
    EXPECT_EQ(fields, (std::vector<std::string>{"m_PropInfo:SerializedProperties", "m_SubShaders:vector",
                                                 "m_Name:string", "m_CustomEditorName:string",
                                                 "m_FallbackName:string", "m_Dependencies:vector",
                                                 "m_DisableNoSubshadersMessage:bool"}));

    SerializedProperty property;
    const TypeTree propertyTree = serializetest::GenerateTree(property);
    fields.clear();
    for (TypeTreeIterator it = propertyTree.Root().Children(); !it.IsNull(); it = it.Next())
        fields.push_back(std::string(it.Name()) + ":" + it.Type());
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Name:string", "m_Description:string", "m_Attributes:vector",
                                                 "m_Type:int", "m_Flags:unsigned int", "m_DefValue[0]:float",
                                                 "m_DefValue[1]:float", "m_DefValue[2]:float", "m_DefValue[3]:float",
                                                 "m_DefTexture:SerializedTextureProperty"}));
    // A fresh texture property's dimension is 1, unlike the 4 that MakeShader sets.
    EXPECT_EQ(SerializedTextureProperty().m_TexDim, static_cast<TextureDimension>(1));
}

TEST_F(SerializedShaderTest, LodFollowsTheTagMapWithoutAlignment)
{
    SerializedSubShader sub;
    // Each of the four LOD bytes is distinct, so their order in the output can be checked.
    sub.m_LOD = 0x01020304;
    sub.m_Tags.tags[shadertag::GetShaderTagID("Queue")] = shadertag::GetShaderTagID("Geometry+1");
    const std::vector<std::uint8_t> bytes = WriteStreamed(sub);
    // Passes count, tag count, "Queue" (4 + 5 + 3 pad), "Geometry+1" (4 + 10 + 2 pad), LOD.
    ASSERT_EQ(bytes.size(), 4u + 4u + 12u + 16u + 4u);
    // The LOD is the last 4 bytes, written little-endian with 0x04 first and 0x01 last, and
    // nothing follows the padded 16-byte tag value.
    EXPECT_EQ(bytes[bytes.size() - 4], 0x04);
    EXPECT_EQ(bytes.back(), 0x01);
}

// The stored form of the program tables as a shader object holds them.
struct TablesHolder
{
    ShaderPlatformTables seen;
    int calls = 0;
    // Has the read callback's shape, with user being the holder passed beside it. It counts calls
    // and copies only the platform list and the packed bytes, the two fields the test checks.
    static void Hook(const ShaderPlatformTables& tables, void* user)
    {
        TablesHolder& self = *static_cast<TablesHolder*>(user);
        ++self.calls;
        self.seen.platforms = tables.platforms;
        self.seen.compressedBlob = tables.compressedBlob;
    }
};

TEST_F(SerializedShaderTest, PlatformTablesAreWrittenEmptyAndHandedToTheHookWhenRead)
{
    dynamic_array<std::uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
        // Written with no hook and no user data, the tables come out as they are held, which is
        // empty.
        TransferShaderPlatformTables(writer, nullptr, nullptr);
        EXPECT_TRUE(writer.GetCachedWriter().CompleteWriting());
    }
    EXPECT_EQ(buffer.size(), 20u) << "five empty tables";
    for (std::uint8_t byte : buffer)
        EXPECT_EQ(byte, 0);

    // Platform 5 with three compressed bytes (aligned to 4).
    const std::vector<std::uint8_t> stored = serializetest::Bytes(
        {1, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0,
         3, 0, 0, 0, 0xA, 0xB, 0xC, 0});
    // Copied into the reader's own array type; the 40 bytes include one pad byte after the three
    // packed ones.
    dynamic_array<std::uint8_t> input(stored.begin(), stored.end());
    MemoryCacheReader cacher(input);
    StreamedBinaryRead<false> reader;
    reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 0, input.size());
    TablesHolder holder;
    TransferShaderPlatformTables(reader, &TablesHolder::Hook, &holder);
    // No read goes past the end, and the reader stops at 40, the end of the input, so the pad byte
    // after the packed bytes is consumed.
    EXPECT_FALSE(reader.GetCachedReader().OutOfBoundsRead());
    EXPECT_EQ(reader.GetCachedReader().End(), input.size());
    // The hook runs exactly once for one read of the tables.
    ASSERT_EQ(holder.calls, 1);
    ASSERT_EQ(holder.seen.platforms.size(), 1u);
    EXPECT_EQ(holder.seen.platforms[0], 5u);
    ASSERT_EQ(holder.seen.compressedBlob.size(), 3u);
    EXPECT_EQ(holder.seen.compressedBlob[2], 0xC);
}
} // namespace
