// The shader records against an independent reader and writer of their stored form
// (tests/peers/shader_records_peer.py, Python's struct only): what the engine writes parses
// there into the same record, and what Python writes reads here, through the streamed and
// the safe reader, into the same record and writes back to the same bytes.

#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/shaders/SerializedShader.h"
#include "runtime/shaders/shaderimpl/ShaderTags.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Quellform;
using serializetest::ReadStreamed;
using serializetest::WriteStreamed;

// Starts the runtime for each test and runs the Python peer against files kept in m_Folder.
class ShaderRecordsPeerTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs before the skip check so the runtime is up even when the test skips;
        // gtest still calls TearDown after a skip in SetUp, which shuts it down again.
        plenxtest::RuntimeTest::SetUp();
        // The test skips only when the peer's Python is missing or not executable; a failing
        // script fails the test instead.
        if (access(peertest::kPeerPython, X_OK) != 0)
            GTEST_SKIP() << "the independent reader needs " << peertest::kPeerPython;
    }
    std::string Peer(const char* mode, const char* kind, const std::string& file)
    {
        // The script is located beside this source file through __FILE__, so the source tree must
        // still sit at the path it was compiled from.
        const std::string script = (std::filesystem::path(__FILE__).parent_path() / "peers" / "shader_records_peer.py").string();
        std::string output;
        // The command reads: python 'script' mode kind 'file', where mode is parse or write and
        // kind is shader or subprogram.
        const std::string command = std::string(peertest::kPeerPython) + " '" + script + "' " + mode + " " + kind + " '" + file + "'";
        FILE* pipe = popen(command.c_str(), "r");
        // A failed popen returns a message in place of a description, so the caller's comparison
        // fails and shows the command.
        if (pipe == nullptr)
            return "cannot run " + command;
        char buffer[512];
        std::size_t n;
        // Collects the peer's whole standard output in 512-byte chunks; only stdout is piped.
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, n);
        // A nonzero exit status fails the test, but the output is still returned so the caller's
        // comparison also shows it.
        EXPECT_EQ(pclose(pipe), 0) << command << "\n" << output;
        return output;
    }
    peertest::TempFolder m_Folder;
};

// Nine significant digits give each float a text that reads back to the same value: 0.125f gives
// "0.125" and -3.0e7f gives "-30000000". The peer must print floats the same way.
std::string G(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(v));
    return text;
}

// Joins the values with single spaces through std::to_string, so Nums(12, 2, -3) gives "12 2 -3"
// and a single value has no space.
template <class... T> std::string Nums(T... values)
{
    std::string out;
    ((out += (out.empty() ? "" : " ") + std::to_string(values)), ...);
    return out;
}

// Builds the text the peer prints for a shader: one shader line, then a prop line per property, a
// subshader line per subshader and a dependency line per dependency. Fields are separated by | and
// bools and enums print as ints.
std::string Describe(const SerializedShader& s)
{
    std::string out = "shader " + std::string(s.m_Name.c_str()) + "|" + s.m_CustomEditorName.c_str() + "|" +
                      s.m_FallbackName.c_str() + "|" + std::to_string(int(s.m_DisableNoSubshadersMessage)) + "\n";
    for (const SerializedProperty& p : s.m_PropInfo.m_Props)
    {
        std::string attributes;
        for (const core::string& a : p.m_Attributes)
            attributes += (attributes.empty() ? "" : ",") + std::string(a.c_str());
        out += "prop " + std::string(p.m_Name.c_str()) + "|" + p.m_Description.c_str() + "|" + attributes + "|" +
               std::to_string(int(p.m_Type)) + "|" + std::to_string(p.m_Flags) + "|" + G(p.m_DefValue[0]) + " " +
               G(p.m_DefValue[1]) + " " + G(p.m_DefValue[2]) + " " + G(p.m_DefValue[3]) + "|" +
               p.m_DefTexture.m_DefaultName.c_str() + "|" + std::to_string(int(p.m_DefTexture.m_TexDim)) + "\n";
    }
    for (const SerializedSubShader& sub : s.m_SubShaders)
    {
        std::vector<std::pair<std::string, std::string>> tags;
        for (const auto& tag : sub.m_Tags.tags)
            tags.emplace_back(shadertag::GetShaderTagName(tag.first).c_str(), shadertag::GetShaderTagName(tag.second).c_str());
        // Sorted by tag name so the text does not depend on the order the tag container keeps.
        std::sort(tags.begin(), tags.end());
        std::string text;
        for (const auto& tag : tags)
            text += (text.empty() ? "" : ",") + tag.first + "=" + tag.second;
        out += "subshader " + std::to_string(sub.m_LOD) + " " + text + "\n";
    }
    for (const SerializedShaderDependency& d : s.m_Dependencies)
        out += "dependency " + std::string(d.from.c_str()) + "=" + d.to.c_str() + "\n";
    return out;
}

// Vector parameters end their line with their dimension; every other parameter type ends it with
// its row count.
template <class V> std::string Values(const char* kind, const dynamic_array<V>& values)
{
    std::string out;
    for (const V& v : values)
    {
        if constexpr (std::is_same_v<V, SerializedSubProgram::VectorParameter>)
            out += std::string(kind) + " " + Nums(v.m_NameIndex, v.m_Index, v.m_ArraySize, int(v.m_Type), int(v.m_Dim)) + "\n";
        else
            out += std::string(kind) + " " + Nums(v.m_NameIndex, v.m_Index, v.m_ArraySize, int(v.m_Type), int(v.m_RowCount)) + "\n";
    }
    return out;
}

std::string Describe(const SerializedSubProgram& s)
{
    std::string keywords;
    for (std::uint16_t k : s.m_KeywordIndices)
        keywords += " " + std::to_string(k);
    // The source map prints as a signed 32-bit number, and the keyword indices follow on the same
    // line, each after a space.
    std::string out = "variant " + Nums(s.m_BlobIndex, std::int32_t(s.m_Channels.m_SourceMap), s.m_ShaderHardwareTier,
                                         int(s.m_GpuProgramType)) + keywords + "\n";
    out += "requirements " + std::to_string(s.m_ShaderRequirements) + "\n";
    for (const SerializedBindChannel& c : s.m_Channels.m_Channels)
        out += "channel " + Nums(c.source, int(c.target)) + "\n";
    out += Values("vector", s.m_VectorParams) + Values("matrix", s.m_MatrixParams);
    for (const auto& t : s.m_TextureParams)
        out += "texture " + Nums(t.m_NameIndex, t.m_Index, t.m_SamplerIndex, int(t.m_MultiSampled), int(t.m_Dim)) + "\n";
    for (const auto& b : s.m_BufferParams)
        out += "buffer " + Nums(b.m_NameIndex, b.m_Index) + "\n";
    for (const auto& cb : s.m_ConstantBuffers)
    {
        out += "cb " + Nums(cb.m_NameIndex, cb.m_Size) + "\n";
        out += Values("cb.matrix", cb.m_MatrixParams) + Values("cb.vector", cb.m_VectorParams);
        for (const auto& st : cb.m_StructParams)
            out += "struct " + Nums(st.m_NameIndex, st.m_Index, st.m_ArraySize, st.m_StructSize) + "\n" +
                   Values("struct.vector", st.m_VectorMembers) + Values("struct.matrix", st.m_MatrixMembers);
    }
    for (const auto& b : s.m_ConstantBufferBindings)
        out += "cbbinding " + Nums(b.m_NameIndex, b.m_Index) + "\n";
    for (const auto& u : s.m_UAVParams)
        out += "uav " + Nums(u.m_NameIndex, u.m_Index, u.m_OriginalIndex) + "\n";
    for (const auto& x : s.m_Samplers)
        out += "sampler " + Nums(x.sampler, x.bindPoint) + "\n";
    return out;
}

// Puts edge values into the record: flags 1 | 1 << 4 = 17, a large negative default, a LOD of -1,
// and a dependency whose target is empty.
SerializedShader EngineShader()
{
    SerializedShader shader;
    shader.m_Name = "Engine/Written";
    shader.m_CustomEditorName = "EngineEditor";
    shader.m_DisableNoSubshadersMessage = true;
    SerializedProperty p;
    p.m_Name = "_Scale";
    p.m_Description = "Scale";
    p.m_Attributes.push_back(core::string("PowerSlider(2)"));
    p.m_Type = SerializedProperty::kRange;
    p.m_Flags = 1u | 1u << 4;
    p.m_DefValue[0] = 0.125f;
    p.m_DefValue[2] = -3.0e7f;
    p.m_DefTexture.m_DefaultName = "bump";
    shader.m_PropInfo.m_Props.push_back(p);
    SerializedSubShader sub;
    sub.m_LOD = -1;
    sub.m_Tags.tags[shadertag::GetShaderTagID("LightMode")] = shadertag::GetShaderTagID("Always");
    shader.m_SubShaders.push_back(sub);
    shader.m_Dependencies.push_back(SerializedShaderDependency{core::string("A"), core::string("Engine/A")});
    shader.m_Dependencies.push_back(SerializedShaderDependency{core::string("B"), core::string("")});
    return shader;
}

// Puts extreme values into the record: program type -3, a channel bound from source -1, sampler
// 0xFFFFFFFF with bind point -1 and requirements 0x7FFFFFFF (2147483647).
SerializedSubProgram EngineSubProgram()
{
    SerializedSubProgram sub;
    sub.m_BlobIndex = 12;
    sub.m_Channels.Bind(2, 3);
    sub.m_Channels.Bind(-1, 0);
    sub.m_KeywordIndices.push_back(7);
    sub.m_ShaderHardwareTier = 2;
    sub.m_GpuProgramType = static_cast<ShaderGpuProgramType>(-3);
    sub.AddVectorParam("_V", 48, 4, kShaderParamHalf, 3);
    sub.AddMatrixParam("_M", 0, 0, kShaderParamFloat, 4);
    sub.AddTextureParam("_T", 2, 2, true, static_cast<TextureDimension>(3));
    sub.AddBufferParam("_B", 1);
    sub.SetConstBuffer("CB", 256);
    sub.AddVectorParam("_InCB", 16, 0, kShaderParamInt, 2);
    sub.AddStructParam("Item", 32, 3, 48);
    sub.AddMatrixParam("Item.world", 0, 0, kShaderParamFloat, 3);
    sub.BindCB("CB", 4);
    sub.AddUAVParam("_U", 1, 5);
    sub.AddSamplerParam(0xFFFFFFFFu, -1);
    sub.m_ShaderRequirements = 0x7FFFFFFF;
    // This runs after the Add calls, so each entry of m_VectorParams ends with name index 1,
    // whatever those calls assigned.
    for (auto& v : sub.m_VectorParams)
        v.m_NameIndex = 1;
    return sub;
}

TEST_F(ShaderRecordsPeerTest, RecordsWrittenHereParseThereAndRecordsWrittenThereReadHere)
{
    {
        // Engine-written shader: the peer parses the file and must print exactly what Describe
        // gives here.
        SerializedShader shader = EngineShader();
        const std::string file = m_Folder.File("engine-shader.bin");
        ASSERT_TRUE(peertest::WriteWholeFile(file, WriteStreamed(shader)));
        EXPECT_EQ(Peer("parse", "shader", file), Describe(shader));
    }
    {
        SerializedSubProgram sub = EngineSubProgram();
        const std::string file = m_Folder.File("engine-sub.bin");
        ASSERT_TRUE(peertest::WriteWholeFile(file, WriteStreamed(sub)));
        EXPECT_EQ(Peer("parse", "subprogram", file), Describe(sub));
    }
    {
        // The peer writes the file and prints its own description of what it wrote; that text is
        // the expected result for both readers.
        const std::string file = m_Folder.File("peer-shader.bin");
        const std::string written = Peer("write", "shader", file);
        const std::vector<std::uint8_t> bytes = peertest::ReadWholeFile(file);
        SerializedShader streamed, safe;
        // The streamed read must consume exactly the file's bytes, no more and no fewer.
        EXPECT_EQ(ReadStreamed(streamed, bytes), bytes.size());
        EXPECT_EQ(Describe(streamed), written);
        // Writing the record back must reproduce the peer's bytes exactly.
        EXPECT_EQ(WriteStreamed(streamed), bytes);
        // The safe reader is driven by a type tree generated from the streamed record; it must
        // return false here, and its record must describe the same way.
        EXPECT_FALSE(serializetest::ReadSafe(safe, serializetest::GenerateTree(streamed), bytes));
        EXPECT_EQ(Describe(safe), written);
    }
    {
        const std::string file = m_Folder.File("peer-sub.bin");
        // Same round trip for a peer-written subprogram.
        const std::string written = Peer("write", "subprogram", file);
        const std::vector<std::uint8_t> bytes = peertest::ReadWholeFile(file);
        SerializedSubProgram streamed, safe;
        EXPECT_EQ(ReadStreamed(streamed, bytes), bytes.size());
        EXPECT_EQ(Describe(streamed), written);
        EXPECT_EQ(WriteStreamed(streamed), bytes);
        EXPECT_FALSE(serializetest::ReadSafe(safe, serializetest::GenerateTree(streamed), bytes));
        EXPECT_EQ(Describe(safe), written);
    }
}
} // namespace
