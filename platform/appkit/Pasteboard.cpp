/*
 * Routes the general pasteboard to an installed back end, or otherwise to a process-wide memory
 * pasteboard. The memory pasteboard keeps a has-text flag beside its text, so an empty string
 * still counts as held text.
 */
#include "platform/appkit/Pasteboard.h"

namespace
{
PasteboardBackEnd* s_BackEnd = nullptr;

MemoryPasteboardBackEnd& GetMemoryPasteboard()
{
    static MemoryPasteboardBackEnd s_Memory;
    return s_Memory;
}
} // namespace

bool MemoryPasteboardBackEnd::GetString(core::string& text)
{
    // Without text the output argument is left untouched.
    if (!m_HasText)
        return false;
    text = m_Text;
    return true;
}

void MemoryPasteboardBackEnd::SetString(const core::string& text)
{
    m_Text = text;
    m_HasText = true;
}

void MemoryPasteboardBackEnd::Clear()
{
    m_Text.clear();
    m_HasText = false;
}

PasteboardBackEnd& GetGeneralPasteboard()
{
    return s_BackEnd != nullptr ? *s_BackEnd : GetMemoryPasteboard();
}

void SetGeneralPasteboardBackEnd(PasteboardBackEnd* backEnd)
{
    s_BackEnd = backEnd;
}
