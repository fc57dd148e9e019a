#pragma once
// Stand-in for what the persistent manager uses of scene loading until that subsystem
// lands: the progress record of a load operation and the preload manager's queue of loaded
// objects that are integrated one by one within a frame's time budget. Replaced by the
// scene loader's own types, which keep these members.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"

#include <cstdint>
#include <utility>

class Object;

// The progress of a load: the output value (may be null), a weight, the item counts, and
// callbacks told of every object read.
struct LoadProgress
{
    typedef void (*ObjectLoadedCallback)(Object* object, void* userData);

    float* progress = nullptr;
    float weight = 1.0f;
    float totalItems = 0.0f;
    float processedItems = 0.0f;
    dynamic_array<std::pair<ObjectLoadedCallback, void*>> callbacks{kMemTempAlloc};

    // One more item processed (never more than the total); the output receives
    // processed * weight / total, or 1 when there is no total.
    void Step()
    {
        processedItems = processedItems + 1.0f < totalItems ? processedItems + 1.0f : totalItems;
        if (progress != nullptr)
            *progress = totalItems == 0.0f ? 1.0f : processedItems * weight / totalItems;
    }
    void ObjectLoaded(Object* object)
    {
        for (const auto& callback : callbacks)
            callback.first(object, callback.second);
    }
};

// The preload manager's queue of objects to integrate one by one: sync commands in a
// growing ring, each naming one instance ID. Main thread.
class TimeSliceAwakeFromLoadQueue
{
public:
    struct SyncCommand
    {
        std::int32_t instanceID;
    };

    explicit TimeSliceAwakeFromLoadQueue(MemLabelId label = kMemTempAlloc) : m_Commands(label) {}

    void WriteCommand(const SyncCommand& command) { m_Commands.push_back(command); }
    bool HasCommand() const { return m_Read < m_Commands.size(); }
    SyncCommand ReadCommand() { return m_Commands[m_Read++]; }
    std::size_t GetPendingCount() const { return m_Commands.size() - m_Read; }

private:
    dynamic_array<SyncCommand> m_Commands;
    std::size_t m_Read = 0;
};

// The asset-bundle manager's view of its running load-asset operations; none run until
// asset bundles land. Tests stand in for the objects such operations keep.
class AssetBundleManager
{
public:
    // Appends the instance IDs that running load-asset operations must keep alive.
    void CollectPreloadObjectsFromAssetBundleLoadAssetOperations(dynamic_array<int>& out) const
    {
        for (int instanceID : m_PreloadObjectsStandIn)
            out.push_back(instanceID);
    }

    // Emptied by whoever fills it, before the runtime shuts down.
    dynamic_array<int> m_PreloadObjectsStandIn{kMemDynamicArray};
};

inline AssetBundleManager& GetAssetBundleManager()
{
    static AssetBundleManager s_Manager;
    return s_Manager;
}

// The preload manager's calls of the engine start and shut-down: it loads nothing until
// scene loading lands, so stopping and releasing only count.
class PreloadManager
{
public:
    void UpdatePreloading() { ++m_Updates; }
    // Stops the loading thread after its current operation.
    void StopPreloadManager() { ++m_Stops; }

    int m_Updates = 0;
    int m_Stops = 0;
    int m_Releases = 0;
};

inline PreloadManager& GetPreloadManager()
{
    static PreloadManager s_Manager;
    return s_Manager;
}

// Destroys the manager (after the quit callbacks).
inline void ReleasePreloadManager()
{
    ++GetPreloadManager().m_Releases;
}
