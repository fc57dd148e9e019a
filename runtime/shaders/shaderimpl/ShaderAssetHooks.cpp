/*
 * Forwards the shader runtime's questions about shader assets through function pointers kept in
 * one process-wide ShaderAssetHooks record. Each wrapper loads its pointer with acquire ordering,
 * which pairs with any release store an installer makes. While a pointer is null, the wrapper
 * answers with a fixed fallback: a placeholder name, ID 0, no error shader, or no report.
 */
#include "runtime/shaders/shaderimpl/ShaderAssetHooks.h"

namespace Quellform
{
ShaderAssetHooks& GetShaderAssetHooks()
{
    // The record is built on the first call, and every caller shares it.
    static ShaderAssetHooks s_Hooks;
    return s_Hooks;
}

const char* GetShaderNameForMessages(const Shader* shader)
{
    const auto getName = GetShaderAssetHooks().getName.load(std::memory_order_acquire);
    return shader != nullptr && getName != nullptr ? getName(shader) : "<unknown shader>";
}

int GetShaderInstanceIDForMessages(const Shader* shader)
{
    const auto getID = GetShaderAssetHooks().getInstanceID.load(std::memory_order_acquire);
    return shader != nullptr && getID != nullptr ? getID(shader) : 0;
}

IntShader* GetDefaultIntShaderFromAsset()
{
    const auto get = GetShaderAssetHooks().getDefaultIntShader.load(std::memory_order_acquire);
    return get != nullptr ? get() : nullptr;
}

void MarkShaderHasErrorsFromRuntime(const Shader* shader)
{
    if (const auto mark = GetShaderAssetHooks().markHasErrors.load(std::memory_order_acquire))
        mark(shader);
}

void MarkShaderStateNotSupportedFromRuntime(const Shader* shader)
{
    if (const auto mark = GetShaderAssetHooks().markStateNotSupported.load(std::memory_order_acquire))
        mark(shader);
}
} // namespace Quellform
