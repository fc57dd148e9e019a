/*
 * Tests the reader of GPU program blobs. GetGpuProgramTypeFromData reads only the leading version
 * and type words. LoadGpuProgramFromData parses a whole blob into a SerializedSubProgram and
 * reports the byte offset of the program code. Blobs are built word by word with BlobWriter and
 * FullBlob, and the version decides which optional sections exist. The cases cover empty and full
 * blobs at each version threshold, a texture without a sampler, a struct outside a constant
 * buffer, truncation at every length, lengths that wrap or are huge, and an array size out of
 * bounds; each failing case gives null.
 */
#include "runtime/shaders/GpuProgramBlob.h"

#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/shaders/SerializedSubProgram.h"
#include "runtime/shaders/tests/GpuProgramBlobWriter.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using Quellform::SerializedSubProgram;
using blobtest::BlobWriter;

class GpuProgramBlobTest : public plenxtest::RuntimeTest
{
};

// Wraps the loader so the result is owned. codeOffset starts at a value no test expects and is
// copied out only when the caller asks for it.
std::unique_ptr<SerializedSubProgram> Load(const std::vector<std::uint8_t>& blob, unsigned* offset = nullptr)
{
    unsigned codeOffset = 0xDEAD;
    std::unique_ptr<SerializedSubProgram> sub(LoadGpuProgramFromData(blob.data(), blob.data() + blob.size(), codeOffset));
    if (offset != nullptr)
        *offset = codeOffset;
    return sub;
}

TEST_F(GpuProgramBlobTest, TypeNeedsTwoWordsOfAReadableVersion)
{
    std::vector<std::uint8_t> blob = BlobWriter().Word(201609011u).Word(9).bytes;
    // Eight bytes hold the version and type, so type 9 is read. One byte fewer gives 0, and so
    // does version 201609010, one below the oldest version accepted.
    EXPECT_EQ(static_cast<int>(GetGpuProgramTypeFromData(blob.data(), blob.data() + 8)), 9);
    EXPECT_EQ(static_cast<int>(GetGpuProgramTypeFromData(blob.data(), blob.data() + 7)), 0);
    blob = BlobWriter().Word(201609010u).Word(9).bytes;
    EXPECT_EQ(static_cast<int>(GetGpuProgramTypeFromData(blob.data(), blob.data() + 8)), 0);
}

TEST_F(GpuProgramBlobTest, EmptySectionsGiveAnEmptyRecordWithTheCodeOffsetAfterTheLengthWord)
{
    // A 28-byte header (version, type 3, four zero words, keyword count 0) followed by five zero
    // words, so the code and every later section is empty.
    const std::vector<std::uint8_t> blob = BlobWriter().Header(201609011u, 3, 0).Word(0).Word(0).Word(0).Word(0).Word(0).bytes;
    unsigned offset = 0;
    std::unique_ptr<SerializedSubProgram> sub = Load(blob, &offset);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(offset, 32u);
    EXPECT_TRUE(sub->m_ProgramCode.empty());
    EXPECT_TRUE(sub->m_VectorParams.empty());
    EXPECT_EQ(sub->m_ShaderHardwareTier, 3);
    EXPECT_EQ(sub->m_BlobIndex, 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<int>(sub->m_GpuProgramType), 3);

    // 27 bytes, or a version one below the oldest: null.
    std::vector<std::uint8_t> shortBlob(blob.begin(), blob.begin() + 27);
    // The header alone is 28 bytes, so a 27-byte cut ends inside it.
    EXPECT_EQ(Load(shortBlob), nullptr);
    std::vector<std::uint8_t> old = BlobWriter().Header(201609010u, 3, 0).Word(0).Word(0).Word(0).Word(0).Word(0).bytes;
    EXPECT_EQ(Load(old), nullptr);
}

TEST_F(GpuProgramBlobTest, FullBlobFillsEverySectionAtEachThreshold)
{
    // Each version sits on or just below a threshold. From 201703280 the constant buffers carry
    // struct lists, and above 201708219 each texture carries a multisampled word, as in FullBlob.
    const struct
    {
        std::uint32_t version;
        bool structs;
        bool multisampled;
    } cases[] = {
        {201609011u, false, false},
        {201703279u, false, false},
        {201703280u, true, false},
        {201708219u, true, false},
        {201708220u, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version);
        unsigned offset = 0;
        std::unique_ptr<SerializedSubProgram> sub = Load(blobtest::FullBlob(c.version), &offset);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(static_cast<int>(sub->m_GpuProgramType), 5);
        EXPECT_TRUE(sub->m_KeywordSet.IsEnabled(keywords::Create("BLOB_KEYWORD_A")));
        EXPECT_TRUE(sub->m_KeywordSet.IsEnabled(keywords::Create("BLOB_KEYWORD_B")));
        EXPECT_TRUE(sub->m_KeywordIndices.empty());
        EXPECT_EQ(std::string(sub->m_ProgramCode.begin(), sub->m_ProgramCode.end()), "CODE!!");
        // The offset is 72: the 28-byte header, two keywords of 4 + 16 bytes each (14 characters
        // padded to 16), and the code length word. It does not change with the version, because
        // the optional sections come after the code.
        EXPECT_EQ(offset, 28u + 20u + 20u + 4u);
        ASSERT_EQ(sub->m_Channels.m_Channels.size(), 1u); // the second pair rebinds target 0
        EXPECT_EQ(sub->m_Channels.m_Channels[0].source, 3);
        // The blob's own 0x10 is kept, and one bit is added per bound source: 0x1 for source 0 and
        // 0x8 for source 3.
        EXPECT_EQ(sub->m_Channels.m_SourceMap, 0x10u | 0x1u | 0x8u);
        // Record 0 makes no constant buffer: its values are the sub-program's own.
        ASSERT_EQ(sub->m_VectorParams.size(), 1u);
        EXPECT_STREQ(sub->m_VectorParams[0].m_Name.c_str(), "_Color");
        EXPECT_EQ(sub->m_VectorParams[0].m_Dim, 4);
        ASSERT_EQ(sub->m_MatrixParams.size(), 1u);
        EXPECT_EQ(sub->m_MatrixParams[0].m_RowCount, 4);
        EXPECT_EQ(sub->m_MatrixParams[0].m_Index, 16);
        ASSERT_EQ(sub->m_ConstantBuffers.size(), 1u);
        const SerializedSubProgram::ConstantBuffer& cb = sub->m_ConstantBuffers[0];
        EXPECT_STREQ(cb.m_Name.c_str(), "PerDrawBlock");
        EXPECT_EQ(cb.m_Size, 128);
        EXPECT_EQ(cb.m_MatrixParams.size(), 1u);
        ASSERT_EQ(cb.m_StructParams.size(), c.structs ? 1u : 0u);
        if (c.structs)
        {
            EXPECT_EQ(cb.m_StructParams[0].m_StructSize, 32);
            ASSERT_EQ(cb.m_StructParams[0].m_VectorMembers.size(), 1u);
            EXPECT_STREQ(cb.m_StructParams[0].m_VectorMembers[0].m_Name.c_str(), "color");
            EXPECT_EQ(static_cast<int>(cb.m_StructParams[0].m_VectorMembers[0].m_Type), 3);
        }
        ASSERT_EQ(sub->m_TextureParams.size(), 1u);
        // Sampler index 3 and dimension 2 both come from _MainTex's packed word 0x302.
        EXPECT_EQ(sub->m_TextureParams[0].m_SamplerIndex, 3);
        EXPECT_EQ(static_cast<int>(sub->m_TextureParams[0].m_Dim), 2);
        EXPECT_EQ(sub->m_TextureParams[0].m_MultiSampled, c.multisampled);
        ASSERT_EQ(sub->m_ConstantBufferBindings.size(), 1u);
        EXPECT_EQ(sub->m_ConstantBufferBindings[0].m_Index, 4);
        ASSERT_EQ(sub->m_BufferParams.size(), 1u);
        EXPECT_EQ(sub->m_BufferParams[0].m_Index, 5);
        ASSERT_EQ(sub->m_UAVParams.size(), 1u);
        EXPECT_EQ(sub->m_UAVParams[0].m_OriginalIndex, 9);
        ASSERT_EQ(sub->m_Samplers.size(), 1u);
        // The nameless record of type 4 gives this sampler with its raw value 0x55 and bind point
        // 7. The sixth record, "ignored" of type 7, adds to none of the lists checked here.
        EXPECT_EQ(sub->m_Samplers[0].sampler, 0x55u);
        EXPECT_EQ(sub->m_Samplers[0].bindPoint, 7);
    }
}

TEST_F(GpuProgramBlobTest, TextureWithoutSamplerAndStructsOutsideABufferKeepTheirMembers)
{
    BlobWriter w;
    // Version 201708220, so structs and the multisampled word are read. The zero words are empty
    // code and channel data, then comes one "$Globals" record with no size or parameters.
    w.Header(201708220u, 1, 0).Word(0).Word(0).Word(0);
    w.Word(1).Text("$Globals").Word(0).Word(0);
    w.Word(1).Text("S").Word(0).Word(1).Word(16).Word(1).Parameter("m", 0, 1, 2, false, 0, 4);
    w.Word(1).Text("_Tex").Word(0).Word(2).Word(0xFFFFFF02u).Word(0);
    std::unique_ptr<SerializedSubProgram> sub = Load(w.bytes);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->m_VectorParams.size(), 1u);
    // The struct S lies in "$Globals", not in a real constant buffer, so its member becomes a
    // loose value named with the struct prefix, "S.m".
    EXPECT_STREQ(sub->m_VectorParams[0].m_Name.c_str(), "S.m");
    // The packed word 0xFFFFFF02 reads as sampler -1, meaning none, while the dimension still
    // reads 2.
    EXPECT_EQ(sub->m_TextureParams[0].m_SamplerIndex, -1);
    EXPECT_EQ(static_cast<int>(sub->m_TextureParams[0].m_Dim), 2);
}

TEST_F(GpuProgramBlobTest, EveryCutAndHugeLengthsYieldNull)
{
    const std::vector<std::uint8_t> blob = blobtest::FullBlob(201708220u);
    // Every proper prefix of a valid blob must fail, including the empty one at cut 0.
    for (std::size_t cut = 0; cut < blob.size(); ++cut)
    {
        // A copy of exactly the cut length, so any overread shows under the address checker.
        std::vector<std::uint8_t> part(blob.begin(), blob.begin() + cut);
        unsigned offset = 0;
        SerializedSubProgram* sub = LoadGpuProgramFromData(part.data(), part.data() + part.size(), offset);
        EXPECT_EQ(sub, nullptr) << cut;
        // The delete releases any result that wrongly came back non-null, so a failing case does
        // not leak.
        delete sub;
    }
    // A code length whose padding would wrap 32 bits, and a huge binding count.
    std::vector<std::uint8_t> wrap = BlobWriter().Header(201609011u, 1, 0).Word(0xFFFFFFFEu).Word(0).bytes;
    EXPECT_EQ(Load(wrap), nullptr);
    std::vector<std::uint8_t> bindings = BlobWriter().Header(201609011u, 1, 0).Word(0).Word(0).Word(0x7FFFFFFFu).bytes;
    // 0x7FFFFFFF bindings cannot fit in the few bytes that remain, so the load must fail.
    EXPECT_EQ(Load(bindings), nullptr);
}

TEST_F(GpuProgramBlobTest, AnArraySizePastWhatADeviceBindsGivesNull)
{
    BlobWriter w;
    w.Header(201708219u, 5, 0).Text("CODE").Word(0).Word(0);
    // Array size 70000 on _Color is the only bad field. Version 201708219 means there is no
    // multisampled word.
    w.Word(1).Text("$Globals").Word(16).Word(1).Parameter("_Color", 0, 1, 4, false, 70000, 0);
    w.Word(0).Word(0);
    // The error names the field path and its value, and the load then returns null.
    EXPECT_LOG(kLogTypeError, "GPU program data not loaded: m_VectorParams[0].m_ArraySize 70000 is out of bounds.");
    EXPECT_EQ(Load(w.bytes), nullptr);
}
} // namespace
