/*
 * Keeps the process's master and main CGL contexts, makes contexts current, presents them and
 * destroys them. The master is created lazily, at most once per cleanup cycle, through the window
 * system, and serves as the fallback for the main context. Destroying the main context always
 * leaves s_Main pointing at the master. Work done off the real device thread holds the device's
 * thread ownership, through OwnershipScope or explicitly on the main thread. Destroying a context
 * first tells the GLES device to drop its records of it.
 */
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"

#include "platform/cgl/CGLContext.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/DataBufferGLES.h"
#include "runtime/gfxdevice/opengles/GLWindowSystem.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"

GfxDeviceLevelGL g_RequestedGLLevel = kGfxLevelUninitialized;

namespace
{
GraphicsContextGL* s_Master = nullptr;
// Set by the first creation attempt, so a failed attempt is not repeated until
// CleanupMasterContext clears it.
bool s_MasterTried = false;
GraphicsContextGL* s_Main = nullptr;

bool IsGLRenderer(GfxDeviceRenderer renderer)
{
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x ||
           renderer == kGfxRendererOpenGLCore;
}

// Holds the device's thread ownership while a thread other than the device's works on GL.
class OwnershipScope
{
public:
    OwnershipScope()
    {
        // Ownership is taken only when a device exists and the caller is not its real thread;
        // otherwise m_Device stays null and the destructor does nothing.
        if (IsGfxDevice() && !IsRealGfxDeviceThread())
        {
            m_Device = &GetGfxDevice();
            m_Device->AcquireThreadOwnership();
        }
    }
    ~OwnershipScope()
    {
        if (m_Device != nullptr)
            m_Device->ReleaseThreadOwnership();
    }
    OwnershipScope(const OwnershipScope&) = delete;
    OwnershipScope& operator=(const OwnershipScope&) = delete;

private:
    GfxDevice* m_Device = nullptr;
};

// The OpenGL back end when it is the real device.
GfxDeviceGLES* GetRealDeviceGLES()
{
    GfxDevice* device = GetUncheckedRealGfxDevice();
    // The static_cast is sound only because the renderer check limits it to the GL back ends; any
    // other renderer or no device gives null.
    return device != nullptr && IsGLRenderer(device->GetRenderer()) ? static_cast<GfxDeviceGLES*>(device) : nullptr;
}
} // namespace

GfxDeviceLevelGL GetRequestedDeviceLevel()
{
    // A nonzero forced level overrides the requested one.
    return g_ForcedGLLevel != 0 ? static_cast<GfxDeviceLevelGL>(g_ForcedGLLevel) : g_RequestedGLLevel;
}

GraphicsContextGL* GetMasterGraphicsContext()
{
    if (s_Master == nullptr && !s_MasterTried)
    {
        s_MasterTried = true;
        // s_Master changes only through AssignMasterGraphicsContextGL, so null is returned when
        // the window system assigned nothing, and later calls do not try again.
        if (IGLWindowSystem* windowSystem = GetIGLWindowSystem())
            windowSystem->MakeMasterContext(GetRequestedDeviceLevel());
    }
    return s_Master;
}

bool IsMasterGraphicsContextValid()
{
    return s_Master != nullptr && s_Master->IsValid();
}

void AssignMasterGraphicsContextGL(GraphicsContextGL* context)
{
    s_Master = context;
}

GraphicsContextGL* GetMainGraphicsContext()
{
    return s_Main;
}

void SetMainGraphicsContext(GraphicsContextGL* context)
{
    s_Main = context;
}

bool ActivateGraphicsContextGL(const GraphicsContextGL& context, int flags)
{
    // Pending commands of the outgoing context are flushed before the switch unless
    // kGLActivateNoFlush is set. There is nothing to flush when no context is current or gGL is
    // absent.
    if ((flags & kGLActivateNoFlush) == 0 && CGLGetCurrentContext() != nullptr && gGL != nullptr)
        gGL->Submit(gl::kSubmitFlush);
    // A failed switch is only logged, and the function still returns true.
    if (!CGLSetCurrentContext(context.context))
        printf_console("GLContext: CGLSetCurrentContext() failed: %s\n", CGLErrorString(CGLGetLastError()));
    return true;
}

bool ActivateGraphicsContext(GraphicsContextGL* context, bool skipDevice, int flags)
{
    if (context == nullptr)
        return true;
    const bool mainThread = Thread::CurrentThreadIsMainThread();
    if (mainThread && IsGfxDevice())
    {
        GfxDevice& device = GetGfxDevice();
        device.AcquireThreadOwnership();
        ActivateGraphicsContextGL(*context, flags);
        device.ReleaseThreadOwnership();
    }
    else
        ActivateGraphicsContextGL(*context, flags);

    if (!skipDevice)
    {
        // On the main thread the unchecked device is told; on other threads the real device is.
        // Only GL renderers receive the context.
        GfxDevice* device = mainThread ? GetUncheckedGfxDevice() : GetUncheckedRealGfxDevice();
        if (device != nullptr && IsGLRenderer(device->GetRenderer()))
            device->SetActiveContext(context);
    }
    return true;
}

bool PresentContextGL(GraphicsContextGL* context)
{
    OwnershipScope ownership;
    if (context == nullptr || !context->IsValid())
        return false;
    if (IGLWindowSystem* windowSystem = GetIGLWindowSystem())
        windowSystem->PreBlit();
    // The default framebuffer is bound only if this context is current, since the binding applies
    // to the current context.
    if (gGL != nullptr && CGLGetCurrentContext() == context->context)
        gGL->BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle());
    const bool flushed = CGLFlushDrawable(context->context);
    // The frame advances even when the flush fails; the flush result is what is returned.
    GfxDeviceAdvanceFrameGLES();
    return flushed;
}

void DestroyContextGL(GraphicsContextGL*& context, bool)
{
    if (context != nullptr && context == GetMasterGraphicsContext())
        ErrorString("GetMasterGraphicsContext() == contextHandle");
    if (context == nullptr)
        return;
    OwnershipScope ownership;
    // The main context falls back to the master so s_Main never dangles.
    if (context == s_Main)
        s_Main = s_Master;
    // The device's records of the context (its framebuffer objects and vertex array die with
    // it): a later context may be given the same handle.
    if (GfxDeviceGLES* device = GetRealDeviceGLES())
        device->ReleaseContext(reinterpret_cast<gl::ContextHandle>(context->context));
    std::string error;
    if (!CGLDestroyContext(context->context, error))
        printf_console("CGLDestroyContext failed: %s!\n", error.c_str());
    if (context == s_Master)
        s_Master = nullptr;
    delete context;
    context = nullptr;
}

void DestroyMainContextGL()
{
    OwnershipScope ownership;
    GraphicsContextGL* master = GetMasterGraphicsContext();
    // Nothing is done when main is already the master, including when both are null.
    if (s_Main == master)
        return;
    if (s_Main != nullptr)
    {
        // Finishing before the switch lets the GPU complete the main context's work. Activating
        // the master then keeps a valid context current while main is destroyed.
        if (gGL != nullptr && GetRealDeviceGLES() != nullptr && CGLGetCurrentContext() != nullptr)
            gGL->Submit(gl::kSubmitFinish);
        if (master != nullptr)
            ActivateGraphicsContext(master, false, 2);
        // A local copy is used because DestroyContextGL nulls the pointer it is given.
        GraphicsContextGL* main = s_Main;
        DestroyContextGL(main);
    }
    s_Main = master;
}

void CleanupMasterContext()
{
    if (s_Master == nullptr)
    {
        // With no master, only the retry flag is reset so the next GetMasterGraphicsContext tries
        // again.
        s_MasterTried = false;
        return;
    }
    OwnershipScope ownership;
    // Main is cleared rather than left pointing at the deleted master.
    if (s_Main == s_Master)
        s_Main = nullptr;
    if (IGLWindowSystem* windowSystem = GetIGLWindowSystem())
        windowSystem->CleanupMasterContext(s_Master);
    delete s_Master;
    s_Master = nullptr;
    s_MasterTried = false;
}
