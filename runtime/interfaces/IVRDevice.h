#pragma once
// The active VR device, reached through GetIVRDevice (null when none is active). These
// are the operations the player's lifecycle, its frame loop and the graphics device ask of
// it; the VR module implements them.

#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/RectT.h"

#include <cstdint>

class Camera;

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

    // For the cameras. The answers here are those of a device that does not drive the
    // camera: not active, no field of view or separation of its own, eye views and
    // projections the identity, no eye textures.
    virtual bool GetActive() const { return false; }
    virtual bool GetOverrideFieldOfView() const { return false; }
    // Vertical, in degrees.
    virtual float GetFieldOfView() const { return 60.0f; }
    virtual bool GetOverrideStereoSeparation() const { return false; }
    virtual float GetStereoSeparation() const { return 0.0f; }
    // Eye 0 left, 1 right, 2 the mono view between them.
    virtual Matrix4x4f GetViewMatrix(const Camera& camera, int eye) const { return Matrix4x4f::identity; }
    virtual Matrix4x4f GetProjectionMatrix(const Camera& camera, int eye) const { return Matrix4x4f::identity; }
    // The camera's transform becomes (or stops being) the reference of the tracked pose.
    virtual void InsertCameraReferenceTransform(Camera& camera) {}
    virtual void RemoveCameraReferenceTransform(Camera& camera) {}
    virtual int GetEyeTextureWidth() const { return 0; }
    virtual int GetEyeTextureHeight() const { return 0; }
    // The eye area within the eye texture, normalised (x, y, width, height).
    virtual RectT<float> GetNormalizedFullViewportRect(bool useViewportScale) const
    {
        return RectT<float>(0.0f, 0.0f, 1.0f, 1.0f);
    }
    virtual bool IsSinglePassStereoAllowed() const { return false; }
    // Before a stereo camera culls: once for both eyes (singleCull) or once per eye.
    virtual void PreCull(Camera& camera, bool singleCull) {}
    // The combined view and projection that one cull of both eyes uses, and the eyes'
    // separation.
    virtual void GetCullingParameters(const Camera& camera, Matrix4x4f& view, Matrix4x4f& projection,
                                      float& separation) const
    {
        view = Matrix4x4f::identity;
        projection = Matrix4x4f::identity;
        separation = 0.0f;
    }
    // The next frame applies the device's settings that depend on the quality level.
    virtual void ApplyExpensiveQualitySettings() {}

    // For the graphics device: whether stereo rendering is on, whether the current viewport
    // covers the eye target, and the device events (an event id and its 32-bit payload).
    virtual bool GetStereoRenderingEnabled() const = 0;
    virtual bool IsViewportFullscreen() const = 0;
    virtual void SendVRDeviceEvent(std::uint32_t eventID, std::uint32_t data) = 0;
};
