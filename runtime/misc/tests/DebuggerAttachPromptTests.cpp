/*
 * Checks when the native and managed debugger-attach prompts appear: only when the
 * "wait-for-native-debugger" or "wait-for-managed-debugger" boot key reads true, or the
 * environment variable is set, and then at most once per prompt. A responder installed through
 * CFUserNotificationSetResponder replaces the dialog and records each one as header, message,
 * button, flags and timeout joined by "|". ResetDebuggerAttachPromptsForTests clears the once-only
 * state, so SetUp and TearDown call it along with clearing the environment variable, and TearDown
 * clears the boot config too.
 */
#include "runtime/misc/DebuggerAttachPrompt.h"

#include "platform/corefoundation/CFUserNotification.h"
#include "runtime/misc/BootConfig.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace
{
const char* const kVariable = "PLENX_GIVE_CHANCE_TO_ATTACH_DEBUGGER";

std::vector<std::string> s_Shown;

// Answers every prompt with the default response and returns true, so a waiting prompt ends on its
// first call; a null message is written as "(none)" so the native prompt still formats.
bool Record(void*, const CFUserNotificationContent& content, CFTimeInterval timeout, CFOptionFlags* response)
{
    std::string text;
    text.append(content.header).append("|");
    text.append(content.message != nullptr ? content.message : "(none)").append("|");
    text.append(content.defaultButton).append("|").append(std::to_string(content.flags));
    text.append("|").append(std::to_string(timeout));
    s_Shown.push_back(text);
    *response = kCFUserNotificationDefaultResponse;
    return true;
}

// The native prompt has no message and a timeout of 0, while the managed one has a message and a
// one-second timeout.
const std::string kNativePrompt = "You can attach a native debugger now if you want|(none)|OK|3|0.000000";
const std::string kManagedPrompt = "Debug|You can attach a managed debugger now if you want|Ok|3|1.000000";

class DebuggerAttachPromptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv(kVariable);
        s_Shown.clear();
        ResetDebuggerAttachPromptsForTests();
        CFUserNotificationSetResponder(Record, nullptr);
    }
    void TearDown() override
    {
        CFUserNotificationSetResponder(nullptr, nullptr);
        ::unsetenv(kVariable);
        BootConfig::GetGlobalConfig()->Clear();
        ResetDebuggerAttachPromptsForTests();
    }

    // Two rounds of both calls show that a prompt, once shown, is not shown again in the same run.
    static void CallBothTwice()
    {
        GiveDebuggerChanceToAttachIfRequired();
        GiveManagedDebuggerChanceToAttachIfRequired();
        GiveDebuggerChanceToAttachIfRequired();
        GiveManagedDebuggerChanceToAttachIfRequired();
    }
};

TEST_F(DebuggerAttachPromptTest, NothingAskedUnlessWantedAndAskedLaterOnceWanted)
{
    CallBothTwice();
    EXPECT_TRUE(s_Shown.empty());

    // An unwanted call does not count as asked.
    BootConfig::GetGlobalConfig()->Append("wait-for-native-debugger", "true");
    CallBothTwice();
    EXPECT_EQ(s_Shown, std::vector<std::string>{kNativePrompt});
}

TEST_F(DebuggerAttachPromptTest, ManagedKeyAsksOnlyTheManagedPromptOnce)
{
    BootConfig::GetGlobalConfig()->Append("wait-for-managed-debugger", "true");
    CallBothTwice();
    EXPECT_EQ(s_Shown, std::vector<std::string>{kManagedPrompt});
}

TEST_F(DebuggerAttachPromptTest, EnvironmentVariableAsksEachPromptOnceWhateverItsValue)
{
    ::setenv(kVariable, "0", 1);
    BootConfig::GetGlobalConfig()->Append("wait-for-native-debugger", "false");
    // The variable holds "0" and the boot key says false, yet both prompts appear: the variable
    // being set is enough, whatever its value.
    CallBothTwice();
    EXPECT_EQ(s_Shown, (std::vector<std::string>{kNativePrompt, kManagedPrompt}));
}

TEST_F(DebuggerAttachPromptTest, BootKeyValuesReadAsBooleans)
{
    struct Case
    {
        const char* value; // null: the key without a value
        bool asked;
    };
    // A key with no value counts as true; "true", "yes" and "1" count in any case, and everything
    // else, including "maybe" and an empty string, counts as false.
    const Case cases[] = {{nullptr, true}, {"TRUE", true}, {"Yes", true},  {"1", true},     {"false", false},
                          {"NO", false},   {"0", false},   {"maybe", false}, {"", false}};
    for (const Case& c : cases)
    {
        // Each case starts from cleared config and prompt state, so a prompt shown in one case
        // cannot hide the next case's prompt.
        BootConfig::GetGlobalConfig()->Clear();
        ResetDebuggerAttachPromptsForTests();
        s_Shown.clear();
        BootConfig::GetGlobalConfig()->Append("wait-for-native-debugger", c.value);
        GiveDebuggerChanceToAttachIfRequired();
        EXPECT_EQ(s_Shown.size(), c.asked ? 1u : 0u) << (c.value != nullptr ? c.value : "(no value)");
    }
    // Only the first value of a key counts.
    BootConfig::GetGlobalConfig()->Clear();
    ResetDebuggerAttachPromptsForTests();
    s_Shown.clear();
    BootConfig::GetGlobalConfig()->Append("wait-for-managed-debugger", "no");
    BootConfig::GetGlobalConfig()->Append("wait-for-managed-debugger", "yes");
    GiveManagedDebuggerChanceToAttachIfRequired();
    EXPECT_TRUE(s_Shown.empty());
}

// The managed prompt waits in one-second steps until an answer arrives.
TEST_F(DebuggerAttachPromptTest, ManagedPromptWaitsUntilAnswered)
{
    // Static because the responder is a captureless lambda passed as a plain function pointer; it
    // returns true only on its third call, so the prompt is shown three times with a 1.0 timeout
    // before it ends.
    static int s_Waits;
    s_Waits = 0;
    CFUserNotificationSetResponder(
        [](void*, const CFUserNotificationContent&, CFTimeInterval timeout, CFOptionFlags* response) {
            EXPECT_EQ(timeout, 1.0);
            *response = kCFUserNotificationDefaultResponse;
            return ++s_Waits == 3;
        },
        nullptr);
    BootConfig::GetGlobalConfig()->Append("wait-for-managed-debugger", nullptr);
    GiveManagedDebuggerChanceToAttachIfRequired();
    // The second call adds no wait and leaves the count at 3, because the prompt has already been
    // shown.
    GiveManagedDebuggerChanceToAttachIfRequired();
    EXPECT_EQ(s_Waits, 3);
}
} // namespace
