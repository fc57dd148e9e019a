#include "runtime/graphics/TexturesStandIn.h"

#include "runtime/baseclasses/Attributes.h"
#include "runtime/gfxdevice/GfxTextureHooks.h"

PLX_CLASS_ATTRIBUTES(Texture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Texture2D, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(RenderTexture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(CustomRenderTexture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Cubemap, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Texture3D, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(SparseTexture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Texture2DArray, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(CubemapArray, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(LowerResBlitTexture, HasNoReferencesAttribute)

PLX_IMPLEMENT_CLASS(Texture, 27, kClassIsAbstract)
PLX_IMPLEMENT_CLASS(Texture2D, 28, kClassNoFlags)
PLX_IMPLEMENT_CLASS(RenderTexture, 84, kClassNoFlags)
PLX_IMPLEMENT_CLASS(CustomRenderTexture, 86, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Cubemap, 89, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Texture3D, 117, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SparseTexture, 171, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Texture2DArray, 187, kClassNoFlags)
PLX_IMPLEMENT_CLASS(CubemapArray, 188, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LowerResBlitTexture, 1480428607, kClassNoFlags)

namespace
{
TexturesStandInCalls s_Calls;
bool s_RenderTextureMapInitialized = false;
} // namespace

TexturesStandInCalls& GetTexturesStandInCalls()
{
    return s_Calls;
}

void Texture::ReloadAll()
{
    ++s_Calls.reloadAll;
}

void RenderTexture::SetActive(RenderTexture* texture, int, int, int, std::uint32_t)
{
    if (texture == nullptr)
        ++s_Calls.setActiveBackBuffer;
}

void RenderTexture::ReleaseAll()
{
    ++s_Calls.releaseAll;
}

void RenderTextureMap::Initialize()
{
    s_RenderTextureMapInitialized = true;
}

void RenderTextureMap::Cleanup()
{
    s_RenderTextureMapInitialized = false;
}

bool RenderTextureMap::IsInitialized()
{
    return s_RenderTextureMapInitialized;
}

void AsyncUploadManager::AsyncResourceUpload(GfxDevice*, int timeSliceMs, int, const TextureID&)
{
    ++m_Steps;
    m_LastTimeSlice = timeSliceMs;
}

bool AsyncUploadManager::HasCompleted(const AsyncFence& fence) const
{
    return fence.id == 0 || m_Steps >= m_StepsUntilComplete;
}

bool AsyncUploadManager::GetUploadFence(int instanceID, AsyncFence& fence) const
{
    if (instanceID == 0 || instanceID != m_FencedInstanceID)
        return false;
    fence.id = m_FenceID;
    fence.value = 0;
    return true;
}

AsyncUploadManager& GetAsyncUploadManager()
{
    static AsyncUploadManager manager;
    return manager;
}

void UpdateCustomRenderTextures()
{
    ++s_Calls.customRenderTextureUpdates;
}

namespace
{
void ReloadAllTextures()
{
    Texture::ReloadAll();
}

void ReleaseAllRenderTextures()
{
    RenderTexture::ReleaseAll();
}

void SetBackBufferActive()
{
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
}
} // namespace

void RegisterTexturesStandIn()
{
    GfxTextureHooks& hooks = GetGfxTextureHooks();
    hooks.reloadAllTextures = ReloadAllTextures;
    hooks.releaseAllRenderTextures = ReleaseAllRenderTextures;
    hooks.setBackBufferActive = SetBackBufferActive;
    hooks.initializeRenderTextureMap = RenderTextureMap::Initialize;
    hooks.cleanupRenderTextureMap = RenderTextureMap::Cleanup;
    SetIAsyncUploadManager(&GetAsyncUploadManager());
}
