/*
 * Holds the single device capability record and the shared logic that runs after a back end has
 * filled it. The constructor seeds the per-format tables as all-supported.
 * SharedCapsPostInitialize then derives the prepass and deferred flags from the filled record and
 * notifies listeners. CheckGPUSupported turns the same record into an error message. The format
 * helpers answer usage questions from formatCaps, and can follow the fall-back chain supplied by
 * an installed query. System memory comes through the swappable query table, where any unset entry
 * reads as 0.
 */
#include "runtime/gfxdevice/GraphicsCaps.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <atomic>

GraphicsCaps::GraphicsCaps()
{
    // Only two render formats start out supported. The blending, back-end flag and sample-mask
    // tables below start fully permissive (every bit set), so a back end only needs to clear what
    // it lacks.
    supportsRenderTextureFormat[7] = true;
    supportsRenderTextureFormat[9] = true;
    for (int i = 0; i < kRTFormatCount; ++i)
    {
        supportsBlendingOnRenderTextureFormat[i] = true;
        glesRenderTextureFormatFlags[i] = true;
        colorSampleCountMasks[i] = ~std::uint64_t(0);
        colorSampleCountMasksAlt[i] = ~std::uint64_t(0);
    }
    for (std::uint64_t& mask : depthSampleCountMasks)
        mask = ~std::uint64_t(0);
}

namespace
{
GraphicsCapsSystemQueries s_SystemQueries;
std::atomic<GraphicsFormatFallbackQuery> s_FallbackQuery{nullptr};

// Lets the shell leave any system query unset; the caller then gets 0, which the callers treat as
// unknown.
int Ask(int (*query)())
{
    return query != nullptr ? query() : 0;
}
} // namespace

GraphicsCapsSystemQueries& GetGraphicsCapsSystemQueries()
{
    return s_SystemQueries;
}

void GraphicsCaps::SharedCapsPostInitialize()
{
    // Example: 512 MB with maxMRTs 4 enables both paths; 448 MB disables both; 0 (no query
    // installed) enables the prepass.
    const int memoryMB = Ask(s_SystemQueries.physicalMemoryMB);
    // The prepass and deferred paths need the shader feature and a depth render format, and
    // are kept off small-memory machines (unknown memory counts as enough).
    if ((shaderCaps & (1u << 7)) != 0 && supportsRenderTextureFormat[kRTFormatDepth])
    {
        hasPrePassRenderLoop = memoryMB == 0 || memoryMB > 449;
        // Deferred needs the prepass and at least four render targets, so maxMRTs 3 keeps only the
        // prepass.
        hasDeferredRenderLoop = hasPrePassRenderLoop && maxMRTs > 3;
    }
    else
    {
        hasPrePassRenderLoop = false;
        hasDeferredRenderLoop = false;
    }
    // Runs after the flags are set so listeners read the derived values.
    GlobalCallbacks::Get().graphicsCapsChanged.Invoke();
}

core::string GraphicsCaps::CheckGPUSupported() const
{
    const GfxDevice* device = GetUncheckedRealGfxDevice();
    const GfxDeviceRenderer renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNull;
    // Skipped for the null renderer, which needs no sRGB support even in linear space.
    if (!hasSRGBReadWrite && renderer != kGfxRendererNull && GetActiveColorSpace() == kLinearColorSpace)
        return Format("Your GPU (%s) or driver doesn't support linear rendering", rendererString.c_str());

    const int major = gles.majorVersion;
    const int minor = gles.minorVersion;
    // Packs the version as tens and units, e.g. 3.1 becomes 31, so one integer comparison covers
    // both parts.
    const int version = major * 10 + minor;
    if (renderer == kGfxRendererOpenGLCore)
    {
        if (version < 32)
            return Format("OpenGL 3.2 is required. Your GPU (%s) or OpenGL drivers only supports OpenGL %i.%i",
                          rendererString.c_str(), major, minor);
    }
    else if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x)
    {
        switch (gles.featureLevel)
        {
        case kCapsGLLevelES31:
        case kCapsGLLevelES31AEP:
        case kCapsGLLevelES32:
            if (version < 31)
                return Format("OpenGL ES 3.1 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL "
                              "%i.%i",
                              rendererString.c_str(), major, minor);
            break;
        case kCapsGLLevelES2:
            if (version < 20)
                return Format("OpenGL ES 2.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL "
                              "%i.%i",
                              rendererString.c_str(), major, minor);
            break;
        case kCapsGLLevelES3:
            // A zero version means no driver version was recorded, and it gets its own message.
            if (version == 0)
                return Format("Your GPU (%s) or driver doesn't support OpenGL ES 3", rendererString.c_str());
            if (version < 30)
                return Format("OpenGL ES 3.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL "
                              "%i.%i",
                              rendererString.c_str(), major, minor);
            break;
        default:
            break;
        }
    }
    // An empty string means the device may run; renderers other than core OpenGL and OpenGL ES
    // pass once the linear check passes.
    return core::string();
}

void GraphicsCaps::ClearMemory()
{
    // Assigning fresh empty strings releases the text buffers; numeric fields and tables are left
    // as they are.
    rendererString = core::string();
    vendorString = core::string();
    driverVersionString = core::string();
    fixedVersionString = core::string();
    driverLibraryString = core::string();
    gles.versionString = core::string();
}

namespace
{
RuntimeStatic<GraphicsCaps> gGraphicsCaps(kMemGfxDevice, 16, "GfxDevice", "GraphicsCaps");
} // namespace

void GraphicsCaps::CleanupGraphicsCapsMemory()
{
    if (!gGraphicsCaps.IsNull())
        gGraphicsCaps->ClearMemory();
}

GraphicsCaps& GetGraphicsCaps()
{
    if (gGraphicsCaps.IsNull())
        gGraphicsCaps.Initialize();
    return *gGraphicsCaps;
}

void ResetGraphicsCaps()
{
    // Assigning a freshly constructed record restores every constructor default, including the
    // permissive format tables.
    GetGraphicsCaps() = GraphicsCaps();
}

// ---- Format fall-backs ----------------------------------------------------------------

void SetGraphicsFormatFallbackQuery(GraphicsFormatFallbackQuery query)
{
    // Release store pairs with the acquire load in WalkFallbacks, so a walk sees the query as it
    // was installed.
    s_FallbackQuery.store(query, std::memory_order_release);
}

namespace
{
bool InTable(GraphicsFormat format)
{
    // Zero is excluded because it means "no format", which is also what the walks return when they
    // fail.
    return static_cast<int>(format) > 0 && static_cast<int>(format) < kGraphicsFormatCount;
}

// Walks the fall-back chain from the format to the first one with the bits. The chain is
// data of the format table: a walk longer than the table has a cycle and ends with none.
GraphicsFormat WalkFallbacks(GraphicsFormat format, std::uint32_t bits)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsFormatFallbackQuery query = s_FallbackQuery.load(std::memory_order_acquire);
    // The step limit allows at most kGraphicsFormatCount + 1 checks; a chain such as A to B to A
    // that never has the bits stops there and returns 0.
    for (int steps = 0; InTable(format) && steps <= kGraphicsFormatCount; ++steps)
    {
        // Every requested bit must be present, not just one of them.
        if ((caps.formatCaps[format] & bits) == bits)
            return format;
        // With no query installed the chain ends after the first format.
        format = query != nullptr ? query(format) : static_cast<GraphicsFormat>(0);
    }
    return static_cast<GraphicsFormat>(0);
}

bool HasUsage(GraphicsFormat format, std::uint32_t bits, FormatSupport support)
{
    if (!InTable(format))
        return false;
    // An out-of-table format is rejected before the walk, even when fall-back is allowed.
    if (support == kFormatSupportWithFallback)
        return WalkFallbacks(format, bits) != static_cast<GraphicsFormat>(0);
    return (GetGraphicsCaps().formatCaps[format] & bits) == bits;
}
} // namespace

GraphicsFormat GetFallbackSampledFormat(GraphicsFormat format)
{
    return WalkFallbacks(format, kFormatUsageSample);
}

bool HasSampledTexture(GraphicsFormat format, FormatSupport support)
{
    return HasUsage(format, kFormatUsageSample, support);
}

bool HasRenderTexture(GraphicsFormat format, int msaaLevel, FormatSupport support)
{
    if (msaaLevel < 0 || msaaLevel > 3)
        return false;
    // Example: level 2 shifts the 1x bit to bit 6, which is 4 samples.
    return HasUsage(format, kFormatUsageRender1x << msaaLevel, support);
}

bool HasLoadStoreTexture(GraphicsFormat format, FormatSupport support)
{
    return HasUsage(format, kFormatUsageLoadStore, support);
}

bool HasBlendedRenderTexture(GraphicsFormat format, FormatSupport support)
{
    return HasUsage(format, kFormatUsageBlend, support);
}
