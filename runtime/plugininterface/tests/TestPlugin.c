/* A native plug-in as a game ships one, written against the engine's binary interface
 * only: it records what the engine calls, and reaches the graphics table through the
 * interface registry it receives. Built twice under different names. */
#include "TestPluginState.h"

#include <stdint.h>

typedef struct
{
    uint64_t high;
    uint64_t low;
} Guid;

typedef struct
{
    void* (*GetInterface)(Guid guid);
    void (*RegisterInterface)(Guid guid, void* table);
    void* (*GetInterfaceSplit)(uint64_t high, uint64_t low);
    void (*RegisterInterfaceSplit)(uint64_t high, uint64_t low, void* table);
} Interfaces;

typedef struct
{
    int32_t (*GetRenderer)(void);
    void (*RegisterDeviceEventCallback)(void (*callback)(int32_t));
    void (*UnregisterDeviceEventCallback)(void (*callback)(int32_t));
    int32_t (*ReserveEventIDRange)(int32_t count);
} Graphics;


static TestPluginState s_State;

static void OnDeviceEvent(int32_t eventType)
{
    (void)eventType;
    ++s_State.callbackEvents;
}

__attribute__((visibility("default"))) TestPluginState* TestPluginGetState(void)
{
    return &s_State;
}

__attribute__((visibility("default"))) void PlenxPluginLoad(Interfaces* interfaces)
{
    ++s_State.loads;
    s_State.graphics = interfaces->GetInterfaceSplit(0x7CBA0A9CA4DDB544ULL, 0x8C5AD4926EB17B11ULL);
    if (s_State.graphics != 0)
    {
        Graphics* graphics = (Graphics*)s_State.graphics;
        s_State.rendererAtLoad = graphics->GetRenderer();
        graphics->RegisterDeviceEventCallback(OnDeviceEvent);
    }
}

__attribute__((visibility("default"))) void PlenxPluginUnload(void)
{
    ++s_State.unloads;
    if (s_State.graphics != 0)
        ((Graphics*)s_State.graphics)->UnregisterDeviceEventCallback(OnDeviceEvent);
}

__attribute__((visibility("default"))) void PlenxSetGraphicsDevice(void* device, int32_t renderer, int32_t eventType)
{
    (void)device;
    if (eventType >= 0 && eventType < 2)
        ++s_State.deviceEvents[eventType];
    s_State.lastRenderer = renderer;
}

__attribute__((visibility("default"))) void PlenxRenderEvent(int32_t eventID)
{
    ++s_State.renderEvents;
    s_State.lastRenderEvent = eventID;
}

__attribute__((visibility("default"))) int32_t PlenxGetAudioEffectDefinitions(void*** definitions)
{
    static void* s_Definitions[2];
    *definitions = s_Definitions;
    return 2;
}
