/*
 * Fills the graphics-device and property-sheet hook tables with functions that reach the texture
 * classes, then installs the asynchronous upload manager. The small wrappers adapt static and
 * member calls to the hook signatures.
 */
#include "runtime/graphics/TextureServices.h"

#include "runtime/gfxdevice/GfxTextureHooks.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/graphics/RenderTexture.h"
#include "runtime/graphics/RenderTextureMap.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/TextureDecodeValues.h"
#include "runtime/graphics/TexturesStandIn.h"

namespace
{
void ReloadAllTextures()
{
    Texture::ReloadAll(true, true, false);
}

void ReleaseAllRenderTextures()
{
    RenderTexture::ReleaseAll();
}

void SetBackBufferActive()
{
    // A null target with the none flag makes the back buffer the active surface.
    RenderTexture::SetActive(nullptr, 0, -1, 0, RenderTexture::kSetActiveNone);
}

void ReleaseSharedTextureData(SharedTextureData* data)
{
    data->Release();
}

// A scaled description uses the texture's main handle, its GPU size and its texel size. An
// unscaled one uses the unscaled handle, the data size and the non-power-of-two texel size.
void DescribeTexture(const Texture& texture, bool scaled, SheetTextureDescription& out)
{
    out.memoryless = texture.IsMemoryless();
    out.texture = scaled ? texture.GetTextureID() : texture.GetUnscaledTextureID();
    out.dimension = texture.GetDimension();
    out.vrUsage = texture.GetVRUsage();
    out.multisampled = texture.IsBoundMultisampled();
    out.width = scaled ? texture.GetGPUWidth() : texture.GetDataWidth();
    out.height = scaled ? texture.GetGPUHeight() : texture.GetDataHeight();
    if (scaled)
    {
        out.texelWidth = texture.GetTexelSizeX();
        out.texelHeight = texture.GetTexelSizeY();
    }
    else
        texture.GetNpotTexelSize(out.texelWidth, out.texelHeight);
    out.usageMode = texture.GetUsageMode();
    out.colorSpace = texture.GetActiveTextureColorSpace();
}

bool DescribeSecondaryTexture(const RenderTexture& texture, SheetTextureDescription& out)
{
    // Returns false when the depth has no handle of its own. Otherwise it reuses the scaled
    // description and swaps in the depth handle and its multisample flag.
    if (!texture.DepthHasOwnTextureID())
        return false;
    DescribeTexture(texture, true, out);
    out.texture = texture.GetDepthTextureID();
    out.multisampled = texture.IsBoundMultisampledOnSecondaryTexture();
    return true;
}

Vector4f DecodeValues(std::int32_t usageMode, std::int32_t colorSpace)
{
    // The sheet passes the colour space as a plain integer, so it is cast back to
    // TextureColorSpace before the lookup.
    return GetTextureDecodeValues(usageMode, static_cast<TextureColorSpace>(colorSpace));
}
} // namespace

void RegisterTextureServices()
{
    // Each assignment overwrites whatever the hook held before, so calling this again installs the
    // same functions.
    GfxTextureHooks& hooks = GetGfxTextureHooks();
    hooks.reloadAllTextures = ReloadAllTextures;
    hooks.releaseAllRenderTextures = ReleaseAllRenderTextures;
    hooks.setBackBufferActive = SetBackBufferActive;
    hooks.initializeRenderTextureMap = RenderTextureMap::Initialize;
    hooks.cleanupRenderTextureMap = RenderTextureMap::Cleanup;
    hooks.releaseSharedTextureData = ReleaseSharedTextureData;
    ShaderPropertySheetTextureHooks& sheets = GetShaderPropertySheetTextureHooks();
    sheets.describeTexture = DescribeTexture;
    sheets.describeSecondaryTexture = DescribeSecondaryTexture;
    sheets.getTextureDecodeValues = DecodeValues;
    SetIAsyncUploadManager(&GetAsyncUploadManager());
}
