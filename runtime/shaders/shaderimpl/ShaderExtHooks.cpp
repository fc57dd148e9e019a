/*
 * Answers plug-in questions for the shader runtime by calling function pointers kept in one
 * process-wide ShaderExtHooks record. Each pointer is loaded with acquire ordering, and an empty
 * pointer yields false.
 */
#include "runtime/shaders/shaderimpl/ShaderExtHooks.h"

namespace Quellform
{
ShaderExtHooks& GetShaderExtHooks()
{
    static ShaderExtHooks s_Hooks;
    return s_Hooks;
}

bool ShaderExtPluginKeywordsEnabled(const ShaderKeywordSet& keywords)
{
    auto hook = GetShaderExtHooks().pluginKeywordsEnabled.load(std::memory_order_acquire);
    return hook != nullptr && hook(keywords);
}

bool ShaderExtIsCustomPluginVariantNeeded(int programKind)
{
    auto hook = GetShaderExtHooks().isCustomPluginVariantNeeded.load(std::memory_order_acquire);
    // The hook's second argument is always passed as 0.
    return hook != nullptr && hook(programKind, 0);
}

bool ShaderExtCanCompileGpuProgram(const ShaderKeywordSet& keywords, int gpuProgramType)
{
    auto hook = GetShaderExtHooks().canCompileGpuProgram.load(std::memory_order_acquire);
    return hook != nullptr && hook(keywords, gpuProgramType);
}
} // namespace Quellform
