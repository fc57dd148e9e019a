/*
 * Builds, copies and cleans up InputEvent values made from toolkit events. Init(event, ...) sorts
 * the toolkit type into an event type. Button and move events get mouse fields in view
 * coordinates; the rest get the current pointer position plus key or scroll data, and key data
 * passes through ProcessCocoaKeyInput and SanitizeKeyEvent. Each event owns a heap copy of its
 * command name, freed in the destructor and replaced through SetCommandName. Also holds the
 * modifier conversion and the pasteboard's text access.
 */
#include "runtime/input/InputEvent.h"

#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/ToolkitEvent.h"
#include "platform/appkit/ToolkitState.h"
#include "platform/appkit/ToolkitView.h"
#include "runtime/input/CocoaKeyMap.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/ScreenManager.h"

#include <cmath>
#include <cstring>

namespace
{
// Returns a new[] copy, terminator included, that the caller owns; null stays null.
char* CopyName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const std::size_t length = std::strlen(name);
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    return copy;
}

Vector2f InputManagerMousePosition()
{
    const InputManager* input = GetInputManagerPtr();
    // Without an input manager or screen manager these fall back to zero.
    return input != nullptr ? input->m_MousePosition : Vector2f(0, 0);
}

float ScreenHeight()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? static_cast<float>(screen->GetHeight()) : 0.0f;
}
} // namespace

// Deep-copies the command name so two events never free the same buffer.
InputEvent::InputEvent(const InputEvent& other)
    : type(other.type), mousePosition(other.mousePosition), delta(other.delta), button(other.button),
      modifiers(other.modifiers), pressure(other.pressure), clickCount(other.clickCount), character(other.character),
      keycode(other.keycode), displayIndex(other.displayIndex), commandName(CopyName(other.commandName)),
      keyRepeat(other.keyRepeat)
{
}

InputEvent& InputEvent::operator=(const InputEvent& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    mousePosition = other.mousePosition;
    delta = other.delta;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keycode = other.keycode;
    displayIndex = other.displayIndex;
    SetCommandName(other.commandName);
    keyRepeat = other.keyRepeat;
    return *this;
}

InputEvent::~InputEvent()
{
    delete[] commandName;
}

void InputEvent::SetCommandName(const char* name)
{
    // Copied before the old name goes: name may point into it.
    char* copy = CopyName(name);
    delete[] commandName;
    commandName = copy;
}

void InputEvent::Init(int display)
{
    type = kIgnore;
    mousePosition = Vector2f(0, 0);
    delta = Vector2f(0, 0);
    button = 0;
    modifiers = 0;
    pressure = 0;
    clickCount = 0;
    character = 0;
    keycode = 0;
    displayIndex = display;
    SetCommandName(nullptr);
    keyRepeat = false;
}

void InputEvent::GetImmediateMousePosition(const ToolkitEvent&, const ToolkitView* view)
{
    button = 0;
    pressure = 0;
    delta = Vector2f(0, 0);
    clickCount = 0;
    displayIndex = 0;
    SetCommandName(nullptr);
    const Vector2f mouse = InputManagerMousePosition();
    const float height = view != nullptr ? view->GetFrameHeight() : ScreenHeight();
    // The input manager's y is flipped against the view's frame height, or against the screen
    // height with no view: height 600 and y 100 give 500.
    mousePosition = Vector2f(mouse.x, height - mouse.y);
}

void InputEvent::Init(const ToolkitEvent& event, const ToolkitView* view, bool ignoreClickAboveView)
{
    Init(0);
    // Modifiers come from the toolkit's current flag state, not from the event.
    modifiers = ConvertCocoaModifierFlags(ToolkitGetCurrentModifierFlags());
    switch (event.type)
    {
    case kToolkitEventLeftMouseDown:
    case kToolkitEventRightMouseDown:
    case kToolkitEventOtherMouseDown:
        type = kMouseDown;
        break;
    case kToolkitEventLeftMouseUp:
    case kToolkitEventRightMouseUp:
    case kToolkitEventOtherMouseUp:
        type = kMouseUp;
        break;
    case kToolkitEventMouseMoved:
        type = kMouseMove;
        break;
    case kToolkitEventLeftMouseDragged:
    case kToolkitEventRightMouseDragged:
    case kToolkitEventOtherMouseDragged:
        type = kMouseDrag;
        break;
    case kToolkitEventMouseEntered:
        type = kMouseEnterWindow;
        break;
    case kToolkitEventMouseExited:
        type = kMouseLeaveWindow;
        break;
    case kToolkitEventKeyDown:
        type = kKeyDown;
        break;
    case kToolkitEventKeyUp:
        type = kKeyUp;
        break;
    case kToolkitEventScrollWheel:
        type = kScrollWheel;
        break;
    default:
        type = kIgnore;
        break;
    }

    if (type == kMouseDown || type == kMouseUp || type == kMouseMove || type == kMouseDrag)
    {
        if (view != nullptr)
        {
            float x = event.locationX;
            float y = event.locationY;
            view->ConvertPointFromWindow(x, y);
            // Rounds to the nearest pixel with floor(v + 0.5) and flips y: y 99.6 in a frame 600
            // high becomes 500.
            mousePosition = Vector2f(std::floor(x + 0.5f), view->GetFrameHeight() - std::floor(y + 0.5f));
        }
        else
        {
            const Vector2f mouse = InputManagerMousePosition();
            mousePosition = Vector2f(mouse.x, ScreenHeight() - mouse.y);
        }
        // A click above the view (on the title bar) is the window's, not the game's.
        if (type == kMouseDown && mousePosition.y < 0 && ignoreClickAboveView)
            type = kIgnore;
        button = event.buttonNumber;
        pressure = event.pressure;
        delta = (type == kMouseMove || type == kMouseDrag) ? Vector2f(event.deltaX, event.deltaY) : Vector2f(0, 0);
        // Mouse down keeps the toolkit's click count, mouse up always counts 1, and moves and
        // drags count 0.
        clickCount = type == kMouseDown ? event.clickCount : (type == kMouseUp ? 1 : 0);
        character = 0;
        keycode = 0;
        keyRepeat = false;
    }
    else
    {
        // Non-mouse events still carry the current pointer position.
        GetImmediateMousePosition(event, view);
        character = 0;
        keycode = 0;
        keyRepeat = false;
        if (type == kKeyDown || type == kKeyUp)
        {
            ProcessCocoaKeyInput(*this, event.characters, event.characterCount, event.keyCode);
            // Key up events keep their key code but drop the character.
            if (type == kKeyUp)
                character = 0;
            keyRepeat = event.isARepeat;
        }
        else if (type == kScrollWheel)
        {
            // Scroll deltas are negated; when both are within 1e-6 of zero the event is ignored.
            delta = Vector2f(-event.deltaX, -event.deltaY);
            if (std::fabs(event.deltaX) <= 1e-6f && std::fabs(event.deltaY) <= 1e-6f)
                type = kIgnore;
        }
    }
    SetCommandName(nullptr);
    displayIndex = 0;
}

int ConvertCocoaModifierFlags(unsigned int flags)
{
    int modifiers = 0;
    // Each toolkit flag maps to its own event bit on its own; other flags are dropped.
    if ((flags & kToolkitModifierCapsLock) != 0)
        modifiers |= InputEvent::kCapsLock;
    if ((flags & kToolkitModifierShift) != 0)
        modifiers |= InputEvent::kShift;
    if ((flags & kToolkitModifierControl) != 0)
        modifiers |= InputEvent::kControl;
    if ((flags & kToolkitModifierOption) != 0)
        modifiers |= InputEvent::kAlt;
    if ((flags & kToolkitModifierCommand) != 0)
        modifiers |= InputEvent::kCommand;
    if ((flags & kToolkitModifierFunction) != 0)
        modifiers |= InputEvent::kFunctionKey;
    return modifiers;
}

void ProcessCocoaKeyInput(InputEvent& event, const char16_t* characters, int characterCount, unsigned int keyCode)
{
    // Only the first UTF-16 unit is kept; with no characters the character stays at the 0 that
    // Init left.
    if (characters != nullptr && characterCount > 0)
        event.character = static_cast<std::uint16_t>(characters[0]);
    event.keycode = static_cast<std::uint16_t>(MapCocoaScancodeToSDL(static_cast<int>(keyCode)));
    SanitizeKeyEvent(event);
}

void SanitizeKeyEvent(InputEvent& event)
{
    // Control suppresses the typed character.
    if ((event.modifiers & InputEvent::kControl) != 0)
        event.character = 0;
    // Codes 256 to 272, the keys the keypad table assigns, never carry the function flag.
    if (event.keycode >= 256 && event.keycode <= 272)
        event.modifiers &= ~InputEvent::kFunctionKey;
    // These codes (273 to 296 except 277, plus 127 and 8) are marked as function keys with no
    // character. They return before the last step, so only other keys reach the 13-to-10
    // replacement.
    if ((event.keycode >= 273 && event.keycode <= 296 && event.keycode != 277) || event.keycode == 127 ||
        event.keycode == 8)
    {
        event.modifiers |= InputEvent::kFunctionKey;
        event.character = 0;
        return;
    }
    if (event.character == 13)
        event.character = 10;
}

core::string GetCopyBuffer()
{
    core::string text(kMemString);
    // A failed pasteboard read yields an empty string rather than partial text.
    if (!GetGeneralPasteboard().GetString(text))
        text.clear();
    return text;
}

void SetCopyBuffer(const core::string& text)
{
    GetGeneralPasteboard().SetString(text);
}
