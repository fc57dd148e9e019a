#pragma once
// Stand-in for the capability record of the shader runtime until shaders and materials
// land: the fields that device creation, the device's base operations and the null device
// read or fill, with the record's constructed defaults. GraphicsCaps::InitNull (the null
// device's capabilities) is the device's own code, in GraphicsCapsNull.cpp. The names stay.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"

#include <cstdint>

inline constexpr int kTexFormatCount = 66;

struct GraphicsCaps
{
    core::string rendererString;
    core::string vendorString;
    core::string driverVersionString;
    core::string fixedVersionString; // what scripts see as the device version
    core::string driverLibraryString;
    std::int32_t vendorID = 0;
    std::int32_t rendererID = 0;

    std::uint32_t shaderCaps = 1; // ShaderRequirements
    GraphicsTier activeTier = 2;
    float videoMemoryMB = 16.0f;
    bool usesOpenGLTextureCoords = false;
    bool usesReverseZ = false;
    // The largest vertical-sync count the device paces itself; the frame limiter paces larger
    // ones (and every count on a device that paces none).
    std::int32_t maxVSyncInterval = 0;
    // Presenting goes through the screen manager's blit material (a lower-resolution back
    // buffer scaled up to the screen).
    bool usesBlitMaterialForPresent = false;
    std::int32_t maxAnisoLevel = 1;
    std::int32_t maxTexUnits = 8;
    std::int32_t maxTextureSize = 256;
    std::int32_t maxCubeMapSize = 64;
    std::int32_t maxRenderTextureSize = 128;
    std::int32_t maxMRTs = 1;
    bool hasAnisoFilter = false;
    bool hasMultiSample = false;
    bool hasSeparateMRTBlend = false;

    bool supportsTextureFormat[kTexFormatCount] = {};
    bool supportsRenderTextureFormat[kRTFormatCount] = {};

    bool has3DTextures = false;
    std::int32_t npotSupport = 0;
    std::int32_t renderToTextureSupport = 0; // image effects need it above 0
    bool hasRenderToCubemap = true;
    bool hasNativeShadowMap = true;
    bool hasMemorylessSurfaces = false;
    bool hasNativeDepthTexture = false;
    bool hasStencilInDepthTexture = false;
    std::uint32_t vertexFormatDimensions[kVertexFormatCount] = {};
    // One default vertex serves any vertex count (zero-stride streams).
    bool hasDefaultVertexBuffer = false;
    bool hasGPUFence = false;

    GraphicsCaps();

    // The null device's capabilities; prints its console block.
    void InitNull();
    // The null device's limits and format tables without its texts (a device that draws
    // nothing but presents, as the OpenGL device's stand-in, shares them).
    void InitNullLimits();
    // Tells the listeners (the capability-change callbacks) once a back end filled the
    // record; the derived rendering-path flags arrive with the shader runtime.
    void SharedCapsPostInitialize();
    // Frees the memory of the texts.
    void ClearMemory();
    static void CleanupGraphicsCapsMemory();
};

// The record (created on first use; never null).
GraphicsCaps& GetGraphicsCaps();
// Back to the constructed defaults (tests).
void ResetGraphicsCapsStandIn();
