#pragma once
// The queue of input events for the immediate-mode GUI: the event handling and the text
// input view leave copies of their events here between and during frames; the GUI takes
// them out in its PreUpdate step and dispatches them to the GUI scripts; whatever is
// left is dropped at the end of the frame, so no event outlives its frame. Main thread
// only; no lock.

#include "runtime/input/InputEvent.h"
#include "runtime/allocator/STLAllocator.h"

#include <deque>

class GUIEventManager
{
public:
    // Keeps a copy of the event, oldest first; events of type kIgnore and kContextClick
    // are dropped.
    void QueueEvent(const InputEvent& event);
    // Moves the oldest event into out; false (out untouched) when the queue is empty.
    bool PopEvent(InputEvent& out);
    int GetEventCount() const { return static_cast<int>(m_Events.size()); }
    // 0 <= index < GetEventCount(), from the oldest.
    InputEvent& GetEventAtIndex(int index) { return m_Events[static_cast<std::size_t>(index)]; }
    void RemoveEventAtIndex(int index);
    // The newest event of the display; null when it has none.
    InputEvent* GetLastEventForDisplay(int display);
    void ClearEvents() { m_Events.clear(); }

private:
    std::deque<InputEvent, stl_allocator<InputEvent, kMemInputId>> m_Events;
};

// The queue, from the ordered start-up to the shut-down.
GUIEventManager& GetGUIEventManager();
// Null outside the runtime's lifetime.
GUIEventManager* GetGUIEventManagerPtr();
