/*
 * Tests property lookups over two property sheets and the device's built-in tables, texture
 * binding checks, the global time values, and runtime start-up. The fixture installs a fresh null
 * device for each test, so built-in values written by one test do not reach the next. In these
 * tests a PropertyLookup's source tells where the value came from: the first sheet, the second
 * sheet, a built-in table, a default, or unset for an empty name. Its index and arraySize describe
 * the place that was found.
 */
#include "runtime/shaders/shaderimpl/ShaderPropertyLookup.h"

#include "runtime/gfxdevice/BuiltinShaderParamValues.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Name = Quellform::FastPropertyName;
namespace props = Quellform::shaderprops;
typedef ShaderPropertySheet Sheet;

class ShaderPropertyLookupTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        m_Device = new GfxDeviceNull(kMemGfxDevice);
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        delete m_Device;
        plenxtest::RuntimeTest::TearDown();
    }
    BuiltinShaderParamValues& Builtins() { return m_Device->GetBuiltinParamValues(); }
    const Vector4f& BuiltinVector(const char* name)
    {
        // Reads a built-in vector from the device's table by property name, using the name's index
        // masked as shown.
        return Builtins().GetVectorParam(static_cast<BuiltinShaderVectorParam>(Name(name).index & 0x3FFFFFFF));
    }
    GfxDeviceNull* m_Device = nullptr;
};

TEST_F(ShaderPropertyLookupTest, TheFirstSheetWinsThenTheSecondThenTheDefault)
{
    Sheet material, globals;
    material.SetFloat(Name("_Both"), 0.0f);
    globals.SetFloat(Name("_Both"), 2.0f);
    // In the globals sheet _GlobalOnly is stored after _Both, so its float sits at byte offset 4.
    globals.SetFloat(Name("_GlobalOnly"), 3.0f);

    const props::PropertyLookup<float> both = props::GetFloat(&material, &globals, Name("_Both"));
    EXPECT_EQ(both.source, props::kSourceFirstSheet);
    EXPECT_EQ(*both.value, 0.0f) << "a material's value wins whatever it is";
    EXPECT_EQ(both.index, 0);
    const props::PropertyLookup<float> global = props::GetFloat(&material, &globals, Name("_GlobalOnly"));
    EXPECT_EQ(global.source, props::kSourceSecondSheet);
    EXPECT_EQ(*global.value, 3.0f);
    EXPECT_EQ(global.index, 4) << "the value's byte offset";
    EXPECT_EQ(props::GetFloat(&material, nullptr, Name("_Nobody")).source, props::kSourceDefault);
    // An empty name resolves to unset, yet the value still points at a matrix: an identity, not
    // null.
    const props::PropertyLookup<Matrix4x4f> unset = props::GetMatrix(&material, &globals, Name());
    EXPECT_EQ(unset.source, props::kSourceUnset);
    EXPECT_EQ(unset.value->GetPtr()[0], 1.0f) << "the identity";

    const float array[5] = {1, 2, 3, 4, 5};
    // Only one element of the five-float array is set, so arraySize reports 1.
    globals.SetArrayProperty(Name("_Array"), Sheet::kVector, array, 1);
    EXPECT_EQ(props::GetVector(nullptr, &globals, Name("_Array")).arraySize, 1u);
}

TEST_F(ShaderPropertyLookupTest, BuiltinNamesReadTheDevicesTables)
{
    Sheet material;
    material.SetVector(Name("_ProjectionParams"), Vector4f(9, 9, 9, 9)); // never consulted
    Builtins().SetVectorParam(kShaderVecProjectionParams, Vector4f(1, 2, 3, 4));
    // A built-in name skips both sheets and reads the device table. The index is the table's own
    // value, kShaderVecProjectionParams.
    const props::PropertyLookup<Vector4f> builtin = props::GetVector(&material, nullptr, Name("_ProjectionParams"));
    EXPECT_EQ(builtin.source, props::kSourceBuiltin);
    EXPECT_EQ(*builtin.value, Vector4f(1, 2, 3, 4));
    EXPECT_EQ(builtin.index, kShaderVecProjectionParams);
    const props::PropertyLookup<Vector4f> lights = props::GetVector(nullptr, nullptr, Name("plenx_LightColor0"));
    EXPECT_EQ(lights.arraySize, 8u) << "array built-ins report their length";
    // For matrices, the value points straight into the device's table.
    const props::PropertyLookup<Matrix4x4f> view = props::GetMatrix(nullptr, nullptr, Name("plenx_MatrixV"));
    EXPECT_EQ(view.source, props::kSourceBuiltin);
    EXPECT_EQ(view.value, &Builtins().GetMatrixParam(kShaderMatView));
}

TEST_F(ShaderPropertyLookupTest, TexturesFallThroughByDimensionToTheDefault)
{
    Sheet material, globals;
    // The material's _MainTex has an invalid texture and no dimension, so it does not count as
    // set, and the lookup falls through to the global sheet.
    material.SetTextureWithNoAuxiliaryProperties(Name("_MainTex"), TextureID(), kTexDimNone, 0);
    globals.SetTextureWithNoAuxiliaryProperties(Name("_MainTex"), TextureID(4), kTexDim2D, 0);
    props::PropertyLookup<Quellform::TexEnv> found =
        props::GetTexEnv(&material, &globals, Name("_MainTex"), kTexDim2D, false);
    EXPECT_EQ(found.source, props::kSourceSecondSheet) << "no texture in the material: the global one";
    EXPECT_EQ(found.value->textureID, TextureID(4));

    material.SetTextureWithNoAuxiliaryProperties(Name("_Cube"), TextureID(8), kTexDimCube, 0);
    found = props::GetTexEnv(&material, nullptr, Name("_Cube"), kTexDimAny, false);
    EXPECT_EQ(found.source, props::kSourceFirstSheet);
    // A sheet's texture serves only its own dimension or kTexDimAny. When nothing serves, the
    // default has index -1, takes the requested dimension and carries no valid texture.
    found = props::GetTexEnv(&material, nullptr, Name("_Cube"), kTexDim2D, false);
    EXPECT_EQ(found.source, props::kSourceDefault) << "a cube does not serve a 2D sampler";
    EXPECT_EQ(found.index, -1);
    EXPECT_EQ(found.value->boundDimension, kTexDim2D);
    EXPECT_FALSE(found.value->textureID.IsValid()) << "no built-in default textures yet";

    // A property without a texture whose default names a built-in texture takes the device's.
    const Name builtinTexture("plenx_Lightmap");
    ASSERT_TRUE(builtinTexture.IsBuiltin());
    Builtins().GetWritableTexEnvParam(builtinTexture.index & 0x3FFFFFFF).textureID = TextureID(21);
    Builtins().GetWritableTexEnvParam(builtinTexture.index & 0x3FFFFFFF).boundDimension = kTexDim2D;
    // AddTextureFromInfo records the declared default name. When that name is a built-in texture,
    // the lookup returns the device's entry, here texture 21.
    Quellform::SerializedTextureProperty declared;
    declared.m_DefaultName = builtinTexture.GetName();
    material.AddTextureFromInfo(FastTexturePropertyName("_Detail"), &declared);
    found = props::GetTexEnv(&material, nullptr, Name("_Detail"), kTexDim2D, false);
    EXPECT_EQ(found.source, props::kSourceBuiltin);
    EXPECT_EQ(found.value->textureID, TextureID(21));
}

TEST_F(ShaderPropertyLookupTest, ComputeBuffersCountOnlyWhenSet)
{
    Sheet material, globals;
    // A default-constructed compute buffer ID does not count as set. The lookup moves on to the
    // globals' buffer 6, or to the default when there is no second sheet.
    material.SetComputeBuffer(Name("_Data"), ComputeBufferID());
    globals.SetComputeBuffer(Name("_Data"), ComputeBufferID(6));
    const props::PropertyLookup<ComputeBufferID> found = props::GetComputeBuffer(&material, &globals, Name("_Data"));
    EXPECT_EQ(found.source, props::kSourceSecondSheet);
    EXPECT_EQ(*found.value, ComputeBufferID(6));
    EXPECT_EQ(props::GetComputeBuffer(&material, nullptr, Name("_Data")).source, props::kSourceDefault);
    EXPECT_EQ(props::GetComputeBuffer(&material, nullptr, Name()).source, props::kSourceUnset);
}

TEST_F(ShaderPropertyLookupTest, MultisampleMismatchesBindTheDefaultWithAnError)
{
    Quellform::TexEnv env;
    env.textureID = TextureID(3);
    env.boundDimension = kTexDim2D;
    GfxTextureParam param;
    // When the multisample flags agree, PrepareData copies the texture, texture index 1 and
    // sampler index 2 into param.
    env.PrepareData(1, 2, false, &param);
    EXPECT_EQ(param.texture, TextureID(3));
    EXPECT_EQ(param.textureIndex, 1);
    EXPECT_EQ(param.samplerIndex, 2);

    EXPECT_LOG(kLogTypeError, "A non-multisampled texture being bound to a multisampled sampler.");
    // On a mismatch in either direction, an error is logged and param gets no valid texture, while
    // param.multisampled follows the texture's own flag. EXPECT_LOG is set up before the call that
    // logs.
    env.PrepareData(1, 2, true, &param);
    EXPECT_FALSE(param.texture.IsValid());
    EXPECT_FALSE(param.multisampled);

    env.multisampled = 1;
    EXPECT_LOG(kLogTypeError, "A multisampled texture being bound to a non-multisampled sampler.");
    env.PrepareData(1, 2, false, &param);
    EXPECT_TRUE(param.multisampled);
    EXPECT_FALSE(param.texture.IsValid());
}

TEST_F(ShaderPropertyLookupTest, TimeValuesAreWrittenIntoTheBuiltins)
{
    Quellform::UpdateGlobalShaderProperties(0.0f);
    EXPECT_EQ(BuiltinVector("_Time"), Vector4f(0, 0, 0, 0));
    EXPECT_EQ(BuiltinVector("_SinTime"), Vector4f(0, 0, 0, 0));
    EXPECT_EQ(BuiltinVector("_CosTime"), Vector4f(1, 1, 1, 1));
    // With no time manager the delta is 0. It is clamped to 0.005, and its reciprocal, 200, fills
    // y and w.
    EXPECT_EQ(BuiltinVector("plenx_DeltaTime"), Vector4f(0.005f, 200.0f, 0.005f, 200.0f))
        << "no time manager: a delta of 0, clamped";
    EXPECT_TRUE(Builtins().HasChanged());

    // _Time holds t/20, t, 2t and 3t, so 4 gives (0.2, 4, 8, 12). _SinTime.x is sin(t/8) and
    // _CosTime.w is cos(t).
    Quellform::UpdateGlobalShaderProperties(4.0f);
    EXPECT_EQ(BuiltinVector("_Time"), Vector4f(0.2f, 4, 8, 12));
    EXPECT_FLOAT_EQ(BuiltinVector("_SinTime").x, std::sin(0.5f));
    EXPECT_FLOAT_EQ(BuiltinVector("_CosTime").w, std::cos(4.0f));
    EXPECT_FLOAT_EQ(BuiltinVector("_PiTime").x, std::fmod(4.0f, 3.1415927f));

    Quellform::UpdateGlobalShaderProperties(-1.0f);
    EXPECT_EQ(BuiltinVector("_Time").y, 0.0f) << "without a time manager the clock reads 0";
}

TEST_F(ShaderPropertyLookupTest, TheRuntimeStartsOnceAndKeepsItsDefaults)
{
    EXPECT_STREQ(Quellform::kSLPropGrabTexture.GetName(), "_GrabTexture");
    // Cleaning up first makes the next InitQuellform a first call, and that call resets the
    // maximum LOD to 2147483647. A second call without cleanup leaves a changed value alone.
    Quellform::CleanupQuellform();
    Quellform::g_GlobalMaximumShaderLOD = 300;
    Quellform::InitQuellform();
    EXPECT_EQ(Quellform::g_GlobalMaximumShaderLOD, 2147483647);
    Quellform::g_GlobalMaximumShaderLOD = 300;
    Quellform::InitQuellform();
    EXPECT_EQ(Quellform::g_GlobalMaximumShaderLOD, 300) << "only the first call resets it";
    EXPECT_TRUE(Quellform::GlobalRenderPipeline().empty());
    Quellform::CleanupQuellform();
    // The global maximum is put back to its default because it is process-wide and other tests
    // read it.
    Quellform::g_GlobalMaximumShaderLOD = 2147483647;
}
} // namespace
