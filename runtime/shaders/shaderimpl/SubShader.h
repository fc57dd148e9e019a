#pragma once
// One alternative implementation of a shader: its passes in order, its tags and level of
// detail, and what the renderer reads of it for every draw (the render paths its passes
// serve, its forward-add and shadow properties, its render queue). Built, pruned and
// summarised on the main thread; drawing threads only read it.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/shaders/shaderimpl/Pass.h"

#include <cstdint>
#include <vector>

class Shader;
template <class T> class PPtr;

namespace Quellform
{
struct SerializedSubShader;

// Render paths, as indices and as bits of a sub-shader's mask.
enum RenderPath : std::int32_t
{
    kRenderPathVertexLit = 0,
    kRenderPathLightmappedVertexLit = 1,
    kRenderPathForward = 2,
    kRenderPathPrepass = 3,
    kRenderPathDeferred = 4,
    kRenderPathMotionVectors = 5,
    kRenderPathCount = 6,
};
// The render path of each pass light mode; kRenderPathCount for none.
extern const int kPassLightModeToRenderPath[shadertag::kPassTypeCount];

// Pass light modes, the index of their tag value in shadertag::kPassLightModeTagNameIDs.
enum PassLightMode : std::int32_t
{
    kLightModeAlways = 0,
    kLightModeVertex = 1,
    kLightModeVertexLM = 2,
    kLightModeVertexLMRGBM = 3,
    kLightModeForwardBase = 4,
    kLightModeForwardAdd = 5,
    kLightModePrepassBase = 6,
    kLightModePrepassFinal = 7,
    kLightModeShadowCaster = 8,
    kLightModeShadowCollector = 9,
    kLightModeDeferred = 10,
    kLightModeMeta = 11,
    kLightModeMotionVectors = 12,
    kLightModeNeverExecuted = 13,
    kLightModeSRPDefaultUnlit = 14,
};

class SubShader
{
public:
    SubShader();
    // The same passes (retained), tags, LOD and shadow values; the summaries wait for PostLoad.
    SubShader(const SubShader& other);
    ~SubShader();
    SubShader& operator=(const SubShader&) = delete;

    static SubShader* CreateFromSubShader(const SubShader& other);
    // A new sub-shader, or null when it is dropped (a use-pass that found no pass).
    static SubShader* CreateFromSerializedSubShader(const SerializedSubShader& serialized,
                                                    std::vector<PPtr<Shader>>& dependencies, bool baked,
                                                    Shader* owner);

    // Recomputes the summaries of the passes; `shader` only names the shader in messages.
    void PostLoad(Shader* shader);
    // Sets up and checks every pass, dropping unsupported ones (and those of the render paths
    // and light modes they served); false when the sub-shader cannot run at all.
    bool IsSubShaderSupported(const core::string& shaderName);
    // Appends the passes whose name is exactly `name`, retaining each.
    void FindNamedPasses(const core::string& name, dynamic_array<Pass*>& out) const;

    // Takes over the reference of the pass.
    void AddPass(Pass* pass);
    int GetPassCount() const { return m_PassCount; }
    Pass* GetPass(int index) const { return m_Passes[static_cast<std::size_t>(index)]; }
    ShaderTagMap& GetTags() { return m_Tags; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    ShaderTagID GetTag(ShaderTagID tag) const;
    int GetLOD() const { return m_LOD; }
    void SetLOD(int lod) { m_LOD = lod; }
    std::uint32_t GetRenderPathMask() const { return m_RenderPathMask; }
    bool HasForwardAddPass() const { return m_HasForwardAddPass; }
    bool GetForwardBaseOnlyDirectional() const { return m_ForwardBaseOnlyDirectional; }
    bool GetForwardAddShadows() const { return m_ForwardAddShadows; }
    bool GetLitPathFlag() const { return m_LitPath; }
    bool GetShadowCastingAllowed() const { return m_ShadowCastingAllowed; }
    int GetShadowCasterPassIndex() const { return m_ShadowCasterPassIndex; }
    int GetRenderQueue() const { return m_RenderQueue; }

private:
    void RemovePassAt(int index);
    int FindShadowCasterPass() const;

    dynamic_array<Pass*> m_Passes{kMemDynamicArray};
    int m_PassCount = 0;
    ShaderTagMap m_Tags;
    int m_LOD = 0;
    std::uint32_t m_RenderPathMask = 0;
    bool m_HasForwardAddPass = false;
    bool m_ForwardBaseOnlyDirectional = false;
    bool m_ForwardAddShadows = false;
    bool m_LitPath = false;
    bool m_ShadowCastingAllowed = true;
    int m_ShadowCasterPassIndex = -1;
    int m_RenderQueue = -1;
};
} // namespace Quellform
