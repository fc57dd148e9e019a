#pragma once
// Stand-in for the services of subsystems not built yet that the player loop's own steps
// and the module registry call: camera rendering and the renderer scene, the temporary
// render-texture pool, custom render textures, shader error handling, procedural textures,
// terrain colliders, and frame rendering and presenting (on the real graphics device). Each service does no work: it counts its calls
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
    // Frames drawn by PlayerRenderStandIn.
    int playerRenders = 0;

    void Reset() { *this = EngineServicesStandIn(); }
};

EngineServicesStandIn& GetEngineServicesStandIn();

// Frame rendering and presenting on the graphics device: draws nothing, but a drawn frame
// waits to be presented (the device is inside a frame until the present step ends it).
void PlayerRenderStandIn(bool presentNow);
// Presents the back buffer through the graphics device and clears the frame-to-present flag.
void PresentFrameStandIn();
