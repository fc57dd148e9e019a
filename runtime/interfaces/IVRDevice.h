#pragma once
// The active VR device, reached through GetIVRDevice (null when none is active). These
// are the operations the player's lifecycle and frame loop ask of it; the VR module
// implements them.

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
};
