/*
 * Tests the shared shader pass context and the constant buffer keys. ShaderPassContextInitialize
 * creates g_SharedPassContext and ShaderPassContextCleanup frees it; a second clean-up does
 * nothing. CopyFrom must reproduce keywords, the stencil flag and the property sheet byte for
 * byte. Each constant buffer key packs a property name index into its low 32 bits and the buffer
 * size into its high 32 bits.
 */
#include "runtime/gfxdevice/ShaderPassContext.h"

#include "runtime/gfxdevice/GlobalConstantBufferKeys.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Name = Quellform::FastPropertyName;

class ShaderPassContextTest : public plenxtest::RuntimeTest
{
};

// Serializes a sheet into a byte vector sized by GetSerializeSize, so two sheets can be compared
// as whole byte blocks.
std::vector<std::uint8_t> Flatten(const ShaderPropertySheet& sheet)
{
    std::vector<std::uint8_t> bytes(sheet.GetSerializeSize());
    sheet.SerializeTo(bytes.data());
    return bytes;
}

TEST_F(ShaderPassContextTest, TheSharedContextLivesBetweenInitializeAndCleanup)
{
    // Clears whatever context the fixture left behind, so the test starts from null.
    ShaderPassContextCleanup();
    EXPECT_EQ(g_SharedPassContext, nullptr);
    ShaderPassContextInitialize();
    ASSERT_NE(g_SharedPassContext, nullptr);
    // A fresh context uses the pass stencil state and has no keywords enabled.
    EXPECT_TRUE(g_SharedPassContext->m_UsePassStencilState);
    EXPECT_TRUE(g_SharedPassContext->m_Keywords.IsEmpty());
    EXPECT_EQ(&GetDefaultPassContext(), g_SharedPassContext);
    ShaderPassContextCleanup();
    ShaderPassContextCleanup();
    EXPECT_EQ(g_SharedPassContext, nullptr) << "a second clean-up does nothing";
}

TEST_F(ShaderPassContextTest, ACopyEqualsItsSourceInEveryPart)
{
    ShaderPassContext source, copy;
    source.m_Keywords.Enable(5);
    source.m_UsePassStencilState = false;
    source.m_Properties.SetFloat(Name("_A"), 1.0f);
    source.m_Properties.SetTextureScaleAndOffset(FastTexturePropertyName("_MainTex"), Vector2f(2, 2), Vector2f(0, 0));
    source.m_Properties.ComputeHash();
    // The target starts with a property the source lacks; equal flattened bytes show that CopyFrom
    // replaces the sheet rather than merging into it.
    copy.m_Properties.SetVector(Name("_Stale"), Vector4f(1, 1, 1, 1));
    copy.CopyFrom(source);
    EXPECT_EQ(copy.m_Keywords, source.m_Keywords);
    EXPECT_FALSE(copy.m_UsePassStencilState);
    EXPECT_EQ(Flatten(copy.m_Properties), Flatten(source.m_Properties));
    // The copied sheet carries the kMemShader label.
    EXPECT_EQ(copy.m_Properties.GetMemoryLabel().identifier, kMemShader.identifier);
}

TEST_F(ShaderPassContextTest, ConstantBufferKeysHoldTheNameIdLowAndTheSizeHigh)
{
    // Shifting right by 32 gives the size, here 16 for the eye-index buffer; masking the low 32
    // bits and reading them as signed gives the name index.
    EXPECT_EQ(StereoEyeIndexConstantBuffer::kCbKey.m_Key >> 32, 16u);
    EXPECT_EQ(static_cast<std::int32_t>(StereoEyeIndexConstantBuffer::kCbKey.m_Key & 0xFFFFFFFFu),
              Name("PlenxStereoEyeIndex").index);
    EXPECT_EQ(StereoGlobalsConstantBuffer::kCbKey.m_Key >> 32, 1088u);
    EXPECT_EQ(StereoEyeIndicesConstantBuffer::kInternalStereoCbKey.m_Key >> 32, 32u);
    EXPECT_EQ(static_cast<std::int32_t>(StereoEyeIndexConstantBuffer::kInternalStereoCbKeys[1].m_Key & 0xFFFFFFFFu),
              Name("PlenxEyeIndex_Right").index);
    EXPECT_EQ(static_cast<std::int32_t>(DrawCallInfoConstantBuffer::kCbKey.m_Key & 0xFFFFFFFFu),
              Name("PlenxDrawCallInfo").index);
}
} // namespace
