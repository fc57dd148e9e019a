/*
 * Runtime work of a single pass: its light mode and options come from its tags, whether it can run
 * depends on its type and programs, and applying or hashing it is the per-draw path. Normal passes
 * hand application to their ShaderState, grab passes copy the target through GrabPasses, and use
 * passes do nothing of their own.
 */
#include "runtime/shaders/shaderimpl/Pass.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/shaderimpl/GrabPasses.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/Program.h"
#include "runtime/shaders/shaderimpl/SubProgram.h"
#include "runtime/utilities/XXHash.h"

#include <cstring>

namespace Quellform
{
namespace
{
constexpr std::uint32_t kPassHashSeed = 0x8F37154Bu;
}

Pass::Pass(PassType type) : m_Type(type) {}

Pass::~Pass() = default;

void Pass::Release()
{
    if (--m_RefCount == 0)
        plx_delete(this, kMemShader);
}

ShaderTagID Pass::GetTag(ShaderTagID tag) const
{
    const ShaderTagMap::const_iterator it = m_Tags.find(tag);
    return it != m_Tags.end() ? it->second : 0;
}

void Pass::SetupPassOptions()
{
    // With no LightMode tag the pass runs in every light mode. A tag whose value matches none of
    // the known names makes it never run. A match uses that name's index as the mode, so the value
    // at index 2 of kPassLightModeTagNameIDs gives mode 2.
    int lightMode = kLightModeAlways;
    const ShaderTagMap::const_iterator found = m_Tags.find(shadertag::kLightMode);
    if (found != m_Tags.end())
    {
        lightMode = kLightModeNeverExecuted;
        for (int i = 0; i < shadertag::kPassTypeCount; ++i)
            if (found->second == shadertag::kPassLightModeTagNameIDs[i])
            {
                lightMode = i;
                break;
            }
    }
    m_State.m_LightMode = lightMode;

    // Upper-cases the tag's text and looks for the word anywhere in it, so 'softVegetation' and
    // 'RequireSoftVegetation' both match; an absent tag (value 0) does not match.
    auto tagTextContains = [this](ShaderTagID tag, const char* word) {
        const ShaderTagID value = GetTag(tag);
        return value != 0 && std::strstr(ToUpper(shadertag::GetShaderTagName(value)).c_str(), word) != nullptr;
    };
    if (tagTextContains(shadertag::kRequireOptions, "SOFTVEGETATION"))
        m_Options |= kPassOptionSoftVegetation;
    if (tagTextContains(shadertag::kPassFlags, "ONLYDIRECTIONAL"))
        m_Options |= kPassOptionOnlyDirectional;
}

bool Pass::IsPassSupported(const core::string& shaderName)
{
    switch (m_Type)
    {
    // A use pass still here was not resolved to another shader's pass and cannot run; a grab pass
    // only needs non-power-of-two textures for its copy.
    case kPassUse: return false;
    case kPassGrab: return GetGraphicsCaps().npotSupport > 0;
    case kPassNormal: break;
    }
    // A vertex and a fragment program are both required before the render state itself is checked.
    if (m_State.GetProgram(kShaderVertex) == nullptr)
    {
        printf_console("WARNING: Shader ");
        printf_console("Unsupported: '%s' - Pass '%s' has no vertex shader\n", shaderName.c_str(), m_Name.c_str());
        return false;
    }
    if (m_State.GetProgram(kShaderFragment) == nullptr)
    {
        printf_console("WARNING: Shader ");
        printf_console("Unsupported: '%s' - Pass '%s' has no fragment shader\n", shaderName.c_str(), m_Name.c_str());
        return false;
    }
    return m_State.IsShaderStateSupported();
}

std::uint32_t Pass::ApplyPass(std::uint32_t stateKey, const ShaderPropertySheet* materialSheet,
                              ShaderPassContext& context, Shader* shader, int, const GrabPasses* grabPasses,
                              SubPrograms* outSubPrograms, const DeviceRenderStateBlock* stateOverride)
{
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->AddSetPassStat();
    if (m_Type == kPassNormal)
        return m_State.ApplyShaderState(stateKey, materialSheet, context, shader, this, outSubPrograms, stateOverride);
    if (m_Type == kPassGrab)
    {
        // Render jobs pass in the grab passes prepared for them; without those, the copy goes
        // through the main-thread route.
        if (grabPasses != nullptr)
            GrabPasses::ApplyGrabPass(m_TextureName, context, *grabPasses);
        else
            GrabPasses::ApplyGrabPassMainThread(m_TextureName, context);
    }
    // Grab and use passes bind no programs, so the caller's list is reset rather than left holding
    // a previous pass's programs.
    if (outSubPrograms != nullptr)
        *outSubPrograms = SubPrograms();
    return 0xFFFFFFFFu;
}

std::uint32_t Pass::ComputePassValuesHash(const ShaderKeywordSet& keywords, const ShaderPropertySheet* materialSheet,
                                          Shader* shader)
{
    dynamic_array<std::uint8_t> buffer(kMemTempAlloc);
    const Pass* self = this;
    // The pass's address leads the hashed bytes, so two passes with equal keywords and values hash
    // differently; being an address, the hash holds only within one run of the process.
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(self);
    buffer.resize_uninitialized(sizeof(address) + kMaxShaderKeywords / 8);
    std::memcpy(buffer.data(), &address, sizeof(address));
    std::memcpy(buffer.data() + sizeof(address), keywords.GetWords(), kMaxShaderKeywords / 8);

    // All present stages are recorded first, because each stage's variant match receives the mask
    // of every stage in the pass.
    std::uint32_t stageMask = 0;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        if (m_State.GetProgram(static_cast<ShaderType>(stage)) != nullptr)
            stageMask |= 1u << stage;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        Program* program = m_State.GetProgram(static_cast<ShaderType>(stage));
        if (program == nullptr)
            continue;
        ShaderSnippetResult result = kShaderSnippetResultFound;
        const SubProgram* sub = program->GetMatchingSubProgram(shader, this, keywords, stageMask, nullptr, result);
        if (sub != nullptr && materialSheet != nullptr)
            sub->GetParameters().PrepareOverridingValues(*materialSheet, buffer);
    }
    return XXH32(buffer.data(), buffer.size(), kPassHashSeed);
}
} // namespace Quellform
