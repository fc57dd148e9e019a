#pragma once
// Tests of the input back ends: the object model started, an input manager in its slot,
// only the HID devices a test connects, and the toolkit's and the screen's state at rest.

#include "platform/appkit/ToolkitState.h"
#include "platform/iokit/HIDSystem.h"
#include "platform/iokit/HIDUtilities.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/input/tests/FakeScreenManager.h"
#include "runtime/input/tests/InputClassesForTests.h"

#include <vector>

namespace plenxtest
{
class InputTest : public ObjectModelTest
{
protected:
    // The classes up to input and time, then the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterInputClassesForTests();
        plenxtest::LoadModulesForTests();
    }
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        HIDSystem::Get().SetSystemBackEndsEnabled(false);
        ToolkitResetState();
        m_Screen = new FakeScreenManager();
        SetScreenManager(m_Screen);
        m_Input = Object::Produce<InputManager>();
        SetManagerPtrInContext(ManagerContext::kInputManager, m_Input);
    }
    void TearDown() override
    {
        HIDReleaseDeviceList();
        HIDSystem::Get().DisconnectAll();
        HIDSystem::Get().SetSystemBackEndsEnabled(true);
        SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
        DestroySingleObject(m_Input);
        SetScreenManager(nullptr);
        m_Screen = nullptr;
        ObjectModelTest::TearDown();
    }

    InputManager* m_Input = nullptr;
    FakeScreenManager* m_Screen = nullptr;
};

// With the legacy back end running. Devices connected through Connect reach its list as
// the HID thread's device callback would bring them, and are released at the end.
class LegacyInputTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        OldInputInit();
    }
    void TearDown() override
    {
        OldInputShutdown();
        for (IOHIDDeviceRef device : m_Devices)
            device->Release();
        InputTest::TearDown();
    }
    IOHIDDeviceRef Connect(const HIDDeviceDescription& description)
    {
        m_Devices.push_back(HIDSystem::Get().ConnectDevice(description));
        RebuildHIDDeviceList();
        return m_Devices.back();
    }

    std::vector<IOHIDDeviceRef> m_Devices;
};
} // namespace plenxtest
