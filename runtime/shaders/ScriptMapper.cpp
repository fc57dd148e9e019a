/*
 * Keeps the game-wide registry that finds shaders by name and resolves the names that shaders use
 * to refer to other shaders. NameToObjectMap stores one name per shader and keeps a derived
 * name-to-shader multimap, which Add and Remove keep in step and Rebuild recreates after a read.
 * ScriptMapper wraps one such map, serializes it with a preload flag, and when a direct lookup
 * fails it tries the old built-in name through FindBackwardsCompatShaderName. FindQuellformShader
 * chooses between the requesting shader's own dependency list and this registry, and builds the
 * shader it returns.
 */
#include "runtime/shaders/ScriptMapper.h"

#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/shaders/Shader.h"

#include <algorithm>

PLX_IMPLEMENT_CLASS(ScriptMapper, 94, kClassNoFlags)
PLX_IMPLEMENT_SERIALIZE(ScriptMapper)

namespace
{
// One renamed shader: the exact old text and the current name it maps to.
struct CompatName
{
    const char* oldName;
    const char* newName;
};

// Built-in shaders under the names they had before they were renamed; the first 44 moved
// under "Legacy Shaders/" with their names otherwise kept.
const char* const kLegacyPrefixed[] = {
    "Diffuse",
    "Bumped Specular",
    "Bumped Diffuse",
    "VertexLit",
    "Parallax Specular",
    "Parallax Diffuse",
    "Specular",
    "Diffuse Detail",
    "Decal",
    "Reflective/Bumped Diffuse",
    "Reflective/VertexLit",
    "Reflective/Parallax Specular",
    "Reflective/Parallax Diffuse",
    "Reflective/Specular",
    "Reflective/Diffuse",
    "Reflective/Bumped VertexLit",
    "Reflective/Bumped Specular",
    "Reflective/Bumped Unlit",
    "Self-Illumin/Bumped Diffuse",
    "Self-Illumin/Parallax Specular",
    "Self-Illumin/Parallax Diffuse",
    "Self-Illumin/Specular",
    "Self-Illumin/Diffuse",
    "Self-Illumin/Bumped Specular",
    "Self-Illumin/VertexLit",
    "Transparent/Bumped Diffuse",
    "Transparent/VertexLit",
    "Transparent/Parallax Specular",
    "Transparent/Parallax Diffuse",
    "Transparent/Specular",
    "Transparent/Diffuse",
    "Transparent/Bumped Specular",
    "Transparent/Cutout/VertexLit",
    "Transparent/Cutout/Soft Edge Unlit",
    "Transparent/Cutout/Specular",
    "Transparent/Cutout/Diffuse",
    "Transparent/Cutout/Bumped Specular",
    "Transparent/Cutout/Bumped Diffuse",
    "Lightmapped/VertexLit",
    "Lightmapped/Diffuse",
    "Lightmapped/Specular",
    "Lightmapped/Bumped Diffuse",
    "Lightmapped/Bumped Specular",
    "Diffuse Fast",
};

// Renames that do not follow the prefix rule; several old names begin with a space and match only
// with that space.
const CompatName kOtherCompatNames[] = {
    {"RenderFX/Skybox Cubed", "Skybox/Cubemap"},
    {"RenderFX/Skybox", "Skybox/6 Sided"},
    {" VertexLit", "Legacy Shaders/VertexLit"},
    {" Diffuse", "Legacy Shaders/Diffuse"},
    {" Glossy", "Legacy Shaders/Specular"},
    {" Bumped", "Legacy Shaders/Bumped Diffuse"},
    {" BumpedSpecular", "Legacy Shaders/Bumped Specular"},
    {"ParallaxBump/Diffuse", "Legacy Shaders/Parallax Diffuse"},
    {"ParallaxBump/Specular", "Legacy Shaders/Parallax Specular"},
    {"Alpha/VertexLit", "Legacy Shaders/Transparent/VertexLit"},
    {"Alpha/Diffuse", "Legacy Shaders/Transparent/Diffuse"},
    {"Alpha/Glossy", "Legacy Shaders/Transparent/Specular"},
    {"Alpha/Bumped", "Legacy Shaders/Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Legacy Shaders/Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Legacy Shaders/Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Legacy Shaders/Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Legacy Shaders/Reflective/Specular"},
    {"Reflective/Bumped", "Legacy Shaders/Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Legacy Shaders/Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Legacy Shaders/Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Legacy Shaders/Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Self-Illumin/Glossy", "Legacy Shaders/Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Legacy Shaders/Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Legacy Shaders/Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Legacy Shaders/Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Legacy Shaders/Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Legacy Shaders/Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Legacy Shaders/Decal"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Nature/Terrain/Diffuse"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"},
};
// The 44 prefixed names plus the 34 other rows; adding or removing a row in either table without
// changing the count stops the build.
static_assert(std::size(kLegacyPrefixed) + std::size(kOtherCompatNames) == 78, "78 older shader names");

// Hide flags that keep a shader out of the name look-up when another shader of the name exists.
constexpr std::uint32_t kHiddenShaderFlags = 61;
} // namespace

// Searches the prefixed table first, then the other rows, comparing whole strings exactly; the
// returned pointer points into static storage and stays valid for the rest of the program.
const char* FindBackwardsCompatShaderName(const core::string& oldName)
{
    // The prefixed rows' new names are built once, in their order.
    static const std::vector<core::string> s_Prefixed = [] {
        // Built under the language's one-time initialization of function-local statics, so
        // concurrent first calls still build it once.
        std::vector<core::string> names;
        for (const char* name : kLegacyPrefixed)
            names.push_back(core::string("Legacy Shaders/") + name);
        return names;
    }();
    // Index i names the same shader in kLegacyPrefixed and in s_Prefixed. Example: "Diffuse" is at
    // index 0 and returns "Legacy Shaders/Diffuse".
    for (std::size_t i = 0; i < std::size(kLegacyPrefixed); ++i)
        if (oldName == kLegacyPrefixed[i])
            return s_Prefixed[i].c_str();
    for (const CompatName& row : kOtherCompatNames)
        if (oldName == row.oldName)
            return row.newName;
    // Null for a name in neither table, which includes every current name.
    return nullptr;
}

// ---- The two-way map -----------------------------------------------------------------------

void NameToObjectMap::Add(Shader& shader)
{
    (void)Remove(shader.GetInstanceID());
    // Remove ran first, so a shader added again after a rename keeps only its new name; the name
    // is copied now, and later renames are picked up only by another Add.
    const core::string name(shader.GetName());
    const PPtr<Shader> reference(&shader);
    m_ObjectToName[reference] = name;
    // Multimap insert places the entry after existing ones with the same name, which keeps
    // insertion order among shaders that share a name.
    m_NameToObject.insert(std::make_pair(name, reference));
}

bool NameToObjectMap::Remove(int instanceID)
{
    const std::size_t before = m_NameToObject.size();
    // Scans the whole name multimap because it is keyed by name and the ID sits in the value;
    // erase returns the next iterator, so no entry is skipped.
    for (NameToObject::iterator it = m_NameToObject.begin(); it != m_NameToObject.end();)
        if (it->second.GetInstanceID() == instanceID)
            it = m_NameToObject.erase(it);
        else
            ++it;
    // The object half is erased even when no name entry matched; the result reports only the name
    // half.
    m_ObjectToName.erase(PPtr<Shader>(instanceID));
    return m_NameToObject.size() != before;
}

// Recreated from the stored half in its instance-ID order, so after a read, shaders that share a
// name are ordered by ID, not by when they were added.
void NameToObjectMap::Rebuild()
{
    m_NameToObject.clear();
    for (const ObjectToName::value_type& entry : m_ObjectToName)
        m_NameToObject.insert(std::make_pair(entry.second, entry.first));
}

Shader* NameToObjectMap::Find(const core::string& name) const
{
    // The first live shader is taken whatever its flags; a later live one replaces it when it
    // lacks at least one kHiddenShaderFlags bit, so the last such shader wins.
    Shader* result = nullptr;
    const std::pair<NameToObject::const_iterator, NameToObject::const_iterator> range = m_NameToObject.equal_range(name);
    for (NameToObject::const_iterator it = range.first; it != range.second; ++it)
    {
        // Converting the reference yields null for a shader that no longer exists; such entries
        // are passed over.
        Shader* shader = it->second;
        if (shader == nullptr)
            continue;
        if (result == nullptr)
            result = shader;
        else if ((shader->GetHideFlags() & kHiddenShaderFlags) != kHiddenShaderFlags)
            result = shader;
    }
    return result;
}

template <class TransferFunction>
void NameToObjectMap::Transfer(TransferFunction& transfer)
{
    // Only the object-to-name half goes to the data; the name half is derived from it.
    transfer.Transfer(m_ObjectToName, "m_ObjectToName");
    if (transfer.IsReading())
        Rebuild();
}

// ---- The manager ---------------------------------------------------------------------------

template <class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A walk of references with preloading off leaves the shader list out.
    const bool skipShaders = (transfer.GetFlags() & kReferenceWalkOnly) != 0 && !m_PreloadShaders;
    // The check uses the preload flag held before this transfer, because m_PreloadShaders is
    // transferred after the list.
    if (!skipShaders)
        transfer.Transfer(m_Shaders, "m_Shaders");
    transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
}

Shader* ScriptMapper::FindShader(const core::string& name) const
{
    // Example: a request for "Diffuse" with no shader of that name falls back to "Legacy
    // Shaders/Diffuse"; a current name that is not found ends in null.
    if (Shader* shader = m_Shaders.Find(name))
        return shader;
    if (const char* newName = FindBackwardsCompatShaderName(name))
        return m_Shaders.Find(core::string(newName));
    return nullptr;
}

Shader* FindQuellformShader(const core::string& name, std::vector<PPtr<Shader>>& dependencies, bool baked)
{
    Shader* found = nullptr;
    // A baked requester resolves only through its dependency list and never consults the registry.
    if (baked)
    {
        // Computed once before the scan; null when the name is not an old one, which leaves only
        // direct matches.
        const char* newName = FindBackwardsCompatShaderName(name);
        for (const PPtr<Shader>& reference : dependencies)
        {
            Shader* shader = reference;
            if (shader == nullptr)
                continue;
            // Each live candidate is built before its name is read, and the scan stops at the
            // first match, so candidates before the match are built even though they do not match.
            shader->CreateAndPostLoad();
            const char* shaderName = shader->GetScriptClassName();
            if (name == shaderName || (newName != nullptr && std::strcmp(newName, shaderName) == 0))
            {
                found = shader;
                break;
            }
        }
    }
    else
    {
        ScriptMapper* mapper = GetScriptMapperPtr();
        found = mapper != nullptr ? mapper->FindShader(name) : nullptr;
    }
    // A shader still being built shows a naming cycle and yields null; the check comes before the
    // next build call, so the cycle is not entered again.
    if (found == nullptr || found->IsBeingBuilt())
        return nullptr;
    // The baked path already called this during the scan; it is called again here on both paths.
    found->CreateAndPostLoad();
    if (!baked)
    {
        // Compared by instance ID, so the list gains each shader once, however many times it is
        // looked up.
        const bool listed = std::any_of(dependencies.begin(), dependencies.end(), [found](const PPtr<Shader>& entry) {
            return entry.GetInstanceID() == found->GetInstanceID();
        });
        if (!listed)
            dependencies.push_back(PPtr<Shader>(found));
    }
    return found;
}
