// The capability record of the Metal device, from the queries its layer answers.
#include "runtime/gfxdevice/GraphicsCaps.h"

#include "platform/metal/MTLDevice.h"
#include "platform/metal/MetalDevices.h"
#include "runtime/logging/LogAssert.h"

#include <algorithm>
#include <cctype>

namespace
{
// rangeOfString:options: with a case-insensitive search.
bool ContainsInsensitive(const core::string& text, const char* word)
{
    // Tries each start offset and compares byte by byte through tolower on unsigned char values;
    // an empty word matches immediately.
    const std::size_t length = std::char_traits<char>::length(word);
    for (std::size_t start = 0; start + length <= text.size(); ++start)
    {
        std::size_t i = 0;
        while (i < length && std::tolower(static_cast<unsigned char>(text[start + i])) ==
                                 std::tolower(static_cast<unsigned char>(word[i])))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

constexpr std::uint32_t kFeatureSetMacOSGPUFamily1v2 = 10001;
constexpr int kOSVersion1012 = 101199; // versions above it are 10.12 or later
} // namespace

// With no device the name is empty, every device query is skipped and the sample mask stays 0.
void GraphicsCaps::InitMetal()
{
    const MTLDevice* device = metal::g_Device;
    const core::string name = device != nullptr ? device->GetName() : core::string();
    printf_console("Initializing Metal device caps: %s\n", name.c_str());

    const GraphicsCapsSystemQueries& system = GetGraphicsCapsSystemQueries();
    // An unknown version (0) fails the second-generation test and counts as 10.12 or earlier for
    // the copy-texture rule below.
    const int osVersion = system.operatingSystemNumeric != nullptr ? system.operatingSystemNumeric() : 0;
    // Example: 10.12.0 encodes as 101200, which is above 101199, so a device that supports the
    // feature set qualifies.
    const bool secondGeneration =
        device != nullptr && device->SupportsFeatureSet(kFeatureSetMacOSGPUFamily1v2) && osVersion > kOSVersion1012;

    // Vendor flags come from words in the device name, so one name can set several of them.
    metal.isAMD = ContainsInsensitive(name, "amd");
    metal.isApple = ContainsInsensitive(name, "apple");
    metal.isIntel = ContainsInsensitive(name, "intel");
    metal.isNVIDIA = ContainsInsensitive(name, "nvidia");

    rendererString = name;
    vendorString = "Apple";
    driverLibraryString = "Metal";
    fixedVersionString = driverLibraryString;
    driverVersionString = driverLibraryString;

    vendorID = 0;
    rendererID = 0;
    shaderCaps = 0xCFF7;
    requiredShaderChannels = 0x86;

    std::uint64_t workingSet = 0;
    if (device != nullptr && device->RespondsToRecommendedMaxWorkingSetSize())
        workingSet = device->GetRecommendedMaxWorkingSetSize() >> 20;
    // Falls back to the system query, with negative answers clamped to 0.
    if (workingSet == 0)
        workingSet = system.videoMemoryMB != nullptr ? static_cast<std::uint64_t>(
                                                           std::max(0, system.videoMemoryMB(rendererString.c_str())))
                                                     : 0;
    videoMemoryMB = static_cast<float>(workingSet);

    usesReverseZ = true;
    maxVSyncInterval = 1;
    maxAnisoLevel = 16;
    maxTexUnits = 64;
    maxConstantBufferSize = 65536;
    // When isIntel is set, only 16-bit index buffers are used.
    has32BitIndexBuffer = !metal.isIntel;
    maxTextureSize = maxCubeMapSize = maxRenderTextureSize = 16384;
    maxTextureArraySlices = 2048;
    maxMRTs = 8;
    shaderCaps |= 1u << 21;
    maxRandomWrites = 8;
    hasAnisoFilter = hasMipMaxLevel = hasMultiSample = hasSeparateMRTBlend = true;
    hasTimerQuery = false;
    hasExtendedRangeFormats = false;
    hasNativeRenderPass = false;

    static const int kTextureFormats[] = {1, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18,
                                          19, 20, 21, 22, 24, 25, 26, 27, 62, 63};
    // Cleared first so only the listed indices end up supported.
    for (bool& supported : supportsTextureFormat)
        supported = false;
    for (int format : kTextureFormats)
        supportsTextureFormat[format] = true;

    for (int format = 0; format < kRTFormatCount; ++format)
        supportsRenderTextureFormat[format] = (format <= 3) || (format >= 7 && format <= 19) ||
                                              (format >= 22 && format <= 25);
    supportsRenderTextureFormat[26] = supportsRenderTextureFormat[27] = hasExtendedRangeFormats;
    // These five formats lose blending; every other entry keeps the constructor's true.
    for (int format : {11, 17, 18, 19, 24})
        supportsBlendingOnRenderTextureFormat[format] = false;

    std::uint64_t sampleMask = 0;
    for (std::uint32_t count = 1; count <= 32; ++count)
        if (device != nullptr && device->SupportsTextureSampleCount(count))
            sampleMask |= std::uint64_t(1) << count;
    for (int i = 0; i < kRTFormatCount; ++i)
        colorSampleCountMasks[i] = colorSampleCountMasksAlt[i] = sampleMask;
    for (std::uint64_t& mask : depthSampleCountMasks)
        mask = sampleMask;

    hasMirrorOnce = true;
    has3DTextures = true;
    npotSupport = 2;
    renderToTextureSupport = 2;
    hasSRGBReadWrite = true;
    hasViewportClear = false;
    has3DRenderTextures = true;
    hasNativeDepthTexture = true;
    hasStencilInDepthTexture = true;
    shaderCaps |= 1u << 13;
    discardNeedsClear = false;
    hasDeferredNeedsStencilCopy = false;
    hasGPUSkinning = false;
    hasComputeSkinning = false;

    for (int i = 0; i < kVertexFormatCount; ++i)
        vertexFormatDimensions[i] = (i == 0 || i >= 11) ? 15u : 14u;
    hasDefaultVertexBuffer = true;

    copyTextureSupport = 0x1F;
    // With isNVIDIA set and the OS at 10.12 or earlier (or unknown), every copy-texture bit is
    // turned off.
    if (osVersion <= kOSVersion1012 && metal.isNVIDIA)
        copyTextureSupport = 0;
    noSoftShadows = false;
    singlePassStereo = 1;

    // Store-and-resolve and deferred store actions need both the feature set and an OS newer than
    // 10.12.
    metal.hasStoreAndResolve = secondGeneration;
    metal.hasDeferredStoreActions = secondGeneration;
    metal.depthResolveTextures = true;
    metal.indirectArgsTracked = true;
    metal.resetResolvedBuffers = false;
    metal.keepComputePipelines = metal.isNVIDIA;
    // Checked on the runtime protocol rather than on the device object.
    metal.hasVertexBufferOffset =
        MTLProtocolHasRequiredInstanceMethod("MTLRenderCommandEncoder", "setVertexBufferOffset:atIndex:");
    metal.hasTextureViews =
        MTLProtocolHasRequiredInstanceMethod("MTLTexture", "newTextureViewWithPixelFormat:textureType:levels:slices:");
}
