/*
 * Holds a shader's runtime sub-shaders. From them it derives the active sub-shader, the sub-shader
 * serving each render path, and the shader's queue, projector and batching settings. PostLoad does
 * all of this derivation, and it runs again when the LOD limit changes (SetMaximumShaderLOD) or
 * the sub-shader list shrinks (RemoveUnsupportedSubShaders). The sub-shaders and the default
 * property sheet are owned: the destructor releases the sheet and deletes both the supported
 * sub-shaders and the unsupported ones set aside.
 */
#include "runtime/shaders/shaderimpl/IntShader.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/shaderimpl/ShaderAssetHooks.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"
#include "runtime/utilities/Format.h"

#include <cstdlib>
#include <cstring>

namespace Quellform
{
namespace
{
struct QueueName
{
    const char* name;
    int value;
};
// Rows are tried in order and matched as prefixes of the upper-cased text.
const QueueName kQueues[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000},
};
} // namespace

core::string ToUpper(const core::string& text)
{
    core::string upper(text, text.get_memory_label());
    for (std::size_t i = 0; i < upper.size(); ++i)
        if (upper[i] >= 'a' && upper[i] <= 'z')
            upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    return upper;
}

// Matching ignores case and accepts a queue name alone or followed by a signed integer. For
// example, "Transparent+1" gives 3001 and "geometry-10" gives 1990. queue is written only on
// success.
bool ParseQueueAndOffset(const core::string& text, int& queue)
{
    const core::string upper = ToUpper(text);
    for (const QueueName& row : kQueues)
    {
        const std::size_t length = std::strlen(row.name);
        if (upper.size() < length || std::strncmp(upper.c_str(), row.name, length) != 0)
            continue;
        if (upper.size() == length)
        {
            queue = row.value;
            return true;
        }
        const char* start = upper.c_str() + length;
        char* end = nullptr;
        const long offset = std::strtol(start, &end, 10);
        // Text after the name that does not start a number moves the loop on to the next row, so
        // "OVERLAY x" ends with false.
        if (end != start)
        {
            queue = row.value + static_cast<int>(offset);
            return true;
        }
    }
    return false;
}

IntShader::IntShader() = default;

IntShader::~IntShader()
{
    if (m_DefaultProperties != nullptr)
        m_DefaultProperties->Release();
    // The set-aside unsupported sub-shaders are deleted first, then the supported ones.
    DeleteUnsupportedSubShaders();
    for (SubShader* subShader : m_SubShaders)
        PLX_DELETE(subShader, kMemShader);
}

void IntShader::SetDefaultProperties(ShaderPropertySheet* sheet)
{
    // The object takes over the sheet passed in and releases the one it held.
    if (m_DefaultProperties != nullptr)
        m_DefaultProperties->Release();
    m_DefaultProperties = sheet;
}

void IntShader::AddSubShader(SubShader* subShader)
{
    m_SubShaders.push_back(subShader);
}

SubShader* IntShader::GetActiveSubShader() const
{
    if (m_SubShaders.empty())
        return nullptr;
    // An out-of-range stored index falls back to sub-shader 0.
    const int index = m_ActiveSubShaderIndex >= 0 && m_ActiveSubShaderIndex < GetSubShaderCount() ? m_ActiveSubShaderIndex : 0;
    return m_SubShaders[static_cast<std::size_t>(index)];
}

void IntShader::PostLoad(Shader* shader)
{
    m_LitPath = false;
    // The lit-path flag is true when any sub-shader reports it after its own PostLoad.
    for (SubShader* subShader : m_SubShaders)
    {
        subShader->PostLoad(shader);
        m_LitPath = m_LitPath || subShader->GetLitPathFlag();
    }

    // A stored limit of -1 means the global maximum LOD applies.
    const int maximumLOD = m_MaximumLOD == -1 ? g_GlobalMaximumShaderLOD : m_MaximumLOD;
    const core::string& pipeline = GlobalRenderPipeline();
    // A sub-shader is eligible when it has passes, its LOD is within the limit, and it has either
    // no RenderPipeline tag or one naming the current global pipeline.
    auto eligible = [&](const SubShader& subShader) {
        if (subShader.GetPassCount() == 0 || subShader.GetLOD() > maximumLOD)
            return false;
        const ShaderTagMap::const_iterator tag = subShader.GetTags().find(shadertag::kRenderPipeline);
        return tag == subShader.GetTags().end() || shadertag::GetShaderTagName(tag->second) == pipeline;
    };

    m_ActiveSubShaderIndex = -1;
    // Each path takes the first eligible sub-shader whose render path mask has that path's bit.
    // The active sub-shader becomes the first eligible one met, which the first path's scan always
    // reaches before breaking.
    for (int path = 0; path < kRenderPathCount; ++path)
    {
        m_RenderPathSubShaderIndex[path] = -1;
        for (int i = 0; i < GetSubShaderCount(); ++i)
        {
            const SubShader& subShader = GetSubShader(i);
            if (!eligible(subShader))
                continue;
            if (m_ActiveSubShaderIndex == -1)
                m_ActiveSubShaderIndex = i;
            if ((subShader.GetRenderPathMask() & (1u << path)) != 0)
            {
                m_RenderPathSubShaderIndex[path] = i;
                break;
            }
        }
    }
    // A later path keeps its own sub-shader only when no earlier path is served by an
    // earlier one; the lightmapped vertex-lit entry is never cleared.
    for (int path = kRenderPathForward; path < kRenderPathCount; ++path)
        for (int earlier = 0; earlier < path; ++earlier)
        {
            // The value is reread on each pass, so a cleared path stays cleared. Example: if an
            // earlier path holds 1 and forward holds 2, forward becomes -1; if the earlier path
            // holds 2 and forward holds 0, forward is kept.
            const int own = m_RenderPathSubShaderIndex[path];
            const int other = m_RenderPathSubShaderIndex[earlier];
            if (own != -1 && other != -1 && other < own)
                m_RenderPathSubShaderIndex[path] = -1;
        }
    // With no eligible sub-shader, index 0 is used.
    if (m_ActiveSubShaderIndex == -1)
        m_ActiveSubShaderIndex = 0;

    // Defaults are reset before the tags are read, so a rerun with another active sub-shader keeps
    // nothing from the previous one.
    m_RenderQueue = 2000;
    m_IgnoreProjector = false;
    m_BatchingMode = 0;
    const SubShader* active = GetActiveSubShader();
    if (active == nullptr)
        return;
    const ShaderTagID queue = active->GetTag(shadertag::kQueue);
    if (queue != 0)
    {
        const core::string text = shadertag::GetShaderTagName(queue);
        // On a failed parse the queue stays at 2000 and an error naming the tag text is logged.
        if (!ParseQueueAndOffset(text, m_RenderQueue))
        {
            const char* name = shader != nullptr ? GetShaderNameForMessages(shader) : "Unknown";
            DebugStringToFile(Format("Shader %s uses undefined Queue: '%s'", name, text.c_str()), 0, __FILE__, __LINE__,
                              kLogFlagError, GetShaderInstanceIDForMessages(shader));
        }
    }
    m_IgnoreProjector = active->GetTag(shadertag::kIgnoreProjector) == shadertag::kTrue;
    const ShaderTagID batching = active->GetTag(shadertag::kDisableBatching);
    // A DisableBatching tag of true gives mode 1, and LOD fading gives mode 2; any other value
    // leaves 0.
    if (batching == shadertag::kTrue)
        m_BatchingMode = 1;
    else if (batching == shadertag::kLodFading)
        m_BatchingMode = 2;
}

void IntShader::SetMaximumShaderLOD(Shader* shader, int lod)
{
    // An unchanged limit skips the PostLoad rerun.
    if (lod == m_MaximumLOD)
        return;
    m_MaximumLOD = lod;
    PostLoad(shader);
}

ShaderTagID IntShader::GetTag(ShaderTagID tag, bool activeOnly) const
{
    if (activeOnly)
    {
        const SubShader* active = GetActiveSubShader();
        return active != nullptr ? active->GetTag(tag) : 0;
    }
    // The first sub-shader in list order that carries the tag supplies its value; 0 when none
    // does.
    for (const SubShader* subShader : m_SubShaders)
    {
        const ShaderTagMap::const_iterator it = subShader->GetTags().find(tag);
        if (it != subShader->GetTags().end())
            return it->second;
    }
    return 0;
}

const core::string* IntShader::GetDependency(const core::string& name) const
{
    for (const std::pair<core::string, core::string>& dependency : m_Dependencies)
        if (dependency.first == name)
            return &dependency.second;
    return nullptr;
}

int IntShader::GetRenderQueue(int subShaderIndex) const
{
    // A sub-shader's own queue wins unless it is -1 or the index is out of range.
    if (subShaderIndex >= 0 && subShaderIndex < GetSubShaderCount())
    {
        const int own = GetSubShader(subShaderIndex).GetRenderQueue();
        if (own != -1)
            return own;
    }
    return m_RenderQueue;
}

ShaderPropertySheet* IntShader::CreatePropertySheet(MemLabelId label) const
{
    // The new sheet belongs to the caller, under the given label. It copies the default sheet when
    // one is set.
    if (m_DefaultProperties == nullptr)
        return PLX_NEW(ShaderPropertySheet, label)(label);
    return PLX_NEW(ShaderPropertySheet, label)(label, *m_DefaultProperties);
}

void IntShader::CreateStateBlocksForKey(std::uint32_t key, const ShaderPropertySheet* sheet,
                                        const ShaderPropertySheet* globals)
{
    // Only supported sub-shaders get state blocks; the ones moved aside are skipped.
    for (SubShader* subShader : m_SubShaders)
        for (int i = 0; i < subShader->GetPassCount(); ++i)
            (void)subShader->GetPass(i)->GetState().AddDeviceStates(key, sheet, globals);
}

void IntShader::MoveUnsupportedSubShaders()
{
    // The loop runs backwards, so erasing index i does not shift indices still to be visited. As a
    // result, the unsupported list ends up in reverse order.
    for (int i = GetSubShaderCount() - 1; i >= 0; --i)
    {
        SubShader* subShader = m_SubShaders[static_cast<std::size_t>(i)];
        if (subShader->IsSubShaderSupported(m_Name))
            continue;
        m_UnsupportedSubShaders.push_back(subShader);
        m_SubShaders.erase(m_SubShaders.begin() + i);
    }
}

void IntShader::RemoveUnsupportedSubShaders(Shader* shader)
{
    const std::size_t before = m_SubShaders.size();
    MoveUnsupportedSubShaders();
    // The indices chosen before point into the old list.
    if (m_SubShaders.size() != before)
        PostLoad(shader);
}

void IntShader::DeleteUnsupportedSubShaders()
{
    for (SubShader* subShader : m_UnsupportedSubShaders)
        PLX_DELETE(subShader, kMemShader);
    // The list is cleared so the destructor's second call deletes nothing twice.
    m_UnsupportedSubShaders.clear();
}
} // namespace Quellform
