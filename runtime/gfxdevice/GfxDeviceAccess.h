#pragma once
// How each thread finds its graphics device. The main thread's slot holds the main device
// (the render-thread client when one runs, else the back end); a graphics job's slot holds
// the pooled client of the asynchronous device work it runs, for the duration of that work;
// other threads' slots are empty. The slots are thread-local, so GetGfxDevice never locks.
// The globals are written only during start-up and shut-down on the main thread (the real
// device's thread id also by the render thread when it takes ownership) and read freely.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDevice;

// The calling thread's device, unchecked: only on a thread that has one.
GfxDevice& GetGfxDevice();
// The calling thread's device, or the main device when the thread has none; null before
// start-up and after shut-down.
GfxDevice* GetUncheckedGfxDevice();
// The main device, also installed in the calling thread's slot.
void SetGfxDevice(GfxDevice* device);
// The calling thread's slot only (graphics jobs taking a pooled client).
void SetThreadedGfxDevice(GfxDevice* device);
GfxDevice* GetThreadedGfxDevice();
bool IsGfxDevice();
// The main device, or null.
GfxDevice* GetMainGfxDevice();
bool IsMainGfxDeviceThread();

// The back end.
GfxDevice& GetRealGfxDevice();
GfxDevice* GetUncheckedRealGfxDevice();
void SetRealGfxDevice(GfxDevice* device);
// The thread that owns the back end; an existing back end is told of the change.
void SetRealGfxDeviceThreadID(std::uint64_t threadID);
std::uint64_t GetRealGfxDeviceThreadID();
bool IsRealGfxDeviceThread();

// Fixed at engine-graphics start. Render loops, batching and the client branch on legacy
// graphics jobs; scripts see graphics as multi-threaded exactly for the threaded mode.
GfxThreadingMode GetGfxThreadingMode();
void SetGfxThreadingMode(GfxThreadingMode mode);
