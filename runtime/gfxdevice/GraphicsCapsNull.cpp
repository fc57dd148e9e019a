// The capability record of the null device.
#include "runtime/gfxdevice/GraphicsCaps.h"

#include "runtime/logging/LogAssert.h"

// Sets the texts first so the console block can print them, then takes the shared limits.
void GraphicsCaps::InitNull()
{
    rendererString = "Null Device";
    vendorString = "Plenx";
    driverVersionString = "1.0";
    fixedVersionString = "NULL 1.0 [1.0]";
    driverLibraryString = "(null)";
    videoMemoryMB = 128.0f;
    vendorID = 0;
    rendererID = 0;

    printf_console("NullGfxDevice:\n");
    printf_console("    Version:  %s\n", fixedVersionString.c_str());
    printf_console("    Renderer: %s\n", rendererString.c_str());
    printf_console("    Vendor:   %s\n", vendorString.c_str());
    InitNullLimits();
}

// Leaves the texts untouched, so a presenting device can keep its own identity.
void GraphicsCaps::InitNullLimits()
{
    shaderCaps = 0xE3;
    maxTexUnits = 16;
    maxTextureSize = 4096;
    maxCubeMapSize = 512;
    maxRenderTextureSize = 4096;

    // Every texture format is reported supported, but the render formats are cleared and only
    // ARGB32 is enabled, overriding the constructor's defaults.
    for (bool& supported : supportsTextureFormat)
        supported = true;
    for (bool& supported : supportsRenderTextureFormat)
        supported = false;
    supportsRenderTextureFormat[kRTFormatARGB32] = true;

    npotSupport = 2;
    renderToTextureSupport = 2;
    maxAnisoLevel = 0;
    hasAnisoFilter = false;
    has3DTextures = false;
    hasRenderToCubemap = false;
    hasNativeDepthTexture = false;
    hasNativeShadowMap = false;
    hasMultiSample = false;
    hasStencilInDepthTexture = false;
    hasSeparateMRTBlend = true;

    // Every vertex format gets the same dimension value.
    for (std::uint32_t& dimensions : vertexFormatDimensions)
        dimensions = 15;
}
