/*
 * Tests for the graphics capability record: its defaults, the rendering-path choice in
 * SharedCapsPostInitialize, the GPU support check, the fallback-aware format queries and Metal
 * initialisation. The fixture replaces the system queries (physical and video memory, OS version,
 * active colour space) with lambdas that read the file-level statics, so a test steers a query by
 * assigning a static before it calls into the caps. SetUp saves the real queries and resets the
 * statics. TearDown restores the queries and clears the colour-space hook, the format-fallback
 * hook, the Metal device and its provider, so no test's setup reaches the next test.
 */
#include "runtime/gfxdevice/GraphicsCaps.h"

#include "platform/metal/MTLDevice.h"
#include "platform/metal/MetalDevices.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/math/ColorSpaceConversion.h"

#include <gtest/gtest.h>

namespace
{
// Values the replaced system queries return. SetUp resets all of them except s_CapsChanges before
// each test.
int s_MemoryMB = 0;
int s_OSVersion = 101200;
int s_VideoMemoryMB = 0;
// Incremented by CountCapsChange and never reset, so a test compares it with a value it reads just
// before the call.
int s_CapsChanges = 0;
ColorSpace s_ColorSpace = kGammaColorSpace;

class GraphicsCapsTest : public gfxtest::GfxDeviceTest
{
protected:
    void SetUp() override
    {
        gfxtest::GfxDeviceTest::SetUp();
        GraphicsCapsSystemQueries& queries = GetGraphicsCapsSystemQueries();
        // Copied before the lambdas below overwrite the queries, so TearDown can put the real ones
        // back.
        m_SavedQueries = queries;
        queries.physicalMemoryMB = [] { return s_MemoryMB; };
        queries.operatingSystemNumeric = [] { return s_OSVersion; };
        // The device name argument is ignored, so every device reports the same video memory.
        queries.videoMemoryMB = [](const char*) { return s_VideoMemoryMB; };
        SetActiveColorSpaceQuery([] { return s_ColorSpace; });
        s_MemoryMB = 0;
        s_OSVersion = 101200;
        s_VideoMemoryMB = 0;
        s_ColorSpace = kGammaColorSpace;
    }
    void TearDown() override
    {
        // Every hook that SetUp or a test installs is undone here. The base TearDown runs last,
        // matching SetUp, which runs the base first.
        GetGraphicsCapsSystemQueries() = m_SavedQueries;
        SetActiveColorSpaceQuery(nullptr);
        SetGraphicsFormatFallbackQuery(nullptr);
        // The Metal test points the global device at stack objects that no longer exist once the
        // test ends, so the pointer is cleared here.
        metal::g_Device = nullptr;
        MTLSetDeviceProviderForTests(nullptr);
        gfxtest::GfxDeviceTest::TearDown();
    }
    GraphicsCapsSystemQueries m_SavedQueries;
};

// A device of a given renderer kind as the real device.
class RendererDevice : public GfxDeviceNull
{
public:
    // Only the renderer kind differs from the null device, and that kind decides which branch
    // CheckGPUSupported takes below.
    explicit RendererDevice(GfxDeviceRenderer renderer) : GfxDeviceNull(kMemGfxDevice) { SetRenderer(renderer); }
};

// A default-constructed record, with no device initialisation. The per-format arrays are indexed
// by raw numbers, which pins the table exactly as it is declared.
TEST_F(GraphicsCapsTest, AFreshRecordHoldsTheDefaults)
{
    const GraphicsCaps caps;
    EXPECT_EQ(caps.maxTextureSize, 256);
    EXPECT_EQ(caps.maxMRTs, 1);
    EXPECT_EQ(caps.npotSupport, 0);
    EXPECT_TRUE(caps.rendererString.empty());
    EXPECT_EQ(caps.shaderCaps, 1u);
    EXPECT_EQ(caps.requiredShaderChannels, 4u);
    EXPECT_EQ(caps.videoMemoryMB, 16.0f);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[7] && caps.supportsRenderTextureFormat[9]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[0]);
    EXPECT_TRUE(caps.supportsBlendingOnRenderTextureFormat[11]);
    EXPECT_EQ(caps.colorSampleCountMasks[3], ~std::uint64_t(0));
    EXPECT_EQ(caps.depthSampleCountMasks[2], ~std::uint64_t(0));
    EXPECT_TRUE(caps.hasViewportClear && caps.hasBlendMinMax && caps.has32BitIndexBuffer && caps.hasShadows);
    EXPECT_FALSE(caps.hasSRGBReadWrite || caps.metal.isApple || caps.hasPrePassRenderLoop);
    EXPECT_EQ(caps.skyboxDepthScale, 1.0f);
    EXPECT_EQ(caps.maxTextureArraySlices, 1);
}

// Listener on graphicsCapsChanged that counts how often SharedCapsPostInitialize sends its notice.
void CountCapsChange()
{
    ++s_CapsChanges;
}

TEST_F(GraphicsCapsTest, RenderingPathsFollowMemoryTargetsAndShaderBit)
{
    // Each case sets physical memory and the MRT count, and shader bit 7 and the depth render
    // texture are forced on. The cases show 400 MB turning both loops off, 0 and 512 MB turning
    // prepass on, and deferred also needing 4 MRTs rather than 3.
    struct Case
    {
        int memoryMB;
        int mrts;
        bool prepass, deferred;
    } cases[] = {{400, 4, false, false}, {0, 4, true, true}, {512, 4, true, true}, {512, 3, true, false}};
    GlobalCallbacks::Get().graphicsCapsChanged.Register(CountCapsChange);
    for (const Case& c : cases)
    {
        // The live record is reused from case to case, so each field the decision reads is
        // assigned again every iteration.
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.shaderCaps = 1u << 7;
        caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        caps.maxMRTs = c.mrts;
        s_MemoryMB = c.memoryMB;
        // Read right before the call, so the expectation holds whatever earlier tests left in the
        // counter.
        const int before = s_CapsChanges;
        caps.SharedCapsPostInitialize();
        EXPECT_EQ(caps.hasPrePassRenderLoop, c.prepass) << c.memoryMB;
        EXPECT_EQ(caps.hasDeferredRenderLoop, c.deferred) << c.memoryMB << " " << c.mrts;
        EXPECT_EQ(s_CapsChanges, before + 1) << "the listeners hear of it";
    }
    // Unregistered first, so the final call below is not counted.
    GlobalCallbacks::Get().graphicsCapsChanged.Unregister(CountCapsChange);
    // With shaderCaps cleared, bit 7 is missing and prepass is refused, although the last case's
    // 512 MB and depth format are still in place.
    GetGraphicsCaps().shaderCaps = 0;
    GetGraphicsCaps().SharedCapsPostInitialize();
    EXPECT_FALSE(GetGraphicsCaps().hasPrePassRenderLoop) << "without the shader bit";
}

TEST_F(GraphicsCapsTest, TheGPUCheckRefusesLinearWithoutSRGBThenOldOpenGL)
{
    // All checks run in order on one record. With no real device set the check passes, and each
    // renderer below shows which failure is reported first.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.rendererString = "Test GPU";
    EXPECT_TRUE(caps.CheckGPUSupported().empty()) << "no device counts as the null device";

    RendererDevice core(kGfxRendererOpenGLCore);
    SetRealGfxDevice(&core);
    // Linear rendering without sRGB read/write is reported before the version. The first call
    // fails on sRGB, and once sRGB is set the 3.1 version fails against 3.2.
    s_ColorSpace = kLinearColorSpace;
    caps.gles.majorVersion = 3;
    caps.gles.minorVersion = 1;
    EXPECT_STREQ(caps.CheckGPUSupported().c_str(), "Your GPU (Test GPU) or driver doesn't support linear rendering");
    caps.hasSRGBReadWrite = true;
    EXPECT_STREQ(caps.CheckGPUSupported().c_str(),
                 "OpenGL 3.2 is required. Your GPU (Test GPU) or OpenGL drivers only supports OpenGL 3.1");
    caps.gles.minorVersion = 2;
    EXPECT_TRUE(caps.CheckGPUSupported().empty());

    RendererDevice es(kGfxRendererOpenGLES3x);
    SetRealGfxDevice(&es);
    // For ES the feature level is checked. Level ES3 with version 0.0 fails outright, while level
    // ES31 with major version 3 and minor 0 reports the 3.1 requirement.
    caps.gles.featureLevel = kCapsGLLevelES3;
    caps.gles.majorVersion = caps.gles.minorVersion = 0;
    EXPECT_STREQ(caps.CheckGPUSupported().c_str(), "Your GPU (Test GPU) or driver doesn't support OpenGL ES 3");
    caps.gles.featureLevel = kCapsGLLevelES31;
    caps.gles.majorVersion = 3;
    EXPECT_STREQ(caps.CheckGPUSupported().c_str(),
                 "OpenGL ES 3.1 is required. Your GPU (Test GPU) or OpenGL ES drivers only supports OpenGL 3.0");

    RendererDevice null(kGfxRendererNull);
    SetRealGfxDevice(&null);
    // Linear is still active and sRGB is now off, yet the null renderer still passes.
    caps.hasSRGBReadWrite = false;
    EXPECT_TRUE(caps.CheckGPUSupported().empty()) << "the null device draws nothing in any colour space";
    // Detaches the last stack device before it goes out of scope.
    SetRealGfxDevice(nullptr);
}

// Installed as the format-fallback query. Each format maps to the next one to try, and format 0
// ends the chain.
GraphicsFormat TestChain(GraphicsFormat format)
{
    // 5 -> 6 -> 7 -> none; 9 -> 10 -> 9 (a cycle).
    switch (static_cast<int>(format))
    {
    case 5: return static_cast<GraphicsFormat>(6);
    case 6: return static_cast<GraphicsFormat>(7);
    case 9: return static_cast<GraphicsFormat>(10);
    case 10: return static_cast<GraphicsFormat>(9);
    default: return static_cast<GraphicsFormat>(0);
    }
}

TEST_F(GraphicsCapsTest, FormatTestsWalkTheFallBackChainOnlyWhenAsked)
{
    SetGraphicsFormatFallbackQuery(TestChain);
    GraphicsCaps& caps = GetGraphicsCaps();
    // Only format 7 gets usage bits. Render1x shifted left by two marks a single sample count:
    // below, count 2 passes through the fallback while counts 1 and 4 fail.
    caps.formatCaps[7] = kFormatUsageSample | kFormatUsageBlend | (kFormatUsageRender1x << 2);
    const GraphicsFormat f0 = static_cast<GraphicsFormat>(0), f5 = static_cast<GraphicsFormat>(5),
                         f7 = static_cast<GraphicsFormat>(7), f9 = static_cast<GraphicsFormat>(9);
    // Format 0 returns itself, and 5 walks through 6 to 7, the first format in its chain with a
    // sampled bit.
    EXPECT_EQ(GetFallbackSampledFormat(f0), f0);
    EXPECT_EQ(GetFallbackSampledFormat(f5), f7);
    EXPECT_EQ(GetFallbackSampledFormat(f9), f0) << "a cycle ends with none";
    EXPECT_EQ(GetFallbackSampledFormat(static_cast<GraphicsFormat>(500)), f0) << "outside the table";
    // A FormatSupport value that is neither Exact nor WithFallback.
    const FormatSupport other = static_cast<FormatSupport>(2);
    EXPECT_FALSE(HasSampledTexture(f5, kFormatSupportExact));
    EXPECT_TRUE(HasSampledTexture(f5, kFormatSupportWithFallback));
    EXPECT_FALSE(HasSampledTexture(f5, other)) << "other values test the format itself";
    EXPECT_TRUE(HasRenderTexture(f5, 2, kFormatSupportWithFallback));
    EXPECT_FALSE(HasRenderTexture(f5, 1, kFormatSupportWithFallback));
    EXPECT_FALSE(HasRenderTexture(f7, 4, kFormatSupportExact));
    EXPECT_TRUE(HasBlendedRenderTexture(f7, kFormatSupportExact));
    // Format 7 has no load/store bit, so even the fallback walk fails.
    EXPECT_FALSE(HasLoadStoreTexture(f5, kFormatSupportWithFallback));
    EXPECT_FALSE(HasSampledTexture(f0, kFormatSupportWithFallback));
}

TEST_F(GraphicsCapsTest, MetalCapsFollowTheDeviceItsNameAndTheSystem)
{
    // The provider tells the Metal layer which protocol methods exist. Listing the texture-view
    // selector is what makes hasTextureViews true below.
    MTLDeviceProvider provider;
    provider.protocolMethods.push_back({core::string("MTLTexture"),
                                        core::string("newTextureViewWithPixelFormat:textureType:levels:slices:")});
    MTLSetDeviceProviderForTests(&provider);

    // The name drives the vendor flags: "Intel" in the name sets isIntel and leaves the NVIDIA,
    // AMD and Apple flags off.
    MTLDevice intel(core::string("Intel Iris Pro Graphics"), true, false, (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8),
                    true);
    dynamic_array<std::uint32_t> featureSets;
    featureSets.push_back(10001);
    // The last argument, 1073741824 bytes, comes back as 1024 MB in videoMemoryMB.
    intel.SetFeatureQueries(featureSets, true, 1073741824ull);
    metal::g_Device = &intel;
    // Reset before InitMetal so fields set by earlier tests do not carry over into the
    // expectations.
    ResetGraphicsCaps();
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.InitMetal();
    EXPECT_STREQ(caps.rendererString.c_str(), "Intel Iris Pro Graphics");
    EXPECT_STREQ(caps.vendorString.c_str(), "Apple");
    EXPECT_STREQ(caps.fixedVersionString.c_str(), "Metal");
    EXPECT_TRUE(caps.metal.isIntel);
    EXPECT_FALSE(caps.metal.isNVIDIA || caps.metal.isAMD || caps.metal.isApple);
    EXPECT_FALSE(caps.has32BitIndexBuffer);
    EXPECT_EQ(caps.videoMemoryMB, 1024.0f);
    EXPECT_EQ(caps.shaderCaps, 0x20EFF7u);
    EXPECT_EQ(caps.requiredShaderChannels, 0x86u);
    EXPECT_EQ(caps.colorSampleCountMasks[0], 0x116u);
    EXPECT_EQ(caps.colorSampleCountMasksAlt[27], 0x116u);
    EXPECT_EQ(caps.depthSampleCountMasks[2], 0x116u);
    EXPECT_TRUE(caps.metal.hasStoreAndResolve && caps.metal.hasDeferredStoreActions);
    EXPECT_TRUE(caps.metal.hasTextureViews);
    EXPECT_FALSE(caps.metal.hasVertexBufferOffset);
    EXPECT_EQ(caps.copyTextureSupport, 0x1Fu);
    EXPECT_FALSE(caps.metal.keepComputePipelines);
    EXPECT_TRUE(caps.supportsTextureFormat[10] && caps.supportsTextureFormat[63]);
    EXPECT_FALSE(caps.supportsTextureFormat[13] || caps.supportsTextureFormat[28] || caps.supportsTextureFormat[65]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[0] && caps.supportsRenderTextureFormat[25]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[4] || caps.supportsRenderTextureFormat[20] ||
                 caps.supportsRenderTextureFormat[26]);
    EXPECT_FALSE(caps.supportsBlendingOnRenderTextureFormat[24]);
    EXPECT_TRUE(caps.supportsBlendingOnRenderTextureFormat[0]);
    // Expected dimension masks, one per vertex format in enum order.
    const std::uint32_t dimensions[kVertexFormatCount] = {15, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 15};
    for (int i = 0; i < kVertexFormatCount; ++i)
        EXPECT_EQ(caps.vertexFormatDimensions[i], dimensions[i]) << i;
    EXPECT_TRUE(caps.hasSRGBReadWrite);
    EXPECT_TRUE(caps.CheckGPUSupported().empty());

    // On 10.11, an NVIDIA device without the working-set query falls back on the system's figure.
    s_OSVersion = 101100;
    // This system figure is taken because the device below passes false and 0 for the working-set
    // query.
    s_VideoMemoryMB = 2048;
    MTLDevice nvidia(core::string("NVIDIA GeForce GT 750M"), false, false, (1u << 1) | (1u << 4), true);
    nvidia.SetFeatureQueries(featureSets, false, 0);
    metal::g_Device = &nvidia;
    ResetGraphicsCaps();
    caps.InitMetal();
    EXPECT_TRUE(caps.metal.isNVIDIA);
    EXPECT_TRUE(caps.metal.keepComputePipelines);
    EXPECT_EQ(caps.copyTextureSupport, 0u);
    EXPECT_TRUE(caps.has32BitIndexBuffer);
    EXPECT_FALSE(caps.metal.hasStoreAndResolve) << "second generation needs 10.12";
    EXPECT_EQ(caps.videoMemoryMB, 2048.0f);
    EXPECT_EQ(caps.colorSampleCountMasks[5], 0x12u);
}
} // namespace
