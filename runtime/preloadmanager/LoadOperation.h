#pragma once
// An operation that loads a list of objects on the loading thread and integrates them on
// the main thread: heavy assets one by one within the frame budget (the time-slice queue),
// the rest at the end. The base of scene loads, resource loads and bundle asset loads.

#include "runtime/containers/DynamicArray.h"
#include "runtime/preloadmanager/PreloadManagerOperation.h"
#include "runtime/preloadmanager/TimeSliceAwakeFromLoadQueue.h"

class Object;
struct LoadProgress;
struct RTTI;
namespace Plenx
{
typedef ::RTTI Type;
}

class LoadOperation : public PreloadManagerOperation
{
public:
    explicit LoadOperation(MemLabelId label);

    void Perform() override;
    bool IntegrateTimeSliced(int budgetMs) override;
    void IntegrateMainThread() override;

    dynamic_array<int>& GetInstanceIDs() { return m_InstanceIDs; }
    void SetKeepRequestOrder(bool keep) { m_KeepRequestOrder = keep; }
    TimeSliceAwakeFromLoadQueue& GetTimeSliceQueue() { return m_TimeSliceQueue; }

    // Heavy assets that are integrated one by one: animation and audio clips, textures and
    // meshes (and what derives from them).
    static bool IsTimeSlicedType(const Plenx::Type* type);
    // A progress record for this operation: scale 0.9, the per-object callback that feeds
    // the time-slice queue.
    void PrepareProgress(LoadProgress& progress, float totalItems);

protected:
    // Steps 1 and 2 of every load's time-sliced half: the queue, then procedural textures.
    bool IntegrateTimeSliceQueue(int budgetMs);

    dynamic_array<int> m_InstanceIDs;
    bool m_KeepRequestOrder = true;
    TimeSliceAwakeFromLoadQueue m_TimeSliceQueue;
};

// The per-object callback given to the persistent manager's progress record (loading
// thread): an object with a pending upload goes to the asynchronous ring, a heavy asset to
// the plain ring, anything else waits for the end of the load.
void AddToTimeSliceAwakeFromLoadQueueProgressCallback(Object* object, void* queue);
