// What the shell installs for the engine below it: the displays the cameras size their
// rectangles by, and the integer preferences the quality settings keep their level in.
#include "platformdependent/osx/DisplayManager.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "platformdependent/osx/tests/ScreenTestFixture.h"
#include "runtime/camera/CameraShellHooks.h"
#include "runtime/misc/PlayerPrefsHooks.h"

#include <gtest/gtest.h>

namespace
{
class ShellHooksTest : public plenxtest::ScreenTest
{
protected:
    // Clears the display table and every preference, so later tests see neither.
    void TearDown() override
    {
        SetDisplayDevicesForTests(nullptr, 0);
        PlayerPrefs::DeleteAll();
        plenxtest::ScreenTest::TearDown();
    }
};

TEST_F(ShellHooksTest, CamerasReachTheDisplayTableAndTheQualityItsPreference)
{
    DisplayDevice displays[2];
    displays[0].renderingWidth = 1024;
    displays[0].renderingHeight = 768;
    displays[1].renderingWidth = 320;
    displays[1].renderingHeight = 200;
    SetDisplayDevicesForTests(displays, 2);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(GetCameraDisplayRenderingSize(1, width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_FALSE(GetCameraDisplayRenderingSize(2, width, height)) << "past the table";
    EXPECT_FALSE(GetCameraDisplayRenderingSize(-1, width, height));
    // Display 0 counts as active although no entry was marked active.
    EXPECT_TRUE(IsCameraDisplayActive(0));
    EXPECT_FALSE(IsCameraDisplayActive(1)) << "not activated";
    // The table is set again after the change, before the flag is checked.
    displays[1].active = true;
    SetDisplayDevicesForTests(displays, 2);
    EXPECT_TRUE(IsCameraDisplayActive(1));
    EXPECT_FALSE(IsCameraDisplayActive(-1));

    // The hooks and PlayerPrefs share one store: a value written by either side is read back by
    // the other.
    ASSERT_TRUE(PlayerPrefs::SetInt(core::string("PlenxGraphicsQuality"), 3));
    EXPECT_EQ(GetPlayerPrefsInt("PlenxGraphicsQuality", -1), 3);
    SetPlayerPrefsInt("PlenxGraphicsQuality", 1);
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("PlenxGraphicsQuality"), -1), 1);
    // A key that was never set gives the caller's default.
    EXPECT_EQ(GetPlayerPrefsInt("Absent", 42), 42);
}
} // namespace
