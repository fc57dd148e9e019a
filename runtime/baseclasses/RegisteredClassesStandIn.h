#pragma once
// Stand-ins for the classes of the core class list whose subsystems are not built yet: each
// is the least the type registry needs (its base, a constructor for its factory) so that
// every core class is registered with its persistent type ID and takes its place in the
// runtime type indices. A subsystem that lands replaces its classes here with the real
// ones, which keep the names, bases and registration data.

#include "runtime/baseclasses/EditorExtension.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/TagManager.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gamecode/Behaviour.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/geometry/RendererComponentsStandIn.h"
#include "runtime/geometry/RenderersStandIn.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/transform/SpritesStandIn.h"
#include "runtime/transform/Transform.h"

#include <cstdint>
#include <utility>
#include <vector>

class Shader;
class Texture;
struct ShaderPassContext;
namespace Quellform
{
struct FastPropertyName;
}

#define PLX_STAND_IN_CLASS(TYPE, BASE)                                                                                 \
    class TYPE : public BASE                                                                                           \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, BASE)                                                                                 \
        TYPE(MemLabelId label, ObjectCreationMode mode) : BASE(label, mode) {}                                         \
    };
// A behaviour of a subsystem not built yet joins no update manager.
#define PLX_STAND_IN_BEHAVIOUR(TYPE, BASE)                                                                             \
    class TYPE : public BASE                                                                                           \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, BASE)                                                                                 \
        TYPE(MemLabelId label, ObjectCreationMode mode) : BASE(label, mode) {}                                         \
        void AddToManager() override {}                                                                                \
        void RemoveFromManager() override {}                                                                           \
    };

PLX_STAND_IN_BEHAVIOUR(Camera, Behaviour)
// A material as the screen's blit needs one: its shader and the textures set on it by
// property. The shader runtime's stand-in (runtime/gfxdevice/ShadersStandIn.cpp) implements
// the operations. Main thread.
class Material : public NamedObject
{
    PLX_DECLARE_OBJECT(Material, NamedObject)
    Material(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    // A new run-time material of the shader, named after it, with the hide flags.
    static Material* CreateMaterial(Shader& shader, HideFlags flags, bool unused = false);
    void SetTexture(const Quellform::FastPropertyName& name, Texture* texture);
    // The texture set for the property, or null (none set, or destroyed since).
    Texture* GetTexture(const Quellform::FastPropertyName& name) const;
    // Applies the pass of the shader: the vertex channels the pass reads, or -1 (skip the
    // draw) without a shader or for a pass the shader does not have.
    int SetPassSlow(int passIndex, ShaderPassContext& context, int subShaderIndex = 0, bool useCache = true);
    // Null when the material has none or it was destroyed.
    Shader* GetShader() const;
    // Passes applied so far (tests).
    int GetPassesSet() const { return m_PassesSet; }

private:
    std::int32_t m_ShaderID = 0;
    // Property id and the texture's instance ID.
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Textures;
    int m_PassesSet = 0;
};
PLX_STAND_IN_CLASS(MeshRenderer, Renderer)
// The graphics device reloads and releases every texture and binds render targets through
// these (the graphics device's texture stand-in implements them).
class Texture : public NamedObject
{
    PLX_DECLARE_OBJECT(Texture, NamedObject)
    Texture(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    // Uploads every texture again.
    static void ReloadAll();
    // The size in pixels of the texture as uploaded to the device.
    virtual int GetGPUWidth() const { return m_GPUWidth; }
    virtual int GetGPUHeight() const { return m_GPUHeight; }

    // Stands in for an uploaded texture of this size.
    int m_GPUWidth = 0;
    int m_GPUHeight = 0;
};
PLX_STAND_IN_CLASS(Texture2D, Texture)
PLX_STAND_IN_CLASS(GraphicsSettings, GlobalGameManager)
PLX_STAND_IN_CLASS(MeshFilter, Plenx::Component)
PLX_STAND_IN_CLASS(OcclusionPortal, Plenx::Component)
PLX_STAND_IN_CLASS(Mesh, NamedObject)
PLX_STAND_IN_BEHAVIOUR(Skybox, Behaviour)
// The quality settings as the frame loop and the graphics device read them: the current
// level's vertical-sync count (its stored levels arrive with the renderer settings; until
// then every level syncs once per frame). It counts its awakenings, which re-apply it.
class QualitySettings : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(QualitySettings, GlobalGameManager)
    QualitySettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        Super::AwakeFromLoad(mode);
        ++m_Awakenings;
    }
    std::int32_t GetCurrentVSyncCount() const { return m_CurrentVSyncCount; }

    std::int32_t m_CurrentVSyncCount = 1;
    int m_Awakenings = 0;
};
// The quality settings of manager slot 11, or null before they are loaded.
inline QualitySettings* GetQualitySettingsPtr()
{
    return static_cast<QualitySettings*>(GetManagerPtrFromContext(ManagerContext::kQualitySettings));
}
// The quality levels (their names and the current level) until the quality settings bring
// their stored list: a fixed list of six, the current one being the last set through
// SetQualityLevelsStandIn (the highest by default). Main thread only.
int GetQualityLevelCount();
// The level's name; empty outside the list.
core::string GetQualityLevelName(int level);
int GetCurrentQualityLevel();
// Replaces the list and the current level (tests); an empty list restores the fixed one.
void SetQualityLevelsStandIn(const dynamic_array<core::string>& names, int current);
// A shader, of which the stand-in knows its pass count and the vertex channels its passes
// read (tests and the built-in resources, once they land, set them).
class Shader : public NamedObject
{
    PLX_DECLARE_OBJECT(Shader, NamedObject)
    Shader(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    int m_PassCount = 1;
    ShaderChannelMask m_PassChannels = kShaderChannelMaskVertex | (1u << kShaderChannelTexCoord0);
};
PLX_STAND_IN_CLASS(TextAsset, NamedObject)
class RenderTexture : public Texture
{
    PLX_DECLARE_OBJECT(RenderTexture, Texture)
    RenderTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}
    // With no texture: binds the back buffer.
    static void SetActive(RenderTexture* texture, int mipLevel, int cubeFace, int depthSlice, std::uint32_t flags);
    // Releases every render texture's device resources.
    static void ReleaseAll();
};
PLX_STAND_IN_CLASS(CustomRenderTexture, RenderTexture)
PLX_STAND_IN_CLASS(Cubemap, Texture2D)
PLX_STAND_IN_BEHAVIOUR(GUILayer, Behaviour)
// The map from shader names to shaders (the shader runtime's stand-in implements it; its
// serialized map arrives with the shader runtime, until then shaders are added by code).
class ScriptMapper : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(ScriptMapper, GlobalGameManager)
    ScriptMapper(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
    // The shader registered under the name, or null (none, or destroyed since).
    Shader* FindShader(const core::string& name) const;
    // Registers the shader under the name; a later registration of the name replaces it.
    void AddShader(const core::string& name, Shader* shader);

private:
    std::vector<std::pair<core::string, std::int32_t>> m_Shaders;
};
// The script mapper of manager slot 4, or null before it is loaded.
inline ScriptMapper* GetScriptMapperPtr()
{
    return static_cast<ScriptMapper*>(GetManagerPtrFromContext(ManagerContext::kScriptMapper));
}
PLX_STAND_IN_CLASS(TrailRenderer, Renderer)
PLX_STAND_IN_CLASS(RenderSettings, LevelGameManager)
PLX_STAND_IN_BEHAVIOUR(Light, Behaviour)
PLX_STAND_IN_CLASS(CGProgram, TextAsset)
// The script behaviour joins no update manager until the scripting runtime lands; it
// remembers that its destroy notification ran, so that destroying it again from within
// that notification is refused.
class MonoBehaviour : public Behaviour
{
    PLX_DECLARE_OBJECT(MonoBehaviour, Behaviour)
public:
    MonoBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
    void WillDestroyComponent() override
    {
        Behaviour::WillDestroyComponent();
        m_DidDestroyNotification = true;
    }
    bool GetDidDestroyNotification() const { return m_DidDestroyNotification; }

private:
    bool m_DidDestroyNotification = false;
};
PLX_STAND_IN_CLASS(MonoScript, TextAsset)
PLX_STAND_IN_CLASS(MonoManager, GlobalGameManager)
PLX_STAND_IN_CLASS(Texture3D, Texture)
PLX_STAND_IN_BEHAVIOUR(Projector, Behaviour)
PLX_STAND_IN_CLASS(LineRenderer, Renderer)
PLX_STAND_IN_CLASS(Flare, NamedObject)
PLX_STAND_IN_BEHAVIOUR(Halo, Behaviour)
PLX_STAND_IN_BEHAVIOUR(LensFlare, Behaviour)
PLX_STAND_IN_BEHAVIOUR(FlareLayer, Behaviour)
PLX_STAND_IN_BEHAVIOUR(HaloLayer, Behaviour)
PLX_STAND_IN_BEHAVIOUR(GUIElement, Behaviour)
PLX_STAND_IN_CLASS(GUITexture, GUIElement)
PLX_STAND_IN_BEHAVIOUR(NetworkView, Behaviour)
PLX_STAND_IN_CLASS(NetworkManager, GlobalGameManager)
PLX_STAND_IN_CLASS(MasterServerInterface, GlobalGameManager)
PLX_STAND_IN_CLASS(LightmapSettings, LevelGameManager)
PLX_STAND_IN_CLASS(SparseTexture, Texture)
PLX_STAND_IN_CLASS(SubstanceArchive, NamedObject)
PLX_STAND_IN_CLASS(ProceduralMaterial, Material)
PLX_STAND_IN_CLASS(ProceduralTexture, Texture)
PLX_STAND_IN_CLASS(Texture2DArray, Texture)
PLX_STAND_IN_CLASS(CubemapArray, Texture)
PLX_STAND_IN_CLASS(OcclusionArea, Plenx::Component)
PLX_STAND_IN_CLASS(ShaderVariantCollection, NamedObject)
PLX_STAND_IN_CLASS(LODGroup, Plenx::Component)
PLX_STAND_IN_BEHAVIOUR(SortingGroup, Behaviour)
PLX_STAND_IN_CLASS(SpriteRenderer, Renderer)
PLX_STAND_IN_BEHAVIOUR(ReflectionProbe, Behaviour)
PLX_STAND_IN_BEHAVIOUR(LightProbeGroup, Behaviour)
PLX_STAND_IN_CLASS(BillboardAsset, NamedObject)
PLX_STAND_IN_CLASS(BillboardRenderer, Renderer)
PLX_STAND_IN_CLASS(LightProbes, NamedObject)
PLX_STAND_IN_BEHAVIOUR(LightProbeProxyVolume, Behaviour)
PLX_STAND_IN_CLASS(OcclusionCullingData, NamedObject)
PLX_STAND_IN_CLASS(SpriteAtlas, NamedObject)
// The screen-sized texture a lower-resolution frame is presented through: no pixels of its
// own (uploading, unloading and extracting an image have nothing to do, its storage size is
// 0); the screen manager sets its size, and its texture ID names whatever the device binds
// as the blit source.
class LowerResBlitTexture : public Texture
{
    PLX_DECLARE_OBJECT(LowerResBlitTexture, Texture)
    LowerResBlitTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}
    int GetDataWidth() const { return m_Width; }
    int GetDataHeight() const { return m_Height; }
    void SetDataWidth(int width) { m_Width = width; }
    void SetDataHeight(int height) { m_Height = height; }
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    void SetTexelSize(float x, float y)
    {
        m_TexelSizeX = x;
        m_TexelSizeY = y;
    }
    TextureID GetTextureID() const { return m_TexID; }
    void SetTextureID(TextureID texture) { m_TexID = texture; }

private:
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    float m_TexelSizeX = 0;
    float m_TexelSizeY = 0;
    TextureID m_TexID;
};
PLX_STAND_IN_CLASS(RenderPassAttachment, Object)

#undef PLX_STAND_IN_CLASS
#undef PLX_STAND_IN_BEHAVIOUR

// The stand-ins keep the objects they refer to by instance ID: the live object of the type
// under the ID, or null (ID 0, destroyed since, or of another type). Main thread.
template <typename T> T* FindLiveObjectStandIn(std::int32_t instanceID)
{
    Object* object = instanceID != 0 ? Object::IDToPointer(instanceID) : nullptr;
    return object != nullptr && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}

// A run-time object made by code, as the real classes' factories of such objects do:
// produced with a new instance ID, reset, awakened and given the hide flags; null when it
// cannot be produced.
template <typename T> T* CreateObjectFromCodeStandIn(HideFlags flags)
{
    T* object = Object::template Produce<T>();
    if (object == nullptr)
        return nullptr;
    object->Reset();
    object->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    object->SetHideFlags(flags);
    return object;
}
