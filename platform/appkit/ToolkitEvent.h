#pragma once
// The windowing toolkit's event, as the window layer builds it from X11 events and the
// engine's event handling reads it: mouse buttons, motion and scrolling, keys and
// modifier changes, numbered as the toolkit numbers them. Times are seconds since system
// boot; positions are in window coordinates with the origin at the bottom-left corner.
// A plain value, copied freely.

#include <cstdint>

enum ToolkitEventType : std::int32_t
{
    kToolkitEventNone = 0,
    kToolkitEventLeftMouseDown = 1,
    kToolkitEventLeftMouseUp = 2,
    kToolkitEventRightMouseDown = 3,
    kToolkitEventRightMouseUp = 4,
    kToolkitEventMouseMoved = 5,
    kToolkitEventLeftMouseDragged = 6,
    kToolkitEventRightMouseDragged = 7,
    kToolkitEventMouseEntered = 8,
    kToolkitEventMouseExited = 9,
    kToolkitEventKeyDown = 10,
    kToolkitEventKeyUp = 11,
    kToolkitEventFlagsChanged = 12,
    kToolkitEventScrollWheel = 22,
    kToolkitEventOtherMouseDown = 25,
    kToolkitEventOtherMouseUp = 26,
    kToolkitEventOtherMouseDragged = 27,
};

// Side-neutral modifier flags.
inline constexpr std::uint32_t kToolkitModifierCapsLock = 1u << 16;
inline constexpr std::uint32_t kToolkitModifierShift = 1u << 17;
inline constexpr std::uint32_t kToolkitModifierControl = 1u << 18;
inline constexpr std::uint32_t kToolkitModifierOption = 1u << 19;
inline constexpr std::uint32_t kToolkitModifierCommand = 1u << 20;
inline constexpr std::uint32_t kToolkitModifierNumericPad = 1u << 21;
inline constexpr std::uint32_t kToolkitModifierHelp = 1u << 22;
inline constexpr std::uint32_t kToolkitModifierFunction = 1u << 23;
// Side-specific bits that modifier events carry beside the neutral ones.
inline constexpr std::uint32_t kToolkitModifierLeftControl = 0x1;
inline constexpr std::uint32_t kToolkitModifierLeftShift = 0x2;
inline constexpr std::uint32_t kToolkitModifierRightShift = 0x4;
inline constexpr std::uint32_t kToolkitModifierLeftCommand = 0x8;
inline constexpr std::uint32_t kToolkitModifierRightCommand = 0x10;
inline constexpr std::uint32_t kToolkitModifierLeftOption = 0x20;
inline constexpr std::uint32_t kToolkitModifierRightOption = 0x40;
inline constexpr std::uint32_t kToolkitModifierRightControl = 0x2000;

struct ToolkitEvent
{
    static constexpr int kMaxCharacters = 16;

    ToolkitEventType type = kToolkitEventNone;
    double timestamp = 0;
    std::uint32_t modifierFlags = 0;
    // Window coordinates, bottom-left origin.
    float locationX = 0;
    float locationY = 0;
    // Mouse motion of move and drag events (y grows downwards, as the pointer moves); the
    // line-scaled scrolling of scroll-wheel events.
    float deltaX = 0;
    float deltaY = 0;
    // The precise scrolling of scroll-wheel events.
    float scrollingDeltaX = 0;
    float scrollingDeltaY = 0;
    std::int32_t buttonNumber = 0;
    std::int32_t clickCount = 0;
    float pressure = 0;
    // Key events.
    std::uint16_t keyCode = 0;
    bool isARepeat = false;
    // The text the key types, in UTF-16.
    char16_t characters[kMaxCharacters] = {};
    std::int32_t characterCount = 0;

    void SetCharacters(const char16_t* text, int count)
    {
        characterCount = count < kMaxCharacters ? (count > 0 ? count : 0) : kMaxCharacters;
        for (int i = 0; i < characterCount; ++i)
            characters[i] = text[i];
    }
};
