// The software cursor as the shell's cursors and the cameras' drawing helpers draw it.
#include "runtime/camera/SoftwareCursor.h"

#include "platformdependent/osx/Cursors.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/GUIEventManager.h"
#include "runtime/input/tests/InputTestFixture.h"

#include <gtest/gtest.h>

namespace
{
class GUIEventManagerTest : public plenxtest::InputTest
{
protected:
    // The cursor is a real 2D texture.
    void RegisterExtraClasses() override
    {
        plenxtest::InputTest::RegisterExtraClasses();
        RegisterClass<Texture>();
        RegisterClass<Texture2D>();
    }
    void TearDown() override
    {
        GetGUIEventManager().ClearEvents();
        Cursors::CleanupCursors();
        GetCamerasStandInCalls() = CamerasStandInCalls();
        plenxtest::InputTest::TearDown();
    }
};

TEST_F(GUIEventManagerTest, SoftwareCursorHangsFromTheMouseMinusTheHotspot)
{
    CamerasStandInCalls& calls = GetCamerasStandInCalls();
    // No cursor set, or one that is hidden: nothing drawn, no matrices touched.
    Cursors::RenderSoftwareCursor(0);
    Texture2D* cursor = Object::Produce<Texture2D>();
    (void)cursor->InitTexture(32, 16, kTextureFormatRGBA32, Texture2D::kNoMipmap);
    Cursors::SetCursor(cursor, Vector2f(4, 4), kCursorModeForceSoftware);
    m_Screen->SetShowCursor(false);
    Cursors::RenderSoftwareCursor(0);
    EXPECT_EQ(0, calls.draws);
    EXPECT_EQ(0, calls.matrixSaves);

    m_Screen->SetShowCursor(true);
    m_Input->m_MousePosition = Vector2f(100.7f, 50.2f);
    Cursors::RenderSoftwareCursor(3);
    EXPECT_EQ(1, calls.draws);
    EXPECT_EQ(3, calls.lastDisplay);
    EXPECT_EQ(Rectf(96, 54, 32, -16), calls.lastRect);
    EXPECT_EQ(cursor, calls.lastTexture);
    EXPECT_EQ(128, calls.lastTint.r);
    EXPECT_EQ(128, calls.lastTint.a);
    EXPECT_EQ(nullptr, calls.lastMaterial);
    EXPECT_EQ(-1, calls.lastPass);
    EXPECT_EQ(1, calls.matrixSaves);
    EXPECT_EQ(1, calls.matrixRestores);
    Cursors::CleanupCursors();
    DestroySingleObject(cursor);
}
} // namespace
