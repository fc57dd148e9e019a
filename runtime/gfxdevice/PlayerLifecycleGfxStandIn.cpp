/*
 * Holds process-wide graphics lifecycle state in file statics: player settings, the build's
 * graphics API list, player-loop slot functions, a queue of end-of-frame callbacks, a plug-in
 * render marker count and one named built-in compute shader. The API list and the callback queue
 * are created on first use. They are deleted by the runtime cleanup registered here, which first
 * runs any callbacks still queued.
 */
#include "runtime/gfxdevice/PlayerLifecycleGfxStandIn.h"

#include "runtime/threads/Mutex.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>
#include <utility>

namespace
{
PlayerSettingsGfxStandIn s_PlayerSettings;
dynamic_array<GfxDeviceRenderer>* s_GraphicsAPIs = nullptr;
GfxLifecycleCallbackArray s_BeforeInitializeEngineGraphics;
// One function pointer per slot, null until set; the slot value indexes this table directly.
void (*s_PlayerLoopSlots[kPlayerLoopSlotStandInCount])() = {};

struct EndOfFrameCallback
{
    void (*callback)(void*);
    void* userData;
};
Mutex s_EndOfFrameMutex;
dynamic_array<EndOfFrameCallback>* s_EndOfFrameCallbacks = nullptr;

int s_LastRenderMarker = 0;
int s_RenderMarkerCount = 0;

const char* s_BuiltinComputeShaderName = nullptr;
ComputeShader* s_BuiltinComputeShader = nullptr;

// Pending callbacks run before the queue is freed so none are dropped, and the queue is deleted
// under the mutex.
void CleanupGfxLifecycleStandIn(void*)
{
    RunEndOfFrameCallbacksStandIn();
    {
        Mutex::AutoLock lock(s_EndOfFrameMutex);
        PLX_DELETE(s_EndOfFrameCallbacks, kMemGfxDevice);
    }
    PLX_DELETE(s_GraphicsAPIs, kMemGfxDevice);
}
RegisterRuntimeInitializeAndCleanup s_Cleanup(nullptr, CleanupGfxLifecycleStandIn);
} // namespace

PlayerSettingsGfxStandIn& GetPlayerSettingsGfxStandIn()
{
    return s_PlayerSettings;
}

dynamic_array<GfxDeviceRenderer>& GetBuildSettingsGraphicsAPIsStandIn()
{
    // Created on first call and kept until cleanup.
    if (s_GraphicsAPIs == nullptr)
        s_GraphicsAPIs = PLX_NEW(dynamic_array<GfxDeviceRenderer>, kMemGfxDevice)(kMemGfxDevice);
    return *s_GraphicsAPIs;
}

GfxLifecycleCallbackArray& GetBeforeInitializeEngineGraphicsCallbacks()
{
    return s_BeforeInitializeEngineGraphics;
}

void SetPlayerLoopSlotStandIn(PlayerLoopSlotStandIn slot, void (*step)())
{
    s_PlayerLoopSlots[slot] = step;
}

void (*GetPlayerLoopSlotStandIn(PlayerLoopSlotStandIn slot))()
{
    return s_PlayerLoopSlots[slot];
}

void EnqueueEndOfFrameCallbackStandIn(void (*callback)(void*), void* userData)
{
    Mutex::AutoLock lock(s_EndOfFrameMutex);
    if (s_EndOfFrameCallbacks == nullptr)
        s_EndOfFrameCallbacks = PLX_NEW(dynamic_array<EndOfFrameCallback>, kMemGfxDevice)(kMemGfxDevice);
    s_EndOfFrameCallbacks->push_back(EndOfFrameCallback{callback, userData});
}

void RunEndOfFrameCallbacksStandIn()
{
    // The queue is swapped out under the lock and the callbacks run outside it, so a callback may
    // enqueue more; those wait for the next run.
    dynamic_array<EndOfFrameCallback> due(kMemGfxDevice);
    {
        Mutex::AutoLock lock(s_EndOfFrameMutex);
        if (s_EndOfFrameCallbacks == nullptr)
            return;
        std::swap(due, *s_EndOfFrameCallbacks);
    }
    for (const EndOfFrameCallback& entry : due)
        entry.callback(entry.userData);
}

std::size_t GetPendingEndOfFrameCallbackCountStandIn()
{
    Mutex::AutoLock lock(s_EndOfFrameMutex);
    return s_EndOfFrameCallbacks != nullptr ? s_EndOfFrameCallbacks->size() : 0;
}

// Keeps only the latest event id and a count of markers, without a lock.
void PluginsRenderMarker(int eventID)
{
    s_LastRenderMarker = eventID;
    ++s_RenderMarkerCount;
}

int GetLastPluginsRenderMarkerStandIn()
{
    return s_LastRenderMarker;
}

int GetPluginsRenderMarkerCountStandIn()
{
    return s_RenderMarkerCount;
}

ComputeShader* GetBuiltinComputeShaderStandIn(const char* name)
{
    // Only one built-in is kept, matched by strcmp against the name last set. A null name, or no
    // shader set, gives null.
    if (name == nullptr || s_BuiltinComputeShaderName == nullptr || std::strcmp(name, s_BuiltinComputeShaderName) != 0)
        return nullptr;
    return s_BuiltinComputeShader;
}

void SetBuiltinComputeShaderStandIn(const char* name, ComputeShader* shader)
{
    // The name pointer itself is stored, so the text it points to must stay alive for later
    // lookups.
    s_BuiltinComputeShaderName = name;
    s_BuiltinComputeShader = shader;
}
