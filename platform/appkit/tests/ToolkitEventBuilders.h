/*
 * Builds key events for tests: type, hardware key code, modifier flags and a NUL-terminated UTF-16
 * string whose length char_traits measures; MakeKeyDown fixes the type to key-down.
 */
#pragma once
// Toolkit events as tests build them.

#include "platform/appkit/ToolkitEvent.h"

#include <string>

namespace plenxtest
{
inline ToolkitEvent MakeKeyEvent(ToolkitEventType type, int keyCode, const char16_t* text, std::uint32_t flags = 0)
{
    ToolkitEvent event;
    event.type = type;
    event.keyCode = static_cast<std::uint16_t>(keyCode);
    event.modifierFlags = flags;
    // An empty string gives a character count of 0, as the dead-key case uses.
    event.SetCharacters(text, static_cast<int>(std::char_traits<char16_t>::length(text)));
    return event;
}

inline ToolkitEvent MakeKeyDown(int keyCode, const char16_t* text, std::uint32_t flags = 0)
{
    return MakeKeyEvent(kToolkitEventKeyDown, keyCode, text, flags);
}
} // namespace plenxtest
