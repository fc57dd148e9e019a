#include "platform/appkit/TextInputContext.h"

#include "platform/appkit/Pasteboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct RecordingClient : TextInputClient
{
    std::vector<std::string> calls;
    void InsertText(const char16_t* text, int length) override
    {
        calls.push_back("insert " + std::to_string(length) + ":" + std::to_string(text[0]));
    }
    void SetMarkedText(const char16_t*, int, int, int) override { calls.push_back("mark"); }
    void UnmarkText() override { calls.push_back("unmark"); }
    bool HasMarkedText() const override { return false; }
    void DoCommandBySelector(const char* selector) override { calls.push_back(selector); }
};

ToolkitEvent KeyDown(int code, const char16_t* text, std::uint32_t flags = 0)
{
    ToolkitEvent event;
    event.type = kToolkitEventKeyDown;
    event.keyCode = static_cast<std::uint16_t>(code);
    event.modifierFlags = flags;
    event.SetCharacters(text, static_cast<int>(std::char_traits<char16_t>::length(text)));
    return event;
}
} // namespace

TEST(KeyBindingTextInputContext, PrintableKeysInsertAndEditingKeysCommand)
{
    struct Case
    {
        ToolkitEvent event;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {KeyDown(0, u"a"), {"insert 1:97"}},
        {KeyDown(8, u"c", kToolkitModifierCommand), {"noop:"}},
        {KeyDown(51, u"\x7f"), {"deleteBackward:"}},
        {KeyDown(36, u"\r"), {"insertNewline:"}},
        {KeyDown(123, u"\uf702", kToolkitModifierFunction), {"moveLeft:"}},
        {KeyDown(122, u"\uf704", kToolkitModifierFunction), {"noop:"}},
        // A dead key types nothing and asks for nothing.
        {KeyDown(50, u""), {}},
    };
    for (const Case& c : cases)
    {
        RecordingClient client;
        GetCurrentTextInputContext().InterpretKeyEvent(c.event, client);
        EXPECT_EQ(c.calls, client.calls) << c.event.keyCode;
    }
}

TEST(Pasteboard, MemoryBackEndHoldsPlainTextUntilReplaced)
{
    MemoryPasteboardBackEnd memory;
    SetGeneralPasteboardBackEnd(&memory);
    core::string text;
    EXPECT_FALSE(GetGeneralPasteboard().GetString(text));
    GetGeneralPasteboard().SetString("h\xc3\xa9llo");
    ASSERT_TRUE(GetGeneralPasteboard().GetString(text));
    EXPECT_EQ("h\xc3\xa9llo", text);
    memory.Clear();
    EXPECT_FALSE(GetGeneralPasteboard().GetString(text));
    SetGeneralPasteboardBackEnd(nullptr);
}
