// The player settings' default cursor as the shell's cursors take it: when the settings
// awaken with a graphics device, and at the graphics start.
#include "runtime/misc/PlayerSettings.h"

#include "platformdependent/osx/Cursors.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/misc/tests/SettingsTestFixture.h"

#include <gtest/gtest.h>

namespace
{
// The settings' fixture with the textures' classes: the cursor is a real 2D texture.
class SettingsTest : public plenxtest::SettingsTest
{
protected:
    void RegisterExtraClasses() override
    {
        plenxtest::SettingsTest::RegisterExtraClasses();
        RegisterClass<Texture>();
        RegisterClass<Texture2D>();
    }
};

TEST_F(SettingsTest, AwakeningAppliesTheStackTraceModesAndTheCursor)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    settings->m_StackTraceTypes[kLogTypeWarning] = kStackTraceLogFull;
    settings->m_StackTraceTypes[kLogTypeError] = kStackTraceLogNone;
    settings->cursorHotspot = Vector2f(2, 3);
    Texture2D* cursor = Make<Texture2D>();
    (void)cursor->InitTexture(8, 8, kTextureFormatRGBA32, Texture2D::kNoMipmap);
    settings->defaultCursor = PPtr<Texture2D>(cursor);
    Cursors::CleanupCursors();

    settings->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(GetStackTraceLogType(kLogTypeWarning), kStackTraceLogFull);
    EXPECT_EQ(GetStackTraceLogType(kLogTypeError), kStackTraceLogNone);
    EXPECT_EQ(GetStackTraceLogType(kLogTypeLog), kStackTraceLogScriptOnly);
    EXPECT_EQ(Cursors::GetCursorHotspot(), Vector2f(0, 0)) << "no graphics device, no cursor";

    {
        GfxDeviceNull device(kMemGfxDevice);
        SetGfxDevice(&device);
        settings->AwakeFromLoad(kDidLoadFromDisk);
        SetGfxDevice(nullptr);
    }
    EXPECT_EQ(Cursors::GetCursorHotspot(), Vector2f(2, 3)) << "the default cursor, with its hot spot";
    Cursors::CleanupCursors();

    // The graphics start sets the cursor up from the loaded settings.
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, settings);
    PlayerSettings::PostInitializeClass();
    EXPECT_EQ(Cursors::GetCursorHotspot(), Vector2f(2, 3));
    Cursors::CleanupCursors();
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
    PlayerSettings::PostInitializeClass();
    EXPECT_EQ(Cursors::GetCursorHotspot(), Vector2f(0, 0));
    Cursors::CleanupCursors();

    SetStackTraceLogType(kStackTraceLogScriptOnly);
    SetStackTraceLogType(kLogTypeLog, kStackTraceLogNone);
}
} // namespace
