#pragma once
// UTF16String: the UTF-16 text buffer the GUI and text rendering pass around. It either
// owns a block of its own (allocated and freed under its label, fixed at construction)
// or borrows the characters of someone else (a managed string, through
// runtime/mono/ScriptingStringConversions.h) without copying them; a borrowed text is
// valid only while its owner keeps it and is only read. No terminating zero is stored.
// Belongs to one thread.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/utilities/UnicodeConversion.h"

#include <cstdint>

class UTF16String
{
public:
    explicit UTF16String(MemLabelId label = kMemUTF16String);
    // The lenient conversion of a zero-terminated UTF-8 text (length 0 when it is
    // malformed); an empty text gives the empty state.
    explicit UTF16String(const char* utf8, MemLabelId label = kMemUTF16String);
    UTF16String(const UTF16String& other);
    // A copy under the given label; an empty other gives the empty state.
    UTF16String(const UTF16String& other, MemLabelId label);
    ~UTF16String();

    // Copies the other's units into a block of this string's label.
    UTF16String& operator=(const UTF16String& other);
    void CopyString(const UTF16String& other);
    // Points at the given characters (owns nothing); null or a length of 0 gives the empty
    // state.
    void BorrowText(const UTF16* units, int length);

    const UTF16* GetText() const { return m_Text; }
    int GetLength() const { return m_Length; }
    bool IsEmpty() const { return m_Length == 0; }
    bool OwnsText() const { return m_Owns; }
    MemLabelId GetLabel() const { return m_Label; }

private:
    void Release();
    void CopyFrom(const UTF16String& other);

    UTF16* m_Text;
    std::int32_t m_Length;
    bool m_Owns;
    MemLabelId m_Label;
};
