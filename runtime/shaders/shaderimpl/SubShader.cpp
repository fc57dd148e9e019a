/*
 * Builds, copies, prunes and summarises a sub-shader's list of passes. Passes are
 * reference-counted: the copy constructor and FindNamedPasses retain, AddPass takes over a
 * reference, and RemovePassAt and the destructor release. m_PassCount is reset to the array size
 * after every change. IsSubShaderSupported drops unsupported passes together with every pass
 * sharing their light mode or render path. PostLoad recomputes the render-path mask, the
 * forward-add and shadow flags and the render queue from the current passes and tags, through
 * kPassLightModeToRenderPath.
 */
#include "runtime/shaders/shaderimpl/SubShader.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/Program.h"
#include "runtime/shaders/shaderimpl/ShaderAssetHooks.h"
#include "runtime/utilities/Format.h"

#include <set>

namespace Quellform
{
// Indexed by PassLightMode: ForwardBase (4) and ForwardAdd (5) both give kRenderPathForward,
// PrepassBase and PrepassFinal give kRenderPathPrepass, and ShadowCaster (8), Meta and the always
// and unlit modes give kRenderPathCount, meaning no path.
const int kPassLightModeToRenderPath[shadertag::kPassTypeCount] = {
    kRenderPathCount,    kRenderPathVertexLit,       kRenderPathLightmappedVertexLit,
    kRenderPathLightmappedVertexLit, kRenderPathForward, kRenderPathForward,
    kRenderPathPrepass,  kRenderPathPrepass,         kRenderPathCount,
    kRenderPathCount,    kRenderPathDeferred,        kRenderPathCount,
    kRenderPathMotionVectors, kRenderPathCount,      kRenderPathCount};

SubShader::SubShader() = default;

SubShader::SubShader(const SubShader& other)
    : m_Passes(other.m_Passes, kMemDynamicArray), m_PassCount(other.m_PassCount), m_Tags(other.m_Tags),
      m_LOD(other.m_LOD), m_ShadowCastingAllowed(other.m_ShadowCastingAllowed),
      m_ShadowCasterPassIndex(other.m_ShadowCasterPassIndex)
{
    // Both sub-shaders now point at the same passes, and each destructor releases them, so every
    // pass needs one more reference.
    for (Pass* pass : m_Passes)
        pass->Retain();
}

SubShader::~SubShader()
{
    for (Pass* pass : m_Passes)
        pass->Release();
}

SubShader* SubShader::CreateFromSubShader(const SubShader& other)
{
    return PLX_NEW(SubShader, kMemShader)(other);
}

void SubShader::AddPass(Pass* pass)
{
    m_Passes.push_back(pass);
    m_PassCount = static_cast<int>(m_Passes.size());
}

void SubShader::RemovePassAt(int index)
{
    // Released before erasing; a caller walking the passes must not advance its index after this,
    // since the next pass slides into `index`.
    m_Passes[static_cast<std::size_t>(index)]->Release();
    m_Passes.erase(m_Passes.begin() + index);
    m_PassCount = static_cast<int>(m_Passes.size());
}

ShaderTagID SubShader::GetTag(ShaderTagID tag) const
{
    const ShaderTagMap::const_iterator it = m_Tags.find(tag);
    // A missing tag reads as 0, the same id the empty text interns to.
    return it != m_Tags.end() ? it->second : 0;
}

// Index of the first pass whose LightMode tag is ShadowCaster, or -1 when none has it.
int SubShader::FindShadowCasterPass() const
{
    for (int i = 0; i < m_PassCount; ++i)
        if (GetPass(i)->GetTag(shadertag::kLightMode) == shadertag::kShadowCaster)
            return i;
    return -1;
}

void SubShader::FindNamedPasses(const core::string& name, dynamic_array<Pass*>& out) const
{
    for (Pass* pass : m_Passes)
        if (pass->GetName() == name)
        {
            // The caller gets its own reference to each pass and must release it.
            pass->Retain();
            out.push_back(pass);
        }
}

bool SubShader::IsSubShaderSupported(const core::string& shaderName)
{
    if (m_PassCount == 0)
        return false;
    std::set<int> removedLightModes;
    std::set<int> removedPaths;
    for (int i = 0; i < m_PassCount;)
    {
        Pass* pass = GetPass(i);
        // Options are set up before the support check on each pass.
        pass->SetupPassOptions();
        if (pass->IsPassSupported(shaderName))
        {
            ++i;
            continue;
        }
        const ShaderTagID lightMode = pass->GetTag(shadertag::kLightMode);
        // A pass that every path relies on takes its whole sub-shader down.
        if (lightMode == 0 || lightMode == shadertag::kVertex || lightMode == shadertag::kVertexLM ||
            lightMode == shadertag::kVertexLMRGBM)
            return false;
        // Example: an unsupported ForwardAdd pass records light mode 5 and path Forward, so the
        // sweep below also drops ForwardBase passes, which could not render that path alone.
        removedLightModes.insert(pass->GetLightMode());
        const int path = kPassLightModeToRenderPath[pass->GetLightMode()];
        if (path != kRenderPathCount)
            removedPaths.insert(path);
        RemovePassAt(i);
    }
    const bool removed = !removedLightModes.empty();
    if (removed)
    {
        // Second sweep over the survivors: anything sharing a removed light mode or a removed
        // render path goes too.
        for (int i = 0; i < m_PassCount;)
        {
            const int lightMode = GetPass(i)->GetLightMode();
            const int path = kPassLightModeToRenderPath[lightMode];
            if (removedLightModes.count(lightMode) != 0 || (path != kRenderPathCount && removedPaths.count(path) != 0))
                RemovePassAt(i);
            else
                ++i;
        }
        // Removal can shift or drop the shadow caster, so its index is looked up again; -1 means
        // casting was not found before and stays unset.
        if (m_ShadowCasterPassIndex >= 0)
            m_ShadowCasterPassIndex = FindShadowCasterPass();
    }
    // With a single pass left, a grab pass alone cannot draw anything, so it is dropped and the
    // sub-shader is reported unsupported like an empty one.
    if (m_PassCount >= 2)
        return true;
    if (m_PassCount == 1 && GetPass(0)->GetType() != Pass::kPassGrab)
        return true;
    if (m_PassCount == 1)
        RemovePassAt(0);
    printf_console("WARNING: Shader ");
    printf_console("Unsupported: '%s' - All passes removed\n", shaderName.c_str());
    return false;
}

void SubShader::PostLoad(Shader* shader)
{
    m_RenderPathMask = 0;
    m_ForwardAddShadows = false;
    m_LitPath = false;
    bool anyAlways = false;
    for (Pass* pass : m_Passes)
    {
        const int lightMode = pass->GetLightMode();
        const int path = kPassLightModeToRenderPath[lightMode];
        if (path != kRenderPathCount)
            m_RenderPathMask |= 1u << path;
        // Uses the mask accumulated so far, so once any VertexLit, Forward or Prepass pass is seen
        // the flag stays set.
        m_LitPath = m_LitPath || (m_RenderPathMask & ((1u << kRenderPathVertexLit) | (1u << kRenderPathForward) |
                                                       (1u << kRenderPathPrepass))) != 0;
        if (lightMode == kLightModeForwardBase && (pass->GetOptions() & Pass::kPassOptionOnlyDirectional) != 0)
            m_ForwardBaseOnlyDirectional = true;
        if (lightMode == kLightModeForwardAdd)
        {
            m_HasForwardAddPass = true;
            // Forward-add shadows come from a pass whose state supports full forward shadows or
            // that carries a ShadowSupport tag.
            m_ForwardAddShadows = m_ForwardAddShadows || pass->GetState().GetSupportsFullForwardShadows() ||
                                  pass->GetTags().count(shadertag::kShadowSupport) != 0;
        }
        anyAlways = anyAlways || lightMode == kLightModeAlways;
    }
    // Passes of the always mode map to no path; if they are all there is, the sub-shader serves
    // VertexLit and Forward (mask 0b101).
    if (anyAlways && m_RenderPathMask == 0)
        m_RenderPathMask = (1u << kRenderPathVertexLit) | (1u << kRenderPathForward);
    m_ShadowCasterPassIndex = FindShadowCasterPass();
    if (GetTag(shadertag::kForceNoShadowCasting) == shadertag::kTrue)
        m_ShadowCastingAllowed = false;

    // -1 stays when there is no Queue tag or its text does not parse.
    m_RenderQueue = -1;
    const ShaderTagID queue = GetTag(shadertag::kQueue);
    if (queue != 0)
    {
        const core::string text = shadertag::GetShaderTagName(queue);
        if (!ParseQueueAndOffset(text, m_RenderQueue))
        {
            // A null shader is named "Unknown" in the error.
            const char* name = shader != nullptr ? GetShaderNameForMessages(shader) : "Unknown";
            DebugStringToFile(Format("Shader %s uses undefined Queue: '%s'", name, text.c_str()), 0, __FILE__, __LINE__,
                              kLogFlagError, GetShaderInstanceIDForMessages(shader));
        }
    }
}
} // namespace Quellform
