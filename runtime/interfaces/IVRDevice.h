#pragma once
// The active VR device, reached through GetIVRDevice (null when none is active). These
// are the operations the player's lifecycle, its frame loop and the graphics device ask of
// it; the VR module implements them.

#include "runtime/math/RectT.h"

#include <cstdint>

class IVRDevice
{
public:
    virtual ~IVRDevice() = default;

    // Whether the player's pause state may change from current to next (0 running, 1
    // paused, 2 paused because the application is inactive).
    virtual bool CanSetPlayerPauseValue(int current, int next) = 0;
    virtual void SetPause(bool paused) = 0;
    virtual bool GetPlayerShouldRunInBackground() const = 0;
    // Whether the device wants frames paced without vertical sync.
    virtual bool GetDisableVSync() const = 0;
    virtual bool GetSkipPresentToMainScreen() const = 0;
    // The device's own splash screen, which starts the first scene when it is done.
    virtual bool GetShowVRSplashScreen() const = 0;
    virtual void CreateVRSplashScreen() = 0;

    // For the graphics device: whether stereo rendering is on, whether the current viewport
    // covers the eye target, and the device events (an event id and its 32-bit payload).
    virtual bool GetStereoRenderingEnabled() const = 0;
    virtual bool IsViewportFullscreen() const = 0;
    virtual void SendVRDeviceEvent(std::uint32_t eventID, std::uint32_t data) = 0;

    // For binding render targets in single-pass stereo: the normalized viewport of the eye
    // (0 left, 1 right) within the given normalized rectangle; false when the device gives
    // none (a device that renders both eyes into one target gives one).
    virtual bool GetViewportForEye(int eye, int singlePassStereo, const RectT<float>& normalized,
                                   RectT<float>& eyeViewport) const
    {
        return false;
    }
};
