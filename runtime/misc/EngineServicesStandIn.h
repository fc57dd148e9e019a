#pragma once
// Stand-in for the services of subsystems not built yet that the player loop's own steps
// and the module registry call: camera rendering and the renderer scene, the temporary
// render-texture pool, custom render textures, shader error handling, procedural textures,
// terrain colliders, and the render manager's camera rendering and the splash screen that
// frame rendering calls. Each service does no work: it counts its calls
// and answers what tests set, so the frame's steps can be observed. Replaced section by
// section as those subsystems land; the callers then move onto the real names. Main thread
// only.

class Object;

struct EngineServicesStandIn
{
    // Camera rendering, the renderer update manager, the renderer scene and the temporary
    // render-texture pool.
    struct Rendering
    {
        bool AreCamerasUsingMotionVectors() const { return camerasUseMotionVectors; }
        void UpdatePreviousFrameMatrices() { ++previousFrameMatrixUpdates; }
        void UpdateAllRenderers() { ++rendererUpdates; }
        void BatchModeUpdate() { ++batchModeUpdates; }
        void NotifyInvisible() { ++invisibleNotifications; }
        void ClearIntermediateRenderers() { ++intermediateRendererClears; }
        // The render manager's camera rendering and the splash screen.
        void RenderOffscreenCameras() { ++offscreenCameraRenders; }
        void RenderCameras(int display)
        {
            ++cameraRenders;
            lastCameraDisplay = display;
        }
        void DrawSplashScreen() { ++splashScreenDraws; }
        void GarbageCollectRenderBuffers(int ageInFrames)
        {
            ++renderBufferCollections;
            lastRenderBufferAge = ageInFrames;
        }

        bool camerasUseMotionVectors = false;
        // The renderer update manager's motion-vector frame counter.
        int motionVectorFrame = 0;
        int previousFrameMatrixUpdates = 0;
        int rendererUpdates = 0;
        int batchModeUpdates = 0;
        int invisibleNotifications = 0;
        int intermediateRendererClears = 0;
        int renderBufferCollections = 0;
        int offscreenCameraRenders = 0;
        int cameraRenders = 0;
        int lastCameraDisplay = -1;
        int splashScreenDraws = 0;
        int lastRenderBufferAge = 0;
    };

    // Custom render textures, shaders, procedural textures and terrain colliders.
    struct Services
    {
        void UpdateCustomRenderTextures() { ++customRenderTextureUpdates; }
        void HandleShadersWithErrors() { ++shaderErrorHandlings; }
        bool HasSubstanceSystem() const { return hasSubstanceSystem; }
        void UpdateSubstance() { ++substanceUpdates; }
        void WaitForSubstance() { ++substanceWaits; }
        // Whether a procedural material has an image input that is not empty.
        bool ProceduralMaterialHasNonVoidImageInput(const Object&) const { return proceduralImageInputs; }
        // Whether a terrain collider has its physics shape.
        bool TerrainColliderHasPhysicsShape(const Object&) const { return terrainShapes; }

        bool hasSubstanceSystem = false;
        bool proceduralImageInputs = false;
        bool terrainShapes = true;
        int customRenderTextureUpdates = 0;
        int shaderErrorHandlings = 0;
        int substanceUpdates = 0;
        int substanceWaits = 0;
    };

    Rendering rendering;
    Services services;

    void Reset() { *this = EngineServicesStandIn(); }
};

EngineServicesStandIn& GetEngineServicesStandIn();
