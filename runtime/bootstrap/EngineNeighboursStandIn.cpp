/*
 * Implements the call log of EngineNeighboursStandIn and the engine entry points declared with it.
 * Each entry point only appends its own name to the one shared log, and a few also set or return
 * an answer field. The log is a process-wide static reached through GetEngineNeighboursStandIn. It
 * keeps its contents across tests until Reset is called, and tests read it back with IndexOf and
 * Count.
 */
#include "runtime/bootstrap/EngineNeighboursStandIn.h"

#include <cstring>

int EngineNeighboursStandIn::IndexOf(const char* name) const
{
    // callCount keeps rising past kMaxCalls, so the loop also stops at the array's end; names
    // after the first 256 are never searched.
    for (int i = 0; i < callCount && i < kMaxCalls; ++i)
        if (std::strcmp(calls[i], name) == 0)
            return i;
    return -1;
}

int EngineNeighboursStandIn::Count(const char* name) const
{
    int count = 0;
    // Compares by string contents, so the same name recorded through different pointers still
    // counts.
    for (int i = 0; i < callCount && i < kMaxCalls; ++i)
        count += std::strcmp(calls[i], name) == 0 ? 1 : 0;
    return count;
}

EngineNeighboursStandIn& GetEngineNeighboursStandIn()
{
    // A function-local static, built on first use and shared by every caller.
    static EngineNeighboursStandIn s_StandIn;
    return s_StandIn;
}

namespace
{
void Record(const char* name)
{
    GetEngineNeighboursStandIn().Record(name);
}
} // namespace

void Quellform::InitQuellform() { Record("InitQuellform"); }
void Quellform::CleanupQuellform() { Record("CleanupQuellform"); }
void Quellform::UpdateGlobalShaderProperties(float) { Record("UpdateGlobalShaderProperties"); }
void Quellform::GrabPasses::DidClearAllTempRenderTextures() { Record("DidClearAllTempRenderTextures"); }
void ShaderPassContextInitialize() { Record("ShaderPassContextInitialize"); }
void ShaderPassContextCleanup() { Record("ShaderPassContextCleanup"); }
void LoadDefaultShaders() { Record("LoadDefaultShaders"); }
void CleanupShaders() { Record("CleanupShaders"); }
core::string CheckGPUSupported()
{
    Record("CheckGPUSupported");
    // Returns whatever reason the test set; an empty string means the GPU check passes.
    return core::string(GetEngineNeighboursStandIn().gpuNotSupportedReason);
}
void ClearAllMaterialProperties() { Record("ClearAllMaterialProperties"); }

void InitializeMeshVertexFormatManager() { Record("InitializeMeshVertexFormatManager"); }
void CleanupMeshVertexFormatManager() { Record("CleanupMeshVertexFormatManager"); }

void InitRenderBufferManager()
{
    Record("InitRenderBufferManager");
    // Sets the flag that HasRenderBufferManager reads, so it reports true only between Init and
    // Cleanup.
    GetEngineNeighboursStandIn().renderBufferManagerExists = true;
}
void CleanupRenderBufferManager()
{
    Record("CleanupRenderBufferManager");
    GetEngineNeighboursStandIn().renderBufferManagerExists = false;
}
bool HasRenderBufferManager() { return GetEngineNeighboursStandIn().renderBufferManagerExists; }
void CleanupRenderBuffers() { Record("CleanupRenderBuffers"); }
void GarbageCollectRenderBuffers(int) { Record("GarbageCollectRenderBuffers"); }
void ReleaseSkyboxVertexBuffers() { Record("ReleaseSkyboxVertexBuffers"); }

void GraphicsSettingsWarmupPreloadedShaders() { Record("GraphicsSettingsWarmupPreloadedShaders"); }
void GraphicsSettingsInitShaderDefines() { Record("GraphicsSettingsInitShaderDefines"); }
void QualitySettingsApplySettings(int, bool) { Record("QualitySettingsApplySettings"); }
void PhysicsManagerAwakeFromLoad() { Record("PhysicsManagerAwakeFromLoad"); }

void TextRenderingFlushMeshGenerators() { Record("TextRenderingFlushMeshGenerators"); }
void DirectorManagerSetApplicationPause(bool paused)
{
    Record("DirectorManagerSetApplicationPause");
    // Keeps the last pause argument so tests can inspect it.
    GetEngineNeighboursStandIn().lastDirectorPause = paused;
}
void InitializeManagedClassManagers() { Record("InitializeManagedClassManagers"); }
void CleanupManagedClassManagers() { Record("CleanupManagedClassManagers"); }
void UnloadManagedRuntime() { Record("UnloadManagedRuntime"); }
void CollectManagedHeapFully() { Record("CollectManagedHeapFully"); }
