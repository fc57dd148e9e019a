#pragma once
// What the shader runtime asks of the native shader-compiler plug-ins above it: whether a
// keyword set holds a plug-in's keywords, whether a plug-in wants its own variant of a stage,
// and whether a plug-in can compile a program. The plug-in registry installs the answers when
// it registers its first plug-in; until then every entry is empty and the answers are those
// of no plug-in (false). Read on any thread, written on the main thread.

#include "runtime/gfxdevice/ShaderKeywordSet.h"

#include <atomic>

namespace Quellform
{
struct ShaderExtHooks
{
    std::atomic<bool (*)(const ShaderKeywordSet& keywords)> pluginKeywordsEnabled{nullptr};
    std::atomic<bool (*)(int programKind, int unused)> isCustomPluginVariantNeeded{nullptr};
    std::atomic<bool (*)(const ShaderKeywordSet& keywords, int gpuProgramType)> canCompileGpuProgram{nullptr};
};

ShaderExtHooks& GetShaderExtHooks();

bool ShaderExtPluginKeywordsEnabled(const ShaderKeywordSet& keywords);
bool ShaderExtIsCustomPluginVariantNeeded(int programKind);
bool ShaderExtCanCompileGpuProgram(const ShaderKeywordSet& keywords, int gpuProgramType);
} // namespace Quellform
