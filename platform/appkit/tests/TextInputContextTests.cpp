/*
 * Checks that the current text input context hands printable keys to its client as inserted text
 * and editing keys as command selectors, and that the memory pasteboard back end keeps a string
 * until it is cleared. RecordingClient logs every client call as one string in call order, so each
 * case compares the whole sequence of calls a key produced.
 */
#include "platform/appkit/TextInputContext.h"

#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/tests/ToolkitEventBuilders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// HasMarkedText always answers false, so the context never sees a composition in progress; the log
// is the only output.
struct RecordingClient : TextInputClient
{
    std::vector<std::string> calls;
    void InsertText(const char16_t* text, int length) override
    {
        // Records the length and the numeric value of the first unit, so typing "a" logs "insert
        // 1:97".
        calls.push_back("insert " + std::to_string(length) + ":" + std::to_string(text[0]));
    }
    void SetMarkedText(const char16_t*, int, int, int) override { calls.push_back("mark"); }
    void UnmarkText() override { calls.push_back("unmark"); }
    bool HasMarkedText() const override { return false; }
    void DoCommandBySelector(const char* selector) override { calls.push_back(selector); }
};

using plenxtest::MakeKeyDown;
} // namespace

TEST(KeyBindingTextInputContext, PrintableKeysInsertAndEditingKeysCommand)
{
    struct Case
    {
        ToolkitEvent event;
        std::vector<std::string> calls;
    };
    // Command+C and F1 both end as "noop:" rather than text, while the left arrow with the
    // function flag becomes moveLeft:; the empty-text case expects no call at all.
    const Case cases[] = {
        {MakeKeyDown(0, u"a"), {"insert 1:97"}},
        {MakeKeyDown(8, u"c", kToolkitModifierCommand), {"noop:"}},
        {MakeKeyDown(51, u"\x7f"), {"deleteBackward:"}},
        {MakeKeyDown(36, u"\r"), {"insertNewline:"}},
        {MakeKeyDown(123, u"\uf702", kToolkitModifierFunction), {"moveLeft:"}},
        {MakeKeyDown(122, u"\uf704", kToolkitModifierFunction), {"noop:"}},
        // A dead key types nothing and asks for nothing.
        {MakeKeyDown(50, u""), {}},
    };
    for (const Case& c : cases)
    {
        // A fresh client per case keeps the calls of one key out of the next case's comparison.
        RecordingClient client;
        GetCurrentTextInputContext().InterpretKeyEvent(c.event, client);
        EXPECT_EQ(c.calls, client.calls) << c.event.keyCode;
    }
}

TEST(Pasteboard, MemoryBackEndHoldsPlainTextUntilReplaced)
{
    MemoryPasteboardBackEnd memory;
    // Points the general pasteboard at this stack object; the null set at the end leaves no
    // pointer to it once the test returns.
    SetGeneralPasteboardBackEnd(&memory);
    core::string text;
    EXPECT_FALSE(GetGeneralPasteboard().GetString(text));
    // The non-ASCII UTF-8 bytes must come back byte for byte.
    GetGeneralPasteboard().SetString("h\xc3\xa9llo");
    ASSERT_TRUE(GetGeneralPasteboard().GetString(text));
    EXPECT_EQ("h\xc3\xa9llo", text);
    memory.Clear();
    EXPECT_FALSE(GetGeneralPasteboard().GetString(text));
    SetGeneralPasteboardBackEnd(nullptr);
}
