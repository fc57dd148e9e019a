#pragma once
// Native plug-ins that take part in shader variant handling: at registration a plug-in
// reserves keywords and states which program kinds and GPU program types it handles; the
// shader runtime then asks whether a keyword set or a program needs a plug-in, and hands
// programs to the plug-ins' external compiler. Records are only appended (main thread);
// the list and the union of every plug-in's configuration live from the ordered start-up
// to the ordered shut-down.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/ShaderKeywords.h"

#include <cstdint>

typedef void (*PlenxShaderCompilerExtEventFunc)(int eventType, void* data);

// Event types the player sends.
enum PlenxShaderCompilerExtEventType : std::int32_t
{
    kPlenxShaderCompilerExtEventCreateCustomSourceVariant = 2,
    kPlenxShaderCompilerExtEventPluginConfigure = 4,
};

// What a plug-in fills in while it configures; also the union over every registered plug-in.
class PlenxShaderCompilerExtPluginConfigure
{
public:
    virtual ~PlenxShaderCompilerExtPluginConfigure() = default;
    // A null name is ignored.
    virtual void ReserveKeyword(const char* keywordName);
    virtual void SetGPUProgramCompilerMask(std::uint32_t mask) { m_GPUProgramCompilerMask |= mask; }
    virtual void SetShaderProgramMask(std::uint32_t mask) { m_ShaderProgramMask |= mask; }

    ShaderKeywordSet m_ReservedKeywords;
    std::uint32_t m_GPUProgramCompilerMask = 0;
    std::uint32_t m_ShaderProgramMask = 0;
};

struct ShaderExtPluginDesc
{
    void* library;
    PlenxShaderCompilerExtEventFunc event;
    std::uint32_t gpuProgramCompilerMask;
    std::uint32_t shaderProgramMask;
};

// The record handed with event 2 to the plug-ins' external compiler.
struct PlenxShaderCompilerExtCustomSourceVariantParams
{
    void** outputProgram;
    const std::uint8_t* programBytes;
    std::uint32_t programSize;
    std::uint32_t gpuProgram;
    std::uint32_t compilerPlatform;
};

// Lets the plug-in configure itself (event 4); registers it only when it reserved a keyword.
void PlenxShaderExtRegisterPlugin(void* library, PlenxShaderCompilerExtEventFunc event);
void PluginsIssueShaderCompilerExtEvent(int eventType, void* data);
// Forgets every registered plug-in and the keywords and masks they configured; called
// before their libraries are closed.
void ClearShaderExtPlugins();
bool PlenxShaderExtPluginKeywordsEnabled(const ShaderKeywordSet& keywords);
const ShaderKeywordSet& PlenxShaderExtGetCustomKeywordsFromPlugin();
// Bit numbers at or past 32 are no program kind any plug-in can name: false.
bool PlenxShaderExtIsCustomPluginVariantNeeded(int programKind, int unused);
bool PlenxShaderExtCanCompileGPUProgram(const ShaderKeywordSet& keywords, int gpuProgramType);
// Asks the plug-ins that handle the program, in order, until one produces a result. False
// (flag unchanged) when the flag is false on entry or no plug-in is registered.
bool PlenxShaderCompilerExtInvokeExternalCompiler(void** outputProgram, const std::uint8_t* programBytes,
                                                  std::uint32_t programSize, std::uint32_t gpuProgram,
                                                  std::uint32_t compilerPlatform, bool& success);
int PlenxShaderCompilerExtPluginsCount();
const dynamic_array<ShaderExtPluginDesc>& GetShaderExtPlugins();
const PlenxShaderCompilerExtPluginConfigure& GetShaderExtPluginConfig();
