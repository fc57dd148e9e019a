// The device's compute skinning with the built-in skinning shader of the shader runtime: the
// kernel, its buffers and groups, and a resource file without the shader.
#include "runtime/shaders/ComputeShaderStandIn.h"

#include "runtime/gfxdevice/ComputeSkinPoseBuffer.h"
#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using gfxtest::RecordingDevice;

// Each test resets the graphics caps and registers ComputeShader, so the built-in resource file
// can hold one.
class ComputeSkinningTest : public plenxtest::SettingsTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<ComputeShader>(); }
    void SetUp() override
    {
        plenxtest::SettingsTest::SetUp();
        ResetGraphicsCaps();
        RegisterComputeShaderStandIn();
    }
    // Builds a folder from the description, remaps the built-in resource path to its "builtin"
    // file and reloads the built-ins. After that, lookups see only the objects listed there.
    void UseResourceFile(const char* description)
    {
        core::string error;
        ASSERT_TRUE(BuildFolder(description, error)) << error.c_str();
        GetPersistentManager().SetPathRemap(core::string(BuiltinResourceManager::kResourcePath),
                                            AppendPathName(m_Folder, "builtin"));
        GetBuiltinResourceManager()->InitializeResources();
    }
};

// Turns the property name into a std::string, so EXPECT_EQ compares texts and prints them on
// failure.
std::string NameOf(const Quellform::FastPropertyName& name)
{
    return name.GetName();
}

TEST_F(ComputeSkinningTest, TheBuiltinShaderGetsItsKernelBuffersAndOneGroupPerSixtyFourVertices)
{
    RecordingDevice device;
    ComputeSkinPoseBuffer pose;
    VertexStreamSource source;
    // Before the built-in resources are known nothing happens, and they are asked again later.
    device.ComputeSkinning(source, nullptr, &pose, nullptr, 100, 4, kShaderChannelMaskVertex);
    UseResourceFile("file builtin\nobject 17000 ComputeShader\n  m_Name = \"internalskinning.compute\"\n");

    GfxBufferDesc desc;
    // The output buffer's compute ID 77 is what must arrive in the g_MeshVertsOut binding below.
    desc.size = 64;
    desc.computeBufferID = ComputeBufferID(77);
    GfxBuffer* out = device.CreateBuffer(desc, nullptr, 0);
    device.ComputeSkinning(source, nullptr, &pose, out, 130, 4,
                           kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskTangent);
    ComputeShader* shader =
        GetBuiltinResourceManager()->GetResource<ComputeShader>(core::string("internalskinning.compute"));
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->m_Dispatches.size(), 1u);
    // The kernel index is 11, written as 2 + 1 + 4 * 2. The output buffer binding below uses the
    // same 11.
    EXPECT_EQ(shader->m_Dispatches[0].kernel, 2 + 1 + 4 * 2);
    // 130 vertices at 64 per group round up to 3 groups, since 2 groups cover only 128.
    EXPECT_EQ(shader->m_Dispatches[0].threadGroups[0], 3);
    ASSERT_EQ(shader->m_ValueParams.size(), 1u);
    EXPECT_EQ(NameOf(shader->m_ValueParams[0].name), "g_VertCount");
    std::int32_t vertexCount = 0;
    // The vertex count is read back as the raw four bytes of the single value parameter.
    std::memcpy(&vertexCount, shader->m_ValueParams[0].bytes, 4);
    EXPECT_EQ(vertexCount, 130);
    ASSERT_EQ(shader->m_BufferParams.size(), 4u);
    EXPECT_EQ(NameOf(shader->m_BufferParams[0].name), "g_mBones");
    EXPECT_EQ(NameOf(shader->m_BufferParams[3].name), "g_MeshVertsOut");
    EXPECT_EQ(shader->m_BufferParams[3].buffer.m_ID, 77u);
    EXPECT_EQ(shader->m_BufferParams[3].kernel, 11);

    // Only vertex positions plus normals and tangents can be skinned this way.
    device.ComputeSkinning(source, nullptr, &pose, out, 130, 4, kShaderChannelMaskVertex | kShaderChannelMaskColor);
    // There is still only one dispatch, because the call with the colour channel recorded nothing.
    EXPECT_EQ(shader->m_Dispatches.size(), 1u);
    device.DeleteBuffer(out);
}

TEST_F(ComputeSkinningTest, AResourceFileWithoutTheShaderIsReportedOnceAndSkinsNothing)
{
    RecordingDevice device;
    ComputeSkinPoseBuffer pose;
    VertexStreamSource source;
    UseResourceFile("file builtin\nobject 10001 Texture2D\n");
    EXPECT_LOG(kLogTypeError, "The resource internalskinning.compute could not be loaded from the resource file!");
    // The resource file holds only a texture, so the shader lookup fails. The error is expected
    // once, although skinning is asked for in three frames in a row.
    for (int frame = 0; frame < 3; ++frame)
        device.ComputeSkinning(source, nullptr, &pose, nullptr, 100, 4, kShaderChannelMaskVertex);
}
} // namespace
