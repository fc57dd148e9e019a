#pragma once
// The runtime form of one shader: its sub-shaders in priority order (its own, then copies of
// its fallback's), its default property values, its fallback and dependency names, and what
// the renderer reads for every draw: the active sub-shader, the sub-shader serving each
// render path, the render queue, the projector and batching options. The shader asset builds
// it, owns it and runs PostLoad after building it and whenever a level-of-detail limit or
// the render pipeline changes. Built and changed on the main thread; render jobs and the
// render thread read the derived values without a lock.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/shaders/shaderimpl/SubShader.h"

#include <cstdint>
#include <utility>
#include <vector>

class Shader;
class ShaderPropertySheet;
template <class T> class PPtr;

namespace Quellform
{
struct SerializedShader;

class IntShader
{
public:
    IntShader();
    // Drops its reference of the default properties and destroys every sub-shader.
    ~IntShader();
    IntShader(const IntShader&) = delete;
    IntShader& operator=(const IntShader&) = delete;

    // A new runtime shader from the description, possibly without sub-shaders. `dependencies`
    // lists the shaders names resolve to when `baked`, else it is cleared and collects them.
    static IntShader* CreateFromSerializedShader(const SerializedShader& description,
                                                 std::vector<PPtr<Shader>>& dependencies, bool baked, Shader* owner);
    // Appends copies of the fallback's sub-shaders.
    void ResolveFallback(const SerializedShader& description, Shader* owner, std::vector<PPtr<Shader>>& dependencies,
                         bool baked);
    // Reports missing dependencies, drops unsupported sub-shaders and collects the properties
    // that drive state blocks.
    void LinkShader(const SerializedShader& description, std::vector<PPtr<Shader>>& dependencies, bool baked);

    void PostLoad(Shader* shader);
    void SetMaximumShaderLOD(Shader* shader, int lod);
    int GetMaximumShaderLOD() const { return m_MaximumLOD; }

    ShaderTagID GetTag(ShaderTagID tag, bool activeOnly) const;
    // The shader name of the first dependency named exactly `name`, or null.
    const core::string* GetDependency(const core::string& name) const;
    int GetRenderQueue(int subShaderIndex) const;
    int GetRenderQueue() const { return m_RenderQueue; }
    // A new sheet under the label over the default properties; the caller owns it.
    ShaderPropertySheet* CreatePropertySheet(MemLabelId label) const;
    void CreateStateBlocksForKey(std::uint32_t key, const ShaderPropertySheet* sheet,
                                 const ShaderPropertySheet* globals);
    // Moves the sub-shaders the device cannot run to the unsupported list (freed later);
    // the active and per-path indices are chosen again among those left.
    void RemoveUnsupportedSubShaders(Shader* shader = nullptr);
    void DeleteUnsupportedSubShaders();

    // Takes ownership.
    void AddSubShader(SubShader* subShader);
    int GetSubShaderCount() const { return static_cast<int>(m_SubShaders.size()); }
    SubShader& GetSubShader(int index) const { return *m_SubShaders[static_cast<std::size_t>(index)]; }
    int GetActiveSubShaderIndex() const { return m_ActiveSubShaderIndex; }
    // The active sub-shader, or null without sub-shaders.
    SubShader* GetActiveSubShader() const;
    int GetRenderPathSubShaderIndex(int renderPath) const { return m_RenderPathSubShaderIndex[renderPath]; }
    bool GetIgnoreProjector() const { return m_IgnoreProjector; }
    int GetBatchingMode() const { return m_BatchingMode; }
    bool GetLitPathFlag() const { return m_LitPath; }
    const dynamic_array<std::int32_t>& GetStateBlockProperties() const { return m_StateBlockProperties; }
    // Not null once built; shared with every sheet made from it.
    ShaderPropertySheet* GetDefaultProperties() const { return m_DefaultProperties; }
    // Takes over one reference.
    void SetDefaultProperties(ShaderPropertySheet* sheet);

    const core::string& GetName() const { return m_Name; }
    void SetName(const core::string& name) { m_Name = name; }
    const core::string& GetCustomEditorName() const { return m_CustomEditorName; }
    void SetCustomEditorName(const core::string& name) { m_CustomEditorName = name; }
    const core::string& GetFallbackName() const { return m_FallbackName; }
    void SetFallbackName(const core::string& name) { m_FallbackName = name; }
    std::vector<std::pair<core::string, core::string>>& GetDependencies() { return m_Dependencies; }
    const std::vector<std::pair<core::string, core::string>>& GetDependencies() const { return m_Dependencies; }

private:
    void MoveUnsupportedSubShaders();

    dynamic_array<SubShader*> m_SubShaders{kMemDynamicArray};
    dynamic_array<SubShader*> m_UnsupportedSubShaders{kMemDynamicArray};
    int m_RenderPathSubShaderIndex[kRenderPathCount] = {-1, -1, -1, -1, -1, -1};
    int m_ActiveSubShaderIndex = 0;
    int m_RenderQueue = 2000;
    int m_MaximumLOD = -1;
    bool m_IgnoreProjector = false;
    int m_BatchingMode = 0;
    bool m_LitPath = false;
    dynamic_array<std::int32_t> m_StateBlockProperties{kMemDynamicArray};
    ShaderPropertySheet* m_DefaultProperties = nullptr;
    core::string m_Name;
    core::string m_CustomEditorName;
    core::string m_FallbackName;
    std::vector<std::pair<core::string, core::string>> m_Dependencies;
};

// The queue name (case ignored) and an optional offset right after it: "Transparent+1" is
// 3001. False, with the queue unchanged, for a text that starts with no queue name.
bool ParseQueueAndOffset(const core::string& text, int& queue);
// A copy in which 'a' to 'z' become 'A' to 'Z'.
core::string ToUpper(const core::string& text);
} // namespace Quellform
