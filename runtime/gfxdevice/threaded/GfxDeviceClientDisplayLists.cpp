// Immediate mode and display lists on the client: the immediate calls are forwarded one by
// one (the real device collects and draws the vertices); a recording collects the commands
// written between BeginRecording and EndRecording, with the patches of the shader values,
// into a ThreadedDisplayList.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/threaded/ThreadedDisplayList.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <algorithm>

namespace
{
struct ThreeFloats
{
    float x, y, z;
};
struct FourFloats
{
    float x, y, z, w;
};
struct UnitAndThreeFloats
{
    std::int32_t unit;
    float x, y, z;
};
} // namespace

// ---- Immediate mode ---------------------------------------------------------------------

void GfxDeviceClient::ImmediateVertex(float x, float y, float z)
{
    if (!m_Serialize)
    {
        m_RealDevice->ImmediateVertex(x, y, z);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateVertex);
    WriteRecord(ThreeFloats{x, y, z});
    SubmitCommands();
}

void GfxDeviceClient::ImmediateNormal(float x, float y, float z)
{
    if (!m_Serialize)
    {
        m_RealDevice->ImmediateNormal(x, y, z);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateNormal);
    WriteRecord(ThreeFloats{x, y, z});
}

void GfxDeviceClient::ImmediateColor(float r, float g, float b, float a)
{
    if (!m_Serialize)
    {
        m_RealDevice->ImmediateColor(r, g, b, a);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateColor);
    WriteRecord(FourFloats{r, g, b, a});
}

void GfxDeviceClient::ImmediateTexCoordAll(float x, float y, float z)
{
    if (!m_Serialize)
    {
        m_RealDevice->ImmediateTexCoordAll(x, y, z);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateTexCoordAll);
    WriteRecord(ThreeFloats{x, y, z});
}

void GfxDeviceClient::ImmediateTexCoord(int unit, float x, float y, float z)
{
    if (!m_Serialize)
    {
        m_RealDevice->ImmediateTexCoord(unit, x, y, z);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateTexCoord);
    WriteRecord(UnitAndThreeFloats{unit, x, y, z});
}

void GfxDeviceClient::ImmediateBegin(GfxPrimitiveType type, ShaderChannelMask channels)
{
    if (!m_Serialize)
    {
        m_RealDevice->ImmediateBegin(type, channels);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateBegin);
    WriteValue<std::int32_t>(type);
    WriteValue<std::uint32_t>(channels);
    SubmitCommands();
}

void GfxDeviceClient::ImmediateEnd()
{
    BeforeDrawCall();
    if (!m_Serialize)
    {
        m_RealDevice->ImmediateEnd();
        return;
    }
    WriteCommand(kGfxCmd_ImmediateEnd);
    SubmitCommands();
}

// ---- Display lists ----------------------------------------------------------------------

bool GfxDeviceClient::BeginRecording()
{
    if (m_RecordingDepth > 0)
    {
        AssertString("GfxDevice: BeginRecording while a display list is being recorded");
        return false;
    }
    ++m_RecordingDepth;
    SetRecordingDisplayList(true);
    DisplayListContext& recording = m_RecordingContext;
    std::copy(std::begin(m_CurrentContext->shaderActive), std::end(m_CurrentContext->shaderActive),
              std::begin(recording.shaderActive));
    recording.shadersSet = false;
    recording.stencilRef = 0;
    m_CurrentContext = &recording;
    m_CommandQueue = m_RecordingStream;
    // Even without a render thread every serialized operation is written into the recording.
    m_SerializeBeforeRecording = m_Serialize;
    m_Serialize = true;
    return true;
}

bool GfxDeviceClient::EndRecording(GfxDisplayList** outDisplayList, const ShaderPropertySheet& properties)
{
    if (outDisplayList != nullptr)
        *outDisplayList = nullptr;
    if (m_RecordingDepth <= 0)
    {
        AssertString("GfxDevice: EndRecording without BeginRecording");
        return false;
    }
    DisplayListContext& recording = m_RecordingContext;
    // Nobody reads the recording stream: the end command needs no submit.
    WriteCommand(kGfxCmd_EndOfRecordedStream);
    const bool unsupported = recording.unsupported;
    ThreadedDisplayList* list = PLX_NEW_ALIGNED(ThreadedDisplayList, kMemGfxDevice, 16)(
        *this, m_RecordingStream->GetBuffer(), m_RecordingStream->GetCurrentSize(), recording);

    // The recording context keeps its memory for the next recording.
    recording.unsupported = false;
    recording.shadersSet = false;
    std::fill(std::begin(recording.shaderActive), std::end(recording.shaderActive), false);
    recording.stencilRef = 0;
    m_RecordingStream->ResetGrowable();
    for (int kind = 0; kind < GfxPatch::kTypeCount; ++kind)
    {
        recording.patchInfo.patches[kind].resize_uninitialized(0);
        recording.patchInfo.elementTotals[kind] = 0;
    }

    --m_RecordingDepth;
    SetRecordingDisplayList(m_RecordingDepth != 0);
    // As before the recording: set with a render thread, clear while this thread holds the
    // real device or without a render thread.
    m_Serialize = m_SerializeBeforeRecording;
    m_CurrentContext = &m_MainContext;
    m_CommandQueue = m_Threaded ? m_MainStream : nullptr;

    // The recorded commands have not run yet: this call runs them, in the main order.
    list->Call(properties);
    if (unsupported)
    {
        list->Release();
        return false;
    }
    if (outDisplayList != nullptr)
        *outDisplayList = list;
    else
        list->Release();
    return true;
}
