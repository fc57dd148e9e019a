#pragma once
// What the shader runtime asks of the shader asset above it: a shader's name and instance ID
// for messages, the error shader's runtime form (whose programs a draw falls back on), and
// the two lists through which drawing threads report shaders that failed. The shader asset
// installs the hooks when its class is initialised; until then a shader has no name, there
// is no error shader and nothing is reported. Read on any thread, written on the main thread.

#include <atomic>

class Shader;

namespace Quellform
{
class IntShader;

struct ShaderAssetHooks
{
    std::atomic<const char* (*)(const Shader* shader)> getName{nullptr};
    std::atomic<int (*)(const Shader* shader)> getInstanceID{nullptr};
    // Loads the error shader on first use.
    std::atomic<IntShader* (*)()> getDefaultIntShader{nullptr};
    std::atomic<void (*)(const Shader* shader)> markHasErrors{nullptr};
    std::atomic<void (*)(const Shader* shader)> markStateNotSupported{nullptr};
};

ShaderAssetHooks& GetShaderAssetHooks();

// The shader's name, "<unknown shader>" for null or without the hook.
const char* GetShaderNameForMessages(const Shader* shader);
// 0 for null or without the hook.
int GetShaderInstanceIDForMessages(const Shader* shader);
IntShader* GetDefaultIntShaderFromAsset();
void MarkShaderHasErrorsFromRuntime(const Shader* shader);
void MarkShaderStateNotSupportedFromRuntime(const Shader* shader);
} // namespace Quellform
