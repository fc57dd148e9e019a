#pragma once
// Stand-in for the services of subsystems not built yet that the engine start, the player
// state, the frame rendering and the shut-down call: the shader runtime, the mesh vertex formats, the temporary
// render-texture pool, the skybox, text rendering, materials, the graphics, quality and physics settings' hooks, the
// director and the managed runtime's unloading and collection. Each does no work: it
// appends its name to one call log, so tests can check the order of the start and the
// shut-down, and answers what tests set. Replaced section by section as
// those subsystems land; the callers then move onto the real names. Main thread only.

#include "runtime/containers/String.h"

#include <cstdint>

struct EngineNeighboursStandIn
{
    static constexpr int kMaxCalls = 256;

    // The names of the calls in order (the first kMaxCalls of them).
    const char* calls[kMaxCalls] = {};
    int callCount = 0;

    // Answers: the GPU check's reason (empty: supported).
    const char* gpuNotSupportedReason = "";
    bool renderBufferManagerExists = false;
    bool lastDirectorPause = false;

    void Record(const char* name)
    {
        if (callCount < kMaxCalls)
            calls[callCount] = name;
        ++callCount;
    }
    // The position of the first call of that name in the log, or -1.
    int IndexOf(const char* name) const;
    int Count(const char* name) const;
    void Reset() { *this = EngineNeighboursStandIn(); }
};

EngineNeighboursStandIn& GetEngineNeighboursStandIn();

// Shader runtime.
namespace Quellform
{
void InitQuellform();
void CleanupQuellform();
void UpdateGlobalShaderProperties(float time);
namespace GrabPasses
{
void DidClearAllTempRenderTextures();
}
} // namespace Quellform
void ShaderPassContextInitialize();
void ShaderPassContextCleanup();
// Loads the built-in default shaders.
void LoadDefaultShaders();
void CleanupShaders();
// Empty when the GPU meets the minimum, else the reason.
core::string CheckGPUSupported();
// Every material still registered drops its runtime property data.
void ClearAllMaterialProperties();

// Meshes.
void InitializeMeshVertexFormatManager();
void CleanupMeshVertexFormatManager();

// Temporary render textures, skybox.
void InitRenderBufferManager();
void CleanupRenderBufferManager();
bool HasRenderBufferManager();
// Releases every pooled texture.
void CleanupRenderBuffers();
void GarbageCollectRenderBuffers(int ageInFrames);
void ReleaseSkyboxVertexBuffers();


// Settings managers' hooks whose classes are not built yet.
void GraphicsSettingsWarmupPreloadedShaders();
void GraphicsSettingsInitShaderDefines();
void QualitySettingsApplySettings(int level, bool applyExpensiveChanges);
void PhysicsManagerAwakeFromLoad();

// Text rendering, director, managed runtime.
void TextRenderingFlushMeshGenerators();
void DirectorManagerSetApplicationPause(bool paused);
void InitializeManagedClassManagers();
void CleanupManagedClassManagers();
void UnloadManagedRuntime();
void CollectManagedHeapFully();
