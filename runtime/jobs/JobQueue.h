#pragma once
// The scheduler under every job of the engine.
//
// Work comes in groups. Ready jobs sit on one shared last-in-first-out stack (dependants
// and recently released jobs run first, while their data is hot); groups of normal priority
// wait first in, first out until a thread takes their jobs. A worker or the main thread
// queues them on a ring of its own, others (and batches, and a full ring's overflow) on one
// shared group queue; workers take from the shared queue, then their own ring, then steal
// from the others' rings in order, and every thread that waits for a group helps instead of
// idling. Everything is lock-free: a group's jobs are taken exactly once by whoever first
// moves its tag from queued to running, and the thread that finishes its last job runs the
// completion function, moves the tag to done and releases whatever waited on the group in
// one atomic step. A ring entry only names a group's use, so the scheduler that waits for
// its own group takes, runs and recycles it with two exchanges on the group's line and no
// queue node to drop. A for-each group holds one job per thread that could help, not one
// per item: its jobs claim shrinking chunks of the index range, and the group is done with
// its last item, so a job that comes late holds nobody up.
//
// Groups, their queue nodes and jobs are recycled through pools of the queue and are only
// freed when the queue is destroyed, so a JobGroupID of any earlier use stays readable and
// reads as completed. Workers that find nothing search a while (a few watch, the rest
// sleep on one counting semaphore); scheduling wakes at most as many sleepers as it adds
// jobs, less the workers still searching, so a stream of small jobs costs its scheduler no
// system call. A thread that waits for a queued group runs it itself, and idle workers
// leave a newly queued group that moment before they take it; a ring whose front moves
// (its owner is taking its own groups) is only watched, and workers busy with small groups
// from the queue back off, so such groups mostly run where they were scheduled.

#include "runtime/jobs/JobGroup.h"
#include "runtime/threads/AtomicQueue.h"
#include "runtime/threads/AtomicStack.h"
#include "runtime/threads/PlatformSemaphore.h"

#include <cstddef>
#include <cstdint>

class Semaphore;
class Thread;

class JobQueue
{
public:
    enum ShutdownMode : std::int32_t
    {
        kShutdownNone = 0,
        // Workers stop at the top of their loop; queued work is dropped.
        kShutdownImmediate = 1,
        // Workers stop once they find neither a job nor a group.
        kShutdownWhenQueueEmpty = 2,
    };

    static constexpr std::uint32_t kMaxWorkerThreads = 128;
    // Entries of a thread's own queue (a power of two). A thread that schedules more groups
    // than this before any of them is taken queues the rest on the shared group queue.
    static constexpr std::uint64_t kOwnQueueSize = 2048;

    // Starts threadCount workers at once. Worker i runs on processor
    // 1 << ((firstProcessor + i) % 32), or without affinity when firstProcessor < 0.
    JobQueue(std::uint32_t threadCount, std::size_t tempAllocatorSize, std::int32_t firstProcessor,
             std::uint32_t flags, const char* queueName, const char* threadName);
    // Shuts down at once (mode 1) and frees every pooled record.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // A filled-in group of jobCount chained jobs whose function, user data and index the
    // caller sets (JobGroup::FirstJob), behind the dependency.
    JobGroup* CreateGroup(std::uint32_t jobCount, JobGroupID dependency);
    // Groups for a batch: filled, linked behind previousGroup's node, and carrying the
    // group queue's reference from creation. Until ScheduleGroups hands the batch over,
    // only a thread that waits for one of them runs its jobs. A for-each batch of 0 jobs
    // makes no group (null): its completion runs at once, or as one job behind an
    // unfinished dependency.
    JobGroup* CreateJobBatch(JobFunc function, void* userData, JobGroupID dependency, JobGroup* previousGroup);
    JobGroup* CreateForEachJobBatch(JobForEachFunc function, void* userData, std::uint32_t count,
                                    JobCompletionFunc completion, JobGroupID dependency, JobGroup* previousGroup);

    // Create, fill and schedule one group. The completion of a for-each group runs once
    // after all its jobs with completion data userData. A for-each schedule of 0 jobs takes
    // no group: its completion runs here when the dependency is done (null id), else it is
    // scheduled as one job behind the dependency.
    JobGroupID ScheduleJob(JobFunc function, void* userData, JobGroupID dependency, JobQueuePriority priority);
    JobGroupID ScheduleJobsForEach(JobForEachFunc function, void* userData, std::uint32_t count,
                                   JobCompletionFunc completion, JobGroupID dependency, JobQueuePriority priority);
    // A group without jobs gives the null id (it goes back to the pool, after its
    // completion function ran).
    JobGroupID ScheduleGroup(JobGroup* group, JobQueuePriority priority);
    // Hands a batch of linked groups (first up to last) to the group queue in one step.
    void ScheduleGroups(JobGroup* first, JobGroup* last);

    JobGroupID GetJobGroupID(JobGroup* group) const;
    // The id whose dependencies mean none.
    JobGroupID GetEmptyGroupID() const { return m_EmptyGroupID; }

    // Returns once the group's use named by the id is done. A queued group's jobs run on
    // the calling thread; while it runs the caller runs ready jobs, and with nothing ready
    // the main thread sleeps on its own semaphore while other threads spin.
    void WaitForJobGroup(JobGroupID id);
    bool HasJobGroupCompleted(JobGroupID id) const;
    // True when the semaphore will be signalled once the group is done (a queued group's
    // jobs are placed on the ready stack first); false for a null or finished group.
    bool SignalOnFinish(JobGroupID id, Semaphore* semaphore);

    // Runs at most one piece of work on the calling thread; false when there was none.
    bool ExecuteOneJob();

    void SetThreadPriority(std::int32_t priority);
    // Only the first call acts: stores the mode, wakes and joins every worker.
    void Shutdown(ShutdownMode mode);

    std::uint32_t GetThreadCount() const { return m_ThreadCount; }
    const char* GetQueueName() const { return m_QueueName; }
    std::uint32_t GetFlags() const { return m_Flags; }
    // The workers, for inspection.
    const Thread* GetThread(std::uint32_t index) const;
    // Jobs scheduled whose group's jobs nobody has taken yet.
    // (A sum over per-thread counts: exact once the threads that changed them are quiet.)
    std::int32_t GetPendingJobCount() const;
    std::int32_t GetActiveWorkerCount() const { return __atomic_load_n(&m_ActiveWorkers, __ATOMIC_RELAXED); }

    // The workers' entry function.
    static void* WorkLoop(void* queue);

    // Frees the calling thread's waiting semaphore (created on its first sleeping wait).
    static void ReleaseCurrentThreadSemaphore();

private:
    // The records and own queue of one thread (below); null for threads without one.
    struct RecordCache;

    // A for-each group of count items over one function: at most one job per worker plus
    // one, which claim the items in chunks. The completion counts as one more job when
    // given.
    JobGroup* CreateForEachGroup(RecordCache* cache, JobForEachFunc function, void* userData, std::uint32_t count,
                                 JobCompletionFunc completion, JobGroupID dependency);
    // CreateGroup and ScheduleGroup for a caller that has its record cache at hand.
    JobGroup* CreateGroup(RecordCache* cache, std::uint32_t jobCount, JobGroupID dependency);
    JobGroupID ScheduleGroup(RecordCache* cache, JobGroup* group, JobQueuePriority priority);
    void ProcessJobs();
    // Pause-spins a while; true as soon as work shows up (or shutdown starts). Only a few
    // searching workers watch at a time; the others go to sleep at once. A watcher leaves
    // newly queued groups alone a moment first, longer after a small job. A brief watch
    // (of a worker between naps) lasts one look at the own queues.
    bool WatchForWork(bool afterSmallJob, bool brief);
    bool WorkIsVisible() const;
    // Dequeues one group node and deals with it: 0 when the queue was empty, 2 when this
    // thread took the group's jobs, 1 otherwise. A worker passes its searching state, which
    // ends before it runs the group's first job.
    int ExecuteOneGroupFromQueue(RecordCache* cache, bool* searching);
    // Dequeues one node after a waiter took its own group's jobs from the queue; another
    // group's untaken jobs go onto the ready stack.
    void DropOneQueuedNode(RecordCache* cache);
    // A searching worker takes work; the last one may hand the search over to a sleeper.
    void StopSearching(bool& searching);
    // Takes head..lastJob from the group in the given state and runs the first job (1 for a
    // single job, -1 for several), or hands them to their dependency (0); 0 also when
    // another thread took them first. Once taken, inGroupQueue (when given) tells whether
    // the group queue holds a node of the group.
    int Steal(RecordCache* cache, JobGroup* group, JobInfo* head, std::uint64_t tag, std::uint32_t decrement,
              bool* inGroupQueue = nullptr);
    // Runs one job; true when this call finished its group.
    bool Exec(RecordCache* cache, JobInfo* job, std::uint64_t doneTag, std::uint32_t decrement);
    // Runs a for-each job: it claims items of its group until none is left.
    bool ExecForEach(RecordCache* cache, JobInfo* job, std::uint64_t doneTag, std::uint32_t decrement);
    // Runs a job taken from the ready stack, whose group is running (or, for a for-each
    // job that comes late, may be done).
    bool ExecReady(RecordCache* cache, JobInfo* job);
    void ScheduleDependencies(RecordCache* cache, JobGroup* group, JobInfo* first, JobInfo* last);
    void ResolveDependency(RecordCache* cache, JobGroup* group);
    // Marks the group done and releases what waited on it.
    void FinishGroup(RecordCache* cache, JobGroup* group, std::uint64_t doneTag);
    void ReleaseWaiters(RecordCache* cache, JobInfo* entries);
    // Takes a queued group's jobs: moves its tag from queued to running.
    bool TakeJobs(RecordCache* cache, JobGroup* group, JobInfo* head, std::uint64_t tag);
    // Drops the group queue's reference; the last holder returns the group to the pool.
    void ReleaseQueueReference(RecordCache* cache, JobGroup* group);
    void ReturnGroupToPool(RecordCache* cache, JobGroup* group);
    void RecycleParkedGroups(RecordCache* cache);
    // Pushes ready jobs first..last and wakes a worker for each.
    void PushReady(JobInfo* first, JobInfo* last, std::uint32_t count);
    // Wakes up to count workers less those searching.
    void WakeWorkers(std::uint32_t count);
    // Adds up to m wake-ups (releasing as many sleepers), bounded by the worker count.
    void ReleaseSleepers(std::int32_t m);
    bool IsRealDependency(const JobGroupID& id) const;
    JobGroupID ScheduleZeroJobsForEach(void* userData, JobCompletionFunc completion, JobGroupID dependency,
                                       JobQueuePriority priority);

    // Records recycled by one thread (a worker of this queue, or the main thread) without
    // touching the shared pools: a full cache hands its older half to the pool in one step,
    // an empty one takes everything the pool holds in one step.
    struct RecordList
    {
        AtomicNode* head = nullptr;
        AtomicNode* tail = nullptr;
        std::uint32_t count = 0;
    };
    // One entry of a thread's own queue: a group and the tag of the use it was queued
    // for. An entry whose group moved past that tag is stale and carries no work.
    struct OwnQueueEntry
    {
        JobGroup* group;
        std::uint64_t tag;

        // Tags only grow: a stale entry stays stale.
        bool IsStale() const { return group->list.Tag() != tag; }
    };
    // Entries are read by threads that have not claimed them yet, so every word is atomic:
    // a reader that lost the claim discards what it read.
    static OwnQueueEntry LoadEntry(const OwnQueueEntry* entries, std::uint64_t position);
    struct alignas(64) RecordCache
    {
        struct Lists
        {
            // Records this thread freed, newest first: up to kCacheSpill recent ones, then
            // as many older ones.
            RecordList recent;
            RecordList older;
            // The rest of a chain taken from the pool, uncounted.
            AtomicNode* borrowed = nullptr;
        };
        Lists jobs;
        Lists groups;
        // What other threads read, on a line of its own; the owner writes it at the same
        // moments (a schedule and a take), so a look from another thread costs the owner
        // at most one transfer.
        // This thread's share of the pending-job count.
        alignas(64) std::uint32_t pendingJobs = 0;
        // The thread's own queue (see ScheduleGroup), a ring of kOwnQueueSize entries made
        // on its first use: entries ownHead..ownTail-1 wait, oldest first. Only the owner
        // appends (writes the entries and ownTail); the owner and stealing threads take
        // from the front by advancing ownHead.
        std::uint64_t ownHead = 0;
        std::uint64_t ownTail = 0;
        OwnQueueEntry* ownEntries = nullptr;
        // The owner's own front: entries before it are known to be stale (the owner took
        // their groups) and are dropped from the shared front a few at a time. Only the
        // owner writes it; watchers read it to tell an owner taking its own groups from
        // stealers taking them.
        std::uint64_t ownTaken = 0;
    };
    RecordCache* CurrentCache();
    // Appends to the owner's queue; false when it is full of groups still waiting.
    bool PushOwn(RecordCache* cache, JobGroup* group, std::uint64_t tag);
    // Makes the queue on first use, or drops stale entries from a full one.
    bool MakeRoomInOwnQueue(RecordCache* cache);
    // The owner drops the stale entries at the front of its queue.
    void TrimOwn(RecordCache* cache);
    // The same from front, when the entries head..front-1 are known to be stale, up to
    // limit entries from head.
    void DropStaleOwnEntries(RecordCache* cache, std::uint64_t head, std::uint64_t front, std::uint64_t limit);
    // The owner took the use (group, tag) that it queued itself: its entry goes.
    void DropOwnEntry(RecordCache* cache, const JobGroup* group, std::uint64_t tag);
    // Takes the front entry of a thread's own queue, as ExecuteOneGroupFromQueue does
    // with a node of the group queue (same answers).
    int ExecuteOneOwnEntry(RecordCache* cache, RecordCache* owner, bool* searching);
    // Work of the group queue or of any thread's own queue, from the calling thread's
    // point of view: the group queue first, then its own queue, then the others' unless
    // othersOwnQueues is false (same answers as ExecuteOneGroupFromQueue).
    int ExecuteOneQueuedGroup(RecordCache* cache, bool* searching, bool othersOwnQueues = true);
    // True when the group queue or any thread's own queue holds entries.
    bool QueuedWorkIsVisible() const;
    bool OwnQueuesHoldWork() const;
    // A watcher's look at the own queues: true when one holds work that nobody takes.
    bool OwnQueueWorkIsLeft(bool afterSmallJob);
    AtomicNode* TakeRecord(AtomicStack* pool, RecordCache::Lists* cache);
    AtomicNode* RefillRecord(AtomicStack* pool, RecordCache::Lists* cache);
    void GiveRecord(AtomicStack* pool, RecordCache::Lists* cache, AtomicNode* record);
    static void SpillRecords(AtomicStack* pool, RecordCache::Lists* cache);
    static void FreeRecordChain(AtomicNode* chain, bool groups);
    static void FreeRecords(RecordCache::Lists& lists, bool groups);

    void AddPendingJobs(RecordCache* cache, std::int32_t delta);
    JobInfo* AllocateJob(RecordCache* cache);
    static JobInfo* NewJob();
    void FreeJob(RecordCache* cache, JobInfo* job);
    // Frees one of the group's jobs unless it is the one inside the group.
    void FreeGroupJob(RecordCache* cache, const JobGroup* group, JobInfo* job);
    AtomicNode* TakeGroupNode(RecordCache* cache);
    // A group node when the caches and the pool are empty: a parked group's, or a new one.
    AtomicNode* NewGroupNode(RecordCache* cache);

    AtomicStack* m_HighPriorityStack;
    AtomicQueue* m_GroupQueue;
    JobGroup* m_EmptyGroup;
    JobGroupID m_EmptyGroupID;
    std::uint32_t m_ThreadCount;
    Thread* m_Threads;
    // The counters every worker touches each live on a cache line of their own, so that a
    // scheduler's writes do not invalidate what idle workers poll.
    // Positive: unclaimed wake-ups; negative: the number of workers asleep.
    alignas(64) std::int32_t m_WakeCount;
    std::int32_t m_WakeBound;
    PlatformSemaphore m_WakeSemaphore;
    // The share of the pending-job count of threads without a record cache.
    alignas(64) std::uint32_t m_PendingJobs;
    alignas(64) std::int32_t m_ActiveWorkers;
    // Workers awake that will look for work again before they sleep (including those a
    // wake-up released and that have not run yet); every schedule reads it.
    alignas(64) std::int32_t m_SearchingWorkers;
    // Workers napping briefly while small queued jobs are left to their scheduler.
    std::int32_t m_NappingWorkers;
    // Hands each worker its cache index as it starts.
    std::int32_t m_StartedWorkers;
    alignas(64) std::int32_t m_ShutdownMode;
    const char* m_QueueName;
    const char* m_ThreadName;
    std::uint32_t m_Flags;
    // Free group nodes (their first data word is the group) and free jobs of this queue.
    AtomicStack* m_GroupPool;
    // Finished groups whose finishing thread had not yet published the done tag when the
    // queue's reference went (their nodes); recycled when the pool runs dry.
    AtomicStack* m_ParkedGroups;
    AtomicStack* m_JobPool;
    // One cache per worker, then one for the main thread.
    RecordCache* m_Caches;
    RecordCache* m_MainCache;
    std::uint32_t m_CacheCount;
    bool m_ShutdownStarted;
};

// ---- The engine's global queue ------------------------------------------------------

// Creates the global queue. A thread count of -1 means the processor count minus one; the
// count is clamped to 0..128 and 0 becomes 1. Pins the calling (main) thread to processor
// 0. Workers get 262,144 bytes of temporary memory each.
void CreateJobQueue(const char* queueName, const char* threadName, std::int32_t threadCount);
// Shuts the global queue down at once and destroys it.
void DestroyJobQueue();
// Null before CreateJobQueue and after DestroyJobQueue.
JobQueue* GetJobQueue();
bool JobQueueCreated();

// The processor count CreateJobQueue sizes its workers from (the system's by default; a
// count below 1 counts as 1). Null restores the system's.
typedef int (*ProcessorCountQuery)();
void SetJobQueueProcessorCountQuery(ProcessorCountQuery query);
// The worker count CreateJobQueue makes for a requested count and a processor count.
std::uint32_t CalculateJobQueueThreadCount(std::int32_t requested, int processorCount);
