/*
 * Checks SerializedSubProgram, the stored form of one shader variant. The Add…Param builders file
 * parameters into the current constant buffer and split dotted names onto its struct parameters;
 * the first test traces where each one lands. Other tests pin each record's streamed size and how
 * narrow signed fields widen when read, and the round trip of a whole variant. The last two cover
 * how channel bindings record their sources, and how reading drops a variant's parameters and code
 * when an index or size lies past the bounds FindParameterOutOfBounds checks.
 */
#include "runtime/shaders/SerializedSubProgram.h"

#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Quellform::SerializedSubProgram;
using serializetest::ReadStreamed;
using serializetest::WriteStreamed;

class SerializedSubProgramTest : public plenxtest::RuntimeTest
{
};

// Where each dotted value parameter lands, and under which name.
TEST_F(SerializedSubProgramTest, ValueBuildersFileDottedNamesUnderTheStructOfTheCurrentBuffer)
{
    SerializedSubProgram sub;
    sub.AddStructParam("Light", 0, 1, 16); // no constant buffer yet: dropped
    // With no current buffer, the vector parameter goes into the variant's own list under its full
    // dotted name.
    sub.AddVectorParam("Light.color", 0, 1, kShaderParamFloat, 4);
    ASSERT_EQ(sub.m_VectorParams.size(), 1u);
    EXPECT_EQ(std::string(sub.m_VectorParams[0].m_Name.c_str()), "Light.color");

    sub.SetConstBuffer("First", 64);
    sub.AddStructParam("Light", 0, 1, 32);
    sub.SetConstBuffer("Second", 128);
    // In Second the structs are 0 "a", 1 "", 2 "x" and 3, a second "a"; Light lives in First.
    sub.AddStructParam("a", 0, 2, 16);
    sub.AddStructParam("", 16, 1, 16);
    sub.AddStructParam("x", 32, 1, 16);
    sub.AddStructParam("a", 48, 1, 16); // a second "a": members go to the first
    const struct
    {
        const char* name;
        int structIndex; // -1: the buffer's own list
        const char* stored;
    } cases[] = {
        {"Light.color", -1, "Light.color"}, // the struct lies in an earlier buffer
        {"a.b.c", 0, "b.c"},
        {".x", 1, "x"},
        {"x.", 2, ""},
        {"a.second", 0, "second"},
        {"plain", -1, "plain"},
    };
    // The text before the first dot picks the first struct of the current buffer with that name,
    // and the rest of the name is stored. So "a.b.c" becomes "b.c" in struct 0, ".x" goes to the
    // empty-named struct 1, and "x." stores an empty name in struct 2. When no such struct exists,
    // the full name goes to the buffer's own list.
    for (const auto& c : cases)
        sub.AddVectorParam(c.name, 4, 1, kShaderParamHalf, 3);
    // Matrices split the same way; texture, UAV and buffer parameters keep the whole dotted name.
    sub.AddMatrixParam("a.m", 8, 1, kShaderParamFloat, 4);
    sub.AddTextureParam("a.tex", 0, -1, false, kTexDim2D);
    sub.AddUAVParam("a.uav", 1, 5);
    sub.AddBufferParam("a.buf", 2);

    const SerializedSubProgram::ConstantBuffer& second = sub.m_ConstantBuffers[1];
    std::vector<std::string> own;
    for (const auto& p : second.m_VectorParams)
        own.push_back(p.m_Name.c_str());
    EXPECT_EQ(own, (std::vector<std::string>{"Light.color", "plain"}));
    for (const auto& c : cases)
    {
        if (c.structIndex < 0)
            continue;
        bool found = false;
        for (const auto& member : second.m_StructParams[c.structIndex].m_VectorMembers)
            found |= std::string(member.m_Name.c_str()) == c.stored;
        EXPECT_TRUE(found) << c.name;
    }
    // The later "a" gets nothing, since the look-up stops at the first match.
    EXPECT_TRUE(second.m_StructParams[3].m_VectorMembers.empty());
    ASSERT_EQ(second.m_StructParams[0].m_MatrixMembers.size(), 1u);
    EXPECT_EQ(std::string(second.m_StructParams[0].m_MatrixMembers[0].m_Name.c_str()), "m");
    EXPECT_EQ(std::string(sub.m_TextureParams[0].m_Name.c_str()), "a.tex");
    EXPECT_EQ(std::string(sub.m_UAVParams[0].m_Name.c_str()), "a.uav");
    EXPECT_EQ(sub.m_UAVParams[0].m_OriginalIndex, 5);
    EXPECT_EQ(std::string(sub.m_BufferParams[0].m_Name.c_str()), "a.buf");
    // First received only its struct, so its own list stays empty; its name index stays -1 while
    // its struct's index is 0.
    EXPECT_TRUE(sub.m_ConstantBuffers[0].m_VectorParams.empty());
    EXPECT_EQ(sub.m_ConstantBuffers[0].m_NameIndex, -1);
    EXPECT_EQ(sub.m_ConstantBuffers[0].m_StructParams[0].m_NameIndex, 0);
}

TEST_F(SerializedSubProgramTest, RecordsHaveTheirStreamedSizesAndNarrowFieldsWidenWithTheirSign)
{
    SerializedSubProgram::ConstantBuffer empty;
    empty.m_NameIndex = 3;
    empty.m_Size = 48;
    // A buffer with no parameters streams as 20 bytes; one default vector member grows a struct
    // parameter to 40.
    EXPECT_EQ(WriteStreamed(empty).size(), 20u);

    SerializedSubProgram::StructParameter withMember;
    withMember.m_VectorMembers.push_back(SerializedSubProgram::VectorParameter());
    EXPECT_EQ(WriteStreamed(withMember).size(), 40u);

    SerializedSubProgram::VectorParameter vector;
    vector.m_NameIndex = 1;
    vector.m_Index = 2;
    vector.m_ArraySize = 3;
    vector.m_Type = static_cast<ShaderParamType>(200);
    vector.m_Dim = 4;
    const std::vector<std::uint8_t> bytes = WriteStreamed(vector);
    // Three little-endian words come first, then the type and the dimension at one byte each, then
    // two bytes of padding to reach 16.
    EXPECT_EQ(bytes, serializetest::Bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xC8, 4, 0, 0}));
    SerializedSubProgram::VectorParameter readBack;
    EXPECT_EQ(ReadStreamed(readBack, bytes), 16u);
    // The type byte 0xC8 is read as signed: 200 - 256 = -56.
    EXPECT_EQ(static_cast<int>(readBack.m_Type), -56);
    EXPECT_EQ(readBack.m_Dim, 4);

    SerializedSubProgram::TextureParameter texture;
    texture.m_SamplerIndex = -1;
    texture.m_Dim = static_cast<TextureDimension>(-1);
    texture.m_MultiSampled = true;
    SerializedSubProgram::TextureParameter textureBack;
    // Starts from a value other than the written one, so the read is seen to overwrite it; -1 for
    // the sampler index and the dimension both come back as -1.
    textureBack.m_SamplerIndex = 7;
    EXPECT_EQ(ReadStreamed(textureBack, WriteStreamed(texture)), 16u);
    EXPECT_EQ(textureBack.m_SamplerIndex, -1);
    EXPECT_EQ(static_cast<int>(textureBack.m_Dim), -1);
    EXPECT_TRUE(textureBack.m_MultiSampled);

    SerializedSubProgram::UAVParameter uav;
    EXPECT_EQ(WriteStreamed(uav).size(), 12u);
    SerializedSubProgram::SamplerParameter sampler{0xAB, 3};
    // Each of the two fields takes a whole little-endian word.
    EXPECT_EQ(WriteStreamed(sampler), serializetest::Bytes({0xAB, 0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(SerializedSubProgramTest, SubProgramRoundTripsWithTrimmedListsAndSignedTier)
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = 9;
    // 0xFF held in a byte comes back as the signed -1.
    sub.m_ShaderHardwareTier = 0xFF;
    sub.m_GpuProgramType = static_cast<ShaderGpuProgramType>(5);
    sub.m_ShaderRequirements = 0x1234;
    sub.m_Channels.Bind(kShaderChannelVertex, 0);
    sub.m_KeywordIndices.push_back(7);
    sub.SetConstBuffer("CB", 32);
    sub.AddVectorParam("v", 0, 1, kShaderParamFloat, 4);
    sub.BindCB("CB", 1);
    sub.AddSamplerParam(5, 2);
    const std::vector<std::uint8_t> bytes = WriteStreamed(sub);

    SerializedSubProgram back;
    // Reserved ahead of the read to see whether the reserve survives.
    back.m_VectorParams.reserve(8);
    EXPECT_EQ(ReadStreamed(back, bytes), bytes.size());
    EXPECT_EQ(back.m_ShaderHardwareTier, -1);
    EXPECT_EQ(back.m_BlobIndex, 9u);
    EXPECT_EQ(static_cast<int>(back.m_GpuProgramType), 5);
    EXPECT_EQ(back.m_ShaderRequirements, 0x1234);
    // Binding source 0 sets bit 0 of the source map, giving 1.
    EXPECT_EQ(back.m_Channels.m_SourceMap, 1u);
    ASSERT_EQ(back.m_ConstantBuffers.size(), 1u);
    // The read sizes the buffer list to exactly its count, so the capacity is 1 and no more.
    EXPECT_EQ(back.m_ConstantBuffers.capacity(), 1u);
    EXPECT_EQ(back.m_ConstantBuffers[0].m_Size, 32);
    EXPECT_EQ(back.m_VectorParams.capacity(), 8u); // unchanged length keeps the reserve
    EXPECT_EQ(back.m_Samplers[0].sampler, 5u);
    EXPECT_EQ(WriteStreamed(back), bytes);

    // A count whose elements cannot fit in what is left is refused before allocating.
    std::vector<std::uint8_t> huge = bytes;
    // The little-endian word at offset 4 becomes 0x7FFFFFFF (2147483647), a count far larger than
    // the bytes that follow could hold.
    huge[4] = 0xFF;
    huge[5] = 0xFF;
    huge[6] = 0xFF;
    huge[7] = 0x7F;
    SerializedSubProgram refused;
    bool outOfBounds = false;
    // Set up before the read that logs the corruption.
    EXPECT_LOG(kLogTypeError, "is corrupted");
    ReadStreamed(refused, huge, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
    // No elements were created for the refused count.
    EXPECT_TRUE(refused.m_Channels.m_Channels.empty());
}

TEST_F(SerializedSubProgramTest, BindingReplacesTheSourceOfABoundTargetAndMarksEverySource)
{
    const struct
    {
        // Pairs are (source, target), in the order they are bound.
        std::vector<std::pair<int, int>> binds;
        std::vector<std::pair<int, int>> stored;
        // Bit (source mod 32) is set for every source ever bound, even one that was later replaced
        // or one with a negative target.
        ShaderChannelMask mask;
    } cases[] = {
        {{{1, 2}, {3, 2}}, {{3, 2}}, 0x0Au},
        {{{4, -1}}, {}, 0x10u},
        {{{0, 0}, {7, 9}}, {{0, 0}, {7, 9}}, 0x81u},
        // Sources outside the mesh channels are stored; their bit is taken modulo 32.
        {{{40, 12}, {-1, 13}, {-2, 14}}, {{40, 12}, {-1, 13}, {-2, 14}}, 0x100u | 0x80000000u | 0x40000000u},
    };
    // In the first case, binding source 3 to target 2 replaces source 1, yet bits 1 and 3 both
    // stay set, giving 0x0A. A target of -1 stores nothing but still sets bit 4 (0x10). Sources -1
    // and -2 map to bits 31 and 30, and 40 maps to bit 8.
    for (const auto& c : cases)
    {
        Quellform::SerializedBindChannels channels;
        for (const auto& bind : c.binds)
            channels.Bind(bind.first, bind.second);
        std::vector<std::pair<int, int>> stored;
        for (const auto& channel : channels.m_Channels)
            stored.emplace_back(channel.source, channel.target);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(channels.m_SourceMap, c.mask);
    }
}

// Indices, array sizes and struct sizes that no device could bind are refused when read: the
// streamed and safe readers drop the variant's parameters and code with an error, and values
// at the bounds stay.
TEST_F(SerializedSubProgramTest, ParameterIndicesAndSizesPastWhatADeviceBindsDropTheVariant)
{
    // Each case spoils one value of an in-bounds variant. problem is the exact text
    // FindParameterOutOfBounds returns, and the log message quotes it.
    typedef void (*Spoil)(SerializedSubProgram&);
    const struct
    {
        const char* problem;
        Spoil spoil;
    } cases[] = {
        {"m_VectorParams[0].m_ArraySize 65537", [](SerializedSubProgram& s) { s.m_VectorParams[0].m_ArraySize = 65537; }},
        {"m_VectorParams[0].m_Index -2", [](SerializedSubProgram& s) { s.m_VectorParams[0].m_Index = -2; }},
        {"m_TextureParams[0].m_SamplerIndex 65536", [](SerializedSubProgram& s) { s.m_TextureParams[0].m_SamplerIndex = 65536; }},
        {"m_ConstantBuffers[0].m_Size 2147483647", [](SerializedSubProgram& s) { s.m_ConstantBuffers[0].m_Size = 0x7FFFFFFF; }},
        {"m_StructParams[0].m_StructSize -1", [](SerializedSubProgram& s) { s.m_ConstantBuffers[0].m_StructParams[0].m_StructSize = -1; }},
        {"m_StructParams[0].m_ArraySize*m_StructSize 65600", [](SerializedSubProgram& s) {
             s.m_ConstantBuffers[0].m_StructParams[0].m_ArraySize = 1025;
             s.m_ConstantBuffers[0].m_StructParams[0].m_StructSize = 64;
         }},
        {"m_UAVParams[0].m_Index 100000", [](SerializedSubProgram& s) { s.m_UAVParams[0].m_Index = 100000; }},
    };
    // Every value sits on its bound: vector index 65535 and array size 65536, texture index -1 and
    // sampler 65535, buffer size 65536, a struct of 1024 times 64 = 65536, and UAV index 3.
    auto make = [] {
        SerializedSubProgram sub;
        sub.m_ProgramCode.push_back(1);
        sub.AddVectorParam("_Color", 65535, 65536, kShaderParamFloat, 4);
        sub.AddTextureParam("_MainTex", -1, 65535, false, static_cast<TextureDimension>(2));
        sub.SetConstBuffer("PerDrawBlock", 65536);
        sub.AddStructParam("Light", 0, 1024, 64);
        sub.AddUAVParam("_Target", 3, 3);
        return sub;
    };
    SerializedSubProgram inBounds = make();
    const std::vector<std::uint8_t> good = WriteStreamed(inBounds);
    SerializedSubProgram kept;
    ReadStreamed(kept, good);
    EXPECT_EQ(kept.m_VectorParams.size(), 1u) << "values at the bounds are kept";
    EXPECT_EQ(kept.m_ConstantBuffers.size(), 1u);
    // An empty string means no value is out of bounds.
    EXPECT_TRUE(Quellform::FindParameterOutOfBounds(kept).empty());

    for (const auto& c : cases)
    {
        SerializedSubProgram bad = make();
        // For example, 1025 * 64 = 65600 is one 64-byte struct past the 65536 that the product may
        // reach.
        c.spoil(bad);
        EXPECT_STREQ(Quellform::FindParameterOutOfBounds(bad).c_str(), c.problem);
        const std::vector<std::uint8_t> bytes = WriteStreamed(bad);
        const std::string message = std::string("Shader variant dropped: ") + c.problem + " is out of bounds.";
        SerializedSubProgram streamed;
        EXPECT_LOG(kLogTypeError, message.c_str());
        EXPECT_EQ(ReadStreamed(streamed, bytes), bytes.size()) << "the record is still read to its end";
        // After the full record is read, the parameters and the program code are all cleared.
        EXPECT_TRUE(streamed.m_VectorParams.empty() && streamed.m_ConstantBuffers.empty() &&
                    streamed.m_TextureParams.empty() && streamed.m_UAVParams.empty() && streamed.m_ProgramCode.empty())
            << c.problem;
        SerializedSubProgram safe;
        EXPECT_LOG(kLogTypeError, message.c_str());
        // The safe reader, guided by the record's type tree, returns false and clears the variant
        // the same way.
        EXPECT_FALSE(serializetest::ReadSafe(safe, serializetest::GenerateTree(bad), bytes));
        EXPECT_TRUE(safe.m_ConstantBuffers.empty() && safe.m_VectorParams.empty()) << c.problem;
        // Checks this case's expected errors before the next case sets up its own.
        plenxtest::VerifyCapturedLogs();
    }
}
} // namespace
