/*
 * Registers the core classes under their persistent type IDs with sealed, abstract or no flags,
 * and attaches attributes to some of them: `HasNoReferencesAttribute` to the texture, mesh,
 * script-asset and network-manager classes, and a cached-instantiation attribute to
 * `MonoBehaviour`. The file also keeps the quality level list. That list is one function-local
 * `Levels` record, built with six fixed names. The count, name and current-level queries read it.
 * `SetQualityLevelsStandIn` overwrites it.
 */
#include "runtime/baseclasses/RegisteredClassesStandIn.h"

#include "runtime/baseclasses/Attributes.h"

PLX_CLASS_ATTRIBUTES(Texture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Texture2D, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Mesh, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(RenderTexture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(CustomRenderTexture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Cubemap, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(MonoBehaviour, TypeHandlesCachedScriptedObjInstantiationAttribute)
PLX_CLASS_ATTRIBUTES(MonoScript, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Texture3D, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(NetworkManager, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(SparseTexture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Texture2DArray, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(CubemapArray, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(LowerResBlitTexture, HasNoReferencesAttribute)

PLX_IMPLEMENT_CLASS(Camera, 20, kClassIsSealed)
PLX_IMPLEMENT_CLASS(Material, 21, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Renderer, 25, kClassIsAbstract)
PLX_IMPLEMENT_CLASS(MeshRenderer, 23, kClassIsSealed)
PLX_IMPLEMENT_CLASS(Texture, 27, kClassIsAbstract)
PLX_IMPLEMENT_CLASS(Texture2D, 28, kClassNoFlags)
PLX_IMPLEMENT_CLASS(GraphicsSettings, 30, kClassNoFlags)
PLX_IMPLEMENT_CLASS(MeshFilter, 33, kClassNoFlags)
PLX_IMPLEMENT_CLASS(OcclusionPortal, 41, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Mesh, 43, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Skybox, 45, kClassNoFlags)
PLX_IMPLEMENT_CLASS(QualitySettings, 47, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Shader, 48, kClassNoFlags)
PLX_IMPLEMENT_CLASS(TextAsset, 49, kClassNoFlags)
PLX_IMPLEMENT_CLASS(RenderTexture, 84, kClassNoFlags)
PLX_IMPLEMENT_CLASS(CustomRenderTexture, 86, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Cubemap, 89, kClassNoFlags)
PLX_IMPLEMENT_CLASS(GUILayer, 92, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ScriptMapper, 94, kClassNoFlags)
PLX_IMPLEMENT_CLASS(TrailRenderer, 96, kClassNoFlags)
PLX_IMPLEMENT_CLASS(RenderSettings, 104, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Light, 108, kClassIsSealed)
PLX_IMPLEMENT_CLASS(CGProgram, 109, kClassNoFlags)
PLX_IMPLEMENT_CLASS(MonoBehaviour, 114, kClassIsSealed)
PLX_IMPLEMENT_CLASS(MonoScript, 115, kClassNoFlags)
PLX_IMPLEMENT_CLASS(MonoManager, 116, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Texture3D, 117, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Projector, 119, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LineRenderer, 120, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Flare, 121, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Halo, 122, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LensFlare, 123, kClassNoFlags)
PLX_IMPLEMENT_CLASS(FlareLayer, 124, kClassNoFlags)
PLX_IMPLEMENT_CLASS(HaloLayer, 125, kClassNoFlags)
PLX_IMPLEMENT_CLASS(GUIElement, 133, kClassIsAbstract)
PLX_IMPLEMENT_CLASS(GUITexture, 131, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SkinnedMeshRenderer, 137, kClassNoFlags)
PLX_IMPLEMENT_CLASS(NetworkView, 148, kClassNoFlags)
PLX_IMPLEMENT_CLASS(NetworkManager, 149, kClassNoFlags)
PLX_IMPLEMENT_CLASS(MasterServerInterface, 155, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LightmapSettings, 157, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SparseTexture, 171, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SubstanceArchive, 184, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ProceduralMaterial, 185, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ProceduralTexture, 186, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Texture2DArray, 187, kClassNoFlags)
PLX_IMPLEMENT_CLASS(CubemapArray, 188, kClassNoFlags)
PLX_IMPLEMENT_CLASS(OcclusionArea, 192, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ShaderVariantCollection, 200, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LODGroup, 205, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SortingGroup, 210, kClassIsSealed)
PLX_IMPLEMENT_CLASS(SpriteRenderer, 212, kClassIsSealed)
PLX_IMPLEMENT_CLASS(Sprite, 213, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ReflectionProbe, 215, kClassIsSealed)
PLX_IMPLEMENT_CLASS(LightProbeGroup, 220, kClassNoFlags)
PLX_IMPLEMENT_CLASS(BillboardAsset, 226, kClassIsSealed)
PLX_IMPLEMENT_CLASS(BillboardRenderer, 227, kClassIsSealed)
PLX_IMPLEMENT_CLASS(LightProbes, 258, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LightProbeProxyVolume, 259, kClassIsSealed)
PLX_IMPLEMENT_CLASS(OcclusionCullingData, 363, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SpriteAtlas, 687078895, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LowerResBlitTexture, 1480428607, kClassNoFlags)
PLX_IMPLEMENT_CLASS(RenderPassAttachment, 1571458007, kClassNoFlags)

namespace
{
// The default names run from lowest to highest quality, so a level's index is its rank.
const char* const kDefaultLevels[] = {"Lowest", "Low", "Medium", "High", "Higher", "Highest"};

// Holds the level names and the index of the current level. Only `Reset` and
// `SetQualityLevelsStandIn` write it.
struct Levels
{
    dynamic_array<core::string> names;
    int current = 0;

    // Resets in the constructor so that the first caller already sees the six defaults with the
    // highest one selected.
    Levels() { Reset(); }
    void Reset()
    {
        names.clear();
        for (const char* name : kDefaultLevels)
            names.push_back(core::string(name));
        // With the six defaults this sets `current` to 6 - 1 = 5, which is "Highest".
        current = static_cast<int>(names.size()) - 1;
    }
};

// A function-local static, created on the first call from any of the functions below, so all of
// them share one list.
Levels& GetLevels()
{
    static Levels s_Levels;
    return s_Levels;
}
} // namespace

// Returns 6 until a non-empty list is set.
int GetQualityLevelCount()
{
    return static_cast<int>(GetLevels().names.size());
}

core::string GetQualityLevelName(int level)
{
    const Levels& levels = GetLevels();
    // The range check turns an out-of-range level into an empty name. With the defaults, both -1
    // and 6 give "".
    if (level < 0 || level >= static_cast<int>(levels.names.size()))
        return core::string();
    return levels.names[static_cast<std::size_t>(level)];
}

int GetCurrentQualityLevel()
{
    return GetLevels().current;
}

// An empty list ignores `current` and restores the defaults with `current` 5. Otherwise `current`
// is stored unchecked. When it lies outside the new list, `GetCurrentQualityLevel` still returns
// it, while `GetQualityLevelName` gives "" for it.
void SetQualityLevelsStandIn(const dynamic_array<core::string>& names, int current)
{
    Levels& levels = GetLevels();
    if (names.empty())
    {
        levels.Reset();
        return;
    }
    // Copies the names, so later changes to the caller's array do not reach the list.
    levels.names = names;
    levels.current = current;
}
