/*
 * Tests the process-wide GUI event queue. It checks that ignore and context-click events are
 * refused, that events come out oldest first, and that the queue owns its copy of each command
 * name. It also covers the lookup of the last event per display, and removal, popping and
 * clearing. TearDown empties the queue so events left by one test do not reach the next.
 */
#include "runtime/input/GUIEventManager.h"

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

    // Popping from the empty queue must return false and leave out untouched; the keycode 42 shows
    // that.
    InputEvent out = Event(InputEvent::kRepaint, 5, 42);
    EXPECT_FALSE(queue.PopEvent(out));
    EXPECT_EQ(42, out.keycode) << "an empty queue leaves the event alone";

    InputEvent named = Event(InputEvent::kValidateCommand, 0, 1);
    named.SetCommandName("Copy");
    queue.QueueEvent(named);
    // Renaming the original after queuing it proves the queue copied the name rather than keeping
    // the pointer.
    named.SetCommandName("Cut");
    queue.QueueEvent(Event(InputEvent::kKeyDown, 1, 2));
    queue.QueueEvent(Event(InputEvent::kKeyUp, 0, 3));
    ASSERT_EQ(3, queue.GetEventCount());
    EXPECT_STREQ("Copy", queue.GetEventAtIndex(0).commandName) << "the queue keeps its own copy";

    // The result points at the newest queued event for that display, or is nullptr when that
    // display has none.
    EXPECT_EQ(&queue.GetEventAtIndex(2), queue.GetLastEventForDisplay(0));
    EXPECT_EQ(&queue.GetEventAtIndex(1), queue.GetLastEventForDisplay(1));
    EXPECT_EQ(nullptr, queue.GetLastEventForDisplay(2));

    // Removing the display-1 key-down shifts the key-up from index 2 to index 1.
    queue.RemoveEventAtIndex(1);
    ASSERT_EQ(2, queue.GetEventCount());
    EXPECT_EQ(3, queue.GetEventAtIndex(1).keycode);
    ASSERT_TRUE(queue.PopEvent(out));
    EXPECT_EQ(1, out.keycode);
    EXPECT_STREQ("Copy", out.commandName);
    queue.ClearEvents();
    EXPECT_EQ(0, queue.GetEventCount());
}
