// Read-back through the client: the pixels exist only once the render thread has run what
// was queued before, so a screenshot and an image read-back wait for its answer (the caller's
// memory stays valid because it waits); a grab moves pixels between GPU surfaces and does not.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>


bool GfxDeviceClient::CaptureScreenshot(int left, int bottom, int width, int height, std::uint8_t* rgba32)
{
    if (RepliesDirectly())
        return m_RealDevice->CaptureScreenshot(left, bottom, width, height, rgba32);
    if (!CanWaitForReply("CaptureScreenshot"))
        return false;
    bool result = false;
    ReplyScope scope(*this);
    WriteCommand(kGfxCmd_CaptureScreenshot);
    const ScreenshotArguments arguments{left, bottom, width, height, rgba32, &result};
    gfxstream::WriteRecord8(*m_CommandQueue, arguments);
    SubmitCommands();
    WaitForSignal();
    return result;
}

bool GfxDeviceClient::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                                    int destY)
{
    if (RepliesDirectly())
        return m_RealDevice->ReadbackImage(image, left, bottom, width, height, destX, destY);
    if (!CanWaitForReply("ReadbackImage"))
        return false;
    bool result = false;
    ReplyScope scope(*this);
    WriteCommand(kGfxCmd_ReadbackImage);
    const ReadbackArguments arguments{&image, left, bottom, width, height, destX, destY, &result};
    gfxstream::WriteRecord8(*m_CommandQueue, arguments);
    SubmitCommands();
    WaitForSignal();
    return result;
}

void GfxDeviceClient::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y,
                                            int width, int height)
{
    if (!m_Serialize)
    {
        m_RealDevice->GrabIntoRenderTexture(RenderSurfaceHandle(InnerOf(color.object)),
                                            RenderSurfaceHandle(InnerOf(depth.object)), x, y, width, height);
        return;
    }
    WriteCommand(kGfxCmd_GrabIntoRenderTexture);
    const GrabArguments arguments{color.object, depth.object, x, y, width, height};
    gfxstream::WriteRecord8(*m_CommandQueue, arguments);
    SubmitCommands();
}
