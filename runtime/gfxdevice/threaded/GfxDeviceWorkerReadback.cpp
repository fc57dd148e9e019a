// The render thread's side of read-back: it answers a screenshot or an image read-back into
// the waiting caller's memory, then signals; a grab needs no answer.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/ClientDeviceRenderSurface.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

// Screenshot and image read-back write their result through the caller's pointer and then call
// Signal for the waiting caller. A grab writes nothing back and does not signal.
bool GfxDeviceWorker::RunReadbackCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_CaptureScreenshot:
    {
        ScreenshotArguments a;
        gfxstream::ReadRecord8(stream, a);
        *a.result = device.CaptureScreenshot(a.left, a.bottom, a.width, a.height, a.destination);
        // Signal comes after the result is stored, so the waiting caller reads a complete value.
        Signal();
        break;
    }
    case kGfxCmd_ReadbackImage:
    {
        ReadbackArguments a;
        gfxstream::ReadRecord8(stream, a);
        *a.result = device.ReadbackImage(*a.image, a.left, a.bottom, a.width, a.height, a.destX, a.destY);
        // Signal comes after the read-back result is stored, in the same order as for the
        // screenshot.
        Signal();
        break;
    }
    case kGfxCmd_GrabIntoRenderTexture:
    {
        GrabArguments a;
        gfxstream::ReadRecord8(stream, a);
        // The grab's color and depth records are swapped for their real surfaces before the device
        // sees them.
        device.GrabIntoRenderTexture(RenderSurfaceHandle(InnerOf(a.color)), RenderSurfaceHandle(InnerOf(a.depth)),
                                     a.x, a.y, a.width, a.height);
        break;
    }
    default:
        break;
    }
    return false;
}
