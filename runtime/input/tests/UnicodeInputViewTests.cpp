/*
 * Tests the view that turns toolkit key events into the game's input: events queued on the GUI
 * event manager and the composition (marked text) state on the input manager. Each test sends key
 * events to one UnicodeInputView and drains the whole queue into strings with TakeQueuedEvents for
 * comparison. SetUp puts the view at 0,0 with an 800 by 600 frame and the mouse at 30,100, so
 * events that carry the pointer show "@30,500". Composition mode is switched through
 * m_IMECompositionMode, which the helper sets to 1 for on and 2 for off. A ComposingInputMethod
 * installed as the current text input context stands in for an input method.
 */
#include "runtime/input/UnicodeInputView.h"

#include "platform/appkit/tests/ToolkitEventBuilders.h"
#include "runtime/input/CocoaKeyMap.h"
#include "runtime/input/GUIEventManager.h"
#include "runtime/input/InputEvent.h"
#include "runtime/input/tests/InputTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using plenxtest::MakeKeyDown;

// An input method that composes every typed character into marked text; escape cancels
// through a command, like the key bindings do.
class ComposingInputMethod : public TextInputContext
{
public:
    void InterpretKeyEvent(const ToolkitEvent& event, TextInputClient& client) override
    {
        // Per the tests, key code 53 arrives with the escape character, so escape never reaches
        // the marked text.
        if (event.keyCode == 53)
        {
            client.DoCommandBySelector("cancelOperation:");
            return;
        }
        // Code 51 comes with the backspace character; it only removes a character when there is
        // one, and with an empty composition it is appended like any other key.
        if (event.keyCode == 51 && !m_Composition.empty())
            m_Composition.pop_back();
        else
            m_Composition.append(event.characters, static_cast<std::size_t>(event.characterCount));
        // Every key re-sends the whole composition as marked text, so the view's copy in
        // m_CompositionString always equals m_Composition.
        client.SetMarkedText(m_Composition.data(), static_cast<int>(m_Composition.size()), 0, 0);
    }
    // Counts abandonments for the tests and empties the composition so the next key starts a new
    // one.
    void MarkedTextAbandoned(TextInputClient&) override
    {
        ++abandoned;
        m_Composition.clear();
    }
    int abandoned = 0;

private:
    std::u16string m_Composition;
};

// Each queued event as "keycode/character/modifiers@x,y".
std::vector<std::string> TakeQueuedEvents()
{
    std::vector<std::string> events;
    InputEvent event;
    // Pops until the queue is empty, so each call returns only what was queued since the previous
    // call.
    while (GetGUIEventManager().PopEvent(event))
        events.push_back(std::to_string(event.keycode) + "/" + std::to_string(event.character) + "/" +
                         std::to_string(event.modifiers) + "@" +
                         std::to_string(static_cast<int>(event.mousePosition.x)) + "," +
                         std::to_string(static_cast<int>(event.mousePosition.y)));
    return events;
}

class UnicodeInputViewTest : public plenxtest::InputTest
{
protected:
    void SetUp() override
    {
        plenxtest::InputTest::SetUp();
        // The key map must be filled before any key event; the expected key codes (0 to 97, 8 to
        // 99, 123 to 276) come from it.
        InitCocoaScancodeToSDL();
        m_View.SetFrame(0, 0, 800, 600);
        m_Input->m_MousePosition = Vector2f(30, 100);
    }
    void TearDown() override
    {
        // The context is global and the tests' input method lives on their stack, so it is unset
        // before the method goes out of scope.
        SetCurrentTextInputContext(nullptr);
        // Drops any events a test left unread so the next test's queue starts empty.
        GetGUIEventManager().ClearEvents();
        plenxtest::InputTest::TearDown();
    }
    void SetIMEComposition(bool on) { m_Input->m_IMECompositionMode = on ? 1 : 2; }

    UnicodeInputView m_View;
};
} // namespace

TEST_F(UnicodeInputViewTest, WithoutCompositionAKeyIsQueuedAsKeyThenCharacter)
{
    SetIMEComposition(false);
    // Without composition one key press yields two events: the key (97) with no character, then
    // the character 97 with no key code.
    m_View.KeyDown(MakeKeyDown(0, u"a"));
    EXPECT_EQ((std::vector<std::string>{"97/0/0@30,500", "0/97/0@30,500"}), TakeQueuedEvents());

    // Command held: one key event without its character.
    ToolkitSetModifierFlags(kToolkitModifierCommand, kToolkitModifierCommand);
    m_View.KeyDown(MakeKeyDown(8, u"c", kToolkitModifierCommand));
    EXPECT_EQ((std::vector<std::string>{"99/0/8@30,500"}), TakeQueuedEvents());
    ToolkitSetModifierFlags(0, 0);

    // A key-up carries the key only.
    ToolkitEvent up = MakeKeyDown(0, u"a");
    up.type = kToolkitEventKeyUp;
    m_View.KeyUp(up);
    EXPECT_EQ((std::vector<std::string>{"97/0/0@30,500"}), TakeQueuedEvents());
}

TEST_F(UnicodeInputViewTest, WithCompositionButNoInputMethodTextArrivesAsCommittedText)
{
    SetIMEComposition(true);
    ToolkitSetModifierFlags(kToolkitModifierShift, kToolkitModifierShift);
    // Shift is held, yet both events report modifiers 0 and position 0,0.
    m_View.KeyDown(MakeKeyDown(0, u"a"));
    // Built from scratch: no modifiers, no pointer position.
    EXPECT_EQ((std::vector<std::string>{"97/0/0@0,0", "0/97/0@0,0"}), TakeQueuedEvents());
    // Keys that edit go through as key events.
    m_View.KeyDown(MakeKeyDown(123, u"\uf702", kToolkitModifierFunction));
    EXPECT_EQ((std::vector<std::string>{"276/0/65@30,500"}), TakeQueuedEvents());
}

TEST_F(UnicodeInputViewTest, AComposingInputMethodQueuesBareKeysAndMirrorsItsMarkedText)
{
    // Installed as the current context; TearDown removes it before it is destroyed.
    ComposingInputMethod method;
    SetCurrentTextInputContext(&method);
    SetIMEComposition(true);
    m_View.KeyDown(MakeKeyDown(45, u"n"));
    m_View.KeyDown(MakeKeyDown(34, u"i"));
    EXPECT_EQ("ni", m_Input->m_CompositionString);
    EXPECT_TRUE(m_View.HasMarkedText());
    // While composing, each key is queued as a bare key event; the characters stay in the marked
    // text.
    EXPECT_EQ((std::vector<std::string>{"110/0/0@30,500", "105/0/0@30,500"}), TakeQueuedEvents());
    // Backspace that edits the marked text reaches the game as no key.
    m_View.KeyDown(MakeKeyDown(51, u"\x7f"));
    EXPECT_EQ("n", m_Input->m_CompositionString);
    // Backspace edits "ni" to "n" and queues key code 0 with modifiers 64.
    EXPECT_EQ((std::vector<std::string>{"0/0/64@30,500"}), TakeQueuedEvents());

    // Escape abandons the composition: the marked text is committed first, then the key.
    m_View.KeyDown(MakeKeyDown(34, u"i"));
    TakeQueuedEvents();
    // First the composed "ni" is committed as from-scratch events (key 27, then characters 110 and
    // 105 at 0,0), then escape itself is queued as key and character at the pointer.
    m_View.KeyDown(MakeKeyDown(53, u"\x1b"));
    EXPECT_EQ((std::vector<std::string>{"27/0/0@0,0", "0/110/0@0,0", "0/105/0@0,0", "27/0/0@30,500", "0/27/0@30,500"}),
              TakeQueuedEvents());
    EXPECT_EQ(1, method.abandoned);
    EXPECT_EQ("", m_Input->m_CompositionString);
    EXPECT_FALSE(m_View.HasMarkedText());

    // Losing the keyboard commits a composition too.
    m_View.KeyDown(MakeKeyDown(0, u"a"));
    TakeQueuedEvents();
    // The pending composition "a" is committed as key 97 and character 97 at 0,0.
    EXPECT_TRUE(m_View.ResignFirstResponder());
    EXPECT_EQ((std::vector<std::string>{"97/0/0@0,0", "0/97/0@0,0"}), TakeQueuedEvents());
}

TEST_F(UnicodeInputViewTest, TheCandidateWindowSitsAtTheCompositionCursorOnScreen)
{
    m_Input->m_CompositionCursorPos = Vector2f(10, 20);
    UnicodeInputView::Range none = m_View.MarkedRange();
    EXPECT_EQ(UnicodeInputView::kNotFound, none.location);
    // With no window, the cursor 10,20 gives 10,565.
    EXPECT_EQ(Rectf(10, 565, 0, 0), m_View.FirstRectForCharacterRange(none)) << "outside a window";
    m_View.SetFrame(5, 7, 800, 600);
    m_View.SetWindowOrigin(true, 200, 100);
    // The frame origin and the window origin are added: x 10+5+200=215, y 565+7+100=672.
    EXPECT_EQ(Rectf(215, 672, 0, 0), m_View.FirstRectForCharacterRange(none));

    m_Input->SetTextFieldInput(true);
    EXPECT_TRUE(m_View.BecomeFirstResponder());
    // Taking the keyboard turns text-field input off.
    EXPECT_FALSE(m_Input->GetTextFieldInput());
}
