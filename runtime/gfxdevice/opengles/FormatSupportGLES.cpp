// The last rule step of the capability probe: for each graphics format, whether the current
// context can sample it, load and store it from shaders, render to it and blend into it.
// Multisampled rendering is never reported on this device.
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/utilities/Argv.h"

#include <cstring>

namespace gles
{
// Fills a zeroed local table and copies it over caps->formatCaps in one memcpy. Any index not
// assigned below keeps no usage at all, for example 0, 75, 78 through 86 and 140.
void InitFormatUsage(ApiGLES* api, GraphicsCaps* caps)
{
    const GraphicsCapsGLES& gles = caps->gles;
    const GfxDeviceLevelGL L = static_cast<GfxDeviceLevelGL>(gles.featureLevel);
    const bool clamped = gles.isClamped;
    // ext respects clamping: with clamped caps it reports every extension as absent. extEven
    // always queries the driver, so features tested with it survive clamping.
    auto ext = [&](const char* name) { return !clamped && api->QueryExtension(name); };
    auto extEven = [&](const char* name) { return api->QueryExtension(name); };
    const bool desktop = gl::IsLevelDesktop(L);
    const bool es3 = gl::IsLevelBetween(L, 2, 4);
    const bool es2 = L == kGfxLevelES2;
    const bool aep = L == kGfxLevelES31AEP;
    const GraphicsCapsSystemQueries& system = GetGraphicsCapsSystemQueries();
    // Without an OS version query the version is 0, which u[53] treats as supported.
    const int osVersion = system.operatingSystemNumeric != nullptr ? system.operatingSystemNumeric() : 0;

    constexpr std::uint32_t S = kFormatUsageSample, LS = kFormatUsageLoadStore, B = kFormatUsageBlend,
                            R = kFormatUsageRender1x, SBR = S | B | R, BR = B | R;
    // Load/store needs compute in the shader caps. cLS applies at any level, while dLS
    // additionally needs a desktop level.
    const std::uint32_t cLS = (caps->shaderCaps & kShaderReqCompute) != 0 ? LS : 0;
    const std::uint32_t dLS = desktop ? cLS : 0;
    // when(c, v) yields v or 0, so each entry is an OR of independently gated bits. For example,
    // on ES2 without GL_EXT_render_snorm, u[9] is 0 | 0 | 0 = 0.
    auto when = [](bool condition, std::uint32_t value) { return condition ? value : 0u; };

    const bool rg = !es2 || extEven("GL_EXT_texture_rg");
    // norm16 queries the extension only at the es3 levels; every other level, ES2 included, takes
    // it as present.
    const bool norm16 = es3 ? extEven("GL_EXT_texture_norm16") : true;
    const bool norm16Render = desktop || extEven("GL_EXT_texture_norm16");
    const bool snormRender = desktop || extEven("GL_EXT_render_snorm");
    const bool halfTex = !es2 || ext("GL_OES_texture_half_float");
    const bool floatTex = !es2 || ext("GL_OES_texture_float");
    const bool packedTex = !es2 || ext("GL_APPLE_texture_packed_float") || ext("GL_NV_packed_float");
    // The checks run in order. Desktop and AEP always render half floats, and clamped caps never
    // do. After that, GL_EXT_color_buffer_float is checked before the half-float extension; under
    // it, a device with isAdreno set whose renderer string contains the tested prefix is excluded.
    // With only the half-float extension, ES2 also needs rg and half-float textures.
    bool halfRender = false;
    if (desktop || aep)
        halfRender = true;
    else if (clamped)
        halfRender = false;
    else if (api->QueryExtension("GL_EXT_color_buffer_float"))
        halfRender = !(gles.isAdreno && std::strstr(caps->rendererString.c_str(), "Adreno (TM) 3") != nullptr);
    else if (api->QueryExtension("GL_EXT_color_buffer_half_float"))
        halfRender = es3 || (es2 && api->QueryExtension("GL_EXT_texture_rg") &&
                             api->QueryExtension("GL_OES_texture_half_float"));
    // halfRenderAny leaves out the renderer and ES2 conditions above; only u[48] uses it.
    const bool halfRenderAny =
        desktop || aep || ext("GL_EXT_color_buffer_float") || ext("GL_EXT_color_buffer_half_float");
    const bool floatRender = desktop || aep || ext("GL_EXT_color_buffer_float");
    const bool floatRender4 = desktop || aep || ext("WEBGL_color_buffer_float") || ext("GL_EXT_color_buffer_float");
    // Tested by this exact name, as the drivers that have it list it.
    const bool floatBlend = extEven("EXT_float_blend");
    // Packed-float rendering needs the colour-buffer extension, together with either an es3 level
    // or the packed-float texture extension.
    const bool packedRender =
        (es3 || ext("GL_APPLE_texture_packed_float")) && ext("GL_APPLE_color_buffer_packed_float");
    // The first checks match halfRender. At levels between 2 and 3, either the float or the
    // packed-float colour-buffer extension is enough. ES2 needs the texture and colour-buffer
    // pair, or the NV extension on its own.
    bool r11g11b10Render = false;
    if (desktop || aep)
        r11g11b10Render = true;
    else if (clamped)
        r11g11b10Render = false;
    else if (gl::IsLevelBetween(L, 2, 3))
        r11g11b10Render = api->QueryExtension("GL_EXT_color_buffer_float") ||
                          api->QueryExtension("GL_APPLE_color_buffer_packed_float");
    else if (es2)
        r11g11b10Render = (api->QueryExtension("GL_APPLE_texture_packed_float") &&
                           api->QueryExtension("GL_APPLE_color_buffer_packed_float")) ||
                          api->QueryExtension("GL_NV_packed_float");
    // Outside ES2 the mask is always full SBR; only ES2 depends on the extension.
    const std::uint32_t rgb10a2 = es2 ? when(extEven("GL_EXT_texture_type_2_10_10_10_REV"), SBR) : SBR;
    const bool srgb = gl::IsLevelBetween(L, 2, 12) || extEven("GL_EXT_sRGB");
    const bool srgbR8 = extEven("GL_EXT_texture_sRGB_R8");
    const bool srgbRG8 = extEven("GL_EXT_texture_sRGB_RG8");
    const bool bgra = desktop || gles.hasTextureSwizzle || extEven("GL_APPLE_texture_format_BGRA8888") ||
                      extEven("GL_EXT_texture_format_BGRA8888") || extEven("GL_IMG_texture_format_BGRA8888");
    const bool s3tc = desktop || ext("GL_EXT_texture_compression_s3tc") || ext("WEBGL_compressed_texture_s3tc") ||
                      ext("WEBKIT_WEBGL_compressed_texture_s3tc");
    const bool s3tcSRGB =
        desktop || (!clamped && (api->QueryExtension("GL_EXT_sRGB") || api->QueryExtension("GL_NV_sRGB_formats") ||
                                 gles.isIntel || api->QueryExtension("WEBGL_compressed_texture_s3tc_srgb")));
    const bool rgtc = desktop || ext("GL_ARB_texture_compression_rgtc") || ext("GL_EXT_texture_compression_rgtc");
    const bool bptc = gl::IsLevelBetween(L, 9, 12) || ext("GL_ARB_texture_compression_bptc");
    const bool pvrtc = ext("GL_IMG_texture_compression_pvrtc") || ext("WEBGL_compressed_texture_pvrtc");
    const bool pvrtcSRGB = ext("GL_EXT_pvrtc_sRGB");
    const bool atc = ext("GL_AMD_compressed_ATC_texture") || ext("GL_ATI_texture_compression_atitc") ||
                     ext("WEBGL_compressed_texture_atc");
    const bool astc = (aep || !clamped) && (api->QueryExtension("GL_KHR_texture_compression_astc_ldr") ||
                                            api->QueryExtension("WEBGL_compressed_texture_astc_ldr"));
    // etc2 is false whenever gles.isAMD is set, whatever the level. etc1 can still come from its
    // own extensions on such a device.
    const bool etc2 = !gles.isAMD && (gl::IsLevelBetween(L, 10, 12) || es3 || ext("GL_ARB_ES3_compatibility") ||
                                      ext("WEBGL_compressed_texture_es3"));
    // Every device that reports etc2 also reports etc1.
    const bool etc1 = etc2 || ext("GL_OES_compressed_ETC1_RGB8_texture") || ext("WEBGL_compressed_texture_etc1");

    std::uint32_t u[kGraphicsFormatCount] = {};
    u[1] = when(srgbR8, S);
    u[2] = when(srgbRG8, S);
    u[3] = u[4] = when(srgb, SBR);
    u[5] = u[6] = when(rg, SBR) | dLS;
    u[7] = SBR;
    u[8] = SBR | cLS;
    u[9] = u[10] = when(!es2, S) | when(snormRender, BR) | dLS;
    u[11] = desktop ? SBR : es3 ? S : 0;
    u[12] = when(!es2, S) | when(snormRender, BR) | cLS;
    // Each of these three loops applies one rule to a group. The first group needs a non-ES2 level
    // and adds desktop load/store. The second adds no load/store. The third adds compute
    // load/store at any level.
    for (int f : {13, 14, 17, 18, 29, 30, 33, 34, 38, 42})
        u[f] = when(!es2, SBR) | dLS;
    for (int f : {15, 19, 31, 35, 39, 43})
        u[f] = when(!es2, SBR);
    for (int f : {16, 20, 32, 36, 37, 40, 41, 44})
        u[f] = when(!es2, SBR) | cLS;
    for (int f : {21, 22, 24})
        u[f] = when(norm16, S) | when(norm16Render, BR) | dLS;
    u[23] = u[27] = when(norm16, S) | when(desktop, BR);
    for (int f : {25, 26, 28})
        u[f] = when(norm16, S) | when(snormRender, BR) | dLS;
    // Sampling needs both half-float textures and rg, while render and blend follow halfRender
    // alone.
    u[45] = u[46] = when(halfRender, BR) | when(halfTex && rg, S) | dLS;
    u[47] = when(halfTex, S) | when(desktop, BR);
    u[48] = when(halfTex, S) | when(halfRenderAny, BR) | cLS;
    // Render and blend are gated separately: R needs a float colour buffer, and B also needs
    // EXT_float_blend. For example, with GL_EXT_color_buffer_float but no float blend, u[49] gets
    // S|R plus cLS.
    u[49] = when(floatTex && rg, S) | when(floatRender, R) | when(floatRender && floatBlend, B) | cLS;
    u[50] = when(floatTex && rg, S) | when(floatRender, R) | when(floatRender && floatBlend, B) | dLS;
    u[51] = when(floatTex, S) | when(desktop, R) | when(desktop && floatBlend, B);
    u[52] = when(floatTex, S) | when(floatRender4, R) | when(floatRender4 && floatBlend, B) | cLS;
    // An OS version of 0 (no query) or one of at least 100900 gives full SBR; any lower version
    // gives nothing.
    u[53] = (osVersion == 0 || osVersion >= 100900) ? SBR : 0;
    u[54] = u[55] = SBR;
    u[56] = u[57] = rgb10a2 | dLS;
    u[58] = 0;
    u[59] = when(packedTex, S) | when(packedRender, BR);
    u[60] = when(packedTex, S) | when(r11g11b10Render, BR) | dLS;
    // On ES2 this entry is sampled unconditionally; other levels need both rg and texture swizzle.
    u[61] = when(es2 || (rg && gles.hasTextureSwizzle), S);
    u[62] = when(norm16 && gles.hasTextureSwizzle, S);
    u[63] = u[65] = when(gles.hasTextureSwizzle, S);
    u[64] = u[66] = when(bgra, S);
    for (int f : {67, 68, 69, 70, 71, 72, 73, 74, 76, 77})
        u[f] = when(!es2, S);
    u[87] = SBR;
    u[88] = when(gles.has24BitDepth, SBR);
    u[89] = when(gles.hasPackedDepthStencil, SBR);
    u[90] = u[91] = u[92] = when(!es2, SBR);
    u[93] = u[95] = u[97] = when(s3tcSRGB, S);
    u[94] = u[96] = u[98] = when(s3tc, S);
    for (int f = 99; f <= 102; ++f)
        u[f] = when(rgtc, S);
    for (int f = 103; f <= 106; ++f)
        u[f] = when(bptc, S);
    u[107] = u[109] = u[111] = u[113] = when(pvrtcSRGB, S);
    u[108] = u[110] = u[112] = u[114] = when(pvrtc, S);
    u[115] = u[116] = when(atc, S);
    u[117] = when(etc1, S);
    for (int f = 118; f <= 127; ++f)
        u[f] = when(etc2, S);
    for (int f = 128; f <= 139; ++f)
        u[f] = when(astc, S);
    // These two entries get blend and render but are never sampled.
    u[141] = u[142] = BR;
    // The depth and shadow entries only ever get R, taken directly from the native depth-texture
    // and shadow-map caps.
    u[143] = when(caps->hasNativeDepthTexture, R);
    u[144] = when(caps->hasNativeShadowMap, R);
    // The copy replaces the whole formatCaps table, entries left at zero included.
    std::memcpy(caps->formatCaps, u, sizeof(u));
}
} // namespace gles
