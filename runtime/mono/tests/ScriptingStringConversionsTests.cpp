/*
 * Tests the UTF-8 to UTF-16 conversions between native and managed strings. For UTF16String it
 * covers four cases: an empty input owns nothing, a converted text owns its buffer, copies and
 * assignments keep their own memory label, and a borrowed string points into managed memory. For
 * PropertyName it checks that a managed string and its UTF-8 text hash to the same identifier, and
 * that empty or null input gives identifier 0.
 */
#include "runtime/mono/ScriptingStringConversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
TEST(UTF16String, OwnsCopiesAndBorrowsAsDocumented)
{
    // An empty input allocates nothing, which the later assignment from this value relies on to
    // drop ownership.
    const UTF16String empty("", kMemTempAlloc);
    EXPECT_EQ(empty.GetText(), nullptr);
    EXPECT_FALSE(empty.OwnsText());

    // Six UTF-8 bytes become five UTF-16 units, because the two-byte sequence collapses into the
    // single unit checked at index 1.
    UTF16String text("h\xC3\xA9llo", kMemTempAlloc);
    ASSERT_EQ(text.GetLength(), 5);
    EXPECT_TRUE(text.OwnsText());
    EXPECT_EQ(text.GetText()[1], 0xE9);

    // Malformed text: an owned block of length 0.
    const UTF16String malformed("ab\xFF", kMemTempAlloc);
    EXPECT_EQ(malformed.GetLength(), 0);

    // The copy takes its label from the second argument rather than from the source, and gets a
    // buffer of its own. The memcmp over 10 bytes covers the five two-byte units.
    const UTF16String copy(text, kMemUTF16String);
    EXPECT_EQ(copy.GetLabel(), kMemUTF16String);
    EXPECT_NE(copy.GetText(), text.GetText());
    EXPECT_EQ(std::memcmp(copy.GetText(), text.GetText(), 10), 0);

    UTF16String assigned(kMemString);
    assigned = copy;
    // Assignment keeps the target's own label (kMemString) instead of the source's
    // kMemUTF16String, while the text and length follow the source.
    EXPECT_EQ(assigned.GetLabel(), kMemString);
    EXPECT_EQ(assigned.GetLength(), 5);
    assigned = empty;
    // Assigning an empty value releases ownership as well as the text.
    EXPECT_FALSE(assigned.OwnsText());

    // Borrowing points at the managed characters and frees nothing at destruction.
    ScriptingStringPtr managed = scripting_string_new("z\xE2\x82\xAC");
    {
        // The inner scope destroys the borrowing object before the managed string is released
        // below.
        UTF16String borrowed;
        BorrowString(borrowed, managed);
        EXPECT_FALSE(borrowed.OwnsText());
        EXPECT_EQ(borrowed.GetText(), scripting_string_chars(managed));
        // Four UTF-8 bytes give two UTF-16 units.
        EXPECT_EQ(borrowed.GetLength(), 2);

        // The round trip makes a new managed string, which the test releases on its own.
        ScriptingStringPtr back = GetScriptingString(borrowed);
        EXPECT_EQ(scripting_cpp_string_for(back), core::string("z\xE2\x82\xAC"));
        scripting_string_release_stand_in(back);

        // Borrowing null clears the text, and an empty UTF16String converts back to a null managed
        // string.
        BorrowString(borrowed, nullptr);
        EXPECT_EQ(borrowed.GetText(), nullptr);
        EXPECT_EQ(GetScriptingString(borrowed), nullptr);
    }
    scripting_string_release_stand_in(managed);

    // A long text takes its scratch space from the heap.
    const std::string longText(1500, 'x');
    const UTF16String large(longText.c_str(), kMemTempAlloc);
    ScriptingStringPtr largeManaged = GetScriptingString(large);
    // The heap path still produces all 1500 characters.
    EXPECT_EQ(scripting_string_length(largeManaged), 1500);
    scripting_string_release_stand_in(largeManaged);
}

TEST(PropertyName, ManagedAndNativeTextsGiveTheSameIdentifier)
{
    // The identifier is the standard CRC-32 of the UTF-8 bytes.
    EXPECT_EQ(static_cast<std::uint32_t>(PropertyNameFromString("123456789").id), 0xCBF43926u);
    // Includes non-ASCII UTF-8 texts, so the managed path must turn its UTF-16 characters back
    // into the same bytes before hashing.
    for (const char* text : {"_MainTex", "Caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "emoji \xF0\x9F\x98\x80"})
    {
        ScriptingStringPtr managed = scripting_string_new(text);
        EXPECT_EQ(PropertyNameFromString(managed), PropertyNameFromString(text)) << text;
        // None of these texts hashes to 0, the identifier that empty and null input receive below.
        EXPECT_NE(PropertyNameFromString(text).id, 0);
        scripting_string_release_stand_in(managed);
    }
    ScriptingStringPtr empty = scripting_string_new("");
    // Empty and null input give identifier 0, whether the value is managed or native.
    EXPECT_EQ(PropertyNameFromString(empty).id, 0);
    scripting_string_release_stand_in(empty);
    EXPECT_EQ(PropertyNameFromString(static_cast<ScriptingStringPtr>(nullptr)).id, 0);
    EXPECT_EQ(PropertyNameFromString(static_cast<const char*>(nullptr)).id, 0);
    EXPECT_EQ(PropertyNameFromString("").id, 0);

    // A long ASCII text is hashed in pieces.
    const std::string longText(700, 'k');
    ScriptingStringPtr longManaged = scripting_string_new(longText.c_str());
    // The piecewise hash of the managed text must equal the identifier of the native text.
    EXPECT_EQ(PropertyNameFromString(longManaged), PropertyNameFromString(longText.c_str()));
    scripting_string_release_stand_in(longManaged);

    // An identifier with no known name prints as "UNKNOWN:" followed by the number.
    EXPECT_STREQ(PropertyName(-12).ToString().c_str(), "UNKNOWN:-12");
}
} // namespace
