#pragma once
// Grab passes draw nothing: they copy what has been rendered so far on the current target
// into a texture and publish it as a shader property ("_GrabTexture" when the pass names
// none), so that later passes can sample the scene behind an object. A pass is grabbed
// either at once when it is applied without a prepared set, or through a GrabPasses set that
// the forward render loop fills on the main thread (Add) before drawing and that the passes
// apply while drawing (ApplyGrabPass). Between two ClearGrabPassFrameState calls a named
// texture is grabbed once and shared by every pass of that name; each unnamed grab takes a
// new texture and releases the previous one.
//
// Grab textures are temporary render textures of the renderer's pool, and the current camera
// is the render manager's: both live above the shader runtime and are reached through the
// services below, installed where they are built. The frame state belongs to the main
// thread; ApplyGrabPass may run wherever the render loop draws (one set per loop at a time).

#include "runtime/allocator/MemLabelId.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ObjectHandle.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/math/RectT.h"

#include <cstdint>
#include <map>

class Camera;
class RenderTexture;
class Texture;
struct ShaderPassContext;

namespace Quellform
{
class Pass;

// What a grab texture is made with (the render texture description's fields it sets).
struct GrabTextureDesc
{
    std::int32_t width = 256;
    std::int32_t height = 256;
    std::int32_t antiAliasing = 1;
    std::int32_t volumeDepth = 1;
    std::int32_t colorFormat = 0;
    std::int32_t depthFormat = 2;
    std::int32_t dimension = kTexDim2D;
    std::int32_t shadowSamplingMode = 2;
    std::int32_t vrUsage = 0;
    std::uint32_t flags = 0x82;
    std::int32_t memoryless = 0;
};

// The creation flag of render textures that follow dynamic resolution, and the sRGB one.
inline constexpr std::uint32_t kGrabTextureDynamicScaleFlag = 0x400;
inline constexpr std::uint32_t kGrabTextureSRGBFlag = 0x04;

// The cameras, render textures and their pool as grab passes use them. Entries left null act
// as "nothing there": no camera, no active render texture, no temporary texture.
struct GrabPassServices
{
    const Camera* (*getCurrentCamera)() = nullptr;
    // The camera's rectangle in pixels and its render rectangle, rounded to integers.
    RectInt (*getCameraPixelRect)(const Camera* camera) = nullptr;
    RectInt (*getCameraRenderRect)(const Camera* camera) = nullptr;
    // True when the camera renders into a stereo target, with that target's size (0 x 0
    // without a target texture).
    bool (*getCameraStereoTarget)(const Camera* camera, int& width, int& height) = nullptr;
    bool (*getCameraTargetIsHDR)(const Camera* camera) = nullptr;
    bool (*getCameraAllowsDynamicResolution)(const Camera* camera) = nullptr;
    // The render texture colour format for (HDR, linear, default-colour-space) requests.
    std::int32_t (*getRenderTextureColorFormat)(bool hdr, bool linear, bool defaultSpace) = nullptr;

    RenderTexture* (*getActiveRenderTexture)() = nullptr;
    GrabTextureDesc (*getRenderTextureDesc)(const RenderTexture* texture) = nullptr;
    RenderTexture* (*getTempBuffer)(const GrabTextureDesc& desc) = nullptr;
    void (*releaseTempBuffer)(RenderTexture* texture) = nullptr;

    void (*setName)(RenderTexture* texture, const char* name) = nullptr;
    bool (*create)(RenderTexture* texture) = nullptr;
    void (*correctVerticalTexelSize)(RenderTexture* texture, bool correct) = nullptr;
    void (*setFilterMode)(RenderTexture* texture, int mode) = nullptr;
    int (*getAntiAliasing)(const RenderTexture* texture) = nullptr;
    RenderSurfaceHandle (*getColorSurface)(const RenderTexture* texture) = nullptr;
    RenderSurfaceHandle (*getResolveSurface)(const RenderTexture* texture) = nullptr;
    RectInt (*fitGivenRect)(const RenderTexture* texture, const RectInt& rect) = nullptr;
    const Texture* (*asTexture)(const RenderTexture* texture) = nullptr;
    // Publishes the texture under the name in the context's sheet (the render texture's
    // global form).
    void (*setGlobalProperty)(RenderTexture* texture, const FastPropertyName& name, ShaderPassContext& context) = nullptr;
};
GrabPassServices& GetGrabPassServices();

class GrabPasses
{
public:
    struct Entry
    {
        explicit Entry(MemLabelId label) : sheet(label) {}
        ShaderPropertySheet sheet;
        RenderSurfaceHandle surface;
        GrabTextureDesc desc;
        RectInt rect;
        // Bit 0: unnamed; bit 1: holds this frame's grab.
        std::uint8_t flags = 0;
    };
    enum EntryFlags : std::uint8_t
    {
        kEntryUnnamed = 1,
        kEntryGrabbed = 2,
    };

    explicit GrabPasses(MemLabelId label);
    // Frees the entries; their textures stay with the frame state.
    ~GrabPasses();
    GrabPasses(const GrabPasses&) = delete;
    GrabPasses& operator=(const GrabPasses&) = delete;

    // Prepares the entry of the pass's grab name for the camera (main thread); false when no
    // grab texture could be had.
    bool Add(Pass* pass, const Camera* camera);
    // The prepared grab of the name, published in the context.
    static void ApplyGrabPass(const FastPropertyName& name, ShaderPassContext& context, const GrabPasses& set);
    // The immediate form, for the render manager's current camera (main thread).
    static void ApplyGrabPassMainThread(const FastPropertyName& name, ShaderPassContext& context);
    // Forgets every grab texture without releasing it, after the pool destroyed them all.
    static void DidClearAllTempRenderTextures();

    const Entry* FindEntry(const FastPropertyName& name) const;
    std::size_t GetEntryCount() const { return m_Entries.size(); }

private:
    MemLabelId m_Label;
    std::map<std::int32_t, Entry*> m_Entries;
};

// Releases the frame's grab textures to the pool (after every camera's render loop).
void ClearGrabPassFrameState();
GrabTextureDesc GetDesiredRenderTextureDesc(const Camera* camera);
// The grab texture of the name for this frame (sized, created and, with grabNow, filled);
// `reused` tells that a named texture already held this frame's grab. Null without one.
RenderTexture* GetSizedTexture(const Camera* camera, const FastPropertyName& name, bool unnamed, bool grabNow,
                               bool& reused);
// What the frame state holds (tests): the unnamed texture and the named count.
RenderTexture* GetCurrentUnnamedGrabTexture();
std::size_t GetNamedGrabTextureCount();
} // namespace Quellform
