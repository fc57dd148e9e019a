/*
 * Tests ShaderPropertySheet, which groups properties by type into index ranges and keeps their
 * values in a value buffer that only grows. Colour conversion depends on a colour-space query that
 * the fixture points at s_ColorSpace, so a test switches spaces by assigning that variable. Some
 * tests check results against a Python peer script, which reads float sweeps or flattened sheets
 * written to a temporary folder and prints what it finds. Others cover the flat serialized form,
 * whether borrowed in place or refused when corrupt, along with array caps, the value-size limit,
 * texture auxiliary vectors, reference counting and the queued DynamicPropertySheet.
 */
#include "runtime/gfxdevice/ShaderPropertySheet.h"

#include "runtime/gfxdevice/DynamicPropertySheet.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Name = Quellform::FastPropertyName;
typedef ShaderPropertySheet Sheet;

// Starts in gamma space; SetUp resets it for each test, so a test's switch to linear space does
// not leak into the next test.
ColorSpace s_ColorSpace = kGammaColorSpace;
ColorSpace CurrentColorSpace()
{
    return s_ColorSpace;
}

class ShaderPropertySheetTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        // The query must be installed before any sheet stores a colour; TearDown removes it again
        // by passing nullptr.
        SetActiveColorSpaceQuery(CurrentColorSpace);
        s_ColorSpace = kGammaColorSpace;
    }
    void TearDown() override
    {
        SetActiveColorSpaceQuery(nullptr);
        plenxtest::RuntimeTest::TearDown();
    }
};

// The sheet's peer: Debian's Python with numpy and xxhash, run on files in a temporary folder.
std::string RunSheetPeer(const char* command, const std::string& file)
{
    // The script is found relative to this source file, in its peers folder, and both paths are
    // single-quoted for the shell.
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "peers" / "sheet_peer.py").string();
    const std::string line = std::string(peertest::kPeerPython) + " '" + script + "' " + command + " '" + file + "'";
    std::string output;
    // If popen fails, the result is empty. A non-zero exit status prefixes "failed: ", so the
    // callers' parsing fails while showing the peer's output.
    if (std::FILE* pipe = popen(line.c_str(), "r"))
    {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, n);
        if (pclose(pipe) != 0)
            output = "failed: " + output;
    }
    return output;
}

// Serializes a sheet to a byte vector sized by GetSerializeSize, so sheets and the peer can
// compare whole blocks.
std::vector<std::uint8_t> Flatten(const Sheet& sheet)
{
    std::vector<std::uint8_t> bytes(sheet.GetSerializeSize());
    sheet.SerializeTo(bytes.data());
    return bytes;
}

// A sheet with every type, colours, an array and a texture with its auxiliary vectors.
void FillMixed(Sheet& sheet)
{
    sheet.SetFloat(Name("_Glossiness"), 0.5f);
    sheet.SetVector(Name("_Color"), Vector4f(0.5f, 0.25f, 1.0f, 0.5f), Sheet::kSetColor);
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i);
    sheet.SetMatrix(Name("_Transform"), m);
    // Width 64 and height 32, with texel sizes 1/64 and 1/32.
    sheet.SetTextureWithExplicitSize(FastTexturePropertyName("_MainTex"), TextureID(7), 64, 32, 1.0f / 64, 1.0f / 32);
    sheet.SetComputeBuffer(Name("_Buffer"), ComputeBufferID(3));
    const float values[3] = {1, 2, 3};
    sheet.SetArrayProperty(Name("_Weights"), Sheet::kFloat, values, 3);
    // The hash is computed last, so the flattened form carries hashes that match the filled
    // contents.
    sheet.ComputeHash();
}

TEST_F(ShaderPropertySheetTest, AnEmptySheetHashesToZeroAndFlattensToThirtyTwoZeroBytes)
{
    Sheet sheet;
    sheet.ComputeHash();
    EXPECT_EQ(sheet.GetHash(), 0u);
    EXPECT_EQ(sheet.GetLayoutHash(), 0u);
    const std::vector<std::uint8_t> bytes = Flatten(sheet);
    // Even with no properties, the flat form is 32 bytes long, and every byte is zero because both
    // hashes are zero.
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(32, 0));
}

TEST_F(ShaderPropertySheetTest, PropertiesGroupByTypeAndInsertionsKeepValuesAndTextureVectors)
{
    Sheet sheet;
    const FastTexturePropertyName mainTex("_MainTex");
    sheet.SetVector(Name("_Tint"), Vector4f(1, 2, 3, 4));
    // A texture adds its own property plus three vectors: scale and offset, texel size and HDR
    // decode.
    sheet.SetTextureScaleAndOffset(mainTex, Vector2f(2, 3), Vector2f(0.5f, 0.25f));
    const int textureBefore = sheet.FindPropertyIndex(mainTex.m_Name, Sheet::kTexture);
    const std::uint32_t textureOffset = Sheet::GetOffset(sheet.GetDescriptor(textureBefore));
    // Floats form the first type range, so inserting this float at index 0 shifts every later
    // index up by one.
    sheet.SetFloat(Name("_Cutoff"), 0.25f);

    // One float, and the tint plus three texture vectors, give vector range ends of 1 and 5.
    EXPECT_EQ(sheet.GetRangeEnd(Sheet::kFloat), 1);
    EXPECT_EQ(sheet.GetRangeEnd(Sheet::kVector), 5) << "the tint and the texture's three vectors";
    const int texture = sheet.FindPropertyIndex(mainTex.m_Name, Sheet::kTexture);
    EXPECT_EQ(texture, textureBefore + 1) << "a float moves every later index up by one";
    // New values are appended to the value buffer, so inserting a descriptor leaves the texture's
    // value offset unchanged.
    EXPECT_EQ(Sheet::GetOffset(sheet.GetDescriptor(texture)), textureOffset) << "values never move";
    const Sheet::TextureProperty& record = sheet.GetTextureValue(texture);
    // The texture record stores its vectors as indices relative to the start of the vector range;
    // adding GetRangeStart gives the sheet index.
    const int st = sheet.GetRangeStart(Sheet::kVector) + record.m_ScaleOffsetIndex;
    EXPECT_EQ(sheet.GetName(st), Name("_MainTex_ST"));
    EXPECT_TRUE(sheet.IsTextureAuxiliary(st));
    EXPECT_EQ(sheet.GetVectorValue(st), Vector4f(2, 3, 0.5f, 0.25f));
    // Without a bound texture, the texel size reads (1,1,1,1) and the HDR decode vector reads
    // (1,1,0,0).
    EXPECT_EQ(sheet.GetVectorValue(sheet.GetRangeStart(Sheet::kVector) + record.m_TexelSizeIndex),
              Vector4f(1, 1, 1, 1));
    EXPECT_EQ(sheet.GetVectorValue(sheet.GetRangeStart(Sheet::kVector) + record.m_HDRDecodeIndex),
              Vector4f(1, 1, 0, 0));
    EXPECT_EQ(sheet.GetVectorValue(sheet.FindPropertyIndex(Name("_Tint"), Sheet::kVector)), Vector4f(1, 2, 3, 4));
    EXPECT_FLOAT_EQ(sheet.GetFloatValue(0), 0.25f);
    EXPECT_TRUE(sheet.HasProperty(Name("_MainTex_TexelSize")));
    EXPECT_FALSE(sheet.HasProperty(Name("_Absent")));
}

TEST_F(ShaderPropertySheetTest, ATextureReusesAVectorNamedLikeItsScaleAndOffset)
{
    Sheet sheet;
    // This vector already carries the name the texture's scale and offset would use.
    sheet.SetVector(Name("_BumpMap_ST"), Vector4f(9, 9, 9, 9));
    sheet.AddTextureFromInfo(FastTexturePropertyName("_BumpMap"), nullptr);
    const int st = sheet.FindPropertyIndex(Name("_BumpMap_ST"), Sheet::kVector);
    // The texture takes over the existing vector, keeping its index 0, and resets it to the
    // identity (1,1,0,0); it adds only two vectors, so the range ends at 3.
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(sheet.IsTextureAuxiliary(st));
    EXPECT_EQ(sheet.GetVectorValue(st), Vector4f(1, 1, 0, 0));
    EXPECT_EQ(sheet.GetRangeEnd(Sheet::kVector), 3);
}

TEST_F(ShaderPropertySheetTest, ScaleAndOffsetSnapToTheIdentityWithinAMillionth)
{
    // Snapping applies to the whole vector. Case 1 differs from the identity by at most 5e-7 in
    // each component and is stored as exactly (1,1,0,0). Case 2 has a y scale of 2, so nothing
    // snaps and 1.0000005 is kept. Case 3 has an x offset of 0.5, so the tiny y offset is kept
    // too.
    const struct
    {
        Vector2f scale, offset;
        Vector4f stored;
    } cases[] = {
        {Vector2f(1.0000005f, 1), Vector2f(0.0000004f, 0), Vector4f(1, 1, 0, 0)},
        {Vector2f(1.0000005f, 2), Vector2f(0, 0), Vector4f(1.0000005f, 2, 0, 0)},
        {Vector2f(1, 1), Vector2f(0.5f, 0.0000001f), Vector4f(1, 1, 0.5f, 0.0000001f)},
    };
    for (const auto& c : cases)
    {
        Sheet sheet;
        sheet.SetTextureWithPlacement(FastTexturePropertyName("_MainTex"), nullptr, c.scale, c.offset);
        EXPECT_EQ(sheet.GetVectorValue(sheet.FindPropertyIndex(Name("_MainTex_ST"), Sheet::kVector)), c.stored);
        const Sheet::TextureProperty* texture = sheet.FindTextureProperty(Name("_MainTex"));
        ASSERT_NE(texture, nullptr);
        EXPECT_FALSE(texture->m_TexEnv.textureID.IsValid()) << "no texture binds none";
    }
    Sheet sheet;
    // Sets only component 2, the x offset, to 0.75; the rest of the new vector stays at the
    // identity.
    sheet.SetTextureScaleAndOffsetIndexed(FastTexturePropertyName("_MainTex"), 2, 0.75f);
    EXPECT_EQ(sheet.GetVectorValue(sheet.FindPropertyIndex(Name("_MainTex_ST"), Sheet::kVector)),
              Vector4f(1, 1, 0.75f, 0));
}

TEST_F(ShaderPropertySheetTest, ColoursAreStoredLinearInTheLinearColourSpace)
{
    s_ColorSpace = kLinearColorSpace;
    Sheet sheet;
    sheet.SetFloat(Name("_Alpha"), 0.5f, Sheet::kSetColor);
    // kSetColor in linear space stores the sRGB value 0.5 as its linear equivalent, 0.21404116;
    // GetFloatValueInsRGBSpace converts it back to 0.5.
    EXPECT_FLOAT_EQ(sheet.GetFloatValue(0), 0.21404116f);
    EXPECT_FLOAT_EQ(sheet.GetFloatValueInsRGBSpace(0), 0.5f);

    sheet.SetVector(Name("_Color"), Vector4f(1, 2, -0.5f, 0.5f), Sheet::kSetColor);
    const int color = sheet.FindPropertyIndex(Name("_Color"), Sheet::kVector);
    EXPECT_EQ(sheet.GetVectorValue(color).x, 1.0f) << "exactly 1 stays 1";
    // Values above 1 follow pow(v, 2.2), and negative values are divided by 12.92, as the next
    // assertion shows.
    EXPECT_FLOAT_EQ(sheet.GetVectorValue(color).y, std::pow(2.0f, 2.2f));
    EXPECT_FLOAT_EQ(sheet.GetVectorValue(color).z, -0.5f / 12.92f);
    EXPECT_EQ(sheet.GetVectorValue(color).w, 0.5f) << "alpha is never converted";
    // This set passes no colour flag but is still converted, because the property remains marked
    // as a colour.
    sheet.SetVector(Name("_Color"), Vector4f(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(sheet.GetVectorValue(color).x, 0.21404116f) << "the colour mark stays on the property";
    // An indexed write to component 3 stores 0.5 unchanged, because alpha is not converted.
    sheet.SetVectorIndexed(Name("_Color"), 3, 0.5f, Vector4f());
    EXPECT_EQ(sheet.GetVectorValue(color).w, 0.5f);

    s_ColorSpace = kGammaColorSpace;
    Sheet gamma;
    gamma.SetFloat(Name("_Alpha"), 0.5f, Sheet::kSetColor);
    // Gamma space stores colours as given.
    EXPECT_EQ(gamma.GetFloatValue(0), 0.5f);
}

TEST_F(ShaderPropertySheetTest, ColourConversionsMatchNumpyOverASweep)
{
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "Debian's python3-numpy is not installed";
    s_ColorSpace = kLinearColorSpace;
    peertest::TempFolder folder;
    std::vector<float> sweep;
    // 256 values step by 1.4/255 from -0.1 to 1.3, covering negatives and values above 1. An exact
    // 1.0 is added because it is handled on its own.
    for (int i = 0; i < 256; ++i)
        sweep.push_back(-0.1f + 1.4f * static_cast<float>(i) / 255.0f);
    sweep.push_back(1.0f);
    std::vector<std::uint8_t> bytes(sweep.size() * 4);
    // The floats are written as 4 raw bytes each, in host byte order, for the peer to read as
    // float32.
    std::memcpy(bytes.data(), sweep.data(), bytes.size());
    ASSERT_TRUE(peertest::WriteWholeFile(folder.File("sweep.f32"), bytes));
    std::istringstream peer(RunSheetPeer("srgb", folder.File("sweep.f32")));
    for (float v : sweep)
    {
        double linear = 0, gamma = 0;
        // The peer prints two numbers per input value, the linear conversion and the gamma
        // conversion, in input order.
        ASSERT_TRUE(peer >> linear >> gamma) << "the peer answered for every value";
        Sheet sheet;
        sheet.SetFloat(Name("_Value"), v, Sheet::kSetColor);
        EXPECT_NEAR(sheet.GetFloatValue(0), linear, 1e-6) << v;
        // A colour stored as v (gamma space converts nothing) reads back as sRGB of v once
        // the project renders in linear space.
        s_ColorSpace = kGammaColorSpace;
        Sheet asColor;
        asColor.SetVector(Name("_C"), Vector4f(v, v, v, v), Sheet::kSetColor);
        s_ColorSpace = kLinearColorSpace;
        const int index = asColor.FindPropertyIndex(Name("_C"), Sheet::kVector);
        EXPECT_NEAR(asColor.GetVectorValueInsRGBSpace(index).x, gamma, 1e-6) << v;
    }
}

TEST_F(ShaderPropertySheetTest, ArraysAreCappedWithTheirWarnings)
{
    Sheet sheet;
    std::vector<float> values(1100, 1.0f);
    // A size of 0 is refused with -1.
    EXPECT_EQ(sheet.SetArrayProperty(Name("_Big"), Sheet::kFloat, values.data(), 0), -1);
    EXPECT_LOG(kLogTypeWarning, "Property (_Big) exceeds maximum allowed array size (1024). Cap to (1023).");
    // A request for 1024 elements is capped to 1023, with the warning above, so the value buffer
    // holds 1023 floats, or 4092 bytes.
    const int index = sheet.SetArrayProperty(Name("_Big"), Sheet::kFloat, values.data(), 1024);
    ASSERT_GE(index, 0);
    EXPECT_EQ(sheet.GetArraySizeAt(index), 1023);
    EXPECT_EQ(sheet.GetValueBufferSize(), 1023u * 4);

    // Creates a two-vector array without values; its size is fixed from then on.
    sheet.SetArrayProperty(Name("_Small"), Sheet::kVector, nullptr, 2);
    EXPECT_LOG(kLogTypeWarning, "Property (_Small) exceeds previous array size (5 vs 2). Cap to previous size.");
    const float five[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // The later set asks for 5 vectors and is capped to the existing 2, so only 32 bytes are
    // copied and the first vector is (1,2,3,4).
    const int small = sheet.SetArrayProperty(Name("_Small"), Sheet::kVector, five, 5);
    EXPECT_EQ(sheet.GetArraySizeAt(small), 2);
    EXPECT_EQ(sheet.GetValueBufferSize(), 1023u * 4 + 32) << "only the stored size is copied";
    EXPECT_EQ(sheet.GetVectorValue(small), Vector4f(1, 2, 3, 4));
}

TEST_F(ShaderPropertySheetTest, ASetThatWouldPassTheOffsetFieldIsRefused)
{
    Sheet sheet;
    // Values fill up to just below the 20-bit limit with 1023-element matrix arrays.
    std::vector<Matrix4x4f> block(1023);
    int arrays = 0;
    // Each array adds 1023 × 64 = 65472 bytes, and arrays are added while the next one still fits
    // under kMaxValueBytes.
    while (sheet.GetValueBufferSize() + 1023 * 64 <= Sheet::kMaxValueBytes)
        ASSERT_GE(sheet.SetArrayProperty(Name(("_Block" + std::to_string(arrays++)).c_str()), Sheet::kMatrix,
                                         block.data(), 1023),
                  0);
    const std::size_t full = sheet.GetValueBufferSize();
    // This float and the vectors that follow fill the remaining room in 16-byte steps, until one
    // more vector would not fit.
    sheet.SetFloat(Name("_First"), 1.0f);
    const int first = sheet.FindPropertyIndex(Name("_First"), Sheet::kFloat);
    while (sheet.GetValueBufferSize() + 16 <= Sheet::kMaxValueBytes)
        sheet.SetVector(Name(("_Fill" + std::to_string(sheet.GetPropertyCount())).c_str()), Vector4f(2, 2, 2, 2));

    EXPECT_LOG(kLogTypeError, "Property (_OneTooMany) not set: the property sheet would exceed 1048575 bytes.");
    // A set that would push the value buffer past the limit is refused with an error and adds no
    // property.
    sheet.SetVector(Name("_OneTooMany"), Vector4f(3, 3, 3, 3));
    EXPECT_FALSE(sheet.HasProperty(Name("_OneTooMany")));
    EXPECT_LOG(kLogTypeError, "Property (_TooLate) not set");
    // A texture, which would also add values, is refused in the same way.
    sheet.SetTexture(FastTexturePropertyName("_TooLate"), nullptr);
    EXPECT_LE(sheet.GetValueBufferSize(), Sheet::kMaxValueBytes);
    EXPECT_GT(sheet.GetValueBufferSize(), full);
    EXPECT_EQ(sheet.GetFloatValue(first), 1.0f) << "nothing wrapped onto the first values";
    EXPECT_EQ(sheet.GetMatrixValue(0)[0], 1.0f) << "the first matrix (an identity) is intact";
}

TEST_F(ShaderPropertySheetTest, LerpMixesFloatsAndVectorsAndColoursInGammaSpace)
{
    s_ColorSpace = kLinearColorSpace;
    Sheet a, b, mixed;
    // _OnlyInA exists only in a; the mixed value of 2 equals 4 mixed with zero at t=0.5. _Both
    // mixes 1 and 3 to 2.
    a.SetFloat(Name("_OnlyInA"), 4.0f);
    a.SetFloat(Name("_Both"), 1.0f);
    b.SetFloat(Name("_Both"), 3.0f);
    // In linear space these colours are stored as linear 0 and 1.
    a.SetVector(Name("_Color"), Vector4f(0, 0, 0, 0), Sheet::kSetColor);
    b.SetVector(Name("_Color"), Vector4f(1, 1, 1, 1), Sheet::kSetColor);
    mixed.LerpProperties(a, b, 0.5f);
    EXPECT_FLOAT_EQ(mixed.GetFloatValue(mixed.FindPropertyIndex(Name("_OnlyInA"), Sheet::kFloat)), 2.0f);
    EXPECT_FLOAT_EQ(mixed.GetFloatValue(mixed.FindPropertyIndex(Name("_Both"), Sheet::kFloat)), 2.0f);
    const int color = mixed.FindPropertyIndex(Name("_Color"), Sheet::kVector);
    // The mixed property keeps its colour mark.
    EXPECT_TRUE(mixed.IsColor(color));
    EXPECT_FLOAT_EQ(mixed.GetVectorValue(color).x, 0.5f) << "the linear mix, stored linear again";
    EXPECT_FLOAT_EQ(mixed.GetVectorValue(color).w, 0.5f);
}

TEST_F(ShaderPropertySheetTest, HashesAndTheFlatFormMatchTheIndependentReader)
{
    if (!peertest::PeerPythonHasModule("xxhash") || !peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "Debian's python3-xxhash and python3-numpy are needed";
    Sheet sheet;
    FillMixed(sheet);
    peertest::TempFolder folder;
    ASSERT_TRUE(peertest::WriteWholeFile(folder.File("sheet.bin"), Flatten(sheet)));
    // The peer parses the flat form and prints one "prop <type> <name index> ..." line per
    // property, plus a "hash" line.
    const std::string output = RunSheetPeer("parse", folder.File("sheet.bin"));
    std::istringstream lines(output);
    std::string line, hashLine;
    int props = 0;
    while (std::getline(lines, line))
    {
        if (line.rfind("prop ", 0) == 0)
            ++props;
        if (line.rfind("hash ", 0) == 0)
            hashLine = line;
    }
    EXPECT_EQ(props, sheet.GetPropertyCount()) << output;
    char expected[128];
    std::snprintf(expected, sizeof(expected), "hash %u %u %u %u", sheet.GetHash(), sheet.GetLayoutHash(),
                  sheet.GetHash(), sheet.GetLayoutHash());
    // The hash line must show the sheet's hash and layout hash twice, in that order.
    EXPECT_EQ(hashLine, expected) << output;
    // Each type and name index must appear in a prop line; the float array is listed under the
    // float type.
    EXPECT_NE(output.find("prop matrix " + std::to_string(Name("_Transform").index) + " "), std::string::npos);
    EXPECT_NE(output.find("prop float " + std::to_string(Name("_Weights").index) + " "), std::string::npos);
    EXPECT_NE(output.find("prop vector " + std::to_string(Name("_Color").index) + " "), std::string::npos);
    EXPECT_NE(output.find(" 1 1 0 0.5 0.25 1 0.5"), std::string::npos)
        << "the colour's flag and its value (gamma space stores it as given)";
}

TEST_F(ShaderPropertySheetTest, TheFlatFormIsBorrowedInPlaceAndCopiedBeforeItGrows)
{
    Sheet source;
    FillMixed(source);
    std::vector<std::uint8_t> block = Flatten(source);
    Sheet borrowed;
    // SerializeFromExternal reads the block in place without copying it.
    ASSERT_TRUE(borrowed.SerializeFromExternal(block.data(), block.size()));
    EXPECT_EQ(borrowed.GetPropertyCount(), source.GetPropertyCount());
    // In the flat form, the values start 24 bytes plus 8 bytes per property into the block.
    EXPECT_EQ(borrowed.GetValueBuffer(), block.data() + 24 + 8 * source.GetPropertyCount()) << "no copy";
    EXPECT_EQ(borrowed.GetHash(), source.GetHash());
    EXPECT_EQ(borrowed.GetLayoutHash(), source.GetLayoutHash());
    // Recomputing the hash over the borrowed data gives the same value, so the stored hash was
    // consistent.
    borrowed.ComputeHash();
    EXPECT_EQ(borrowed.GetHash(), source.GetHash());
    for (int t = 0; t <= Sheet::kTypeCount; ++t)
        EXPECT_EQ(borrowed.GetRangeStart(static_cast<Sheet::PropertyType>(t < 5 ? t : 4)),
                  source.GetRangeStart(static_cast<Sheet::PropertyType>(t < 5 ? t : 4)));

    const std::vector<std::uint8_t> before = block;
    // The first change to a borrowed sheet copies the block into the sheet's own memory and then
    // grows that copy.
    borrowed.SetVector(Name("_Added"), Vector4f(1, 2, 3, 4));
    EXPECT_EQ(block, before) << "growing copies the borrowed block first";
    EXPECT_NE(borrowed.GetValueBuffer(), block.data() + 24 + 8 * source.GetPropertyCount());
    EXPECT_EQ(borrowed.GetPropertyCount(), source.GetPropertyCount() + 1);
    // Values from the borrowed data survive the copy.
    EXPECT_FLOAT_EQ(borrowed.GetFloatValue(borrowed.FindPropertyIndex(Name("_Glossiness"), Sheet::kFloat)), 0.5f);

    // Copy-constructs the sheet with a different memory label; the bytes must still match the
    // source.
    Sheet copy(kMemTempAlloc, source);
    EXPECT_EQ(Flatten(copy), Flatten(source));
    Sheet assigned;
    assigned.CopyFrom(borrowed);
    EXPECT_EQ(Flatten(assigned), Flatten(borrowed));
}

TEST_F(ShaderPropertySheetTest, ACorruptFlatFormIsRefused)
{
    Sheet source;
    FillMixed(source);
    const std::vector<std::uint8_t> good = Flatten(source);
    const int n = source.GetPropertyCount();
    struct Case
    {
        const char* what;
        void (*corrupt)(std::vector<std::uint8_t>&, int);
    };
    // The cases each break one rule: a block too short for the header, an impossible property
    // count at byte 20, a header range field zeroed at byte 8 so the ranges no longer increase, a
    // first descriptor whose offset points past the value bytes, and a block missing its last 40
    // bytes.
    const Case cases[] = {
        {"truncated", [](std::vector<std::uint8_t>& b, int) { b.resize(20); }},
        {"huge count",
         [](std::vector<std::uint8_t>& b, int) {
             const std::int32_t huge = 0x7FFFFFF0;
             std::memcpy(b.data() + 20, &huge, 4);
         }},
        {"decreasing ranges",
         [](std::vector<std::uint8_t>& b, int) {
             const std::int32_t back = 0;
             std::memcpy(b.data() + 8, &back, 4);
         }},
        {"value past the end",
         [](std::vector<std::uint8_t>& b, int count) {
             const std::uint32_t desc = (1u << 20) | 0xFFFF0u;
             std::memcpy(b.data() + 24 + 4 * count, &desc, 4);
         }},
        {"cut value bytes", [](std::vector<std::uint8_t>& b, int) { b.resize(b.size() - 40); }},
    };
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> bad = good;
        c.corrupt(bad, n);
        Sheet sheet;
        EXPECT_LOG(kLogTypeError, "Property sheet block refused");
        // Each corrupt block is refused with an error and leaves the sheet empty.
        EXPECT_FALSE(sheet.SerializeFromExternal(bad.data(), bad.size())) << c.what;
        EXPECT_EQ(sheet.GetPropertyCount(), 0) << c.what;
        // Verifying inside the loop matches each case's error to that case.
        plenxtest::VerifyCapturedLogs();
    }
}

TEST_F(ShaderPropertySheetTest, TexturesAreCopiedWithTheirVectorsAndClearedWhenTheirTextureGoes)
{
    Sheet source;
    source.SetTextureWithExplicitSize(FastTexturePropertyName("_MainTex"), TextureID(5), 8, 4, 0.125f, 0.25f);
    source.SetTextureScaleAndOffset(FastTexturePropertyName("_MainTex"), Vector2f(2, 2), Vector2f(1, 1));
    source.SetTextureWithNoAuxiliaryProperties(Name("_Bare"), TextureID(5), kTexDim2D, 0);

    Sheet target;
    target.SetFloat(Name("_Shift"), 1.0f);
    // The texture is copied together with its scale-offset and texel-size vectors into a target
    // that already has a float.
    target.CopyTextureWithAuxiliaryPropertiesFrom(Name("_MainTex"), source);
    // A name the source lacks adds nothing to the target.
    target.CopyTextureWithAuxiliaryPropertiesFrom(Name("_Missing"), source);
    EXPECT_FALSE(target.HasProperty(Name("_Missing")));
    const Sheet::TextureProperty* copied = target.FindTextureProperty(Name("_MainTex"));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->m_TexEnv.textureID, TextureID(5));
    EXPECT_EQ(target.GetVectorValue(target.FindPropertyIndex(Name("_MainTex_ST"), Sheet::kVector)),
              Vector4f(2, 2, 1, 1));
    // The texel size is (1/width, 1/height, width, height), built from the explicit size 8 × 4.
    EXPECT_EQ(target.GetVectorValue(target.FindPropertyIndex(Name("_MainTex_TexelSize"), Sheet::kVector)),
              Vector4f(0.125f, 0.25f, 8, 4));

    EXPECT_FALSE(source.HasProperty(Name("_Bare_ST"))) << "a bare texture has no vectors";
    // Every texture bound to ID 5 loses its binding, whether or not it has auxiliary vectors.
    source.SetMatchingTextureIDToNone(TextureID(5));
    EXPECT_FALSE(source.FindTextureProperty(Name("_MainTex"))->m_TexEnv.textureID.IsValid());
    EXPECT_FALSE(source.FindTextureProperty(Name("_Bare"))->m_TexEnv.textureID.IsValid());
    EXPECT_EQ(source.FindTextureProperty(Name("_Bare"))->m_TexEnv.boundDimension, kTexDim2D)
        << "the rest of the record stays";
}

TEST_F(ShaderPropertySheetTest, ADimensionMismatchIsReportedAndTheBindingKept)
{
    Sheet sheet;
    Quellform::SerializedTextureProperty cube;
    cube.m_TexDim = kTexDimCube;
    // The cube dimension comes from the serialized info, and the call returns a non-negative
    // offset on success.
    const int offset = sheet.AddTextureFromInfo(FastTexturePropertyName("_Cube"), &cube);
    ASSERT_GE(offset, 0);
    EXPECT_LOG(kLogTypeError, "Error assigning 2D texture to Cube texture property '_Cube': Dimensions must match");
    // Binding a 2D texture reports a dimension mismatch but still stores the binding.
    sheet.SetTextureWithExplicitSize(FastTexturePropertyName("_Cube"), TextureID(9), 4, 4, 0.25f, 0.25f);
    EXPECT_EQ(sheet.FindTextureProperty(Name("_Cube"))->m_TexEnv.textureID, TextureID(9));
}

TEST_F(ShaderPropertySheetTest, SheetsAreSharedByReferenceCount)
{
    // A new sheet starts with one reference.
    Sheet* shared = PLX_NEW(Sheet, kMemShader)(kMemShader);
    shared->AddRef();
    EXPECT_EQ(shared->GetRefCount(), 2);
    shared->Release();
    EXPECT_EQ(shared->GetRefCount(), 1);
    shared->Release(); // the last reference frees it (the memory checks would report a leak)
}

TEST_F(ShaderPropertySheetTest, QueuedPropertiesMergeAfterTheirTypesInCallOrder)
{
    DynamicPropertySheet sheet;
    // These sets are applied at once; the queue stays empty, so the flush leaves the sheet clean.
    sheet.SetFloat(Name("A"), 1.0f);
    sheet.SetVector(Name("B"), Vector4f(2, 2, 2, 2));
    sheet.FlushQueue();
    EXPECT_FALSE(sheet.IsDirty()) << "flushing an empty queue changes nothing";
    EXPECT_EQ(sheet.GetPropertyCount(), 2);

    // Queued sets mark the sheet dirty but stay invisible to lookups until FlushQueue runs.
    sheet.SetVectorQueued(Name("C"), Vector4f(3, 3, 3, 3));
    sheet.SetFloatQueued(Name("D"), 4.0f);
    sheet.SetVectorQueued(Name("E"), Vector4f(5, 5, 5, 5));
    sheet.SetVectorQueued(Name("B"), Vector4f(6, 6, 6, 6));
    EXPECT_TRUE(sheet.IsDirty());
    EXPECT_EQ(sheet.FindPropertyIndex(Name("C"), Sheet::kVector), -1) << "queued entries are not found yet";
    sheet.FlushQueue();
    EXPECT_FALSE(sheet.IsDirty());
    // After flushing, the new float D follows A, and the new vectors C and E follow the existing B
    // in call order. B is not moved, only overwritten with (6,6,6,6).
    const char* order[] = {"A", "D", "B", "C", "E"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sheet.GetName(i), Name(order[i])) << i;
    // Floats occupy indices 0 to 1 and vectors 2 to 4; the remaining type ranges are empty at 5.
    const int expectedRanges[6] = {0, 2, 5, 5, 5, 5};
    for (int t = 0; t < 5; ++t)
    {
        EXPECT_EQ(sheet.GetRangeStart(static_cast<Sheet::PropertyType>(t)), expectedRanges[t]);
        EXPECT_EQ(sheet.GetRangeEnd(static_cast<Sheet::PropertyType>(t)), expectedRanges[t + 1]);
    }
    EXPECT_EQ(sheet.GetVectorValue(sheet.FindPropertyIndex(Name("C"), Sheet::kVector)), Vector4f(3, 3, 3, 3));
    EXPECT_EQ(sheet.GetVectorValue(sheet.FindPropertyIndex(Name("B"), Sheet::kVector)), Vector4f(6, 6, 6, 6))
        << "an existing property is written in place";
    EXPECT_FLOAT_EQ(sheet.GetFloatValue(1), 4.0f);

    int index = 0;
    // Queuing a texture is refused with -1.
    EXPECT_EQ(sheet.SetValueQueued(Name("T"), Sheet::kTexture, 0, index), -1) << "only plain values queue";
}
} // namespace
