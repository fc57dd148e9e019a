/*
 * Runs the two halves of the unused-asset sweep. The factory queues the operation with the preload
 * manager and hands it to the caller.
 */
#include "runtime/preloadmanager/UnloadUnusedAssetsOperation.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gamecode/GarbageCollectSharedAssets.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"

void UnloadUnusedAssetsOperation::Perform()
{
    GetPersistentManager().UnloadNonDirtyStreams();
}

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
    GarbageCollectSharedAssets(m_IncludeManagedRoots);
    // Progress reaches 1 only after the collection, so a caller polling progress sees completion
    // only once the sweep ran.
    SetProgress(1.0f);
}

UnloadUnusedAssetsOperation* CreateUnloadUnusedAssetsOperation(bool includeManagedRoots)
{
    UnloadUnusedAssetsOperation* operation =
        PLX_NEW(UnloadUnusedAssetsOperation, kMemDefault)(kMemDefault, includeManagedRoots);
    GetPreloadManager().AddToQueue(operation);
    return operation;
}
