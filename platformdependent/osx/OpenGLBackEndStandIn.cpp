/*
 * Keeps the back end's context state in file-level variables: the master context, made lazily by
 * GetMasterGraphicsContext, the main window context, and the largest swap interval. Activation,
 * presenting and clean-up all work on these records. CleanupGraphicsContextsGL destroys the main
 * context before the master and resets the tried flag, so a later call can make the master again.
 */
#include "platformdependent/osx/OpenGLBackEndStandIn.h"

#include "platform/cgl/CGLContext.h"
#include "platformdependent/osx/OpenGLContextOSX.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"

#include <string>

namespace
{
GraphicsContextGL s_Master;
// Set before the attempt, so a failed creation is not retried on every call; only clean-up resets
// it.
bool s_MasterTried = false;
GraphicsContextGL* s_Main = nullptr;
int s_MaxSwapInterval = 1;
} // namespace

GraphicsContextGL* GetMasterGraphicsContext()
{
    if (!s_Master.IsValid() && !s_MasterTried)
    {
        s_MasterTried = true;
        MakeMasterGLContext(GetRequestedDeviceLevel());
    }
    // The returned pointer is never null, but the record it points to may be invalid.
    return &s_Master;
}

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

bool ActivateGraphicsContextGL(GraphicsContextGL* context)
{
    return context != nullptr && CGLSetCurrentContext(context->context);
}

bool ActivateGraphicsContext(GraphicsContextGL* context)
{
    return ActivateGraphicsContextGL(context);
}

void DestroyMainContextGL()
{
    if (s_Main == nullptr)
        return;
    std::string error;
    if (!CGLDestroyContext(s_Main->context, error))
        printf_console("CGLDestroyContext failed: %s!\n", error.c_str());
    // The main record is a heap object freed here; clearing the pointer makes a second call return
    // at once.
    delete s_Main;
    s_Main = nullptr;
}

bool PresentContextGL(GraphicsContextGL* context)
{
    if (context == nullptr || !context->IsValid())
        return false;
    // The blit runs only under the standalone screen manager; with any other manager the call goes
    // straight to the swap.
    if (ScreenManagerOSXStandalone* screen = dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr()))
        screen->PreBlit();
    return CGLFlushDrawable(context->context);
}

void CleanupGraphicsContextsGL()
{
    // The null device (batch mode, no graphics) made no context: there is nothing to flush
    // and no GL to call.
    if (g_Renderer != kGfxRendererOpenGLCore || !s_Master.IsValid())
    {
        s_MasterTried = false;
        return;
    }
    DestroyMainContextGL();
    CleanupMasterContextOSX(&s_Master);
    s_Master = GraphicsContextGL();
    s_MasterTried = false;
}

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
    return kGfxLevelCore32;
}
