// The OpenGL device's creation and lifecycle, frames, contexts, thread ownership, plug-in
// rendering and its fixed-function state. Textures, surfaces, buffers and read-back are in
// GfxDeviceGLESResources.cpp.
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"

#include "platform/cgl/CGLContext.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/ContextGLES.h"
#include "runtime/gfxdevice/opengles/DataBufferGLES.h"
#include "runtime/gfxdevice/opengles/DebugGLES.h"
#include "runtime/gfxdevice/opengles/GfxContextGLES.h"
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"
#include "runtime/gfxdevice/opengles/GlslGpuProgramGLES.h"
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"
#include "runtime/logging/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
// The one registered device, set near the end of Init. The destructor clears it only if it still
// points at that device.
GfxDeviceGLES* s_Device = nullptr;

constexpr int kPluginEventInitialize = 0;
constexpr int kPluginEventShutdown = 1;

void SendPluginDeviceEvent(GfxDeviceRenderer renderer, int event)
{
    // Without a registered hook no event is sent; the hook's first argument is always null.
    if (GfxPluginDeviceEventFunc send = GetGfxPluginDeviceEvent())
        send(nullptr, renderer, event);
}

gl::ContextHandle HandleOf(const GraphicsContextGL& context)
{
    // The native context pointer, taken as an integer, is the key GfxContextGLES stores records
    // under. Two GraphicsContextGL objects wrapping the same native context therefore share one
    // record.
    return static_cast<gl::ContextHandle>(reinterpret_cast<std::uintptr_t>(context.context));
}
} // namespace

GfxDeviceGLES* GetGfxDeviceGLES()
{
    return s_Device;
}

// ---- Creation ---------------------------------------------------------------------------

GfxDeviceLevelGL GetRequestedLevelForRenderer(GfxDeviceRenderer renderer, int forcedLevel, int systemVersion)
{
    // Each renderer picks a default level, and a non-zero forced level overrides it. The result is
    // then the smaller of that and a ceiling chosen by the system version: kGfxLevelCore41 at
    // 100900 or above, kGfxLevelCore32 below, including a version of 0.
    int level = renderer == kGfxRendererOpenGLCore  ? kGfxLevelCore45
                : renderer == kGfxRendererOpenGLES3x ? kGfxLevelES31AEP
                : renderer == kGfxRendererOpenGLES20 ? kGfxLevelES2
                                                     : kGfxLevelUninitialized;
    if (forcedLevel != 0)
        level = forcedLevel;
    const int ceiling = systemVersion >= 100900 ? kGfxLevelCore41 : kGfxLevelCore32;
    return static_cast<GfxDeviceLevelGL>(std::min(level, ceiling));
}

GfxDevice* CreateGLESGfxDevice(GfxDeviceRenderer renderer)
{
    // Renderers other than the three OpenGL ones get null, so only those three can produce this
    // device.
    if (renderer != kGfxRendererOpenGLES20 && renderer != kGfxRendererOpenGLES3x && renderer != kGfxRendererOpenGLCore)
        return nullptr;
    const GraphicsCapsSystemQueries& system = GetGraphicsCapsSystemQueries();
    // Without an OS version query the version is 0, so the lower ceiling applies.
    const int systemVersion = system.operatingSystemNumeric != nullptr ? system.operatingSystemNumeric() : 0;
    const GfxDeviceLevelGL level = GetRequestedLevelForRenderer(renderer, g_ForcedGLLevel, systemVersion);
    // Uploads of formats the driver cannot sample convert to the next one along the format
    // table's fall-back chain.
    SetGraphicsFormatFallbackQuery([](GraphicsFormat format) { return GetDesc(format).fallbackFormat; });
    // The device is allocated 16-byte aligned under kMemGfxDevice. If Init fails it is freed here
    // and null is returned; the destructor then handles the partly initialised state.
    GfxDeviceGLES* device = PLX_NEW_ALIGNED(GfxDeviceGLES, kMemGfxDevice, 16)(kMemGfxDevice);
    if (!device->Init(level))
    {
        plx_delete(device, kMemGfxDevice);
        return nullptr;
    }
    return device;
}

void RegisterOpenGLGfxDevice()
{
    // All three renderers share one factory, which picks the level from the renderer it is called
    // with.
    for (GfxDeviceRenderer renderer : {kGfxRendererOpenGLES20, kGfxRendererOpenGLES3x, kGfxRendererOpenGLCore})
        RegisterGfxBackEndFactory(renderer, CreateGLESGfxDevice, true);
}

GfxDeviceGLES::GfxDeviceGLES(MemLabelId label) : GfxThreadableDevice(label), m_PendingMipGens(kMemGfxDevice)
{
    // Viewport and scissor start as empty rectangles until a display or framebuffer sets them.
    m_State.viewport = RectInt(0, 0, 0, 0);
    m_State.scissorRect = RectInt(0, 0, 0, 0);
}

bool GfxDeviceGLES::Init(GfxDeviceLevelGL level)
{
    // The requested level is stored globally first. Init returns false before touching any other
    // state when there is no valid master context.
    g_RequestedGLLevel = level;
    GraphicsContextGL* master = GetMasterGraphicsContext();
    if (master == nullptr || !master->IsValid())
        return false;
    SetMainGraphicsContext(master);
    ActivateGraphicsContext(master, true, 8);
    // Publishing m_State lets code outside the device raise worldMatrixDirty through
    // g_DeviceStateGLES. From here on Init cannot fail.
    g_DeviceStateGLES = &m_State;
    if (level >= kGfxLevelES2 && level <= kGfxLevelES2)
        SetRenderer(kGfxRendererOpenGLES20);
    else if (level >= kGfxLevelES3 && level <= kGfxLevelES31AEP)
        SetRenderer(kGfxRendererOpenGLES3x);
    else if (gl::IsLevelDesktop(level))
        SetRenderer(kGfxRendererOpenGLCore);

    // The record set must exist before m_Api.Init, which takes it by reference, and before
    // SetActiveContext, which returns early without it.
    m_Context = PLX_NEW(GfxContextGLES, kMemGfxDevice)();
    m_Api.Init(*m_Context, level);
    m_State.api = &m_Api;
    gGL = &m_Api;
    s_Device = this;
    // m_Initialized selects the destructor's full shutdown path.
    m_Initialized = true;
    // Making the master context current creates the first record, which becomes the main record.
    SetActiveContext(master);

    const GraphicsCaps& caps = GetGraphicsCaps();
    // The handle is 64 bits wide; the line keeps its text and prints the low 32 bits.
    printf_console("OPENGL LOG: Creating OpenGL%s%d.%d graphics device ; Context level %s ; Context handle %d\n",
                   gl::IsLevelES(level) ? " ES " : " ", caps.gles.majorVersion, caps.gles.minorVersion,
                   GetGfxDeviceLevelString(level), static_cast<int>(static_cast<std::uint32_t>(m_Api.GetContext())));

    // GLSL blobs of the types the probe found become this device's programs.
    GetGpuProgramCreationHooks().createGlsl = CreateGlslGpuProgramGLES;
    gles::InitCommonState(m_State);
    // The client driving this device starts from identity transforms. Zero matrices here
    // would reach the first draw's programs (its change bits are set) and contradict the
    // values the client prepared the pass with: nothing would draw until a camera had set
    // both view and projection.
    ResetTransformsToIdentity();
    // This runs after SetActiveContext has made a record current; otherwise InvalidateState would
    // reset only the base class state.
    InvalidateState();
    SetTakesThreadableShaders(true);
    SetGlobalDepthBias(0.0f, 0.0f);
    SetUserBackfaceModeInternal(false);
    m_StereoGlobalsBuffers[0] = m_StereoGlobalsBuffers[1] = -1;
    GetStereoSupport().InitSinglePassStereoSupport(this, this);
    SetBackBufferDepthFormat(kDepthFormatMin24bits_Stencil);
    CreateDefaultVertexBuffers();
    SendPluginDeviceEvent(GetRenderer(), kPluginEventInitialize);
    // The display table is filled last, and its result is ignored, so a window system that reports
    // no displays does not make Init fail.
    m_DisplayManager.Initialize();
    return true;
}

GfxDeviceGLES::~GfxDeviceGLES()
{
    // Full teardown needs a valid master context; otherwise only the context records are freed.
    if (m_Initialized && IsMasterGraphicsContextValid())
    {
        GraphicsContextGL* master = GetMasterGraphicsContext();
        SetMainGraphicsContext(master);
        // Ownership is taken and the master context switched to without a flush if another context
        // is current. Its record is then made current, so every GL deletion below runs on the
        // master context.
        ContextGLES::Acquire();
        if (CGLGetCurrentContext() != master->context)
            ActivateGraphicsContextGL(*master, kGLActivateNoFlush);
        m_Context->MakeCurrent(m_Api, HandleOf(*master));
        m_DisplayManager.Cleanup();
        SendPluginDeviceEvent(GetRenderer(), kPluginEventShutdown);
        OnDelete();
        CleanupSharedBuffers();
        m_State.constantBuffers.Clear();
        ReleaseComputeResources();
        ReleaseBufferManagerGLES();
        m_VertexDeclarations.Clear();
        // Samplers are deleted only when the caps report sampler objects; each deleted slot is set
        // back to 0.
        if (m_Api.GetCaps().gles.hasSamplerObjects)
            for (GLuint& sampler : m_State.samplers)
                if (sampler != 0)
                {
                    m_Api.DeleteSampler(sampler);
                    sampler = 0;
                }
        // The records are freed before ContextGLES::Destroy.
        PLX_DELETE(m_Context, kMemGfxDevice);
        m_Context = nullptr;
        ContextGLES::Destroy();
    }
    else if (m_Context != nullptr)
    {
        PLX_DELETE(m_Context, kMemGfxDevice);
        m_Context = nullptr;
    }
    // Each global is cleared only when it still refers to this device. A device deleted after
    // another has registered leaves the newer one's registrations in place.
    if (g_DeviceStateGLES == &m_State)
        g_DeviceStateGLES = nullptr;
    if (s_Device == this)
        s_Device = nullptr;
    if (gGL == &m_Api)
        gGL = nullptr;
}

void GfxDeviceGLES::OnDeviceCreated(bool)
{
    // The flag is ignored; the main context is always activated again.
    ActivateGraphicsContext(GetMainGraphicsContext(), false, 0);
}

int GfxDeviceGLES::GetDeviceLevel() const
{
    // The level comes from the probed caps, not from the level passed to Init.
    return GetGraphicsCaps().gles.featureLevel;
}

GfxFramebufferGLES& GfxDeviceGLES::GetFramebuffer() const
{
    // Valid only while a context record is current, as SetActiveContext arranges.
    return m_Context->GetFramebuffer();
}

// ---- Frames -------------------------------------------------------------------------------

void GfxDeviceGLES::BeginFrame()
{
    SetInsideFrame(true);
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    // The default colour and depth are set to don't-care loads before the default framebuffer is
    // activated, so the frame does not need their previous contents.
    framebuffer.GetDefaultColor().loadAction = kGfxRTLoadActionDontCare;
    framebuffer.GetDefaultDepth().loadAction = kGfxRTLoadActionDontCare;
    framebuffer.Activate(GfxFramebufferGLES::kDefault, true);
}

void GfxDeviceGLES::EndFrame()
{
    GetFramebuffer().TryInvalidateDepthStencilBuffer(true, false);
    SetInsideFrame(false);
}

void GfxDeviceGLES::PresentFrame()
{
    // Secondary displays are presented first. DisplayManagerGLES::Present gives the main context
    // back, so ContextGLES::Present then works with the main window's context.
    m_DisplayManager.Present(*this);
    ContextGLES::Present();
}

void GfxDeviceGLES::Flush()
{
    m_Api.Submit(gl::kSubmitFlush);
}

void GfxDeviceGLES::FinishRendering()
{
    m_Api.Submit(gl::kSubmitFinish);
}

void GfxDeviceGLES::BeforePluginRender()
{
    // GL errors are drained and logged under the plug-in label before the plug-in draws, and again
    // in AfterPluginRender after it has drawn.
    GetFramebuffer().Prepare();
    (void)CheckErrorGLES(&m_Api, "OPENGL NATIVE PLUG-IN ERROR", __FILE__, __LINE__);
}

void GfxDeviceGLES::AfterPluginRender()
{
    (void)CheckErrorGLES(&m_Api, "OPENGL NATIVE PLUG-IN ERROR", __FILE__, __LINE__);
    // The plug-in may have changed GL state outside the device's cache, so every cached value is
    // invalidated afterwards.
    InvalidateState();
}

void GfxDeviceGLES::InvalidateState()
{
    GfxDevice::InvalidateState();
    // While no context record is current, only the base class state is reset, because the GL-side
    // reset needs the current framebuffer.
    if (m_Context == nullptr || m_Context->GetCurrent() == nullptr)
        return;
    m_State.worldMatrixDirty = true;
    gles::Invalidate(*m_Context, m_State);
    gles::ApplyFrontFace(m_State, GetUserBackfaceMode());
    GetFramebuffer().InvalidateActiveFramebufferState();
}

void GfxDeviceGLES::SetActiveContext(void* context)
{
    if (context == nullptr || m_Context == nullptr)
        return;
    const GraphicsContextGL& gl = *static_cast<const GraphicsContextGL*>(context);
    // The native context is switched only when it is not already current. Next, the record is made
    // current, cached state is reset and pending mip generations are processed. Last, the
    // back-buffer surfaces become those the record's framebuffer reports.
    if (CGLGetCurrentContext() != gl.context)
        ActivateGraphicsContextGL(gl, 7);
    m_Context->MakeCurrent(m_Api, HandleOf(gl));
    gles::Invalidate(*m_Context, m_State);
    ProcessPendingMipGens();
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    GetFramebuffer().ActiveContextChanged(&color, &depth);
    SetBackBufferSurfaces(color, depth);
}

void GfxDeviceGLES::ReleaseContext(gl::ContextHandle handle)
{
    if (m_Context == nullptr)
        return;
    // When the released context is the current one and is not the master, the master is activated
    // first, so a record is still current after the release.
    if (m_Context->GetCurrentHandle() == handle)
        if (GraphicsContextGL* master = GetMasterGraphicsContext(); master != nullptr && HandleOf(*master) != handle)
            SetActiveContext(master);
    m_Context->Release(handle);
}

bool GfxDeviceGLES::IsValidState()
{
    return ContextGLES::IsValid();
}

bool GfxDeviceGLES::HandleInvalidState()
{
    bool recreated = false;
    // false means the context could not be recovered. On recreation, buffers, constant buffers,
    // the dynamic vertex buffer, resources and every context record are invalidated before state
    // is reset. In every successful case the default framebuffer's viewport is refreshed.
    if (!ContextGLES::HandleInvalidState(&recreated))
        return false;
    if (recreated)
    {
        if (BufferManagerGLES* manager = GetBufferManagerGLESPtr())
            manager->InvalidateAll();
        m_State.constantBuffers.Invalidate();
        DeleteDynamicVBO();
        CommonReloadResources(7);
        m_Context->Invalidate(m_Api);
        InvalidateState();
    }
    InvalidateState();
    GetFramebuffer().UpdateDefaultFramebufferViewport();
    return true;
}

void GfxDeviceGLES::AcquireThreadOwnership()
{
    ContextGLES::Acquire();
}

void GfxDeviceGLES::ReleaseThreadOwnership()
{
    // Pending GL commands are flushed before ownership is handed over, but only while the state is
    // valid and some context is current on this thread.
    if (IsValidState() && CGLGetCurrentContext() != nullptr)
        m_Api.Submit(gl::kSubmitFlush);
    ContextGLES::Release();
}

bool GfxDeviceGLES::ActivateDisplay(std::uint32_t displayID)
{
    return m_DisplayManager.Activate(displayID);
}

bool GfxDeviceGLES::SetDisplayTarget(std::uint32_t displayID)
{
    return m_DisplayManager.Setup(*this, displayID);
}

void GfxDeviceGLES::RenderTargetBarrier()
{
    const GraphicsCaps& caps = m_Api.GetCaps();
    // A blend barrier is issued only for advanced blending that is not coherent, and only when the
    // entry point was loaded. Otherwise the call does nothing.
    if (caps.hasBlendAdvanced && !caps.gles.hasBlendAdvancedCoherent && m_Api.glBlendBarrier != nullptr)
        m_Api.glBlendBarrier();
}

// ---- State objects ------------------------------------------------------------------------

DeviceBlendState* GfxDeviceGLES::CreateBlendState(const GfxBlendState& state)
{
    // The gles:: factory returns a const pointer; the cast only adapts it to the interface's
    // return type.
    return const_cast<DeviceBlendStateGLES*>(gles::CreateBlendState(m_State, state));
}

DeviceDepthState* GfxDeviceGLES::CreateDepthState(const GfxDepthState& state)
{
    return const_cast<DeviceDepthStateGLES*>(gles::CreateDepthState(m_State, state));
}

DeviceStencilState* GfxDeviceGLES::CreateStencilState(const GfxStencilState& state)
{
    return const_cast<DeviceStencilStateGLES*>(gles::CreateStencilState(m_State, state));
}

DeviceRasterState* GfxDeviceGLES::CreateRasterState(const GfxRasterState& state)
{
    return const_cast<DeviceRasterState*>(gles::CreateRasterState(m_State, state));
}

void GfxDeviceGLES::SetBlendState(const DeviceBlendState* state)
{
    const DeviceBlendStateGLES* blend = static_cast<const DeviceBlendStateGLES*>(state);
    if (blend == nullptr)
        return;
    const GfxRenderTargetSetup& pending = GetFramebuffer().GetPendingSetup();
    // If the first pending colour target is a dummy surface, the state becomes the one
    // gles::UpdateColorMask derives from it. Otherwise a state whose target 0 write mask is zero
    // is swapped for m_State.noColorWriteBlendState. At least one target is applied even when no
    // render target is active.
    if (pending.colorCount > 0 && gles::IsDummySurface(pending.color[0]))
        blend = gles::UpdateColorMask(m_State, blend, 0);
    else if (blend->sourceState.renderTargets[0].writeMask == 0)
        blend = m_State.noColorWriteBlendState;
    gles::ApplyBlendState(m_State, blend, std::max(1, GetActiveRenderTargetCount()));
}

void GfxDeviceGLES::SetDepthState(const DeviceDepthState* state)
{
    const DeviceDepthStateGLES* depth = static_cast<const DeviceDepthStateGLES*>(state);
    if (depth == nullptr)
        return;
    const GfxRenderTargetSetup& pending = GetFramebuffer().GetPendingSetup();
    // A dummy depth surface replaces the requested state with m_State.depthOffState.
    if (pending.depth != nullptr && gles::IsDummySurface(pending.depth))
        depth = m_State.depthOffState;
    gles::ApplyDepthState(m_State, depth);
}

void GfxDeviceGLES::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    // Unlike blend and depth, the stencil state is passed on without a null check or dummy-surface
    // substitution.
    gles::ApplyStencilState(m_State, static_cast<const DeviceStencilStateGLES*>(state), stencilRef);
}

const DeviceRasterState* GfxDeviceGLES::DeriveRasterState(const DeviceRasterState* raster)
{
    float bias = 0.0f;
    float slopeBias = 0.0f;
    GetGlobalDepthBias(bias, slopeBias);
    // The global bias is added to the state's own bias, and the constant part is truncated toward
    // zero. For example, a global 1.5 on a state bias of 2 gives trunc(3.5) = 3. Slope bias is
    // added as a float.
    if (bias != 0.0f || slopeBias != 0.0f)
    {
        GfxRasterState derived = raster->sourceState;
        derived.depthBias = static_cast<std::int32_t>(std::trunc(bias + static_cast<float>(derived.depthBias)));
        derived.slopeScaledDepthBias = slopeBias + derived.slopeScaledDepthBias;
        raster = gles::CreateRasterState(m_State, derived);
    }
    const CullMode forced = GetForceCullMode();
    // A forced cull mode is applied on top of any bias change, so one call can create two derived
    // states in turn.
    if (forced != kCullUnknown)
    {
        GfxRasterState derived = raster->sourceState;
        derived.cullMode = forced;
        raster = gles::CreateRasterState(m_State, derived);
    }
    return raster;
}

void GfxDeviceGLES::SetRasterState(const DeviceRasterState* state)
{
    // A null state falls back to the raster state held in m_State. If that is null too, nothing is
    // applied.
    const DeviceRasterState* raster = state != nullptr ? state : m_State.rasterState;
    if (raster == nullptr)
        return;
    gles::ApplyRasterState(m_State, DeriveRasterState(raster));
}

void GfxDeviceGLES::SetForceCullMode(CullMode mode)
{
    // An unchanged mode is ignored. Otherwise the held raster state is reapplied, so the forced
    // mode takes effect at once.
    if (mode == GetForceCullMode())
        return;
    SetForceCullModeInternal(mode);
    SetRasterState(m_State.rasterState);
}

void GfxDeviceGLES::SetSRGBWrite(bool enable)
{
    m_State.srgbWriteRequested = enable;
    gles::ApplySRGBWrite(m_State);
}

bool GfxDeviceGLES::GetSRGBWrite()
{
    const GraphicsCaps& caps = m_Api.GetCaps();
    // true only when the caps support both sRGB read-write and sRGB write control and a write was
    // requested; the request is stored either way.
    return caps.hasSRGBReadWrite && caps.gles.hasSRGBWriteControl && m_State.srgbWriteRequested;
}

void GfxDeviceGLES::SetUserBackfaceMode(bool enable)
{
    if (GetUserBackfaceMode() == enable)
        return;
    SetUserBackfaceModeInternal(enable);
    gles::ApplyFrontFace(m_State, enable);
}

void GfxDeviceGLES::SetBackfaceMode(bool backface)
{
    // invertFrontFace and the user backface mode are separate inputs to gles::ApplyFrontFace; each
    // setter stores its own input and reapplies both.
    if (m_State.invertFrontFace == backface)
        return;
    m_State.invertFrontFace = backface;
    gles::ApplyFrontFace(m_State, GetUserBackfaceMode());
}

// ---- Transforms ------------------------------------------------------------------------

void GfxDeviceGLES::SetWorldMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetWorldMatrix(matrix);
    // Besides the base class update, the world matrix is marked dirty, the same flag
    // InvalidateState raises.
    m_State.worldMatrixDirty = true;
}

void GfxDeviceGLES::SetViewMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetViewMatrix(matrix);
    // Stereo support is notified after the base class has stored the matrix; projection and
    // view-projection changes do the same.
    GetStereoSupport().AfterSetViewMatrix();
}

void GfxDeviceGLES::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetProjectionMatrix(matrix);
    GetStereoSupport().AfterSetProjectionMatrix();
}

void GfxDeviceGLES::UpdateViewProjectionMatrix()
{
    GfxDevice::UpdateViewProjectionMatrix();
    GetStereoSupport().AfterUpdateViewProjectionMatrix();
}

// ---- Viewport and scissor ----------------------------------------------------------------

void GfxDeviceGLES::SetViewport(const RectInt& rect)
{
    m_State.viewport = rect;
    // In side-by-side single-pass stereo the rectangle is only recorded in m_State and not passed
    // to the framebuffer.
    if (GetSinglePassStereoMode() != kSinglePassStereoSideBySide)
        GetFramebuffer().SetViewport(rect);
}

void GfxDeviceGLES::SetScissorRect(const RectInt& rect)
{
    // The first scissor rectangle turns the test on. m_State.scissorEnabled is the cached flag
    // that this method and DisableScissor check, which avoids repeated enable and disable calls.
    if (!m_State.scissorEnabled)
    {
        m_Api.Enable(gl::kScissorTest);
        m_State.scissorEnabled = true;
    }
    m_State.scissorRect = rect;
    GetFramebuffer().SetScissor(rect);
}

void GfxDeviceGLES::DisableScissor()
{
    if (!m_State.scissorEnabled)
        return;
    m_Api.Disable(gl::kScissorTest);
    m_State.scissorEnabled = false;
}

// ---- Clears and draws ----------------------------------------------------------------------

void GfxDeviceGLES::Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, std::uint32_t stencil)
{
    // Clears go straight to the current record's framebuffer, with the stencil value cast to int.
    GetFramebuffer().Clear(clearFlags, color, depth, static_cast<int>(stencil), false);
}
