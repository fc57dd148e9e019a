// The render thread's side of immediate mode and display lists: immediate calls reach the
// real device's own immediate drawing; a list's call patches its recorded bytes with the
// call's values, replays them and drops the call's reference.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/gfxdevice/threaded/ThreadedDisplayList.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

namespace
{
struct Floats
{
    float v[4];
};
Floats ReadFloats(ThreadedStreamBuffer& stream, int count)
{
    Floats floats = {};
    for (int i = 0; i < count; ++i)
        floats.v[i] = gfxstream::Read<float>(stream);
    return floats;
}
} // namespace

bool GfxDeviceWorker::RunDisplayListCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_ImmediateVertex:
    {
        const Floats f = ReadFloats(stream, 3);
        device.ImmediateVertex(f.v[0], f.v[1], f.v[2]);
        break;
    }
    case kGfxCmd_ImmediateNormal:
    {
        const Floats f = ReadFloats(stream, 3);
        device.ImmediateNormal(f.v[0], f.v[1], f.v[2]);
        break;
    }
    case kGfxCmd_ImmediateColor:
    {
        const Floats f = ReadFloats(stream, 4);
        device.ImmediateColor(f.v[0], f.v[1], f.v[2], f.v[3]);
        break;
    }
    case kGfxCmd_ImmediateTexCoordAll:
    {
        const Floats f = ReadFloats(stream, 3);
        device.ImmediateTexCoordAll(f.v[0], f.v[1], f.v[2]);
        break;
    }
    case kGfxCmd_ImmediateTexCoord:
    {
        const std::int32_t unit = gfxstream::Read<std::int32_t>(stream);
        const Floats f = ReadFloats(stream, 3);
        device.ImmediateTexCoord(unit, f.v[0], f.v[1], f.v[2]);
        break;
    }
    case kGfxCmd_ImmediateBegin:
    {
        const auto topology = static_cast<GfxPrimitiveType>(gfxstream::Read<std::int32_t>(stream));
        const ShaderChannelMask channels = gfxstream::Read<std::uint32_t>(stream);
        device.ImmediateBegin(topology, channels);
        break;
    }
    case kGfxCmd_ImmediateEnd:
        device.ImmediateEnd();
        break;
    case kGfxCmd_CallDisplayList:
    {
        ThreadedDisplayList* list = const_cast<ThreadedDisplayList*>(gfxstream::Read<const ThreadedDisplayList*>(stream));
        list->Patch(stream);
        RunRecordedCommands(list->GetBytes(), list->GetSize());
        // The call's reference: the last one frees the list here.
        list->Release();
        break;
    }
    default:
        break;
    }
    return false;
}
