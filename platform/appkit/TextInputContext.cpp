/*
 * Turns key-down events into client calls under the standard key bindings. A key counts as editing
 * when command or control is held, or when any of its characters is a control character, DEL or a
 * toolkit function-key character. An editing key becomes a selector chosen by its key code, and
 * any other key inserts its characters. An installed context replaces the bindings until it is
 * reset to null.
 */
#include "platform/appkit/TextInputContext.h"

namespace
{
TextInputContext* s_Context = nullptr;

bool IsEditingCharacter(char16_t c)
{
    // The 0xF700 to 0xF8FF range holds the toolkit's function-key characters, so arrow and page
    // keys count as editing.
    return c < 0x20 || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF);
}
} // namespace

const char* KeyBindingTextInputContext::CommandForKey(const ToolkitEvent& event)
{
    // Any command or control chord maps to "noop:", so such keys never insert text.
    if ((event.modifierFlags & (kToolkitModifierCommand | kToolkitModifierControl)) != 0)
        return "noop:";
    switch (event.keyCode)
    {
    case 36:
    case 76:
        return "insertNewline:";
    case 48:
        return "insertTab:";
    case 51:
        return "deleteBackward:";
    case 53:
        return "cancelOperation:";
    case 117:
        return "deleteForward:";
    case 123:
        return "moveLeft:";
    case 124:
        return "moveRight:";
    case 125:
        return "moveDown:";
    case 126:
        return "moveUp:";
    case 115:
        return "scrollToBeginningOfDocument:";
    case 119:
        return "scrollToEndOfDocument:";
    case 116:
        return "scrollPageUp:";
    case 121:
        return "scrollPageDown:";
    default:
        return "noop:";
    }
}

void KeyBindingTextInputContext::InterpretKeyEvent(const ToolkitEvent& event, TextInputClient& client)
{
    if (event.type != kToolkitEventKeyDown)
        return;
    // The scan stops at the first editing character, since one is enough to make the whole event a
    // command.
    bool editing = (event.modifierFlags & (kToolkitModifierCommand | kToolkitModifierControl)) != 0;
    for (int i = 0; i < event.characterCount && !editing; ++i)
        editing = IsEditingCharacter(event.characters[i]);
    if (editing)
        client.DoCommandBySelector(CommandForKey(event));
    else if (event.characterCount > 0)
        client.InsertText(event.characters, event.characterCount);
}

TextInputContext& GetCurrentTextInputContext()
{
    static KeyBindingTextInputContext s_KeyBindings;
    // The fallback is created on first use and lasts for the process.
    return s_Context != nullptr ? *s_Context : s_KeyBindings;
}

void SetCurrentTextInputContext(TextInputContext* context)
{
    s_Context = context;
}
