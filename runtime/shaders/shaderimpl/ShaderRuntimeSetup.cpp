#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"

#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace Quellform
{
std::int32_t g_GlobalMaximumShaderLOD = 2147483647;
FastPropertyName kSLPropGrabTexture("_GrabTexture");

namespace
{
bool s_IsQuellformInitialized = false;
RuntimeStatic<core::string> g_GlobalRenderPipeline(kMemShader, 16, "Shader", "GlobalRenderPipeline", 0);
} // namespace

core::string& GlobalRenderPipeline()
{
    if (g_GlobalRenderPipeline.IsNull())
        g_GlobalRenderPipeline.Initialize();
    return *g_GlobalRenderPipeline;
}

void InitQuellform()
{
    if (s_IsQuellformInitialized)
        return;
    s_IsQuellformInitialized = true;
    g_GlobalMaximumShaderLOD = 2147483647;
}

void CleanupQuellform()
{
    s_IsQuellformInitialized = false;
}

bool IsQuellformInitialized()
{
    return s_IsQuellformInitialized;
}
} // namespace Quellform
