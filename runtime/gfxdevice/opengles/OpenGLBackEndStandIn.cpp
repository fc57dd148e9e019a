/*
 * Provides the OpenGL contexts and device for the OpenGLES20, OpenGLES3x and OpenGLCore renderers.
 * The master context is made once, on demand, through the window system, and callers set the main
 * context pointer; making a context current and presenting it go straight to CGL. The device
 * builds on the null device: it clears at frame start, keeps off-screen surfaces as renderbuffers
 * (colour ones with their own framebuffer), and presents the secondary displays and then the main
 * context. GL entry points load lazily into one shared ApiGLES. CreateGLESGfxDevice must get the
 * master and make it current before it loads entry points and reads capabilities.
 */
#include "runtime/gfxdevice/opengles/OpenGLBackEndStandIn.h"

#include "platform/cgl/CGLContext.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/GLWindowSystem.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/utilities/Format.h"


#include <atomic>
#include <cstdio>
#include <string>

namespace
{
// Held by value. AssignMasterGraphicsContextGL fills it and CleanupGraphicsContextsGL resets it to
// empty.
GraphicsContextGL s_Master;
// Set on the first attempt so a failed MakeMasterContext is not retried. CleanupGraphicsContextsGL
// clears it so that a later call tries again.
bool s_MasterTried = false;
// Not owned while set, but DestroyMainContextGL frees it with delete, so the record given to
// SetMainGraphicsContextGL must come from new.
GraphicsContextGL* s_Main = nullptr;
int s_MaxSwapInterval = 1;
} // namespace

// Always returns the address of s_Master, valid or not. The record becomes valid only if something
// assigns it through AssignMasterGraphicsContextGL, so callers check IsMasterGraphicsContextValid
// afterwards.
GraphicsContextGL* GetMasterGraphicsContext()
{
    if (!s_Master.IsValid() && !s_MasterTried)
    {
        s_MasterTried = true;
        // With no window system nothing is made, and s_MasterTried still blocks a retry.
        if (IGLWindowSystem* windowSystem = GetIGLWindowSystem())
            windowSystem->MakeMasterContext(GetRequestedDeviceLevel());
    }
    return &s_Master;
}

// Copies the record. The caller's copy stays its own.
void AssignMasterGraphicsContextGL(const GraphicsContextGL& context)
{
    s_Master = context;
}

bool IsMasterGraphicsContextValid()
{
    return s_Master.IsValid();
}

GraphicsContextGL* GetMainGraphicsContext()
{
    return s_Main;
}

void SetMainGraphicsContextGL(GraphicsContextGL* context)
{
    s_Main = context;
}

// False for a null pointer; otherwise the result of CGLSetCurrentContext. The flush and the
// device's records play no part here.
bool ActivateGraphicsContextGL(GraphicsContextGL* context)
{
    return context != nullptr && CGLSetCurrentContext(context->context);
}

// Identical to ActivateGraphicsContextGL: the device is not told of the switch.
bool ActivateGraphicsContext(GraphicsContextGL* context)
{
    return ActivateGraphicsContextGL(context);
}

// The record is deleted and the pointer nulled even when CGLDestroyContext fails; the failure is
// only printed.
void DestroyMainContextGL()
{
    if (s_Main == nullptr)
        return;
    std::string error;
    if (!CGLDestroyContext(s_Main->context, error))
        printf_console("CGLDestroyContext failed: %s!\n", error.c_str());
    delete s_Main;
    s_Main = nullptr;
}

// False for a null or empty record; otherwise the result of CGLFlushDrawable.
bool PresentContextGL(GraphicsContextGL* context)
{
    if (context == nullptr || !context->IsValid())
        return false;
    // PreBlit runs before the flush, so whatever the window system draws into framebuffer 0 is
    // part of the frame being flushed.
    if (IGLWindowSystem* windowSystem = GetIGLWindowSystem())
        windowSystem->PreBlit();
    return CGLFlushDrawable(context->context);
}

void CleanupGraphicsContextsGL()
{
    // The null device (batch mode, no graphics) made no context: there is nothing to flush
    // and no GL to call.
    int (*selected)() = GetGfxDeviceShellHooks().getSelectedRenderingAPI;
    // A missing hook counts as the null renderer and takes the early path below.
    const int renderer = selected != nullptr ? selected() : kGfxRendererNull;
    // The early path touches neither s_Main nor s_Master. It only clears s_MasterTried so that a
    // later OpenGL start may try to make the master again.
    if (renderer != kGfxRendererOpenGLCore || !s_Master.IsValid())
    {
        s_MasterTried = false;
        return;
    }
    // The main context goes first, then the master through the window system.
    DestroyMainContextGL();
    if (IGLWindowSystem* windowSystem = GetIGLWindowSystem())
        windowSystem->CleanupMasterContext(&s_Master);
    // Emptied after the window system's clean-up, so IsMasterGraphicsContextValid is false from
    // here on whatever that clean-up left.
    s_Master = GraphicsContextGL();
    s_MasterTried = false;
}

// Plain global read and written by the two functions here. It starts at 1 and is not checked or
// clamped.
int GetMaxSwapIntervalStandIn()
{
    return s_MaxSwapInterval;
}

void SetMaxSwapIntervalStandIn(int interval)
{
    s_MaxSwapInterval = interval;
}

GfxDeviceLevelGL GetRequestedDeviceLevel()
{
    // Fixed at Core 3.2. It is used for making the master and for caps.gles.featureLevel.
    return kGfxLevelCore32;
}

// ---- The device --------------------------------------------------------------------------

namespace
{
// The GL entry points the device uses, from the back end's entry-point table, filled once
// (core names resolve without a context).
struct GLFunctionsStandIn
{
    ApiGLES* api = nullptr;

    // Creates the ApiGLES once and never frees it. The check is made again on every call: true
    // only when all ten framebuffer and renderbuffer entry points resolved.
    bool Load()
    {
        if (api == nullptr)
        {
            api = new ApiGLES;
            api->Load(kGfxLevelCore32);
        }
        return api->glGenFramebuffers != nullptr && api->glDeleteFramebuffers != nullptr &&
               api->glBindFramebuffer != nullptr && api->glFramebufferRenderbuffer != nullptr &&
               api->glCheckFramebufferStatus != nullptr && api->glGenRenderbuffers != nullptr &&
               api->glDeleteRenderbuffers != nullptr && api->glBindRenderbuffer != nullptr &&
               api->glRenderbufferStorage != nullptr && api->glBlitFramebuffer != nullptr;
    }
    // Loads on first use, so the (*s_GL) calls work even before any Load. The s_GL.api-> calls
    // elsewhere rely on an earlier Load having set api.
    ApiGLES& operator*()
    {
        Load();
        return *api;
    }
};
GLFunctionsStandIn s_GL;

// Every GL call of the device is guarded by this check, so without a current context its GL work
// is skipped.
bool HasCurrentContext()
{
    return CGLGetCurrentContext() != nullptr;
}

// A surface of the device: the renderbuffer that holds its pixels and, for a colour surface,
// the framebuffer that draws into it, made in the context current at creation (the window's
// context: framebuffers are not shared between contexts). The back buffer's own surfaces
// have neither: they stand for framebuffer 0 of the current context. Copying a surface's
// description (as the back buffer is replaced and restored) copies these names with it.
class RenderSurfaceGLStandIn : public RenderSurfaceBase
{
public:
    // 0 means none: the back buffer's surfaces, depth-only surfaces (no framebuffer) and failed
    // creations.
    GLuint renderbuffer = 0;
    GLuint framebuffer = 0;
    // Where a depth surface attaches: depth alone, or depth with stencil.
    GLenum attachment = 0;
};

class GfxDeviceGLESStandIn;
// The OpenGL device alive now, if any: only its surfaces are OpenGL surfaces (another
// device's are smaller objects without framebuffers).
std::atomic<const GfxDeviceGLESStandIn*> s_LiveDevice{nullptr};

// Adds GL surfaces, clears, viewport, frame presentation and secondary displays to the null
// device. Everything else behaves as GfxDeviceNull does.
class GfxDeviceGLESStandIn final : public GfxDeviceNull
{
public:
    // Registers itself as the live device before anything else. Both back-buffer surfaces stand
    // for framebuffer 0 with no GL names, and the active targets start on them.
    GfxDeviceGLESStandIn(MemLabelId label, GfxDeviceRenderer renderer) : GfxDeviceNull(label)
    {
        s_LiveDevice.store(this);
        SetRenderer(renderer);
        SetBackBufferDepthFormat(kDepthFormatMin24bits_Stencil);
        for (RenderSurfaceGLStandIn* surface : {&m_BackBufferColor, &m_BackBufferDepth})
        {
            surface->textureID = TextureID();
            surface->samples = 1;
            surface->dim = kTexDim2D;
            surface->backBuffer = true;
            surface->renderbuffer = 0;
            surface->framebuffer = 0;
        }
        m_BackBufferColor.colorSurface = true;
        m_BackBufferDepth.colorSurface = false;
        SetBackBufferSurfaces(&m_BackBufferColor, &m_BackBufferDepth);
        m_ActiveColor = &m_BackBufferColor;
        m_ActiveDepth = &m_BackBufferDepth;
    }

    // Displays are closed first. The compare-exchange nulls s_LiveDevice only while it still
    // points at this device, so a newer device's registration survives.
    ~GfxDeviceGLESStandIn() override
    {
        m_Displays.Cleanup();
        const GfxDeviceGLESStandIn* self = this;
        s_LiveDevice.compare_exchange_strong(self, nullptr);
    }

    // The colour, depth and stencil write masks are forced open and the scissor test turned off so
    // that the whole framebuffer is cleared. These states stay changed afterwards. With no flags
    // set, bits stays 0 and glClear(0) is issued.
    void Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, std::uint32_t stencil) override
    {
        if (!HasCurrentContext())
            return;
        GLbitfield bits = 0;
        if ((flags & kGfxClearColor) != 0)
        {
            (*s_GL).glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            (*s_GL).glClearColor(color.r, color.g, color.b, color.a);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & kGfxClearDepth) != 0)
        {
            (*s_GL).glDepthMask(GL_TRUE);
            (*s_GL).glClearDepth(depth);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if ((flags & kGfxClearStencil) != 0)
        {
            (*s_GL).glStencilMask(0xFFFFFFFFu);
            (*s_GL).glClearStencil(static_cast<GLint>(stencil));
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        (*s_GL).glDisable(GL_SCISSOR_TEST);
        (*s_GL).glClear(bits);
    }

    // Stored even without a current context, so GetViewport always returns the last rectangle. It
    // reaches GL only when a context is current.
    void SetViewport(const RectInt& rect) override
    {
        m_Viewport = rect;
        if (HasCurrentContext())
            (*s_GL).glViewport(rect.x, rect.y, rect.width, rect.height);
    }
    RectInt GetViewport() const override { return m_Viewport; }

    // Only one colour target is tracked: every index other than 0 yields a null handle.
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override
    {
        return RenderSurfaceHandle(index == 0 ? m_ActiveColor : nullptr);
    }
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override { return RenderSurfaceHandle(m_ActiveDepth); }
    int GetActiveRenderTargetCount() const override { return m_ActiveColor != nullptr ? 1 : 0; }

    // Surfaces are allocated at the subclass's size, which is what makes the static_casts in the
    // surface methods valid for this device's surfaces.
    std::size_t RenderSurfaceStructMemorySize(bool) override { return sizeof(RenderSurfaceGLStandIn); }

    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, RenderTextureFormat) override
    {
        return CreateSurface(*static_cast<RenderSurfaceGLStandIn*>(surface), GL_RGBA8, true);
    }
    // kDepthFormatNone succeeds without a renderbuffer. Every format except Min16bits_NoStencil
    // gets depth24/stencil8 at the depth-stencil point: for example, Min24bits_Stencil gives
    // GL_DEPTH24_STENCIL8, while Min16bits_NoStencil gives GL_DEPTH_COMPONENT16 at
    // GL_DEPTH_ATTACHMENT.
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format) override
    {
        if (format == kDepthFormatNone)
            return true;
        RenderSurfaceGLStandIn& depth = *static_cast<RenderSurfaceGLStandIn*>(surface);
        const bool stencil = format != kDepthFormatMin16bits_NoStencil;
        depth.attachment = stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        return CreateSurface(depth, stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16, false);
    }
    // The active pointers move back to the back buffer before anything else, so they never point
    // at a destroyed surface. Without a current context the GL names are left as they are.
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* base) override
    {
        RenderSurfaceGLStandIn& surface = *static_cast<RenderSurfaceGLStandIn*>(base);
        if (m_ActiveColor == &surface)
            m_ActiveColor = &m_BackBufferColor;
        if (m_ActiveDepth == &surface)
            m_ActiveDepth = &m_BackBufferDepth;
        if (!HasCurrentContext())
            return;
        if (surface.framebuffer != 0)
            s_GL.api->glDeleteFramebuffers(1, &surface.framebuffer);
        if (surface.renderbuffer != 0)
            s_GL.api->glDeleteRenderbuffers(1, &surface.renderbuffer);
        surface.framebuffer = 0;
        surface.renderbuffer = 0;
    }

    // Only the first colour target is used. A setup with colorCount 0 leaves no colour target, and
    // BindActiveTargets then binds framebuffer 0.
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override
    {
        m_ActiveColor = static_cast<RenderSurfaceGLStandIn*>(setup.colorCount > 0 ? setup.color[0] : nullptr);
        m_ActiveDepth = static_cast<RenderSurfaceGLStandIn*>(setup.depth);
        BindActiveTargets();
    }

    // SetDisplayTarget fails for an inactive display, so only active secondary displays are
    // cleared. Display 0 is selected last so that drawing continues in the main window.
    void BeginFrame() override
    {
        GfxDeviceNull::BeginFrame();
        const ColorRGBAf color(kGLESStandInClearColor[0], kGLESStandInClearColor[1], kGLESStandInClearColor[2],
                               kGLESStandInClearColor[3]);
        for (std::uint32_t index = 1; index < kMaxDisplayDevices; ++index)
            if (SetDisplayTarget(index))
                Clear(kGfxClearAll, color, 1.0f, 0);
        SetDisplayTarget(0);
        // Before the first mode (and in batch mode) only the master context exists, which has
        // no framebuffer to clear.
        if (GetMainGraphicsContext() != nullptr)
            Clear(kGfxClearAll, color, 1.0f, 0);
    }

    // The secondary displays are presented first because their Present leaves their own contexts
    // current. The main context is then made current again and presented, or the master is made
    // current when there is no main context.
    void PresentFrame() override
    {
        m_Displays.Present();
        if (GraphicsContextGL* main = GetMainGraphicsContext())
        {
            ActivateGraphicsContextGL(main);
            PresentContextGL(main);
        }
        else
            ActivateGraphicsContextGL(GetMasterGraphicsContext());
    }

    // Blocks until GL has finished the queued work; nothing happens without a current context.
    void FinishRendering() override
    {
        if (HasCurrentContext())
            (*s_GL).glFinish();
    }

    bool ActivateDisplay(std::uint32_t displayID) override { return m_Displays.ActivateDisplay(displayID); }

    // Display 0 is the window (its main context and the back buffer); another display draws
    // into its own window's framebuffer through its own context.
    bool SetDisplayTarget(std::uint32_t displayID) override
    {
        // Switching to display 0 also resets the active targets to the back buffer and rebinds
        // them.
        if (displayID == 0)
        {
            GraphicsContextGL* main = GetMainGraphicsContext();
            // Skips the CGL switch when the main context is already current.
            if (main != nullptr && CGLGetCurrentContext() != main->context)
                ActivateGraphicsContextGL(main);
            m_ActiveColor = &m_BackBufferColor;
            m_ActiveDepth = &m_BackBufferDepth;
            BindActiveTargets();
            return true;
        }
        GLDisplayOutput* display = m_Displays.GetDisplay(displayID);
        // Fails for an inactive display or when its context cannot be made current.
        if (display == nullptr || !ActivateGraphicsContext(display->GetContext()))
            return false;
        // Binds framebuffer 0 of the display's own context. The device's active surface pointers
        // are left unchanged.
        s_GL.api->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }

private:
    // Names are cleared first so that any failure leaves both at 0. A zero or negative width or
    // height fails. Colour surfaces get a framebuffer with the renderbuffer at colour attachment
    // 0; depth surfaces get only a renderbuffer, which BindActiveTargets attaches later.
    bool CreateSurface(RenderSurfaceGLStandIn& surface, GLenum format, bool color)
    {
        surface.renderbuffer = 0;
        surface.framebuffer = 0;
        if (!HasCurrentContext() || surface.width <= 0 || surface.height <= 0)
            return false;
        s_GL.api->glGenRenderbuffers(1, &surface.renderbuffer);
        s_GL.api->glBindRenderbuffer(GL_RENDERBUFFER, surface.renderbuffer);
        s_GL.api->glRenderbufferStorage(GL_RENDERBUFFER, format, surface.width, surface.height);
        s_GL.api->glBindRenderbuffer(GL_RENDERBUFFER, 0);
        if (color)
        {
            s_GL.api->glGenFramebuffers(1, &surface.framebuffer);
            s_GL.api->glBindFramebuffer(GL_FRAMEBUFFER, surface.framebuffer);
            s_GL.api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface.renderbuffer);
            const GLenum status = s_GL.api->glCheckFramebufferStatus(GL_FRAMEBUFFER);
            // Rebinds the active targets, because making the new framebuffer left it bound. The
            // status was read beforehand.
            BindActiveTargets();
            if (status != GL_FRAMEBUFFER_COMPLETE)
            {
                ErrorString(Format("OpenGL: an off-screen surface of %dx%d is incomplete (status 0x%x)", surface.width,
                                   surface.height, status));
                s_GL.api->glDeleteFramebuffers(1, &surface.framebuffer);
                s_GL.api->glDeleteRenderbuffers(1, &surface.renderbuffer);
                surface.framebuffer = 0;
                surface.renderbuffer = 0;
                return false;
            }
        }
        return true;
    }

    // The colour surface's framebuffer (0 for the window's) with the depth surface's
    // renderbuffer attached when both are off-screen.
    void BindActiveTargets()
    {
        // The current context's framebuffer 0 stands for the back buffer.
        if (!HasCurrentContext())
            return;
        const GLuint framebuffer = m_ActiveColor != nullptr ? m_ActiveColor->framebuffer : 0;
        s_GL.api->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        if (framebuffer != 0)
        {
            // One depth attachment at a time: the other point is emptied.
            const GLuint depth = m_ActiveDepth != nullptr ? m_ActiveDepth->renderbuffer : 0;
            // Detaching the depth-stencil point first empties both depth and stencil; the depth
            // renderbuffer is then attached at its own point. For example, a Min16 surface is
            // attached at GL_DEPTH_ATTACHMENT; with no depth renderbuffer, 0 is attached, which
            // attaches nothing.
            const GLenum attachment = depth != 0 ? m_ActiveDepth->attachment : GL_DEPTH_STENCIL_ATTACHMENT;
            s_GL.api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            s_GL.api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depth);
        }
    }

    RenderSurfaceGLStandIn m_BackBufferColor;
    RenderSurfaceGLStandIn m_BackBufferDepth;
    RenderSurfaceGLStandIn* m_ActiveColor = nullptr;
    RenderSurfaceGLStandIn* m_ActiveDepth = nullptr;
    // Starts at 1×1 until SetViewport is called.
    RectInt m_Viewport = RectInt(0, 0, 1, 1);
    DisplayManagerGLES m_Displays;
};

// Needs a current context with entry points loaded, which CreateGLESGfxDevice provides by making
// the master current first.
void InitGraphicsCapsGL()
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const auto text = [](GLenum name) {
        const GLubyte* value = (*s_GL).glGetString(name);
        // A null GL string becomes an empty string.
        return core::string(value != nullptr ? reinterpret_cast<const char*>(value) : "");
    };
    caps.rendererString = text(GL_RENDERER);
    caps.vendorString = text(GL_VENDOR);
    caps.driverVersionString = text(GL_VERSION);
    caps.fixedVersionString = "OpenGL " + caps.driverVersionString;
    caps.driverLibraryString = "";
    caps.vendorID = 0;
    caps.rendererID = 0;
    printf_console("OpenGL:\n");
    printf_console("    Version:  %s\n", caps.fixedVersionString.c_str());
    printf_console("    Renderer: %s\n", caps.rendererString.c_str());
    printf_console("    Vendor:   %s\n", caps.vendorString.c_str());
    // The null limits come first; the version fields and texture size below override them.
    caps.InitNullLimits();
    // The version the driver reports ("4.5 (Core Profile) Mesa ..."), which the GPU check
    // holds against the 3.2 minimum; core contexts read and write sRGB.
    int major = 0, minor = 0;
    // For "4.5 (Core Profile) Mesa" the result is major 4, minor 5, giving 45 ≥ 32, so sRGB is on.
    // A string without "x.y" gives 0 and 0, so sRGB is off.
    if (std::sscanf(caps.driverVersionString.c_str(), "%d.%d", &major, &minor) != 2)
        major = minor = 0;
    caps.gles.majorVersion = major;
    caps.gles.minorVersion = minor;
    caps.gles.featureLevel = GetRequestedDeviceLevel();
    caps.hasSRGBReadWrite = major * 10 + minor >= 32;
    GLint size = 0;
    (*s_GL).glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A zero or failed query keeps the null limits.
    if (size > 0)
        caps.maxTextureSize = caps.maxRenderTextureSize = size;
}
} // namespace

GfxDevice* CreateGLESGfxDevice(GfxDeviceRenderer renderer)
{
    // Any other renderer yields null, so device creation falls back.
    if (renderer != kGfxRendererOpenGLES20 && renderer != kGfxRendererOpenGLES3x && renderer != kGfxRendererOpenGLCore)
        return nullptr;
    GraphicsContextGL* master = GetMasterGraphicsContext();
    // The order matters. The master is fetched (and possibly made), checked, made current, and
    // only then are the entry points loaded, because InitGraphicsCapsGL queries GL.
    if (!IsMasterGraphicsContextValid() || !ActivateGraphicsContextGL(master) || !s_GL.Load())
    {
        printf_console("OpenGL: no context could be made; the OpenGL device cannot start\n");
        return nullptr;
    }
    InitGraphicsCapsGL();
    // Allocated 32-byte aligned under kMemGfxDevice; the constructor registers it as the live
    // device.
    GfxDevice* device = PLX_NEW_ALIGNED(GfxDeviceGLESStandIn, kMemGfxDevice, 32)(kMemGfxDevice, renderer);
    device->CreateDefaultVertexBuffers();
    return device;
}

void BindDefaultFramebufferGL()
{
    // Does nothing without a current context or when the entry points are incomplete.
    if (HasCurrentContext() && s_GL.Load())
        s_GL.api->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool BlitSurfaceToDefaultFramebufferGL(const RenderSurfaceBase* source, const RectInt& destination)
{
    // A surface of the null device (or any other) is no OpenGL surface: nothing to blit.
    if (source == nullptr || !IsGfxDevice() || s_LiveDevice.load() == nullptr ||
        static_cast<const GfxDevice*>(s_LiveDevice.load()) != &GetRealGfxDevice())
        return false;
    const RenderSurfaceGLStandIn* surface = static_cast<const RenderSurfaceGLStandIn*>(source);
    if (surface == nullptr || !surface->colorSurface || surface->framebuffer == 0 || !HasCurrentContext() ||
        !s_GL.Load())
        return false;
    // Blits the whole surface, scaled linearly into the destination rectangle of framebuffer 0.
    // Framebuffer 0 is bound for both reading and drawing afterwards.
    s_GL.api->glBindFramebuffer(GL_READ_FRAMEBUFFER, surface->framebuffer);
    s_GL.api->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    s_GL.api->glBlitFramebuffer(0, 0, surface->width, surface->height, destination.x, destination.y,
                         destination.x + destination.width, destination.y + destination.height, GL_COLOR_BUFFER_BIT,
                         GL_LINEAR);
    s_GL.api->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// ---- Secondary displays ---------------------------------------------------------------

DisplayManagerGLES::DisplayManagerGLES() = default;

DisplayManagerGLES::~DisplayManagerGLES()
{
    Cleanup();
}

// Index 0 and indices past the table fail. An existing output returns true and is not made again.
bool DisplayManagerGLES::ActivateDisplay(std::uint32_t index)
{
    if (index == 0 || index >= static_cast<std::uint32_t>(kMaxDisplayDevices))
        return false;
    if (m_Displays[index] != nullptr)
        return true;
    IGLWindowSystem* windowSystem = GetIGLWindowSystem();
    // Without a window system no output is made, and the call fails.
    std::unique_ptr<GLDisplayOutput> output =
        windowSystem != nullptr ? windowSystem->ActivateDisplayOutput(index) : nullptr;
    if (output == nullptr)
        return false;
    m_Displays[index] = std::move(output);
    return true;
}

GLDisplayOutput* DisplayManagerGLES::GetDisplay(std::uint32_t index) const
{
    return index < static_cast<std::uint32_t>(kMaxDisplayDevices) ? m_Displays[index].get() : nullptr;
}

// Presents the outputs in index order, skipping empty slots.
void DisplayManagerGLES::Present()
{
    for (const std::unique_ptr<GLDisplayOutput>& display : m_Displays)
        if (display != nullptr)
            display->Present();
}

// Resetting runs each output's destructor; the destructor calls this again, which is harmless
// because the slots are already empty.
void DisplayManagerGLES::Cleanup()
{
    for (std::unique_ptr<GLDisplayOutput>& display : m_Displays)
        display.reset();
}

// No-op.
void SetGraphicsBatchMode(bool) {}

// Registers the same factory for all three renderers.
void RegisterOpenGLBackEndStandIn()
{
    // Its contexts stay current on the thread that made them (the screen manager's, the
    // main thread): it cannot be driven from the render thread.
    for (GfxDeviceRenderer renderer : {kGfxRendererOpenGLES20, kGfxRendererOpenGLES3x, kGfxRendererOpenGLCore})
        RegisterGfxBackEndFactory(renderer, CreateGLESGfxDevice, false);
}
