// The data writer's shader records: the sample pass written by the tool reads back through
// the engine's streamed reader into the records the description means, with its names and
// keywords restored, and writes again to the same bytes; faults of a description are told
// with their line.
#include "runtime/file/FileUtilities.h"
#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/shaders/SerializedPass.h"
#include "runtime/shaders/shaderimpl/ShaderTags.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace Quellform;

// Fixture giving each test a fresh temporary folder, made before the test and removed after it,
// where the tool's log and output file live.
class ShaderRecordDescriptionTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a string literal; if it returns null the test stops before m_Folder is set.
        char pattern[] = "/tmp/plenx-shader-records-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
    }
    void TearDown() override
    {
        // remove_all with an error_code reports failure instead of throwing, so a folder that
        // cannot be fully removed does not abort teardown, and the base TearDown still runs.
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
        plenxtest::RuntimeTest::TearDown();
    }
    // Runs the tool on the description; its exit code, with its output in output.
    int RunTool(const std::string& description, const std::string& outputFile, std::string& output)
    {
        // The log lives in the per-test folder and is truncated by the redirection on each run, so
        // output never mixes runs.
        const std::string log = m_Folder + "/tool.log";
        // Each path is wrapped in single quotes so spaces survive the shell; stdout and stderr
        // both go to the log, so the summary line and any fault message end up in one string.
        const std::string command = "'" + std::string(PLENX_DATAWRITER) + "' --shader-records '" + description + "' '" +
                                    outputFile + "' > '" + log + "' 2>&1";
        // std::system returns a wait status, not the exit code, which is why the status is decoded
        // on return.
        const int status = std::system(command.c_str());
        core::string text(kMemTempAlloc);
        // An unreadable log leaves output empty rather than failing here, so the exit code alone
        // decides the callers' first assertion.
        output = ReadStringFromFile(text, core::string(log.c_str())) ? text.c_str() : "";
        // A status that is not a normal exit, such as death by a signal, becomes -1, which matches
        // neither the 0 nor the 1 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Reads the whole file through the engine's string reader and copies its chars into bytes; a
    // failed read is recorded as a non-fatal failure naming the path.
    std::vector<std::uint8_t> ReadBytes(const std::string& path)
    {
        core::string text(kMemTempAlloc);
        EXPECT_TRUE(ReadStringFromFile(text, core::string(path.c_str()))) << path;
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    std::string m_Folder;
};

// Builds a vector parameter with the given name and index and a fixed m_Dim of 4; other fields
// stay as the default constructor leaves them.
SerializedSubProgram::VectorParameter Vector(const char* name, int index)
{
    SerializedSubProgram::VectorParameter v;
    v.m_Name = name;
    v.m_Index = index;
    v.m_Dim = 4;
    return v;
}

// What samples/shader-pass.txt describes, built field by field.
SerializedPass SamplePass()
{
    // Every field set here must match the sample description, because the test compares the bytes
    // this pass writes with the tool's output; a field set on only one side changes the bytes.
    SerializedPass pass;
    pass.m_Name = "ForwardLit";
    // Both the tag name and its value are stored as tag IDs, so each goes through GetShaderTagID.
    pass.m_Tags.tags[shadertag::GetShaderTagID("LightMode")] = shadertag::GetShaderTagID("ForwardBase");
    pass.m_Tags.tags[shadertag::GetShaderTagID("Queue")] = shadertag::GetShaderTagID("Geometry");
    SerializedShaderState& state = pass.m_State;
    state.m_Name = "ForwardLit";
    state.zTest.val = 4;
    state.zWrite.val = 1;
    // Named properties (_ZWrite, _Cull, _FogColor) must read back with their names; culling has a
    // name but no value set.
    state.zWrite.name.Init("_ZWrite");
    state.culling.name.Init("_Cull");
    state.rtBlend[0].srcBlend.val = 5;
    state.rtBlend[0].destBlend.val = 10;
    state.rtBlend[0].colMask.val = 15;
    state.stencilOp.comp.val = 8;
    state.stencilOp.pass.val = 2;
    state.fogColor.x.val = 0.5f;
    state.fogColor.y.val = 0.25f;
    state.fogColor.z.val = 1;
    state.fogColor.w.val = 1;
    state.fogColor.name.Init("_FogColor");
    state.m_Tags.tags[shadertag::GetShaderTagID("RenderType")] = shadertag::GetShaderTagID("Opaque");
    state.m_LOD = 200;
    state.lighting = true;

    // Only the vertex bit is set, matching the one stage whose subprograms are filled below.
    pass.m_ProgramMask = 1u << kShaderVertex;
    dynamic_array<SerializedSubProgram>& variants = pass.m_Programs[kShaderVertex].m_SubPrograms;
    // resize_initialized constructs both variants first, so the references taken below point at
    // live elements.
    variants.resize_initialized(2);
    // The first variant has no keywords, binds channels 0 and 3, and holds two loose vector
    // parameters and a texture.
    SerializedSubProgram& plain = variants[0];
    plain.m_GpuProgramType = static_cast<ShaderGpuProgramType>(5);
    plain.m_BlobIndex = 0;
    plain.m_Channels.Bind(0, 0);
    plain.m_Channels.Bind(3, 3);
    plain.m_VectorParams.push_back(Vector("_Color", 0));
    plain.m_VectorParams.push_back(Vector("_MainTex_ST", 16));
    SerializedSubProgram::TextureParameter texture;
    texture.m_Name = "_MainTex";
    texture.m_SamplerIndex = 0;
    texture.m_Dim = kTexDim2D;
    plain.m_TextureParams.push_back(texture);

    // The second variant has two enabled keywords, hardware tier 1 and blob 1, and keeps its
    // parameters in a constant buffer named PerDraw, bound at index 1.
    SerializedSubProgram& keyed = variants[1];
    keyed.m_GpuProgramType = static_cast<ShaderGpuProgramType>(5);
    keyed.m_ShaderHardwareTier = 1;
    keyed.m_KeywordSet.Enable(keywords::Create("SAMPLE_FOG_ON"));
    keyed.m_KeywordSet.Enable(keywords::Create("SAMPLE_SHADOWS"));
    keyed.m_BlobIndex = 1;
    SerializedSubProgram::ConstantBuffer cb;
    cb.m_Name = "PerDraw";
    cb.m_Size = 128;
    SerializedSubProgram::MatrixParameter matrix;
    matrix.m_Name = "_ObjectToWorld";
    matrix.m_RowCount = 4;
    cb.m_MatrixParams.push_back(matrix);
    // Inside the buffer _Color sits at 64, apart from the loose _Color at index 0 in the first
    // variant.
    cb.m_VectorParams.push_back(Vector("_Color", 64));
    keyed.m_ConstantBuffers.push_back(cb);
    SerializedSubProgram::BufferBinding binding;
    binding.m_Name = "PerDraw";
    binding.m_Index = 1;
    keyed.m_ConstantBufferBindings.push_back(binding);
    SerializedSubProgram::SamplerParameter sampler;
    sampler.sampler = 0x15;
    sampler.bindPoint = 2;
    keyed.m_Samplers.push_back(sampler);
    keyed.m_ShaderRequirements = 3;
    return pass;
}

TEST_F(ShaderRecordDescriptionTest, TheSamplePassReadsBackIntoItsRecordsAndWritesAgainTheSameBytes)
{
    const std::string out = m_Folder + "/pass.bin";
    std::string output;
    ASSERT_EQ(RunTool(std::string(PLENX_DATAWRITER_SAMPLES) + "/shader-pass.txt", out, output), 0) << output;
    // The tool's log must report the pass count, and the sample yields one pass.
    EXPECT_NE(output.find("1 passes"), std::string::npos) << output;
    const std::vector<std::uint8_t> bytes = ReadBytes(out);

    SerializedPass read;
    // Starts true so the check below proves the reader cleared it rather than never touching it.
    bool outOfBounds = true;
    // The reader must consume exactly the file's bytes; a smaller count would mean trailing data
    // the records did not account for.
    ASSERT_EQ(serializetest::ReadStreamed(read, bytes, &outOfBounds), bytes.size());
    EXPECT_FALSE(outOfBounds);
    // Names, keywords, tags and followed properties come back as the description gave them.
    EXPECT_STREQ(read.m_Name.c_str(), "ForwardLit");
    EXPECT_EQ(read.m_ProgramMask, 1u << kShaderVertex);
    const dynamic_array<SerializedSubProgram>& variants = read.m_Programs[kShaderVertex].m_SubPrograms;
    ASSERT_EQ(variants.size(), 2u);
    ASSERT_EQ(variants[0].m_VectorParams.size(), 2u);
    EXPECT_STREQ(variants[0].m_VectorParams[1].m_Name.c_str(), "_MainTex_ST");
    EXPECT_EQ(variants[0].m_VectorParams[1].m_Index, 16);
    EXPECT_TRUE(variants[0].m_KeywordSet.IsEmpty());
    // Bind(0, 0) and Bind(3, 3) set bits 0 and 3, so the source map is 1 + 8 = 9.
    EXPECT_EQ(variants[0].m_Channels.m_SourceMap, (1u << 0) | (1u << 3));
    EXPECT_TRUE(variants[1].m_KeywordSet.IsEnabled(keywords::Create("SAMPLE_SHADOWS")));
    // A count of 2 together with the SAMPLE_SHADOWS check shows both keywords came back and
    // nothing extra was added.
    EXPECT_EQ(variants[1].m_KeywordSet.CountEnabled(), 2);
    ASSERT_EQ(variants[1].m_ConstantBuffers.size(), 1u);
    EXPECT_STREQ(variants[1].m_ConstantBuffers[0].m_MatrixParams[0].m_Name.c_str(), "_ObjectToWorld");
    EXPECT_EQ(variants[1].m_BlobIndex, 1u);
    EXPECT_STREQ(read.m_State.culling.name.GetName(), "_Cull");
    EXPECT_EQ(read.m_Tags.tags.at(shadertag::GetShaderTagID("LightMode")), shadertag::GetShaderTagID("ForwardBase"));

    // Equal records: the pass built field by field writes the tool's bytes, and so does the
    // pass read back.
    SerializedPass expected = SamplePass();
    // The hand-built pass matching the tool's bytes checks that the description was parsed; the
    // read pass matching them checks that reading loses nothing the writer emits.
    EXPECT_EQ(serializetest::WriteStreamed(expected), bytes);
    EXPECT_EQ(serializetest::WriteStreamed(read), bytes);
}

// Each faulty description must make the tool exit with 1, print its message prefixed by the file
// name and line, and leave no output file.
TEST_F(ShaderRecordDescriptionTest, FaultsOfTheDescriptionAreToldWithTheirLine)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    // Messages are matched as substrings, so several cases give only the start of a longer
    // message; the missing codeFile case only checks that a path under the test folder is named.
    const Case cases[] = {
        {"pass\nshade x\n",
         "line 2: unknown directive 'shade' (shader, property, subshader, pass, program, subprogram or <field> = "
         "<value>)"},
        {"subshader\n", "line 1: a subshader before any shader"},
        {"shader x\npass\n", "line 2: a pass of a shader before its subshader"},
        {"shader x\n  platforms = []\n", "line 2: 'platforms' is a non-empty array of compiler platforms"},
        {"shader x\nproperty _P\n  m_Type = \"colour\"\n", "line 3: 'm_Type' is \"color\", \"vector\""},
        {"pass\nprogram vertex\nsubprogram\n  code = \"void main() {}\"\n",
         "line 4: a variant carries its program only inside a shader"},
        {"shader x\nsubshader\npass\nprogram vertex\nsubprogram\n  codeFile = \"missing.glsl\"\n",
         "line 6: /tmp/plenx-shader-records-"},
        {"pass\nprogram pixel\n", "line 2: 'pixel' is no stage"},
        {"program vertex\n", "line 1: a program before any pass"},
        {"pass\nsubprogram\n", "line 2: a subprogram before the program of its stage"},
        {"pass\n  m_State.zTset = 4\n", "line 2: 'm_State' has no field 'zTset'"},
        {"pass\n  m_Tags = {Queue: 3}\n", "line 2: the tag 'Queue' of 'm_Tags' is a quoted text"},
        {"pass\nprogram vertex\nsubprogram\n  m_VectorParams = [{m_Name: \"_C\", m_Dim: 300}]\n",
         "line 4: 300 does not fit 'm_VectorParams[0].m_Dim' (-128 to 127)"},
        {"pass\nprogram vertex\nsubprogram\n  m_BlobIndex = -1\n", "line 4: -1 does not fit 'm_BlobIndex'"},
        {"pass\nprogram vertex\nsubprogram\n  m_Keywords = [\"\"]\n", "line 4: a keyword of 'm_Keywords' is a quoted"},
        // What the readers would refuse is refused here.
        {"pass\nprogram vertex\nsubprogram\n  m_VectorParams = [{m_Name: \"_C\", m_ArraySize: 70000}]\n",
         "line 3: m_VectorParams[0].m_ArraySize 70000 is beyond what a device binds"},
    };
    // All cases share one description path and one output path; since a failing run must write no
    // output, no case can see a file left by an earlier one.
    const std::string description = m_Folder + "/faulty.txt";
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteBytesToFile(c.text, std::strlen(c.text), core::string(description.c_str())));
        std::string output;
        EXPECT_EQ(RunTool(description, m_Folder + "/faulty.bin", output), 1) << c.text;
        // The faulty.txt prefix comes from the description's path, so the message must name the
        // file as well as the line.
        EXPECT_NE(output.find("faulty.txt: " + std::string(c.message)), std::string::npos) << c.text << "\n" << output;
        // access with F_OK returns -1 when the file does not exist, so a faulty description writes
        // nothing, not even a partial file.
        EXPECT_EQ(access((m_Folder + "/faulty.bin").c_str(), F_OK), -1) << c.text;
    }
}
} // namespace
