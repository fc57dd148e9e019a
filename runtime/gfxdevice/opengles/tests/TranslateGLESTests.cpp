// The translation tables: format rows by level and capabilities, targets and sampler types,
// vertex types, and formats from outside the tables refused at entry.
#include "runtime/gfxdevice/opengles/TranslateGLES.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// Only texture storage and swizzle vary between callers; the other capabilities are always on, so
// rows gated by them stay the same in every test.
GraphicsCaps MakeCaps(bool storage, bool swizzle)
{
    GraphicsCaps caps;
    caps.gles.hasTextureStorage = storage;
    caps.gles.hasTextureSwizzle = swizzle;
    caps.gles.has24BitDepth = true;
    caps.gles.hasPackedDepthStencil = true;
    caps.gles.hasBlitFramebuffer = true;
    caps.hasSRGBReadWrite = true;
    return caps;
}
} // namespace

// The same formats are translated under a core level with every capability and under ES2 without
// storage or swizzle, and the rows differ.
TEST(TranslateGLES, FormatRowsFollowLevelAndCapabilities)
{
    TranslateGLES translate;
    translate.Init(MakeCaps(true, true), kGfxLevelCore41);
    // At this level the sRGB BGRA format is expected to be uploaded from RGBA data.
    EXPECT_EQ(translate.GetFormatDesc(kFormatBGRA8_SRGB).externalFormat, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(translate.GetFormatDesc(static_cast<GraphicsFormat>(66)).externalFormat, static_cast<GLenum>(GL_RGBA));
    const TranslateGLES::FormatDesc& alpha = translate.GetFormatDesc(kFormatAlpha8_UNorm);
    EXPECT_EQ(alpha.internalFormat, static_cast<GLenum>(GL_R8));
    EXPECT_EQ(alpha.externalFormat, static_cast<GLenum>(GL_RED));
    // Alpha8 is stored as a one-channel red format here and carries only the storage flag.
    EXPECT_EQ(alpha.flags, TranslateGLES::kFormatFlagStorage);
    const TranslateGLES::FormatDesc& rgba = translate.GetFormatDesc(kFormatRGBA8_UNorm);
    EXPECT_EQ(rgba.internalFormat, static_cast<GLenum>(GL_RGBA8));
    EXPECT_EQ(rgba.type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
    EXPECT_EQ(translate.GetFormatDesc(kFormatR16_SFloat).type, static_cast<GLenum>(GL_HALF_FLOAT));
    // These rows are chosen by raw enum value and are checked only for their internal format.
    EXPECT_EQ(translate.GetFormatDesc(static_cast<GraphicsFormat>(89)).internalFormat,
              static_cast<GLenum>(GL_DEPTH24_STENCIL8));
    EXPECT_EQ(translate.GetFormatDesc(static_cast<GraphicsFormat>(94)).internalFormat,
              static_cast<GLenum>(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
    EXPECT_EQ(translate.GetFormatDesc(static_cast<GraphicsFormat>(117)).internalFormat,
              static_cast<GLenum>(GL_COMPRESSED_RGB8_ETC2));
    EXPECT_EQ(translate.GetFormatDesc(static_cast<GraphicsFormat>(139)).internalFormat,
              static_cast<GLenum>(GL_COMPRESSED_RGBA_ASTC_12x12_KHR));
    // kFormatNone gives a zeroed row and is not treated as outside the table.
    EXPECT_EQ(translate.GetFormatDesc(kFormatNone).internalFormat, 0u);

    TranslateGLES es2;
    es2.Init(MakeCaps(false, false), kGfxLevelES2);
    // Without storage or swizzle at ES2, Alpha8 falls back to GL_ALPHA with no flags, and half
    // float uses the OES enum.
    EXPECT_EQ(es2.GetFormatDesc(kFormatAlpha8_UNorm).internalFormat, static_cast<GLenum>(GL_ALPHA));
    EXPECT_EQ(es2.GetFormatDesc(kFormatAlpha8_UNorm).flags, 0u);
    EXPECT_EQ(es2.GetFormatDesc(kFormatRGB8_SRGB).internalFormat, static_cast<GLenum>(GL_SRGB));
    EXPECT_EQ(es2.GetFormatDesc(kFormatRGB8_SRGB).externalFormat, static_cast<GLenum>(GL_SRGB));
    EXPECT_EQ(es2.GetFormatDesc(kFormatR16_SFloat).type, static_cast<GLenum>(GL_HALF_FLOAT_OES));
    EXPECT_EQ(es2.GetFormatDesc(static_cast<GraphicsFormat>(66)).internalFormat, static_cast<GLenum>(GL_BGRA_EXT));
    EXPECT_EQ(es2.GetFormatDesc(static_cast<GraphicsFormat>(117)).internalFormat,
              static_cast<GLenum>(GL_ETC1_RGB8_OES));
    // The read-framebuffer target still translates to GL_READ_FRAMEBUFFER at ES2.
    EXPECT_EQ(es2.FramebufferTarget(gl::kReadFramebuffer), static_cast<GLenum>(GL_READ_FRAMEBUFFER));
}

// An out-of-range graphics or vertex format must log an error naming the value and return 0.
TEST(TranslateGLES, ValuesOutsideTheTablesAreRefused)
{
    TranslateGLES translate;
    translate.Init(MakeCaps(true, true), kGfxLevelCore45);
    // Each log expectation is registered before the lookup that should produce it.
    EXPECT_LOG(kLogTypeError, "graphics format 146 is outside");
    EXPECT_EQ(translate.GetFormatDesc(static_cast<GraphicsFormat>(146)).internalFormat, 0u);
    // A negative value is refused as well, so both ends of the range are checked.
    EXPECT_LOG(kLogTypeError, "graphics format -3 is outside");
    EXPECT_EQ(translate.GetFormatDesc(static_cast<GraphicsFormat>(-3)).internalFormat, 0u);
    EXPECT_LOG(kLogTypeError, "vertex format 13 is outside");
    EXPECT_EQ(translate.GetVertexFormatDesc(13), 0u);
    // An object type, a texture dimension or a target index outside its range is only checked for
    // returning zero.
    EXPECT_EQ(translate.ObjectType(static_cast<gl::ObjectType>(10)), 0u);
    EXPECT_EQ(translate.GetTextureTargetCount(static_cast<TextureDimension>(9)), 0);
    // Index 5 lies past the two 2D targets.
    EXPECT_EQ(translate.GetTextureTarget(kTexDim2D, 5), 0u);
}

TEST(TranslateGLES, VertexAndObjectTypes)
{
    TranslateGLES translate;
    translate.Init(MakeCaps(true, true), kGfxLevelCore45);
    // Vertex descriptors are 64-bit: the GL type sits in the low bits, and for some formats the
    // table sets bits above them, which are checked here as exact values.
    EXPECT_EQ(translate.GetVertexFormatDesc(0), static_cast<std::uint64_t>(GL_FLOAT));
    EXPECT_EQ(translate.GetVertexFormatDesc(2), GL_UNSIGNED_BYTE | (1ull << 33));
    EXPECT_EQ(translate.GetVertexFormatDesc(12), GL_INT | (1ull << 32));
    EXPECT_EQ(translate.ObjectType(gl::kBuffer), static_cast<GLenum>(GL_BUFFER_OBJECT_EXT));
    EXPECT_EQ(translate.ObjectType(gl::kTexture), static_cast<GLenum>(GL_TEXTURE));
}

TEST(TranslateGLES, TextureTargetsAndSamplerTypes)
{
    TranslateGLES translate;
    translate.Init(MakeCaps(true, true), kGfxLevelCore45);
    // Rectangle textures count as a 2D target, which makes 2D's target count two with rectangle at
    // index 1.
    EXPECT_EQ(translate.GetTextureTargetDimension(GL_TEXTURE_RECTANGLE), kTexDim2D);
    EXPECT_EQ(translate.GetTextureTargetCount(kTexDim2D), 2);
    EXPECT_EQ(translate.GetTextureTarget(kTexDim2D, 1), static_cast<GLenum>(GL_TEXTURE_RECTANGLE));
    EXPECT_EQ(translate.GetTextureTarget(kTexDimCube, 0), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(translate.GetTextureTargetDimension(GL_TEXTURE_2D_MULTISAMPLE), kTexDim2D);
    EXPECT_EQ(translate.GetTextureTargetDimension(0x1234), kTexDimUnknown);
    // A target already known under one dimension cannot be registered under another, and the
    // refused call leaves its mapping unchanged.
    EXPECT_FALSE(translate.AddExtendedTextureDefinition(kTexDim3D, GL_TEXTURE_RECTANGLE, GL_SAMPLER_3D));
    EXPECT_EQ(translate.GetTextureTargetDimension(GL_TEXTURE_RECTANGLE), kTexDim2D);
    EXPECT_FALSE(translate.AddExtendedTextureDefinition(kTexDim3D, GL_TEXTURE_EXTERNAL_OES, GL_SAMPLER_2D));
    // Registering a known target under its own dimension succeeds without adding a second entry.
    EXPECT_TRUE(translate.AddExtendedTextureDefinition(kTexDim2D, GL_TEXTURE_RECTANGLE, GL_SAMPLER_2D_RECT));
    EXPECT_EQ(translate.GetTextureTargetCount(kTexDim2D), 2) << "a known target is not added twice";
    // A new target under 2D raises the count to three and makes its sampler type resolve to 2D.
    EXPECT_TRUE(translate.AddExtendedTextureDefinition(kTexDim2D, GL_TEXTURE_EXTERNAL_OES, 0x8D66));
    EXPECT_EQ(translate.GetTextureTargetCount(kTexDim2D), 3);
    EXPECT_EQ(translate.GetTextureSamplerDimension(0x8D66), kTexDim2D);
    EXPECT_EQ(translate.GetTextureSamplerDimension(GL_SAMPLER_CUBE_SHADOW), kTexDimCube);
    // An enum that is not a sampler type gives kTexDimUnknown.
    EXPECT_EQ(translate.GetTextureSamplerDimension(GL_FLOAT), kTexDimUnknown);
    EXPECT_TRUE(translate.GetTextureSamplerIsMultisampled(GL_SAMPLER_2D_MULTISAMPLE));
    EXPECT_FALSE(translate.GetTextureSamplerIsMultisampled(GL_INT_SAMPLER_2D_MULTISAMPLE));
    // With multisampling requested, 2D gives the multisample target, but 3D keeps its plain
    // target.
    EXPECT_EQ(gl::GetTextureTarget(kTexDim2D, true), static_cast<GLenum>(GL_TEXTURE_2D_MULTISAMPLE));
    EXPECT_EQ(gl::GetTextureTarget(kTexDim3D, true), static_cast<GLenum>(GL_TEXTURE_3D));
}

// The reverse lookup from GL internal formats to graphics formats; some expectations are given by
// raw enum value.
TEST(TranslateGLES, FormatsFromGLNames)
{
    EXPECT_EQ(gl::GetGraphicsFormatFromGL(GL_RGBA8), kFormatRGBA8_UNorm);
    EXPECT_EQ(gl::GetGraphicsFormatFromGL(GL_COMPRESSED_SIGNED_RED_RGTC1), kFormatRGBA8_UNorm);
    EXPECT_EQ(gl::GetGraphicsFormatFromGL(GL_ALPHA8), kFormatAlpha8_UNorm);
    EXPECT_EQ(gl::GetGraphicsFormatFromGL(GL_DEPTH24_STENCIL8), static_cast<GraphicsFormat>(89));
    EXPECT_EQ(gl::GetGraphicsFormatFromGL(GL_COMPRESSED_RGBA_ASTC_6x6_KHR), static_cast<GraphicsFormat>(133));
    EXPECT_EQ(gl::GetGraphicsFormatFromGL(GL_ETC1_RGB8_OES), static_cast<GraphicsFormat>(119));
}
