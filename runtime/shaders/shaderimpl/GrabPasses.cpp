/*
 * Keeps the frame's grab textures in process-wide state and fills them through the installed
 * services. GetSizedTexture is the single path to a texture. It sizes a description from the
 * active render texture or the camera, reuses or takes a pooled texture per name, then creates it
 * and, if asked, fills it. GrabPasses::Add calls it without filling and records the surface,
 * rectangle and a property sheet in an entry keyed by property index; ApplyGrabPass later copies
 * on first use and publishes the sheet. ApplyGrabPassMainThread fills at once.
 * ClearGrabPassFrameState returns every texture to the pool, while DidClearAllTempRenderTextures
 * only forgets them.
 */
#include "runtime/shaders/shaderimpl/GrabPasses.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/shaders/shaderimpl/Pass.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"

#include <utility>

namespace Quellform
{
namespace
{
struct GrabPassState
{
    // The frame's single unnamed grab texture. Each unnamed grab releases it and replaces it.
    RenderTexture* unnamed = nullptr;
    // Named grab textures keyed by property index. An entry can hold null when the pool gave
    // nothing; the next request for that name fills it.
    dynamic_array<std::pair<std::int32_t, RenderTexture*>> named{kMemShader};
};

GrabPassState& GetGrabState()
{
    static GrabPassState s_GrabState;
    return s_GrabState;
}

// An unset name stands for "_GrabTexture" and marks the grab unnamed.
FastPropertyName ResolveName(const FastPropertyName& name, bool& unnamed)
{
    unnamed = !name.IsValid();
    return unnamed ? kSLPropGrabTexture : name;
}

RenderSurfaceHandle SurfaceToFill(const GrabPassServices& services, const RenderTexture* texture)
{
    // A missing antialiasing service counts as 1. Above 1, the resolve surface is returned instead
    // of the colour surface; a missing service gives an invalid handle.
    const int antiAliasing = services.getAntiAliasing != nullptr ? services.getAntiAliasing(texture) : 1;
    if (antiAliasing > 1)
        return services.getResolveSurface != nullptr ? services.getResolveSurface(texture) : RenderSurfaceHandle();
    return services.getColorSurface != nullptr ? services.getColorSurface(texture) : RenderSurfaceHandle();
}

void GrabInto(RenderSurfaceHandle surface, const RectInt& rect)
{
    // An invalid surface or a missing device makes the grab a no-op.
    if (!surface.IsValid())
        return;
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->GrabIntoRenderTexture(surface, RenderSurfaceHandle(), rect.x, rect.y, rect.width, rect.height);
}

RenderTexture* TakeTemporary(const GrabPassServices& services, const GrabTextureDesc& desc)
{
    RenderTexture* texture = services.getTempBuffer != nullptr ? services.getTempBuffer(desc) : nullptr;
    // The name is set only when the pool actually gave a texture.
    if (texture != nullptr && services.setName != nullptr)
        services.setName(texture, "GrabPass Temp");
    return texture;
}

void Release(const GrabPassServices& services, RenderTexture* texture)
{
    if (texture != nullptr && services.releaseTempBuffer != nullptr)
        services.releaseTempBuffer(texture);
}

// With a render texture active the grab covers all of it; on the back buffer the camera's
// pixel rectangle.
RectInt ImmediateGrabRect(const GrabPassServices& services, const Camera* camera, const GrabTextureDesc& desc)
{
    // A missing service counts as no active render texture.
    const bool active = services.getActiveRenderTexture != nullptr && services.getActiveRenderTexture() != nullptr;
    if (active)
        return RectInt(0, 0, desc.width, desc.height);
    return services.getCameraPixelRect != nullptr ? services.getCameraPixelRect(camera) : RectInt();
}
} // namespace

GrabPassServices& GetGrabPassServices()
{
    static GrabPassServices s_Services;
    return s_Services;
}

GrabTextureDesc GetDesiredRenderTextureDesc(const Camera* camera)
{
    const GrabPassServices& services = GetGrabPassServices();
    GrabTextureDesc desc;
    bool dynamicScale = false;
    const RenderTexture* active = services.getActiveRenderTexture != nullptr ? services.getActiveRenderTexture() : nullptr;
    if (active != nullptr && services.getRenderTextureDesc != nullptr)
    {
        const GrabTextureDesc source = services.getRenderTextureDesc(active);
        desc.width = source.width;
        desc.height = source.height;
        desc.volumeDepth = source.volumeDepth;
        desc.colorFormat = source.colorFormat;
        desc.dimension = source.dimension;
        // The dynamic-scale wish comes from the source texture's own creation flag.
        dynamicScale = (source.flags & kGrabTextureDynamicScaleFlag) != 0;
    }
    else
    {
        // Without an active texture, the size comes from the camera pixel rectangle. The colour
        // format request is HDR as the camera's target, not linear, default colour space.
        const RectInt rect = services.getCameraPixelRect != nullptr ? services.getCameraPixelRect(camera) : RectInt();
        desc.width = rect.width;
        desc.height = rect.height;
        const bool hdr = services.getCameraTargetIsHDR != nullptr && services.getCameraTargetIsHDR(camera);
        if (services.getRenderTextureColorFormat != nullptr)
            desc.colorFormat = services.getRenderTextureColorFormat(hdr, false, true);
        dynamicScale = services.getCameraAllowsDynamicResolution != nullptr &&
                       services.getCameraAllowsDynamicResolution(camera);
    }
    // Both branches end with no depth format and flags reset to 0x82 plus sRGB. The dynamic-scale
    // flag is added back only when it was wished for and the device caps support dynamic
    // resolution.
    desc.depthFormat = 0;
    desc.flags = 0x82 | kGrabTextureSRGBFlag;
    if (dynamicScale && GetGraphicsCaps().hasDynamicResolution)
        desc.flags |= kGrabTextureDynamicScaleFlag;
    return desc;
}

RenderTexture* GetSizedTexture(const Camera* camera, const FastPropertyName& name, bool unnamed, bool grabNow,
                               bool& reused)
{
    const GrabPassServices& services = GetGrabPassServices();
    GrabPassState& state = GetGrabState();
    const GrabTextureDesc desc = GetDesiredRenderTextureDesc(camera);
    const RectInt rect = ImmediateGrabRect(services, camera, desc);
    reused = false;

    RenderTexture* texture = nullptr;
    if (unnamed)
    {
        // The previous unnamed texture goes back to the pool before a new one is taken, so at most
        // one unnamed texture is held.
        Release(services, state.unnamed);
        state.unnamed = nullptr;
        texture = TakeTemporary(services, desc);
        state.unnamed = texture;
    }
    else
    {
        bool listed = false;
        // This is a linear search by property index. A non-null texture is reused as it stands; a
        // null one is retaken into the same slot.
        for (std::pair<std::int32_t, RenderTexture*>& entry : state.named)
            if (entry.first == name.index)
            {
                if (entry.second != nullptr)
                {
                    texture = entry.second;
                    reused = true;
                }
                else
                {
                    texture = entry.second = TakeTemporary(services, desc);
                    listed = true;
                }
                break;
            }
        // A name not yet listed is appended even when the pool returns null. Example: the first
        // request for a name appends it; a second request in the same frame finds it and sets
        // reused.
        if (!reused && !listed)
        {
            texture = TakeTemporary(services, desc);
            state.named.push_back(std::make_pair(name.index, texture));
        }
    }

    // Only newly taken textures are created, corrected for vertical texel size, filled when
    // grabNow is set, and given their filter mode. A reused texture already holds this frame's
    // grab.
    if (texture != nullptr && !reused)
    {
        if (services.create != nullptr)
            (void)services.create(texture);
        if (services.correctVerticalTexelSize != nullptr)
            services.correctVerticalTexelSize(texture, false);
        if (grabNow)
            GrabInto(SurfaceToFill(services, texture), rect);
        if (services.setFilterMode != nullptr)
            services.setFilterMode(texture, 1);
    }
    return texture;
}

void ClearGrabPassFrameState()
{
    const GrabPassServices& services = GetGrabPassServices();
    GrabPassState& state = GetGrabState();
    // Every held texture, unnamed and named, is handed back before the state empties.
    Release(services, state.unnamed);
    state.unnamed = nullptr;
    for (const std::pair<std::int32_t, RenderTexture*>& entry : state.named)
        Release(services, entry.second);
    state.named.clear();
}

RenderTexture* GetCurrentUnnamedGrabTexture()
{
    return GetGrabState().unnamed;
}

std::size_t GetNamedGrabTextureCount()
{
    return GetGrabState().named.size();
}

// ---- Sets ------------------------------------------------------------------------------

GrabPasses::GrabPasses(MemLabelId label) : m_Label(label) {}

GrabPasses::~GrabPasses()
{
    // Only the entries are deleted; their textures remain in the frame state until
    // ClearGrabPassFrameState.
    for (std::pair<const std::int32_t, Entry*>& entry : m_Entries)
        PLX_DELETE(entry.second, m_Label);
}

const GrabPasses::Entry* GrabPasses::FindEntry(const FastPropertyName& name) const
{
    bool unnamed = false;
    // An unset name resolves to the "_GrabTexture" index, the same key that Add stores under.
    const FastPropertyName resolved = ResolveName(name, unnamed);
    const std::map<std::int32_t, Entry*>::const_iterator it = m_Entries.find(resolved.index);
    return it != m_Entries.end() ? it->second : nullptr;
}

bool GrabPasses::Add(Pass* pass, const Camera* camera)
{
    const GrabPassServices& services = GetGrabPassServices();
    bool unnamed = false;
    const FastPropertyName name = ResolveName(pass->GetTextureName(), unnamed);
    // A name already in the set returns true untouched, so each name is prepared once per set.
    if (m_Entries.find(name.index) != m_Entries.end())
        return true;
    bool reused = false;
    // grabNow is false here, so the copy waits for ApplyGrabPass.
    RenderTexture* texture = GetSizedTexture(camera, name, unnamed, false, reused);
    if (texture == nullptr)
        return false;
    const RenderSurfaceHandle surface = SurfaceToFill(services, texture);
    // On failure no entry is recorded, and the texture stays in the frame state.
    if (!surface.IsValid())
        return false;

    Entry* entry = PLX_NEW(Entry, m_Label)(m_Label);
    entry->surface = surface;
    if (services.getRenderTextureDesc != nullptr)
        entry->desc = services.getRenderTextureDesc(texture);
    int stereoWidth = 0, stereoHeight = 0;
    // The rectangle is the stereo target's size when the camera has one, otherwise the camera
    // render rectangle. fitGivenRect then adjusts it to the texture.
    if (services.getCameraStereoTarget != nullptr && services.getCameraStereoTarget(camera, stereoWidth, stereoHeight))
        entry->rect = RectInt(0, 0, stereoWidth, stereoHeight);
    else if (services.getCameraRenderRect != nullptr)
        entry->rect = services.getCameraRenderRect(camera);
    if (services.fitGivenRect != nullptr)
        entry->rect = services.fitGivenRect(texture, entry->rect);

    const Texture* asTexture = services.asTexture != nullptr ? services.asTexture(texture) : nullptr;
    entry->sheet.SetTextureWithPlacement(FastTexturePropertyName(name), asTexture, Vector2f(1.0f, 1.0f),
                                         Vector2f(0.0f, 0.0f));
    // A reused named texture already holds this frame's grab. Example: when two sets in one frame
    // both name "_Behind", the second Add gets reused true and flags 2, so its apply only
    // publishes.
    entry->flags = static_cast<std::uint8_t>((unnamed ? kEntryUnnamed : 0) | (reused ? kEntryGrabbed : 0));
    m_Entries[name.index] = entry;
    // Everything drawn afterwards sees the texture.
    GetDefaultPassContext().m_Properties.CopyTextureWithAuxiliaryPropertiesFrom(name, entry->sheet);
    return true;
}

void GrabPasses::ApplyGrabPass(const FastPropertyName& name, ShaderPassContext& context, const GrabPasses& set)
{
    bool unnamed = false;
    const FastPropertyName resolved = ResolveName(name, unnamed);
    const std::map<std::int32_t, Entry*>::const_iterator it = set.m_Entries.find(resolved.index);
    if (it == set.m_Entries.end() || it->second == nullptr)
        return;
    Entry& entry = *it->second;
    // Unnamed entries are grabbed again on every apply, even when flagged; named entries copy only
    // once. For example, flags 3 still grabs, while flags 2 skips the copy.
    const bool namedAndGrabbed = (entry.flags & kEntryGrabbed) != 0 && (entry.flags & kEntryUnnamed) == 0;
    if (!namedAndGrabbed)
    {
        GrabInto(entry.surface, entry.rect);
        entry.flags = static_cast<std::uint8_t>(entry.flags | kEntryGrabbed);
    }
    context.m_Properties.CopyTextureWithAuxiliaryPropertiesFrom(resolved, entry.sheet);
}

void GrabPasses::ApplyGrabPassMainThread(const FastPropertyName& name, ShaderPassContext& context)
{
    const GrabPassServices& services = GetGrabPassServices();
    const Camera* camera = services.getCurrentCamera != nullptr ? services.getCurrentCamera() : nullptr;
    // Without a current camera, nothing is grabbed or published.
    if (camera == nullptr)
        return;
    bool unnamed = false;
    const FastPropertyName resolved = ResolveName(name, unnamed);
    bool reused = false;
    RenderTexture* texture = GetSizedTexture(camera, resolved, unnamed, true, reused);
    if (texture != nullptr && services.setGlobalProperty != nullptr)
        services.setGlobalProperty(texture, resolved, context);
}

void GrabPasses::DidClearAllTempRenderTextures()
{
    GrabPassState& state = GetGrabState();
    // Unlike ClearGrabPassFrameState, no texture is handed back; the pointers are simply dropped.
    state.unnamed = nullptr;
    state.named.clear();
}
} // namespace Quellform
