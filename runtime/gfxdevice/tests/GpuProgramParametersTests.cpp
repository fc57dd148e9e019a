/*
 * Tests how GpuProgramParameters tables are built from shader declarations. Added value parameters
 * end up sorted with per-kind counts, and buffers with certain names get special kinds. Bad
 * declarations are rejected with a logged error, and the maximum prepared size follows from what
 * was kept. Other tests cover the starting state of a program and of its creation output, which
 * program types a device reports as usable or creates through the creation hooks, and the GLSL
 * helpers that split array and struct uniform names and cut #ifdef blocks out of source. Each
 * fixture test runs the device test setup and registers the built-in parameter names first.
 */
#include "runtime/gfxdevice/GpuProgramParameters.h"

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GlslParameterNames.h"
#include "runtime/gfxdevice/GpuProgram.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/NullGpuProgram.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using gfxtest::GfxDeviceTest;
using Quellform::FastPropertyName;
typedef GpuProgramParameters GPP;

class GpuProgramParametersTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        // Registers the built-in names that parameters such as plenx_ObjectToWorld and
        // plenx_MatrixV are matched against in the tests below.
        InitializeBuiltinShaderParamNames();
    }
};

TEST_F(GpuProgramParametersTest, AProgramStartsWithItsInitialWords)
{
    NullGpuProgram program;
    EXPECT_EQ(program.m_ImplWord, -1);
    EXPECT_EQ(program.m_NotSupported, 0);
    EXPECT_EQ(program.m_ImplFlag, 0);
    EXPECT_EQ(program.m_ImplCount, 1);
    for (std::uint64_t word : program.m_BindingWords)
        EXPECT_EQ(word, ~0ull);
    EXPECT_TRUE(program.IsSupported());
    program.SetSupported(false);
    EXPECT_FALSE(program.IsSupported());

    CreateGpuProgramOutput output;
    EXPECT_EQ(output.m_Params, nullptr);
    EXPECT_EQ(output.channelMask, -1);
    // CreateParams both returns the new table and stores it in the output's m_Params, which starts
    // null; the new table is empty and its six built-in matrix slots start at index -1.
    GPP* params = output.CreateParams();
    ASSERT_EQ(output.m_Params, params);
    EXPECT_TRUE(params->IsEmpty());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(params->GetBuiltinMatrixParam(i).m_Index, -1);
    EXPECT_EQ(params->GetValueParams().get_memory_label().identifier, kMemDynamicArray.identifier);
}

// The sorted order and the counts, the maximum size from them, and every list's contents.
TEST_F(GpuProgramParametersTest, ATableOfParametersSortsCountsAndSizesTheLayout)
{
    GPP p;
    PropertyNamesSet names;
    // After the name come offset, array size, type, rows and columns (one count for vectors),
    // constant buffer index (-1 for a global), struct index (-1 for none) and the set that
    // collects kept names.
    p.AddMatrixParam("_M", 0, 0, kShaderParamFloat, 4, 4, -1, -1, &names);
    p.AddVectorParam("_F1", 1, 0, kShaderParamFloat, 1, -1, -1, &names);
    p.AddVectorParam("_V3", 2, 0, kShaderParamFloat, 3, -1, -1, &names);
    p.AddVectorParam("_F2", 3, 4, kShaderParamFloat, 1, -1, -1, &names);
    p.AddTextureParam("_MainTex", 0, 1, false, kTexDim2D, &names);
    // A second _MainTex with a cube dimension is kept beside the 2D one; FindTextureParam below
    // tells them apart by dimension.
    p.AddTextureParam("_MainTex", 1, 2, true, kTexDimCube, &names);
    p.AddBufferParam("_Data", 3, &names);
    p.AddUAVParam("_Out", 1, 4, &names);
    p.AddSamplerParam(GfxSamplerParam{0x15, 2});
    // The returned index is what later parameters pass as their constant buffer argument.
    const int cb = p.AddConstantBuffer("Block", 64, 1);
    ASSERT_EQ(cb, 0);
    // _InBlock goes into the block rather than the global value list, so it is not among the five
    // sorted values, yet it counts in the block's vector count and in the kept names.
    p.AddVectorParam("_InBlock", 16, 2, kShaderParamFloat, 4, cb, -1, &names);
    // With nullptr as the names set the name is not recorded, which is why it is absent from the
    // eight kept names below.
    p.AddVectorParam("plenx_ObjectToWorld", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr); // a vector, kept
    // The names PlenxInstancingProps and PlenxStereoGlobals give these buffers the instancing and
    // stereo-globals kinds, while Block stays ordinary, as checked below.
    EXPECT_EQ(p.AddConstantBuffer("PlenxInstancingProps", 1024, 2), 1);
    EXPECT_EQ(p.AddConstantBuffer("PlenxStereoGlobals", 1088, 3), 2);
    // Called after every Add call; the sorted order and GetMaxPreparedSize are checked only after
    // it.
    p.UpdatePrepareValuesMaximumBufferSize();

    // Floats come first, then vectors, then matrices, which matches the counts 2, 2 and 1 checked
    // next.
    const char* order[] = {"_F1", "_F2", "_V3", "plenx_ObjectToWorld", "_M"};
    ASSERT_EQ(p.GetValueParams().size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(p.GetValueParams()[i].m_Name.GetName(), order[i]) << i;
    EXPECT_EQ(p.GetFloatCount(), 2u);
    EXPECT_EQ(p.GetVectorCount(), 2u);
    EXPECT_EQ(p.GetMatrixCount(), 1u);
    EXPECT_EQ(p.GetValueParams()[4].m_Flags, GPP::kValueParamMatrix);
    EXPECT_EQ(p.GetConstantBuffers()[0].m_Kind, GPP::kCBOrdinary);
    EXPECT_EQ(p.GetConstantBuffers()[1].m_Kind, GPP::kCBInstancing);
    EXPECT_EQ(p.GetConstantBuffers()[2].m_Kind, GPP::kCBStereoGlobals);
    EXPECT_EQ(p.GetConstantBuffers()[0].m_VectorCount, 1u);

    // 4 + (4+4) + (4+16) + (4+16) + (4+16) + (4+64); block: 4 + (4+32); kinds 1, 2: 4 each;
    // 2 textures, 1 buffer, 1 sampler, 12.
    const std::uint32_t globals = 4 + 8 + 20 + 20 + 20 + 68;
    // Worked through: globals add up to 140, and the remaining terms 40+4+4+32+20+8+12 add up to
    // 120, so the maximum is 260 bytes.
    EXPECT_EQ(p.GetMaxPreparedSize(), globals + 40 + 4 + 4 + 32 + 20 + 8 + 12);

    ASSERT_NE(p.FindTextureParam(FastPropertyName("_MainTex"), kTexDimCube), nullptr);
    EXPECT_EQ(p.FindTextureParam(FastPropertyName("_MainTex"), kTexDimCube)->m_SamplerIndex, 2);
    EXPECT_EQ(p.FindTextureParam(FastPropertyName("_MainTex"), kTexDim3D), nullptr);
    // Buffer parameters start with back-end value -1, and a UAV keeps the index it was declared
    // with (4).
    EXPECT_EQ(p.GetBufferParams()[0].m_BackEndValue0, -1);
    EXPECT_EQ(p.GetUAVParams()[0].m_OriginalIndex, 4);

    // _MainTex was added twice with the set but is stored once, so duplicate names collapse.
    const dynamic_array<std::int32_t> kept = names.GetNames();
    EXPECT_EQ(kept.size(), 8u); // _M _F1 _V3 _F2 _MainTex _Data _Out _InBlock
    EXPECT_TRUE(names.Contains(FastPropertyName("_InBlock").index));

    const dynamic_array<GPP::Entry> entries = p.GetEntries();
    ASSERT_GE(entries.size(), 1u);
    EXPECT_STREQ(entries[0].name.c_str(), "_F1");
    // The 14 expected entries match five values, two textures, one buffer, one UAV, one sampler,
    // three constant buffers and _InBlock.
    EXPECT_EQ(entries.size(), 5u + 2 + 1 + 1 + 1 + 3 + 1);
}

TEST_F(GpuProgramParametersTest, PerInstanceMatricesFillTheirEntries)
{
    GPP p;
    const int cb = p.AddConstantBuffer("PerDraw", 256, 0);
    // Declared as a matrix, plenx_ObjectToWorld fills the built-in instance slot instead of the
    // value lists, recording its offset, its rows and the owning buffer's key, which holds the
    // name id and the size.
    p.AddMatrixParam("plenx_ObjectToWorld", 0, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
    // The kept-with-instance-matrices flag makes plenx_MatrixV fill its built-in slot and also
    // stay an ordinary value parameter.
    p.AddMatrixParamWithFlags("plenx_MatrixV", 64, 0, kShaderParamFloat, 4, 4, -1, -1,
                              GPP::kValueParamMatrix | GPP::kValueParamKeptWithInstanceMatrices, nullptr);
    p.UpdatePrepareValuesMaximumBufferSize();

    const GPP::BuiltinMatrixParamIndex& world = p.GetBuiltinMatrixParam(kShaderInstanceMatObjectToWorld);
    EXPECT_EQ(world.m_Index, 0);
    EXPECT_EQ(world.m_Rows, 4);
    EXPECT_EQ(world.m_CbKey.GetNameID(), FastPropertyName("PerDraw").index);
    EXPECT_EQ(world.m_CbKey.GetSize(), 256u);
    EXPECT_TRUE(p.GetConstantBuffers()[0].m_ValueParams.empty()); // not added as a value
    const GPP::BuiltinMatrixParamIndex& view = p.GetBuiltinMatrixParam(kShaderInstanceMatView);
    EXPECT_EQ(view.m_Index, 64);
    // A global has no owning buffer, so its key stays 0.
    EXPECT_EQ(view.m_CbKey.m_Key, 0u);
    EXPECT_EQ(view.m_Flags, GPP::kValueParamKeptWithInstanceMatrices);
    ASSERT_EQ(p.GetValueParams().size(), 1u); // the view matrix is added as well
    // Slots for built-in matrices that were never declared stay at -1.
    EXPECT_EQ(p.GetBuiltinMatrixParam(kShaderInstanceMatWorldToObject).m_Index, -1);
}

// Shader files can declare anything: each bad declaration is dropped with its reason.
TEST_F(GpuProgramParametersTest, BadDeclarationsAreDroppedWithTheirReason)
{
    GPP p;
    const int cb = p.AddConstantBuffer("Small", 32, 0);
    EXPECT_LOG(kLogTypeError, "GPU program parameter '_Past' lies past the end of its constant buffer 'Small' (32 bytes)");
    // Offset 24 plus a 16-byte float4 ends at 40, past the 32 bytes.
    p.AddVectorParam("_Past", 24, 0, kShaderParamFloat, 4, cb, -1, nullptr);
    EXPECT_LOG(kLogTypeError, "GPU program parameter '_Arr' lies past the end of its constant buffer 'Small'");
    // Three float4 elements from offset 0 take 48 bytes, past 32.
    p.AddVectorParam("_Arr", 0, 3, kShaderParamFloat, 4, cb, -1, nullptr);
    EXPECT_LOG(kLogTypeError, "GPU program parameter '_Neg' lies past the end of its constant buffer 'Small'");
    // A negative offset is rejected with the same past-the-end message.
    p.AddVectorParam("_Neg", -4, 0, kShaderParamFloat, 1, cb, -1, nullptr);
    EXPECT_LOG(kLogTypeError, "GPU program parameter '_NoBlock' refers to a constant buffer the program does not declare");
    // Buffer index 5 was never returned by AddConstantBuffer.
    p.AddVectorParam("_NoBlock", 0, 0, kShaderParamFloat, 4, 5, -1, nullptr);
    EXPECT_LOG(kLogTypeError, "GPU program parameter '_NoStruct' refers to a struct the program does not declare");
    // Struct index 0 does not exist yet; AddStructParam creates it only further down.
    p.AddVectorParam("_NoStruct", 0, 0, kShaderParamFloat, 4, cb, 0, nullptr);
    EXPECT_LOG(kLogTypeError, "GPU program parameter '_Huge' has the array size -2");
    p.AddVectorParam("_Huge", 0, -2, kShaderParamFloat, 4, -1, -1, nullptr);
    EXPECT_LOG(kLogTypeError, "GPU program parameter '_Wide' has 1 by 9 components");
    p.AddVectorParam("_Wide", 0, 0, kShaderParamFloat, 9, -1, -1, nullptr);
    EXPECT_LOG(kLogTypeError, "GPU program parameter '_S' lies past the end of its constant buffer 'Small'");
    // Two 16-byte elements from offset 16 would end at 48; a rejected struct returns -1.
    EXPECT_EQ(p.AddStructParam("_S", 16, 2, 16, cb), -1);
    // From offset 0 the same struct ends exactly at 32, so it fits and gets index 0; members are
    // then checked against its 16-byte element size.
    const int s = p.AddStructParam("_T", 0, 2, 16, cb);
    ASSERT_EQ(s, 0);
    EXPECT_LOG(kLogTypeError, "GPU program parameter 'm' lies past the end of its struct '_T' (16 bytes)");
    // Offset 8 plus 16 bytes of floats ends at 24, past the 16-byte struct.
    p.AddVectorParam("m", 8, 0, kShaderParamFloat, 4, cb, s, nullptr);
    p.AddVectorParam("ok", 0, 0, kShaderParamHalf, 4, cb, s, nullptr); // 8 bytes of halves fit
    EXPECT_LOG(kLogTypeError, "Constant buffer 'Big' of 65537 bytes is larger than 65536 bytes");
    // One byte over the 65536-byte limit: the buffer is refused with -1 and not added.
    EXPECT_EQ(p.AddConstantBuffer("Big", 65537, 1), -1);
    p.UpdatePrepareValuesMaximumBufferSize();
    // No rejected parameter reaches the global or block value lists; only 'ok' remains, as a
    // struct member.
    EXPECT_TRUE(p.GetValueParams().empty());
    EXPECT_TRUE(p.GetConstantBuffers()[0].m_ValueParams.empty());
    ASSERT_EQ(p.GetConstantBuffers()[0].m_StructParams[0].m_Members.size(), 1u);
    EXPECT_STREQ(p.GetConstantBuffers()[0].m_StructParams[0].m_Members[0].m_Name.GetName(), "ok");
}

TEST_F(GpuProgramParametersTest, UsabilityAndCreationFollowTheDeviceAndTheType)
{
    GfxDeviceNull device(kMemGfxDevice);
    gfxtest::ScopedMainDevice scoped(device);
    SetRealGfxDevice(&device);
    // The null device returns 0 for each listed type, including 0 and 26, which creation below
    // does not recognise.
    for (int type : {0, 1, 5, 23, 26, 40})
        EXPECT_EQ(CheckGpuProgramUsable(static_cast<ShaderGpuProgramType>(type)), 0) << type;

    CreateGpuProgramOutput output;
    // Known types this device cannot run: nothing, silently.
    for (int type : {1, 5, 9, 15, 22, 23, 24, 25})
        EXPECT_EQ(CreateGpuProgram(static_cast<ShaderGpuProgramType>(type), dynamic_array<std::uint8_t>(), output),
                  nullptr);
    EXPECT_TRUE(plenxtest::GetCapturedLogs().empty());
    // Unknown types: the error each time.
    for (int type : {0, 26, 99})
    {
        // The expectation is armed before each call, so the warning is expected once per
        // unrecognised type.
        EXPECT_LOG(kLogTypeWarning, "GpuProgram creation error: shader program type is unrecognised. You might have a "
                                    "precompiled shader asset from an old Plenx version.");
        EXPECT_EQ(CreateGpuProgram(static_cast<ShaderGpuProgramType>(type), dynamic_array<std::uint8_t>(), output),
                  nullptr);
    }

    // An OpenGL renderer runs the GLSL types its capabilities list, through the back end's hook.
    GetGraphicsCaps().supportedGlslProgramTypes[0] = 5;
    // The caps now list type 5 as the only supported GLSL type.
    GetGraphicsCaps().supportedGlslProgramTypeCount = 1;
    struct OpenGLLike : GfxDeviceNull
    {
        OpenGLLike() : GfxDeviceNull(kMemGfxDevice) { SetRenderer(static_cast<GfxDeviceRenderer>(17)); }
    } gl;
    SetRealGfxDevice(&gl);
    gfxtest::ScopedMainDevice scopedGL(gl);
    // With renderer 17, usability follows the caps list: type 5 returns 0, while 6, 23 and 12
    // return 1.
    EXPECT_EQ(CheckGpuProgramUsable(static_cast<ShaderGpuProgramType>(5)), 0);
    EXPECT_EQ(CheckGpuProgramUsable(static_cast<ShaderGpuProgramType>(6)), 1);
    EXPECT_EQ(CheckGpuProgramUsable(static_cast<ShaderGpuProgramType>(23)), 1);
    EXPECT_EQ(CheckGpuProgramUsable(static_cast<ShaderGpuProgramType>(12)), 1);
    // Static, so the lambda can return its address without capturing anything.
    static NullGpuProgram s_Made;
    // The hook fills the output's params itself; m_Params being set afterwards shows that the hook
    // ran.
    GetGpuProgramCreationHooks().createGlsl = [](ShaderGpuProgramType, const dynamic_array<std::uint8_t>&,
                                                 CreateGpuProgramOutput& out) -> GpuProgram* {
        out.CreateParams();
        return &s_Made;
    };
    EXPECT_EQ(CreateGpuProgram(static_cast<ShaderGpuProgramType>(5), dynamic_array<std::uint8_t>(), output), &s_Made);
    EXPECT_NE(output.m_Params, nullptr);
    // Type 6 is not in the caps list, so no program is created.
    EXPECT_EQ(CreateGpuProgram(static_cast<ShaderGpuProgramType>(6), dynamic_array<std::uint8_t>(), output), nullptr);
    // Restores the default hooks and clears the real device so that later tests do not inherit
    // this test's state.
    GetGpuProgramCreationHooks() = GpuProgramCreationHooks();
    SetRealGfxDevice(nullptr);
}

TEST(GlslParameterNames, ArrayAndStructUniformNames)
{
    bool isArrayName = false;
    // A name ending in [0] is reported as an array name; a plain name with 2 as the third argument
    // is still an array but not by its name; '[0]' with no base name is rejected.
    EXPECT_TRUE(glsl::IsShaderParameterArray("_Colors[0]", 10, 1, isArrayName));
    EXPECT_TRUE(isArrayName);
    EXPECT_TRUE(glsl::IsShaderParameterArray("_Color", 6, 2, isArrayName));
    EXPECT_FALSE(isArrayName);
    EXPECT_FALSE(glsl::IsShaderParameterArray("[0]", 3, 1, isArrayName));
    EXPECT_FALSE(isArrayName);

    struct Case
    {
        const char* name;
        bool result;
        const char* structName;
        const char* member;
        int index;
        const char* error;
    };
    // A well-formed name parses as name[index].member; a bad index, including [00] with its
    // leading zero, still returns true but fills only the error and leaves the index at -1; nested
    // arrays get their own message.
    const Case cases[] = {
        {"_Lights[2].color", true, "_Lights", "color", 2, ""},
        {"_Lights[0].color", true, "_Lights", "color", 0, ""},
        {"_Lights[12].pos", true, "_Lights", "pos", 12, ""},
        {"_Plain", false, "", "", -1, ""},
        {"_Lights[x].color", true, "", "", -1, "array index of struct parameter '_Lights[x].color' cannot be recognized"},
        {"_Lights[00].color", true, "", "", -1, "array index of struct parameter '_Lights[00].color' cannot be recognized"},
        {"_Lights[].color", true, "", "", -1, "array index of struct parameter '_Lights[].color' cannot be recognized"},
        {"_A[1].b[2].c", true, "", "", -1, "struct parameter '_A[1].b[2].c' has nested arrays"},
    };
    for (const Case& c : cases)
    {
        core::string structName, member, error;
        int index = -1;
        EXPECT_EQ(glsl::IsStructArrayUniform(c.name, structName, member, index, error), c.result) << c.name;
        EXPECT_STREQ(structName.c_str(), c.structName) << c.name;
        EXPECT_STREQ(member.c_str(), c.member) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_STREQ(error.c_str(), c.error) << c.name;
    }
}

TEST(GlslParameterNames, DefineBlocksWithNestedConditions)
{
    // VERTEXLIT comes before VERTEX and the VERTEX block holds a nested #if 0, so extraction must
    // match the whole define name and pair each #endif with its own condition.
    const core::string source = "shared\n#ifdef VERTEXLIT\nlit\n#endif\n#ifdef VERTEX\nvs\n#if 0\nnested\n#endif\nend\n"
                                "#endif\nmiddle\n#ifdef FRAGMENT\nfs\n#endif\ntail";
    core::string rest;
    // The block is everything between the #ifdef line and its matching #endif; rest loses the
    // block together with its directives, which leaves the two surrounding newlines side by side.
    EXPECT_STREQ(glsl::ExtractDefineBlock("VERTEX", source, &rest).c_str(), "\nvs\n#if 0\nnested\n#endif\nend\n");
    EXPECT_STREQ(rest.c_str(), "shared\n#ifdef VERTEXLIT\nlit\n#endif\n\nmiddle\n#ifdef FRAGMENT\nfs\n#endif\ntail");
    // rest may be null when only the block is wanted.
    EXPECT_STREQ(glsl::ExtractDefineBlock("FRAGMENT", source, nullptr).c_str(), "\nfs\n");
    // An absent define yields an empty block and leaves rest equal to the source.
    EXPECT_STREQ(glsl::ExtractDefineBlock("GEOMETRY", source, &rest).c_str(), "");
    EXPECT_STREQ(rest.c_str(), source.c_str());
    // An unclosed block yields nothing and keeps the source.
    EXPECT_STREQ(glsl::ExtractDefineBlock("VERTEX", "#ifdef VERTEX\nno end", &rest).c_str(), "");
    EXPECT_STREQ(rest.c_str(), "#ifdef VERTEX\nno end");
}
} // namespace
