#pragma once
// A handle on scheduled work. A fence holds the id of one job group on the global job
// queue; it is done when it is empty or its group's use is done. Every schedule function
// first completes (waits for and empties) whatever its fence still holds, so a fence is
// never silently overwritten while its work runs. A fence belongs to the thread that
// schedules and completes it; several threads may wait on copies of it.

#include "runtime/jobs/JobGroup.h"

#include <cstdint>

struct JobSetData;

struct JobFence
{
    JobGroup* group = nullptr;
    std::uint32_t tag = 0;
    // The job set between BeginJobSet and EndJobSet, null otherwise.
    JobSetData* jobSet = nullptr;

    bool IsEmpty() const { return group == nullptr; }
    JobGroupID GetID() const { return JobGroupID{group, tag}; }
    void SetID(JobGroupID id)
    {
        group = id.group;
        tag = id.tag;
    }
};

// Bit value 1: high priority (the jobs go straight onto the ready stack). Bit value 2: a
// schedule without a dependency fence depends on nothing instead of the queue's empty
// group (the queue treats both as no dependency).
typedef std::int32_t JobPriority;
inline constexpr JobPriority kNormalJobPriority = 0;
inline constexpr JobPriority kHighJobPriority = 1;
inline constexpr JobPriority kJobPriorityNoDefaultDependency = 2;

// Empties the fence without waiting.
void ClearFenceWithoutSync(JobFence& fence);
// Waits for the fence's group, then empties the fence.
void CompleteFenceInternal(JobFence& fence);
// Waits, and keeps the fence.
void SyncFenceNoClear(const JobFence& fence);
bool IsFenceDone(const JobFence& fence);
