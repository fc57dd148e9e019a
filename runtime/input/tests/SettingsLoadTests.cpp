// The start-up's settings load over the project writer's data: build settings written by an
// engine the player cannot read fail it. The load reads the input manager beside the
// settings, so these tests run with input's classes.
#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/misc/ManagerContextLoading.h"
#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// The settings tests' fixture with the time and input managers' classes.
class SettingsTest : public plenxtest::SettingsTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<TimeManager>();
        RegisterClass<InputManager>();
    }
};

TEST_F(SettingsTest, IncompatibleBuildSettingsFailTheSettingsLoad)
{
    core::string error;
    // The writer reads what it wrote back into the record, which refuses it already.
    EXPECT_LOG(kLogTypeError, "Incompatible build settings.");
    ASSERT_TRUE(BuildFolder("manager PlayerSettings\n"
                            "  usePlayerLog = false\n"
                            "manager BuildSettings\n"
                            "  m_Version = \"4.7.2f1\"\n",
                            error))
        << error.c_str();
    EXPECT_LOG(kLogTypeError, "Incompatible build settings.");
    EXPECT_STREQ(PlayerLoadSettingsAndInput(core::string(kGlobalGameManagersFileName)).c_str(),
                 "Incompatible build settings.");
}
} // namespace
