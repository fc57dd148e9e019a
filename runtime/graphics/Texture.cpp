/*
 * Implements the part that every texture class shares: it applies sampler settings to the device,
 * owns the device handle from construction to MainThreadCleanup, and keeps the static
 * handle-to-texture map. It also keeps the process-wide master texture limit and anisotropic
 * limits, and when either changes it walks every loaded texture to re-upload them or re-apply
 * their settings. ReloadAll and SetMasterTextureLimit skip procedural textures and instead call
 * the registered reload hooks, then the sprite hook. For pixels stored in a resource file,
 * CreateFileTextureUploadInstruction queues an upload and keeps its fence, and
 * VerifyFileTextureUploadCompletion later maps the handle and waits for that upload.
 */
#include "runtime/graphics/Texture.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/graphics/FileAssetUploadInstruction.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/Format.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

PLX_CLASS_ATTRIBUTES(Texture, HasNoReferencesAttribute)
PLX_IMPLEMENT_CLASS(Texture, 27, kClassIsAbstract)

namespace
{
// The map is ordered by handle and allocated under kMemTextureId; InitializeClass creates it and
// CleanupClass deletes it, and every lookup, insert and erase does nothing while it is null.
typedef std::map<TextureID, Texture*, std::less<TextureID>,
                 stl_allocator<std::pair<const TextureID, Texture*>, kMemTextureId>>
    TextureIDMap;

TextureIDMap* s_TextureIDMap = nullptr;
int s_TextureBaseLevel = 0;
Texture::AnisotropicFiltering s_AnisoSetting = Texture::kAnisoEnable;
// These defaults equal what SetGlobalAnisoLimits substitutes for -1.
int s_ForceAnisoMinLevel = 9;
int s_AnisoMaxLevel = 16;
TextureReloadHooks s_ReloadHooks;

// The type is found by name, and procedural textures are matched by exact type only.
const TypeByName s_ProceduralTextureType("ProceduralTexture");
const TypeByName s_SpriteType("Sprite");

void CollectTextures(dynamic_array<Object*>& out, bool sorted)
{
    Object::FindObjectsOfType(TypeOf<Texture>(), out, sorted);
}

void ReloadSprites()
{
    if (s_ReloadHooks.reloadSprites != nullptr)
        s_ReloadHooks.reloadSprites();
}
} // namespace

TextureReloadHooks& GetTextureReloadHooks()
{
    return s_ReloadHooks;
}

// The handle comes only from the real device, so a texture made without one keeps the null handle.
Texture::Texture(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode)
{
    m_TextureSettings.Reset();
    if (GfxDevice* device = GetUncheckedRealGfxDevice())
        m_TexID = device->CreateTextureID();
}

Texture::~Texture() = default;

void Texture::InitializeClass()
{
    if (s_TextureIDMap == nullptr)
        s_TextureIDMap = PLX_NEW(TextureIDMap, kMemTexture)();
}

void Texture::CleanupClass()
{
    PLX_DELETE(s_TextureIDMap, kMemTexture);
    s_TextureIDMap = nullptr;
}

// ---- Object ---------------------------------------------------------------------------------

void Texture::MainThreadCleanup()
{
    // The handle leaves the map before the device frees it, so FindTextureByID no longer returns
    // this texture; erasing a handle that is not mapped does nothing.
    TextureIDMapErase(m_TexID);
    if (m_TexID.IsValid())
    {
        // Global texture properties must not name a handle that no texture owns any more.
        if (g_SharedPassContext != nullptr)
            g_SharedPassContext->m_Properties.SetMatchingTextureIDToNone(m_TexID);
        if (GfxDevice* device = GetUncheckedRealGfxDevice())
            device->FreeTextureID(m_TexID);
    }
    // With the handle reset, anything run after clean-up sees an invalid handle.
    m_TexID = TextureID();
    Super::MainThreadCleanup();
}

void Texture::CheckConsistency()
{
    Super::CheckConsistency();
    m_TextureSettings.CheckConsistency();
}

void Texture::Reset()
{
    Super::Reset();
    m_UsageMode = kTexUsageNone;
    m_ColorSpace = kTexColorSpaceLinear;
}

void Texture::SetName(const char* name)
{
    // GetName still returns the old name here because Super::SetName runs afterwards; the device
    // is told only when the name actually changes.
    if (m_TexID.IsValid() && std::strcmp(name, GetName()) != 0)
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->SetTextureName(m_TexID, name);
    Super::SetName(name);
}

template <class TransferFunction>
void Texture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Fields are read and written in this order, and Align realigns the stream after the one-byte
    // bool.
    TransferEnumWithNameForceIntSize(transfer, m_ForcedFallbackFormat, "m_ForcedFallbackFormat");
    transfer.Transfer(m_DownscaleFallback, "m_DownscaleFallback");
    transfer.Align();
}

PLX_IMPLEMENT_SERIALIZE(Texture)
template void Texture::Transfer(StreamedBinaryWrite<false>& transfer);
template void Texture::Transfer(StreamedBinaryRead<false>& transfer);
template void Texture::Transfer(RemapPPtrTransfer& transfer);
template void Texture::Transfer(GenerateTypeTreeTransfer& transfer);
template void Texture::Transfer(SafeBinaryRead& transfer);

// ---- Settings ---------------------------------------------------------------------------------

TextureColorSpace Texture::GetActiveTextureColorSpace() const
{
    // For example, a texture stored as sRGB reports linear in a gamma-space project.
    return GetActiveColorSpace() == kLinearColorSpace ? m_ColorSpace : kTexColorSpaceLinear;
}

void Texture::ApplySettings()
{
    // A single dimension that is not a power of two is enough; 256×100 counts as npot.
    const bool npot = !IsPowerOfTwoSize(GetGPUWidth()) || !IsPowerOfTwoSize(GetGPUHeight());
    m_TextureSettings.Apply(m_TexID, GetDimension(), HasMipMap(), GetActiveTextureColorSpace(),
                            GetShadowSamplingMode(), npot);
}

// Every setting re-applies the sampler state only when its value changes (a NaN bias always
// does: it compares unequal to itself).
template <class T>
void Texture::SetAndApply(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    ApplySettings();
}

void Texture::SetFilterMode(int mode)
{
    SetAndApply(m_TextureSettings.m_FilterMode, static_cast<TextureFilterMode>(mode));
}

void Texture::SetAnisoLevel(int level)
{
    SetAndApply(m_TextureSettings.m_Aniso, level);
}

void Texture::SetMipMapBias(float bias)
{
    SetAndApply(m_TextureSettings.m_MipBias, bias);
}

void Texture::SetWrapModeU(TextureWrapMode mode)
{
    SetAndApply(m_TextureSettings.m_WrapU, mode);
}

void Texture::SetWrapModeV(TextureWrapMode mode)
{
    SetAndApply(m_TextureSettings.m_WrapV, mode);
}

void Texture::SetWrapModeW(TextureWrapMode mode)
{
    SetAndApply(m_TextureSettings.m_WrapW, mode);
}

void Texture::SetWrapMode(TextureWrapMode mode)
{
    // If any one of the three axes differs, all three are written and the settings are applied
    // once.
    if (m_TextureSettings.m_WrapU == mode && m_TextureSettings.m_WrapV == mode && m_TextureSettings.m_WrapW == mode)
        return;
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = mode;
    ApplySettings();
}

void Texture::SetUsageMode(TextureUsageMode mode)
{
    SetAndApply(m_UsageMode, mode);
}

void Texture::SetStoredColorSpace(TextureColorSpace space)
{
    SetAndApply(m_ColorSpace, space);
}

void* Texture::GetNativeTexturePtr() const
{
    GfxDevice* device = GetUncheckedGfxDevice();
    return device != nullptr ? device->GetNativeTexturePointer(m_TexID) : nullptr;
}

void Texture::Release()
{
    // The last Release destroys the object.
    if (--m_RetainCount == 0)
        DestroySingleObject(this);
}

bool Texture::ReloadFromStorageIfNeeded(void* data, bool flag)
{
    if (data != nullptr || flag)
        return false;
    // Reading from disk overwrites the settings, so they are saved, restored and then applied
    // again; a texture that is not persistent skips the read but still re-applies and returns
    // true.
    const TextureSettings saved = m_TextureSettings;
    if (IsPersistent())
        (void)GetPersistentManager().ReloadFromDisk(*this);
    m_TextureSettings = saved;
    ApplySettings();
    return true;
}

bool Texture::QueryPersistentManagerForDataAvailability() const
{
    if (!IsPersistent())
        return false;
    PersistentManager* manager = GetPersistentManagerPtr();
    return manager != nullptr && manager->IsObjectAvailable(GetInstanceID());
}

// ---- The texture-ID map -------------------------------------------------------------------

Texture* Texture::FindTextureByID(TextureID id)
{
    if (s_TextureIDMap == nullptr)
        return nullptr;
    auto found = s_TextureIDMap->find(id);
    return found != s_TextureIDMap->end() ? found->second : nullptr;
}

void Texture::TextureIDMapInsert(TextureID id, Texture* texture)
{
    // std::map::insert keeps an existing entry, so the first texture mapped to a handle keeps it.
    if (s_TextureIDMap != nullptr && id.IsValid())
        s_TextureIDMap->insert(std::make_pair(id, texture));
}

void Texture::TextureIDMapErase(TextureID id)
{
    if (s_TextureIDMap != nullptr)
        s_TextureIDMap->erase(id);
}

// ---- Master texture limit, reloads and anisotropy ------------------------------------------

void Texture::SetMasterTextureLimit(int limit, bool reloadTextures)
{
    // An unchanged limit returns at once, even when reloadTextures is set.
    if (limit == s_TextureBaseLevel)
        return;
    s_TextureBaseLevel = limit;
    if (!reloadTextures)
        return;
    dynamic_array<Object*> textures(kMemTempAlloc);
    CollectTextures(textures, false);
    for (Object* object : textures)
    {
        // Procedural textures are reloaded through the hook after the loop, always called with
        // unload and load both set.
        if (s_ProceduralTextureType.IsExactly(object->GetType()))
            continue;
        Texture* texture = static_cast<Texture*>(object);
        if (!texture->CanReuploadDataToGfxDevice())
            continue;
        // Unloading and then uploading again makes the new base level take effect.
        texture->UnloadFromGfxDevice(false);
        texture->UploadToGfxDevice();
    }
    if (s_ReloadHooks.reloadProceduralMaterials != nullptr)
        s_ReloadHooks.reloadProceduralMaterials(true, true);
    ReloadSprites();
}

int Texture::GetMasterTextureLimit()
{
    return s_TextureBaseLevel;
}

void Texture::ReloadAll(bool unload, bool load, bool forceUnloadAll)
{
    dynamic_array<int> ids(kMemTempAlloc);
    // Ids are gathered instead of pointers so that each texture can be looked up fresh inside the
    // loop.
    Object::FindInstanceIDsOfType(TypeOf<Texture>(), ids, true);
    for (int id : ids)
    {
        // Each is looked up again: an earlier texture's reload may have destroyed it.
        Texture* texture = static_cast<Texture*>(Object::IDToPointer(id));
        if (texture == nullptr || s_ProceduralTextureType.IsExactly(texture->GetType()))
            continue;
        if (unload)
            texture->UnloadFromGfxDevice(forceUnloadAll);
        if (load)
            texture->UploadToGfxDevice();
    }
    if (s_ReloadHooks.reloadProceduralMaterials != nullptr)
        s_ReloadHooks.reloadProceduralMaterials(unload, load);
    ReloadSprites();
}

void Texture::SetAnisoLimitEnumImpl(AnisotropicFiltering setting, bool force)
{
    // force lets SetGlobalAnisoLimits re-apply new limits while the setting itself is unchanged.
    if (setting == s_AnisoSetting && !force)
        return;
    s_AnisoSetting = setting;
    switch (setting)
    {
    // With the defaults, forced enable gives limits 9 to 16, enable gives 1 to 16 and disable
    // gives 1 to 1.
    case kAnisoForceEnable: TextureSettings::SetAnisoLimits(s_ForceAnisoMinLevel, s_AnisoMaxLevel); break;
    case kAnisoEnable: TextureSettings::SetAnisoLimits(1, s_AnisoMaxLevel); break;
    default: TextureSettings::SetAnisoLimits(1, 1); break;
    }
    // Every texture re-applies its settings so that the new limits reach the device.
    dynamic_array<Object*> textures(kMemTempAlloc);
    CollectTextures(textures, false);
    for (Object* object : textures)
        static_cast<Texture*>(object)->ApplySettings();
}

void Texture::SetAnisoLimit(AnisotropicFiltering setting)
{
    SetAnisoLimitEnumImpl(setting, false);
}

Texture::AnisotropicFiltering Texture::GetAnisoLimit()
{
    return s_AnisoSetting;
}

void Texture::SetGlobalAnisoLimits(int forcedMin, int max)
{
    if (forcedMin == -1)
        forcedMin = 9;
    if (max == -1)
        max = 16;
    if (forcedMin == s_ForceAnisoMinLevel && max == s_AnisoMaxLevel)
        return;
    s_ForceAnisoMinLevel = forcedMin;
    s_AnisoMaxLevel = max;
    SetAnisoLimitEnumImpl(s_AnisoSetting, true);
}

// ---- Uploads from the resource file -----------------------------------------------------------

bool Texture::CheckStreamDataPath() const
{
    // For example, "archive:/a/b" starts checking after the prefix, "/x", "\\x" and "C:x" are
    // refused outright, and "a/../b" is refused at its ".." component.
    const core::string& path = m_StreamData.path;
    const char* archivePrefix = "archive:/";
    const std::size_t prefixLength = std::strlen(archivePrefix);
    std::size_t start = 0;
    // An empty path is refused without any report.
    if (path.empty())
        return false;
    if (path.size() >= prefixLength && std::strncmp(path.c_str(), archivePrefix, prefixLength) == 0)
        start = prefixLength;
    else if (path[0] == '/' || path[0] == '\\' || path.find(':') != core::string::npos)
        start = core::string::npos; // absolute, or another file system's name
    bool inside = start != core::string::npos;
    // No component may climb out of the folder (or the archive) the path starts in.
    while (inside && start <= path.size())
    {
        std::size_t end = start;
        while (end < path.size() && path[end] != '/' && path[end] != '\\')
            ++end;
        // Only a component that is exactly ".." counts; "..." and "a.." pass.
        if (end - start == 2 && path[start] == '.' && path[start + 1] == '.')
            inside = false;
        start = end + 1;
    }
    if (!inside)
        DebugStringToFile(Format("Texture '%s': its pixel data is to be read from '%s', which lies outside the data "
                                 "folder and its archives; it is not read",
                                 GetName(), path.c_str()),
                          0, __FILE__, __LINE__, kLogFlagError, GetInstanceID());
    return inside;
}

void Texture::ClearStreamData()
{
    m_StreamData.offset = 0;
    m_StreamData.size = 0;
    m_StreamData.path.clear();
}

AsyncFence Texture::CreateFileTextureUploadInstruction(TextureUploadFlags flags, unsigned mipSkip)
{
    // Without a stored path there is nothing to read from the file, so no instruction is made and
    // the fence is null.
    if (m_StreamData.path.empty())
        return AsyncFence();
    AsyncUploadManager& manager = GetAsyncUploadManager();
    FileAssetUploadInstruction* instruction = manager.CreateInstruction();
    instruction->textureID = m_TexID;
    instruction->secondTextureID = TextureID();
    instruction->paddedData.Reset();
    instruction->scaledData.Reset();
    instruction->name = GetName();
    instruction->readData = nullptr;
    instruction->decrunchedData = nullptr;
    instruction->forcedFallbackFormat = m_ForcedFallbackFormat;
    instruction->flags = 0;
    instruction->SetFlag(FileAssetUploadInstruction::kFlagDownscaleFallback, m_DownscaleFallback);
    instruction->imageCount = 1;
    instruction->cubemapCount = 0;
    instruction->depth = 0;
    instruction->elementSize = 0;
    instruction->faceSize = 0;
    instruction->dataWidth = GetDataWidth();
    instruction->dataHeight = GetDataHeight();
    instruction->uploadFlags = flags;
    instruction->mipBias = m_TextureSettings.m_MipBias;
    instruction->mipSkip = mipSkip;
    instruction->packedSettings = FileAssetUploadInstruction::PackSettings(
        GetMipmapCount(), m_TextureSettings.m_Aniso, GetDimension(), m_UsageMode, m_TextureSettings.m_FilterMode,
        m_TextureSettings.m_WrapU, m_TextureSettings.m_WrapV, m_TextureSettings.m_WrapW);
    // The colour space is kept to its low two bits and ORed in after SetFlag, so it survives
    // alongside the downscale flag.
    instruction->flags = static_cast<std::uint8_t>(instruction->flags | (GetActiveTextureColorSpace() & 0x3));
    instruction->texture = this;
    instruction->jobState = 0;
    // The subclass fills its part after all the base fields are set, so it can overwrite any of
    // them, for example the image count.
    UpdateFileTextureUploadInstruction(*instruction, mipSkip);
    // The fence is kept so that VerifyFileTextureUploadCompletion can test it and wait on it.
    m_UploadFence = manager.UploadStreamingTexture(instruction);
    return m_UploadFence;
}

bool Texture::VerifyFileTextureUploadCompletion()
{
    // Returning false tells the caller to upload from CPU data itself.
    if (m_StreamData.path.empty())
        return false;
    // The handle is mapped whatever state the fence is in.
    TextureIDMapInsert(m_TexID, this);
    if (m_UploadFence.IsNull())
    {
        // The error is logged, yet the result is still true, so the caller does not upload from
        // CPU data.
        DebugStringToFile("No texture data available. Please mark the texture readable or don't instantiate it.", 0,
                          __FILE__, __LINE__, kLogFlagError, GetInstanceID());
        return true;
    }
    AsyncUploadManager& manager = GetAsyncUploadManager();
    if (manager.HasCompleted(m_UploadFence))
        return true;
    // If the upload has not finished, the device finishes this handle's upload using the fence and
    // the upload buffer size.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->SyncAsyncResourceUpload(m_TexID, m_UploadFence, GetAsyncUploadBufferSize());
    return true;
}
