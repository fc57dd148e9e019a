// The capability probe against what Mesa reports, with its clamps, the clamped probe, the
// version-string rules and the format-usage masks.
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/tests/GLTestContext.h"
#include "runtime/gfxdevice/opengles/tests/ScopedArgv.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

TEST(CapsProbeGLES, VersionStrings)
{
    struct Case
    {
        const char* version;
        int es;
        const char* driver;
        const char* fixed;
    };
    // Traced from the table: an "OpenGL ES x.y" prefix gives the ES major and leaves the rest,
    // spacing kept, as the driver text; without that prefix the driver text is "n/a" and "OpenGL "
    // is put in front unless already there, so empty and null both become "OpenGL ".
    const Case cases[] = {
        {"OpenGL ES 3.0 Mesa 22.3 (git abc)", 3, "Mesa 22.3 (git abc)", "OpenGL ES 3.0 Mesa 22.3 (git abc)"},
        {"OpenGL ES 2.0", 2, "n/a", "OpenGL ES 2.0"},
        {"4.1 NVIDIA 450.1", 0, "n/a", "OpenGL 4.1 NVIDIA 450.1"},
        {"OpenGL  ES   3.2  driver  text", 3, "driver  text", "OpenGL  ES   3.2  driver  text"},
        {"", 0, "n/a", "OpenGL "},
        {nullptr, 0, "n/a", "OpenGL "},
        {"OpenGL 4.5", 0, "n/a", "OpenGL 4.5"},
    };
    for (const Case& c : cases)
    {
        const gles::VersionStringInfo info = gles::ParseVersionString(c.version);
        EXPECT_EQ(info.esMajorVersion, c.es) << (c.version ? c.version : "(null)");
        EXPECT_EQ(info.driverVersion, core::string(c.driver)) << (c.version ? c.version : "(null)");
        EXPECT_EQ(info.fixedVersion, core::string(c.fixed)) << (c.version ? c.version : "(null)");
    }
    // Among these three calls, only the ES2 level together with the Mali-400 renderer counts as an
    // ES 2.0-only GPU.
    EXPECT_TRUE(gles::IsOpenGLES2OnlyGPU(kGfxLevelES2, "ARM Mali-400 MP"));
    EXPECT_FALSE(gles::IsOpenGLES2OnlyGPU(kGfxLevelES3, "ARM Mali-400 MP"));
    EXPECT_FALSE(gles::IsOpenGLES2OnlyGPU(kGfxLevelES2, "Mali-T880"));
}

using CapsProbe = GLTest;

// Compares the probe's record with the same limits read directly from the live context, each
// clamped where the probe clamps it.
TEST_F(CapsProbe, LimitsAreWhatTheDriverReportsWithinTheirClamps)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCapsGLES& gles = caps.gles;
    ApiGLES& api = *m_Api;
    auto limit = [&](GLenum name) { return api.Get(name); };
    EXPECT_EQ(g_GraphicsCapsGLES, &gles);
    EXPECT_EQ(gles.featureLevel, m_Level);
    EXPECT_EQ(gles.majorVersion, limit(GL_MAJOR_VERSION));
    EXPECT_EQ(gles.minorVersion, limit(GL_MINOR_VERSION));
    // Each count is the driver's value capped; a driver reporting 16 attributes would give 15,
    // while one reporting 8 colour attachments keeps 8.
    EXPECT_EQ(gles.maxAttributes, std::min(limit(GL_MAX_VERTEX_ATTRIBS), 15));
    EXPECT_EQ(caps.maxTexUnits, std::min(limit(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32));
    EXPECT_EQ(caps.maxMRTs, std::min(limit(GL_MAX_COLOR_ATTACHMENTS), 8));
    EXPECT_EQ(gles.maxUniformBufferBindings, std::min(limit(GL_MAX_UNIFORM_BUFFER_BINDINGS), 64));
    EXPECT_EQ(gles.maxShaderStorageBufferBindings, std::min(limit(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 24));
    EXPECT_EQ(gles.maxAtomicCounterBufferBindings, std::min(limit(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), 8));
    EXPECT_EQ(gles.maxTransformFeedbackBufferBindings, std::min(limit(GL_MAX_TRANSFORM_FEEDBACK_BUFFERS), 4));
    EXPECT_EQ(gles.maxUniformBlockSize, limit(GL_MAX_UNIFORM_BLOCK_SIZE));
    EXPECT_EQ(caps.maxConstantBufferSize, gles.maxUniformBlockSize);
    EXPECT_EQ(caps.maxTextureSize, limit(GL_MAX_TEXTURE_SIZE));
    EXPECT_EQ(caps.maxCubeMapSize, limit(GL_MAX_CUBE_MAP_TEXTURE_SIZE));
    EXPECT_EQ(caps.maxRenderTextureSize, limit(GL_MAX_RENDERBUFFER_SIZE));
    EXPECT_EQ(caps.maxTextureArraySlices, limit(GL_MAX_ARRAY_TEXTURE_LAYERS));
    EXPECT_EQ(caps.maxAnisoLevel, limit(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT));
    EXPECT_EQ(gles.maxSamples, limit(GL_MAX_SAMPLES));
    // Random-write slots are image units, capped by the SSBO binding count, which is itself
    // already capped at 24.
    EXPECT_EQ(caps.maxRandomWrites, std::min(limit(GL_MAX_IMAGE_UNITS), gles.maxShaderStorageBufferBindings));
    EXPECT_EQ(caps.rendererString, core::string(reinterpret_cast<const char*>(api.glGetString(GL_RENDERER))));
    EXPECT_EQ(caps.vendorString, core::string(reinterpret_cast<const char*>(api.glGetString(GL_VENDOR))));
    EXPECT_EQ(caps.driverVersionString, core::string("n/a"));
    // Mesa's desktop core context has no ES prefix, so, as in the "OpenGL 4.5" case of
    // VersionStrings, the driver text is "n/a" and the ES major is 0.
    EXPECT_EQ(caps.fixedVersionString.find("OpenGL 4.5"), 0u);
    EXPECT_EQ(gles.esMajorVersion, 0);
    EXPECT_EQ(caps.videoMemoryMB, 128.0f) << "no accelerated renderer reports memory";
    EXPECT_EQ(caps.activeTier, 2);
    // Mesa's software rasteriser matches no vendor.
    EXPECT_FALSE(gles.isIntel || gles.isNvidia || gles.isAMD || gles.isMali || gles.isAdreno || gles.isPowerVR);
    // The level's own features and those Mesa lists.
    EXPECT_NE(caps.shaderCaps & gles::kShaderReqCompute, 0u);
    EXPECT_NE(caps.shaderCaps & gles::kShaderReqInstancing, 0u);
    EXPECT_NE(caps.shaderCaps & gles::kShaderReqMRT8, 0u);
    EXPECT_TRUE(gles.hasTextureStorage && gles.hasTextureSwizzle && gles.hasSamplerObjects && gles.hasUniformBuffer);
    EXPECT_TRUE(gles.hasDirectStateAccess);
    EXPECT_EQ(gles.framebufferTarget, static_cast<std::uint32_t>(GL_FRAMEBUFFER));
    EXPECT_EQ(caps.sparseTextures != 0, api.QueryExtension("GL_ARB_sparse_texture"));
    EXPECT_EQ(caps.hasBlendAdvanced, api.QueryExtension("GL_KHR_blend_equation_advanced"));
    EXPECT_EQ(caps.copyTextureSupport, 31u);
    EXPECT_EQ(gles.supportedProgramTypeCount, 3);
    EXPECT_EQ(caps.singlePassStereo, 1);
}

TEST_F(CapsProbe, LogsTheDriverIdentity)
{
    testing::internal::CaptureStdout();
    // InitApi is called again inside the capture so that the probe's identity lines are printed
    // into the captured text.
    InitApi(kGfxLevelCore45);
    const std::string printed = testing::internal::GetCapturedStdout();
    auto has = [&](const std::string& text) { return printed.find(text) != std::string::npos; };
    EXPECT_TRUE(has("Renderer: " + std::string(GetGraphicsCaps().rendererString.c_str())));
    EXPECT_TRUE(has("Vendor:   "));
    EXPECT_TRUE(has("Version:  "));
    EXPECT_TRUE(has("GLES:     0"));
    EXPECT_TRUE(has("GL_ARB_texture_view"));
}

TEST_F(CapsProbe, ClampedProbeIgnoresExtensions)
{
    // The flag stays on the command line for this test's scope, and it must be there before
    // InitApi probes again.
    ScopedArgv argv({"-force-clamped"});
    InitApi(kGfxLevelCore41);
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(m_Level, kGfxLevelCore41);
    EXPECT_TRUE(caps.gles.isClamped);
    EXPECT_EQ(caps.maxAnisoLevel, 1);
    EXPECT_FALSE(caps.hasAnisoFilter);
    EXPECT_EQ(caps.sparseTextures, 0);
    EXPECT_FALSE(caps.hasBlendAdvanced);
    EXPECT_EQ(caps.copyTextureSupport, 0u);
    EXPECT_EQ(caps.shaderCaps & gles::kShaderReqCompute, 0u) << "compute comes only from extensions at level 8";
    EXPECT_NE(caps.shaderCaps & gles::kShaderReqInstancing, 0u) << "level 8 has instancing of its own";
    EXPECT_FALSE(caps.gles.hasTextureStorage);
    EXPECT_TRUE(caps.gles.hasDebugLabel) << "consulted even clamped";
    // S3TC sampling is the desktop level's own; without compute no format is load/store.
    EXPECT_EQ(caps.formatCaps[kFormatRGBA8_UNorm], 26u);
    EXPECT_EQ(caps.formatCaps[kFormatRGB8_UNorm], 26u);
    EXPECT_EQ(caps.formatCaps[94], static_cast<std::uint32_t>(kFormatUsageSample));
}

TEST_F(CapsProbe, FormatUsageMasks)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Short names for the usage bits, so the expected masks below read as unions of them.
    const std::uint32_t S = kFormatUsageSample, LS = kFormatUsageLoadStore, B = kFormatUsageBlend,
                        R = kFormatUsageRender1x;
    EXPECT_EQ(caps.formatCaps[kFormatRGBA8_UNorm], 30u) << "with compute, four 8-bit channels are load/store";
    EXPECT_EQ(caps.formatCaps[kFormatRGB8_UNorm], 26u);
    EXPECT_EQ(caps.formatCaps[kFormatNone], 0u);
    // Float blending is tested by the name "EXT_float_blend", which desktop drivers do not list.
    const bool floatBlend = m_Api->QueryExtension("EXT_float_blend");
    EXPECT_EQ(caps.formatCaps[kFormatRGBA32_SFloat], S | R | LS | (floatBlend ? B : 0u));
    EXPECT_EQ(caps.formatCaps[kFormatRGB32_SFloat], S | R | (floatBlend ? B : 0u));
    // Integer formats are blended and rendered; no row reports multisampled rendering.
    EXPECT_EQ(caps.formatCaps[kFormatR8_UInt] & (B | R), B | R);
    for (int f = 0; f < kGraphicsFormatCount; ++f)
        EXPECT_EQ(caps.formatCaps[f] & 0xE0u, 0u) << f;
    EXPECT_EQ(caps.formatCaps[kFormatRGB10A2_SInt], 0u);
    EXPECT_EQ(caps.formatCaps[140], 0u);
    EXPECT_EQ(caps.formatCaps[141], B | R);
    EXPECT_EQ(caps.formatCaps[144], R);
    EXPECT_EQ(caps.formatCaps[117], S) << "ETC1 through ETC2 at level 12";
    // What the sampled-format arrays of the record derive from the masks.
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatARGB32]);
    EXPECT_TRUE(caps.supportsBlendingOnRenderTextureFormat[kRTFormatARGB32]);
}

// Reached only through RunSelf below with GALLIUM_DRIVER=softpipe set, where the renderer string
// must name softpipe and the level must still reach Core33.
TEST_F(CapsProbe, DISABLED_ChildSoftpipeIsASecondRasteriser)
{
    EXPECT_NE(GetGraphicsCaps().rendererString.find("softpipe"), core::string::npos);
    EXPECT_GE(m_Level, kGfxLevelCore33);
}

TEST(CapsProbeGLES, SoftpipeProbesAndDraws)
{
    std::string reason;
    if (gltest::GetContexts(reason) == nullptr)
        GTEST_SKIP() << reason;
    std::string output;
    // The filter joins patterns with colons, so the softpipe child also runs FormatUsageMasks and
    // every ApiGLESTriangle test.
    const int code = gltest::RunSelf("CapsProbe.DISABLED_ChildSoftpipeIsASecondRasteriser:CapsProbe.FormatUsageMasks:"
                                     "ApiGLESTriangle.*",
                                     {"GALLIUM_DRIVER=softpipe"}, output);
    EXPECT_EQ(code, 0) << output;
    // Any skip in the child would let a missing softpipe context pass, so even one skip fails this
    // test.
    EXPECT_EQ(output.find("SKIPPED ]"), std::string::npos) << output;
}

// ---- A driver of our own: the ES levels and vendor strings Mesa's desktop context cannot show

namespace
{
// The answers the fake GL entry points give; the fixture restores these defaults before every
// test, and tests change single fields before probing.
struct FakeDriver
{
    int major = 3, minor = 0;
    std::string renderer = "Fake Renderer", vendor = "Fake Vendor", version = "OpenGL ES 3.0 fake 1.2";
    // The GL_EXTENSIONS string, while extensionList feeds glGetStringi and, through its size,
    // GL_NUM_EXTENSIONS.
    std::string extensions; // ES 2.0 style: one string
    std::vector<std::string> extensionList;
};
FakeDriver s_Driver;

// Every name not listed answers 0, so any other limit the probe reads comes out as zero; the
// listed ones sit above the probe's caps (32 attributes, 96 units, 200 bindings) to exercise its
// clamps.
void APIENTRY FakeGetIntegerv(GLenum name, GLint* value)
{
    switch (name)
    {
    case GL_MAJOR_VERSION:
        *value = s_Driver.major;
        break;
    case GL_MINOR_VERSION:
        *value = s_Driver.minor;
        break;
    case GL_NUM_EXTENSIONS:
        *value = static_cast<GLint>(s_Driver.extensionList.size());
        break;
    case GL_MAX_VERTEX_ATTRIBS:
        *value = 32;
        break;
    case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS:
        *value = 96;
        break;
    case GL_MAX_COLOR_ATTACHMENTS:
        *value = 4;
        break;
    case GL_MAX_SAMPLES:
        *value = 4;
        break;
    case GL_MAX_UNIFORM_BUFFER_BINDINGS:
        *value = 200;
        break;
    case GL_MAX_TEXTURE_SIZE:
        *value = 4096;
        break;
    default:
        *value = 0;
        break;
    }
}
// Unknown names yield null; the returned pointers stay valid until the matching s_Driver string is
// changed or s_Driver is reset.
const GLubyte* APIENTRY FakeGetString(GLenum name)
{
    const std::string* text = name == GL_RENDERER     ? &s_Driver.renderer
                              : name == GL_VENDOR     ? &s_Driver.vendor
                              : name == GL_VERSION    ? &s_Driver.version
                              : name == GL_EXTENSIONS ? &s_Driver.extensions
                                                      : nullptr;
    return text != nullptr ? reinterpret_cast<const GLubyte*>(text->c_str()) : nullptr;
}
// An index at or past the end of the list yields null.
const GLubyte* APIENTRY FakeGetStringi(GLenum, GLuint index)
{
    return index < s_Driver.extensionList.size()
               ? reinterpret_cast<const GLubyte*>(s_Driver.extensionList[index].c_str())
               : nullptr;
}
// Reports zero range and precision for every shader type and precision, which the ES 2.0 test
// reads as no highp in fragment shaders.
void APIENTRY FakePrecision(GLenum, GLenum, GLint* range, GLint* precision)
{
    range[0] = range[1] = 0;
    *precision = 0;
}

// Runs the real InitCaps over an ApiGLES whose query entry points are the fakes, after clearing
// the caps, and returns the level as InitCaps left it through its reference argument; the probe's
// log is captured and dropped.
GfxDeviceLevelGL Probe(GfxDeviceLevelGL requested)
{
    ResetGraphicsCaps();
    ApiGLES api;
    api.glGetIntegerv = FakeGetIntegerv;
    api.glGetString = FakeGetString;
    api.glGetStringi = FakeGetStringi;
    api.glGetShaderPrecisionFormat = FakePrecision;
    GetGraphicsCaps().gles.featureLevel = requested;
    GfxDeviceLevelGL level = requested;
    testing::internal::CaptureStdout();
    gles::InitCaps(&api, &GetGraphicsCaps(), level);
    testing::internal::GetCapturedStdout();
    return level;
}
} // namespace

// Gives each test fresh fake-driver answers and clears the global caps afterwards, so no probe
// result carries over into the next test.
class CapsProbeFakeDriver : public ::testing::Test
{
protected:
    void SetUp() override { s_Driver = FakeDriver(); }
    void TearDown() override { ResetGraphicsCaps(); }
};

TEST_F(CapsProbeFakeDriver, TheContextVersionLowersTheRequestedLevel)
{
    struct Case
    {
        int major, minor;
        GfxDeviceLevelGL requested, expected;
    };
    // The level only falls to what the context version supports and is never raised: 3.1 asked for
    // Core45 gives Core32, 4.1 asked for Core32 stays Core32, and 9.9 asked for ES2 stays ES2.
    const Case cases[] = {
        {3, 0, kGfxLevelES31, kGfxLevelES3},      {3, 2, kGfxLevelES31AEP, kGfxLevelES31AEP},
        {2, 0, kGfxLevelES3, kGfxLevelES2},       {4, 1, kGfxLevelCore45, kGfxLevelCore41},
        {4, 1, kGfxLevelCore32, kGfxLevelCore32}, {3, 1, kGfxLevelCore45, kGfxLevelCore32},
        {3, 3, kGfxLevelCore45, kGfxLevelCore33}, {4, 6, kGfxLevelCore45, kGfxLevelCore45},
        {9, 9, kGfxLevelES2, kGfxLevelES2},
    };
    for (const Case& c : cases)
    {
        s_Driver.major = c.major;
        s_Driver.minor = c.minor;
        EXPECT_EQ(Probe(c.requested), c.expected) << c.major << "." << c.minor << " asked " << c.requested;
        EXPECT_EQ(GetGraphicsCaps().gles.featureLevel, c.expected);
    }
    // The fake now reports 7, yet majorVersion comes out as 2, so at the ES2 level the value is
    // not taken from GL_MAJOR_VERSION.
    s_Driver.major = 7;
    Probe(kGfxLevelES2);
    EXPECT_EQ(GetGraphicsCaps().gles.majorVersion, 2) << "level 1 does not ask for the version";
}

TEST_F(CapsProbeFakeDriver, VendorsAndTheirQuirks)
{
    s_Driver.renderer = "Adreno (TM) 330";
    // After "OpenGL ES 3.0 ", the rest of this string becomes the driver version, as the check
    // below expects.
    s_Driver.version = "OpenGL ES 3.0 V@100.0 (GIT@abc, Id) (Date:01/01/20)";
    s_Driver.extensionList = {"GL_EXT_color_buffer_float"};
    EXPECT_EQ(Probe(kGfxLevelES3), kGfxLevelES3);
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_TRUE(caps.gles.isAdreno);
    EXPECT_TRUE(caps.gles.invalidateOnDontCareLoad);
    EXPECT_TRUE(caps.gles.hasTiledGPU);
    EXPECT_EQ(caps.gles.esMajorVersion, 3);
    EXPECT_EQ(caps.driverVersionString, core::string("V@100.0 (GIT@abc, Id) (Date:01/01/20)"));
    EXPECT_EQ(caps.activeTier, 1);
    EXPECT_FALSE(caps.hasTimerQuery) << "not trusted on Adreno without a timer extension";
    // Half-float rendering of one and two channels is refused on this family; four stays.
    EXPECT_EQ(caps.formatCaps[kFormatR16_SFloat] & kFormatUsageRender1x, 0u);
    EXPECT_NE(caps.formatCaps[kFormatRGBA16_SFloat] & kFormatUsageRender1x, 0u);
    // The fake's 32 attributes, 96 units and 200 bindings come out as 15, 32 and 64; its 4 colour
    // attachments stay 4, being under the cap of 8.
    EXPECT_EQ(caps.gles.maxAttributes, 15);
    EXPECT_EQ(caps.maxTexUnits, 32);
    EXPECT_EQ(caps.maxMRTs, 4);
    EXPECT_EQ(caps.gles.maxUniformBufferBindings, 64);

    // The driver is reset by hand in mid-test; Probe itself clears the caps before probing again.
    s_Driver = FakeDriver();
    s_Driver.renderer = "AMD Radeon HD 4870";
    s_Driver.major = 3;
    s_Driver.minor = 3;
    Probe(kGfxLevelCore33);
    EXPECT_TRUE(GetGraphicsCaps().gles.isAMD);
    EXPECT_FALSE(GetGraphicsCaps().gles.hasTextureSwizzle);
    EXPECT_EQ(GetGraphicsCaps().formatCaps[117], 0u) << "no ETC on this vendor";
}

TEST_F(CapsProbeFakeDriver, OpenGLES2Rules)
{
    // An ES 2.0 context: extensions come only as the single space-separated string, since
    // extensionList is empty and GL_NUM_EXTENSIONS reads 0.
    s_Driver.renderer = "VideoCore IV HW";
    s_Driver.version = "OpenGL ES 2.0";
    s_Driver.extensions = "GL_OES_texture_npot GL_EXT_sRGB GL_OES_depth24 GL_OES_packed_depth_stencil";
    Probe(kGfxLevelES2);
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(caps.activeTier, 0) << "an ES 2.0-only GPU";
    EXPECT_EQ(caps.npotSupport, 1) << "restricted on VideoCore whatever the driver lists";
    EXPECT_FALSE(caps.gles.hasHighpFragment);
    EXPECT_TRUE(caps.gles.has24BitDepth);
    EXPECT_TRUE(caps.gles.hasPackedDepthStencil);
    EXPECT_EQ(caps.formatCaps[kFormatRGB8_SRGB], 26u) << "sRGB from GL_EXT_sRGB";
    EXPECT_EQ(caps.formatCaps[kFormatR16_UNorm], static_cast<std::uint32_t>(kFormatUsageSample));
    EXPECT_EQ(caps.formatCaps[kFormatR8_UInt], 0u);
    {
        // With the renderer no longer VideoCore, npotSupport stays 1 only because of the clamp;
        // the same driver probed unclamped after this scope gives 2.
        ScopedArgv argv({"-force-clamped"});
        s_Driver.renderer = "Other GPU";
        Probe(kGfxLevelES2);
        EXPECT_EQ(GetGraphicsCaps().npotSupport, 1);
        EXPECT_EQ(GetGraphicsCaps().formatCaps[kFormatRGB8_SRGB], 26u) << "sRGB rows are consulted even clamped";
    }
    Probe(kGfxLevelES2);
    EXPECT_EQ(GetGraphicsCaps().npotSupport, 2);
}

// Both extension sources are empty here: the string is "" and the list has no entries.
TEST_F(CapsProbeFakeDriver, AnEmptyExtensionListIsReported)
{
    s_Driver.major = 4;
    s_Driver.minor = 5;
    // Builds Probe's setup by hand so the captured output can be inspected;
    // glGetShaderPrecisionFormat is not replaced, unlike in Probe.
    ResetGraphicsCaps();
    ApiGLES api;
    api.glGetIntegerv = FakeGetIntegerv;
    api.glGetString = FakeGetString;
    api.glGetStringi = FakeGetStringi;
    GfxDeviceLevelGL level = kGfxLevelCore45;
    GetGraphicsCaps().gles.featureLevel = level;
    testing::internal::CaptureStdout();
    gles::InitCaps(&api, &GetGraphicsCaps(), level);
    // The probe must report the failed extension query in its log but still keep the requested
    // Core45 level.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("glGetString(GL_EXTENSIONS) - failure"), std::string::npos);
    EXPECT_EQ(level, kGfxLevelCore45);
}
