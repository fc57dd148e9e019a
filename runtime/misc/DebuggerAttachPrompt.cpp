/*
 * Shows the two start-up debugger prompts as system user notifications. Each function first checks
 * its own answered flag and whether the prompt is wanted, then builds Core Foundation strings,
 * blocks on the alert and releases what it created. A flag is set only after its alert was shown,
 * so a call while no prompt is wanted leaves the next call free to ask; the test reset clears both
 * flags.
 */
#include "runtime/misc/DebuggerAttachPrompt.h"

#include "platform/corefoundation/CFUserNotification.h"
#include "runtime/misc/BootConfig.h"

#include <cstdlib>

namespace
{
constexpr const char* kGiveChanceToAttachDebuggerVariable = "PLENX_GIVE_CHANCE_TO_ATTACH_DEBUGGER";

constexpr BootConfig::TypedParameter<bool> s_WaitForNativeDebugger("wait-for-native-debugger", false);
constexpr BootConfig::TypedParameter<bool> s_WaitForManagedDebugger("wait-for-managed-debugger", false);

bool s_AlreadyAskedUserToAttachNative = false;
bool s_AlreadyAskedUserToAttachManaged = false;

bool IsPromptWanted(const BootConfig::TypedParameter<bool>& parameter)
{
    // Either source is enough: the variable only has to be present, whatever its value, and the
    // boot parameter is read only when the variable is absent.
    return std::getenv(kGiveChanceToAttachDebuggerVariable) != nullptr || parameter();
}

CFStringRef MakeText(const char* text)
{
    // The caller owns the returned string and must release it with CFRelease.
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}
} // namespace

void GiveDebuggerChanceToAttachIfRequired()
{
    // The answered flag is checked first, so after one prompt neither the environment nor the boot
    // configuration is read again.
    if (s_AlreadyAskedUserToAttachNative || !IsPromptWanted(s_WaitForNativeDebugger))
        return;

    CFStringRef header = MakeText("You can attach a native debugger now if you want");
    CFOptionFlags response = 0;
    // The answer does not matter: the prompt only holds the player until the user is ready.
    (void)CFUserNotificationDisplayAlert(0, kCFUserNotificationPlainAlertLevel, header, nullptr, nullptr, &response);
    CFRelease(header);
    s_AlreadyAskedUserToAttachNative = true;
}

void GiveManagedDebuggerChanceToAttachIfRequired()
{
    if (s_AlreadyAskedUserToAttachManaged || !IsPromptWanted(s_WaitForManagedDebugger))
        return;

    CFStringRef header = MakeText("Debug");
    CFStringRef message = MakeText("You can attach a managed debugger now if you want");
    CFStringRef button = MakeText("Ok");
    const char* keys[] = {kCFUserNotificationAlertHeaderKey, kCFUserNotificationAlertMessageKey,
                          kCFUserNotificationDefaultButtonTitleKey};
    const CFStringRef values[] = {header, message, button};
    // Three pairs, matching the three keys and three values above.
    CFDictionaryRef dictionary = CFDictionaryCreate(nullptr, keys, values, 3);
    SInt32 error = 0;
    CFUserNotificationRef notification =
        CFUserNotificationCreate(nullptr, 0, kCFUserNotificationPlainAlertLevel, &error, dictionary);
    if (notification != nullptr)
    {
        // Waiting in one-second steps; only a time-out asks again, so a notification that
        // can never be answered does not hold the player forever.
        CFOptionFlags response = 0;
        while (CFUserNotificationReceiveResponse(notification, 1.0, &response) == kCFUserNotificationTimedOut)
        {
        }
        CFRelease(notification);
    }
    CFRelease(dictionary);
    CFRelease(message);
    CFRelease(header);
    CFRelease(button);
    s_AlreadyAskedUserToAttachManaged = true;
}

void ResetDebuggerAttachPromptsForTests()
{
    s_AlreadyAskedUserToAttachNative = false;
    s_AlreadyAskedUserToAttachManaged = false;
}
