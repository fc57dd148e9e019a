// Binding render textures and the back buffer as the device's targets: the setup with its
// load and store actions, the resolve of multisampled textures being switched away from,
// the viewport (per eye in single-pass stereo) and the projection's inversion.
#include "runtime/graphics/RenderTexture.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/RenderTextureCameraHooks.h"
#include "runtime/graphics/RenderTextureMap.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"

#include <algorithm>
#include <cmath>

namespace
{
// Setup flags derived from SetActive's flags.
enum : std::uint32_t
{
    kSetupColorDontCare = 0x1,
    kSetupDepthDontCare = 0x2,
    kSetupAlwaysResolve = 0x8,
    kSetupSkipResolve = 0x20,
};

// Rounds halves toward positive infinity. For example, 2.5 gives 3 and -2.5 gives -2 (the floor of
// -2.0), whereas std::lround would give -3.
int RoundHalfUp(float value)
{
    return static_cast<int>(std::floor(value + 0.5f));
}

// Rounds the two edges and takes their difference, rather than rounding the width, so rectangles
// that touch still touch after rounding. For example, x 0.4 and width 1.2 give x 0 and right edge
// RoundHalfUp(1.6) = 2, so the width is 2, not 1.
RectInt RectfToRectInt(const Rectf& rect)
{
    const int x = RoundHalfUp(rect.x);
    const int y = RoundHalfUp(rect.y);
    return RectInt(x, y, RoundHalfUp(rect.x + rect.width) - x, RoundHalfUp(rect.y + rect.height) - y);
}

// The surface's pending actions go into the setup; they are used up unless the surface
// keeps no contents anyway.
void TakePendingActions(RenderSurfaceBase* surface, bool dontCare, std::uint8_t& load, std::uint8_t& store)
{
    if (surface == nullptr)
        return;
    // When the caller marked the contents as not needed, the load becomes DontCare; otherwise the
    // surface's own pending load action is used. The store action is always taken from the
    // surface.
    load = dontCare ? static_cast<std::uint8_t>(kGfxRTLoadActionDontCare) : surface->loadAction;
    store = surface->storeAction;
    // A memoryless surface keeps whatever actions it had. Any other surface is reset to load and
    // store, so a later binding keeps its contents unless new actions are set on it first.
    if ((surface->flags & kSurfaceCreateMemoryless) == 0)
    {
        surface->loadAction = kGfxRTLoadActionLoad;
        surface->storeAction = kGfxRTStoreActionStore;
    }
}

// Uses the screen manager's size first, then the size of the first colour surface, and finally 1 ×
// 1 when there is neither.
RectInt ScreenRect(const RenderSurfaceBase* firstColor)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        return RectInt(0, 0, screen->GetWidth(), screen->GetHeight());
    return firstColor != nullptr ? RectInt(0, 0, firstColor->width, firstColor->height) : RectInt(0, 0, 1, 1);
}

bool IsSurfaceInSetup(const GfxRenderTargetSetup& setup, const RenderSurfaceBase* surface)
{
    // The clamp keeps a colorCount that is out of range from reading past the color array.
    const int count = std::clamp(setup.colorCount, 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < count; ++i)
        if (setup.color[i] == surface)
            return true;
    return false;
}
} // namespace

// Binding a texture creates it on demand. A null texture, or one whose Create fails, binds the
// back buffer instead. In that case textures[0] stays null, which later decides the viewport and
// the projection inversion.
bool RenderTexture::SetActive(RenderTexture* texture, int mipLevel, int face, int depthSlice, std::uint32_t flags)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return false;
    RenderTexture* textures[1] = {nullptr};
    RenderSurfaceHandle color;
    RenderSurfaceHandle depth;
    if (texture != nullptr && texture->Create())
    {
        color = texture->m_ColorHandle;
        depth = texture->m_DepthHandle;
        textures[0] = texture;
        // Without a mip chain the only level is 0, whatever the caller asked for.
        if (!texture->HasMipMap())
            mipLevel = 0;
    }
    else
    {
        color = device->GetBackBufferColorSurface();
        depth = device->GetBackBufferDepthSurface();
        mipLevel = 0;
    }
    return SetActive(1, &color, depth, textures, mipLevel, face, depthSlice, flags);
}

bool RenderTexture::SetActive(int count, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                              RenderTexture** textures, int mipLevel, int face, int depthSlice, std::uint32_t flags)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return false;
    GfxRenderTargetSetup setup;
    // A count of 0 or less still binds one colour slot, so colors must hold at least max(count, 1)
    // handles. Invalid handles in it stand for the back buffer.
    setup.colorCount = std::clamp(count, 1, kMaxSupportedRenderTargets);
    for (int i = 0; i < setup.colorCount; ++i)
    {
        RenderSurfaceBase* surface = colors[i].IsValid() ? colors[i].object : device->GetBackBufferColorSurface().object;
        setup.color[i] = surface;
        // The surface's pending load and store actions are taken into the setup here, so binding
        // the same surface twice only uses them up once.
        TakePendingActions(surface, (flags & kColorContentsNotNeeded) != 0, setup.colorLoadAction[i],
                           setup.colorStoreAction[i]);
    }
    setup.depth = depth.IsValid() ? depth.object : device->GetBackBufferDepthSurface().object;
    TakePendingActions(setup.depth, (flags & kDepthContentsNotNeeded) != 0, setup.depthLoadAction,
                       setup.depthStoreAction);

    const RenderSurfaceBase* first = setup.color[0];
    int lastMip = 0;
    // The back buffer, or no first surface, allows only mip 0. Otherwise the limit is the last
    // level of a full chain for the first surface's size, so a mip request past the chain lands on
    // its smallest level. The std::max guards against a chain count of 0.
    if (first != nullptr && !first->backBuffer)
        lastMip = CalculateMipMapCount3D(first->width, first->height, 1) - 1;
    setup.mipLevel = std::clamp(mipLevel, 0, std::max(lastMip, 0));
    setup.cubemapFace = face;
    setup.depthSlice = depthSlice;
    // The first three setup bits are derived from named caller flags. The caller's bits under the
    // mask 0x30 pass through unchanged, and 0x20 among them arrives as kSetupSkipResolve.
    setup.flags = ((flags & kColorContentsNotNeeded) ? kSetupColorDontCare : 0u) |
                  ((flags & kDepthContentsNotNeeded) ? kSetupDepthDontCare : 0u) |
                  ((flags & kAlwaysResolve) ? kSetupAlwaysResolve : 0u) | (flags & 0x30u);
    return SetActive(setup, textures, flags);
}

bool RenderTexture::SetActive(const GfxRenderTargetSetup& setup, RenderTexture** textures, std::uint32_t flags)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return false;
    // This step runs before SetRenderTargets because the device still reports the outgoing
    // targets. Each outgoing slot whose surface is not also in the new setup (or every slot under
    // kSetupAlwaysResolve) has its multisampled render texture resolved into its resolve surface.
    if ((setup.flags & kSetupSkipResolve) == 0)
    {
        const int active = std::clamp(device->GetActiveRenderTargetCount(), 0, kMaxSupportedRenderTargets);
        for (int i = 0; i < active; ++i)
        {
            const RenderSurfaceHandle slot = device->GetActiveRenderColorSurface(i);
            if (slot.IsValid() && IsSurfaceInSetup(setup, slot.object) && (setup.flags & kSetupAlwaysResolve) == 0)
                continue;
            // An empty colour slot is looked up through the active depth surface, so that a
            // depth-only target can still be found.
            const RenderSurfaceBase* surface = slot.IsValid() ? slot.object : device->GetActiveRenderDepthSurface().object;
            RenderTexture* previous = RenderTextureMap::Query(surface);
            if (previous != nullptr && previous->m_Desc.antiAliasing >= 2 &&
                (previous->m_Desc.flags & kRTCreateNoResolvedColorSurface) == 0 && previous->m_Desc.bindMS == 0 &&
                previous->m_ResolvedColorHandle.IsValid())
                device->ResolveColorSurface(previous->m_ColorHandle, previous->m_ResolvedColorHandle);
        }
    }
    device->SetRenderTargets(setup);

    const RenderSurfaceBase* first = setup.color[0];
    const bool backBuffer = first == nullptr || first->backBuffer;
    // The size is taken at the bound mip level and never drops below 1. For example, 1024 at mip 3
    // gives 128, while 3 at mip 2 gives 0, which is clamped to 1.
    int width = first != nullptr ? std::max(1, first->width >> setup.mipLevel) : 1;
    int height = first != nullptr ? std::max(1, first->height >> setup.mipLevel) : 1;
    if (first != nullptr && (first->flags & kSurfaceCreateDynamicScale) != 0)
    {
        const ScalableBufferManager& scaling = ScalableBufferManager::GetInstance();
        // Dynamically scaled surfaces use the current scale factors, rounded up. For example, 1001
        // × 0.5 = 500.5 becomes 501.
        width = static_cast<int>(std::ceil(static_cast<float>(width) * scaling.GetWidthScaleFactor()));
        height = static_cast<int>(std::ceil(static_cast<float>(height) * scaling.GetHeightScaleFactor()));
    }
    const int vrUsage = GetRenderBufferActiveVRUsage();
    RenderTexture* firstTexture = textures != nullptr ? textures[0] : nullptr;
    const RenderTextureCameraHooks& cameras = GetRenderTextureCameraHooks();
    const void* camera = cameras.getCurrentRenderingCamera != nullptr ? cameras.getCurrentRenderingCamera() : nullptr;

    if ((flags & kDontSetViewport) == 0)
    {
        RectInt viewport;
        // A plain render texture with no VR usage always gets its full scaled size, whether or not
        // a camera is rendering.
        if (!backBuffer && vrUsage == kVRTextureUsageNone)
            viewport = RectInt(0, 0, width, height);
        else if (camera != nullptr)
        {
            if (!backBuffer && cameras.getNormalizedViewportRect != nullptr)
            {
                const Rectf normalized = cameras.getNormalizedViewportRect(camera, firstTexture, true);
                // The camera's normalized rect is scaled by the target size. For example, (0.5, 0,
                // 0.5, 1) on 1024 × 512 gives the viewport (512, 0, 512, 512).
                viewport = RectfToRectInt(Rectf(normalized.x * width, normalized.y * height, normalized.width * width,
                                                normalized.height * height));
            }
            else if (backBuffer && cameras.getCameraRect != nullptr)
                viewport = RectfToRectInt(cameras.getCameraRect(camera, false, true));
            else
                viewport = RectInt(0, 0, width, height);
        }
        else if (vrUsage != kVRTextureUsageNone && firstTexture != nullptr)
            viewport = RectInt(0, 0, firstTexture->GetDataWidth(), firstTexture->GetDataHeight());
        else
            // The back buffer for a VR eye without a rendering camera has no render texture to
            // size it by: the screen does.
            viewport = ScreenRect(first);
        device->SetViewport(viewport);
    }

    // In side-by-side stereo, each eye's viewport comes from the VR device, which places the
    // normalized rect within that eye. The result is scaled by the same width and height as the
    // main viewport. An eye whose query fails keeps the stereo viewport it had, and nothing is set
    // when there is no VR device.
    if (device->GetSinglePassStereoMode() == kSinglePassStereoSideBySide)
    {
        RectT<float> normalized(0.0f, 0.0f, 1.0f, 1.0f);
        if (camera != nullptr && vrUsage != kVRTextureUsageNone && cameras.getNormalizedViewportRect != nullptr)
        {
            const Rectf rect = cameras.getNormalizedViewportRect(camera, nullptr, false);
            normalized = RectT<float>(rect.x, rect.y, rect.width, rect.height);
        }
        if (const IVRDevice* vr = GetIVRDevice())
            for (int eye = kStereoscopicEyeLeft; eye <= kStereoscopicEyeRight; ++eye)
            {
                RectT<float> eyeRect;
                if (vr->GetViewportForEye(eye, kSinglePassStereoSideBySide, normalized, eyeRect))
                    device->SetStereoViewport(static_cast<StereoscopicEye>(eye),
                                              RectInt(RoundHalfUp(eyeRect.x * width), RoundHalfUp(eyeRect.y * height),
                                                      RoundHalfUp(eyeRect.width * width),
                                                      RoundHalfUp(eyeRect.height * height)));
            }
    }

    // The back buffer and unnamed targets always clear the inversion, so it never carries over
    // from a previously bound texture.
    const bool invert = !backBuffer && firstTexture != nullptr && firstTexture->CalculateNeedsInvertedProjection();
    device->SetInvertProjectionMatrix(invert);
    return true;
}

// Returns null when the slot holds the back buffer or any surface not registered in
// RenderTextureMap. An empty colour slot falls back to the depth surface.
RenderTexture* RenderTexture::GetActive(int index)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return nullptr;
    const RenderSurfaceHandle slot = device->GetActiveRenderColorSurface(index);
    return RenderTextureMap::Query(slot.IsValid() ? slot.object : device->GetActiveRenderDepthSurface().object);
}

// Clears colour, depth and stencil of this texture to transparent black with depth 1. If the
// texture is already bound in some slot, it is cleared in place. Otherwise the current targets,
// cubemap face and viewport are saved, this texture is bound and cleared, and the saved targets
// are bound again.
void RenderTexture::ForceClear()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    const int count = std::clamp(device->GetActiveRenderTargetCount(), 1, kMaxSupportedRenderTargets);
    RenderSurfaceHandle colors[kMaxSupportedRenderTargets];
    RenderTexture* textures[kMaxSupportedRenderTargets] = {};
    const RenderSurfaceHandle depth = device->GetActiveRenderDepthSurface();
    bool bound = false;
    for (int i = 0; i < count; ++i)
    {
        colors[i] = device->GetActiveRenderColorSurface(i);
        textures[i] = RenderTextureMap::Query(colors[i].IsValid() ? colors[i].object : depth.object);
        bound = bound || textures[i] == this;
    }
    // For a 2D array the value -1 is used; in the in-place clear it reaches Clear cast to
    // std::uint32_t, i.e. 0xFFFFFFFF.
    const int arraySlice = m_Desc.dimension == kTexDim2DArray ? -1 : 0;
    if (bound)
    {
        device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, static_cast<std::uint32_t>(arraySlice));
        return;
    }
    const int face = device->GetActiveCubemapFace();
    const RectInt viewport = device->GetViewport();
    // SetActive sets its own viewport, and the rebind below sets one for the old target. The saved
    // viewport is therefore restored last, after both.
    SetActive(this, 0, -1, arraySlice, kSetActiveNone);
    device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    const bool firstIsArray = colors[0].IsValid() && colors[0].object->dim == kTexDim2DArray;
    SetActive(count, colors, depth, textures, 0, face, firstIsArray ? -1 : 0, kSetActiveNone);
    device->SetViewport(viewport);
}

bool RenderTexture::CalculateNeedsInvertedProjection() const
{
    // Inversion is needed only for textures created with kRTCreateAllowVerticalFlip on a device
    // that does not use OpenGL texture coordinates.
    return (m_Desc.flags & kRTCreateAllowVerticalFlip) != 0 && !GetGraphicsCaps().usesOpenGLTextureCoords;
}

// Sets only the sign of the vertical texel size. For example, -1/256 with positive true becomes
// +1/256 and stays so when called again. With OpenGL texture coordinates it is left untouched.
void RenderTexture::CorrectVerticalTexelSize(bool positive)
{
    if (GetGraphicsCaps().usesOpenGLTextureCoords)
        return;
    const float size = std::fabs(m_TexelSizeY);
    m_TexelSizeY = positive ? size : -size;
}
