#pragma once
// The view that turns key events and the system's text input into GUI events: the
// player window's view derives from it, and the event handling hands it key-down and
// key-up events. While IME composition is on, key-downs go through the current text
// input context, so that an input method can compose text (marked text, mirrored in the
// input manager's composition string) before it commits it; otherwise they become events
// directly. A key-down that carries a key and a character is queued as two events, first
// the key, then the character. Main thread only.

#include "platform/appkit/TextInputContext.h"
#include "platform/appkit/ToolkitView.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/transform/Rectf.h"

#include <cstdint>

class InputEvent;

class UnicodeInputView : public ToolkitView, public TextInputClient
{
public:
    // The range answered for "no marked text" and "no character".
    static constexpr std::int64_t kNotFound = INT64_MAX;
    struct Range
    {
        std::int64_t location;
        std::int64_t length;
    };

    UnicodeInputView();

    bool AcceptsFirstResponder() const { return true; }
    // Gaining the keyboard takes the focus from any GUI text field.
    bool BecomeFirstResponder();
    bool ResignFirstResponder();
    void WindowDidResignKey();

    void KeyDown(const ToolkitEvent& event) { KeyDownImpl(event); }
    void KeyUp(const ToolkitEvent& event) { KeyUpImpl(event); }
    void KeyDownImpl(const ToolkitEvent& event);
    void KeyUpImpl(const ToolkitEvent& event);
    // Queues the event, split into key and character when it carries both.
    bool HandleInputEventLikeWindows(InputEvent& event);
    // Queues a copy on the GUI event queue.
    bool SendInputEvent(InputEvent& event);
    // Commits the marked text as typed text and tells the input method.
    void AbandonMarkedText();

    // Text input client.
    void InsertText(const char16_t* text, int length) override;
    void SetMarkedText(const char16_t* text, int length, int selectionStart, int selectionLength) override;
    void UnmarkText() override;
    bool HasMarkedText() const override;
    void DoCommandBySelector(const char* selector) override;
    Range MarkedRange() const { return Range{kNotFound, 0}; }
    Range SelectedRange() const { return Range{kNotFound, 0}; }
    std::int64_t CharacterIndexForPoint(float, float) const { return kNotFound; }
    std::intptr_t ConversationIdentifier() const { return reinterpret_cast<std::intptr_t>(this); }
    // Where the input method shows its candidates: at the composition cursor the scripts
    // placed, in screen coordinates; the rectangle has no size.
    Rectf FirstRectForCharacterRange(Range range) const;

private:
    bool m_KeyEventNotHandledByInputManager = false;
    bool m_DidGenerateKeyEvent = false;
    std::int32_t m_KeyCode = 0;
    // A copy of the marked text; m_HasMarkedText false stands for none.
    dynamic_array<char16_t> m_MarkedText;
    bool m_HasMarkedText = false;
};
