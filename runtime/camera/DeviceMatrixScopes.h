#pragma once
// Scopes around drawing that replaces the graphics device's transforms for a while
// (full-screen passes, blits, GUI, shadow and light passes): each saves what it covers when
// constructed and writes it back when it goes, the camera clip-plane values re-derived from
// the restored matrices. Nested scopes restore in reverse order. A scope is used on one
// thread against that thread's device and ends on the same thread; it cannot fail.

#include "runtime/math/Matrix4x4f.h"

class GfxDevice;

// World, view and projection.
class DeviceMVPMatricesState
{
public:
    // The calling thread's device.
    DeviceMVPMatricesState();
    explicit DeviceMVPMatricesState(GfxDevice& device);
    ~DeviceMVPMatricesState();
    DeviceMVPMatricesState(const DeviceMVPMatricesState&) = delete;
    DeviceMVPMatricesState& operator=(const DeviceMVPMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// View and projection.
class DeviceViewProjMatricesState
{
public:
    explicit DeviceViewProjMatricesState(GfxDevice& device);
    ~DeviceViewProjMatricesState();
    DeviceViewProjMatricesState(const DeviceViewProjMatricesState&) = delete;
    DeviceViewProjMatricesState& operator=(const DeviceViewProjMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// The per-eye constants, saved only while the device renders single-pass stereo.
class DeviceStereoMatricesState
{
public:
    explicit DeviceStereoMatricesState(GfxDevice& device);
    ~DeviceStereoMatricesState();
    DeviceStereoMatricesState(const DeviceStereoMatricesState&) = delete;
    DeviceStereoMatricesState& operator=(const DeviceStereoMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    bool m_Saved;
};
