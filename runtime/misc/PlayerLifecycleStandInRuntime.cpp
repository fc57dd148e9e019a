// The runtime start and shut-down of the player lifecycle stand-in, apart from the callback
// lists so that code which only logs does not pull in the memory manager's start-up.
#include "runtime/misc/PlayerLifecycleStandIn.h"

#include "runtime/allocator/MemoryManager.h"
#include "runtime/file/File.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/virtualfilesystem/FileSystem.h"

namespace
{
bool s_RuntimeInitialized = false;
}

void RuntimeInitialize()
{
    if (s_RuntimeInitialized)
        return;
    s_RuntimeInitialized = true;
    // Written only when it changes: threads that outlived an earlier run may still read it.
    if (!Thread::CurrentThreadIsMainThread())
        Thread::mainThreadId = Thread::GetCurrentThreadID();
    MemoryManager::StaticInitialize();
    FileSystem::Start();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}

void RuntimeCleanup()
{
    if (!s_RuntimeInitialized)
        return;
    s_RuntimeInitialized = false;
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    FileSystem::Shutdown();
    File::CleanupClass();
    GetMemoryManager().FrameMaintenance(true);
    ReleaseLogHandlers();
    MemoryManager::StaticDestroy();
}

bool IsRuntimeInitialized()
{
    return s_RuntimeInitialized;
}

