#pragma once
// The function tables native plug-ins receive. Their layouts are binary interfaces that
// plug-ins compile against: slots are never reordered, only appended.

#include "runtime/plugininterface/PlenxInterfaceGUID.h"

#include <cstdint>

struct IPlenxInterface
{
};

// The registry handed to every plug-in's load entry.
struct IPlenxInterfaces
{
    IPlenxInterface*(*GetInterface)(PlenxInterfaceGUID guid);
    void(*RegisterInterface)(PlenxInterfaceGUID guid, IPlenxInterface* ptr);
    IPlenxInterface*(*GetInterfaceSplit)(std::uint64_t guidHigh, std::uint64_t guidLow);
    void(*RegisterInterfaceSplit)(std::uint64_t guidHigh, std::uint64_t guidLow,
                                                          IPlenxInterface* ptr);
};

// Device event types sent to plug-ins.
enum PlenxGfxDeviceEventType : std::int32_t
{
    kPlenxGfxDeviceEventInitialize = 0,
    kPlenxGfxDeviceEventShutdown = 1,
    kPlenxGfxDeviceEventBeforeReset = 2,
    kPlenxGfxDeviceEventAfterReset = 3,
};

typedef void(*IPlenxGraphicsDeviceEventCallback)(PlenxGfxDeviceEventType eventType);

// The graphics table every plug-in may use.
struct IPlenxGraphics : IPlenxInterface
{
    std::int32_t(*GetRenderer)();
    void(*RegisterDeviceEventCallback)(IPlenxGraphicsDeviceEventCallback callback);
    void(*UnregisterDeviceEventCallback)(IPlenxGraphicsDeviceEventCallback callback);
    std::int32_t(*ReserveEventIDRange)(std::int32_t count);
};

inline constexpr PlenxInterfaceGUID kIPlenxGraphicsGUID{0x7CBA0A9CA4DDB544ULL, 0x8C5AD4926EB17B11ULL};
inline constexpr PlenxInterfaceGUID kIPlenxGraphicsMetalGUID{0x992C8EAEA95811E5ULL, 0x9A62C4B5B9876117ULL};
inline constexpr PlenxInterfaceGUID kIPlenxVRGUID{0x3C1FEEFF22F14E65ULL, 0x80CCBA4F19682DF3ULL};
