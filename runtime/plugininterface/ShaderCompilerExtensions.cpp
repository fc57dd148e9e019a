/*
 * Keeps the shader-compiler plug-ins and the union of their configurations, and answers the shader
 * runtime's questions from them. Registration asks a plug-in to fill a local configuration through
 * event 4 and keeps it only if it reserved a keyword. Its masks and keywords are then merged into
 * the shared union, and this file's query functions are installed in the shader runtime's hooks.
 * Keyword questions read the union, while mask questions and the external compiler walk the
 * per-plug-in records in registration order. ClearShaderExtPlugins empties both the records and
 * the union.
 */
#include "runtime/plugininterface/ShaderCompilerExtensions.h"

#include "runtime/shaders/shaderimpl/ShaderExtHooks.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
// Records in registration order. The counting, query and dispatch functions check IsNull before
// use; registration and the reference getters dereference it directly.
RuntimeStatic<dynamic_array<ShaderExtPluginDesc>, true> s_ShaderExtPlugins(kMemShader, 16, "PluginInterface",
                                                                           "ShaderExtPlugins");
// Union over every kept plug-in: its keyword set grows by Union and its masks by OR.
// ClearShaderExtPlugins resets it to a default-constructed value.
RuntimeStatic<PlenxShaderCompilerExtPluginConfigure> s_ShaderExtConfig(kMemShader, 16, "PluginInterface",
                                                                       "ShaderExtConfig");

// Masks are 32 bits wide: a bit number outside 0..31 names no bit (shifting by it would be
// undefined).
bool MaskHasBit(std::uint32_t mask, int bit)
{
    // The range test comes first, so the shift never runs out of range. For mask 0b1000, bit 3
    // gives true, while bit 32 or -1 give false without shifting.
    return bit >= 0 && bit < 32 && (mask >> bit & 1u) != 0;
}

// The member pointer picks which of the two masks to test. For example, a single plug-in with
// compiler mask 1<<3 | 1<<31 answers true for bits 3 and 31 only.
bool AnyPluginMaskHasBit(std::uint32_t ShaderExtPluginDesc::*mask, int bit)
{
    if (s_ShaderExtPlugins.IsNull())
        return false;
    for (const ShaderExtPluginDesc& plugin : *s_ShaderExtPlugins)
        if (MaskHasBit(plugin.*mask, bit))
            return true;
    return false;
}
} // namespace

void PlenxShaderCompilerExtPluginConfigure::ReserveKeyword(const char* keywordName)
{
    if (keywordName == nullptr)
        return;
    m_ReservedKeywords.Enable(keywords::Create(keywordName));
}

void ClearShaderExtPlugins()
{
    if (!s_ShaderExtPlugins.IsNull())
        s_ShaderExtPlugins->clear();
    if (!s_ShaderExtConfig.IsNull())
        *s_ShaderExtConfig = PlenxShaderCompilerExtPluginConfigure();
}

void PlenxShaderExtRegisterPlugin(void* library, PlenxShaderCompilerExtEventFunc event)
{
    if (event == nullptr)
        return;
    // A plug-in adds keywords and ORs masks into this local object through its virtual methods
    // while it handles event 4.
    PlenxShaderCompilerExtPluginConfigure configure;
    event(kPlenxShaderCompilerExtEventPluginConfigure, &configure);
    // A plug-in that reserved no keyword is dropped together with its masks, and the hooks are
    // left as they were.
    if (configure.m_ReservedKeywords.IsEmpty())
        return;
    s_ShaderExtPlugins->push_back(
        ShaderExtPluginDesc{library, event, configure.m_GPUProgramCompilerMask, configure.m_ShaderProgramMask});
    // Because the Set methods OR, the union's masks only gain bits across registrations.
    s_ShaderExtConfig->m_ReservedKeywords.Union(configure.m_ReservedKeywords);
    s_ShaderExtConfig->SetGPUProgramCompilerMask(configure.m_GPUProgramCompilerMask);
    s_ShaderExtConfig->SetShaderProgramMask(configure.m_ShaderProgramMask);
    // The shader runtime below asks through its hooks; with no plug-in it answers alone.
    Quellform::ShaderExtHooks& hooks = Quellform::GetShaderExtHooks();
    // Each kept registration stores the same three function addresses again.
    hooks.pluginKeywordsEnabled.store(&PlenxShaderExtPluginKeywordsEnabled, std::memory_order_release);
    hooks.isCustomPluginVariantNeeded.store(&PlenxShaderExtIsCustomPluginVariantNeeded, std::memory_order_release);
    hooks.canCompileGpuProgram.store(&PlenxShaderExtCanCompileGPUProgram, std::memory_order_release);
}

void PluginsIssueShaderCompilerExtEvent(int eventType, void* data)
{
    if (s_ShaderExtPlugins.IsNull())
        return;
    // Plug-ins are called in registration order.
    for (std::size_t i = 0; i < s_ShaderExtPlugins->size(); ++i)
        (*s_ShaderExtPlugins)[i].event(eventType, data);
}

bool PlenxShaderExtPluginKeywordsEnabled(const ShaderKeywordSet& keywords)
{
    return !s_ShaderExtConfig.IsNull() && s_ShaderExtConfig->m_ReservedKeywords.Intersects(keywords);
}

const ShaderKeywordSet& PlenxShaderExtGetCustomKeywordsFromPlugin()
{
    return s_ShaderExtConfig->m_ReservedKeywords;
}

bool PlenxShaderExtIsCustomPluginVariantNeeded(int programKind, int)
{
    return AnyPluginMaskHasBit(&ShaderExtPluginDesc::shaderProgramMask, programKind);
}

bool PlenxShaderExtCanCompileGPUProgram(const ShaderKeywordSet&, int gpuProgramType)
{
    return AnyPluginMaskHasBit(&ShaderExtPluginDesc::gpuProgramCompilerMask, gpuProgramType);
}

bool PlenxShaderCompilerExtInvokeExternalCompiler(void** outputProgram, const std::uint8_t* programBytes,
                                                  std::uint32_t programSize, std::uint32_t gpuProgram,
                                                  std::uint32_t compilerPlatform, bool& success)
{
    if (!success || s_ShaderExtPlugins.IsNull() || s_ShaderExtPlugins->empty())
        return false;
    PlenxShaderCompilerExtCustomSourceVariantParams params{outputProgram, programBytes, programSize,
                                                          gpuProgram | 0x40u, compilerPlatform};
    for (std::size_t i = 0; i < s_ShaderExtPlugins->size(); ++i)
    {
        // Taken as a copy, so the loop body works from a local record rather than a reference into
        // the array.
        const ShaderExtPluginDesc plugin = (*s_ShaderExtPlugins)[i];
        // This compares a mask with a mask, not a bit number. For example, gpuProgram 1<<2 meets
        // shaderProgramMask 1<<2 and is handed over, while 1<<5 meets none and is skipped.
        if ((plugin.shaderProgramMask & gpuProgram) == 0)
            continue;
        plugin.event(kPlenxShaderCompilerExtEventCreateCustomSourceVariant, &params);
        // The first plug-in that leaves a non-null program ends the search.
        if (*outputProgram != nullptr)
            break;
    }
    // The flag ends up true only when some plug-in produced a program.
    success = *outputProgram != nullptr;
    return success;
}

int PlenxShaderCompilerExtPluginsCount()
{
    return s_ShaderExtPlugins.IsNull() ? 0 : static_cast<int>(s_ShaderExtPlugins->size());
}

const dynamic_array<ShaderExtPluginDesc>& GetShaderExtPlugins()
{
    return *s_ShaderExtPlugins;
}

const PlenxShaderCompilerExtPluginConfigure& GetShaderExtPluginConfig()
{
    return *s_ShaderExtConfig;
}
