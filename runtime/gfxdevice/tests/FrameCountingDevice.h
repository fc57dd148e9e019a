#pragma once
// A null device that counts the frame operations reaching it and answers the present mode
// and state a test sets, so code that drives frames (the player loop, frame rendering,
// hot reloading) can be watched through the device interface. Install it as the main
// device for the scope of the test; it is never destroyed through DestroyGfxDevice.

#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"

namespace gfxtest
{
class FrameCountingDevice : public GfxDeviceNull
{
public:
    FrameCountingDevice() : GfxDeviceNull(kMemGfxDevice) { SetGfxDevice(this); }
    ~FrameCountingDevice() override
    {
        if (GetMainGfxDevice() == this)
            SetGfxDevice(nullptr);
    }
    FrameCountingDevice(const FrameCountingDevice&) = delete;
    FrameCountingDevice& operator=(const FrameCountingDevice&) = delete;

    using GfxDeviceNull::PresentFrame;

    PresentMode GetPresentMode() override { return presentMode; }
    bool IsValidState() override { return validState; }
    void BeginFrame() override
    {
        GfxDeviceNull::BeginFrame();
        ++frameBegins;
    }
    void EndFrame() override
    {
        GfxDeviceNull::EndFrame();
        ++frameEnds;
    }
    void PresentFrame() override { ++presents; }
    void ResetFrameStats() override
    {
        GfxDeviceNull::ResetFrameStats();
        ++frameStatResets;
    }
    void FinishRendering() override { ++finishRenderings; }

    PresentMode presentMode = kPresentBeforeUpdate;
    bool validState = true;
    int frameBegins = 0;
    int frameEnds = 0;
    int presents = 0;
    int frameStatResets = 0;
    int finishRenderings = 0;
};
} // namespace gfxtest
