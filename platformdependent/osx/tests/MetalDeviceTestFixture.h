#pragma once
// Tests of the shell's Metal code: one test GPU in the Metal layer, the stand-in Metal
// device as the engine's device, and the layer's call log recording; all undone afterwards.
// MetalDeviceTest adds a screen manager (whose blit texture the back-buffer blit draws
// from); tests that bring their own screen manager install the device with MetalTestDevice.

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"

#include "platform/metal/MTLCallLog.h"
#include "platform/metal/MetalDevices.h"
#include "platformdependent/osx/MetalSurface.h"
#include "platformdependent/osx/tests/FakeScreenManager.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/metal/MetalBackEndStandIn.h"

#include <gtest/gtest.h>

#include <memory>

namespace plenxtest
{
struct MetalTestDevice
{
    void Install()
    {
        MTLDeviceDescription gpu;
        gpu.name = "Test GPU";
        provider.frameworkAvailable = true;
        provider.devices.push_back(gpu);
        MTLSetDeviceProviderForTests(&provider);
        ResetMetalDeviceChoice();
        device = std::make_unique<GfxDeviceMetal>();
        SetGfxDevice(device.get());
        SetRealGfxDevice(device.get());
        MTLCallLog::Clear();
        MTLCallLog::SetRecording(true);
    }
    void Uninstall()
    {
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        device.reset();
        metal::ResetBackEndStandIn();
        MTLCallLog::SetRecording(false);
        MTLCallLog::Clear();
        MTLSetDeviceProviderForTests(nullptr);
        ResetMetalDeviceChoice();
    }

    MTLDeviceProvider provider;
    std::unique_ptr<GfxDeviceMetal> device;
};

class MetalDeviceTest : public ObjectModelTest
{
protected:
    // The engine's whole list of classes, as the engine start registers them.
    void RegisterClasses() override { RegisterAllClasses(); }
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        metalDevice.Install();
        device = metalDevice.device.get();
        SetScreenManager(new FakeScreenManager());
    }
    void TearDown() override
    {
        SetScreenManager(nullptr);
        metalDevice.Uninstall();
        device = nullptr;
        ObjectModelTest::TearDown();
    }

    MetalTestDevice metalDevice;
    MTLDeviceProvider& provider = metalDevice.provider;
    GfxDeviceMetal* device = nullptr;
};
} // namespace plenxtest
