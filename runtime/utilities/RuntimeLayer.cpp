/*
 * Starts and stops the runtime layer once each, guarded by one flag.
 */
#include "runtime/utilities/RuntimeLayer.h"

#include "runtime/allocator/MemoryManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
bool g_RuntimeInitialized = false;
}

void RuntimeInitialize()
{
    if (g_RuntimeInitialized)
        return;
    // The flag is set before the callbacks run, so a start-up callback that calls back in returns
    // at once.
    g_RuntimeInitialized = true;
    // Written only when it changes: threads that outlived an earlier run may still read it.
    if (!Thread::CurrentThreadIsMainThread())
        Thread::mainThreadId = Thread::GetCurrentThreadID();
    MemoryManager::StaticInitialize();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}

void RuntimeCleanup()
{
    if (!g_RuntimeInitialized)
        return;
    g_RuntimeInitialized = false;
    // Callbacks run while the memory manager still exists, because their objects free into it; the
    // manager is destroyed last.
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    GetMemoryManager().FrameMaintenance(true);
    ReleaseLogHandlers();
    MemoryManager::StaticDestroy();
}

bool IsRuntimeInitialized()
{
    return g_RuntimeInitialized;
}
