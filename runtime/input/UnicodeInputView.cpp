/*
 * Turns key-downs and key-ups into queued GUI events. While IME composition is on, each key-down
 * is first routed through the current text input context. KeyDownImpl resets its per-key flags and
 * lets the input method call back into InsertText, SetMarkedText or DoCommandBySelector. It then
 * reads those flags to decide whether the raw key still goes out. Marked text is held twice, in
 * m_MarkedText and as UTF-8 in the input manager's composition string, and UnmarkText clears both.
 * Losing first responder or the key window commits any marked text as typed characters.
 */
#include "runtime/input/UnicodeInputView.h"

#include "runtime/input/GUIEventManager.h"
#include "runtime/input/InputEvent.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/utilities/UnicodeConversion.h"

namespace
{
bool IsIMECompositionEnabled()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetEnableIMEComposition();
}
} // namespace

UnicodeInputView::UnicodeInputView() : m_MarkedText(kMemInput) {}

bool UnicodeInputView::BecomeFirstResponder()
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(false);
    return true;
}

bool UnicodeInputView::ResignFirstResponder()
{
    AbandonMarkedText();
    return true;
}

void UnicodeInputView::WindowDidResignKey()
{
    AbandonMarkedText();
}

void UnicodeInputView::KeyDownImpl(const ToolkitEvent& event)
{
    InputEvent ev(event, this, true);
    m_KeyCode = ev.keycode;
    gKeyEventHandledByInputManager = false;
    m_DidGenerateKeyEvent = false;
    // With composition off, the key is treated as one the input method did not take and goes
    // straight out.
    if (!IsIMECompositionEnabled())
        m_KeyEventNotHandledByInputManager = true;
    else
    {
        m_KeyEventNotHandledByInputManager = false;
        // The callbacks report what the input method did: DoCommandBySelector sets
        // m_KeyEventNotHandledByInputManager back to true, InsertText sets m_DidGenerateKeyEvent,
        // and SetMarkedText sets gKeyEventHandledByInputManager.
        GetCurrentTextInputContext().InterpretKeyEvent(event, *this);
        if (!m_KeyEventNotHandledByInputManager)
        {
            // The input method used backspace on its marked text: no key for the game.
            if (m_KeyCode == 8 && gKeyEventHandledByInputManager)
                ev.keycode = 0;
            ev.character = 0;
            // The key is dropped if InsertText already queued it with its characters, or if it is
            // a function key (an arrow, say) that the input method consumed; backspace is exempt
            // so it can still reach the game when the input method left its code.
            if (m_DidGenerateKeyEvent || ((ev.modifiers & InputEvent::kFunctionKey) != 0 && m_KeyCode != 8))
                return;
        }
    }
    // Escape or backspace that reach here commit any marked text first, so its characters are
    // queued before the key itself.
    if (ev.keycode == 27 || ev.keycode == 8)
        AbandonMarkedText();
    HandleInputEventLikeWindows(ev);
}

void UnicodeInputView::KeyUpImpl(const ToolkitEvent& event)
{
    InputEvent ev(event, this, true);
    HandleInputEventLikeWindows(ev);
}

// Example: a key-down for 'a' with keycode 97 and character 97 is queued as {keycode 97, character
// 0} and then {keycode 0, character 97}. Key-ups and Command chords lose their character instead,
// and an event already missing either part goes out unchanged.
bool UnicodeInputView::HandleInputEventLikeWindows(InputEvent& event)
{
    if (event.character == 0 || event.keycode == 0)
        return SendInputEvent(event);
    if (event.type != InputEvent::kKeyDown || (event.modifiers & InputEvent::kCommand) != 0)
    {
        event.character = 0;
        return SendInputEvent(event);
    }
    InputEvent key(event);
    key.character = 0;
    const bool sentKey = SendInputEvent(key);
    event.keycode = 0;
    const bool sentCharacter = SendInputEvent(event);
    // SendInputEvent always returns true, so this does too.
    return sentKey || sentCharacter;
}

bool UnicodeInputView::SendInputEvent(InputEvent& event)
{
    GetGUIEventManager().QueueEvent(event);
    return true;
}

// Queues one key-down with the triggering key's code and no character, then one key-down per
// UTF-16 unit with keycode 0; a surrogate pair therefore gives two character events.
// m_DidGenerateKeyEvent is set only when length is above 0.
void UnicodeInputView::InsertText(const char16_t* text, int length)
{
    InputEvent ev;
    ev.Init(0);
    ev.type = InputEvent::kKeyDown;
    ev.keycode = static_cast<std::uint16_t>(m_KeyCode);
    ev.character = 0;
    ev.modifiers = 0;
    SendInputEvent(ev);
    ev.keycode = 0;
    for (int i = 0; i < length; ++i)
    {
        m_DidGenerateKeyEvent = true;
        ev.character = static_cast<std::uint16_t>(text[i]);
        SendInputEvent(ev);
    }
    UnmarkText();
}

// The selection arguments are ignored. The global flag tells KeyDownImpl that the input method
// used this key on its marked text.
void UnicodeInputView::SetMarkedText(const char16_t* text, int length, int, int)
{
    gKeyEventHandledByInputManager = true;
    if (InputManager* input = GetInputManagerPtr())
        ConvertUTF16toUTF8(reinterpret_cast<const UTF16*>(text), length, input->m_CompositionString);
    m_MarkedText.assign(text, text + length);
    m_HasMarkedText = true;
}

void UnicodeInputView::UnmarkText()
{
    if (InputManager* input = GetInputManagerPtr())
        input->m_CompositionString.clear();
    m_MarkedText.clear();
    m_HasMarkedText = false;
}

// Answers from the input manager's composition string, not from m_HasMarkedText; false when there
// is no input manager.
bool UnicodeInputView::HasMarkedText() const
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && !input->m_CompositionString.empty();
}

// Any command from the input method means it did not consume the key, so KeyDownImpl sends it on.
void UnicodeInputView::DoCommandBySelector(const char*)
{
    m_KeyEventNotHandledByInputManager = true;
}

// Order matters: the text is committed, then the input context is told, and only then is the
// marked state cleared.
void UnicodeInputView::AbandonMarkedText()
{
    if (m_HasMarkedText)
    {
        // Committing clears the copy: commit from one of our own.
        dynamic_array<char16_t> text(m_MarkedText, kMemInput);
        InsertText(text.data(), static_cast<int>(text.size()));
    }
    GetCurrentTextInputContext().MarkedTextAbandoned(*this);
    UnmarkText();
}

// The cursor's y is flipped against the frame height with a 15-point offset. Example: with a frame
// height of 600 and a cursor at (100, 50), the point is (100, 535) before it is converted to
// window and then screen coordinates. Without a window origin, the point stays in window
// coordinates.
Rectf UnicodeInputView::FirstRectForCharacterRange(Range) const
{
    const InputManager* input = GetInputManagerPtr();
    const Vector2f cursor = input != nullptr ? input->m_CompositionCursorPos : Vector2f(0, 0);
    float x = cursor.x;
    float y = GetFrameHeight() - 15.0f - cursor.y;
    ConvertPointToWindow(x, y);
    float windowX = 0;
    float windowY = 0;
    if (GetWindowFrameOrigin(windowX, windowY))
    {
        x += windowX;
        y += windowY;
    }
    return Rectf(x, y, 0, 0);
}
