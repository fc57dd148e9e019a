/*
 * Keeps the selected input-source kind and a fixed table of up to 16 selection observers in file
 * statics. Adding fills the first empty slot with a new token, removing clears the slot holding
 * that token, and every change of kind posts to each filled slot in table order.
 */
#include "platform/carbon/TextInputSources.h"

namespace
{
struct Observer
{
    int token;
    KeyboardSelectionObserver function;
    void* userData;
};

constexpr int kMaxObservers = 16;
Observer s_Observers[kMaxObservers] = {};
// Tokens start at 1, so 0 stays free to mean that the table is full.
int s_NextToken = 1;
TextInputSourceType s_CurrentType = kTextInputSourceKeyboardLayout;
} // namespace

TextInputSourceType GetCurrentKeyboardInputSourceType()
{
    return s_CurrentType;
}

void SetCurrentKeyboardInputSourceType(TextInputSourceType type)
{
    // Posts even when the kind did not change.
    s_CurrentType = type;
    PostKeyboardSelectionChanged();
}

int AddKeyboardSelectionObserver(KeyboardSelectionObserver observer, void* userData)
{
    for (Observer& slot : s_Observers)
        if (slot.function == nullptr)
        {
            slot = Observer{s_NextToken++, observer, userData};
            return slot.token;
        }
    return 0;
}

void RemoveKeyboardSelectionObserver(int token)
{
    for (Observer& slot : s_Observers)
        if (slot.token == token && token != 0)
            slot = Observer{};
}

// An observer added during the walk into a later slot is called in the same walk; one added into
// an earlier slot is not.
void PostKeyboardSelectionChanged()
{
    // An observer may remove itself: the walk reads each slot as it goes.
    for (int i = 0; i < kMaxObservers; ++i)
        if (KeyboardSelectionObserver function = s_Observers[i].function)
            function(s_Observers[i].userData);
}
