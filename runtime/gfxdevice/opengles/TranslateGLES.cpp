/*
 * Fills per-device translation tables from the capability record and context level and answers
 * look-ups from them. Init runs InitFormats first, then rebuilds and sorts the sampler table and
 * fills the vertex, object and framebuffer tables. Last, it registers the rectangle target through
 * AddExtendedTextureDefinition, which depends on that sorted table. The extended target and
 * sampler vectors stay sorted by GL value because every insertion goes at the lower_bound
 * position, so FindSorted can binary-search them. Built-in targets come from a fixed array indexed
 * by dimension minus 2; targets added later are kept per dimension in m_ExtraTargets.
 */
#include "runtime/gfxdevice/opengles/TranslateGLES.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>

namespace
{
// Highest dimension with a built-in target. Dimensions from kTexDim2D to this one index
// kBuiltinTargets and m_ExtraTargets as dimension - 2, and GetTextureTargetDimension maps entry i
// back as i + 2.
constexpr TextureDimension kTexDimBuffer = static_cast<TextureDimension>(7);
constexpr GLenum kBuiltinTargets[6] = {
    GL_TEXTURE_2D,    GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY,
    GL_TEXTURE_BUFFER};

bool IsTableDimension(TextureDimension d)
{
    return d >= kTexDim2D && d <= kTexDimBuffer;
}

// Binary search by GL value over a vector of pairs that must already be sorted by first. It
// returns the insertion point, so callers compare the key themselves before treating it as a hit.
template <class Pairs> auto FindSorted(Pairs& pairs, GLenum key)
{
    return std::lower_bound(pairs.begin(), pairs.end(), key,
                            [](const auto& entry, GLenum k) { return entry.first < k; });
}
} // namespace

namespace gl
{
GLenum GetTextureTarget(TextureDimension dimension, bool multisampled)
{
    // The multisampled flag only changes 2D; for every other dimension it is ignored. Outside the
    // table range the result is 0.
    if (dimension == kTexDim2D && multisampled)
        return GL_TEXTURE_2D_MULTISAMPLE;
    return IsTableDimension(dimension) ? kBuiltinTargets[dimension - 2] : 0;
}

GraphicsFormat GetGraphicsFormatFromGL(GLenum internal)
{
    struct Entry
    {
        GLenum gl;
        int format;
    };
    // Several GL values map to the same format, for example GL_ALPHA and GL_ALPHA8, so this is
    // one-way; the scan returns the first match.
    static const Entry kMapping[] = {
        {GL_ALPHA, 61},
        {GL_ALPHA8, 61},
        {GL_ALPHA16, 62},
        {GL_RGB8, 7},
        {GL_RGB16, 23},
        {GL_RGBA4, 55},
        {GL_RGB5_A1, 54},
        {GL_RGB10_A2, 56},
        {GL_RGBA16, 24},
        {GL_DEPTH_COMPONENT16, 87},
        {GL_DEPTH_COMPONENT16_NONLINEAR_NV, 87},
        {GL_DEPTH_COMPONENT24, 88},
        {GL_R8, 5},
        {GL_R16, 21},
        {GL_RG8, 6},
        {GL_RG16, 22},
        {GL_R16F, 45},
        {GL_R32F, 49},
        {GL_RG16F, 46},
        {GL_RG32F, 50},
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 94},
        {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 96},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 98},
        {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 116},
        {GL_RGBA32F, 52},
        {GL_RGB32F, 51},
        {GL_RGBA16F, 48},
        {GL_RGB16F, 47},
        {GL_DEPTH24_STENCIL8, 89},
        {GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT, 107},
        {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 108},
        {GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT, 109},
        {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 110},
        {GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT, 111},
        {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 112},
        {GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT, 113},
        {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 114},
        {GL_R11F_G11F_B10F, 60},
        {GL_RGB9_E5, 59},
        {GL_SRGB8, 3},
        {GL_SRGB_ALPHA, 4},
        {GL_SRGB8_ALPHA8, 4},
        {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 93},
        {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 95},
        {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 97},
        {GL_ATC_RGB_AMD, 115},
        {GL_RGB565, 53},
        {GL_ETC1_RGB8_OES, 119},
        {GL_COMPRESSED_RGB8_ETC2, 119},
        {GL_COMPRESSED_RED_RGTC1, 99},
        {GL_COMPRESSED_RG_RGTC2, 101},
        {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 103},
        {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 104},
        {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 105},
        {GL_COMPRESSED_RGBA_BPTC_UNORM, 106},
        {GL_COMPRESSED_R11_EAC, 124},
        {GL_COMPRESSED_SIGNED_R11_EAC, 125},
        {GL_COMPRESSED_RG11_EAC, 126},
        {GL_COMPRESSED_SIGNED_RG11_EAC, 127},
        {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 121},
        {GL_COMPRESSED_RGBA8_ETC2_EAC, 123},
        {GL_BGRA8_EXT, 66},
        {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 128},
        {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 129},
        {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR, 130},
        {GL_COMPRESSED_RGBA_ASTC_5x5_KHR, 131},
        {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR, 132},
        {GL_COMPRESSED_RGBA_ASTC_6x6_KHR, 133},
        {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, 134},
        {GL_COMPRESSED_RGBA_ASTC_8x8_KHR, 135},
        {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR, 136},
        {GL_COMPRESSED_RGBA_ASTC_10x10_KHR, 137},
        {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, 138},
        {GL_COMPRESSED_RGBA_ASTC_12x12_KHR, 139},
    };
    for (const Entry& e : kMapping)
        if (e.gl == internal)
            return static_cast<GraphicsFormat>(e.format);
    // An internal format not in the list yields kFormatRGBA8_UNorm rather than an error.
    return kFormatRGBA8_UNorm;
}
} // namespace gl

void TranslateGLES::Init(const GraphicsCaps& caps, GfxDeviceLevelGL level)
{
    InitFormats(caps, level);

    // Clearing first lets Init run again on the same object without duplicating sampler or
    // extended-target entries.
    m_SamplerTypes.clear();
    m_ExtendedTargets.clear();
    for (std::vector<GLenum>& extra : m_ExtraTargets)
        extra.clear();
    const std::pair<GLenum, int> samplers[] = {
        {GL_SAMPLER_2D, 2},
        {GL_SAMPLER_2D_SHADOW, 2},
        {GL_SAMPLER_2D_MULTISAMPLE, 2},
        {GL_INT_SAMPLER_2D, 2},
        {GL_INT_SAMPLER_2D_MULTISAMPLE, 2},
        {GL_UNSIGNED_INT_SAMPLER_2D, 2},
        {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, 2},
        {GL_SAMPLER_3D, 3},
        {GL_INT_SAMPLER_3D, 3},
        {GL_UNSIGNED_INT_SAMPLER_3D, 3},
        {GL_SAMPLER_CUBE, 4},
        {GL_SAMPLER_CUBE_SHADOW, 4},
        {GL_INT_SAMPLER_CUBE, 4},
        {GL_UNSIGNED_INT_SAMPLER_CUBE, 4},
        {GL_SAMPLER_2D_ARRAY, 5},
        {GL_SAMPLER_CUBE_MAP_ARRAY, 6},
        {GL_SAMPLER_BUFFER, 7},
        {GL_INT_SAMPLER_BUFFER, 7},
        {GL_UNSIGNED_INT_SAMPLER_BUFFER, 7},
    };
    for (const auto& s : samplers)
        m_SamplerTypes.emplace_back(s.first, static_cast<TextureDimension>(s.second));
    // FindSorted needs this order; pairs sort by sampler type first.
    std::sort(m_SamplerTypes.begin(), m_SamplerTypes.end());

    const bool level1 = level == kGfxLevelES2;
    // Entries follow the vertex format index order. On ES2, half floats use the OES enum. The two
    // leading unsigned-byte normalized entries map to the same GL type.
    const std::pair<GLenum, std::uint32_t> vertexTypes[kVertexFormatCount] = {
        {GL_FLOAT, 0},
        {level1 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT, 0},
        {GL_UNSIGNED_BYTE, kVertexFlagNormalized},
        {GL_UNSIGNED_BYTE, kVertexFlagNormalized},
        {GL_BYTE, kVertexFlagNormalized},
        {GL_UNSIGNED_SHORT, kVertexFlagNormalized},
        {GL_SHORT, kVertexFlagNormalized},
        {GL_UNSIGNED_BYTE, kVertexFlagInteger},
        {GL_BYTE, kVertexFlagInteger},
        {GL_UNSIGNED_SHORT, kVertexFlagInteger},
        {GL_SHORT, kVertexFlagInteger},
        {GL_UNSIGNED_INT, kVertexFlagInteger},
        {GL_INT, kVertexFlagInteger},
    };
    for (int i = 0; i < kVertexFormatCount; ++i)
        m_VertexTypes[i] = {vertexTypes[i].first, vertexTypes[i].second};

    // With KHR debug output the core object names are used, otherwise the EXT label names. The
    // kinds from transform feedback on have one name either way.
    const bool khr = caps.gles.hasDebugOutput;
    m_ObjectTypes[gl::kBuffer] = khr ? GL_BUFFER : GL_BUFFER_OBJECT_EXT;
    m_ObjectTypes[gl::kShader] = khr ? GL_SHADER : GL_SHADER_OBJECT_EXT;
    m_ObjectTypes[gl::kProgram] = khr ? GL_PROGRAM : GL_PROGRAM_OBJECT_EXT;
    m_ObjectTypes[gl::kVertexArray] = khr ? GL_VERTEX_ARRAY : GL_VERTEX_ARRAY_OBJECT_EXT;
    m_ObjectTypes[gl::kQuery] = khr ? GL_QUERY : GL_QUERY_OBJECT_EXT;
    m_ObjectTypes[gl::kTransformFeedback] = GL_TRANSFORM_FEEDBACK;
    m_ObjectTypes[gl::kSampler] = GL_SAMPLER;
    m_ObjectTypes[gl::kTexture] = GL_TEXTURE;
    m_ObjectTypes[gl::kRenderbuffer] = GL_RENDERBUFFER;
    m_ObjectTypes[gl::kFramebuffer] = GL_FRAMEBUFFER;

    // Separate read and draw framebuffers come with framebuffer blits.
    const bool separate = caps.gles.hasBlitFramebuffer;
    // FramebufferTarget reads these two slots with target & 1.
    m_FramebufferTargets[gl::kDrawFramebuffer] = separate ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    m_FramebufferTargets[gl::kReadFramebuffer] = separate ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;

    // Runs after the sampler sort because AddExtendedTextureDefinition binary-searches and inserts
    // into that table; it adds the rectangle target as an extra 2D target.
    AddExtendedTextureDefinition(kTexDim2D, GL_TEXTURE_RECTANGLE, GL_SAMPLER_2D_RECT);
}

void TranslateGLES::InitFormats(const GraphicsCaps& caps, GfxDeviceLevelGL level)
{
    const bool level1 = level == kGfxLevelES2;
    const bool storage = caps.gles.hasTextureStorage;
    const bool swizzle = caps.gles.hasTextureSwizzle;
    const bool srgb = caps.hasSRGBReadWrite;
    // Every entry written through row carries the storage flag when the device has texture
    // storage.
    const std::uint32_t flag = storage ? kFormatFlagStorage : 0;
    const GLenum UB = GL_UNSIGNED_BYTE, US = GL_UNSIGNED_SHORT;
    const GLenum half = level1 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
    auto row = [&](int i, GLenum internal, GLenum external, GLenum type) {
        m_Formats[i] = {internal, external, type, flag};
    };
    // Entries not written below stay all zero, among them 0, 58, 78 to 83 and 140, so
    // GetFormatDesc returns zero GL values for them.
    for (FormatDesc& f : m_Formats)
        f = FormatDesc();

    row(1, GL_SR8_EXT, GL_RED, UB);
    row(2, GL_SRG8_EXT, GL_RG, UB);
    // ES2 without texture storage uses the unsized sRGB internal formats. Its external format is
    // GL_SRGB or GL_SRGB_ALPHA only when sRGB read-write is also supported, otherwise plain RGB or
    // RGBA.
    const bool oldSRGB = level1 && !storage;
    const FormatDesc srgb3 = {oldSRGB ? GLenum(GL_SRGB) : GLenum(GL_SRGB8),
                              oldSRGB && srgb ? GLenum(GL_SRGB) : GLenum(GL_RGB), UB, flag};
    const FormatDesc srgb4 = {oldSRGB ? GLenum(GL_SRGB_ALPHA) : GLenum(GL_SRGB8_ALPHA8),
                              oldSRGB && srgb ? GLenum(GL_SRGB_ALPHA) : GLenum(GL_RGBA), UB, flag};
    m_Formats[3] = srgb3;
    m_Formats[4] = srgb4;
    const GLenum color[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
    const GLenum integer[4] = {GL_RED_INTEGER, GL_RG_INTEGER, GL_RGB_INTEGER, GL_RGBA_INTEGER};
    // Writes four consecutive rows for the R, RG, RGB and RGBA variants, pairing each internal
    // format with the external format at the same position; block(5, ...) fills rows 5 to 8.
    auto block = [&](int first, std::initializer_list<GLenum> internals, const GLenum* externals, GLenum type)
    {
        int i = 0;
        for (GLenum internal : internals)
        {
            row(first + i, internal, externals[i], type);
            ++i;
        }
    };
    block(5, {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8}, color, UB);
    block(9, {GL_R8_SNORM, GL_RG8_SNORM, GL_RGB8_SNORM, GL_RGBA8_SNORM}, color, GL_BYTE);
    block(13, {GL_R8UI, GL_RG8UI, GL_RGB8UI, GL_RGBA8UI}, integer, UB);
    block(17, {GL_R8I, GL_RG8I, GL_RGB8I, GL_RGBA8I}, integer, GL_BYTE);
    block(21, {GL_R16, GL_RG16, GL_RGB16, GL_RGBA16}, color, US);
    block(25, {GL_R16_SNORM, GL_RG16_SNORM, GL_RGB16_SNORM, GL_RGBA16_SNORM}, color, GL_SHORT);
    block(29, {GL_R16UI, GL_RG16UI, GL_RGB16UI, GL_RGBA16UI}, integer, US);
    block(33, {GL_R16I, GL_RG16I, GL_RGB16I, GL_RGBA16I}, integer, GL_SHORT);
    block(37, {GL_R32UI, GL_RG32UI, GL_RGB32UI, GL_RGBA32UI}, integer, GL_UNSIGNED_INT);
    block(41, {GL_R32I, GL_RG32I, GL_RGB32I, GL_RGBA32I}, integer, GL_INT);
    block(45, {GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F}, color, half);
    block(49, {GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F}, color, GL_FLOAT);
    row(53, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    row(54, GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
    row(55, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
    row(56, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
    row(57, GL_RGB10_A2UI, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
    row(59, GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV);
    row(60, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV);
    // With swizzle the row holds GL_R8 on the red channel. Without it the row holds GL_ALPHA and a
    // zero flag, so it is not marked for immutable storage.
    if (swizzle)
        row(61, GL_R8, GL_RED, UB);
    else
        m_Formats[61] = {GL_ALPHA, GL_ALPHA, UB, 0};
    row(62, GL_R16, GL_RED, US);
    // Rows 63 and 64 reuse the sRGB rows; 64 then takes RGBA as its external format with swizzle,
    // BGRA without.
    m_Formats[63] = srgb3;
    m_Formats[64] = srgb4;
    m_Formats[64].externalFormat = swizzle ? GL_RGBA : GL_BGRA_EXT;
    row(65, GL_RGB8, GL_RGB, UB);
    // Without swizzle the internal format depends on the level: RGBA8 on desktop GL, the sized
    // BGRA8 enum with storage, and unsized BGRA otherwise.
    if (swizzle)
        row(66, oldSRGB ? GL_RGBA : GL_RGBA8, GL_RGBA, UB);
    else
        row(66, gl::IsLevelDesktop(level) ? GL_RGBA8 : storage ? GL_BGRA8_EXT : GL_BGRA_EXT, GL_BGRA_EXT, UB);
    row(67, GL_RGB8_SNORM, GL_RGB, GL_BYTE);
    row(68, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE);
    row(69, GL_RGB8UI, GL_RGB_INTEGER, UB);
    row(70, GL_RGBA8UI, GL_RGBA_INTEGER, UB);
    row(71, GL_RGB8I, GL_RGB_INTEGER, GL_BYTE);
    row(72, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE);
    // Rows 73 to 77 are copies of rows 53 to 57, flags included.
    for (int i = 0; i < 5; ++i)
        m_Formats[73 + i] = m_Formats[53 + i];
    row(84, srgb3.internalFormat, GL_RGBA, UB);
    row(85, GL_RGBA8, GL_RGBA, UB);
    row(86, GL_RGBA32F, GL_RGBA, GL_FLOAT);
    row(87, caps.gles.hasNVNonLinearDepth ? GL_DEPTH_COMPONENT16_NONLINEAR_NV : GL_DEPTH_COMPONENT16,
        GL_DEPTH_COMPONENT, US);
    // Depth rows fall back in a chain. Without 24-bit depth, 88 copies 87. Without packed
    // depth-stencil, 89 copies 88, whatever it became, so 88 must be set before 89.
    if (caps.gles.has24BitDepth)
        row(88, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    else
        m_Formats[88] = m_Formats[87];
    if (caps.gles.hasPackedDepthStencil)
        row(89, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    else
        m_Formats[89] = m_Formats[88];
    row(90, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    row(91, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV);
    row(92, GL_STENCIL_INDEX8, GL_STENCIL_INDEX, UB);
    // DXT and ETC rows drop the storage flag when the caps rule out immutable storage for DXT;
    // compressed rows have zero external format and type.
    const std::uint32_t dxtFlag = caps.gles.noImmutableStorageForDXT ? 0 : flag;
    const GLenum dxt[6] = {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT,       GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                           GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                           GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
    for (int i = 0; i < 6; ++i)
        m_Formats[93 + i] = {dxt[i], 0, 0, dxtFlag};
    const GLenum rgtcBptc[8] = {GL_COMPRESSED_RED_RGTC1,
                                GL_COMPRESSED_SIGNED_RED_RGTC1,
                                GL_COMPRESSED_RG_RGTC2,
                                GL_COMPRESSED_SIGNED_RG_RGTC2,
                                GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT,
                                GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT,
                                GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM,
                                GL_COMPRESSED_RGBA_BPTC_UNORM};
    for (int i = 0; i < 8; ++i)
        row(99 + i, rgtcBptc[i], 0, 0);
    const GLenum pvrtcAtc[10] = {GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT,
                                 GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG,
                                 GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT,
                                 GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG,
                                 GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT,
                                 GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG,
                                 GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT,
                                 GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG,
                                 GL_ATC_RGB_AMD,
                                 GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD};
    for (int i = 0; i < 10; ++i)
        row(107 + i, pvrtcAtc[i], 0, 0);
    // On ES2 the first ETC row uses the ETC1 enum instead of ETC2.
    const GLenum etc[11] = {level1 ? GLenum(GL_ETC1_RGB8_OES) : GLenum(GL_COMPRESSED_RGB8_ETC2),
                            GL_COMPRESSED_SRGB8_ETC2,
                            GL_COMPRESSED_RGB8_ETC2,
                            GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                            GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                            GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC,
                            GL_COMPRESSED_RGBA8_ETC2_EAC,
                            GL_COMPRESSED_R11_EAC,
                            GL_COMPRESSED_SIGNED_R11_EAC,
                            GL_COMPRESSED_RG11_EAC,
                            GL_COMPRESSED_SIGNED_RG11_EAC};
    for (int i = 0; i < 11; ++i)
        m_Formats[117 + i] = {etc[i], 0, 0, dxtFlag};
    const GLenum astc[12] = {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR,   GL_COMPRESSED_RGBA_ASTC_4x4_KHR,
                             GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR,   GL_COMPRESSED_RGBA_ASTC_5x5_KHR,
                             GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR,   GL_COMPRESSED_RGBA_ASTC_6x6_KHR,
                             GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR,   GL_COMPRESSED_RGBA_ASTC_8x8_KHR,
                             GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR, GL_COMPRESSED_RGBA_ASTC_10x10_KHR,
                             GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, GL_COMPRESSED_RGBA_ASTC_12x12_KHR};
    for (int i = 0; i < 12; ++i)
        row(128 + i, astc[i], 0, 0);
    // Rows 141 to 144 share one RGBA4 description.
    for (int i = 141; i <= 144; ++i)
        row(i, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
}

// All three refusals come before any insertion, so a false return leaves the tables unchanged.
bool TranslateGLES::AddExtendedTextureDefinition(TextureDimension d, GLenum target, GLenum samplerType)
{
    if (!IsTableDimension(d))
        return false;
    auto sampler = FindSorted(m_SamplerTypes, samplerType);
    const bool samplerKnown = sampler != m_SamplerTypes.end() && sampler->first == samplerType;
    if (samplerKnown && sampler->second != d)
        return false;
    // A target already known, built-in or added, must have dimension d too.
    const TextureDimension current = GetTextureTargetDimension(target);
    if (current != kTexDimUnknown && current != d)
        return false;
    // A new sampler goes in at the sorted position found above; nothing before this changed the
    // vector, so the iterator is still valid.
    if (!samplerKnown)
        m_SamplerTypes.insert(sampler, {samplerType, d});
    // A target that already has dimension d, such as a built-in one, is not added twice.
    if (current == d)
        return true;
    // Example: adding GL_TEXTURE_RECTANGLE for 2D puts it in the sorted list and at the end of the
    // 2D extra list. GetTextureTargetCount(kTexDim2D) then becomes 2, and index 1 returns it.
    m_ExtendedTargets.insert(FindSorted(m_ExtendedTargets, target), {target, d});
    m_ExtraTargets[d - 2].push_back(target);
    return true;
}

const TranslateGLES::FormatDesc& TranslateGLES::GetFormatDesc(GraphicsFormat format) const
{
    // The check comes before indexing m_Formats; callers get row 0 with zero GL values, not
    // another format's row.
    if (!IsValidFormat(format))
    {
        ErrorString(Format("OpenGL: graphics format %d is outside the format table", static_cast<int>(format)));
        return m_Formats[0];
    }
    return m_Formats[format];
}

std::uint64_t TranslateGLES::GetVertexFormatDesc(int format) const
{
    if (!IsValidVertexFormat(format))
    {
        ErrorString(Format("OpenGL: vertex format %d is outside the vertex format table", format));
        return 0;
    }
    const VertexType& t = m_VertexTypes[format];
    // Example: vertex format 2 gives GL_UNSIGNED_BYTE with bit 33 set, format 7 gives it with bit
    // 32 set, and format 0 gives GL_FLOAT with neither.
    return static_cast<std::uint64_t>(t.type) | ((t.flags & kVertexFlagInteger) ? (1ull << 32) : 0) |
           ((t.flags & kVertexFlagNormalized) ? (1ull << 33) : 0);
}

GLenum TranslateGLES::ObjectType(gl::ObjectType type) const
{
    // Out-of-range kinds give 0 instead of indexing the table.
    return type >= 0 && type < gl::kObjectTypeCount ? m_ObjectTypes[type] : 0;
}

TextureDimension TranslateGLES::GetTextureTargetDimension(GLenum target) const
{
    // Built-in targets are checked first, so the extended list can never change their dimension;
    // 2D multisample counts as 2D.
    for (int i = 0; i < 6; ++i)
        if (kBuiltinTargets[i] == target)
            return static_cast<TextureDimension>(i + 2);
    if (target == GL_TEXTURE_2D_MULTISAMPLE)
        return kTexDim2D;
    auto found = FindSorted(m_ExtendedTargets, target);
    if (found != m_ExtendedTargets.end() && found->first == target)
        return found->second;
    return kTexDimUnknown;
}

int TranslateGLES::GetTextureTargetCount(TextureDimension d) const
{
    // One built-in target plus those added for the dimension; 0 outside the table range.
    return IsTableDimension(d) ? 1 + static_cast<int>(m_ExtraTargets[d - 2].size()) : 0;
}

GLenum TranslateGLES::GetTextureTarget(TextureDimension d, int index) const
{
    if (!IsTableDimension(d) || index < 0 || index >= GetTextureTargetCount(d))
        return 0;
    // Index 0 is the built-in target; higher indices return added targets in the order they were
    // added.
    return index == 0 ? kBuiltinTargets[d - 2] : m_ExtraTargets[d - 2][static_cast<std::size_t>(index - 1)];
}

TextureDimension TranslateGLES::GetTextureSamplerDimension(GLenum samplerType) const
{
    auto found = FindSorted(m_SamplerTypes, samplerType);
    // Sampler types never added give kTexDimUnknown.
    return found != m_SamplerTypes.end() && found->first == samplerType ? found->second : kTexDimUnknown;
}
