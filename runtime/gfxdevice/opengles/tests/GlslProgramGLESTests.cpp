// GLSL programs of the OpenGL device on Mesa: blobs split into stages and linked with the
// engine's attribute bindings, their failures, instancing variants; the reflected layout
// against what GL lists (uniforms, blocks, samplers, storage blocks and counters); the
// applier and the uniform cache; the constant buffers.
#include "runtime/gfxdevice/opengles/tests/GLDeviceFixture.h"

#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/ConstantBuffersGLES.h"
#include "runtime/gfxdevice/opengles/DataBufferGLES.h"
#include "runtime/gfxdevice/opengles/GlslGpuProgramGLES.h"
#include "runtime/gfxdevice/opengles/GpuProgramParamsGLES.h"
#include "runtime/gfxdevice/opengles/tests/GLCallCounter.h"
#include "runtime/gfxdevice/opengles/tests/GLDrawHelpers.h"
#include "runtime/gfxdevice/opengles/tests/GLTestContext.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using gldraw::TestProgram;

namespace
{
// The keyword passed to MakeProgram in the instancing test, so that the program is built with
// instancing variants.
constexpr int kInstancingOn = 26;

// The fragment block that Blob appends after every vertex body. It writes a constant colour to
// output location 0, so each test program links with a working fragment stage.
const char* const kFragment = "#ifdef FRAGMENT\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n";

// Wraps a vertex body in a "#version 410" header and a VERTEX block, then adds kFragment and any
// extra stage text. For example, Blob(body, geometryText) gives the header, the vertex block, the
// fragment block and then the geometry block, in that order.
std::string Blob(const std::string& vertexBody, const std::string& extra = "")
{
    return "#version 410\n#ifdef VERTEX\n" + vertexBody + "#endif\n" + kFragment + extra;
}

GlslGpuProgramGLES& Glsl(TestProgram& program)
{
    // Assumes that MakeProgram built a GlslGpuProgramGLES. The static_cast checks nothing at run
    // time.
    return *static_cast<GlslGpuProgramGLES*>(program.program);
}

const GpuProgramParameters::ValueParameter* FindValue(const GpuProgramParameters::ValueParameterArray& list,
                                                      const char* name)
{
    // Linear search that compares names with strcmp. It returns the first match, or nullptr when
    // no parameter has that name.
    for (const GpuProgramParameters::ValueParameter& param : list)
        if (std::strcmp(param.m_Name.GetName(), name) == 0)
            return &param;
    return nullptr;
}

class GlslPrograms : public GLDeviceTest
{
protected:
    void TearDown() override
    {
        // Destroys every program made by Make through Device(), before the base fixture's TearDown
        // runs.
        for (std::unique_ptr<TestProgram>& program : m_Programs)
            gldraw::DestroyProgram(Device(), program);
        m_Programs.clear();
        GLDeviceTest::TearDown();
    }
    TestProgram& Make(const std::string& blob, const char* name = "Test", const std::vector<int>& keywords = {})
    {
        // m_Programs owns the programs through unique_ptr, so the returned reference stays valid
        // when the vector grows. It also keeps creation order, which later code uses by index.
        m_Programs.push_back(gldraw::MakeProgram(Device(), blob, name, keywords));
        return *m_Programs.back();
    }
    std::vector<std::unique_ptr<TestProgram>> m_Programs;
};
} // namespace

// ---- Creation ------------------------------------------------------------------------------

TEST_F(GlslPrograms, BlobsSplitIntoTheStagesTheyHold)
{
    struct Case
    {
        const char* what;
        std::string blob;
        // The stages the case expects HasStage to report. The fragment stage is always expected,
        // so it has no field.
        bool vertex, geometry;
        // The vertex channels the case expects to be bound, judged by the attribute names the
        // source declares.
        ShaderChannelMask channels;
    };
    const std::string position = "in vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n";
    // Each case is made in this order into m_Programs, so m_Programs[4] below is the "both
    // position names" case.
    const Case cases[] = {
        {"vertex and fragment", Blob(position), true, false, kShaderChannelMaskVertex},
        {"no vertex block: linked without a vertex stage", std::string("#version 410\n") + kFragment, false, false, 0},
        {"VERTEXX does not open the vertex block",
         "#version 410\n#ifdef VERTEXX\n" + position + "#endif\n" + kFragment, false, false, 0},
        {"a stage of two characters gets no common text", Blob(position, "#ifdef GEOMETRY\n#endif\n"), true, false,
         kShaderChannelMaskVertex},
        {"both position names: channel 0 once",
         Blob("in vec4 _glesVertex;\nin vec4 in_POSITION0;\nin vec4 in_COLOR0;\n"
              "void main() { gl_Position = _glesVertex + in_POSITION0 + in_COLOR0; }\n"),
         true, false, kShaderChannelMaskVertex | kShaderChannelMaskColor},
        {"geometry of triangles",
         Blob(position, "#ifdef GEOMETRY\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                        "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); } }\n"
                        "#endif\n"),
         true, true, kShaderChannelMaskVertex},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A result that begins with "skip: " is not compared. The cases whose descriptions name
        // "no vertex", VERTEXX or "two characters" are not compared either.
        const std::string complaints = gldraw::CheckBlobWithReferenceCompiler(c.blob);
        if (complaints.rfind("skip: ", 0) != 0 && std::string(c.what).find("no vertex") == std::string::npos &&
            std::string(c.what).find("VERTEXX") == std::string::npos && !c.blob.empty() &&
            std::string(c.what).find("two characters") == std::string::npos)
        {
            EXPECT_EQ(complaints, "");
        }
        // Even a blob without a vertex block must produce a valid, supported program that always
        // has a fragment stage.
        TestProgram& program = Make(c.blob);
        ASSERT_TRUE(program.IsValid());
        EXPECT_TRUE(program.program->IsSupported());
        GlslGpuProgramGLES& glsl = Glsl(program);
        EXPECT_EQ(glsl.HasStage(kShaderVertex), c.vertex);
        EXPECT_TRUE(glsl.HasStage(kShaderFragment));
        EXPECT_EQ(glsl.HasStage(kShaderGeometry), c.geometry);
        EXPECT_EQ(program.channels, c.channels);
        if (c.geometry)
        {
            // Only the geometry case has an input primitive to check. Its layout(triangles) maps
            // to kPrimitiveTriangles.
            EXPECT_EQ(glsl.GetGeometryInputPrimitive(), kPrimitiveTriangles);
        }
    }
    // Attribute locations follow the table among the names present.
    GlslGpuProgramGLES& both = Glsl(*m_Programs[4]);
    // With _glesVertex, in_POSITION0 and in_COLOR0 all present, the engine binds them to 0, 1 and
    // 2. Two position names still count channel 0 only once in the channel mask.
    ApiGLES& api = Real().GetApi();
    EXPECT_EQ(api.glGetAttribLocation(both.GetCurrent().program, "_glesVertex"), 0);
    EXPECT_EQ(api.glGetAttribLocation(both.GetCurrent().program, "in_POSITION0"), 1);
    EXPECT_EQ(api.glGetAttribLocation(both.GetCurrent().program, "in_COLOR0"), 2);
}

TEST_F(GlslPrograms, FailuresLeaveTheProgramUnsupportedWithTheirMessages)
{
    // Running out of attributes keeps the channels bound so far.
    GraphicsCaps& caps = GetGraphicsCaps();
    // The limit is lowered to 2 for a shader with three attributes and restored right after Make.
    // The channels already bound, vertex and normal, stay in the mask.
    const int attributes = caps.gles.maxAttributes;
    caps.gles.maxAttributes = 2;
    EXPECT_LOG(kLogTypeError, "Shader uses too many vertex attributes for this platform (max is 2)");
    TestProgram& three = Make(Blob("in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec4 in_COLOR0;\n"
                                   "void main() { gl_Position = in_POSITION0 + vec4(in_NORMAL0, 1.0) + in_COLOR0; }\n"));
    caps.gles.maxAttributes = attributes;
    EXPECT_EQ(three.channels, kShaderChannelMaskVertex | kShaderChannelMaskNormal);

    // A stage that does not compile, and a geometry input the engine has no topology for.
    gltest::ScopedExpectGLErrors compileErrors;
    // The "Note: Creation of internal variant..." lines and the compiler log go to stdout. They
    // are captured here and searched below.
    testing::internal::CaptureStdout();
    std::string console;
    TestProgram& broken = Make(Blob("void main() { undeclared = 1; }\n"), "Broken");
    EXPECT_LOG(kLogTypeError, "GLSL shader program has a geometry shader with unsupported primitive input type");
    // A geometry shader with lines_adjacency input compiles, but the engine has no topology for
    // it. The program is therefore left unsupported with a logged error.
    TestProgram& adjacency = Make(
        Blob("in vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n",
             "#ifdef GEOMETRY\nlayout(lines_adjacency) in;\nlayout(line_strip, max_vertices = 2) out;\n"
             "void main() { gl_Position = gl_in[1].gl_Position; EmitVertex(); gl_Position = gl_in[2].gl_Position; "
             "EmitVertex(); }\n#endif\n"),
        "Adjacency");
    console += testing::internal::GetCapturedStdout();
    EXPECT_FALSE(broken.program->IsSupported());
    // A stage that fails to compile leaves no linked GL programs behind.
    EXPECT_TRUE(Glsl(broken).GetPrograms().empty());
    EXPECT_FALSE(adjacency.program->IsSupported());
    EXPECT_NE(console.find("Note: Creation of internal variant of shader 'Broken' failed.\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find("Note: Creation of internal variant of shader 'Adjacency' failed.\n"), std::string::npos);
    EXPECT_NE(console.find("undeclared"), std::string::npos) << "the compiler's log";
}

TEST_F(GlslPrograms, TextureUnitsBeyondTheContextMarkTheProgramUnsupported)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const int units = caps.maxTexUnits;
    // One texture unit against two samplers in the fragment stage triggers the warning. The
    // capability is restored only after the captured output has been read.
    caps.maxTexUnits = 1;
    testing::internal::CaptureStdout();
    TestProgram& program = Make("#version 410\n#ifdef VERTEX\nin vec4 in_POSITION0;\nvoid main() { gl_Position = "
                                "in_POSITION0; }\n#endif\n#ifdef FRAGMENT\nuniform sampler2D _A;\nuniform sampler2D _B;\n"
                                "layout(location = 0) out vec4 c;\nvoid main() { c = texture(_A, vec2(0.5)) + "
                                "texture(_B, vec2(0.5)); }\n#endif\n",
                                "Textured");
    const std::string console = testing::internal::GetCapturedStdout();
    caps.maxTexUnits = units;
    EXPECT_NE(console.find("Warning: Shader 'Textured' exceeds the number of texture image units, marking as "
                           "unsupported.\n"),
              std::string::npos)
        << console;
    EXPECT_FALSE(program.program->IsSupported());
    // Unlike a failed compile, this program is linked and keeps its GL program. Only its supported
    // flag is cleared.
    EXPECT_FALSE(Glsl(program).GetPrograms().empty()) << "it keeps its linked program";
}

TEST_F(GlslPrograms, AnEmptyBlobIsASupportedProgramThatDoesNothing)
{
    // An empty blob yields a program object with no GL programs.
    TestProgram& program = Make("");
    ASSERT_NE(program.program, nullptr);
    EXPECT_TRUE(program.program->IsSupported());
    GlslGpuProgramGLES& glsl = Glsl(program);
    EXPECT_TRUE(glsl.GetPrograms().empty());
    GpuProgramParameters params;
    // Counts every GL call made through the API from here on. Bind and apply on an empty program
    // must make none at all.
    gltest::GLCallCounter counter(Real().GetApi());
    glsl.Bind(1, params, 0);
    // Twelve bytes handed to ApplyGpuProgramGLES. Only the count of GL calls that follow is
    // checked, not how the bytes are read.
    const std::uint8_t values[12] = {0xFF, 0xFF, 0, 0};
    glsl.ApplyGpuProgramGLES(1, params, values, true);
    EXPECT_EQ(counter.Total(), 0);
}

TEST_F(GlslPrograms, ClipDistanceCountsAreReadWithinTheSource)
{
    // The text after the last marker is too short for another: the scan stops at the end.
    TestProgram& program = Make(Blob("// HLSLcc_ClipDistances_3\nin vec4 in_POSITION0;\nvoid main() { gl_Position = "
                                     "in_POSITION0; }\n// HLSLcc_ClipDistances_999999999999"));
    ASSERT_TRUE(program.IsValid());
    // The expectation ORs the counts and keeps the low eight bits. 3 | 999999999 is 0x3B9AC9FF,
    // whose low byte is 0xFF, so the mask expected is 0xFF.
    EXPECT_EQ(Glsl(program).GetClipDistanceMask(), (3u | 999999999u) & 0xFFu);
}

TEST_F(GlslPrograms, InstancingVariantsStaySortedAndKeepTheSamplerUnits)
{
    // The #ifndef gives the base variant an array size of 1. Each instancing variant can define
    // PLENX_RUNTIME_INSTANCING_ARRAY_SIZE itself before this text.
    const std::string blob =
        "#version 410\n#ifdef VERTEX\n#ifndef PLENX_RUNTIME_INSTANCING_ARRAY_SIZE\n"
        "#define PLENX_RUNTIME_INSTANCING_ARRAY_SIZE 1\n#endif\n"
        "uniform vec4 _Offsets[PLENX_RUNTIME_INSTANCING_ARRAY_SIZE];\nin vec4 in_POSITION0;\n"
        "void main() { gl_Position = in_POSITION0 + _Offsets[gl_InstanceID % PLENX_RUNTIME_INSTANCING_ARRAY_SIZE]; }\n"
        "#endif\n#ifdef FRAGMENT\nuniform sampler2D _A;\nuniform sampler2D _B;\nuniform sampler2D _C;\n"
        "layout(location = 0) out vec4 c;\nvoid main() { c = texture(_C, vec2(0.5)) + texture(_A, vec2(0.5)) + "
        "texture(_B, vec2(0.5)); }\n#endif\n";
    TestProgram& program = Make(blob, "Instanced", {kInstancingOn});
    ASSERT_TRUE(program.IsValid());
    GlslGpuProgramGLES& glsl = Glsl(program);
    ApiGLES& api = Real().GetApi();
    // Queries the integer value of a sampler uniform in a given GL program. The result stays -1 if
    // the query writes nothing.
    auto unitOf = [&](GLuint gl, const char* name) {
        GLint unit = -1;
        api.BindProgram(gl, false);
        api.glGetUniformiv(gl, api.glGetUniformLocation(gl, name), &unit);
        return unit;
    };
    // Units in active-uniform order, as GL lists the samplers.
    const GLuint base = glsl.GetCurrent().program;
    // The fragment source uses _C first, yet the units follow GL's active-uniform listing. Each
    // texture's m_Index equals its position t and its unit in the base program.
    const dynamic_array<GpuProgramParameters::TextureParameter>& textures = program.params->GetTextureParams();
    ASSERT_EQ(textures.size(), 3u);
    for (std::size_t t = 0; t < textures.size(); ++t)
    {
        EXPECT_EQ(textures[t].m_Index, static_cast<int>(t));
        EXPECT_EQ(unitOf(base, textures[t].m_Name.GetName()), static_cast<int>(t));
    }

    // Switching to the key already current reports no change.
    EXPECT_FALSE(glsl.SwitchProgram(0)) << "the current key";
    // Keys are requested out of order, as 8, 2 then 5, to show that the variant list is kept
    // sorted by instancing array size.
    for (std::uint32_t size : {8u, 2u, 5u})
        EXPECT_TRUE(glsl.SwitchProgram(size));
    std::vector<std::uint32_t> keys;
    for (const GlslGpuProgramGLES::GLProgram& variant : glsl.GetPrograms())
        keys.push_back(variant.instancingArraySize);
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{0, 2, 5, 8}));
    // After the loop the current variant is the last one requested, key 5.
    const GLuint five = glsl.GetCurrent().program;
    // Switching to keys that already exist must reuse their programs. GetPrograms stays at four
    // and key 5 returns the same GL name.
    EXPECT_TRUE(glsl.SwitchProgram(2));
    EXPECT_TRUE(glsl.SwitchProgram(5));
    EXPECT_EQ(glsl.GetCurrent().program, five) << "a known key switches without linking";
    EXPECT_EQ(glsl.GetPrograms().size(), 4u);
    // The new variant was linked separately, but each sampler keeps the unit it has in the base
    // program.
    for (std::size_t t = 0; t < textures.size(); ++t)
        EXPECT_EQ(unitOf(five, textures[t].m_Name.GetName()), static_cast<int>(t)) << "the same units by name";
    // The variant's value locations are its own.
    ASSERT_EQ(glsl.GetCurrent().locations.values.size(), program.params->GetValueParams().size());
    // The cached location for _Offsets is read from variant five's own program, not copied from
    // the base variant.
    EXPECT_EQ(glsl.GetCurrent().locations.values[0], api.glGetUniformLocation(five, "_Offsets[0]"));
}

// ---- Reflection ----------------------------------------------------------------------------

TEST_F(GlslPrograms, TheLayoutAgreesWithWhatGLLists)
{
    // Two vectorised 4x4 matrices, one of which is an array of two, plain arrays and scalars, a
    // mat3, and two std140 blocks. Only one block name begins with the instancing prefix.
    const std::string blob =
        "#version 410\n#ifdef VERTEX\n"
        "uniform vec4 hlslcc_mtx4x4_Single[4];\nuniform vec4 hlslcc_mtx4x4_Pair[8];\n"
        "uniform vec4 _Colors[8];\nuniform float _Scale;\nuniform ivec2 _Cells;\nuniform mat3 _Basis;\n"
        "layout(std140) uniform PlenxInstancingProps { vec4 _Tints[4]; };\n"
        "layout(std140) uniform MyPlenxInstancing { float _Bias; vec3 _Dir; };\n"
        "in vec4 in_POSITION0;\n"
        "void main() { gl_Position = hlslcc_mtx4x4_Single[int(_Scale)] + hlslcc_mtx4x4_Pair[int(_Scale)] + "
        "_Colors[_Cells.x] + _Tints[_Cells.y] + vec4(_Basis * _Dir, _Bias) * in_POSITION0; }\n#endif\n" +
        std::string(kFragment);
    TestProgram& program = Make(blob);
    ASSERT_TRUE(program.IsValid());
    const GpuProgramParameters& params = *program.params;
    const GLuint gl = Glsl(program).GetCurrent().program;
    ApiGLES& api = Real().GetApi();

    // Blocks bound to points 0 and 1 in active-block order; only a name that begins with the
    // prefix is an instancing buffer.
    const dynamic_array<GpuProgramParameters::ConstantBuffer>& blocks = params.GetConstantBuffers();
    // Two blocks are declared, so GL lists two active uniform blocks. The reflected blocks follow
    // that order, with binding points equal to their indices.
    ASSERT_EQ(blocks.size(), 2u);
    for (GLuint b = 0; b < 2; ++b)
    {
        char name[64] = {};
        api.glGetActiveUniformBlockName(gl, b, sizeof(name), nullptr, name);
        GLint binding = -1, size = 0;
        api.glGetActiveUniformBlockiv(gl, b, GL_UNIFORM_BLOCK_BINDING, &binding);
        api.glGetActiveUniformBlockiv(gl, b, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        EXPECT_STREQ(blocks[b].m_Name.GetName(), name);
        EXPECT_EQ(blocks[b].m_BindIndex, static_cast<int>(b));
        EXPECT_EQ(binding, static_cast<int>(b));
        EXPECT_EQ(blocks[b].m_Size, static_cast<std::uint32_t>(size));
        // The kind depends on the prefix at the very start of the name, 15 characters compared
        // with strncmp. MyPlenxInstancing merely contains the prefix, so it is ordinary.
        EXPECT_EQ(blocks[b].m_Kind, std::strncmp(name, "PlenxInstancing", 15) == 0 ? GpuProgramParameters::kCBInstancing
                                                                                   : GpuProgramParameters::kCBOrdinary)
            << name;
    }

    // Every plain uniform GL lists is a value parameter at its location, shaped by its type.
    struct Expected
    {
        const char* name;
        int arraySize, rows, columns;
        std::uint8_t flags;
    };
    // Vectorised hlslcc_mtx4x4 arrays become 4x4 matrices with array size rows/4. For example,
    // _Pair has 8 vec4 rows, giving array size 2, while _Single has 4 rows, giving array size 0.
    const Expected expected[] = {
        {"_Single", 0, 4, 4, 3}, {"_Pair", 2, 4, 4, 3}, {"_Colors", 8, 1, 4, 0},
        {"_Scale", 0, 1, 1, 0},  {"_Cells", 0, 1, 2, 0}, {"_Basis", 0, 3, 3, 1},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.name);
        const GpuProgramParameters::ValueParameter* param = FindValue(params.GetValueParams(), e.name);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->m_ArraySize, e.arraySize);
        EXPECT_EQ(param->m_RowCount, e.rows);
        EXPECT_EQ(param->m_ColCount, e.columns);
        EXPECT_EQ(param->m_Flags, e.flags);
        // Builds the GL name whose location should equal m_Index. _Pair becomes
        // "hlslcc_mtx4x4_Pair[0]", _Colors becomes "_Colors[0]", and _Scale stays as it is.
        const std::string glName = std::string(e.flags == 3 ? "hlslcc_mtx4x4" : "") + e.name +
                                   (e.arraySize > 0 || e.flags == 3 ? "[0]" : "");
        EXPECT_EQ(param->m_Index, api.glGetUniformLocation(gl, glName.c_str()));
    }
    EXPECT_EQ(FindValue(params.GetValueParams(), "_Cells")->m_Type, kShaderParamInt);
    // Block members are located by their offsets.
    const GpuProgramParameters::ValueParameter* dir = FindValue(blocks[1].m_ValueParams, "_Dir");
    ASSERT_NE(dir, nullptr);
    const char* dirName = "_Dir";
    GLuint index = GL_INVALID_INDEX;
    api.glGetUniformIndices(gl, 1, &dirName, &index);
    GLint offset = -1;
    api.glGetActiveUniformsiv(gl, 1, &index, GL_UNIFORM_OFFSET, &offset);
    EXPECT_EQ(dir->m_Index, offset);
    ASSERT_NE(FindValue(blocks[0].m_ValueParams, "_Tints"), nullptr);
    // The instancing block's array member keeps its declared length of 4.
    EXPECT_EQ(FindValue(blocks[0].m_ValueParams, "_Tints")->m_ArraySize, 4);
}

TEST_F(GlslPrograms, VectorisedMatricesOfImpossibleShapesAreRefused)
{
    // Both vectorised declarations are refused with these two errors. The 3x5 shape has invalid
    // dimensions, and vec3 rows are the wrong type for a 4x4 matrix.
    EXPECT_LOG(kLogTypeError, "GLSL: Invalid matrix dimensions in shader!");
    EXPECT_LOG(kLogTypeError, "GLSL: Invalid type in hlslcc vectorized matrix");
    TestProgram& program = Make(Blob("uniform vec4 hlslcc_mtx3x5_Wide[5];\nuniform vec3 hlslcc_mtx4x4_Short[4];\n"
                                     "in vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0 + hlslcc_mtx3x5_Wide[1]"
                                     " + hlslcc_mtx4x4_Short[2].xyzz; }\n"));
    ASSERT_TRUE(program.IsValid());
    // The refused matrices are dropped, yet the program stays valid with no value parameters.
    EXPECT_TRUE(program.params->GetValueParams().empty());
}

// The access layer at the fixture's level 4.5, which has compute shaders.
class GlslReflection : public GLTest
{
protected:
    // Keeps the engine runtime alive for the test, because this fixture uses only the GLTest
    // context and API, not a device.
    plenxtest::ScopedRuntime m_Runtime;
};

TEST_F(GlslReflection, StorageBlocksTakeBindingOrderAndTheirCounters)
{
    ApiGLES& api = *m_Api;
    // The storage block and atomic counter source needs compute shaders. At levels without them
    // the test skips.
    if ((api.GetCaps().shaderCaps & gles::kShaderReqCompute) == 0)
        GTEST_SKIP() << "no compute shaders at this level";
    GLint maxBindings = 0;
    api.glGetIntegerv(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS, &maxBindings);
    // The binding-24 block is added only when GL offers more bindings than ApiGLES caches, so that
    // its refusal can be checked.
    const bool beyondCache = maxBindings > ApiGLES::kMaxShaderStorageBufferBindings;
    std::string source = "#version 430\nlayout(local_size_x = 1) in;\n"
                         "layout(std430, binding = 2) buffer Second { uint second[]; };\n"
                         "layout(std430, binding = 0) buffer First { uint first[]; };\n"
                         "layout(binding = 0, offset = 4) uniform atomic_uint First_counter;\n"
                         "layout(binding = 1, offset = 0) uniform atomic_uint Lonely_counter;\n";
    if (beyondCache)
        source += "layout(std430, binding = 24) buffer Far { uint far[]; };\n";
    source += "void main() { first[0] = atomicCounterIncrement(First_counter) + atomicCounterIncrement(Lonely_counter);"
              " second[0] = 1u;";
    source += beyondCache ? " far[0] = 2u; }\n" : " }\n";
    GLuint shader = api.CreateShader(gl::kComputeShaderStage, source.c_str());
    ASSERT_TRUE(api.CheckShader(shader, false, 0)) << source;
    GLuint program = api.CreateComputeProgram(shader);
    ASSERT_TRUE(api.CheckProgram(program));
    api.BindProgram(program, false);
    if (beyondCache)
        EXPECT_LOG(kLogTypeError, "GLSL: storage buffer 'Far' uses binding 24; at most 24 are supported. Ignoring.");
    GpuProgramParameters params;
    // Reflects the linked compute program into params. The expected order puts buffers by binding
    // first, with First at 0 and Second at 2, then counters that have no buffer.
    FillParamsBaseGLES(api, program, params, nullptr, nullptr, 0);
    const dynamic_array<GpuProgramParameters::BufferParameter>& buffers = params.GetBufferParams();
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_STREQ(buffers[0].m_Name.GetName(), "First");
    EXPECT_EQ(buffers[0].m_Index, 0);
    // First_counter shares binding 0 with First, so its binding and offset 4 are stored on First's
    // entry.
    EXPECT_EQ(buffers[0].m_BackEndValue0, 0) << "paired with First_counter at binding 0";
    EXPECT_EQ(buffers[0].m_BackEndValue1, 4);
    EXPECT_STREQ(buffers[1].m_Name.GetName(), "Second");
    EXPECT_EQ(buffers[1].m_Index, 2);
    EXPECT_EQ(buffers[1].m_BackEndValue0, -1);
    EXPECT_STREQ(buffers[2].m_Name.GetName(), "Lonely");
    // Lonely_counter has no buffer named Lonely. It gets its own entry with index -1 and its
    // counter binding 1 in m_BackEndValue0.
    EXPECT_EQ(buffers[2].m_Index, -1) << "an unpaired counter comes last";
    EXPECT_EQ(buffers[2].m_BackEndValue0, 1);
    api.DeleteProgram(program);
    api.DeleteShader(shader);
}

// ---- Application and the uniform cache -------------------------------------------------------

namespace
{
// A prepared value section: records of (position, count, values), then the terminator.
struct Section
{
    // The record bytes, followed by a four-byte terminator once End is called.
    std::vector<std::uint8_t> bytes;
    template <typename T> void Record(int position, const std::vector<T>& values, std::size_t elementBytes)
    {
        // Count is in elements of elementBytes. For example, 16 floats with elementBytes 16 give a
        // count of 4, and with elementBytes 64 a count of 1.
        const std::uint32_t count = static_cast<std::uint32_t>(values.size() * sizeof(T) / elementBytes);
        // The count goes in the high 16 bits and the position in the low 16 bits. Both must fit in
        // 16 bits. For position 2 with 8 elements the header is 0x00080002.
        const std::uint32_t header = count << 16 | static_cast<std::uint32_t>(position);
        Append(&header, 4);
        // The values are written whole, even when the count says fewer elements, so a reader must
        // skip by record size.
        Append(values.data(), values.size() * sizeof(T));
    }
    void End()
    {
        const std::uint32_t terminator = GpuProgramParameters::kValueBlockTerminator;
        Append(&terminator, 4);
    }
    void Append(const void* data, std::size_t size)
    {
        const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};
} // namespace

TEST(GlslApplier, TheCacheStoresOnlyWhatChangedAndNeverPastASlot)
{
    plenxtest::ScopedRuntime runtime;
    GpuProgramParameters params;
    // The element counts the test relies on are 16 for _Small, 17 for _Large and 4 for _Count, the
    // last being the capacity checked below.
    params.AddVectorParam("_Small", 0, 16, kShaderParamFloat, 1, -1, -1, nullptr);
    params.AddVectorParam("_Large", 1, 17, kShaderParamFloat, 1, -1, -1, nullptr);
    params.AddVectorParam("_Count", 2, 4, kShaderParamInt, 1, -1, -1, nullptr);
    params.AddVectorParam("_Vec", 3, 4, kShaderParamFloat, 4, -1, -1, nullptr);
    params.AddMatrixParam("_Wide", 4, 0, kShaderParamFloat, 2, 4, -1, -1, nullptr);
    params.UpdatePrepareValuesMaximumBufferSize();
    const GpuProgramParameters::ValueParameterArray& list = params.GetValueParams();
    // The index of a parameter within the list, found by pointer difference. It relies on the name
    // being present.
    auto positionOf = [&](const char* name) { return static_cast<int>(FindValue(list, name) - list.begin()); };
    UniformCacheGLES cache;
    dynamic_array<std::int32_t> locations;
    // One cache entry per value parameter. No GL program backs this cache.
    cache.Create(list, locations);

    auto apply = [&](std::uint32_t stamp, const Section& section) {
        // A fresh applier per call. Each entry it stores is marked with the given stamp, which the
        // checks below read.
        GLESGpuProgramApplier applier(cache, nullptr, stamp);
        return applier.ApplyValueSection(list, section.bytes.data());
    };
    Section first;
    first.Record(positionOf("_Small"), std::vector<float>(16, 1.0f), 4);
    first.Record(positionOf("_Large"), std::vector<float>(17, 1.0f), 4);
    // Eight elements for a parameter of four: the count is cut, the record still skipped whole.
    first.Record(positionOf("_Count"), std::vector<float>{1.5f, 2.5f, -3.5f, 4.0f, 9, 9, 9, 9}, 4);
    first.Record(positionOf("_Vec"), std::vector<float>(16, 2.0f), 16);
    first.Record(positionOf("_Wide"), std::vector<float>(16, 5.0f), 64);
    first.End();
    // Returns the address just past the terminator when every record was read. This shows the
    // eight-element record was skipped at its full 32 bytes.
    const std::uint8_t* end = apply(1, first);
    EXPECT_EQ(end, first.bytes.data() + first.bytes.size());
    for (const char* name : {"_Small", "_Large", "_Count", "_Vec"})
        EXPECT_EQ(cache.GetEntry(static_cast<std::size_t>(positionOf(name))).stamp, 1u) << name;
    // The 2x4 matrix record is read but stored nowhere, so its entry keeps stamp 0.
    EXPECT_EQ(cache.GetEntry(static_cast<std::size_t>(positionOf("_Wide"))).stamp, 0u) << "a 2 x 4 matrix is not applied";
    const float* counts = cache.GetValues(static_cast<std::size_t>(positionOf("_Count")));
    std::int32_t words[4];
    std::memcpy(words, counts, sizeof(words));
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[2], -3) << "truncated";
    EXPECT_EQ(words[3], 4);
    EXPECT_EQ(cache.GetCapacity(static_cast<std::size_t>(positionOf("_Count"))), 4u);

    // The same values again: only the array above 16 elements is stored.
    apply(2, first);
    EXPECT_EQ(cache.GetEntry(static_cast<std::size_t>(positionOf("_Small"))).stamp, 1u);
    EXPECT_EQ(cache.GetEntry(static_cast<std::size_t>(positionOf("_Large"))).stamp, 2u);
    EXPECT_EQ(cache.GetEntry(static_cast<std::size_t>(positionOf("_Count"))).stamp, 1u);
    EXPECT_EQ(cache.GetEntry(static_cast<std::size_t>(positionOf("_Vec"))).stamp, 1u);

    // A record naming a parameter the program lacks ends the section with an error.
    Section bad;
    // Position 200 is beyond the five parameters in the list.
    bad.Record(200, std::vector<float>{1.0f}, 4);
    bad.End();
    EXPECT_LOG(kLogTypeError, "GPU program values name parameter 200 of 5");
    // On an unknown position the applier stops and returns nullptr instead of an end pointer.
    EXPECT_EQ(apply(3, bad), nullptr);
}

TEST_F(GlslPrograms, SubmitUploadsWhatWasStampedSinceTheThreshold)
{
    TestProgram& program = Make(Blob("uniform vec4 _A;\nuniform vec4 _B;\nuniform float _C[3];\nin vec4 in_POSITION0;\n"
                                     "void main() { gl_Position = in_POSITION0 + _A + _B * _C[2]; }\n"));
    ASSERT_TRUE(program.IsValid());
    GlslGpuProgramGLES& glsl = Glsl(program);
    UniformCacheGLES& cache = glsl.GetUniformCache();
    ApiGLES& api = Real().GetApi();
    api.BindProgram(glsl.GetCurrent().program, false);
    const float values[4] = {1, 2, 3, 4};
    // Stores three floats into entry 0 with stamp 7. The other entries keep whatever stamps
    // creating the program gave them.
    cache.CompareAndStore(0, values, 3, true, 7);
    gltest::GLCallCounter counter(api);
    // Threshold 0 uploads all three uniforms, one glUniform call each.
    cache.Submit(api, 0, program.params->GetValueParams(), glsl.GetCurrent().locations.values);
    EXPECT_EQ(counter.Count("glUniform4fv") + counter.Count("glUniform1fv"), 3) << "threshold 0: every entry";
    counter.Reset();
    // Threshold 7 uploads only the entry stamped 7. Threshold 8 then uploads nothing, so entries
    // are sent only when their stamp is at least the threshold.
    cache.Submit(api, 7, program.params->GetValueParams(), glsl.GetCurrent().locations.values);
    EXPECT_EQ(counter.Total(), 1);
    counter.Reset();
    cache.Submit(api, 8, program.params->GetValueParams(), glsl.GetCurrent().locations.values);
    EXPECT_EQ(counter.Total(), 0);
}

// ---- Constant buffers ----------------------------------------------------------------------

TEST_F(GLDeviceTest, ConstantBuffersUploadOnlyWhatChangedAndStayWithinTheirShadows)
{
    ConstantBuffersGLES buffers;
    const CbKey small(42, 16);
    const CbKey large(42, 64);
    // Null data with size 0 creates a buffer and returns its index. The key's second value is the
    // byte size.
    const int a = buffers.UpdateCB(small, nullptr, 0);
    const int b = buffers.UpdateCB(large, nullptr, 0);
    EXPECT_NE(a, b) << "one identifier, two sizes: two buffers";
    EXPECT_EQ(buffers.FindCB(large), b);
    EXPECT_EQ(buffers.FindCB(CbKey(43, 16)), -1);

    // A buffer without a binding point stays dirty through UpdateBuffers. Once bound to point 0,
    // the next update clears its dirty flag.
    buffers.UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
    EXPECT_TRUE(buffers.Get(a).dirty) << "no binding point: nothing reads it yet";
    buffers.BindCB(a, 0);
    buffers.UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
    EXPECT_FALSE(buffers.Get(a).dirty);
    const float one = 1.0f;
    buffers.SetCBConstant(a, 4, &one, 4);
    EXPECT_TRUE(buffers.Get(a).dirty);
    buffers.UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
    // Writing the same four bytes again does not mark the buffer dirty.
    buffers.SetCBConstant(a, 4, &one, 4);
    EXPECT_FALSE(buffers.Get(a).dirty) << "an unchanged 4-byte value";
    buffers.SetCBConstant(7, 0, &one, 4);

    // Writes past the shadow are cut to it or refused, with their errors.
    const std::uint8_t pattern[48] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    EXPECT_LOG(kLogTypeError, "Constant buffer update of 32 bytes into a buffer of 16 bytes; the excess is ignored.");
    // A 32-byte update into a 16-byte shadow keeps only the first 16 bytes, and logs the excess.
    buffers.UpdateCB(small, pattern, 32);
    EXPECT_EQ(std::memcmp(buffers.Get(a).data, pattern, 16), 0);
    EXPECT_LOG(kLogTypeError, "Constant buffer write of 32 bytes at offset 8 runs past the buffer's 16 bytes");
    // Offset 8 in a 16-byte shadow leaves room for 8 bytes. The write is cut to those, so data[8]
    // receives pattern[16], which is 17.
    buffers.SetCBConstant(a, 8, pattern + 16, 32);
    EXPECT_EQ(buffers.Get(a).data[8], 17);
    EXPECT_LOG(kLogTypeError, "Constant buffer write at offset 16 of a buffer of 16 bytes is ignored.");
    // Offsets at or past the end, and negative offsets, are refused whole with an error.
    buffers.SetCBConstant(a, 16, &one, 4);
    EXPECT_LOG(kLogTypeError, "Constant buffer write at offset -4 of a buffer of 16 bytes is ignored.");
    buffers.SetCBConstant(a, -4, &one, 4);
    EXPECT_LOG(kLogTypeError, "Constant buffer of 70000 bytes is larger than 65536 bytes; buffer not created.");
    // Sizes above 65536 bytes create no buffer and return -1.
    EXPECT_EQ(buffers.UpdateCB(CbKey(44, 70000), nullptr, 0), -1);
    buffers.Clear();
}

TEST_F(GLDeviceTest, StereoConstantBuffersFeedTheSharedBindingPerEye)
{
    ConstantBuffersGLES buffers;
    const int shared = buffers.UpdateCB(CbKey(1, 16), nullptr, 0);
    const int left = buffers.UpdateCB(CbKey(2, 16), nullptr, 0);
    const int right = buffers.UpdateCB(CbKey(3, 16), nullptr, 0);
    const int plain = buffers.UpdateCB(CbKey(4, 16), nullptr, 0);
    // The buffers with identifiers 2 and 3 are registered as left and right replacements for
    // identifier 1, each of 16 bytes. The shared buffer then takes binding point 3.
    buffers.SetStereoCBs(2, 3, 1, 16);
    buffers.BindCB(shared, 3);
    buffers.BindCB(plain, 4);
    buffers.UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
    const float value = 5.0f;
    // Both the left replacement and the plain buffer are dirtied, so the two eye updates show
    // which of them each mode uploads.
    buffers.SetCBConstant(left, 0, &value, 4);
    buffers.SetCBConstant(plain, 0, &value, 4);

    ApiGLES& api = Real().GetApi();
    gltest::GLCallCounter counter(api);
    // Left eye with the second argument true: only the replacement is handled. It is uploaded and
    // bound at point 3, and the plain buffer stays dirty.
    buffers.UpdateBuffers(kMonoOrStereoscopicEyeLeft, true);
    EXPECT_FALSE(buffers.Get(left).dirty) << "the left replacement is uploaded";
    EXPECT_TRUE(buffers.Get(plain).dirty) << "stereo only: a buffer without replacements is left alone";
    // The arguments of the latest glBindBufferBase call: target, binding index, buffer name.
    const std::vector<unsigned long long> bind = counter.Last("glBindBufferBase");
    ASSERT_EQ(bind.size(), 3u);
    EXPECT_EQ(bind[1], 3u);
    EXPECT_EQ(bind[2], buffers.Get(left).buffer->GetBuffer()) << "at the shared buffer's binding point";
    // Exactly one bind happened during the left-eye update.
    EXPECT_EQ(counter.Count("glBindBufferBase"), 1);
    counter.Reset();
    // The right-eye update with false binds the right replacement at point 3 and also uploads the
    // plain buffer.
    buffers.UpdateBuffers(kMonoOrStereoscopicEyeRight, false);
    bool rightAtThree = false;
    for (const gltest::CallRecord& call : counter.Calls())
        rightAtThree |= call.name == "glBindBufferBase" && call.arguments[1] == 3 &&
                        call.arguments[2] == buffers.Get(right).buffer->GetBuffer();
    EXPECT_TRUE(rightAtThree);
    EXPECT_FALSE(buffers.Get(plain).dirty);
    // Swapping moves binding point 3 to the plain buffer and leaves the shared one unbound, at -1.
    buffers.SwapBind(shared, plain);
    EXPECT_EQ(buffers.Get(plain).bindIndex, 3);
    EXPECT_EQ(buffers.Get(shared).bindIndex, -1);
    buffers.Clear();
}
