// Plug-in events through the client: each event takes its place in the command stream, so a
// plug-in's callback runs on the thread that owns the real device after every command
// written before it. Data handed with a size is copied at call time, so the caller may
// reuse its buffer at once; data handed without one is the caller's to keep alive.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/ClientDeviceRenderSurface.h"
#include "runtime/plugininterface/RenderingExtensions.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

void GfxDeviceClient::InsertCustomMarker(int eventID)
{
    if (!m_Serialize)
    {
        m_RealDevice->InsertCustomMarker(eventID);
        return;
    }
    WriteCommand(kGfxCmd_InsertCustomMarker);
    WriteValue<std::int32_t>(eventID);
}

void GfxDeviceClient::InsertCustomMarkerCallback(GfxCustomMarkerCallback* callback, int eventID)
{
    if (!m_Serialize)
    {
        m_RealDevice->InsertCustomMarkerCallback(callback, eventID);
        return;
    }
    WriteCommand(kGfxCmd_InsertCustomMarkerCallback);
    WriteValue<GfxCustomMarkerCallback*>(callback);
    WriteValue<std::int32_t>(eventID);
}

void GfxDeviceClient::InsertCustomMarkerCallbackAndData(GfxCustomMarkerDataCallback* callback, int eventID,
                                                        void* data, std::size_t dataSize)
{
    // The real device is never handed a size: the data it gets is the caller's or the copy.
    if (!m_Serialize)
    {
        m_RealDevice->InsertCustomMarkerCallbackAndData(callback, eventID, data, 0);
        return;
    }
    if (!CheckBulkDataSize("InsertCustomMarkerCallbackAndData", dataSize))
        return;
    if (dataSize != 0 && data == nullptr)
    {
        ErrorString("GfxDevice: InsertCustomMarkerCallbackAndData got a size without data; call refused");
        return;
    }
    WriteCommand(kGfxCmd_InsertCustomMarkerCallbackAndData);
    WriteValue<GfxCustomMarkerDataCallback*>(callback);
    WriteValue<std::int32_t>(eventID);
    WriteValue<std::uint64_t>(dataSize);
    if (dataSize != 0)
        WriteBufferData(data, dataSize, false);
    else
        WriteValue<const void*>(data);
    SubmitCommands();
}

void GfxDeviceClient::InsertCustomBlitCallbackAndData(GfxCustomMarkerDataCallback* callback,
                                                      PlenxRenderingExtCustomBlitParams& params)
{
    if (!m_Serialize)
    {
        m_RealDevice->InsertCustomBlitCallbackAndData(callback, params);
        return;
    }
    WriteCommand(kGfxCmd_InsertCustomBlitCallbackAndData);
    WriteValue<GfxCustomMarkerDataCallback*>(callback);
    gfxstream::WriteRecord8(*m_CommandQueue, params);
    SubmitCommands();
}

void GfxDeviceClient::InsertPluginTextureUpdateCallback(GfxCustomMarkerDataCallback* callback,
                                                        PlenxRenderingExtTextureUpdateParams& params)
{
    if (!m_Serialize)
    {
        m_RealDevice->InsertPluginTextureUpdateCallback(callback, params);
        return;
    }
    // The device and the plug-in fill in the copy; the caller's record keeps its values.
    WriteCommand(kGfxCmd_InsertPluginTextureUpdateCallback);
    WriteValue<GfxCustomMarkerDataCallback*>(callback);
    gfxstream::WriteRecord8(*m_CommandQueue, params);
    SubmitCommands();
}

void* GfxDeviceClient::GetNativeRenderSurfacePointer(RenderSurfaceBase* surface)
{
    // The record's real surface: no command and no hand-over.
    return InnerOf(surface);
}
