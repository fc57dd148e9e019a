/*
 * Records what textures send to the graphics device, and sets up each texture test around that
 * recorder. TextureRecordingDevice appends each upload, sampler state, deletion, surface creation,
 * resolve, viewport and mip generation to public vectors. Tests read these vectors directly or
 * through UploadsOf and LastSamplerOf, and one numbered surface creation can be made to fail.
 * TextureTest::SetUp fills the capability record, services and persistent manager, then installs a
 * fresh recorder as both device pointers; TearDown clears those globals before destroying it.
 * MakeTexture and WriteAndReload build textures with known pixel bytes and round-trip them through
 * a serialized file.
 */
#include "runtime/graphics/tests/TextureTestFixture.h"

#include "runtime/file/File.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/tests/FakeDeviceServices.h"
#include "runtime/graphics/LowerResBlitTexture.h"
#include "runtime/graphics/RenderTextureCameraHooks.h"
#include "runtime/graphics/RenderTextureMap.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/TextureServices.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <cstring>

namespace texturetest
{
void TextureRecordingDevice::UploadTexture2D(TextureID texture, TextureDimension, const std::uint8_t* data,
                                             int dataSize, int width, int height, GraphicsFormat format, int mipCount,
                                             TextureUploadFlags uploadFlags, TextureUsageMode usageMode)
{
    Upload upload;
    upload.texture = texture;
    upload.width = width;
    upload.height = height;
    upload.format = format;
    upload.mipCount = mipCount;
    upload.dataSize = dataSize;
    upload.flags = uploadFlags;
    upload.usage = usageMode;
    // The declared dataSize is recorded even when no bytes are copied, so a call with null data
    // shows its size while bytes stays empty.
    if (data != nullptr && dataSize > 0)
        upload.bytes.assign(data, data + dataSize);
    uploads.push_back(std::move(upload));
}

void TextureRecordingDevice::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    samplers.emplace_back(texture, params);
}

void TextureRecordingDevice::DeleteTexture(TextureID texture)
{
    deletedTextures.push_back(texture);
}

void TextureRecordingDevice::SetTextureName(TextureID texture, const char* name)
{
    // Keyed by the handle's raw ID; naming the same texture again replaces the earlier name.
    textureNames[texture.m_ID] = name;
}

RenderSurfaceHandle TextureRecordingDevice::CreateRenderColorSurface(TextureID textureID, int width, int height,
                                                                     int samples, int depth, TextureDimension dim,
                                                                     RenderTextureFormat format,
                                                                     SurfaceCreateFlags createFlags)
{
    // The counter starts at 0 and is bumped before the compare, so surfaces are numbered from 1
    // and failSurfaceNumber 0 never matches. The flag is set before the base creation runs.
    // Example: with failSurfaceNumber 2 the flag is 0 on the first call, 1 on the second and 0
    // again on the third.
    m_PendingFailure = ++m_SurfaceCount == failSurfaceNumber ? 1 : 0;
    const RenderSurfaceHandle handle =
        gfxtest::RecordingDevice::CreateRenderColorSurface(textureID, width, height, samples, depth, dim, format, createFlags);
    // Recorded after the base class returns so the entry can hold the surface it produced; the
    // entry is pushed whatever the platform hooks reported.
    surfaces.push_back(SurfaceCall{true, textureID, width, height, samples, depth, dim, format, createFlags, handle.object});
    return handle;
}

RenderSurfaceHandle TextureRecordingDevice::CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                                     int samples, int depth, TextureDimension dim,
                                                                     DepthBufferFormat format,
                                                                     SurfaceCreateFlags createFlags)
{
    // Shares the counter with color surfaces, so failSurfaceNumber counts color and depth
    // creations together.
    m_PendingFailure = ++m_SurfaceCount == failSurfaceNumber ? 1 : 0;
    const RenderSurfaceHandle handle =
        gfxtest::RecordingDevice::CreateRenderDepthSurface(textureID, width, height, samples, depth, dim, format, createFlags);
    surfaces.push_back(SurfaceCall{false, textureID, width, height, samples, depth, dim, format, createFlags, handle.object});
    return handle;
}

bool TextureRecordingDevice::CreateColorRenderSurfacePlatform(RenderSurfaceBase*, RenderTextureFormat)
{
    // Reports failure only while the flag set by the latest surface creation is raised.
    return m_PendingFailure == 0;
}

bool TextureRecordingDevice::CreateDepthRenderSurfacePlatform(RenderSurfaceBase*, DepthBufferFormat)
{
    return m_PendingFailure == 0;
}

void TextureRecordingDevice::DestroyRenderSurfacePlatform(RenderSurfaceBase*)
{
    // Only a count is kept; which surface went is not recorded.
    ++destroyedSurfaces;
}

void TextureRecordingDevice::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    resolves.emplace_back(source.object, destination.object);
}

void TextureRecordingDevice::SetViewport(const RectInt& rect)
{
    // Kept for GetViewport as well as appended to the history.
    m_Viewport = rect;
    viewports.push_back(rect);
}

void TextureRecordingDevice::SetStereoViewport(StereoscopicEye eye, const RectInt& rect)
{
    stereoViewports.emplace_back(static_cast<int>(eye), rect);
}

void TextureRecordingDevice::SetInvertProjectionMatrix(bool enable)
{
    inversions.push_back(enable);
}

void TextureRecordingDevice::GenerateRenderSurfaceMips(RenderSurfaceBase* surface)
{
    mipGenerations.push_back(surface);
}

std::vector<const Upload*> TextureRecordingDevice::UploadsOf(TextureID texture) const
{
    std::vector<const Upload*> found;
    // Returns pointers into uploads; they stay valid only until the vector grows with the next
    // recorded upload.
    for (const Upload& upload : uploads)
        if (upload.texture == texture)
            found.push_back(&upload);
    return found;
}

const GfxTextureSamplingParams* TextureRecordingDevice::LastSamplerOf(TextureID texture) const
{
    // Scans from the back so the newest state for the handle wins.
    for (auto it = samplers.rbegin(); it != samplers.rend(); ++it)
        if (it->first == texture)
            return &it->second;
    return nullptr;
}

void TextureTest::RegisterExtraClasses()
{
    RegisterClass<Texture>();
    RegisterClass<Texture2D>();
    RegisterClass<Cubemap>();
    RegisterClass<RenderTexture>();
    RegisterClass<CustomRenderTexture>();
    RegisterClass<LowerResBlitTexture>();
}

GraphicsCaps& TextureTest::Caps()
{
    return GetGraphicsCaps();
}

void TextureTest::SetUp()
{
    // The capability record is reset and filled before the base SetUp and before the device is
    // made, so objects made afterwards read these values; every render texture format is marked
    // supported.
    ResetGraphicsCaps();
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.InitNullLimits();
    caps.hasMultiSample = true;
    caps.hasNativeDepthTexture = true;
    caps.hasRenderToCubemap = true;
    caps.hasMirrorOnce = true;
    for (int format = 0; format < kRTFormatCount; ++format)
        caps.supportsRenderTextureFormat[format] = true;
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    gfxtest::InstallFakeDeviceServices();
    RegisterTextureServices();
    plenxtest::ObjectModelTest::SetUp();
    m_CurrentDirectory = File::GetCurrentDirectory();
    InitPathNamePersistentManager();
    // A fresh recorder per test starts with empty recordings. It is installed as both the real and
    // the main device before the render texture map is initialized.
    m_Device = std::make_unique<TextureRecordingDevice>();
    m_Device->logCalls = false;
    SetRealGfxDevice(m_Device.get());
    SetGfxDevice(m_Device.get());
    RenderTextureMap::Initialize();
    Texture::SetMasterTextureLimit(0, false);
    SetRenderBufferActiveVRUsage(0);
}

void TextureTest::TearDown()
{
    // Uploads a test left queued end here, on no device, so the next test starts with none.
    GetAsyncUploadManager().AsyncResourceUpload(nullptr, 0, 0, TextureID());
    File::SetCurrentDirectory(m_CurrentDirectory);
    // Objects are unloaded while the persistent manager and the recorder are still installed.
    UnloadAllObjects();
    CleanupPersistentManager();
    RenderTextureMap::Cleanup();
    // The hook tables are reset to default-constructed values so hooks set by one test do not
    // reach the next.
    GetRenderTextureCameraHooks() = RenderTextureCameraHooks();
    // Both device pointers are cleared before the recorder is destroyed, so no global is left
    // pointing at freed memory.
    SetGfxDevice(nullptr);
    SetRealGfxDevice(nullptr);
    m_Device.reset();
    SetIAsyncUploadManager(nullptr);
    gfxtest::RemoveFakeDeviceServices();
    GetShaderPropertySheetTextureHooks() = ShaderPropertySheetTextureHooks();
    plenxtest::ObjectModelTest::TearDown();
    ResetGraphicsCaps();
}

std::vector<std::uint8_t> PatternBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

Texture2D* TextureTest::MakeTexture(int width, int height, TextureFormat format, bool mips, bool readable)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    // mips picks the full mip mask or none; the image size read below follows that choice.
    EXPECT_TRUE(texture->InitTexture(width, height, format, mips ? Texture2D::kMipmapMask : Texture2D::kNoMipmap));
    texture->SetIsReadable(readable);
    const std::vector<std::uint8_t> bytes = PatternBytes(texture->GetSharedTextureData()->GetImageSize());
    // The shared data is written in place through a const_cast, filling exactly GetImageSize bytes
    // with the pattern.
    std::memcpy(const_cast<std::uint8_t*>(texture->GetSharedTextureData()->GetData()), bytes.data(), bytes.size());
    return texture;
}

Texture2D* TextureTest::WriteAndReload(Texture2D* texture, const core::string& fileName)
{
    const core::string path(m_Folder.Path(fileName.c_str()).c_str());
    // A new object bound to the file path with identifier 1, the same identifier passed to
    // AddObject below.
    Texture2D* persistent = SerializedFileWriter::CreateObject<Texture2D>(path, 1);
    // The new object takes the texture's stored form before it is written.
    dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
    WriteObjectToVector(*texture, bytes);
    ReadObjectFromVector(*persistent, bytes);
    SerializedFileWriter writer;
    writer.AddObject(*persistent, 1);
    EXPECT_TRUE(writer.WriteToFile(path));
    const int instanceID = persistent->GetInstanceID();
    // The in-memory object is unloaded so the texture returned comes back through the persistent
    // manager's read by the remembered instance ID.
    UnloadObject(persistent);
    return static_cast<Texture2D*>(GetPersistentManager().ReadObject(instanceID));
}
} // namespace texturetest
