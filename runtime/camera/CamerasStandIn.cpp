/*
 * Records the calls that the player loop, frame rendering and the software cursor make, in one
 * function-local static record, instead of doing the work. Only the renderer update and the
 * display clear reach real systems. Each registered class here is given its type ID and flags.
 */
#include "runtime/camera/CamerasStandIn.h"

#include "runtime/camera/Light.h"
#include "runtime/camera/LightManager.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/shaders/shaderimpl/GrabPasses.h"

// Each macro registers a class with its type ID and flags; GUIElement alone is marked abstract, so
// only its subclasses such as GUITexture can be created.
PLX_IMPLEMENT_CLASS(OcclusionPortal, 41, kClassNoFlags)
PLX_IMPLEMENT_CLASS(GUILayer, 92, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Projector, 119, kClassNoFlags)
PLX_IMPLEMENT_CLASS(GUIElement, 133, kClassIsAbstract)
PLX_IMPLEMENT_CLASS(GUITexture, 131, kClassNoFlags)
PLX_IMPLEMENT_CLASS(OcclusionArea, 192, kClassNoFlags)
PLX_IMPLEMENT_CLASS(OcclusionCullingData, 363, kClassNoFlags)

CamerasStandInCalls& GetCamerasStandInCalls()
{
    // The record is built on first use and shared by every caller, so its counters add up for the
    // life of the process.
    static CamerasStandInCalls s_Calls;
    return s_Calls;
}

void DrawGUITexture(const Rectf& rect, Texture* texture, const ColorRGBA32& tint, Material* material, int pass)
{
    CamerasStandInCalls& calls = GetCamerasStandInCalls();
    ++calls.draws;
    calls.lastRect = rect;
    calls.lastTexture = texture;
    calls.lastTint = tint;
    calls.lastMaterial = material;
    calls.lastPass = pass;
    // The projection and viewport are captured only while a device exists; without one they keep
    // the values of the last draw that had a device.
    if (IsGfxDevice())
    {
        calls.lastProjection = GetGfxDevice().GetProjectionMatrix();
        calls.lastViewport = GetGfxDevice().GetViewport();
    }
}

bool AreCamerasUsingMotionVectors()
{
    return GetCamerasStandInCalls().camerasUseMotionVectors;
}

void UpdatePreviousFrameMatrices()
{
    ++GetCamerasStandInCalls().previousFrameMatrixUpdates;
}

void UpdateAllRenderers()
{
    ++GetCamerasStandInCalls().rendererUpdates;
    // The renderer update runs only when both the scene and its update manager exist, and the
    // once-per-frame step precedes the full update; the lights' transform update is checked on its
    // own.
    if (RendererScene* scene = GetRendererScene())
        if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        {
            manager->OncePerFrameUpdate(*scene);
            manager->UpdateAll(*scene);
        }
    if (LightManager* lights = GetLightManagerPtr())
        lights->UpdateAllLightTransformData();
}

void BatchModeUpdate()
{
    ++GetCamerasStandInCalls().batchModeUpdates;
}

void ClearCameraIntermediateRenderers(int)
{
    ++GetCamerasStandInCalls().cameraIntermediateRendererClears;
}

void RemoveCameraIntermediateRenderers(int)
{
    ++GetCamerasStandInCalls().cameraIntermediateRendererRemovals;
}

void RenderOffscreenCameras()
{
    ++GetCamerasStandInCalls().offscreenCameraRenders;
}

void RenderCameras(int display)
{
    CamerasStandInCalls& calls = GetCamerasStandInCalls();
    ++calls.cameraRenders;
    calls.lastCameraDisplay = display;
    // With no device the clear is skipped, but the counter and the display index are still
    // recorded.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->Clear(kGfxClearAll,
                      ColorRGBAf(kCamerasStandInClearColor[0], kCamerasStandInClearColor[1], kCamerasStandInClearColor[2],
                                 kCamerasStandInClearColor[3]),
                      1.0f, 0);
    // The frame's grab textures go back to the pool once the cameras have rendered.
    Quellform::ClearGrabPassFrameState();
}

void GetLODGroupIndexAndMask(const LODGroup&, const Renderer&, unsigned* index, unsigned char* mask)
{
    *index = 0;
    *mask = 0;
}

void RemoveFromCachedRenderers(LODGroup&, Renderer&) {}

const OcclusionCullingData* GetLoadedOcclusionData()
{
    return nullptr;
}

