#pragma once
// Stand-in for the rest of the cameras' subsystem until it lands: the registered classes of
// the cameras' layers (the GUI layer and GUI elements, the projector) and of culling
// (occlusion portals and areas, the occlusion-culling data), each the least the type
// registry needs; what the player loop's steps, frame rendering and the engine's start and
// housekeeping call (camera rendering and motion vectors, the cameras' previous matrices,
// the render manager's renderer update, off-screen and display cameras, a camera's
// intermediate renderers); what renderers use of culling (LOD groups that hold no renderer,
// no occlusion data); and the GUI texture drawing
// the software cursor draws with (runtime/camera/SoftwareCursor.h). Nothing is drawn but the
// displays' clears: the calls are counted and the last draw kept with the device's
// projection and viewport at that moment, so the frame's steps and the cursor's pass can be
// checked. Replaced when those parts land; the callers keep these names. Main thread only.

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/gamecode/Behaviour.h"
#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/RectT.h"
#include "runtime/transform/Rectf.h"

class LODGroup;
class Light;
class Material;
class Renderer;
class Texture;

// Draws the texture into the rectangle; a negative height extends it downwards.
void DrawGUITexture(const Rectf& rect, Texture* texture, const ColorRGBA32& tint, Material* material, int pass);

// The colour (red, green, blue, alpha) each display is cleared to through the device when
// its cameras render, until cameras draw the scene.
inline constexpr float kCamerasStandInClearColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};

// Camera rendering.
bool AreCamerasUsingMotionVectors();
void UpdatePreviousFrameMatrices();
// The render manager's renderer update: the renderer update manager's once-per-frame work
// and bounds update on the renderer scene, then the lights' transform data.
void UpdateAllRenderers();
void BatchModeUpdate();
// The intermediate renderers queued for one camera: cleared after each of its renders, and
// dropped with the camera.
void ClearCameraIntermediateRenderers(int cameraInstanceID);
void RemoveCameraIntermediateRenderers(int cameraInstanceID);
// The render manager's camera rendering.
void RenderOffscreenCameras();
// Clears the display the device targets (colour, depth and stencil) to the stand-in colour.
void RenderCameras(int display);

struct CamerasStandInCalls
{
    int draws = 0;
    Rectf lastRect;
    Texture* lastTexture = nullptr;
    ColorRGBA32 lastTint;
    Material* lastMaterial = nullptr;
    int lastPass = 0;
    // The device's projection and viewport when the last draw came.
    Matrix4x4f lastProjection = Matrix4x4f::identity;
    RectInt lastViewport;

    bool camerasUseMotionVectors = false;
    int previousFrameMatrixUpdates = 0;
    int rendererUpdates = 0;
    int batchModeUpdates = 0;
    int cameraIntermediateRendererClears = 0;
    int cameraIntermediateRendererRemovals = 0;
    int offscreenCameraRenders = 0;
    int cameraRenders = 0;
    int lastCameraDisplay = -1;
};
CamerasStandInCalls& GetCamerasStandInCalls();

// A behaviour of a subsystem not built yet joins no update manager.
#define PLX_STAND_IN_CAMERA_BEHAVIOUR(TYPE, BASE)                                                                      \
    class TYPE : public BASE                                                                                           \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, BASE)                                                                                 \
        TYPE(MemLabelId label, ObjectCreationMode mode) : BASE(label, mode) {}                                         \
        void AddToManager() override {}                                                                                \
        void RemoveFromManager() override {}                                                                           \
    };
#define PLX_STAND_IN_CAMERA_CLASS(TYPE, BASE)                                                                          \
    class TYPE : public BASE                                                                                           \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, BASE)                                                                                 \
        TYPE(MemLabelId label, ObjectCreationMode mode) : BASE(label, mode) {}                                         \
    };

// The cameras' layers.
PLX_STAND_IN_CAMERA_BEHAVIOUR(GUILayer, Behaviour)
PLX_STAND_IN_CAMERA_BEHAVIOUR(Projector, Behaviour)
PLX_STAND_IN_CAMERA_BEHAVIOUR(GUIElement, Behaviour)
PLX_STAND_IN_CAMERA_CLASS(GUITexture, GUIElement)
// Culling.
PLX_STAND_IN_CAMERA_CLASS(OcclusionPortal, Plenx::Component)
PLX_STAND_IN_CAMERA_CLASS(OcclusionArea, Plenx::Component)
PLX_STAND_IN_CAMERA_CLASS(OcclusionCullingData, NamedObject)

#undef PLX_STAND_IN_CAMERA_BEHAVIOUR
#undef PLX_STAND_IN_CAMERA_CLASS

// A LOD group holds no renderer until LOD group components land: index 0 and mask 0.
void GetLODGroupIndexAndMask(const LODGroup& group, const Renderer& renderer, unsigned* index, unsigned char* mask);
void RemoveFromCachedRenderers(LODGroup& group, Renderer& renderer);


// The loaded occlusion data of the active scene's occlusion settings: none.
const OcclusionCullingData* GetLoadedOcclusionData();
