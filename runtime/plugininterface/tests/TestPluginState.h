/* What the test plug-in records, in one layout for the plug-in (C) and the tests that read
 * it through the library's exported state. */
#pragma once

typedef struct
{
    int loads;
    int unloads;
    int deviceEvents[2];
    int lastRenderer;
    int renderEvents;
    int lastRenderEvent;
    int callbackEvents;
    int rendererAtLoad;
    void* graphics;
} TestPluginState;
