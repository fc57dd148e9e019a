#pragma once
// The keyboard's input sources: either a keyboard layout, whose keys type characters
// directly, or an input method, which composes text (marked text) before it commits it.
// The window layer reports which kind is selected (an input method connected to the
// window, or none); observers learn of every change. Main thread only: observers are
// called on the main thread, at the change.

enum TextInputSourceType
{
    kTextInputSourceKeyboardLayout = 0,
    kTextInputSourceInputMethod = 1,
};

TextInputSourceType GetCurrentKeyboardInputSourceType();
// Changes the selected kind and posts the selection-changed notification.
void SetCurrentKeyboardInputSourceType(TextInputSourceType type);

typedef void (*KeyboardSelectionObserver)(void* userData);
// Returns a token for removal; 0 when the observer table is full.
int AddKeyboardSelectionObserver(KeyboardSelectionObserver observer, void* userData);
void RemoveKeyboardSelectionObserver(int token);
// Calls every observer in registration order.
void PostKeyboardSelectionChanged();
