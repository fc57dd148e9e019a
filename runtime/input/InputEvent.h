#pragma once
// The engine's record of one user-interface event (mouse button, motion, key, scroll,
// repaint, layout, drag and drop, command), built from a toolkit event by the event
// handling and the text input view and handed to the immediate-mode GUI through the GUI
// event queue. Positions are in the view's pixels with the origin at the top-left corner.
// The record owns its command name. Main thread only.

#include "runtime/containers/String.h"
#include "runtime/math/Vector2f.h"

#include <cstdint>

struct ToolkitEvent;
class ToolkitView;

class InputEvent
{
public:
    enum Type
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kKeyDown = 4,
        kKeyUp = 5,
        kScrollWheel = 6,
        kRepaint = 7,
        kLayout = 8,
        kDragUpdated = 9,
        kDragPerform = 10,
        kIgnore = 11,
        kUsed = 12,
        kValidateCommand = 13,
        kExecuteCommand = 14,
        // Produced and read by the immediate-mode GUI only: the drag left the window, and
        // the click that opens a context menu (made by the GUI itself, so the queue
        // refuses it).
        kDragExited = 15,
        kContextClick = 16,
        kMouseEnterWindow = 20,
        kMouseLeaveWindow = 21,
    };

    enum Modifiers
    {
        kShift = 1,
        kControl = 2,
        kAlt = 4,
        kCommand = 8,
        kNumeric = 16,
        kCapsLock = 32,
        kFunctionKey = 64,
    };

    // An empty event on display 0.
    InputEvent() { Init(0); }
    // From a toolkit event of the event handling, without a view.
    explicit InputEvent(const ToolkitEvent& event) { Init(event, nullptr, true); }
    InputEvent(const ToolkitEvent& event, const ToolkitView* view, bool ignoreClickAboveView)
    {
        Init(event, view, ignoreClickAboveView);
    }
    InputEvent(const InputEvent& other);
    InputEvent& operator=(const InputEvent& other);
    ~InputEvent();

    // Type kIgnore, everything else empty.
    void Init(int displayIndex);
    void Init(const ToolkitEvent& event, const ToolkitView* view, bool ignoreClickAboveView);
    // The pointer fields of a non-mouse event, from the input manager's current state.
    void GetImmediateMousePosition(const ToolkitEvent& event, const ToolkitView* view);

    // Replaces the command name with a copy (null: none).
    void SetCommandName(const char* name);

    std::int64_t type;
    Vector2f mousePosition;
    Vector2f delta;
    std::int32_t button;
    std::int32_t modifiers;
    float pressure;
    std::int32_t clickCount;
    std::uint16_t character;
    std::uint16_t keycode;
    std::int32_t displayIndex;
    // Owned; null when there is none, never an empty allocation.
    char* commandName = nullptr;
    bool keyRepeat;
};

// The toolkit's modifier flags as InputEvent::Modifiers (the toolkit's keypad flag is not
// carried over).
int ConvertCocoaModifierFlags(unsigned int flags);
// Fills character (the first UTF-16 unit of the key's text) and keycode (the key map
// entry of the hardware code) of a key event, then cleans it up.
void ProcessCocoaKeyInput(InputEvent& event, const char16_t* characters, int characterCount, unsigned int keyCode);
// The key-event rules: no character with control held; keypad keys are no function keys;
// navigation, function, delete and backspace keys are, and type nothing; return types a
// line feed.
void SanitizeKeyEvent(InputEvent& event);

// The system clipboard's plain text (empty when it holds none), and its replacement.
core::string GetCopyBuffer();
void SetCopyBuffer(const core::string& text);
