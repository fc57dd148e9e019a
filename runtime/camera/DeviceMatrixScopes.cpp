/*
 * Each scope's constructor reads the device's current matrices, or its stereo mode, into members,
 * and its destructor writes them back. The clip-plane shader values are then refreshed from what
 * was restored.
 */
#include "runtime/camera/DeviceMatrixScopes.h"

#include "runtime/camera/CameraUtility.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"

// Passes the calling thread's device on, so both constructors capture the same three matrices.
DeviceMVPMatricesState::DeviceMVPMatricesState() : DeviceMVPMatricesState(GetGfxDevice()) {}

DeviceMVPMatricesState::DeviceMVPMatricesState(GfxDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
      m_Projection(device.GetProjectionMatrix())
{
}

DeviceMVPMatricesState::~DeviceMVPMatricesState()
{
    // SetClippingPlaneShaderProps runs last, so it sees the restored matrices rather than the ones
    // the scope's user set.
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    SetClippingPlaneShaderProps(m_Device);
}

DeviceViewProjMatricesState::DeviceViewProjMatricesState(GfxDevice& device)
    : m_Device(device), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
{
}

DeviceViewProjMatricesState::~DeviceViewProjMatricesState()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    SetClippingPlaneShaderProps(m_Device);
}

DeviceStereoMatricesState::DeviceStereoMatricesState(GfxDevice& device)
    : m_Device(device), m_Saved(device.GetSinglePassStereoMode() != kSinglePassStereoNone)
{
    // m_Saved is fixed here, so the destructor restores only what was saved, even if the stereo
    // mode changes inside the scope.
    if (m_Saved)
        m_Device.SaveStereoConstants();
}

DeviceStereoMatricesState::~DeviceStereoMatricesState()
{
    if (m_Saved)
        m_Device.RestoreStereoConstants();
}
