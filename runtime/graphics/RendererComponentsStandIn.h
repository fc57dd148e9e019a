#pragma once
// Stand-in for the renderer components' services until they are built: the GPU fence pool
// that the graphics device makes, frees and sweeps (through its fence-pool hooks,
// runtime/gfxdevice/GfxFencePoolHooks.h), the temporary render-texture pool, the quality
// settings' application and the splash screen that the engine start, the frame and the
// shut-down call (the skinned mesh renderers and the quality settings are the registered
// stand-in classes). The pool's start and clean-up and the quality settings' application
// append their names to the stand-ins' call log (runtime/core/callbacks/StandInCallLog.h);
// the rest counts its calls. The names stay.

#include <cstdint>

class GPUFencePool
{
public:
    // Creates the process-wide pool (GfxDevice label); a second call keeps the first.
    static void Initialize();
    static void Cleanup();
    // The per-frame sweep of completed fences.
    static void ClearCompletedFencesInternal();

    static GPUFencePool* s_FencePool;
    // Sweeps done since start-up (tests).
    static int s_SweepCount;
};
struct GPUFenceInternals;

// The temporary render-texture pool.
void InitRenderBufferManager();
void CleanupRenderBufferManager();
bool HasRenderBufferManager();
// Releases every pooled texture.
void CleanupRenderBuffers();
// Releases the pooled textures not requested for more than the given number of frames.
void GarbageCollectRenderBuffers(int ageInFrames);

// Applies a quality level (-1: the current one).
void QualitySettingsApplySettings(int level, bool applyExpensiveChanges);

// Draws the splash screen over the frame while it shows.
void DrawSplashScreen();

// What tests read.
struct RendererComponentsStandInCalls
{
    int renderBufferCollections = 0;
    int lastRenderBufferAge = 0;
    int splashScreenDraws = 0;
};
RendererComponentsStandInCalls& GetRendererComponentsStandInCalls();

// Points the device's fence-pool hooks at the pool (the engine start, before the device is
// made).
void RegisterRendererComponentsStandIn();
