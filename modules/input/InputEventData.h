#pragma once
// The new input system's event records: packed little-endian byte records that the
// managed input system reads by offset, so their layout is an interface. Every record
// starts with the 20-byte header; its size field covers the whole record.

#include "runtime/interfaces/VRTrackingStandIn.h"

#include <cstdint>

// Four-character codes, the first character in the most significant byte.
constexpr std::uint32_t InputFourCC(char a, char b, char c, char d)
{
    return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) << 24) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 8) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d));
}

enum InputEventType : std::uint32_t
{
    kInputEventGeneric = InputFourCC('G', 'E', 'N', 'R'),
    kInputEventKeyDown = InputFourCC('K', 'E', 'Y', 'D'),
    kInputEventKeyUp = InputFourCC('K', 'E', 'Y', 'U'),
    kInputEventText = InputFourCC('T', 'E', 'X', 'T'),
    kInputEventClick = InputFourCC('C', 'L', 'I', 'K'),
    kInputEventPointerMove = InputFourCC('P', 'T', 'R', 'M'),
    kInputEventTracking = InputFourCC('T', 'R', 'C', 'K'),
    kInputEventDeviceDisconnected = InputFourCC('D', 'D', 'I', 'S'),
    kInputEventDeviceReconnected = InputFourCC('D', 'C', 'O', 'N'),
};

// What the player loop tells the managed input system, by slot.
enum InputUpdateType : int
{
    kInputUpdateBeginFixedUpdate = 0,
    kInputUpdateEndFixedUpdate = 1,
    kInputUpdateBeginFrame = 2,
    kInputUpdate = 3,
    kInputUpdateBeforeRenderSendEvents = 4,
    kInputUpdateAfterBeforeRenderSendEvents = 5,
};

#pragma pack(push, 1)
struct InputEventData
{
    std::uint32_t type;
    std::uint32_t size;
    std::int32_t deviceId;
    double time;
};

struct GenericInputEventData : InputEventData
{
    std::int32_t controlId;
    std::int32_t value;
    double scaledValue;
};

struct KeyInputEventData : InputEventData
{
    std::int32_t key;
};

struct TextInputEventData : InputEventData
{
    std::int32_t character;
};

struct ClickInputEventData : InputEventData
{
    std::int32_t controlId;
    std::uint8_t pressed;
    std::uint8_t padding[3];
    std::int32_t clickCount;
};

struct PointerInputEventData : InputEventData
{
    std::int32_t pointerId;
    float position[3];
    float delta[3];
    std::int32_t reserved[7];
    std::int32_t trailingValue;
};

struct TrackingInputEventData : InputEventData
{
    std::int32_t node;
    TrackingEventData state;
};
#pragma pack(pop)

static_assert(sizeof(InputEventData) == 20, "the header is 20 bytes");
static_assert(sizeof(GenericInputEventData) == 36);
static_assert(sizeof(KeyInputEventData) == 24);
static_assert(sizeof(TextInputEventData) == 24);
static_assert(sizeof(ClickInputEventData) == 32);
static_assert(sizeof(PointerInputEventData) == 80);
static_assert(sizeof(TrackingInputEventData) == 104);
