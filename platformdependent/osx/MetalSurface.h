#pragma once
// The Metal side of the shell: whether the player can render with Metal, which Metal device
// it uses (the user's choice, the command line's, a VR device's preferred adapter, the
// display's removable device, else the first high-power internal one), and the display-link
// pacing of copy mode ("PLENX_DISPLAYLINK_BLIT"), which acts on every N-th refresh for a
// vertical-sync count N (clamped to 1 … 4). The device is chosen once per process. Main
// thread, except the display-link callback.

#include <cstdint>

class DisplayLink;

bool IsMetalSupported();
// The index of the chosen device in the platform's list; -1 for none.
int GetMetalDevice(bool anyDevice);
int PlenxGetMetalDevice();
// Forgets the chosen device and the copy flag (tests).
void ResetMetalDeviceChoice();
bool IsDisplayLinkCopyEnabled();

// Whether the callback of this refresh copies a frame (counter already incremented).
bool MetalDisplayLinkActsOnRefresh(std::uint64_t frameCounter, int vSyncCount);
// The callback the link runs once per refresh: counts the refresh and, in copy mode, on
// every N-th one counts a copy.
void MetalSurfaceCallback(void* userData);
std::uint64_t GetDisplayLinkFrameCounter();
std::uint64_t GetDisplayLinkCopyCount();
// (Re)starts the one display link of the player at the display's refresh (copy mode only)
// and stops it.
void StartMetalDisplayLink(double refreshRate);
void StopMetalDisplayLink();
DisplayLink* GetMetalDisplayLink();
