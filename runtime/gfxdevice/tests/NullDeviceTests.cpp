/*
 * Checks the null graphics device as CreateNullGfxDevice builds it: the capabilities and the
 * console block it produces, the state objects it shares, and the back-buffer surfaces that stand
 * in for unused render-target slots. It also checks that buffers, render surfaces, GPU programs,
 * frames and immediate-mode drawing are all accepted while doing no real work. The fixture
 * captures stdout around device creation so the printed text can be compared exactly, and frees
 * the device in TearDown.
 */
#include "runtime/gfxdevice/GfxDeviceNull.h"

#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDeviceHelpers.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
using gfxtest::GfxDeviceTest;

// The null device as device creation makes it.
class NullDeviceTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        // Capture starts just before creation and ends just after it, so m_Console holds exactly
        // what creation printed.
        testing::internal::CaptureStdout();
        m_Device = CreateNullGfxDevice();
        // Flushes stdio's buffer so that everything printed during creation is in the captured
        // text before capture ends.
        std::fflush(stdout);
        m_Console = testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        // Freed with the same memory label, kMemGfxDevice, before the base fixture tears down.
        plx_delete(m_Device, kMemGfxDevice);
        GfxDeviceTest::TearDown();
    }

    GfxDevice* m_Device = nullptr;
    std::string m_Console;
};

TEST_F(NullDeviceTest, FillsTheCapabilitiesAndPrintsItsConsoleBlock)
{
    // The whole console block must match exactly, including the indentation and the trailing
    // newline.
    EXPECT_EQ(m_Console, "NullGfxDevice:\n"
                         "    Version:  NULL 1.0 [1.0]\n"
                         "    Renderer: Null Device\n"
                         "    Vendor:   Plenx\n");
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_STREQ(caps.rendererString.c_str(), "Null Device");
    EXPECT_STREQ(caps.fixedVersionString.c_str(), "NULL 1.0 [1.0]");
    EXPECT_STREQ(caps.driverVersionString.c_str(), "1.0");
    EXPECT_STREQ(caps.driverLibraryString.c_str(), "(null)");
    EXPECT_EQ(caps.videoMemoryMB, 128.0f);
    EXPECT_EQ(caps.shaderCaps, 0xE3u);
    // Checks that the capability bits the device sets map to shader model 30 through the shared
    // helper.
    EXPECT_EQ(GetShaderModelNumericValueFromRequirementsMask(caps.shaderCaps), 30);
    EXPECT_EQ(caps.maxTextureSize, 4096);
    EXPECT_EQ(caps.maxCubeMapSize, 512);
    EXPECT_EQ(caps.maxRenderTextureSize, 4096);
    EXPECT_EQ(caps.maxTexUnits, 16);
    // Only the first and the last texture format are checked here.
    EXPECT_TRUE(caps.supportsTextureFormat[0] && caps.supportsTextureFormat[kTexFormatCount - 1]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatARGB32]);
    // Every render texture format from index 1 upward must be unsupported.
    for (int i = 1; i < kRTFormatCount; ++i)
        EXPECT_FALSE(caps.supportsRenderTextureFormat[i]) << i;
    EXPECT_EQ(caps.npotSupport, 2);
    EXPECT_EQ(caps.renderToTextureSupport, 2);
    EXPECT_FALSE(caps.hasRenderToCubemap || caps.hasNativeDepthTexture || caps.hasNativeShadowMap ||
                 caps.has3DTextures || caps.hasMultiSample || caps.hasAnisoFilter);
    EXPECT_TRUE(caps.hasSeparateMRTBlend);
    EXPECT_EQ(caps.vertexFormatDimensions[12], 15u);

    EXPECT_EQ(m_Device->GetRenderer(), kGfxRendererNull);
    EXPECT_EQ(m_Device->GetMaxBufferedFrames(), -1);
    EXPECT_EQ(m_Device->GetPresentMode(), kPresentBeforeUpdate);
    // With no target set, the viewport and scissor cover a 1x1 area.
    EXPECT_EQ(m_Device->GetViewport(), RectInt(0, 0, 1, 1));
    EXPECT_EQ(m_Device->GetScissorRect(), RectInt(0, 0, 1, 1));
    EXPECT_FALSE(m_Device->IsScissorEnabled() || m_Device->GetWireframe() || m_Device->GetSRGBWrite() ||
                 m_Device->IsShaderActive(kShaderVertex));
    // Reports success even though it is given no buffer to write into.
    EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, 1, 1, nullptr));
}

// Whatever description is passed in, each Create call returns the same shared object, so the
// values read from sourceState are the shared object's own.
TEST_F(NullDeviceTest, StateObjectsAreSharedWhateverTheDescription)
{
    GfxBlendState additive;
    additive.renderTargets[0].dstBlend = 1;
    // The default and the additive descriptions give the same pointer.
    EXPECT_EQ(m_Device->CreateBlendState(GfxBlendState()), m_Device->CreateBlendState(additive));
    const DeviceBlendState* blend = m_Device->CreateBlendState(additive);
    EXPECT_EQ(blend->sourceState.renderTargets[7].writeMask, 15);
    EXPECT_EQ(m_Device->CreateDepthState(GfxDepthState())->sourceState.depthFunc, 2);
    EXPECT_EQ(m_Device->CreateStencilState(GfxStencilState())->sourceState.readMask, 255);
    EXPECT_EQ(m_Device->CreateRasterState(GfxRasterState())->sourceState.cullMode, 2);
    EXPECT_TRUE(m_Device->CreateRasterState(GfxRasterState())->sourceState.depthClip);
}

TEST_F(NullDeviceTest, UnusedTargetSlotsAnswerWithTheBackBufferSurfaces)
{
    EXPECT_EQ(m_Device->GetActiveRenderTargetCount(), 1);
    // Before any render targets are set, slot 0 answers with the device's default colour surface.
    EXPECT_EQ(m_Device->GetActiveRenderColorSurface(0).object, &GfxDeviceNull::GetDefaultColorSurface());
    EXPECT_TRUE(m_Device->IsRenderingToBackBuffer());
    EXPECT_EQ(m_Device->GetBackBufferDepthSurface().object, &GfxDeviceNull::GetDefaultDepthSurface());
    EXPECT_EQ(GfxDeviceNull::GetDefaultColorSurface().dim, kTexDim2D);
    EXPECT_FALSE(GfxDeviceNull::GetDefaultDepthSurface().colorSurface);

    RenderSurfaceBase a;
    RenderSurfaceBase b;
    // Both surfaces are marked as colour surfaces, because SetRenderTargets refuses a depth
    // surface in a colour slot.
    a.colorSurface = b.colorSurface = true;
    GfxRenderTargetSetup setup;
    setup.color[0] = &a;
    setup.color[1] = &b;
    setup.colorCount = 2;
    m_Device->SetRenderTargets(setup);
    EXPECT_EQ(m_Device->GetActiveRenderColorSurface(1).object, &b);
    // Once the count drops to 1, slot 1 falls back to the default colour surface, and depth, which
    // this setup never sets, reports the default depth surface.
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    EXPECT_EQ(m_Device->GetActiveRenderTargetCount(), 1);
    EXPECT_EQ(m_Device->GetActiveRenderColorSurface(1).object, &GfxDeviceNull::GetDefaultColorSurface());
    EXPECT_EQ(m_Device->GetActiveRenderDepthSurface().object, &GfxDeviceNull::GetDefaultDepthSurface());
}

TEST_F(NullDeviceTest, BackBufferDescriptionsAreCopiedIntoTheDevicesOwnSurfaces)
{
    RenderSurfaceBase window;
    window.colorSurface = true;
    window.width = 640;
    window.height = 480;
    RenderSurfaceBase windowDepth;
    windowDepth.width = 640;
    // The device keeps its own default surfaces: the handle that comes back points at them and not
    // at window, and only the sizes are copied over.
    m_Device->SetBackBufferColorDepthSurface(&window, &windowDepth);
    EXPECT_EQ(m_Device->GetBackBufferColorSurface().object, &GfxDeviceNull::GetDefaultColorSurface());
    EXPECT_EQ(GfxDeviceNull::GetDefaultColorSurface().width, 640);
    EXPECT_EQ(GfxDeviceNull::GetDefaultColorSurface().height, 480);
    // Both default surfaces are flagged as back buffers once the description is copied in.
    EXPECT_TRUE(GfxDeviceNull::GetDefaultColorSurface().backBuffer);
    EXPECT_EQ(GfxDeviceNull::GetDefaultDepthSurface().width, 640);
    EXPECT_TRUE(GfxDeviceNull::GetDefaultDepthSurface().backBuffer);
    // The active surface is the back buffer, so its width is the width copied from window.
    EXPECT_EQ(m_Device->GetActiveRenderSurfaceWidth(), 640);
}

TEST_F(NullDeviceTest, InvertingTheProjectionChangesNothing)
{
    const float before = m_Device->GetBuiltinParamValues().GetVectorParam(kShaderVecProjectionParams).x;
    // The request is ignored: the flag reads back false and the projection parameter keeps its
    // earlier value.
    m_Device->SetInvertProjectionMatrix(true);
    EXPECT_FALSE(m_Device->GetInvertProjectionMatrix());
    EXPECT_EQ(m_Device->GetBuiltinParamValues().GetVectorParam(kShaderVecProjectionParams).x, before);
}

TEST_F(NullDeviceTest, BuffersHaveNoMemoryAndAreCountedWhileTheyLive)
{
    GfxBufferDesc desc;
    desc.size = 256;
    desc.target = kGfxBufferTargetVertex;
    const std::uint8_t data[4] = {};
    // Made with 256 bytes in the description, four bytes of initial data and no flags.
    GfxBuffer* buffer = m_Device->CreateBuffer(desc, data, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetDesc().size, 256u);
    EXPECT_EQ(m_Device->GetTotalBufferCount(), 1u);
    // The buffer has no memory, so there is nothing to write into and the call returns null.
    EXPECT_EQ(m_Device->BeginBufferWrite(buffer, 0, 16), nullptr);
    m_Device->DeleteBuffer(buffer);
    EXPECT_EQ(m_Device->GetTotalBufferCount(), 0u);

    // Its dynamic vertex buffer therefore gives no chunk, and keeps no buffer either.
    DynamicVBOChunkHandle chunk;
    // Asks for 10 vertices of 16 bytes; the request fails, leaves vertexData null and creates no
    // buffer.
    EXPECT_FALSE(m_Device->GetDynamicVBO().GetChunk(16, 10, 0, kPrimitiveTriangles, &chunk));
    EXPECT_EQ(chunk.vertexData, nullptr);
    EXPECT_EQ(m_Device->GetTotalBufferCount(), 0u);
}

TEST_F(NullDeviceTest, RenderTexturesGetSurfacesWithoutBackingThatAreNotFailures)
{
    RenderSurfaceHandle color = m_Device->CreateRenderColorSurface(TextureID(3), 128, 128, 1, 1, kTexDim2D,
                                                                   kRTFormatARGB32, 0);
    // Surfaces from this device are not flagged kSurfaceCreateNeverBacked, so callers do not treat
    // them as failed allocations.
    EXPECT_EQ(color.object->flags & kSurfaceCreateNeverBacked, 0u);
    m_Device->DestroyRenderSurface(color);
}

TEST_F(NullDeviceTest, FramesSetTheInsideFlagAndProgramsApplyNothing)
{
    m_Device->BeginFrame();
    EXPECT_TRUE(m_Device->IsInsideFrame());
    m_Device->EndFrame();
    EXPECT_FALSE(m_Device->IsInsideFrame());
    m_Device->SetUserBackfaceMode(true);
    EXPECT_TRUE(m_Device->GetUserBackfaceMode());

    // Any type makes a program that applies nothing; the output is left as it was.
    CreateGpuProgramOutput output;
    // An arbitrary program type with empty source still gives a program object.
    GpuProgram* program = m_Device->CreateGpuProgram(static_cast<ShaderGpuProgramType>(1), dynamic_array<std::uint8_t>(),
                                                     output);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
    // The device does not touch output, so its parameter pointer stays null.
    EXPECT_EQ(output.m_Params, nullptr);
    m_Device->DestroyGpuProgram(program);
    // Destroying null programs and subprograms must be accepted without effect.
    m_Device->DestroyGpuProgram(nullptr);
    m_Device->DestroySubProgram(nullptr);

    // Immediate mode is accepted and discarded: no chunk, no draw, no error without a shader.
    m_Device->ImmediateBegin(kPrimitiveTriangles, kShaderChannelMaskAll);
    m_Device->ImmediateVertex(0, 0, 0);
    m_Device->ImmediateEnd();
}
} // namespace
