#pragma once
// A render-thread client over a recording device in a chosen threading mode: the recording
// device is registered as the back end of the OpenGL core renderer, made by the client's
// own creation path and owned (and finally destroyed) by the client's worker.

#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxRenderThreadHooks.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace clienttest
{
inline gfxtest::RecordingDevice*& LastRecordingDevice()
{
    static gfxtest::RecordingDevice* s_Device = nullptr;
    return s_Device;
}

inline GfxDevice* MakeRecordingDevice(GfxDeviceRenderer)
{
    LastRecordingDevice() = PLX_NEW(gfxtest::RecordingDevice, kMemGfxDevice)();
    return LastRecordingDevice();
}

inline std::vector<gfxtest::DeviceCall> EffectCalls(const std::vector<gfxtest::DeviceCall>& log);

class ClientTest : public gfxtest::GfxDeviceTest
{
protected:
    void SetUp() override
    {
        gfxtest::GfxDeviceTest::SetUp();
        RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, MakeRecordingDevice);
        // As the engine start registers it: geometry jobs map the buffers behind the records.
        GetGfxRenderThreadHooks().getRealBuffer = ThreadedBuffer::GetInner;
    }
    void TearDown() override
    {
        DestroyDevice();
        GetGfxRenderThreadHooks().getRealBuffer = nullptr;
        RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, nullptr);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        gfxtest::GfxDeviceTest::TearDown();
    }

    // The engine's device in the mode, made the main device; the recording device behind it
    // with an empty log.
    GfxDevice& MakeDevice(GfxThreadingMode mode)
    {
        DestroyDevice();
        SetGfxThreadingMode(mode);
        m_Device = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        EXPECT_NE(m_Device, nullptr);
        m_Recording = LastRecordingDevice();
        SetGfxDevice(m_Device);
        if (mode == kGfxThreadingModeDirect)
            SetRealGfxDevice(m_Device);
        m_Recording->ClearCallLog();
        return *m_Device;
    }
    GfxDeviceClient& MakeClient(GfxThreadingMode mode)
    {
        return static_cast<GfxDeviceClient&>(MakeDevice(mode));
    }
    // The effect calls (EffectCalls) that the script gives the recording device through the
    // engine's device of the mode, once the render thread has run them all.
    std::vector<gfxtest::DeviceCall> RunInMode(GfxThreadingMode mode, const std::function<void(GfxDevice&)>& script)
    {
        testing::internal::CaptureStdout();
        GfxDevice& device = MakeDevice(mode);
        testing::internal::GetCapturedStdout();
        script(device);
        device.FinishRendering();
        return EffectCalls(m_Recording->GetCallLog());
    }
    void DestroyDevice()
    {
        if (m_Device == nullptr)
            return;
        SetGfxDevice(nullptr);
        if (GetUncheckedRealGfxDevice() == m_Device)
            SetRealGfxDevice(nullptr);
        plx_delete(m_Device, kMemGfxDevice);
        m_Device = nullptr;
        m_Recording = nullptr;
    }

    // The calls a script made reach the real device with, in a mode, once the render thread
    // ran them all (the script's own device state is gone then); extra adds what else the
    // script left on the recording device to compare.
    std::vector<gfxtest::DeviceCall> RunScript(GfxThreadingMode mode, const std::function<void(GfxDevice&)>& script,
                                               const std::function<void(gfxtest::RecordingDevice&,
                                                                        std::vector<gfxtest::DeviceCall>&)>& extra = {})
    {
        testing::internal::CaptureStdout();
        GfxDevice& device = MakeDevice(mode);
        testing::internal::GetCapturedStdout();
        script(device);
        device.FinishRendering();
        std::vector<gfxtest::DeviceCall> calls = EffectCalls(m_Recording->GetCallLog());
        if (extra)
            extra(*m_Recording, calls);
        DestroyDevice();
        return calls;
    }

    GfxDevice* m_Device = nullptr;
    gfxtest::RecordingDevice* m_Recording = nullptr;
};

// The calls of a log that change the device: queries (Get..., Is..., Has..., Calculate...)
// the CPU fences and display-list recording, which never reach a real device behind a
// client, and the notices of the device's owning thread left out.
inline std::vector<gfxtest::DeviceCall> EffectCalls(const std::vector<gfxtest::DeviceCall>& log)
{
    std::vector<gfxtest::DeviceCall> effects;
    for (const gfxtest::DeviceCall& call : log)
    {
        const std::string& name = call.name;
        if (name.rfind("Get", 0) == 0 || name.rfind("Is", 0) == 0 || name.rfind("Has", 0) == 0 ||
            name.rfind("Calculate", 0) == 0 || name == "InsertCPUFence" || name == "WaitOnCPUFence" ||
            name == "UpdateDeviceThreadID" || name == "BeginRecording" || name == "EndRecording")
            continue;
        effects.push_back(call);
    }
    return effects;
}

inline std::vector<std::string> CallNames(const std::vector<gfxtest::DeviceCall>& log)
{
    std::vector<std::string> names;
    for (const gfxtest::DeviceCall& call : log)
        names.push_back(call.name);
    return names;
}
} // namespace clienttest
