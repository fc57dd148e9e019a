/*
 * Checks the bytes that GpuProgramParameters writes when it prepares values, using one fixed
 * layout built in SetUp from the tables below, a material sheet (m_First), a global sheet
 * (m_Second) and built-in values held by the device. One test writes the same layout and values as
 * JSON, runs a Python peer script that packs them on its own, and compares the peer's hex output
 * with the prepared bytes. Another reads the patch records left for values that may change before
 * replay, and the last decodes the override stream word by word.
 */
#include "runtime/gfxdevice/GpuProgramParameters.h"

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/BuiltinShaderParamValues.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using gfxtest::GfxDeviceTest;
using Quellform::FastPropertyName;
typedef GpuProgramParameters GPP;

// One declared value, shared by SetUp and Describe so that the parameters and the peer's input
// come from the same rows.
struct ValueDecl
{
    const char* name;
    int rows, cols;
    bool matrix;
    int arraySize;
    int block; // -1 global
};

// Declared deliberately out of order: preparation must follow the sorted layout.
const ValueDecl kValues[] = {
    {"_M", 4, 4, true, 0, -1},          {"_F", 1, 1, false, 0, -1},       {"_V", 1, 4, false, 0, -1},
    {"_FA", 1, 1, false, 4, -1},        {"_G", 1, 4, false, 0, -1},       {"_Unset", 1, 3, false, 2, -1},
    {"plenx_LightColor0", 1, 4, false, 0, -1}, {"plenx_MatrixV", 4, 4, true, 0, -1}, {"_GM", 4, 4, true, 0, -1},
    {"_CBV", 1, 4, false, 0, 0},        {"_CBF", 1, 1, false, 3, 0},      {"_InstOnly", 1, 4, false, 0, 1},
};
const char* const kBlockNames[] = {"Block", "PlenxInstancingProps", "PlenxStereoGlobals"};
// The kind number written to the peer for each buffer in kBlockNames, index for index.
const int kBlockKinds[] = {0, 1, 2};

class GpuProgramPrepareTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        InitializeBuiltinShaderParamNames();
        m_Device = new GfxDeviceNull(kMemGfxDevice);
        m_Scoped = new gfxtest::ScopedMainDevice(*m_Device);
        // Buffers get indices 0 to 2 in table order, which is what the block field of kValues
        // refers to; each one is 256 bytes.
        for (int b = 0; b < 3; ++b)
            m_Params.AddConstantBuffer(kBlockNames[b], 256, b);
        for (const ValueDecl& v : kValues)
        {
            if (v.matrix)
                m_Params.AddMatrixParam(v.name, 0, v.arraySize, kShaderParamFloat, v.rows, v.cols, v.block, -1, nullptr);
            else
                m_Params.AddVectorParam(v.name, v.block >= 0 ? 16 : 0, v.arraySize, kShaderParamFloat, v.cols, v.block,
                                        -1, nullptr);
        }
        m_Params.AddTextureParam("_MainTex", 0, 0, false, kTexDim2D, nullptr);
        m_Params.AddTextureParam("_GlobalTex", 3, 1, true, kTexDim2D, nullptr);
        // No sheet sets _Missing, and preparation later reports it as missing.
        m_Params.AddTextureParam("_Missing", 5, -1, false, kTexDimCube, nullptr);
        m_Params.AddBufferParam("_Buf", 2, nullptr);
        // Neither sheet sets _NoBuf, so it later becomes a buffer patch with source -1.
        m_Params.AddBufferParam("_NoBuf", 4, nullptr);
        m_Params.AddSamplerParam(GfxSamplerParam{0x1D, 0});
        m_Params.AddSamplerParam(GfxSamplerParam{0x02, 3});
        m_Params.UpdatePrepareValuesMaximumBufferSize();

        const float fa[2] = {2.5f, -3.0f};
        m_First.SetFloat(FastPropertyName("_F"), 1.25f);
        // _FA declares four elements, but only two are given here.
        m_First.SetArrayProperty(FastPropertyName("_FA"), ShaderPropertySheet::kFloat, fa, 2);
        m_First.SetVector(FastPropertyName("_V"), Vector4f(1, 2, 3, 4));
        m_First.SetMatrix(FastPropertyName("_M"), Matrix(1.0f));
        m_First.SetFloat(FastPropertyName("_CBF"), 7.0f);
        m_First.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_MainTex"), TextureID(11), kTexDim2D, 0);
        m_First.SetComputeBuffer(FastPropertyName("_Buf"), ComputeBufferID(77));
        m_Second.SetVector(FastPropertyName("_G"), Vector4f(-1, -2, -3, -4));
        m_Second.SetVector(FastPropertyName("_V"), Vector4f(9, 9, 9, 9)); // the material's wins
        m_Second.SetMatrix(FastPropertyName("_GM"), Matrix(2.0f));
        m_Second.SetVector(FastPropertyName("_CBV"), Vector4f(5, 6, 7, 8));
        m_Second.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_GlobalTex"), TextureID(12), kTexDim2D, 0);
        // Built-in values live in the device's table and feed plenx_LightColor0 and plenx_MatrixV.
        BuiltinShaderParamValues& builtins = m_Device->GetBuiltinParamValues();
        builtins.SetVectorParam(kShaderVecLightColor0, Vector4f(0.5f, 0.25f, 0.125f, 1.0f));
        builtins.SetMatrixParam(kShaderMatView, Matrix(3.0f));
    }
    void TearDown() override
    {
        // The scope is deleted before the device it refers to.
        delete m_Scoped;
        delete m_Device;
        GfxDeviceTest::TearDown();
    }

    // A matrix whose sixteen elements count up from the start.
    static Matrix4x4f Matrix(float start)
    {
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m.m_Data[i] = start + static_cast<float>(i);
        return m;
    }
    // The same counting as Matrix, written in the peer's JSON form as a one-element array of 16
    // numbers.
    static std::string MatrixJson(float start)
    {
        std::string s = "[[";
        for (int i = 0; i < 16; ++i)
            s += (i ? "," : "") + std::to_string(start + static_cast<float>(i));
        return s + "]]";
    }

    // The layout and the values in the peer's input form, written from the same tables.
    std::string Describe() const
    {
        auto values = [](int block) {
            std::string s = "[";
            for (const ValueDecl& v : kValues)
            {
                if (v.block != block || std::strcmp(v.name, "plenx_ObjectToWorld") == 0)
                    continue;
                // A comma goes before every entry except the first.
                if (s.size() > 1)
                    s += ",";
                s += std::string("{\"name\":\"") + v.name + "\",\"rows\":" + std::to_string(v.rows) +
                     ",\"cols\":" + std::to_string(v.cols) + ",\"matrix\":" + (v.matrix ? "true" : "false") +
                     ",\"array\":" + std::to_string(v.arraySize) + "}";
            }
            return s + "]";
        };
        std::string blocks = "[";
        for (int b = 0; b < 3; ++b)
            blocks += std::string(b ? "," : "") + "{\"kind\":" + std::to_string(kBlockKinds[b]) +
                      ",\"values\":" + values(b) + "}";
        blocks += "]";
        // The sampler pairs 29,0 and 2,3 are the decimal forms of the two AddSamplerParam calls in
        // SetUp.
        return "{\"values\":" + values(-1) + ",\"blocks\":" + blocks +
               ",\"textures\":[{\"name\":\"_MainTex\",\"unit\":0,\"sampler\":0,\"ms\":false},"
               "{\"name\":\"_GlobalTex\",\"unit\":3,\"sampler\":1,\"ms\":true},"
               "{\"name\":\"_Missing\",\"unit\":5,\"sampler\":-1,\"ms\":false}],"
               "\"buffers\":[\"_Buf\",\"_NoBuf\"],\"samplers\":[[29,0],[2,3]],"
               "\"first\":{\"floats\":{\"_F\":[1.25],\"_FA\":[2.5,-3.0],\"_CBF\":[7.0]},"
               "\"vectors\":{\"_V\":[[1,2,3,4]]},\"matrices\":{\"_M\":" +
               MatrixJson(1.0f) +
               "},\"textures\":{\"_MainTex\":11},\"buffers\":{\"_Buf\":77}},"
               "\"second\":{\"vectors\":{\"_G\":[[-1,-2,-3,-4]],\"_V\":[[9,9,9,9]],\"_CBV\":[[5,6,7,8]]},"
               "\"matrices\":{\"_GM\":" +
               MatrixJson(2.0f) +
               "},\"textures\":{\"_GlobalTex\":12}},"
               "\"builtins\":{\"vectors\":{\"plenx_LightColor0\":[[0.5,0.25,0.125,1.0]]},\"matrices\":{"
               "\"plenx_MatrixV\":" +
               MatrixJson(3.0f) + "}}}";
    }

    // Lower-case hex, two digits per byte, high nibble first, in the form the peer's output is
    // compared against.
    static std::string Hex(const std::uint8_t* data, std::size_t size)
    {
        static const char* digits = "0123456789abcdef";
        std::string s;
        for (std::size_t i = 0; i < size; ++i)
        {
            s += digits[data[i] >> 4];
            s += digits[data[i] & 15];
        }
        return s;
    }

    GfxDeviceNull* m_Device = nullptr;
    gfxtest::ScopedMainDevice* m_Scoped = nullptr;
    GPP m_Params;
    ShaderPropertySheet m_First;
    ShaderPropertySheet m_Second;
};

TEST_F(GpuProgramPrepareTest, TheFullBufferMatchesAnIndependentStructPacking)
{
    if (!std::filesystem::exists(peertest::kPeerPython))
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    dynamic_array<std::uint8_t> buffer;
    buffer.push_back(0xAB); // preparation appends
    m_Params.PrepareValues(&m_First, &m_Second, buffer);
    // The bytes written, without the sentinel, must fit the bound computed by
    // UpdatePrepareValuesMaximumBufferSize.
    ASSERT_LE(buffer.size() - 1, m_Params.GetMaxPreparedSize());
    EXPECT_EQ(buffer[0], 0xAB);

    peertest::TempFolder folder;
    const std::string input = Describe();
    ASSERT_TRUE(peertest::WriteWholeFile(folder.File("layout.json"), std::vector<std::uint8_t>(input.begin(), input.end())));
    // The peer script is found next to this source file through __FILE__.
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "peers" / "prepare_peer.py").string();
    // The paths are single-quoted because popen runs the line through the shell.
    const std::string line = std::string(peertest::kPeerPython) + " '" + script + "' '" + folder.File("layout.json") + "'";
    std::string expected;
    std::FILE* pipe = popen(line.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        expected.append(chunk, n);
    // A non-zero exit status fails the test and prints whatever the peer wrote.
    ASSERT_EQ(pclose(pipe), 0) << expected;
    EXPECT_EQ(Hex(buffer.data() + 1, buffer.size() - 1), expected);
}

TEST_F(GpuProgramPrepareTest, PatchesRecordWhatMayChangeBeforeReplay)
{
    dynamic_array<std::uint8_t> buffer;
    GfxPatchInfo patches;
    bool missing = false;
    // 1000 is a base offset added to each patch's buffer offset, and it is subtracted again below.
    m_Params.PrepareValues(&m_First, &m_Second, buffer, 1000, &patches, &missing);
    EXPECT_TRUE(missing); // _Missing

    // Global sheet, built-ins and unset values; the material's are fixed.
    std::vector<std::string> vectorNames;
    for (const GfxPatch& p : patches.patches[GfxPatch::kTypeVector])
    {
        FastPropertyName name;
        name.index = p.nameIndex;
        vectorNames.push_back(name.GetName());
    }
    // _V does not appear because the material sets it.
    EXPECT_EQ(vectorNames, (std::vector<std::string>{"_Unset", "_G", "plenx_LightColor0", "_CBV"}));
    const GfxPatch& unset = patches.patches[GfxPatch::kTypeVector][0];
    // With no source, _Unset records 2 elements written but only 1 available.
    EXPECT_EQ(unset.sourceIndex, -1);
    EXPECT_EQ(unset.elementsWritten, 2);
    EXPECT_EQ(unset.elementsAvailable, 1);
    const GfxPatch& light = patches.patches[GfxPatch::kTypeVector][2];
    EXPECT_EQ(light.sourceIndex, kShaderVecLightColor0);
    // The patch points at the element data, after the record header, past the base offset.
    Vector4f atPatch;
    // Taking away the 1000 base gives the position inside the buffer.
    std::memcpy(&atPatch, buffer.data() + (light.bufferOffset - 1000), sizeof(atPatch));
    EXPECT_EQ(atPatch.x, 0.5f);
    // Five elements: 2 for _Unset and 1 each for the other three vectors.
    EXPECT_EQ(patches.elementTotals[GfxPatch::kTypeVector], 2u + 1 + 1 + 1);
    EXPECT_EQ(patches.patches[GfxPatch::kTypeMatrix].size(), 2u); // plenx_MatrixV, _GM
    EXPECT_EQ(patches.patches[GfxPatch::kTypeFloat].size(), 0u);
    ASSERT_EQ(patches.patches[GfxPatch::kTypeTexture].size(), 1u);
    // Only _GlobalTex comes from the global sheet; its patch records unit 3 and sampler 1.
    EXPECT_EQ(patches.patches[GfxPatch::kTypeTexture][0].textureIndex, 3u);
    EXPECT_EQ(patches.patches[GfxPatch::kTypeTexture][0].samplerIndex, 1);
    ASSERT_EQ(patches.patches[GfxPatch::kTypeBuffer].size(), 1u); // _NoBuf
    EXPECT_EQ(patches.patches[GfxPatch::kTypeBuffer][0].sourceIndex, -1);
}

TEST_F(GpuProgramPrepareTest, OverridingWritesOnlyWhatTheSheetSets)
{
    // Reads the buffer as 32-bit words; a partial word at the end is dropped.
    auto words = [](const dynamic_array<std::uint8_t>& b) {
        std::vector<std::uint32_t> w(b.size() / 4);
        std::memcpy(w.data(), b.data(), w.size() * 4);
        return w;
    };
    ShaderPropertySheet empty;
    dynamic_array<std::uint8_t> buffer;
    m_Params.PrepareOverridingValues(empty, buffer);
    // Globals, Block, the instancing block (prepared from the sheet), stereo: terminators;
    // no textures, buffer terminator, no samplers.
    EXPECT_EQ(words(buffer), (std::vector<std::uint32_t>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFFFFFFu, 0}));

    ShaderPropertySheet overrides;
    const float many[6] = {1, 2, 3, 4, 5, 6};
    overrides.SetArrayProperty(FastPropertyName("_FA"), ShaderPropertySheet::kFloat, many, 6); // cut to 4
    overrides.SetVector(FastPropertyName("_InstOnly"), Vector4f(1, 1, 1, 1));
    overrides.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_MainTex"), TextureID(40), kTexDim2D, 0);
    // The parameter is declared as a cube, so this 3D texture is not written, and the count below
    // is one.
    overrides.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_Missing"), TextureID(41), kTexDim3D, 0); // wrong
    overrides.SetComputeBuffer(FastPropertyName("_NoBuf"), ComputeBufferID(9));
    buffer.clear();
    m_Params.PrepareOverridingValues(overrides, buffer);
    const std::vector<std::uint32_t> w = words(buffer);
    // 23 words: the _FA header and 4 floats, two terminators, the _InstOnly header and 4 floats,
    // two more terminators, the texture count, 4 texture words, 3 buffer words and the sampler
    // count.
    ASSERT_EQ(w.size(), 1u + 4 + 1 + 1 + 5 + 1 + 1 + 1 + 4 + 3 + 1);
    // A header holds the element count in its high 16 bits and the sorted position in its low 16
    // bits, so _FA gives 4 and 1; 0xFFFF in the low half is the terminator.
    EXPECT_EQ(w[0], (4u << 16) | 1u); // _FA sorts after _F
    float fourth;
    std::memcpy(&fourth, &w[4], 4);
    EXPECT_EQ(fourth, 4.0f);
    EXPECT_EQ(w[5], 0xFFFFu);
    EXPECT_EQ(w[6], 0xFFFFu);
    EXPECT_EQ(w[7], (1u << 16) | 0u); // _InstOnly in the instancing block
    EXPECT_EQ(w[12], 0xFFFFu);
    EXPECT_EQ(w[13], 0xFFFFu);
    EXPECT_EQ(w[14], 1u); // one texture
    // A texture record is four words long, with the id in the last one.
    EXPECT_EQ(w[18], 40u);
    EXPECT_EQ(w[19], 1u); // _NoBuf's position and id
    EXPECT_EQ(w[20], 9u);
    EXPECT_EQ(w[21], 0xFFFFFFFFu);
    EXPECT_EQ(w[22], 0u);
}
} // namespace
