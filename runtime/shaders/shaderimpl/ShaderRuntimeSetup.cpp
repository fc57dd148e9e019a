/*
 * Holds the shader runtime's process-wide values and its start-up and shutdown. InitQuellform
 * installs the GPU parameter lookup hooks, which send GpuProgramParameters through the shaderprops
 * getters and convert each PropertyLookup into a GpuParamLocation. CleanupQuellform clears the
 * flag and resets those hooks to an empty record, so a later InitQuellform installs them again.
 */
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"

#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/shaders/shaderimpl/ShaderPropertyLookup.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace Quellform
{
// Starts at the largest int32 value, and InitQuellform restores that value.
std::int32_t g_GlobalMaximumShaderLOD = 2147483647;
FastPropertyName kSLPropGrabTexture("_GrabTexture");

namespace
{
bool s_IsQuellformInitialized = false;
// Created on first access by GlobalRenderPipeline rather than during static initialisation.
RuntimeStatic<core::string> g_GlobalRenderPipeline(kMemShader, 16, "Shader", "GlobalRenderPipeline", 0);
} // namespace

core::string& GlobalRenderPipeline()
{
    if (g_GlobalRenderPipeline.IsNull())
        g_GlobalRenderPipeline.Initialize();
    return *g_GlobalRenderPipeline;
}

namespace
{
template <typename T> GpuParamLocation ToLocation(const shaderprops::PropertyLookup<T>& found)
{
    GpuParamLocation at;
    at.value = found.value;
    at.sourceIndex = found.index;
    at.arraySize = found.arraySize;
    // The cast keeps the number, so GpuParamLocation::Source must number its sources the same way
    // PropertySource does.
    at.source = static_cast<GpuParamLocation::Source>(found.source);
    return at;
}

// GPU program parameters resolve their values by the runtime's own rules.
void InstallGpuParamLookup()
{
    GpuParamLookupHooks& hooks = GetGpuParamLookupHooks();
    hooks.getFloat = [](const ShaderPropertySheet* a, const ShaderPropertySheet* b, FastPropertyName name) {
        return ToLocation(shaderprops::GetFloat(a, b, name));
    };
    hooks.getVector = [](const ShaderPropertySheet* a, const ShaderPropertySheet* b, FastPropertyName name) {
        return ToLocation(shaderprops::GetVector(a, b, name));
    };
    hooks.getMatrix = [](const ShaderPropertySheet* a, const ShaderPropertySheet* b, FastPropertyName name) {
        return ToLocation(shaderprops::GetMatrix(a, b, name));
    };
    hooks.getTexEnv = [](const ShaderPropertySheet* a, const ShaderPropertySheet* b, FastPropertyName name,
                         TextureDimension wanted, bool multisampled) {
        return ToLocation(shaderprops::GetTexEnv(a, b, name, wanted, multisampled));
    };
    hooks.getComputeBuffer = [](const ShaderPropertySheet* a, const ShaderPropertySheet* b, FastPropertyName name) {
        return ToLocation(shaderprops::GetComputeBuffer(a, b, name));
    };
    // Texture preparation also goes through a hook, which calls TexEnv::PrepareData.
    hooks.prepareTexture = [](const TexEnv& env, int textureIndex, int samplerIndex, bool multisampled,
                              GfxTextureParam* out) { env.PrepareData(textureIndex, samplerIndex, multisampled, out); };
}
} // namespace

void InitQuellform()
{
    // A repeated call returns early, so an LOD value set after the first call is left untouched.
    if (s_IsQuellformInitialized)
        return;
    s_IsQuellformInitialized = true;
    g_GlobalMaximumShaderLOD = 2147483647;
    InstallGpuParamLookup();
}

void CleanupQuellform()
{
    s_IsQuellformInitialized = false;
    // Assigning a default-constructed record removes every installed lookup.
    GetGpuParamLookupHooks() = GpuParamLookupHooks();
}

bool IsQuellformInitialized()
{
    return s_IsQuellformInitialized;
}
} // namespace Quellform
