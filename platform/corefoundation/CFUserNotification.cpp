/*
 * Shows alerts as lines on standard error and collects their answers from a terminal or from an
 * installed responder. CFUserNotificationDisplayAlert builds a notification on the stack, shows it
 * and waits; CFUserNotificationCreate builds one on the heap and shows it, and
 * CFUserNotificationReceiveResponse waits later. Both waits go through WaitForAnswer, which asks
 * the responder when one is set, answers with the default at once when the input is not a
 * terminal, and otherwise waits for a line. The first answer is stored in the notification so a
 * repeated wait returns it; a time-out stores nothing.
 */
#include "platform/corefoundation/CFUserNotification.h"

#include "platform/corefoundation/internal/CFStringText.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/containers/String.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

const char* const kCFUserNotificationAlertHeaderKey = "AlertHeader";
const char* const kCFUserNotificationAlertMessageKey = "AlertMessage";
const char* const kCFUserNotificationDefaultButtonTitleKey = "DefaultButtonTitle";

struct PlatformUserNotification
{
    core::string header;
    core::string message;
    core::string defaultButton;
    // Tells a missing message from an empty one; a responder then sees a null message.
    bool hasMessage = false;
    CFOptionFlags flags = 0;
    bool answered = false;
    // Stays the default until an answer is stored; a terminal line never changes it.
    CFOptionFlags response = kCFUserNotificationDefaultResponse;
};

namespace
{
constexpr const char* kDefaultButtonTitle = "OK";

CFUserNotificationResponder s_Responder = nullptr;
void* s_ResponderUserData = nullptr;
// Any negative value reads from standard input.
int s_InputDescriptor = -1;

int InputDescriptor()
{
    return s_InputDescriptor >= 0 ? s_InputDescriptor : STDIN_FILENO;
}

CFUserNotificationContent ContentOf(const PlatformUserNotification& notification)
{
    // The pointers are into the notification's strings and are valid only while it lives
    // unchanged.
    return CFUserNotificationContent{notification.header.c_str(),
                                     notification.hasMessage ? notification.message.c_str() : nullptr,
                                     notification.defaultButton.c_str(), notification.flags};
}

void WriteAll(int descriptor, const char* text, std::size_t length)
{
    while (length > 0)
    {
        const ssize_t written = ::write(descriptor, text, length);
        // An interrupted write is retried; any other error or a zero-byte write stops, leaving the
        // rest unwritten.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void WriteLine(const core::string& text)
{
    // The newline is appended to a copy so the text and its newline go out through one WriteAll
    // call.
    core::string line = text;
    line += "\n";
    WriteAll(STDERR_FILENO, line.c_str(), line.size());
}

// Writes the alert on standard error; the prompt line only when someone can answer it.
void Show(const PlatformUserNotification& notification)
{
    // An installed responder answers in place of the user, so nothing is written.
    if (s_Responder != nullptr)
        return;
    WriteLine(notification.header);
    if (notification.hasMessage)
        WriteLine(notification.message);
    if (::isatty(InputDescriptor()))
    {
        core::string prompt = "[";
        prompt += notification.defaultButton;
        prompt += "] Press return to continue.";
        WriteLine(prompt);
    }
}

// True once a whole line (or the end of the input) arrived on the terminal, false when
// the time-out passed first. An input that fails to read can never answer, so it counts
// as answered with the default.
bool WaitForTerminalLine(int descriptor, CFTimeInterval timeout)
{
    typedef std::chrono::steady_clock Clock;
    // A time-out of 0 or less waits without limit: poll gets -1 and the deadline is never checked.
    const bool limited = timeout > 0.0;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limited ? timeout : 0.0));
    for (;;)
    {
        int waitMilliseconds = -1;
        if (limited)
        {
            const double remaining = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
            if (remaining <= 0.0)
                return false;
            // Rounded up so a remaining 0.4 ms waits 1 ms instead of returning from poll at once;
            // anything past INT_MAX is clamped.
            waitMilliseconds = remaining >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(std::ceil(remaining));
        }
        pollfd input = {descriptor, POLLIN, 0};
        const int ready = ::poll(&input, 1, waitMilliseconds);
        // poll returning 0 means the remaining time ran out.
        if (ready == 0)
            return false;
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return true;
        }
        char buffer[256];
        const ssize_t count = ::read(descriptor, buffer, sizeof(buffer));
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of input (0), a read error, or a chunk holding a newline answers; a chunk without
        // one, such as "ab" typed before return, keeps waiting against the same deadline.
        if (count <= 0 || std::memchr(buffer, '\n', static_cast<std::size_t>(count)) != nullptr)
            return true;
    }
}

SInt32 WaitForAnswer(PlatformUserNotification& notification, CFTimeInterval timeout, CFOptionFlags* responseFlags)
{
    if (!notification.answered)
    {
        CFOptionFlags response = kCFUserNotificationDefaultResponse;
        bool answered;
        // Only a responder sets response; both terminal paths leave it at the default.
        if (s_Responder != nullptr)
            answered = s_Responder(s_ResponderUserData, ContentOf(notification), timeout, &response);
        else if (!::isatty(InputDescriptor()))
            answered = true;
        else
            answered = WaitForTerminalLine(InputDescriptor(), timeout);
        if (!answered)
            return kCFUserNotificationTimedOut;
        notification.answered = true;
        notification.response = response;
    }
    if (responseFlags != nullptr)
        *responseFlags = notification.response;
    return kCFUserNotificationNoError;
}
} // namespace

SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFStringRef alertHeader,
                                      CFStringRef alertMessage, CFStringRef defaultButtonTitle,
                                      CFOptionFlags* responseFlags)
{
    PlatformUserNotification notification;
    notification.header = CFStringText(alertHeader);
    // A null message is remembered as absent, not as empty text.
    notification.hasMessage = alertMessage != nullptr;
    notification.message = CFStringText(alertMessage);
    notification.defaultButton = defaultButtonTitle != nullptr ? CFStringText(defaultButtonTitle) : core::string(kDefaultButtonTitle);
    notification.flags = flags;
    Show(notification);
    // The notification lives only for this call, so its stored answer is never reused.
    return WaitForAnswer(notification, timeout, responseFlags);
}

CFUserNotificationRef CFUserNotificationCreate(const void*, CFTimeInterval, CFOptionFlags flags, SInt32* error,
                                               CFDictionaryRef dictionary)
{
    if (dictionary == nullptr)
    {
        if (error != nullptr)
            *error = kCFUserNotificationInvalid;
        return nullptr;
    }
    PlatformUserNotification* notification = PLX_NEW(PlatformUserNotification, kMemString);
    const char* header = CFDictionaryGetStringValue(dictionary, kCFUserNotificationAlertHeaderKey);
    const char* message = CFDictionaryGetStringValue(dictionary, kCFUserNotificationAlertMessageKey);
    const char* button = CFDictionaryGetStringValue(dictionary, kCFUserNotificationDefaultButtonTitleKey);
    // Missing keys give an empty header and the "OK" button.
    notification->header = header != nullptr ? header : "";
    notification->hasMessage = message != nullptr;
    if (message != nullptr)
        notification->message = message;
    notification->defaultButton = button != nullptr ? button : kDefaultButtonTitle;
    notification->flags = flags;
    // Shown at once; waiting is left to CFUserNotificationReceiveResponse.
    Show(*notification);
    if (error != nullptr)
        *error = kCFUserNotificationNoError;
    return notification;
}

SInt32 CFUserNotificationReceiveResponse(CFUserNotificationRef notification, CFTimeInterval timeout,
                                         CFOptionFlags* responseFlags)
{
    if (notification == nullptr)
        return kCFUserNotificationInvalid;
    return WaitForAnswer(*notification, timeout, responseFlags);
}

void CFRelease(CFUserNotificationRef notification)
{
    if (notification != nullptr)
        plx_delete(notification, kMemString);
}

void CFUserNotificationSetResponder(CFUserNotificationResponder responder, void* userData)
{
    // Read at each Show and each wait, so a notification shown before a responder was set is then
    // answered by it.
    s_Responder = responder;
    s_ResponderUserData = userData;
}

void CFUserNotificationSetInputDescriptor(int descriptor)
{
    // The descriptor is only stored; the next Show and the next wait test it with isatty.
    s_InputDescriptor = descriptor;
}
