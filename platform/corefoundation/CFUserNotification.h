#pragma once
// The platform's user notifications: alerts that a program shows and whose answer it
// waits for. There is no notification service on this system, so an alert is written on
// standard error and answered on the terminal: when a terminal is attached to the input,
// the alert waits until the user presses return there (any line answers with the default
// button); without a terminal nobody could answer, so the default response comes at once.
// Tests install a responder that answers in place of the terminal.
//
// Main thread only: alerts block the caller, and the responder and input hooks are plain
// globals.

#include "platform/corefoundation/CFDictionary.h"
#include "platform/corefoundation/CFString.h"

#include <cstdint>

typedef double CFTimeInterval;
typedef std::uint64_t CFOptionFlags;
typedef std::int32_t SInt32;

struct PlatformUserNotification;
typedef PlatformUserNotification* CFUserNotificationRef;

// Alert levels (the low two bits of the flags).
inline constexpr CFOptionFlags kCFUserNotificationStopAlertLevel = 0;
inline constexpr CFOptionFlags kCFUserNotificationNoteAlertLevel = 1;
inline constexpr CFOptionFlags kCFUserNotificationCautionAlertLevel = 2;
inline constexpr CFOptionFlags kCFUserNotificationPlainAlertLevel = 3;

// Responses (the low two bits of the response flags).
inline constexpr CFOptionFlags kCFUserNotificationDefaultResponse = 0;
inline constexpr CFOptionFlags kCFUserNotificationAlternateResponse = 1;
inline constexpr CFOptionFlags kCFUserNotificationOtherResponse = 2;
inline constexpr CFOptionFlags kCFUserNotificationCancelResponse = 3;

// Results of the operations: 0 when answered.
inline constexpr SInt32 kCFUserNotificationNoError = 0;
inline constexpr SInt32 kCFUserNotificationTimedOut = -1;
inline constexpr SInt32 kCFUserNotificationInvalid = -2;

// Keys of the dictionary that describes a notification.
extern const char* const kCFUserNotificationAlertHeaderKey;
extern const char* const kCFUserNotificationAlertMessageKey;
extern const char* const kCFUserNotificationDefaultButtonTitleKey;

// Shows an alert and blocks until it is answered or the time-out (seconds; 0 waits
// without limit) passes. A null default button title shows "OK". Returns 0 with the
// response in responseFlags (when not null), or kCFUserNotificationTimedOut.
SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFStringRef alertHeader,
                                      CFStringRef alertMessage, CFStringRef defaultButtonTitle,
                                      CFOptionFlags* responseFlags);

// Shows the alert described by the dictionary and returns at once; the answer is
// collected with CFUserNotificationReceiveResponse. Null (with error set to
// kCFUserNotificationInvalid) without a dictionary. The dictionary's texts are copied.
// Released with CFRelease.
CFUserNotificationRef CFUserNotificationCreate(const void* allocator, CFTimeInterval timeout, CFOptionFlags flags,
                                               SInt32* error, CFDictionaryRef dictionary);

// Waits up to timeout seconds (0: without limit) for the answer. Returns 0 with the
// response in responseFlags, kCFUserNotificationTimedOut when no answer came in time, or
// kCFUserNotificationInvalid for a null notification. An answered notification keeps its
// answer: later calls return it at once.
SInt32 CFUserNotificationReceiveResponse(CFUserNotificationRef notification, CFTimeInterval timeout,
                                         CFOptionFlags* responseFlags);

void CFRelease(CFUserNotificationRef notification);

// ---- Answering ------------------------------------------------------------------------

struct CFUserNotificationContent
{
    const char* header;        // never null
    const char* message;       // null when the alert has none
    const char* defaultButton; // the title shown, never null
    CFOptionFlags flags;
};

// Answers an alert in place of the terminal: returns true with the response stored, or
// false when no answer came within timeout seconds (0: the responder is expected to
// answer). Called once per wait.
typedef bool (*CFUserNotificationResponder)(void* userData, const CFUserNotificationContent& content,
                                            CFTimeInterval timeout, CFOptionFlags* responseFlags);

// Installs the responder; null returns to the terminal. While a responder is installed
// nothing is written on standard error.
void CFUserNotificationSetResponder(CFUserNotificationResponder responder, void* userData);

// The descriptor on which the terminal's answer is read (standard input by default);
// -1 returns to standard input. The descriptor stays owned by the caller.
void CFUserNotificationSetInputDescriptor(int descriptor);
