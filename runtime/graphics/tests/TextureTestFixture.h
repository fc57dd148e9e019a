#pragma once
// Tests of the texture classes: the object model with the texture classes registered, the
// persistent manager, the textures' services connected, and a recording device installed as
// the main and the real device before any texture is made (so textures take their handles
// from it). The device keeps what reaches it: uploads with their bytes, sampler states,
// deletions, surfaces made and destroyed, resolves, viewports, stereo viewports and the
// projection's inversion; it can refuse to back a chosen surface. The capability record is
// the null device's limits with multisampling, depth textures and more render formats.

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/gfxdevice/GfxTextureSamplingParams.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/graphics/GraphicsFormat.h"
#include "runtime/graphics/RenderTexture.h"
#include "runtime/graphics/Texture2D.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace texturetest
{
struct Upload
{
    TextureID texture;
    int width = 0;
    int height = 0;
    GraphicsFormat format;
    int mipCount = 0;
    int dataSize = 0;
    TextureUploadFlags flags;
    TextureUsageMode usage;
    std::vector<std::uint8_t> bytes;
};

struct SurfaceCall
{
    bool color = true;
    TextureID texture;
    int width = 0;
    int height = 0;
    int samples = 0;
    int depth = 0;
    TextureDimension dimension = kTexDim2D;
    int format = 0;
    SurfaceCreateFlags flags = 0;
    RenderSurfaceBase* surface = nullptr;
};

class TextureRecordingDevice : public gfxtest::RecordingDevice
{
public:
    std::vector<Upload> uploads;
    std::vector<std::pair<TextureID, GfxTextureSamplingParams>> samplers;
    std::vector<TextureID> deletedTextures;
    std::vector<SurfaceCall> surfaces;
    int destroyedSurfaces = 0;
    std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> resolves;
    std::vector<RectInt> viewports;
    std::vector<std::pair<int, RectInt>> stereoViewports;
    std::vector<bool> inversions;
    std::vector<RenderSurfaceBase*> mipGenerations;
    std::map<std::uint32_t, std::string> textureNames;
    // The n-th surface made (1 the first; 0 none) is not backed by the device.
    int failSurfaceNumber = 0;

    void UploadTexture2D(TextureID texture, TextureDimension dim, const std::uint8_t* data, int dataSize, int width,
                         int height, GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags,
                         TextureUsageMode usageMode) override;
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override;
    void DeleteTexture(TextureID texture) override;
    void SetTextureName(TextureID texture, const char* name) override;
    RenderSurfaceHandle CreateRenderColorSurface(TextureID textureID, int width, int height, int samples, int depth,
                                                 TextureDimension dim, RenderTextureFormat format,
                                                 SurfaceCreateFlags createFlags) override;
    RenderSurfaceHandle CreateRenderDepthSurface(TextureID textureID, int width, int height, int samples, int depth,
                                                 TextureDimension dim, DepthBufferFormat format,
                                                 SurfaceCreateFlags createFlags) override;
    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, RenderTextureFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetStereoViewport(StereoscopicEye eye, const RectInt& rect) override;
    void SetInvertProjectionMatrix(bool enable) override;
    void GenerateRenderSurfaceMips(RenderSurfaceBase* surface) override;

    // The uploads to one handle, in order.
    std::vector<const Upload*> UploadsOf(TextureID texture) const;
    // The last sampler state handed for a handle; null when none.
    const GfxTextureSamplingParams* LastSamplerOf(TextureID texture) const;

private:
    int m_SurfaceCount = 0;
    int m_PendingFailure = 0;
    RectInt m_Viewport{0, 0, 1, 1};
};

class TextureTest : public plenxtest::ObjectModelTest
{
protected:
    void RegisterExtraClasses() override;
    void SetUp() override;
    void TearDown() override;

    // The device's capability record, to change before the objects that read it are made.
    static GraphicsCaps& Caps();
    // A texture of the size, format and mips, its pixel bytes set to 0, 1, 2, ... (mod 251),
    // mapped to (file, identifier) when given a file, else a run-time object.
    Texture2D* MakeTexture(int width, int height, TextureFormat format, bool mips, bool readable = true);
    // Writes the texture into a serialized file, unloads it, and reads it back through the
    // persistent manager (its transfer, its threaded and main-thread awakening).
    Texture2D* WriteAndReload(Texture2D* texture, const core::string& fileName);

    TextureRecordingDevice& Device() { return *m_Device; }

    std::unique_ptr<TextureRecordingDevice> m_Device;
    core::string m_CurrentDirectory;
    plenxtest::TempFolder m_Folder{"/tmp", "plenx-textures-"};
};

// The bytes of a format's levels as CalculateImageSizeWithMipCount lays them out: 0, 1, 2 ...
std::vector<std::uint8_t> PatternBytes(std::size_t size);
} // namespace texturetest
