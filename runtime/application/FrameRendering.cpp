/*
 * Draws a frame display by display and later hands the back buffer to the device. PlayerRender
 * tries once to recover a lost device and renders the offscreen cameras. For each active display
 * it then draws the cameras, the canvas overlays and the overlays that skip sRGB conversion,
 * drawing those overlays a second time for the right eye in stereo. It then closes the geometry
 * job frame and sets the frame-to-present flag, which PresentFrame clears. The canvas and GUI
 * helpers call optional slots of gPlayerLoopCallbacks.
 */
#include "runtime/application/FrameRendering.h"

#include "runtime/application/IDisplays.h"
#include "runtime/application/PlayerLoop.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/camera/SoftwareCursor.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"

namespace
{
// A null slot is skipped, so a step that was never filled costs nothing.
template <typename Function> void CallSlot(Function function)
{
    if (function != nullptr)
        function();
}

template <typename Function> void CallDisplaySlot(Function function, int display)
{
    if (function != nullptr)
        function(display);
}

// The GUI, splash screen and cursor draw without sRGB conversion.
void DrawOverlays(GfxDevice& device, int display)
{
    // The caller's sRGB write state is saved and put back afterwards, so the overlay pass does not
    // leak its setting into later drawing.
    const bool sRGB = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    PlayerRenderPlenxGUI(display);
    DrawSplashScreen();
    Cursors::RenderSoftwareCursor(display);
    device.SetSRGBWrite(sRGB);
}
} // namespace

void PlayerRenderCanvasOverlays(int display)
{
    CallDisplaySlot(gPlayerLoopCallbacks.UIEventsCanvasManagerRenderOverlays, display);
}

void PlayerRenderPlenxGUI(int display)
{
    CallDisplaySlot(gPlayerLoopCallbacks.UIEventsIMGUIRenderOverlays, display);
}

void PlayerUpdateCanvases()
{
    CallSlot(gPlayerLoopCallbacks.UIEventsAlignCanvasRectTransformWithCamera);
    CallSlot(gPlayerLoopCallbacks.UIEventsWillRenderCanvases);
}

void PlayerEmitCanvasGeometry()
{
    CallSlot(gPlayerLoopCallbacks.UIEventsCanvasManagerEmitOffScreenGeometry);
    CallSlot(gPlayerLoopCallbacks.UIEventsCanvasmanagerEmitOnScreenGeometry);
}

void PlayerRender(bool)
{
    GfxDevice& device = GetGfxDevice();
    // One recovery attempt per frame: a device that claims to recover but stays lost must not
    // hold the frame forever; the next frame tries again.
    if (!device.IsValidState() && (!device.HandleInvalidState() || !device.IsValidState()))
    {
        DebugStringToFile("Skipped rendering frame because GfxDevice is in invalid state (device lost)", 0, "", 805,
                          kLogFlagLog);
        return;
    }

    RenderOffscreenCameras();

    // The active render texture is cleared here and again after the display loop, so both ends of
    // the on-screen drawing start from the same target.
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    // A frame is begun only when none is open; PresentAfterDraw in the player loop ends it.
    if (!device.IsInsideFrame())
        device.BeginFrame();

    ScreenManager* screen = GetScreenManagerPtr();
    // Example: with three displays reported and display 1 inactive, the loop draws displays 0 and
    // 2; with no displays interface installed, it draws only display 0.
    IDisplays* displays = GetIDisplays();
    // The count is read again after each display: drawing may activate another one. Display 0,
    // the main one, is drawn even when no screen is reported (batch mode).
    for (int display = 0; display == 0 || (displays != nullptr && display < displays->GetDisplayCount()); ++display)
    {
        // The main display is always active.
        if (display != 0 && (displays == nullptr || !displays->IsDisplayActive(display)))
            continue;
        if (screen != nullptr)
            screen->SetupDisplay(display);
        device.SetDisplayTarget(static_cast<std::uint32_t>(display));
        RenderCameras(display);
        PlayerRenderCanvasOverlays(display);
        DrawOverlays(device, display);
        // In stereo the overlays are drawn again for the right eye, and the target is set back to
        // the left eye before the next display.
        if (screen != nullptr && screen->IsStereoscopic())
        {
            device.SetStereoTarget(kStereoscopicEyeRight);
            DrawOverlays(device, display);
            device.SetStereoTarget(kStereoscopicEyeLeft);
        }
    }

    // The dynamic vertex buffers are swapped, and completed fences cleared, only when the device
    // syncs its jobs at frame end.
    device.EndGeometryJobFrame();
    if (device.ShouldJobsSyncAtEndOfFrame())
    {
        device.SwapDynamicVBOBuffers(DynamicVBO::NextFrame());
        if (GPUFencePool::s_FencePool != nullptr)
            GPUFencePool::ClearCompletedFencesInternal();
    }

    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    // Marks the drawn frame as waiting; the before-update present step presents only while this is
    // set.
    SetHasFrameToPresent(true);
    // Leaves the screen manager set up for the main display after any other display was drawn.
    if (screen != nullptr)
        screen->SetupDisplay(0);
}

void PresentFrame()
{
    // When the VR device skips presenting to the main screen, the frame-to-present flag stays set.
    if (IVRDevice* vr = GetIVRDevice())
        if (vr->GetSkipPresentToMainScreen())
            return;
    ShaderChannelMask channels = kShaderChannelMaskAll;
    // Devices that present through a blit draw with only the blit material's channels; all others
    // get every channel.
    if (GetGraphicsCaps().presentNeedsBlit)
        channels = ScreenManagerSetBlitMaterial();
    GfxDevice& device = GetGfxDevice();
    device.SetInvertProjectionMatrix(false);
    device.PresentFrame(channels);
    SetHasFrameToPresent(false);
}

std::uint32_t ScreenManagerSetBlitMaterial()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->SetBlitMaterial() ? screen->GetBlitChannels() : kShaderChannelMaskAll;
}
