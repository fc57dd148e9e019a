// The render thread's side of the plug-in events: each callback runs here, between the
// commands written around it. Copied data is handed over in place and stays valid until the
// callback returns; the records of blits and texture updates are copies the device and the
// plug-in may change.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/plugininterface/RenderingExtensions.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

bool GfxDeviceWorker::RunPluginCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_InsertCustomMarker:
        device.InsertCustomMarker(gfxstream::Read<std::int32_t>(stream));
        break;
    case kGfxCmd_InsertCustomMarkerCallback:
    {
        GfxCustomMarkerCallback* callback = gfxstream::Read<GfxCustomMarkerCallback*>(stream);
        const std::int32_t eventID = gfxstream::Read<std::int32_t>(stream);
        device.InsertCustomMarkerCallback(callback, eventID);
        break;
    }
    case kGfxCmd_InsertCustomMarkerCallbackAndData:
    {
        GfxCustomMarkerDataCallback* callback = gfxstream::Read<GfxCustomMarkerDataCallback*>(stream);
        const std::int32_t eventID = gfxstream::Read<std::int32_t>(stream);
        const std::uint64_t size = gfxstream::Read<std::uint64_t>(stream);
        if (size == 0)
        {
            device.InsertCustomMarkerCallbackAndData(callback, eventID, gfxstream::Read<void*>(stream), 0);
            break;
        }
        const void* copy = gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(size), false);
        device.InsertCustomMarkerCallbackAndData(callback, eventID, const_cast<void*>(copy), 0);
        gfxstream::ReadBufferDataComplete(stream, m_Scratch);
        break;
    }
    case kGfxCmd_InsertCustomBlitCallbackAndData:
    {
        // The record names its destination by value, so the copy goes to the device as it came.
        GfxCustomMarkerDataCallback* callback = gfxstream::Read<GfxCustomMarkerDataCallback*>(stream);
        PlenxRenderingExtCustomBlitParams params;
        gfxstream::ReadRecord8(stream, params);
        device.InsertCustomBlitCallbackAndData(callback, params);
        break;
    }
    case kGfxCmd_InsertPluginTextureUpdateCallback:
    {
        GfxCustomMarkerDataCallback* callback = gfxstream::Read<GfxCustomMarkerDataCallback*>(stream);
        PlenxRenderingExtTextureUpdateParams params;
        gfxstream::ReadRecord8(stream, params);
        device.InsertPluginTextureUpdateCallback(callback, params);
        break;
    }
    default:
        break;
    }
    return false;
}
