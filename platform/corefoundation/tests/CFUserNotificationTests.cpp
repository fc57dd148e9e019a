/*
 * Tests the user-notification layer along its two answer paths. When a responder is installed, it
 * gets each alert's content and timeout and either answers or declines, and declining makes the
 * wait time out. When no responder is installed, the input descriptor decides: a non-terminal gets
 * the alert written to stderr and answered at once, while a terminal waits for a whole line. The
 * layer's string dictionary is also checked. The fixture's TearDown resets both settings so no
 * test inherits another's responder or descriptor.
 */
#include "platform/corefoundation/CFUserNotification.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
// A scripted responder: it records what each call was shown and answers only after the given
// number of silent waits.
struct Answer
{
    // One entry per call, as "header|message|default button|flags", with "(none)" for a null
    // message.
    std::vector<std::string> shown;
    std::vector<CFTimeInterval> timeouts;
    int silentWaits = 0; // waits that time out before the answer
    // Written to responseFlags only on a call that answers.
    CFOptionFlags response = kCFUserNotificationDefaultResponse;
};

// Matches the responder signature. Returning false means no answer came within the timeout, which
// the layer reports as kCFUserNotificationTimedOut. Every call is recorded, silent ones too, so
// shown counts each time the layer asked.
bool Respond(void* userData, const CFUserNotificationContent& content, CFTimeInterval timeout,
             CFOptionFlags* responseFlags)
{
    Answer& answer = *static_cast<Answer*>(userData);
    std::string text;
    text.append(content.header).append("|");
    // The message may be null, but the header and the default button are appended directly. The
    // first test shows that the layer supplies "OK" when no button title is given.
    text.append(content.message != nullptr ? content.message : "(none)").append("|");
    text.append(content.defaultButton).append("|").append(std::to_string(content.flags));
    answer.shown.push_back(text);
    answer.timeouts.push_back(timeout);
    // While silent waits remain, each call uses one up and declines to answer.
    if (answer.silentWaits > 0)
    {
        --answer.silentWaits;
        return false;
    }
    *responseFlags = answer.response;
    return true;
}

// Owns one platform string for the length of a scope and releases it at the end, so a test can
// pass .string without its own release.
struct Text
{
    explicit Text(const char* text) : string(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8)) {}
    ~Text() { CFRelease(string); }
    CFStringRef string;
};

class UserNotificationTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        CFUserNotificationSetResponder(nullptr, nullptr);
        CFUserNotificationSetInputDescriptor(-1);
    }
};

// DisplayAlert with only a header: the responder's cancel answer must come back through the
// response pointer.
TEST_F(UserNotificationTest, ResponderSeesTheAlertAndAnswersIt)
{
    Answer answer;
    answer.response = kCFUserNotificationCancelResponse;
    CFUserNotificationSetResponder(Respond, &answer);

    Text header("Attach now");
    // 99 matches none of the responses used here, so the check shows that the call really wrote
    // the value.
    CFOptionFlags response = 99;
    EXPECT_EQ(CFUserNotificationDisplayAlert(0, kCFUserNotificationPlainAlertLevel, header.string, nullptr, nullptr,
                                             &response),
              kCFUserNotificationNoError);
    EXPECT_EQ(response, kCFUserNotificationCancelResponse);
    ASSERT_EQ(answer.shown.size(), 1u);
    EXPECT_EQ(answer.shown[0], "Attach now|(none)|OK|3");
}

// silentWaits = 2 makes the first two ReceiveResponse calls time out and the third one receive the
// default answer.
TEST_F(UserNotificationTest, CreatedNotificationWaitsUntilAnsweredAndKeepsTheAnswer)
{
    Answer answer;
    answer.silentWaits = 2;
    CFUserNotificationSetResponder(Respond, &answer);

    Text header("Debug"), message("Message"), button("Ok");
    // Keys are plain C strings, paired by position with the values below.
    const char* keys[] = {kCFUserNotificationAlertHeaderKey, kCFUserNotificationAlertMessageKey,
                          kCFUserNotificationDefaultButtonTitleKey};
    CFStringRef values[] = {header.string, message.string, button.string};
    CFDictionaryRef dictionary = CFDictionaryCreate(nullptr, keys, values, 3);
    // 1 is not NoError, so the check after Create shows that the error was written.
    SInt32 error = 1;
    CFUserNotificationRef notification =
        CFUserNotificationCreate(nullptr, 0, kCFUserNotificationPlainAlertLevel, &error, dictionary);
    CFRelease(dictionary);
    ASSERT_NE(notification, nullptr);
    EXPECT_EQ(error, kCFUserNotificationNoError);

    CFOptionFlags response = 99;
    EXPECT_EQ(CFUserNotificationReceiveResponse(notification, 1.0, &response), kCFUserNotificationTimedOut);
    EXPECT_EQ(CFUserNotificationReceiveResponse(notification, 1.0, &response), kCFUserNotificationTimedOut);
    // Third ask: no silent waits are left, so Respond writes the default response and returns
    // true.
    EXPECT_EQ(CFUserNotificationReceiveResponse(notification, 1.0, &response), kCFUserNotificationNoError);
    EXPECT_EQ(response, kCFUserNotificationDefaultResponse);
    // A fourth receive returns the kept answer without calling the responder again, so shown stays
    // at three.
    EXPECT_EQ(CFUserNotificationReceiveResponse(notification, 1.0, &response), kCFUserNotificationNoError);
    EXPECT_EQ(answer.shown.size(), 3u) << "an answered notification does not ask again";
    EXPECT_EQ(answer.shown[0], "Debug|Message|Ok|3");
    // The timeout given to ReceiveResponse reaches the responder unchanged.
    EXPECT_EQ(answer.timeouts[0], 1.0);
    CFRelease(notification);

    // A null dictionary fails creation with kCFUserNotificationInvalid, and a null notification is
    // rejected the same way.
    EXPECT_EQ(CFUserNotificationCreate(nullptr, 0, 0, &error, nullptr), nullptr);
    EXPECT_EQ(error, kCFUserNotificationInvalid);
    EXPECT_EQ(CFUserNotificationReceiveResponse(nullptr, 1.0, &response), kCFUserNotificationInvalid);
}

// Entries with a null key or a null value are dropped, and a repeated key keeps its last value.
TEST_F(UserNotificationTest, DictionaryCopiesItsTextsAndLaterKeysReplaceEarlier)
{
    Text first("first"), second("second");
    const char* keys[] = {"A", nullptr, "A", "B"};
    CFStringRef values[] = {first.string, second.string, second.string, nullptr};
    CFDictionaryRef dictionary = CFDictionaryCreate(nullptr, keys, values, 4);
    ASSERT_NE(dictionary, nullptr);
    // Of the four pairs only "A" survives: the null key and the null value of "B" are skipped, and
    // the second "A" replaces "first".
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 1);
    EXPECT_STREQ(CFDictionaryGetStringValue(dictionary, "A"), "second");
    EXPECT_EQ(CFDictionaryGetStringValue(dictionary, "B"), nullptr);
    CFRelease(dictionary);

    // Null arrays with a positive count, or a negative count, give no dictionary.
    EXPECT_EQ(CFDictionaryCreate(nullptr, nullptr, nullptr, 2), nullptr);
    EXPECT_EQ(CFDictionaryCreate(nullptr, keys, values, -1), nullptr);
}

// Without a terminal nobody can answer: the alert is written and answered at once.
TEST_F(UserNotificationTest, WithoutTerminalTheAlertIsWrittenAndAnsweredAtOnce)
{
    int pipeEnds[2];
    // The read end of a plain pipe is an input descriptor that is not a terminal.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    CFUserNotificationSetInputDescriptor(pipeEnds[0]);

    Text header("Native header"), message("Some message");
    ::testing::internal::CaptureStderr();
    CFOptionFlags response = 99;
    const SInt32 result = CFUserNotificationDisplayAlert(0, kCFUserNotificationPlainAlertLevel, header.string,
                                                         message.string, nullptr, &response);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, kCFUserNotificationNoError);
    EXPECT_EQ(response, kCFUserNotificationDefaultResponse);
    // Header and message each go on their own line, with no button prompt, unlike on a terminal.
    EXPECT_EQ(written, "Native header\nSome message\n");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// On a terminal the alert waits for a line: a partial line does not answer, return does.
TEST_F(UserNotificationTest, OnTerminalTheAlertWaitsForALine)
{
    // The pseudo-terminal's other side, opened below, is a real terminal; bytes written to the
    // master arrive there as typed input.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        GTEST_SKIP() << "this machine offers no pseudo-terminal";
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    CFUserNotificationSetInputDescriptor(terminal);

    Text header("Debug");
    const char* keys[] = {kCFUserNotificationAlertHeaderKey};
    CFDictionaryRef dictionary = CFDictionaryCreate(nullptr, keys, &header.string, 1);
    ::testing::internal::CaptureStderr();
    // A null error pointer is accepted. The prompt is written when the notification is created,
    // which is why stderr is captured around Create alone.
    CFUserNotificationRef notification = CFUserNotificationCreate(nullptr, 0, 0, nullptr, dictionary);
    const std::string written = ::testing::internal::GetCapturedStderr();
    CFRelease(dictionary);
    EXPECT_EQ(written, "Debug\n[OK] Press return to continue.\n");

    CFOptionFlags response = 99;
    // Nothing typed yet: the short wait ends in a timeout.
    EXPECT_EQ(CFUserNotificationReceiveResponse(notification, 0.02, &response), kCFUserNotificationTimedOut);
    ASSERT_EQ(::write(master, "x", 1), 1);
    // A character without return is still only a partial line, so the wait times out again.
    EXPECT_EQ(CFUserNotificationReceiveResponse(notification, 0.02, &response), kCFUserNotificationTimedOut);
    ASSERT_EQ(::write(master, "\n", 1), 1);
    // Return completes the line, and it is taken as the default answer; 5 seconds only bounds a
    // slow machine.
    EXPECT_EQ(CFUserNotificationReceiveResponse(notification, 5.0, &response), kCFUserNotificationNoError);
    EXPECT_EQ(response, kCFUserNotificationDefaultResponse);
    CFRelease(notification);
    ::close(terminal);
    ::close(master);
}
} // namespace
