/*
 * Fills the shared GraphicsCaps record and its GL-specific part for a new context, from the
 * requested level, the driver's strings, extension queries and limits. The level is settled first
 * and written back to the caller, and every later step is keyed on that settled level L.
 * Renderer-name matches set vendor flags that later steps use for quirks. The "force-clamped"
 * argument turns off the optional extension checks done with ext. Format usage is filled last,
 * once the rest of the record is set.
 */
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "platform/cgl/CGLRendererInfo.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Argv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Points at the GL part of the caps record; InitCaps sets it before anything else.
GraphicsCapsGLES* g_GraphicsCapsGLES = nullptr;

// Fills both IDs from the platform's renderer query. InitCaps zeroes them beforehand.
void GetVideoCardIDs(int& vendorID, int& deviceID)
{
    CGLGetVideoCardIDs(vendorID, deviceID);
}

namespace gles
{
namespace
{
// Case-sensitive substring test.
bool Contains(const core::string& text, const char* part)
{
    return std::strstr(text.c_str(), part) != nullptr;
}

// Splits at blanks into at most four words, the fourth the whole rest (empty words skipped).
std::vector<core::string> VersionWords(const char* text)
{
    // "OpenGL ES 3.2 build 1.2" yields "OpenGL", "ES", "3.2" and "build 1.2".
    std::vector<core::string> words;
    const char* p = text;
    while (*p != 0 && words.size() < 4)
    {
        while (*p == ' ')
            ++p;
        if (*p == 0)
            break;
        // The fourth word keeps the rest of the text, blanks included.
        if (words.size() == 3)
        {
            words.emplace_back(p);
            break;
        }
        const char* end = p;
        while (*end != 0 && *end != ' ')
            ++end;
        words.emplace_back(p, static_cast<std::size_t>(end - p));
        p = end;
    }
    return words;
}

float QueryVideoMemoryMB()
{
    CGLRendererInfo info = nullptr;
    int count = 0;
    int memory = 0;
    // Takes the video memory of the first accelerated renderer found.
    if (CGLQueryRendererInfo(0xFFFFFFFFu, &info, &count) == 0)
    {
        for (int i = 0; i < count; ++i)
        {
            int accelerated = 0;
            if (CGLDescribeRenderer(info, i, kCGLRPAccelerated, &accelerated) == 0 && accelerated == 1)
            {
                CGLDescribeRenderer(info, i, kCGLRPVideoMemoryMegabytes, &memory);
                break;
            }
        }
        CGLDestroyRendererInfo(info);
    }
    // Reports at least 128, also when the query fails or no renderer is accelerated.
    return static_cast<float>(std::max(memory, 128));
}
} // namespace

// "OpenGL ES 3.0 V@1" gives esMajorVersion 3 (atoi stops at the dot), driver version "V@1", and
// the text unchanged as the fixed version. "4.1 X" becomes "OpenGL 4.1 X". A null version gives
// "OpenGL " and driver "n/a".
VersionStringInfo ParseVersionString(const char* version)
{
    VersionStringInfo info;
    info.driverVersion = "n/a";
    const char* text = version != nullptr ? version : "";
    const std::vector<core::string> words = VersionWords(text);
    if (words.size() >= 3 && words[0] == "OpenGL" && words[1] == "ES")
    {
        info.esMajorVersion = std::atoi(words[2].c_str());
        if (words.size() >= 4)
            info.driverVersion = words[3];
    }
    if (!words.empty() && words[0] == "OpenGL")
        info.fixedVersion = text;
    else
        info.fixedVersion = core::string("OpenGL ") + text;
    return info;
}

// Only the ES2 level can report true, and only when the renderer contains one of the listed
// substrings.
bool IsOpenGLES2OnlyGPU(GfxDeviceLevelGL level, const core::string& renderer)
{
    static const char* const kES2GpuStrings[] = {
        "Mali-200",      "Mali-300", "Mali-400", "Mali-450",       "Mali-470",     "PowerVR SGX",
        "Adreno (TM) 2", "Tegra 3",  "Tegra 4",  "Vivante GC1000", "VideoCore IV", "Bluestacks",
    };
    if (level != kGfxLevelES2)
        return false;
    for (const char* entry : kES2GpuStrings)
        if (Contains(renderer, entry))
            return true;
    return false;
}

// level is in and out: on return it holds the settled level, never above the one passed in.
void InitCaps(ApiGLES* api, GraphicsCaps* caps, GfxDeviceLevelGL& level)
{
    GraphicsCapsGLES& gles = caps->gles;
    g_GraphicsCapsGLES = &gles;
    const bool clamped = HasARGV("force-clamped");
    // ext is false for every name under force-clamped; extEven still asks the driver.
    auto ext = [&](const char* name) { return !clamped && api->QueryExtension(name); };
    auto extEven = [&](const char* name) { return api->QueryExtension(name); };
    auto limit = [&](GLenum name) { return api->Get(name); };
    const GraphicsCapsSystemQueries& system = GetGraphicsCapsSystemQueries();
    // osVersion is 0 when the system gives no number. osBelow then stays false, and the ">=
    // 101300" test later also fails.
    const int osVersion = system.operatingSystemNumeric != nullptr ? system.operatingSystemNumeric() : 0;
    // A system-version quirk applies only where the version is known to be that old.
    auto osBelow = [osVersion](int version) { return osVersion != 0 && osVersion < version; };

    // 1. Level and version.
    GfxDeviceLevelGL derived = kGfxLevelES2;
    // The ES2 level records 2.0 without querying the version limits.
    if (level == kGfxLevelES2)
    {
        gles.majorVersion = 2;
        gles.minorVersion = 0;
    }
    else
    {
        gles.majorVersion = limit(GL_MAJOR_VERSION);
        gles.minorVersion = limit(GL_MINOR_VERSION);
        const int major = gles.majorVersion;
        const int minor = gles.minorVersion;
        // For ES levels, for example, a 3.1 context derives kGfxLevelCore45, and the min below
        // then keeps the requested level.
        if (level <= kGfxLevelES31AEP)
            derived = major == 2 ? kGfxLevelES2 : (major == 3 && minor == 0) ? kGfxLevelES3 : kGfxLevelCore45;
        else if (major == 4)
            derived = static_cast<GfxDeviceLevelGL>(std::clamp(7 + minor, 7, 12));
        else if (major == 3)
            derived = minor < 3 ? kGfxLevelCore32 : kGfxLevelCore33;
        else
            derived = kGfxLevelCore45;
    }
    const GfxDeviceLevelGL L = std::min(level, derived);
    level = L;
    gles.featureLevel = L;
    const bool desktop = gl::IsLevelDesktop(L);
    const bool es3 = gl::IsLevelBetween(L, 2, 4);
    // Inclusive test over level values. es3 above is levels 2 to 4.
    auto in = [L](int first, int last) { return L >= first && L <= last; };

    // 2. Identity.
    gles.alwaysBoundChannels = 0x86;
    // Starts from the level's feature mask. Step 8 then adds or clears single bits.
    caps->shaderCaps = gl::GetLevelDesc(L)->featureMask;
    caps->vendorID = caps->rendererID = 0;
    GetVideoCardIDs(caps->vendorID, caps->rendererID);
    const char* vendor = api->GetDriverString(gl::kDriverQueryVendor);
    const char* renderer = api->GetDriverString(gl::kDriverQueryRenderer);
    const char* version = api->GetDriverString(gl::kDriverQueryVersion);
    caps->vendorString = vendor != nullptr ? vendor : "";
    caps->rendererString = renderer != nullptr ? renderer : "";
    gles.versionString = version != nullptr ? version : "";
    gles.isClamped = clamped;

    // 3. Version string.
    const VersionStringInfo versionInfo = ParseVersionString(version);
    gles.esMajorVersion = versionInfo.esMajorVersion;
    caps->driverVersionString = versionInfo.driverVersion;
    caps->fixedVersionString = versionInfo.fixedVersion;
    caps->usesOpenGLTextureCoords = true;
    caps->maxVSyncInterval = 4;

    // 4. Vendors.
    const core::string& r = caps->rendererString;
    gles.isVideoCore = Contains(r, "VideoCore");
    gles.isPowerVR = Contains(r, "PowerVR");
    gles.isMali = Contains(r, "Mali");
    gles.isAdreno = Contains(r, "Adreno");
    gles.isTegra = Contains(r, "Tegra");
    gles.isIntel = Contains(r, "Intel");
    gles.isNvidia = Contains(r, "NVIDIA");
    gles.isAMD = Contains(r, "AMD") || Contains(r, "ATI");
    gles.isVivante = Contains(caps->vendorString, "Vivante");
    // Tier 0 only for an ES2 renderer from the ES2-only list. Desktop levels get 2 and everything
    // else gets 1.
    caps->activeTier = desktop ? 2 : es3 ? 1 : (IsOpenGLES2OnlyGPU(L, r) ? 0 : 1);

    // 5. Video memory.
    caps->videoMemoryMB = QueryVideoMemoryMB();

    // 6. Log.
    printf_console("Renderer: %s\n", caps->rendererString.c_str());
    printf_console("Vendor:   %s\n", caps->vendorString.c_str());
    printf_console("Version:  %s\n", gles.versionString.c_str());
    printf_console("GLES:     %d\n", gles.esMajorVersion);
    const core::string extensions = api->GetExtensionString();
    if (!extensions.empty())
        DebugTextLineByLine(extensions.c_str(), -1);
    else
        printf_console("glGetString(GL_EXTENSIONS) - failure");

    // The member table.
    gles.maxAttributes = std::min(limit(GL_MAX_VERTEX_ATTRIBS), 15);
    gles.hasVertexTextureUnits = limit(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS) > 0 ? 1 : 0;
    gles.minBufferSize = 64;
    gles.defaultBufferTarget = (desktop || es3 || ext("GL_ARB_copy_buffer")) ? gl::kCopyWriteBuffer : gl::kArrayBuffer;
    gles.invalidateOnDontCareLoad = gles.isAdreno;
    gles.clearOnDontCareLoad = gles.isPowerVR || gles.isMali;
    gles.hasSRGBDecode = ext("GL_EXT_texture_sRGB_decode");
    // Uses extEven, so sRGB write control is still found under force-clamped.
    gles.hasSRGBWriteControl = desktop || extEven("GL_EXT_sRGB_write_control") || extEven("GL_ARB_framebuffer_sRGB");
    gles.hasTextureView =
        in(10, 12) || ext("GL_ARB_texture_view") || ext("GL_OES_texture_view") || ext("GL_EXT_texture_view");
    gles.hasUniformBuffer = desktop || es3 || (L == kGfxLevelES2 && ext("GL_ARB_uniform_buffer_object"));
    gles.hasDebugOutput = false;
    gles.hasDebugMarker = false;
    gles.hasDebugLabel = extEven("GL_EXT_debug_label");
    gles.hasBlitFramebuffer = desktop || es3 ||
                              (L == kGfxLevelES2 && ((ext("GL_NV_framebuffer_blit") && ext("GL_NV_read_buffer")) ||
                                                     ext("GL_ARB_framebuffer_blit")));
    gles.hasMultisampleBlit = gles.hasBlitFramebuffer || extEven("GL_APPLE_framebuffer_multisample");
    // The draw-framebuffer target is chosen only when multisample blit is present and isVivante is
    // set.
    gles.framebufferTarget = gles.hasMultisampleBlit && gles.isVivante ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    gles.hasBlitScaled = ext("GL_EXT_framebuffer_multisample_blit_scaled");
    gles.hasInvalidateFramebuffer =
        in(10, 12) || es3 || ext("GL_ARB_invalidate_subdata") || ext("GL_EXT_discard_framebuffer");
    gles.hasDrawBuffers = in(2, 12) || extEven("WEBGL_draw_buffers") ||
                          (extEven("GL_NV_draw_buffers") && extEven("GL_NV_fbo_color_attachments"));
    // On desktop this is true when the ES2-compatibility extension is missing, or isIntel is set,
    // or isAMD is set.
    gles.drawBuffersNoneWithoutColor =
        desktop && (!(extEven("GL_ARB_ES2_compatibility") && !gles.isIntel) || gles.isAMD);
    gles.has24BitDepth = L == kGfxLevelES2 ? extEven("GL_OES_depth24") : true;
    // Swizzle is off when the system version is known to be below 101000 or the renderer matches
    // one of the named series. Only then are levels and extensions consulted.
    if (osBelow(101000) || Contains(r, "Radeon HD 2") || Contains(r, "Radeon HD 3") || Contains(r, "Radeon HD 4"))
        gles.hasTextureSwizzle = false;
    else
        gles.hasTextureSwizzle = in(6, 12) || es3 || ext("GL_ARB_texture_swizzle") || ext("GL_EXT_texture_swizzle");
    // At ES2 the storage extension alone is not enough: the max-level extension or an ES major
    // version above 2 in the version string is also needed.
    gles.hasTextureStorage = in(9, 12) || es3 || ext("GL_ARB_texture_storage") ||
                             (ext("GL_EXT_texture_storage") &&
                              (L != kGfxLevelES2 || ext("GL_APPLE_texture_max_level") || gles.esMajorVersion > 2));
    gles.hasTextureBuffer = in(10, 12) || (in(3, 4) && ext("GL_EXT_texture_buffer"));
    gles.hasTextureBaseLevel = L != kGfxLevelES2;
    gles.hasDirectStateAccess =
        L == kGfxLevelCore45 || ext("GL_EXT_direct_state_access") || ext("GL_ARB_direct_state_access");
    // At levels up to Core33 with isNvidia set, seamless cubemaps are off whatever the argument
    // says.
    if (L <= kGfxLevelCore33 && gles.isNvidia)
        gles.hasSeamlessCubemap = false;
    else
        gles.hasSeamlessCubemap = desktop || HasARGV("force-desktop-glcontext");
    gles.hasSamplerObjects = in(6, 12) || es3 || ext("GL_ARB_sampler_objects");
    gles.hasMapBufferRange = desktop || es3 || ext("GL_EXT_map_buffer_range") || ext("GL_ARB_map_buffer_range");
    gles.hasCopyBuffer = desktop || es3 || ext("GL_ARB_copy_buffer");
    // BufferGLES::BeginWrite maps dynamic buffers exactly when this is set, and uses its staging
    // copy otherwise.
    gles.useMapBufferRangeForDynamicBuffers = gles.hasMapBufferRange;
    gles.hasVertexArrayObject =
        in(3, 12) || extEven("GL_ARB_vertex_array_object") || extEven("GL_OES_vertex_array_object");
    gles.hasIndirectDraw = in(7, 12) || in(3, 4) || ext("GL_ARB_draw_indirect");
    gles.hasDrawBaseVertex = desktop || ext("GL_EXT_draw_elements_base_vertex") ||
                             ext("GL_OES_draw_elements_base_vertex") || ext("GL_ARB_draw_elements_base_vertex");
    gles.hasPackedDepthStencil =
        in(2, 12) || extEven("GL_OES_packed_depth_stencil") || extEven("GL_EXT_packed_depth_stencil");
    gles.hasSync = in(2, 12);
    gles.hasProgramPointSize = desktop;
    // Queried directly but still gated on force-clamped.
    gles.hasMultiview = !clamped && es3 && api->QueryExtension("GL_OVR_multiview");
    gles.hasClipDistance = desktop || ext("GL_EXT_clip_cull_distance");
    gles.hasDepthClamp = desktop || ext("GL_ARB_depth_clamp");
    gles.hasMultisampleTextureStorage = in(3, 4) || in(10, 12);
    if (L == kGfxLevelES2 && api->glGetShaderPrecisionFormat != nullptr)
    {
        // Zero-initialised, so outputs the call leaves untouched read as no highp support.
        GLint range[2] = {0, 0};
        GLint precision = 0;
        api->glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
        gles.hasHighpFragment = range[0] != 0 || range[1] != 0 || precision != 0;
    }
    else
        gles.hasHighpFragment = L != kGfxLevelES2;
    gles.hasShaderTextureLod = L == kGfxLevelES2 ? extEven("GL_EXT_shader_texture_lod") : true;
    gles.noImmutableStorageForDXT = gles.isVivante;
    gles.noStencilInDepthTexture = L == kGfxLevelES2 && gles.isAdreno && !extEven("GL_OES_depth_texture_cube_map");
    // Unlike osBelow, an unknown osVersion of 0 never triggers this quirk.
    gles.msaaDisabledQuirk =
        gles.isIntel && (Contains(r, "6000") || Contains(r, "6100") || Contains(r, "6200")) && osVersion >= 101300;
    gles.useBufferOwnTarget = gles.isMali;
    gles.hasPolygonMode = desktop;
    gles.hasClearDepthf = in(8, 12) || in(1, 4) || (in(5, 7) && ext("GL_ARB_ES2_compatibility"));
    gles.hasNVNonLinearDepth = ext("GL_NV_depth_nonlinear");
    gles.hasNVCoverageSample = ext("GL_NV_coverage_sample");
    gles.hasRenderToMipLevels = L == kGfxLevelES2 ? extEven("GL_OES_fbo_render_mipmap") : true;
    // 0 at ES2 and at most 4 where transform feedback 3 is present, else a single binding.
    if (L == kGfxLevelES2)
        gles.maxTransformFeedbackBufferBindings = 0;
    else if (in(7, 12) || ext("GL_ARB_transform_feedback3"))
        gles.maxTransformFeedbackBufferBindings = std::min(limit(GL_MAX_TRANSFORM_FEEDBACK_BUFFERS), 4);
    else
        gles.maxTransformFeedbackBufferBindings = 1;

    // The shared record's fields.
    if (ext("GL_EXT_texture_filter_anisotropic") || ext("WEBKIT_EXT_texture_filter_anisotropic"))
        caps->maxAnisoLevel = limit(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
    else
        caps->maxAnisoLevel = 1;
    caps->hasAnisoFilter = caps->maxAnisoLevel > 1;
    caps->maxTexUnits = std::min(limit(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32);
    caps->maxTextureSize = limit(GL_MAX_TEXTURE_SIZE);
    caps->maxCubeMapSize = limit(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    caps->maxRenderTextureSize = limit(GL_MAX_RENDERBUFFER_SIZE);
    gles.hasMipLevelBias = desktop;
    caps->hasMipMaxLevel = L != kGfxLevelES2 || ext("GL_APPLE_texture_max_level");
    gles.hasStereoscopicBuffers = desktop && limit(GL_STEREO) == 1;
    gles.hasMultiviewMultisampleRenderToTexture =
        !clamped && es3 && api->QueryExtension("GL_OVR_multiview_multisampled_render_to_texture");
    caps->hasSeparateMRTBlend = in(7, 12) || (desktop && extEven("GL_ARB_draw_buffers_blend"));
    caps->hasBlendMinMax = L == kGfxLevelES2 ? extEven("GL_EXT_blend_minmax") : true;
    // At the AEP level advanced blending is checked even under force-clamped.
    caps->hasBlendAdvanced =
        (L == kGfxLevelES31AEP || !clamped) &&
        (api->QueryExtension("GL_KHR_blend_equation_advanced") || api->QueryExtension("GL_NV_blend_equation_advanced"));
    gles.hasBlendAdvancedCoherent =
        ext("GL_KHR_blend_equation_advanced_coherent") || ext("GL_NV_blend_equation_advanced_coherent");
    caps->has32BitIndexBuffer = desktop || es3 || ext("GL_OES_element_index_uint");
    // The order matters: the level range wins, then force-clamped, then the two extensions, then
    // the renderer exclusions, and only then the disjoint-timer extension.
    if (in(6, 12))
        caps->hasTimerQuery = true;
    else if (clamped)
        caps->hasTimerQuery = false;
    else if (ext("GL_ARB_timer_query") || ext("GL_NV_timer_query"))
        caps->hasTimerQuery = true;
    else if (gles.isNvidia || gles.isTegra || gles.isAdreno)
        caps->hasTimerQuery = false;
    else
        caps->hasTimerQuery = ext("GL_EXT_disjoint_timer_query");
    caps->hasMultisampledTextures = in(3, 12);
    caps->hasHalfFormatFiltering =
        L != kGfxLevelES2 || extEven("GL_OES_texture_half_float_linear") || extEven("GL_ARB_texture_float");
    caps->hasFloatFormatFiltering =
        desktop || extEven("GL_OES_texture_float_linear") || extEven("GL_ARB_texture_float");
    caps->hasDepthFormatFiltering = desktop;
    caps->hasMirrorOnce = in(11, 12) || ext("GL_EXT_texture_mirror_clamp_to_edge") ||
                          ext("GL_ARB_texture_mirror_clamp_to_edge") || ext("GL_EXT_texture_mirror_clamp") ||
                          ext("GL_ATI_texture_mirror_once");
    gles.isOpenGLESLevel = in(1, 4);
    caps->has3DTextures = L == kGfxLevelES2 ? extEven("GL_OES_texture_3D") : true;
    // Above ES2 the value is always 2. At ES2, force-clamped or isVideoCore gives 1, and otherwise
    // the npot extension decides.
    if (L != kGfxLevelES2)
        caps->npotSupport = 2;
    else if (clamped || gles.isVideoCore)
        caps->npotSupport = 1;
    else
        caps->npotSupport = api->QueryExtension("GL_OES_texture_npot") ? 2 : 1;
    gles.npotRenderTextureSupport = caps->npotSupport;
    caps->hasSRGBReadWrite =
        L != kGfxLevelES2 || (extEven("GL_EXT_sRGB") && (extEven("GL_NV_sRGB_formats") || gles.isIntel));
    caps->hasViewportClear = false;
    caps->hasNativeDepthTexture = L != kGfxLevelES2 || extEven("GL_OES_depth_texture") ||
                                  extEven("GL_GOOGLE_depth_texture") || extEven("WEBGL_depth_texture") ||
                                  extEven("GL_WEBGL_depth_texture") || extEven("GL_ARB_depth_texture");
    // At ES2 shadows follow native depth textures, so hasRawShadowDepthSampling does too.
    caps->hasShadows = L == kGfxLevelES2 ? caps->hasNativeDepthTexture : true;
    gles.hasRawShadowDepthSampling = caps->hasShadows;
    // Needs packed depth-stencil and native depth textures, and not the no-stencil quirk found
    // above.
    caps->hasStencilInDepthTexture =
        gles.hasPackedDepthStencil && caps->hasNativeDepthTexture && !gles.noStencilInDepthTexture;
    caps->hasNativeShadowMap = L != kGfxLevelES2;
    gles.hasTiledGPU = gles.isVivante || gles.isMali || gles.isPowerVR || gles.isAdreno;
    gles.hasHiddenSurfaceRemovalGPU = gles.isPowerVR;
    caps->hasGPUSkinning = false;
    const bool halfVertices = desktop || es3 || ext("GL_OES_vertex_half_float");
    // Every format gets the same value first. Only entry 1 then depends on half-float vertex
    // support.
    for (int i = 0; i < kVertexFormatCount; ++i)
        caps->vertexFormatDimensions[i] = 15;
    caps->vertexFormatDimensions[1] = halfVertices ? 15 : 0;
    caps->hasDefaultVertexBuffer = true;
    caps->sparseTextures = (ext("GL_ARB_sparse_texture") || ext("GL_EXT_sparse_texture")) ? 1 : 0;
    caps->copyTextureSupport = (in(10, 12) || L == kGfxLevelES31AEP || ext("GL_ARB_copy_image") ||
                                ext("GL_OES_copy_image") || ext("GL_EXT_copy_image"))
                                   ? 31u
                                   : 0u;
    caps->noSoftShadows = L == kGfxLevelES2;
    gles.disableSRGBWriteForDepthBlit = true;
    gles.disableSRGBWriteForLinearTargets = true;
    gles.defaultRenderTextureFormat = 0;
    // Only on non-desktop levels, and only a 5-6-5 default framebuffer changes the format.
    if (!desktop)
    {
        const gl::FramebufferInfo info = api->GetFramebufferInfo();
        if (info.redBits == 5 && info.greenBits == 6 && info.blueBits == 5)
            gles.defaultRenderTextureFormat = 4;
    }

    // 7. Multisampling.
    caps->hasMultiSampleAutoResolve = false;
    gles.hasMultisampleRenderToTexture =
        ext("GL_EXT_multisampled_render_to_texture") || ext("GL_IMG_multisampled_render_to_texture");
    // The quirk overrides every other multisample check and logs a warning.
    if (gles.msaaDisabledQuirk)
    {
        DebugStringToFile("MSAA support is disabled on High Sierra for this GPU", 0, __FILE__, __LINE__,
                          kLogFlagScriptingWarning | kLogFlagNoStackTrace);
        caps->hasMultiSample = false;
    }
    else if (desktop || es3)
        caps->hasMultiSample = true;
    else if (clamped)
        caps->hasMultiSample = false;
    else if (ext("GL_EXT_multisampled_render_to_texture") || ext("GL_IMG_multisampled_render_to_texture") ||
             ext("GL_ARB_framebuffer_object") || ext("GL_APPLE_framebuffer_multisample"))
        caps->hasMultiSample = true;
    else
        caps->hasMultiSample = ext("GL_NV_framebuffer_multisample") && ext("GL_NV_framebuffer_blit");
    if (caps->hasMultiSample || gles.hasMultisampleRenderToTexture)
    {
        // The variant of the limit is picked with extEven, so force-clamped does not change which
        // limit is read.
        gles.maxSamples =
            extEven("GL_IMG_multisampled_render_to_texture") ? limit(GL_MAX_SAMPLES_IMG) : limit(GL_MAX_SAMPLES);
        // A zero sample limit turns off both multisample paths and leaves maxSamples at 1.
        if (gles.maxSamples == 0)
        {
            caps->hasMultiSample = false;
            gles.hasMultisampleRenderToTexture = false;
            gles.maxSamples = 1;
        }
    }
    else
        gles.maxSamples = 1;

    // 8. Shader capabilities.
    std::uint32_t& shaderCaps = caps->shaderCaps;
    // Compute comes from the level ranges, or from all three extensions together.
    if (in(10, 12) || in(3, 4) ||
        (ext("GL_ARB_compute_shader") && ext("GL_ARB_shader_image_load_store") &&
         ext("GL_ARB_shader_storage_buffer_object")))
        shaderCaps |= kShaderReqCompute;
    if ((shaderCaps & kShaderReqCompute) != 0)
    {
        gles.maxShaderStorageBufferBindings = std::min(limit(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 24);
        gles.maxAtomicCounterBufferBindings = std::min(limit(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), 8);
        // Random writes are the smaller of image units and storage-buffer bindings. At 0 the
        // random-write bit is cleared even if the level mask set it.
        caps->maxRandomWrites = std::min(limit(GL_MAX_IMAGE_UNITS), gles.maxShaderStorageBufferBindings);
        if (caps->maxRandomWrites >= 1)
            shaderCaps |= kShaderReqRandomWrite;
        else
            shaderCaps &= ~kShaderReqRandomWrite;
    }
    else
    {
        gles.maxShaderStorageBufferBindings = 0;
        gles.maxAtomicCounterBufferBindings = 0;
        caps->maxRandomWrites = 0;
    }
    // Unlike hasDrawBuffers, the two vendor extensions count here only at the ES2 level.
    const bool drawBuffers =
        in(2, 12) || (L == kGfxLevelES2 && (extEven("WEBGL_draw_buffers") ||
                                            (extEven("GL_NV_draw_buffers") && extEven("GL_NV_fbo_color_attachments"))));
    const GLint colorAttachments = drawBuffers ? limit(GL_MAX_COLOR_ATTACHMENTS) : 0;
    if (drawBuffers && colorAttachments > 0)
    {
        // A limit of 4 gives maxMRTs 4 and the MRT4 bit. A limit of 16 is capped to 8 and sets
        // both bits.
        caps->maxMRTs = std::min(colorAttachments, 8);
        if (caps->maxMRTs > 3)
            shaderCaps |= kShaderReqMRT4;
        if (caps->maxMRTs > 7)
            shaderCaps |= kShaderReqMRT8;
    }
    else
        caps->maxMRTs = 1;
    if (in(7, 12) || (in(5, 6) && (ext("GL_ARB_texture_cube_map_array") || ext("GL_OES_texture_cube_map_array") ||
                                   ext("GL_EXT_texture_cube_map_array"))))
        shaderCaps |= kShaderReqCubeArray;
    // Geometry and tessellation are queried directly, so the AEP level sees them even under
    // force-clamped.
    const bool unclampedOrAEP = L == kGfxLevelES31AEP || !clamped;
    if (desktop || (unclampedOrAEP &&
                    (api->QueryExtension("GL_ARB_geometry_shader4") || api->QueryExtension("GL_OES_geometry_shader") ||
                     api->QueryExtension("GL_EXT_geometry_shader"))))
        shaderCaps |= kShaderReqGeometry;
    // isIntel renderers never get the tessellation bit.
    if (!gles.isIntel && (in(7, 12) || (unclampedOrAEP && (api->QueryExtension("GL_ARB_tessellation_shader") ||
                                                           api->QueryExtension("GL_OES_tessellation_shader") ||
                                                           api->QueryExtension("GL_EXT_tessellation_shader")))))
        shaderCaps |= kShaderReqTessellation;
    gles.maxUniformBlockSize = gles.hasUniformBuffer ? limit(GL_MAX_UNIFORM_BLOCK_SIZE) : 0;
    gles.maxUniformBufferBindings = gles.hasUniformBuffer ? std::min(limit(GL_MAX_UNIFORM_BUFFER_BINDINGS), 64) : 0;
    caps->maxConstantBufferSize = gles.maxUniformBlockSize;
    // Instancing also needs uniform buffers. Without them the bit is cleared even when the level
    // mask had it.
    const bool instancing = (in(8, 12) || es3 || ext("GL_NV_draw_instanced") || ext("GL_EXT_draw_instanced") ||
                             ext("GL_ARB_draw_instanced") || ext("ANGLE_instanced_arrays")) &&
                            gles.hasUniformBuffer;
    if (instancing)
        shaderCaps |= kShaderReqInstancing;
    else
        shaderCaps &= ~kShaderReqInstancing;
    // Depends on the 2D-array bit, which comes only from the level's feature mask.
    caps->maxTextureArraySlices = (shaderCaps & kShaderReq2DArray) != 0 ? limit(GL_MAX_ARRAY_TEXTURE_LAYERS) : 1;
    caps->has3DRenderTextures = caps->has3DTextures && (shaderCaps & kShaderReq2DArray) != 0;

    // 9. Program kinds.
    gles.supportedProgramTypeCount = 0;
    // Appends in order: desktop adds up to three kinds, ES2 one, and ES3 levels up to three.
    auto addProgramType = [&gles](int type) { gles.supportedProgramTypes[gles.supportedProgramTypeCount++] = type; };
    if (desktop)
    {
        addProgramType(6);
        if (in(8, 12))
            addProgramType(7);
        if (in(10, 12))
            addProgramType(8);
    }
    else if (L == kGfxLevelES2)
        addProgramType(5);
    else if (es3)
    {
        addProgramType(4);
        if (in(3, 4))
            addProgramType(3);
        if (L == kGfxLevelES31AEP)
            addProgramType(2);
    }

    // The device-independent record lists the same kinds for CreateGpuProgram.
    caps->supportedGlslProgramTypeCount = gles.supportedProgramTypeCount;
    // Copies the same kinds in the same order.
    for (int i = 0; i < gles.supportedProgramTypeCount; ++i)
        caps->supportedGlslProgramTypes[i] = gles.supportedProgramTypes[i];

    // 10. Format usage.
    InitFormatUsage(api, caps);

    // 11. Stereo.
    caps->singlePassStereo = desktop ? 1 : gles.hasMultiview ? 3 : 0;
}
} // namespace gles
