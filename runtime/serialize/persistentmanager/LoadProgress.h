#pragma once
// The progress record of one load: where the persistent manager writes the fraction done,
// and the callbacks it tells of every object it reads. Filled by the load operations and
// read by the persistent manager on the loading thread.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"

#include <atomic>
#include <utility>

class Object;

struct LoadProgress
{
    typedef void (*ObjectLoadedCallback)(Object* object, void* userData);

    // The output value (may be null); read by other threads while the load runs.
    std::atomic<float>* progress = nullptr;
    // The share of the whole operation this load covers.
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
            progress->store(totalItems == 0.0f ? 1.0f : processedItems * weight / totalItems,
                            std::memory_order_relaxed);
    }
    void ObjectLoaded(Object* object)
    {
        for (const auto& callback : callbacks)
            callback.first(object, callback.second);
    }
};
