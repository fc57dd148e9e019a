#pragma once
// The records of the job queue. A job group holds one or more jobs, an optional completion
// function that runs after its last job, and an optional dependency on one other group.
// Its job list doubles as its state: the list's 64-bit tag T (even) means queued, T + 1
// running (the jobs were taken; the list now collects waiters) and T + 2 done, and the next
// use of the recycled group starts at T + 2. A JobGroupID is the group plus the done tag of
// one use, so ids of earlier uses read as completed once the group moved on.

#include "runtime/threads/AtomicList.h"
#include "runtime/threads/AtomicNode.h"

#include <cstdint>

typedef void (*JobFunc)(void* userData);
typedef void (*JobForEachFunc)(void* userData, unsigned index);
typedef void (*JobCompletionFunc)(void* completionData);

struct JobGroup;

// One job, also the record of the job pool and of waiter entries; linked through the
// node's next word. The node's data words hold the function, the user data and the group.
struct alignas(16) JobInfo : AtomicNode
{
    // Bit 30 marks a for-each job: it claims chunks of its group's index range until none
    // is left (see JobGroup::nextItem). Bit 31 marks the entries of a group of different
    // jobs, and for-each jobs.
    static constexpr std::uint32_t kForEachBit = 1u << 30;
    static constexpr std::uint32_t kListBit = 1u << 31;

    std::uint32_t index;

    void* GetFunction() const { return data[0]; }
    void SetFunction(void* function) { data[0] = function; }
    void* GetUserData() const { return data[1]; }
    void SetUserData(void* userData) { data[1] = userData; }
    JobGroup* GetGroup() const { return static_cast<JobGroup*>(data[2]); }
    void SetGroup(JobGroup* group) { data[2] = group; }
    JobInfo* NextJob() const { return static_cast<JobInfo*>(Next()); }
};

// A group and the done tag of one of its uses. A null group means no group.
struct JobGroupID
{
    JobGroup* group = nullptr;
    std::uint32_t tag = 0;

    bool operator==(const JobGroupID& other) const { return group == other.group && tag == other.tag; }
};

// 0 normal: the group waits in the group queue. 1 high: its jobs go straight onto the
// ready stack. Any other value is normal.
typedef std::int32_t JobQueuePriority;
inline constexpr JobQueuePriority kJobQueuePriorityNormal = 0;
inline constexpr JobQueuePriority kJobQueuePriorityHigh = 1;

struct alignas(64) JobGroup
{
    // Bit 31 of count: the group queue holds a reference to the group.
    static constexpr std::uint32_t kQueueReferenceBit = 0x80000000u;
    static constexpr std::uint32_t kCountMask = 0x7FFFFFFFu;

    // The first line holds what scheduling, taking and finishing a group touch; the second
    // the dependency and the first job, so that a group of one job is two lines of memory.
    AtomicList list;
    // Jobs not yet finished, plus 1 while a completion function is set and has not run (a
    // for-each group: while its items are not all done); bit 31 while the group queue holds
    // the group.
    std::uint32_t count;
    JobQueuePriority priority;
    JobInfo* lastJob;
    JobCompletionFunc completion;
    void* completionData;
    // The node the group queue and the group pool hold; its first data word is the group.
    AtomicNode* poolNode;
    // A for-each group: its items 0..itemCount-1, claimed by the group's few jobs in
    // chunks of what is left divided by claimDivisor, so an item costs a function call and
    // a share of one atomic add rather than a job record and a trip through the ready
    // stack.
    std::uint32_t itemCount;
    std::uint32_t claimDivisor;
    JobGroupID dependency;
    // The group's first job lives in the group: it never goes to the job pool.
    JobInfo firstJob;
    // The first unclaimed item. On a line of its own, since every claim writes it while
    // waiters poll the list. 64 bits: claims past the end never wrap around.
    alignas(64) std::uint64_t nextItem;
    // Items not yet run: each job subtracts what it ran once it finds nothing left to
    // claim, and the one that brings this to 0 finishes the group.
    std::uint32_t itemsLeft;

    // The head of the list, for filling a new group's jobs.
    JobInfo* FirstJob() { return static_cast<JobInfo*>(list.Peek()); }
    // The low 32 bits of the list's tag, the unit of JobGroupID.
    std::uint32_t Tag32() const { return static_cast<std::uint32_t>(list.Tag()); }
    // Whether a job record is the one inside this group (an address comparison only).
    bool HoldsJob(const JobInfo* job) const { return job == &firstJob; }
};
static_assert(sizeof(JobGroup) == 192, "two lines for the group and its first job, one for the claims");
