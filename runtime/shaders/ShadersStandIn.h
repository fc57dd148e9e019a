#pragma once
// Stand-in for the shader runtime above the graphics device until shaders and materials
// land: the operations of the registered material, shader and shader-name-map classes
// (runtime/baseclasses/RegisteredClassesStandIn.h) that the screen's blit uses, and what
// the engine start, the frame and the shut-down call of the shader runtime: its start and
// clean-up, the default shaders, the GPU check, the global shader properties' update, the
// grab passes' render textures, the materials' runtime data and the per-frame handling of
// shaders with errors. The start and shut-down calls only append their names to the
// stand-ins' call log (runtime/core/callbacks/StandInCallLog.h); the GPU check answers what
// tests set. Replaced when shaders and materials land; the callers keep these names. Main
// thread.

#include "runtime/containers/String.h"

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

// Loads the built-in default shaders.
void LoadDefaultShaders();
void CleanupShaders();
// Empty when the GPU meets the minimum, else the reason.
core::string CheckGPUSupported();
// Every material still registered drops its runtime property data.
void ClearAllMaterialProperties();
// The frame's handling of shaders that failed to compile (the player loop's step).
void HandleShadersWithErrors();

// What tests set and read: the GPU check's reason (empty: supported), the frames that
// handled shaders with errors.
struct ShadersStandInState
{
    const char* gpuNotSupportedReason = "";
    int shaderErrorHandlings = 0;
};
ShadersStandInState& GetShadersStandIn();
