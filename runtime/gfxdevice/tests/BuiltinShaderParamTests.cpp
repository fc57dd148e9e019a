/*
 * Checks the built-in shader parameter name tables and the default values they index. Each lookup
 * (vector, matrix, instance matrix, texture environment) turns a name, a synonym or an array's
 * base name into a table index. The Get...Name functions turn an index back into its name, so the
 * tests cover both directions and the round trip. The tables exist only between
 * InitializeBuiltinShaderParamNames and CleanupBuiltinShaderParamNames. FastPropertyName marks
 * built-in indices with high bits that say which table they belong to.
 */
#include "runtime/gfxdevice/BuiltinShaderParamNames.h"

#include "runtime/gfxdevice/BuiltinShaderParamValues.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
class BuiltinShaderParamTest : public plenxtest::RuntimeTest
{
};

TEST_F(BuiltinShaderParamTest, NamesSynonymsAndArraysFindTheirIndex)
{
    struct Case
    {
        // Each lookup returns whether the name is in its table and writes the index through the
        // pointer only on a hit; the pointer may be null.
        bool (*lookup)(const char*, int*);
        const char* name;
        int index;
    };
    // An array's base name without a digit finds its first element: plenx_LightColor gives 0 and
    // plenx_WorldToShadow gives 6. plenx_MatrixV is in two tables with different indices: 1 as a
    // matrix and 2 as an instance matrix.
    const Case found[] = {
        {IsVectorBuiltinParam, "plenx_LightColor0", 0},
        {IsVectorBuiltinParam, "plenx_LightColor", 0},
        {IsVectorBuiltinParam, "glstate_light2_position", 10},
        {IsVectorBuiltinParam, "glstate_light3_spotDirection", 19},
        {IsVectorBuiltinParam, "_ProjectionParams", 38},
        {IsVectorBuiltinParam, "plenx_StereoEyeIndex", 112},
        {IsVectorBuiltinParam, "plenx_MotionVectorsParams", 116},
        {IsVectorBuiltinParam, "plenx_CameraWorldClipPlanes", 88},
        {IsMatrixBuiltinParam, "plenx_MatrixV", 1},
        {IsMatrixBuiltinParam, "_World2Shadow3", 9},
        {IsMatrixBuiltinParam, "plenx_WorldToShadow", 6},
        {IsMatrixBuiltinParam, "_LightMatrix0", 15},
        {IsMatrixBuiltinParam, "plenx_MatrixNonJitteredVP", 21},
        {IsShaderInstanceMatrixParam, "_Object2World", 0},
        {IsShaderInstanceMatrixParam, "plenx_MatrixV", 2},
        {IsShaderInstanceMatrixParam, "plenx_MatrixVP", 5},
        {IsTexEnvBuiltinParam, "white", 0},
        {IsTexEnvBuiltinParam, "plenx_ProbeVolumeSH", 22},
    };
    for (const Case& c : found)
    {
        // -99 is outside every table, so an index left stale or written wrongly shows up in the
        // comparison.
        int index = -99;
        EXPECT_TRUE(c.lookup(c.name, &index)) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        // A null out-pointer is accepted and the hit is still reported.
        EXPECT_TRUE(c.lookup(c.name, nullptr)) << c.name;
    }

    // The misses cover the wrong table, the wrong case, one past the eight light colours (0 to 7),
    // a capitalised texture name, the empty string and a null name.
    const Case missing[] = {
        {IsMatrixBuiltinParam, "_Object2World", 0},      // an instance matrix only
        {IsVectorBuiltinParam, "plenx_lightcolor0", 0},  // names are case-sensitive
        {IsVectorBuiltinParam, "plenx_LightColor8", 0},
        {IsTexEnvBuiltinParam, "White", 0},
        {IsVectorBuiltinParam, "", 0},
        {IsVectorBuiltinParam, nullptr, 0},
    };
    for (const Case& c : missing)
    {
        int index = -99;
        EXPECT_FALSE(c.lookup(c.name, &index)) << (c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(index, -99) << "the index is written only when found";
    }
}

TEST_F(BuiltinShaderParamTest, ArraySizesStartOnlyAtTheirFirstIndex)
{
    // Only an array's first index reports the array's length. Index 1 lies inside the light-colour
    // array but answers 1, and an index past the table, such as 500, also answers 1.
    EXPECT_EQ(GetBuiltinVectorParamArraySize(static_cast<BuiltinShaderVectorParam>(0)), 8);
    EXPECT_EQ(GetBuiltinVectorParamArraySize(static_cast<BuiltinShaderVectorParam>(1)), 1);
    EXPECT_EQ(GetBuiltinVectorParamArraySize(static_cast<BuiltinShaderVectorParam>(24)), 8);
    EXPECT_EQ(GetBuiltinVectorParamArraySize(static_cast<BuiltinShaderVectorParam>(48)), 4);
    EXPECT_EQ(GetBuiltinVectorParamArraySize(static_cast<BuiltinShaderVectorParam>(88)), 6);
    EXPECT_EQ(GetBuiltinMatrixParamArraySize(kShaderMatWorldToShadow), 4);
    EXPECT_EQ(GetBuiltinMatrixParamArraySize(kShaderMatView), 1);
    EXPECT_EQ(GetBuiltinVectorParamArraySize(static_cast<BuiltinShaderVectorParam>(500)), 1);

    EXPECT_TRUE(IsBuiltinArrayName("plenx_ShadowSplitSpheres"));
    EXPECT_TRUE(IsBuiltinArrayName("plenx_WorldToShadow"));
    // A numbered element name is not an array name, even though its base name is one.
    EXPECT_FALSE(IsBuiltinArrayName("plenx_WorldToShadow0"));
}

TEST_F(BuiltinShaderParamTest, IndexNamesAreTheTableNamesAndNoninitOutside)
{
    EXPECT_STREQ(GetBuiltinVectorParamName(0), "plenx_LightColor0");
    EXPECT_STREQ(GetBuiltinVectorParamName(116), "plenx_MotionVectorsParams");
    // 116 is the last vector index, so 117 and -1 fall outside the table and get the "<noninit>"
    // placeholder instead of a null pointer.
    EXPECT_STREQ(GetBuiltinVectorParamName(117), "<noninit>");
    EXPECT_STREQ(GetBuiltinVectorParamName(-1), "<noninit>");
    EXPECT_STREQ(GetBuiltinMatrixParamName(6), "plenx_WorldToShadow0");
    EXPECT_STREQ(GetBuiltinMatrixParamName(22), "<noninit>");
    EXPECT_STREQ(GetShaderInstanceMatrixParamName(0), "plenx_ObjectToWorld");
    EXPECT_STREQ(GetBuiltinTexEnvParamName(4), "grey");

    // Every table name finds its own index again.
    for (int i = 0; i < kShaderVecBuiltinCount; ++i)
    {
        int index = -1;
        ASSERT_TRUE(IsVectorBuiltinParam(GetBuiltinVectorParamName(i), &index)) << i;
        EXPECT_EQ(index, i);
    }
    for (int i = 0; i < kShaderMatBuiltinCount; ++i)
    {
        int index = -1;
        ASSERT_TRUE(IsMatrixBuiltinParam(GetBuiltinMatrixParamName(i), &index)) << i;
        EXPECT_EQ(index, i);
    }
}

TEST_F(BuiltinShaderParamTest, LookupsAnswerFalseOnceFreedAndRebuildOnce)
{
    // The fixture has already built the tables, so this second call must keep them rather than
    // build them again.
    InitializeBuiltinShaderParamNames(); // a second call keeps the tables
    EXPECT_TRUE(IsVectorBuiltinParam("_Time", nullptr));
    CleanupBuiltinShaderParamNames();
    EXPECT_FALSE(IsVectorBuiltinParam("_Time", nullptr));
    // With the tables freed, array sizes fall back to 1, the same answer given for an unknown
    // index.
    EXPECT_EQ(GetBuiltinVectorParamArraySize(static_cast<BuiltinShaderVectorParam>(0)), 1);
    InitializeBuiltinShaderParamNames();
    EXPECT_TRUE(IsVectorBuiltinParam("_Time", nullptr));
}

TEST_F(BuiltinShaderParamTest, PropertyNamesOfBuiltinsCarryTheirTableBits)
{
    // The top two bits say which table a built-in belongs to: 0x80000000 for matrices, 0x40000000
    // for vectors, both for texture environments. The low bits hold the table index, for example
    // vector 11. Ordinary names stay in [0, 0x40000000), look up to the same index each time, and
    // give their name back.
    EXPECT_EQ(Quellform::FastPropertyName("plenx_MatrixV").index, static_cast<std::int32_t>(0x80000001u));
    EXPECT_EQ(Quellform::FastPropertyName("plenx_LightPosition3").index, 0x40000000 | 11);
    EXPECT_EQ(Quellform::FastPropertyName("bump").index, static_cast<std::int32_t>(0xC0000007u));
    const Quellform::FastPropertyName ordinary("_MyColor");
    EXPECT_GE(ordinary.index, 0);
    EXPECT_LT(ordinary.index, 0x40000000);
    EXPECT_EQ(Quellform::FastPropertyName("_MyColor").index, ordinary.index);
    EXPECT_STREQ(ordinary.GetName(), "_MyColor");
    EXPECT_STREQ(Quellform::FastPropertyName("plenx_MatrixVP").GetName(), "plenx_MatrixVP");
}

TEST(BuiltinShaderParamValues, StartWithLightPositionsAtOneAndDefaultTextures)
{
    BuiltinShaderParamValues values;
    EXPECT_FALSE(values.HasChanged());
    for (int i = 0; i < kShaderVecBuiltinCount; ++i)
    {
        const Vector4f& v = values.GetVectorParam(static_cast<BuiltinShaderVectorParam>(i));
        // Only the eight entries starting at kShaderVecLightPosition0 begin with x = 1; every
        // other vector and every matrix element starts at zero.
        const float expectedX = i >= kShaderVecLightPosition0 && i < kShaderVecLightPosition0 + 8 ? 1.0f : 0.0f;
        EXPECT_EQ(v, Vector4f(expectedX, 0, 0, 0)) << i;
    }
    for (int i = 0; i < kShaderMatBuiltinCount; ++i)
        for (int e = 0; e < 16; ++e)
            EXPECT_EQ(values.GetMatrixParam(static_cast<BuiltinShaderMatrixParam>(i)).GetPtr()[e], 0.0f);
    // Each texture environment is compared as six 32-bit words, and the static_assert keeps the
    // memcpy to the exact size of TexEnv.
    const std::int32_t expectedWords[6] = {0, 0, 1, 0, 0, -1};
    for (int i = 0; i < kShaderTexEnvBuiltinCount; ++i)
    {
        std::int32_t words[6];
        static_assert(sizeof(Quellform::TexEnv) == sizeof(words));
        std::memcpy(words, &values.GetTexEnvParam(i), sizeof(words));
        for (int w = 0; w < 6; ++w)
            EXPECT_EQ(words[w], expectedWords[w]) << i << " " << w;
    }
    // Any setter raises the change flag, which starts cleared.
    values.SetVectorParam(kShaderVecProjectionParams, Vector4f(1, 2, 3, 4));
    EXPECT_TRUE(values.HasChanged());
}
} // namespace
