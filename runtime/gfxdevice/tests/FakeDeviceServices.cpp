/*
 * Routes the device's texture, fence-pool and shell hooks to free functions that update one static
 * FakeDeviceServices record, which tests read and set through GetFakeDeviceServices.
 * InstallFakeDeviceServices resets the record and then assigns every hook, so it must run before
 * the device calls any of them. RemoveFakeDeviceServices puts default-constructed hook tables back
 * but leaves the record untouched, so its counts can still be read afterwards.
 */
#include "runtime/gfxdevice/tests/FakeDeviceServices.h"

#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxFencePoolHooks.h"
#include "runtime/gfxdevice/GfxTextureHooks.h"

namespace gfxtest
{
namespace
{
FakeDeviceServices s_Services;

void ReloadAll()
{
    ++s_Services.reloadAll;
}
void ReleaseAll()
{
    ++s_Services.releaseAll;
}
void SetBackBufferActive()
{
    ++s_Services.setActiveBackBuffer;
}
void InitializeRenderTextureMap()
{
    s_Services.renderTextureMapInitialized = true;
}
void CleanupRenderTextureMap()
{
    s_Services.renderTextureMapInitialized = false;
}
void ReleaseSharedTextureData(SharedTextureData* data)
{
    ++s_Services.sharedTextureReleases;
    // The pointer is kept so a test can check which data was released, not only how many times.
    s_Services.lastReleasedTextureData = data;
}
void InitializeFencePool()
{
    s_Services.fencePoolExists = true;
}
void CleanupFencePool()
{
    s_Services.fencePoolExists = false;
}
void ClearCompletedFences()
{
    // A sweep is counted only between the fence pool's initialize and cleanup hooks.
    if (s_Services.fencePoolExists)
        ++s_Services.fenceSweeps;
}
int SelectedRenderingAPI()
{
    // Gives back whatever the test stored, which is kGfxRendererNull right after a reset.
    return s_Services.selectedRenderer;
}
void GraphicsDeviceInitialized()
{
    ++s_Services.graphicsInitializedCalls;
}
} // namespace

FakeDeviceServices& GetFakeDeviceServices()
{
    return s_Services;
}

void InstallFakeDeviceServices()
{
    // The reset comes first, so counts from an earlier test don't carry over.
    s_Services = FakeDeviceServices();
    GfxTextureHooks& textures = GetGfxTextureHooks();
    textures.reloadAllTextures = ReloadAll;
    textures.releaseAllRenderTextures = ReleaseAll;
    textures.setBackBufferActive = SetBackBufferActive;
    textures.initializeRenderTextureMap = InitializeRenderTextureMap;
    textures.cleanupRenderTextureMap = CleanupRenderTextureMap;
    textures.releaseSharedTextureData = ReleaseSharedTextureData;
    GfxFencePoolHooks& fences = GetGfxFencePoolHooks();
    fences.initialize = InitializeFencePool;
    fences.cleanup = CleanupFencePool;
    fences.clearCompletedFences = ClearCompletedFences;
    GfxDeviceShellHooks& shell = GetGfxDeviceShellHooks();
    shell.getSelectedRenderingAPI = SelectedRenderingAPI;
    shell.graphicsDeviceInitialized = GraphicsDeviceInitialized;
}

void RemoveFakeDeviceServices()
{
    GetGfxTextureHooks() = GfxTextureHooks();
    GetGfxFencePoolHooks() = GfxFencePoolHooks();
    GetGfxDeviceShellHooks() = GfxDeviceShellHooks();
}
} // namespace gfxtest
