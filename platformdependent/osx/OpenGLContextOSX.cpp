/*
 * Builds the system's pixel-format attribute lists and creates the shell's OpenGL contexts. The
 * master context gets fixed 8-bit colour, 24-bit depth, no stencil and double buffering. Window
 * contexts are created sharing with the master and start with swap interval zero; SetSyncToVBL
 * later limits the requested interval by the capabilities and the VR device. Clean-up flushes,
 * leaves no context current and destroys the system context. A window-system object hands these
 * functions and the display manager to the OpenGL back end once InstallShellGLWindowSystem
 * registers it.
 */
#include "platformdependent/osx/OpenGLContextOSX.h"

#include "platform/cgl/CGLContext.h"
#include "platformdependent/osx/DeviceThreadOwnership.h"
#include "platformdependent/osx/DisplayManager.h"
#include "platformdependent/osx/GfxDisplayGLES.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/GLWindowSystem.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"

#include <GL/gl.h>

#include <string>

namespace
{
void ReportFailure(const char* message, const std::string& systemError)
{
    ErrorString(message);
    printf_console("%s\n", systemError.c_str());
}
} // namespace

void GeneratePixelAttributes(int colorBits, int depthBits, int stencilBits, PixelAttributes& attrs,
                             GfxDeviceLevelGL, bool doubleBuffer, bool displayMask)
{
    DeviceThreadOwnership ownership;
    // The list is rebuilt from empty, so a reused array carries no earlier attributes.
    attrs.clear();
    attrs.push_back(kCGLPFAOpenGLProfile);
    // The 3.2 core profile is requested whatever the level argument says; that argument is unnamed
    // and unused here.
    attrs.push_back(kCGLOGLPVersion_3_2_Core);
    if (displayMask)
    {
        // One bit per display, the main display's bit when the screen manager names none.
        std::uint32_t displayID = 0;
        if (ScreenManagerOSX* screen = dynamic_cast<ScreenManagerOSX*>(GetScreenManagerPtr()))
            displayID = screen->GetDisplayID();
        // Stays 0 when no display matches, so the mask then selects display 0; when several match,
        // the last one wins. For example, a matching display at index 2 gives the mask 1 << 2 = 4.
        int index = 0;
        for (int i = 0; i < PlenxDisplayManager_DisplayCount(); ++i)
            if (PlenxDisplayManager_GetDisplayDeviceAt(i)->displayID == displayID)
                index = i;
        attrs.push_back(kCGLPFADisplayMask);
        attrs.push_back(static_cast<std::int32_t>(1u << index));
    }
    attrs.push_back(kCGLPFAColorSize);
    attrs.push_back(colorBits);
    if (depthBits != 0)
    {
        attrs.push_back(kCGLPFADepthSize);
        attrs.push_back(depthBits);
    }
    if (stencilBits != 0)
    {
        attrs.push_back(kCGLPFAStencilSize);
        attrs.push_back(stencilBits);
    }
    if (doubleBuffer)
        attrs.push_back(kCGLPFADoubleBuffer);
    // The software renderer is requested by its ID. Otherwise NoRecovery tells the system not to
    // fall back to a software renderer.
    if (g_ForceGLRefDevice)
    {
        attrs.push_back(kCGLPFARendererID);
        attrs.push_back(kCGLRendererGenericFloatID);
    }
    else
        attrs.push_back(kCGLPFANoRecovery);
    // A zero ends the list, and the pixel-format chooser reads up to it.
    attrs.push_back(0);
}

void MakeMasterGLContext(GfxDeviceLevelGL level)
{
    PixelAttributes attrs;
    GeneratePixelAttributes(8, 24, 0, attrs, level, true, false);
    std::string error;
    // The array's data is passed as it stands, so the terminating zero must already be in it.
    CGLPixelFormat* format = CGLChoosePixelFormat(attrs.data(), error);
    if (format == nullptr)
    {
        ReportFailure("Unable to create OpenGL context format.", error);
        return;
    }
    CGLContext* context = CGLCreateContext(format, nullptr, error);
    // The format is released on both paths, before the context result is checked.
    CGLDestroyPixelFormat(format);
    if (context == nullptr)
    {
        ReportFailure("Unable to create OpenGL context.", error);
        return;
    }
    GraphicsContextGL* record = new GraphicsContextGL;
    record->context = context;
    AssignMasterGraphicsContextGL(record);
}

GraphicsContextGL MakeNewContextGL(GfxDeviceLevelGL level, int, int, int displayMask, bool doubleBuffer, bool lowColor,
                                   DepthBufferFormat depth)
{
    DeviceThreadOwnership ownership;
    int colorBits = 32;
    int depthBits = 0;
    int stencilBits = 0;
    // For example, lowColor gives 16-bit colour and 16-bit depth with no stencil, whatever depth
    // asks. kDepthFormatNone gives 32/0/0, the 16-bit format gives 32/16/0, and any other format
    // gives 24-bit depth with 8-bit stencil.
    if (lowColor)
    {
        colorBits = 16;
        depthBits = 16;
    }
    else if (depth == kDepthFormatNone)
        depthBits = 0;
    else if (depth == kDepthFormatMin16bits_NoStencil)
        depthBits = 16;
    else
    {
        depthBits = 24;
        stencilBits = 8;
    }
    PixelAttributes attrs;
    GeneratePixelAttributes(colorBits, depthBits, stencilBits, attrs, level, doubleBuffer, displayMask != 0);
    std::string error;
    CGLPixelFormat* format = CGLChoosePixelFormat(attrs.data(), error);
    if (format == nullptr)
    {
        ReportFailure("Unable to create OpenGL context format.", error);
        return GraphicsContextGL();
    }
    // Asking for the master creates it on first use. If that failed, the record's null context is
    // passed, so the new context shares with nothing.
    GraphicsContextGL* master = GetMasterGraphicsContext();
    CGLContext* context = CGLCreateContext(format, master != nullptr ? master->context : nullptr, error);
    CGLDestroyPixelFormat(format);
    if (context == nullptr)
    {
        ReportFailure("Unable to create OpenGL context.", error);
        return GraphicsContextGL();
    }
    GraphicsContextGL record;
    record.context = context;
    // The swap interval starts at zero; SetSyncToVBL applies the configured interval later.
    CGLSetSwapInterval(context, 0);
    return record;
}

GraphicsContextGL* MakeNewContext(GfxDeviceLevelGL level, int width, int height, int displayMask, bool doubleBuffer,
                                  DepthBufferFormat depth)
{
    GraphicsContextGL record = MakeNewContextGL(level, width, height, displayMask, doubleBuffer, false, depth);
    if (!record.IsValid())
        return nullptr;
    return new GraphicsContextGL(record);
}

void SetSyncToVBL(GraphicsContextGL* context, int interval)
{
    if (context == nullptr || !context->IsValid())
        return;
    DeviceThreadOwnership ownership;
    const int maximum = GetGraphicsCaps().maxVSyncInterval;
    // For example, interval 4 with maxVSyncInterval 2 gives 2. A negative interval is raised to 0
    // at the call below, and a VR device that disables vsync forces 0.
    int swap = interval < maximum ? interval : maximum;
    if (IVRDevice* vr = GetIVRDevice())
        if (vr->GetDisableVSync())
            swap = 0;
    CGLSetSwapInterval(context->context, swap < 0 ? 0 : swap);
}

void CleanupMasterContextOSX(GraphicsContextGL* context)
{
    if (context == nullptr || !context->IsValid())
        return;
    // glFlush needs a current context, so it runs only when one exists. Nothing is left current
    // before the destroy.
    if (CGLGetCurrentContext() != nullptr)
        glFlush();
    CGLSetCurrentContext(nullptr);
    std::string error;
    if (!CGLDestroyContext(context->context, error))
        printf_console("CGLDestroyContext failed: %s!\n", error.c_str());
    // Cleared even when destruction failed, so the record reads as invalid afterwards.
    context->context = nullptr;
}

void CleanupGraphicsContextsGL()
{
    int (*selected)() = GetGfxDeviceShellHooks().getSelectedRenderingAPI;
    // With no hook installed, the null renderer is assumed, and clean-up is skipped.
    const int renderer = selected != nullptr ? selected() : kGfxRendererNull;
    if (renderer != kGfxRendererOpenGLCore || !IsMasterGraphicsContextValid())
        return;
    DestroyMainContextGL();
    CleanupMasterContext();
}

namespace
{
// The OpenGL back end's view of the shell's contexts and windows.
class ShellGLWindowSystem : public IGLWindowSystem
{
public:
    void MakeMasterContext(GfxDeviceLevelGL level) override { MakeMasterGLContext(level); }
    void CleanupMasterContext(GraphicsContextGL* context) override { CleanupMasterContextOSX(context); }
    int GetDisplayCount() override { return PlenxDisplayManager_DisplayCount(); }
    std::unique_ptr<GLDisplayOutput> ActivateDisplayOutput(std::uint32_t index) override
    {
        DisplayDevice* display = PlenxDisplayManager_GetDisplayDeviceAt(static_cast<int>(index));
        // The main display and unavailable displays get no output; the caller sees null for them,
        // just as for a failed activation.
        if (display == nullptr || display->isMain || !display->available)
            return nullptr;
        auto output = std::make_unique<GfxDisplayGLES>();
        if (!output->Activate(display, index))
            return nullptr;
        return output;
    }
    void PreBlit() override
    {
        if (ScreenManagerOSXStandalone* screen = dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr()))
            screen->PreBlit();
    }
};

ShellGLWindowSystem s_ShellGLWindowSystem;
} // namespace

void InstallShellGLWindowSystem()
{
    SetIGLWindowSystem(&s_ShellGLWindowSystem);
}
