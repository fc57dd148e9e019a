#pragma once
// The one record of what the active graphics device can do: identity texts, limits, the
// shader capability mask, per-format support tables and feature flags. The back end fills it
// once when the device is made (InitNull, InitMetal, the OpenGL device's own filling), then
// SharedCapsPostInitialize derives the rendering-path flags and tells the listeners, and the
// player's graphics start asks CheckGPUSupported whether it may go on. Written on the main
// thread during graphics start only; read from any thread afterwards without a lock.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"

#include <cstdint>

inline constexpr int kTexFormatCount = 66;
inline constexpr int kGraphicsFormatCount = 146;

// Bits of GraphicsCaps::formatCaps (the same plain type the image formats use for them).
typedef std::uint32_t FormatUsageFlags;
inline constexpr FormatUsageFlags kFormatUsageSample = 1u << 1;
inline constexpr FormatUsageFlags kFormatUsageLoadStore = 1u << 2;
inline constexpr FormatUsageFlags kFormatUsageBlend = 1u << 3;
inline constexpr FormatUsageFlags kFormatUsageRender1x = 1u << 4; // then 2, 4 and 8 samples in bits 5 to 7

// How a format test treats a format the device lacks.
enum FormatSupport : std::int32_t
{
    kFormatSupportExact = 0,        // the format itself
    kFormatSupportWithFallback = 1, // the format or one along its fall-back chain
};

// The OpenGL back end's own part of the record: its level, the driver's version and what
// its probe finds (every member zero until the probe runs; members it never sets stay so).
struct GraphicsCapsGLES
{
    std::int32_t featureLevel = 0; // the back end's device level
    bool isClamped = false;
    std::int32_t maxAttributes = 0;
    std::int32_t maxSamples = 0;
    std::int32_t hasVertexTextureUnits = 0;
    std::int32_t maxUniformBufferBindings = 0;
    std::int32_t maxTransformFeedbackBufferBindings = 0;
    std::int32_t maxShaderStorageBufferBindings = 0;
    std::int32_t maxAtomicCounterBufferBindings = 0;
    std::int32_t maxUniformBlockSize = 0;
    std::int64_t minBufferSize = 0;
    std::int32_t esMajorVersion = 0;
    std::int32_t supportedProgramTypes[10] = {};
    std::int32_t supportedProgramTypeCount = 0;
    std::int32_t defaultRenderTextureFormat = 0;
    std::int32_t defaultBufferTarget = 0;
    bool isVideoCore = false, isPowerVR = false, isMali = false, isAdreno = false, isTegra = false;
    bool isIntel = false, isNvidia = false, isAMD = false, isVivante = false;
    bool invalidateOnDontCareLoad = false;
    bool clearOnDontCareLoad = false;
    bool hasSRGBDecode = false;
    bool hasSRGBWriteControl = false;
    bool hasTextureView = false;
    bool hasUniformBuffer = false;
    bool hasDebugOutput = false;
    bool hasDebugMarker = false;
    bool hasDebugLabel = false;
    bool hasBlitFramebuffer = false;
    bool hasMultisampleBlit = false;
    std::uint32_t framebufferTarget = 0;
    bool hasBlitScaled = false;
    bool hasInvalidateFramebuffer = false;
    bool hasDrawBuffers = false;
    bool drawBuffersNoneWithoutColor = false;
    bool has24BitDepth = false;
    bool hasTextureSwizzle = false;
    bool hasTextureStorage = false;
    bool hasTextureBuffer = false;
    bool hasTextureBaseLevel = false;
    bool hasDirectStateAccess = false;
    bool hasSeamlessCubemap = false;
    bool hasSamplerObjects = false;
    bool hasMapBufferRange = false;
    bool hasCopyBuffer = false;
    bool useMapBufferRangeForDynamicBuffers = false;
    bool hasVertexArrayObject = false;
    bool hasIndirectDraw = false;
    bool hasDrawBaseVertex = false;
    bool hasPackedDepthStencil = false;
    bool hasSync = false;
    bool hasProgramPointSize = false;
    bool hasMultiview = false;
    bool hasClipDistance = false;
    bool hasDepthClamp = false;
    bool hasMultisampleTextureStorage = false;
    bool hasHighpFragment = false;
    bool hasShaderTextureLod = false;
    bool noImmutableStorageForDXT = false;
    bool noStencilInDepthTexture = false;
    bool msaaDisabledQuirk = false;
    bool useBufferOwnTarget = false;
    bool hasPolygonMode = false;
    bool hasClearDepthf = false;
    bool hasNVNonLinearDepth = false;
    bool hasNVCoverageSample = false;
    bool hasRenderToMipLevels = false;
    bool hasProgramBinaryRetrievable = false; // never set: no binary cache of programs
    std::int32_t majorVersion = 0;
    std::int32_t minorVersion = 0;
    // What the shared record has no field for.
    core::string versionString;
    bool hasMipLevelBias = false;
    bool hasStereoscopicBuffers = false;
    bool hasMultisampleRenderToTexture = false;
    bool hasMultiviewMultisampleRenderToTexture = false;
    bool hasBlendAdvancedCoherent = false;
    bool isOpenGLESLevel = false;
    std::int32_t npotRenderTextureSupport = 0;
    bool hasRawShadowDepthSampling = false;
    bool hasTiledGPU = false;
    bool hasHiddenSurfaceRemovalGPU = false;
    bool disableSRGBWriteForDepthBlit = false;
    bool disableSRGBWriteForLinearTargets = false;
    std::uint32_t alwaysBoundChannels = 0;
};

// The Metal device's own part of the record, filled by InitMetal only.
struct GraphicsCapsMetal
{
    bool hasStoreAndResolve = false;
    bool hasDeferredStoreActions = false;
    bool resetResolvedBuffers = false;
    bool depthResolveTextures = false;
    bool indirectArgsTracked = false;
    bool depthStencilFlag = false;
    bool keepComputePipelines = false;
    bool hasVertexBufferOffset = false;
    bool hasTextureViews = false;
    bool isAMD = false;
    bool isApple = false;
    bool isIntel = false;
    bool isNVIDIA = false;
};

// The OpenGL back end's levels that CheckGPUSupported tells apart (the numbers of its
// device levels; core levels follow).
enum GraphicsCapsGLLevel : std::int32_t
{
    kCapsGLLevelES2 = 1,
    kCapsGLLevelES3 = 2,
    kCapsGLLevelES31 = 3,
    kCapsGLLevelES31AEP = 4,
    kCapsGLLevelES32 = 5,
};

struct GraphicsCaps
{
    // ---- Identity ----
    core::string rendererString;
    core::string vendorString;
    core::string driverVersionString;
    core::string fixedVersionString; // what scripts see as the device version
    core::string driverLibraryString;
    std::int32_t vendorID = 0;
    std::int32_t rendererID = 0;

    // ---- Shader and general limits ----
    std::uint32_t shaderCaps = 1; // ShaderRequirements
    GraphicsTier activeTier = 2;
    ShaderChannelMask requiredShaderChannels = kShaderChannelMaskColor;
    float videoMemoryMB = 16.0f;
    bool usesOpenGLTextureCoords = false;
    bool usesReverseZ = false;
    // The largest vertical-sync count the device paces itself; the frame limiter paces larger
    // ones (and every count on a device that paces none).
    std::int32_t maxVSyncInterval = 0;
    std::int32_t maxAnisoLevel = 1;
    std::int32_t maxTexUnits = 8;
    std::int32_t maxConstantBufferSize = 0;
    // The GLSL program types (ShaderGpuProgramType) the OpenGL back end runs.
    std::int32_t supportedGlslProgramTypes[10] = {};
    std::int32_t supportedGlslProgramTypeCount = 0;
    std::int32_t maxTextureSize = 256;
    std::int32_t maxCubeMapSize = 64;
    std::int32_t maxRenderTextureSize = 128;
    std::int32_t maxTextureArraySlices = 1;
    std::int32_t maxMRTs = 1;
    std::int32_t maxRandomWrites = 0;
    bool hasAnisoFilter = false;
    bool hasMipMaxLevel = false;
    bool hasMultiSample = false;
    bool hasMultiSampleAutoResolve = false;
    bool hasMultiSample2DArray = false;
    bool hasMultiview = false;
    bool hasSeparateMRTBlend = false;
    bool hasBlendMinMax = true;
    bool hasBlendLogicOps = false;
    bool hasBlendAdvanced = false;
    bool has32BitIndexBuffer = true;
    bool hasTimerQuery = false;
    bool hasRenderTargetMipMaps = true;
    bool hasMultisampledTextures = true;

    // ---- Format tables ----
    std::uint32_t formatCaps[kGraphicsFormatCount] = {}; // FormatUsageFlags by GraphicsFormat
    bool supportsTextureFormat[kTexFormatCount] = {};
    bool supportsRenderTextureFormat[kRTFormatCount] = {};
    bool supportsBlendingOnRenderTextureFormat[kRTFormatCount];
    bool glesRenderTextureFormatFlags[kRTFormatCount]; // the OpenGL back end's own
    std::uint64_t colorSampleCountMasks[kRTFormatCount];
    std::uint64_t colorSampleCountMasksAlt[kRTFormatCount];
    std::uint64_t depthSampleCountMasks[kDepthFormatCount];

    // ---- Texture and rendering features ----
    bool hasHalfFormatFiltering = true;
    bool hasFloatFormatFiltering = true;
    bool hasDepthFormatFiltering = true;
    bool hasMirrorOnce = true;
    bool preferEncodedCubeShadows = false;
    bool hasNativeQuad = false;
    bool has3DTextures = false;
    bool hasNativeCubeShadowMap = false;
    std::int32_t npotSupport = 0;
    std::int32_t renderToTextureSupport = 0; // image effects need it above 0
    bool npotRestrictedForCompressed = false;
    bool hasSRGBReadWrite = false; // linear rendering needs it
    bool hasExtendedRangeFormats = false;
    bool hasViewportClear = true;
    // Presenting goes through the screen manager's blit material (a lower-resolution back
    // buffer scaled up to the screen).
    bool presentNeedsBlit = false;
    bool hasRenderToCubemap = true;
    bool has3DRenderTextures = false;
    bool hasShadows = true;
    bool hasNativeShadowMap = true;
    bool hasRenderTextureFlag0x10 = false;
    bool hasMemorylessSurfaces = false;
    bool hasSinglePassStereoInstancing = false;
    // GPU instancing of one mesh with one pass.
    bool hasInstancing = false;
    bool hasNativeDepthTexture = false;
    bool hasStencilInDepthTexture = false;
    bool hasNativeDepthStencilFormat = true;
    bool discardNeedsClear = false;
    bool hasDeferredNeedsStencilCopy = false;
    bool hasGPUSkinning = false;
    bool hasComputeSkinning = false;
    std::uint32_t vertexFormatDimensions[kVertexFormatCount] = {};
    // One default vertex serves any vertex count (zero-stride streams).
    bool hasDefaultVertexBuffer = false;
    bool fontTextureFlag = false;
    bool cubemapFaceFlag = false;
    bool hasAsyncCompute = false;
    bool hasGPUFence = false;
    bool hasDynamicResolution = false;
    bool hasNativeRenderPass = false;
    bool hasPrePassRenderLoop = false;
    bool hasDeferredRenderLoop = false;
    std::int32_t singlePassStereo = 0;
    std::int32_t sparseTextures = 0;
    std::uint32_t copyTextureSupport = 0;
    bool noSoftShadows = false;
    bool hasRenderTexture3DMipMaps = false;
    bool clearByDrawingQuad = false;
    bool depthPrepassFlag = false;
    bool shadowFlag = false;
    float skyboxDepthScale = 1.0f;

    GraphicsCapsGLES gles;
    GraphicsCapsMetal metal;

    GraphicsCaps();

    // The null device's capabilities; prints its console block.
    void InitNull();
    // The null device's limits and format tables without its texts (a device that draws
    // nothing but presents, as the OpenGL device's stand-in, shares them).
    void InitNullLimits();
    // The Metal device's capabilities from metal::g_Device (which must be set).
    void InitMetal();
    // Derives the prepass and deferred path flags, then runs the capability-change
    // callbacks in registration order.
    void SharedCapsPostInitialize();
    // Empty when the device can run the game, else the message to show.
    core::string CheckGPUSupported() const;
    // Frees the memory of the texts.
    void ClearMemory();
    static void CleanupGraphicsCapsMemory();
};

// The record (made at start-up, order 0; made on first use before that).
GraphicsCaps& GetGraphicsCaps();
// Back to the constructed defaults (tests).
void ResetGraphicsCaps();

// ---- Format fall-backs over formatCaps ----
// The graphics-format table's fall-back of each format (0: none), installed by the image
// formats above the device; without it no format has a fall-back.
typedef GraphicsFormat (*GraphicsFormatFallbackQuery)(GraphicsFormat format);
void SetGraphicsFormatFallbackQuery(GraphicsFormatFallbackQuery query);
// The first format of the chain from the given one that can be sampled; 0 when none.
GraphicsFormat GetFallbackSampledFormat(GraphicsFormat format);
// Multisample levels 0 to 3 are 1, 2, 4 and 8 samples.
bool HasSampledTexture(GraphicsFormat format, FormatSupport support);
bool HasRenderTexture(GraphicsFormat format, int msaaLevel, FormatSupport support);
bool HasLoadStoreTexture(GraphicsFormat format, FormatSupport support);
bool HasBlendedRenderTexture(GraphicsFormat format, FormatSupport support);

// What the record asks of the system, installed by the player shell at its start; an entry
// left null answers 0 (unknown).
struct GraphicsCapsSystemQueries
{
    int (*physicalMemoryMB)() = nullptr;
    int (*operatingSystemNumeric)() = nullptr; // major * 10000 + minor * 100 + patch
    int (*videoMemoryMB)(const char* rendererName) = nullptr;
};
GraphicsCapsSystemQueries& GetGraphicsCapsSystemQueries();
