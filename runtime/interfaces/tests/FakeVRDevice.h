#pragma once
// A VR device for tests: it answers what the test sets and remembers the last device event.
// Install it with SetIVRDevice and remove it again before it goes.

#include "runtime/interfaces/IVRDevice.h"

#include <cstdint>

namespace plenxtest
{
class FakeVRDevice : public IVRDevice
{
public:
    bool CanSetPlayerPauseValue(int, int) override { return canSetPause; }
    void SetPause(bool paused) override { lastPause = paused; }
    bool GetPlayerShouldRunInBackground() const override { return runInBackground; }
    bool GetDisableVSync() const override { return disableVSync; }
    bool GetSkipPresentToMainScreen() const override { return skipPresent; }
    bool GetShowVRSplashScreen() const override { return false; }
    void CreateVRSplashScreen() override {}
    bool GetStereoRenderingEnabled() const override { return stereo; }
    bool IsViewportFullscreen() const override { return fullscreen; }
    void SendVRDeviceEvent(std::uint32_t eventID, std::uint32_t data) override
    {
        lastEvent = eventID;
        lastData = data;
    }

    bool canSetPause = true;
    bool lastPause = false;
    bool runInBackground = false;
    bool disableVSync = false;
    bool skipPresent = false;
    bool stereo = false;
    bool fullscreen = false;
    std::uint32_t lastEvent = 0;
    std::uint32_t lastData = 0;
};
} // namespace plenxtest
