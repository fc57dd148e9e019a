#pragma once
// The displays of the computer as a fixed table, filled once at engine start: display 0 is
// the primary display, drawn by the player window; another display is drawn only after a
// script activates it (it then gets a full-screen output of its own). Every function takes a
// display index; an index outside the table is answered as each one states and never reads
// the table. C linkage, as the renderers and the scripting layer call it. Main thread.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

struct DisplayDevice
{
    std::uint32_t displayID = 0;
    std::int32_t index = 0;
    std::int32_t systemWidth = 0;
    std::int32_t systemHeight = 0;
    std::int32_t renderingWidth = 0;
    std::int32_t renderingHeight = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool available = false;
    bool active = false;
    bool isMain = false;
};

// kMaxDisplayDevices, the size of the table, is the device's (runtime/gfxdevice/GfxDeviceTypes.h).

extern "C"
{
bool PlenxDisplayManager_Initialize();
int PlenxDisplayManager_DisplayCount();
DisplayDevice* PlenxDisplayManager_GetDisplayDeviceAt(int index);
bool PlenxDisplayManager_DisplayAvailable(int index);
bool PlenxDisplayManager_DisplayActive(int index);
bool PlenxDisplayManager_DisplayActiveAt(int index);
void PlenxDisplayManager_DisplaySystemResolution(int index, int* width, int* height);
void PlenxDisplayManager_DisplayRenderingResolution(int index, int* width, int* height, int* unused);
int PlenxDisplayManager_PrimaryDisplayIndex();
void PlenxDisplayManager_DisplayRenderingBuffers(int index, void** colour, void** depth);
void PlenxDisplayManager_SetRenderingResolution(int index, int width, int height);
int PlenxDisplayManager_SetDisplayParam(int index, int width, int height, int x, int y);
int PlenxDisplayManager_RelativeMouseAt(int x, int y, int* relativeX, int* relativeY);
bool PlenxDisplayManager_ActivateDisplay(int index, int width, int height, int refreshRate);
void PlenxDisplayManager_InitScripting();
}

// Replaces the table with these devices (at most kMaxDisplayDevices; display 0 stays
// active), for tests of the code that draws to the displays.
void SetDisplayDevicesForTests(const DisplayDevice* devices, int count);

// Makes this table the engine's displays (runtime/application/IDisplays.h): the shell's
// start, before the engine starts.
void InstallShellDisplays();
