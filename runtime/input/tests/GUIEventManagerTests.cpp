#include "runtime/input/GUIEventManager.h"

#include "runtime/gfxdevice/TexturesStandIn.h"
#include "runtime/input/CamerasStandIn.h"
#include "platformdependent/osx/Cursors.h"
#include "runtime/input/SoftwareCursor.h"
#include "runtime/input/tests/InputTestFixture.h"

#include <gtest/gtest.h>

namespace
{
InputEvent Event(InputEvent::Type type, int display = 0, int keycode = 0)
{
    InputEvent event;
    event.type = type;
    event.displayIndex = display;
    event.keycode = static_cast<std::uint16_t>(keycode);
    return event;
}

class GUIEventManagerTest : public plenxtest::InputTest
{
protected:
    void TearDown() override
    {
        GetGUIEventManager().ClearEvents();
        Cursors::CleanupCursors();
        GetCamerasStandInCalls() = CamerasStandInCalls();
        plenxtest::InputTest::TearDown();
    }
};
} // namespace

TEST_F(GUIEventManagerTest, QueuesCopiesOldestFirstAndRefusesIgnoredAndContextClicks)
{
    GUIEventManager& queue = GetGUIEventManager();
    queue.QueueEvent(Event(InputEvent::kIgnore));
    queue.QueueEvent(Event(InputEvent::kContextClick));
    EXPECT_EQ(0, queue.GetEventCount());

    InputEvent out = Event(InputEvent::kRepaint, 5, 42);
    EXPECT_FALSE(queue.PopEvent(out));
    EXPECT_EQ(42, out.keycode) << "an empty queue leaves the event alone";

    InputEvent named = Event(InputEvent::kValidateCommand, 0, 1);
    named.SetCommandName("Copy");
    queue.QueueEvent(named);
    named.SetCommandName("Cut");
    queue.QueueEvent(Event(InputEvent::kKeyDown, 1, 2));
    queue.QueueEvent(Event(InputEvent::kKeyUp, 0, 3));
    ASSERT_EQ(3, queue.GetEventCount());
    EXPECT_STREQ("Copy", queue.GetEventAtIndex(0).commandName) << "the queue keeps its own copy";

    EXPECT_EQ(&queue.GetEventAtIndex(2), queue.GetLastEventForDisplay(0));
    EXPECT_EQ(&queue.GetEventAtIndex(1), queue.GetLastEventForDisplay(1));
    EXPECT_EQ(nullptr, queue.GetLastEventForDisplay(2));

    queue.RemoveEventAtIndex(1);
    ASSERT_EQ(2, queue.GetEventCount());
    EXPECT_EQ(3, queue.GetEventAtIndex(1).keycode);
    ASSERT_TRUE(queue.PopEvent(out));
    EXPECT_EQ(1, out.keycode);
    EXPECT_STREQ("Copy", out.commandName);
    queue.ClearEvents();
    EXPECT_EQ(0, queue.GetEventCount());
}

TEST_F(GUIEventManagerTest, SoftwareCursorHangsFromTheMouseMinusTheHotspot)
{
    CamerasStandInCalls& calls = GetCamerasStandInCalls();
    // No cursor set, or one that is hidden: nothing drawn, no matrices touched.
    Cursors::RenderSoftwareCursor(0);
    Texture2D* cursor = Object::Produce<Texture2D>();
    cursor->m_GPUWidth = 32;
    cursor->m_GPUHeight = 16;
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
