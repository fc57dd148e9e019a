/*
 * Moves the CGL context between threads through a single atomic slot. Release parks the releasing
 * thread's current context there, and Acquire takes it out and makes it current.
 */
#include "runtime/gfxdevice/opengles/ContextGLES.h"

#include "platform/cgl/CGLContext.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"
#include "runtime/logging/LogAssert.h"

#include <atomic>

namespace
{
// The context the last Release took off its thread; the next Acquire makes it current.
std::atomic<CGLContext*> s_HandedOver{nullptr};

// Only these two modes drive the device from another thread; in every other mode Acquire and
// Release do nothing.
bool RenderThreadUsed()
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    return mode == kGfxThreadingModeThreaded || mode == kGfxThreadingModeLegacyJobs;
}
} // namespace

bool ContextGLES::IsValid()
{
    return IsMasterGraphicsContextValid();
}

bool ContextGLES::HandleInvalidState(bool* recreated)
{
    if (recreated != nullptr)
        *recreated = false;
    return true;
}

bool ContextGLES::Acquire()
{
    if (!RenderThreadUsed())
        return true;
    // The exchange empties the slot, so each hand-over is consumed by exactly one Acquire.
    CGLContext* context = s_HandedOver.exchange(nullptr);
    if (context == nullptr)
    {
        GraphicsContextGL* main = GetMainGraphicsContext();
        context = main != nullptr ? main->context : nullptr;
    }
    // Already current needs no switch; no context at all reports failure.
    if (context == nullptr || CGLGetCurrentContext() == context)
        return context != nullptr;
    if (!CGLSetCurrentContext(context))
    {
        printf_console("GLContext: CGLSetCurrentContext() failed: %s\n", CGLErrorString(CGLGetLastError()));
        return false;
    }
    return true;
}

void ContextGLES::Release()
{
    if (!RenderThreadUsed())
        return;
    // Nothing current hands nothing over: the next Acquire falls back to the main context.
    CGLContext* current = CGLGetCurrentContext();
    // Stored even when null, which clears any stale hand-over so that the next Acquire uses the
    // main context.
    s_HandedOver.store(current);
    if (current != nullptr)
        CGLSetCurrentContext(nullptr);
}

void ContextGLES::Present()
{
    PresentContextGL(GetMainGraphicsContext());
}
