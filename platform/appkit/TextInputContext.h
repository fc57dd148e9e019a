#pragma once
// The toolkit's text input: a view that takes typed text hands its key-down events to the
// current text input context, which interprets them and calls the view back as a text
// input client: with committed text, with marked text while an input method composes,
// or with a command (a selector name such as "deleteBackward:") for keys that edit
// rather than type. Without an input method the context follows the standard key
// bindings; the window layer installs a context over the X input method when one is
// connected, and tests install their own. Main thread only.

#include "platform/appkit/ToolkitEvent.h"

class TextInputClient
{
public:
    virtual ~TextInputClient() = default;
    // Committed text, UTF-16.
    virtual void InsertText(const char16_t* text, int length) = 0;
    // Composition text, not yet committed; the selection is within it.
    virtual void SetMarkedText(const char16_t* text, int length, int selectionStart, int selectionLength) = 0;
    virtual void UnmarkText() = 0;
    virtual bool HasMarkedText() const = 0;
    virtual void DoCommandBySelector(const char* selector) = 0;
};

class TextInputContext
{
public:
    virtual ~TextInputContext() = default;
    // Interprets one key-down event for the client.
    virtual void InterpretKeyEvent(const ToolkitEvent& event, TextInputClient& client) = 0;
    // The client gave up its marked text (it committed or dropped it itself).
    virtual void MarkedTextAbandoned(TextInputClient& client) {}
};

// The standard key bindings: keys whose characters are control characters or the
// toolkit's function-key characters, and keys held with command or control, become
// commands; a key that types nothing (a dead key) does nothing; other keys insert their
// characters.
class KeyBindingTextInputContext : public TextInputContext
{
public:
    void InterpretKeyEvent(const ToolkitEvent& event, TextInputClient& client) override;
    // The command a key stands for ("noop:" for keys without a binding).
    static const char* CommandForKey(const ToolkitEvent& event);
};

TextInputContext& GetCurrentTextInputContext();
// Installs a context (null: back to the key bindings); the caller keeps ownership.
void SetCurrentTextInputContext(TextInputContext* context);
