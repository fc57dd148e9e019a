/*
 * Implements the two halves of an object load. Perform runs on the loading thread: it loads the
 * instance IDs through the persistent manager with a progress record whose per-object callback
 * sorts each loaded object into the time-slice queue. It then takes the manager's remaining
 * time-sliced work into that same queue. On the main thread the preload manager calls
 * IntegrateTimeSliced each frame until it reports done, and then IntegrateMainThread, which frees
 * the queue's blocks.
 */
#include "runtime/preloadmanager/LoadOperation.h"

#include "runtime/baseclasses/TypeByName.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"
#include "runtime/preloadmanager/ISubstanceSystem.h"
#include "runtime/serialize/persistentmanager/LoadProgress.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"

namespace
{
// Classes of modules that may not be linked are found by name; null when absent.
const Plenx::Type* FindOptionalType(const char* name)
{
    return RTTI::FindTypeByName(name, kCaseSensitive);
}
} // namespace

LoadOperation::LoadOperation(MemLabelId label) : PreloadManagerOperation(label), m_InstanceIDs(label) {}

bool LoadOperation::IsTimeSlicedType(const Plenx::Type* type)
{
    if (type == nullptr)
        return false;
    // Textures and meshes live with the graphics assets above scene loading.
    static const TypeByName s_Texture("Texture");
    static const TypeByName s_Mesh("Mesh");
    if (IsDerivedFromTypeByName(type, s_Texture) || IsDerivedFromTypeByName(type, s_Mesh))
        return true;
    // These two are looked up on every call; when a module is absent its type is not found and
    // counts as not time-sliced.
    for (const char* name : {"AnimationClip", "AudioClip"})
        if (const Plenx::Type* optional = FindOptionalType(name))
            if (type->IsDerivedFrom(optional))
                return true;
    return false;
}

void AddToTimeSliceAwakeFromLoadQueueProgressCallback(Object* object, void* queue)
{
    if (object == nullptr)
        return;
    TimeSliceAwakeFromLoadQueue& slices = *static_cast<TimeSliceAwakeFromLoadQueue*>(queue);
    AsyncFence fence;
    const IAsyncUploadManager* uploads = GetIAsyncUploadManager();
    // A pending upload wins over the type: a texture that still uploads goes to the asynchronous
    // ring, not the plain one.
    if (uploads != nullptr && uploads->GetUploadFence(object->GetInstanceID(), fence))
        slices.WriteAsyncInstance(fence, object->GetInstanceID());
    else if (LoadOperation::IsTimeSlicedType(object->GetType()))
        slices.WriteCommand(TimeSliceAwakeFromLoadQueue::SyncCommand{object->GetInstanceID()});
}

void LoadOperation::PrepareProgress(LoadProgress& progress, float totalItems)
{
    progress.progress = GetProgressAddress();
    // Loading covers 0.9 of the progress; Perform sets 1.0 itself once the queue has been filled.
    progress.weight = 0.9f;
    progress.totalItems = totalItems;
    progress.callbacks.push_back(
        std::make_pair(&AddToTimeSliceAwakeFromLoadQueueProgressCallback, static_cast<void*>(&m_TimeSliceQueue)));
}

void LoadOperation::Perform()
{
    PersistentManager& manager = GetPersistentManager();
    LoadProgress progress;
    PrepareProgress(progress, static_cast<float>(m_InstanceIDs.size()));
    manager.LoadObjectsThreaded(m_InstanceIDs.data(), static_cast<int>(m_InstanceIDs.size()), progress,
                                !m_KeepRequestOrder);
    manager.ExtractTimeSliceAwakeFromLoadQueue(m_TimeSliceQueue);
    // Swapping with an empty array of the same label frees the ID list's memory, not only its
    // size, once the objects are loaded.
    dynamic_array<int>(GetMemoryLabel()).swap(m_InstanceIDs);
    SetProgress(1.0f);
}

bool LoadOperation::IntegrateTimeSliceQueue(int budgetMs)
{
    // Step 1 is the queue's own time-sliced work; while it is unfinished within the budget, the
    // load is not ready.
    if (!m_TimeSliceQueue.IntegrateTimeSliced(budgetMs))
        return false;
    // Step 2: even with the queue drained, the load waits while procedural textures are still
    // generated; with no system installed it does not wait.
    if (ISubstanceSystem* substance = GetSubstanceSystemPtr())
        if (substance->IsProcessing())
            return false;
    return true;
}

bool LoadOperation::IntegrateTimeSliced(int budgetMs)
{
    return IntegrateTimeSliceQueue(budgetMs);
}

// The preload manager calls this only after IntegrateTimeSliced has returned true, so the queue's
// blocks are no longer needed.
void LoadOperation::IntegrateMainThread()
{
    m_TimeSliceQueue.FreeBlocks();
}
