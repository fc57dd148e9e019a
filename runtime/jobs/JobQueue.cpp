#include "runtime/jobs/JobQueue.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Semaphore.h"
#include "runtime/threads/Thread.h"
#include "runtime/threads/ThreadSpecificValue.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/ProcessorCount.h"

#include <climits>
#include <cstring>
#include <immintrin.h>
#include <new>

// The semaphore a thread sleeps on while it waits for a group (created on first use).
ThreadSpecificValue<Semaphore*> g_Semaphore;

namespace
{
constexpr std::size_t kWorkerTempAllocatorSize = 262144;
constexpr int kWorkerSpinCount = 10;
// Pause rounds a waiting main thread spins before it sleeps on its semaphore (each round is
// one processor pause, a few to a few dozen nanoseconds).
constexpr int kMainThreadWaitRounds = 2000;
constexpr std::int32_t kMaxWatchingWorkers = 2;
// Idle watching, in time-stamp counter ticks (the counter runs at a few ticks per
// nanosecond): how long a worker watches before it sleeps, how often it looks, and how long
// it leaves a newly queued group to the thread that scheduled it.
constexpr std::uint64_t kWatchTicks = 100000;
constexpr std::uint64_t kWatchPollTicks = 500;
constexpr std::uint64_t kQueueGraceTicks = 2000;
// How often a watcher looks at the threads' own queues.
constexpr std::uint64_t kOwnQueueWatchTicks = 10000;
// A group from the queue that took less than this to take and run (a few microseconds)
// was hardly worth moving to another processor: its worker leaves the queue to the
// scheduling thread for a moment before it takes the next one.
constexpr std::uint64_t kSmallJobTicks = 6000;
// How long a watcher that just ran a small job leaves newly queued groups alone (it sleeps
// meanwhile, giving the processor to the scheduler), and how long one that leaves them to
// other watchers naps.
constexpr double kSmallJobGraceSeconds = 50e-6;
constexpr double kNapSeconds = 100e-6;

JobQueue* g_JobQueue = nullptr;
ProcessorCountQuery g_ProcessorCountQuery = nullptr;

// The queue whose worker the calling thread is, and its worker index.
thread_local const JobQueue* t_WorkerQueue = nullptr;
thread_local void* t_WorkerCache = nullptr;

// The calling thread's id, read once: every schedule and take asks whether it is the
// main thread.
thread_local std::uint64_t t_ThreadId = 0;

inline bool CurrentThreadIsMainThread()
{
    if (t_ThreadId == 0)
        t_ThreadId = Thread::GetCurrentThreadID();
    return t_ThreadId == Thread::mainThreadId;
}

// A cache holds up to twice this many records of a kind before it hands this many back.
constexpr std::uint32_t kCacheSpill = 32;

// How far a waiter's own front runs ahead of its queue's shared front, in entries.
constexpr std::uint64_t kOwnTrimAfterWait = 8;

inline void PauseFor(std::uint64_t ticks)
{
    const std::uint64_t until = __rdtsc() + ticks;
    do
        _mm_pause();
    while (__rdtsc() < until);
}

// The function of waiter entries: wakes the thread whose semaphore is the user data.
void SignalWaiter(void* semaphore)
{
    static_cast<Semaphore*>(semaphore)->Signal();
}

inline std::uint32_t AtomicAdd(std::uint32_t& word, std::uint32_t value)
{
    return __atomic_add_fetch(&word, value, __ATOMIC_SEQ_CST);
}
inline std::uint32_t AtomicSub(std::uint32_t& word, std::uint32_t value)
{
    return __atomic_sub_fetch(&word, value, __ATOMIC_SEQ_CST);
}
inline std::int32_t AtomicAdd(std::int32_t& word, std::int32_t value)
{
    return __atomic_add_fetch(&word, value, __ATOMIC_SEQ_CST);
}
inline std::int32_t AtomicLoad(const std::int32_t& word)
{
    return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}

// A group's count outside its creation: other threads change it atomically.
inline std::uint32_t LoadCount(const JobGroup* group)
{
    return __atomic_load_n(&group->count, __ATOMIC_RELAXED);
}

// The jobs a group's count stands for, without the queue's reference and the token of its
// completion (a for-each group always holds one: it stands for its items).
inline std::uint32_t JobsOf(const JobGroup* group)
{
    const bool token = group->completion != nullptr || group->itemCount != 0;
    return (LoadCount(group) & JobGroup::kCountMask) - (token ? 1u : 0u);
}

// Reads a group's list with two acquire loads instead of a locked 16-byte exchange. While
// a group is queued its (head, tag) pair does not change, and tags only grow, so every
// decision taken on the tag is sound and a compare-exchange on the pair read this way fails
// only when the group really moved on. The head is read first: its word is where the
// list's 16-byte exchanges live, so the load also orders this thread after them (the
// thread sanitizer only sees synchronisation on that address).
inline JobInfo* ReadList(const JobGroup* group, std::uint64_t& tag)
{
    JobInfo* head = static_cast<JobInfo*>(group->list.Peek());
    tag = group->list.Tag();
    return head;
}

// After a tag read says a group moved on: an acquire load on the list's exchange word, so
// that what the finishing thread did is visible here (see ReadList).
inline void SynchronizeWithList(const JobGroup* group)
{
    (void)group->list.Peek();
}

// Dequeues a node. The queue's own reads of a new entry are invisible to the thread
// sanitizer; the acquire load of the returned node's link (stored with release by the
// producer, and ours alone now) makes the producer's writes before Enqueue visible to it.
inline AtomicNode* DequeueNode(AtomicQueue* queue)
{
    AtomicNode* node = queue->Dequeue();
    if (node != nullptr)
        (void)node->Next();
    return node;
}

// Runs chunks of the for-each group's items until none is left unclaimed, and answers how
// many it ran. Each chunk is a share of what is left, so the first claims are large and the
// last ones single items: a few dozen atomic adds split the whole range, and the threads
// that come late still find work to balance. Every item is claimed by exactly one add.
std::uint32_t RunForEachItems(const JobInfo* job)
{
    const auto function = reinterpret_cast<JobForEachFunc>(job->GetFunction());
    void* userData = job->GetUserData();
    JobGroup* group = job->GetGroup();
    const std::uint64_t count = group->itemCount;
    const std::uint64_t divisor = group->claimDivisor;
    std::uint64_t ran = 0;
    for (;;)
    {
        const std::uint64_t seen = __atomic_load_n(&group->nextItem, __ATOMIC_RELAXED);
        if (seen >= count)
            break;
        std::uint64_t chunk = (count - seen) / divisor;
        if (chunk == 0)
            chunk = 1;
        const std::uint64_t start = __atomic_fetch_add(&group->nextItem, chunk, __ATOMIC_RELAXED);
        if (start >= count)
            break;
        const std::uint64_t end = start + chunk < count ? start + chunk : count;
        for (std::uint64_t i = start; i < end; ++i)
            function(userData, static_cast<unsigned>(i));
        ran += end - start;
    }
    return static_cast<std::uint32_t>(ran);
}

// Records start on a cache line and fill whole lines: records in use by different threads
// never share a line.
void* AllocateRecord(std::size_t size)
{
    constexpr std::size_t kLine = 64;
    return PLX_MALLOC_ALIGNED(kMemThread, (size + kLine - 1) & ~(kLine - 1), kLine);
}

std::uint32_t CountChain(const JobInfo* first, const JobInfo* last)
{
    std::uint32_t count = 0;
    for (const JobInfo* job = first; job != nullptr; job = job->NextJob())
    {
        ++count;
        if (job == last)
            break;
    }
    return count;
}
} // namespace

// ---- Records ----------------------------------------------------------------------------
//
// The helpers below run several times for every job: their common paths are kept inline,
// the rare ones (refilling from and spilling to the shared pools, allocating) are not.

__attribute__((always_inline)) inline JobQueue::RecordCache* JobQueue::CurrentCache()
{
    if (t_WorkerQueue == this)
        return static_cast<RecordCache*>(t_WorkerCache);
    if (CurrentThreadIsMainThread())
        return m_MainCache;
    return nullptr;
}

__attribute__((always_inline)) inline AtomicNode* JobQueue::TakeRecord(AtomicStack* pool, RecordCache::Lists* cache)
{
    if (cache != nullptr)
    {
        // The most recently freed first: they are still in this processor's cache.
        for (RecordList* list : {&cache->recent, &cache->older})
            if (AtomicNode* record = list->head)
            {
                list->head = record->Next();
                --list->count;
                return record;
            }
        if (AtomicNode* record = cache->borrowed)
        {
            cache->borrowed = record->Next();
            return record;
        }
    }
    return RefillRecord(pool, cache);
}

AtomicNode* JobQueue::RefillRecord(AtomicStack* pool, RecordCache::Lists* cache)
{
    if (cache == nullptr)
        return pool->Pop();
    // Everything the pool holds in one swap; the chain is never walked, so a refill costs
    // the same however many records the pool held.
    AtomicNode* record = pool->PopAll();
    if (record != nullptr)
        cache->borrowed = record->Next();
    return record;
}

__attribute__((always_inline)) inline void JobQueue::GiveRecord(AtomicStack* pool, RecordCache::Lists* cache,
                                                                AtomicNode* record)
{
    if (cache == nullptr)
    {
        pool->Push(record);
        return;
    }
    RecordList& recent = cache->recent;
    record->SetNext(recent.head);
    if (recent.head == nullptr)
        recent.tail = record;
    recent.head = record;
    if (++recent.count == kCacheSpill)
        SpillRecords(pool, cache);
}

void JobQueue::SpillRecords(AtomicStack* pool, RecordCache::Lists* cache)
{
    // The older half goes to the pool in one push, and the recent half becomes the older.
    if (cache->older.head != nullptr)
        pool->PushAll(cache->older.head, cache->older.tail);
    cache->older = cache->recent;
    cache->recent = RecordList();
}

void JobQueue::FreeRecordChain(AtomicNode* chain, bool groups)
{
    for (AtomicNode* node = chain; node != nullptr;)
    {
        AtomicNode* next = node->Next();
        if (groups)
            PLX_FREE(kMemThread, node->data[0]);
        PLX_FREE(kMemThread, node);
        node = next;
    }
}

void JobQueue::FreeRecords(RecordCache::Lists& lists, bool groups)
{
    FreeRecordChain(lists.recent.head, groups);
    FreeRecordChain(lists.older.head, groups);
    FreeRecordChain(lists.borrowed, groups);
    lists = RecordCache::Lists();
}

__attribute__((always_inline)) inline void JobQueue::AddPendingJobs(RecordCache* cache, std::int32_t delta)
{
    // Each worker and the main thread count on their own cache line (only the owner writes
    // it, so a plain store publishes the new value); other threads share one atomic word.
    // The shards wrap as unsigned numbers: only their sum means anything.
    if (cache != nullptr)
        __atomic_store_n(&cache->pendingJobs, cache->pendingJobs + static_cast<std::uint32_t>(delta), __ATOMIC_RELAXED);
    else
        __atomic_add_fetch(&m_PendingJobs, static_cast<std::uint32_t>(delta), __ATOMIC_SEQ_CST);
}

std::int32_t JobQueue::GetPendingJobCount() const
{
    std::uint32_t sum = __atomic_load_n(&m_PendingJobs, __ATOMIC_RELAXED);
    for (std::uint32_t i = 0; i < m_CacheCount; ++i)
        sum += __atomic_load_n(&m_Caches[i].pendingJobs, __ATOMIC_RELAXED);
    return static_cast<std::int32_t>(sum);
}

__attribute__((always_inline)) inline JobInfo* JobQueue::AllocateJob(RecordCache* cache)
{
    if (AtomicNode* pooled = TakeRecord(m_JobPool, cache != nullptr ? &cache->jobs : nullptr))
        return static_cast<JobInfo*>(pooled);
    return NewJob();
}

JobInfo* JobQueue::NewJob()
{
    auto* job = static_cast<JobInfo*>(AllocateRecord(sizeof(JobInfo)));
    std::memset(static_cast<void*>(job), 0, sizeof(JobInfo));
    return job;
}

__attribute__((always_inline)) inline void JobQueue::FreeJob(RecordCache* cache, JobInfo* job)
{
    GiveRecord(m_JobPool, cache != nullptr ? &cache->jobs : nullptr, job);
}

__attribute__((always_inline)) inline void JobQueue::FreeGroupJob(RecordCache* cache, const JobGroup* group,
                                                                  JobInfo* job)
{
    // Decided by address: the group may be recycled by another thread meanwhile.
    if (group == nullptr || !group->HoldsJob(job))
        FreeJob(cache, job);
}

__attribute__((always_inline)) inline AtomicNode* JobQueue::TakeGroupNode(RecordCache* cache)
{
    return TakeRecord(m_GroupPool, cache != nullptr ? &cache->groups : nullptr);
}

__attribute__((always_inline)) inline void JobQueue::ReturnGroupToPool(RecordCache* cache, JobGroup* group)
{
    GiveRecord(m_GroupPool, cache != nullptr ? &cache->groups : nullptr, group->poolNode);
}

// ---- Construction ---------------------------------------------------------------------

JobQueue::JobQueue(std::uint32_t threadCount, std::size_t tempAllocatorSize, std::int32_t firstProcessor,
                   std::uint32_t flags, const char* queueName, const char* threadName)
    : m_HighPriorityStack(CreateAtomicStack()), m_GroupQueue(CreateAtomicQueue(kMemThread)), m_EmptyGroup(nullptr),
      m_ThreadCount(0), m_Threads(nullptr), m_WakeCount(0), m_WakeBound(static_cast<std::int32_t>(threadCount)),
      m_PendingJobs(0), m_ActiveWorkers(0), m_SearchingWorkers(0), m_NappingWorkers(0), m_StartedWorkers(0),
      m_ShutdownMode(kShutdownNone), m_QueueName(queueName), m_ThreadName(threadName), m_Flags(flags & 2u),
      m_GroupPool(CreateAtomicStack()), m_ParkedGroups(CreateAtomicStack()), m_JobPool(CreateAtomicStack()),
      m_Caches(nullptr), m_MainCache(nullptr), m_CacheCount(threadCount + 1), m_ShutdownStarted(false)
{
    m_WakeSemaphore.Create();
    m_Caches = static_cast<RecordCache*>(PLX_MALLOC_ALIGNED(kMemThread, sizeof(RecordCache) * m_CacheCount, 64));
    for (std::uint32_t i = 0; i < m_CacheCount; ++i)
        new (&m_Caches[i]) RecordCache();
    m_MainCache = &m_Caches[m_CacheCount - 1];
    m_EmptyGroup = CreateGroup(0, JobGroupID());
    m_EmptyGroupID = GetJobGroupID(m_EmptyGroup);

    if (threadCount == 0)
        return;
    m_Threads = static_cast<Thread*>(PLX_MALLOC(kMemThread, sizeof(Thread) * threadCount));
    for (std::uint32_t i = 0; i < threadCount; ++i)
        new (&m_Threads[i]) Thread();
    for (std::uint32_t i = 0; i < threadCount; ++i)
    {
        Thread& thread = m_Threads[i];
        thread.SetName(threadName);
        thread.SetTempAllocatorSize(tempAllocatorSize);
        // Unsigned shifts: worker 31 gets bit 31, and the pattern repeats every 32 workers.
        const int processor =
            firstProcessor < 0 ? -1
                               : static_cast<int>(1u << ((static_cast<std::uint32_t>(firstProcessor) + i) % 32u));
        if (!thread.Run(WorkLoop, this, 0, processor))
        {
            ErrorString(Format("%s: could not start worker thread %u", queueName, i).c_str());
            break;
        }
        m_ThreadCount = i + 1;
    }
    m_WakeBound = static_cast<std::int32_t>(m_ThreadCount);
}

JobQueue::~JobQueue()
{
    Shutdown(kShutdownImmediate);
    // The workers are gone: whatever this thread frees goes to its own cache or the pools.
    RecordCache* cache = CurrentCache();

    // Work an immediate shutdown dropped: ready jobs, and groups still in the group queue
    // with whatever their lists hold. Everything else is pooled by now.
    // A ready job's share of its group's count goes with it: a for-each group that finished
    // while some of its jobs still waited here returns to the pool with the last of them.
    while (AtomicNode* node = m_HighPriorityStack->Pop())
    {
        JobInfo* job = static_cast<JobInfo*>(node);
        JobGroup* group = job->GetGroup();
        FreeGroupJob(cache, group, job);
        if (group != nullptr && AtomicSub(group->count, 1) == 0)
            ReturnGroupToPool(cache, group);
    }
    while (AtomicNode* node = DequeueNode(m_GroupQueue))
    {
        JobGroup* group = static_cast<JobGroup*>(node->data[0]);
        group->poolNode = node;
        for (JobInfo* entry = static_cast<JobInfo*>(group->list.Touch(group->list.Tag())); entry != nullptr;)
        {
            JobInfo* next = entry->NextJob();
            FreeGroupJob(cache, group, entry);
            entry = next;
        }
        ReturnGroupToPool(cache, group);
    }
    // Groups still waiting in the threads' own queues; stale entries name groups that are
    // pooled or running elsewhere.
    for (std::uint32_t i = 0; i < m_CacheCount; ++i)
    {
        RecordCache& owner = m_Caches[i];
        for (std::uint64_t position = owner.ownHead; position != owner.ownTail; ++position)
        {
            const OwnQueueEntry entry = LoadEntry(owner.ownEntries, position);
            std::uint64_t tag;
            if (ReadList(entry.group, tag) == nullptr || tag != entry.tag)
                continue;
            for (JobInfo* job = static_cast<JobInfo*>(entry.group->list.Touch(tag)); job != nullptr;)
            {
                JobInfo* next = job->NextJob();
                FreeGroupJob(cache, entry.group, job);
                job = next;
            }
            ReturnGroupToPool(cache, entry.group);
        }
        PLX_FREE(kMemThread, owner.ownEntries);
        owner.ownEntries = nullptr;
    }
    // Every finishing thread is done by now.
    RecycleParkedGroups(cache);
    ReturnGroupToPool(cache, m_EmptyGroup);
    m_EmptyGroup = nullptr;
    for (std::uint32_t i = 0; i < m_CacheCount; ++i)
    {
        FreeRecords(m_Caches[i].jobs, false);
        FreeRecords(m_Caches[i].groups, true);
        m_Caches[i] = RecordCache();
    }
    PLX_FREE(kMemThread, m_Caches);
    m_Caches = nullptr;
    m_MainCache = nullptr;
    while (AtomicNode* node = m_GroupPool->Pop())
    {
        PLX_FREE(kMemThread, node->data[0]);
        PLX_FREE(kMemThread, node);
    }
    while (AtomicNode* job = m_JobPool->Pop())
        PLX_FREE(kMemThread, job);
    DestroyAtomicStack(m_GroupPool);
    DestroyAtomicStack(m_ParkedGroups);
    DestroyAtomicStack(m_JobPool);
    DestroyAtomicQueue(m_GroupQueue, kMemThread);
    DestroyAtomicStack(m_HighPriorityStack);
    m_WakeSemaphore.Destroy();
}

const Thread* JobQueue::GetThread(std::uint32_t index) const
{
    return m_Threads != nullptr && index < m_ThreadCount ? &m_Threads[index] : nullptr;
}

void JobQueue::SetThreadPriority(std::int32_t priority)
{
    if (m_Threads == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_ThreadCount; ++i)
        m_Threads[i].SetPriority(priority);
}

void JobQueue::Shutdown(ShutdownMode mode)
{
    bool expected = false;
    if (!__atomic_compare_exchange_n(&m_ShutdownStarted, &expected, true, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return;
    __atomic_store_n(&m_ShutdownMode, static_cast<std::int32_t>(mode), __ATOMIC_SEQ_CST);
    // Every sleeper, searchers or not: each must see the mode.
    ReleaseSleepers(static_cast<std::int32_t>(m_ThreadCount));
    if (m_Threads == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_ThreadCount; ++i)
        m_Threads[i].WaitForExit(true);
    for (std::uint32_t i = 0; i < m_ThreadCount; ++i)
        m_Threads[i].~Thread();
    PLX_FREE(kMemThread, m_Threads);
    m_Threads = nullptr;
}

JobGroup* JobQueue::CreateGroup(std::uint32_t jobCount, JobGroupID dependency)
{
    return CreateGroup(CurrentCache(), jobCount, dependency);
}

AtomicNode* JobQueue::NewGroupNode(RecordCache* cache)
{
    if (!m_ParkedGroups->IsEmpty())
    {
        RecycleParkedGroups(cache);
        if (AtomicNode* node = TakeGroupNode(cache))
            return node;
    }
    auto* node = static_cast<AtomicNode*>(AllocateRecord(sizeof(AtomicNode)));
    std::memset(static_cast<void*>(node), 0, sizeof(AtomicNode));
    auto* group = static_cast<JobGroup*>(AllocateRecord(sizeof(JobGroup)));
    std::memset(static_cast<void*>(group), 0, sizeof(JobGroup));
    group->list.Init();
    node->data[0] = group;
    return node;
}

__attribute__((always_inline)) inline JobGroup* JobQueue::CreateGroup(RecordCache* cache, std::uint32_t jobCount,
                                                                      JobGroupID dependency)
{
    AtomicNode* node = TakeGroupNode(cache);
    if (node == nullptr)
        node = NewGroupNode(cache);
    // A node's other data words are only ever copied between group nodes: they stay null.
    JobGroup* group = static_cast<JobGroup*>(node->data[0]);
    node->SetNext(nullptr);
    group->poolNode = node;
    group->dependency = dependency;
    group->completion = nullptr;
    group->completionData = nullptr;
    group->priority = kJobQueuePriorityNormal;
    group->itemCount = 0;

    if (jobCount == 0)
    {
        group->count = 0;
        group->lastJob = nullptr;
        return group;
    }

    JobInfo* first = &group->firstJob;
    first->SetGroup(group);
    first->SetNext(nullptr);
    JobInfo* previous = first;
    for (std::uint32_t i = 1; i < jobCount; ++i)
    {
        JobInfo* job = AllocateJob(cache);
        job->SetGroup(group);
        job->SetNext(nullptr);
        previous->SetNext(job);
        previous = job;
    }
    group->lastJob = previous;
    group->count = jobCount;
    // Nobody else can reach the group yet: a plain store of the queued state.
    group->list.Reset(first, group->list.Tag());
    return group;
}

JobGroupID JobQueue::GetJobGroupID(JobGroup* group) const
{
    JobGroupID id;
    id.group = group;
    id.tag = group != nullptr ? group->Tag32() + 2 : 0;
    return id;
}

inline bool JobQueue::IsRealDependency(const JobGroupID& id) const
{
    return id.group != nullptr && id.group != m_EmptyGroup;
}

// ---- Own queues ----------------------------------------------------------------------
//
// A thread with a record cache queues the normal-priority groups it schedules on a ring of
// its own instead of the shared group queue: appending is two plain stores and a release,
// and the entries name a group's use instead of holding a reference, so whoever takes the
// jobs (the scheduler's own wait, above all) finishes and recycles the group at once, with
// no node to dequeue and no reference to drop. Other threads see the entries and steal them
// from the front in order, as they dequeue the group queue.

inline JobQueue::OwnQueueEntry JobQueue::LoadEntry(const OwnQueueEntry* entries, std::uint64_t position)
{
    const OwnQueueEntry* entry = &entries[position & (kOwnQueueSize - 1)];
    return OwnQueueEntry{__atomic_load_n(&entry->group, __ATOMIC_RELAXED),
                         __atomic_load_n(&entry->tag, __ATOMIC_RELAXED)};
}

__attribute__((always_inline)) inline bool JobQueue::PushOwn(RecordCache* cache, JobGroup* group, std::uint64_t tag)
{
    const std::uint64_t tail = cache->ownTail;
    if (cache->ownEntries == nullptr || tail - __atomic_load_n(&cache->ownHead, __ATOMIC_ACQUIRE) >= kOwnQueueSize)
    {
        if (!MakeRoomInOwnQueue(cache))
            return false;
    }
    OwnQueueEntry* entry = &cache->ownEntries[tail & (kOwnQueueSize - 1)];
    __atomic_store_n(&entry->group, group, __ATOMIC_RELAXED);
    __atomic_store_n(&entry->tag, tag, __ATOMIC_RELAXED);
    // Publishes the entry and everything written to the group before it.
    __atomic_store_n(&cache->ownTail, tail + 1, __ATOMIC_RELEASE);
    return true;
}

bool JobQueue::MakeRoomInOwnQueue(RecordCache* cache)
{
    if (cache->ownEntries == nullptr)
    {
        const std::size_t bytes = sizeof(OwnQueueEntry) * kOwnQueueSize;
        cache->ownEntries = static_cast<OwnQueueEntry*>(PLX_MALLOC_ALIGNED(kMemThread, bytes, 64));
        std::memset(static_cast<void*>(cache->ownEntries), 0, bytes);
        return true;
    }
    TrimOwn(cache);
    return cache->ownTail - __atomic_load_n(&cache->ownHead, __ATOMIC_ACQUIRE) < kOwnQueueSize;
}

void JobQueue::TrimOwn(RecordCache* cache)
{
    std::uint64_t head = __atomic_load_n(&cache->ownHead, __ATOMIC_ACQUIRE);
    DropStaleOwnEntries(cache, head, head, cache->ownTail - head);
}

void JobQueue::DropStaleOwnEntries(RecordCache* cache, std::uint64_t head, std::uint64_t front, std::uint64_t limit)
{
    // A stale entry stays stale (tags only grow), so a stealer that moved the front
    // meanwhile only makes the exchange below fail.
    const std::uint64_t tail = cache->ownTail;
    while (front != tail && front - head < limit && LoadEntry(cache->ownEntries, front).IsStale())
        ++front;
    if (front != head)
        __atomic_compare_exchange_n(&cache->ownHead, &head, front, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}

__attribute__((always_inline)) inline void JobQueue::DropOwnEntry(RecordCache* cache, const JobGroup* group,
                                                                  std::uint64_t tag)
{
    // A thread mostly waits in the order it scheduled: its entry is then the one at its own
    // front, known to be stale without a look at its group. Out of order, the stale entries
    // there go with a look each. The own front tells watchers that the owner is taking its
    // groups (see OwnQueueWorkIsLeft); the shared front follows every few entries, and at
    // once when nothing is left, since each move is an exchange on the line stealers read.
    std::uint64_t head = __atomic_load_n(&cache->ownHead, __ATOMIC_ACQUIRE);
    std::uint64_t front = cache->ownTaken > head ? cache->ownTaken : head;
    const std::uint64_t tail = cache->ownTail;
    if (front == tail)
        return;
    const OwnQueueEntry first = LoadEntry(cache->ownEntries, front);
    if (first.group == group && first.tag == tag)
        ++front;
    else
        while (front != tail && front - head < kOwnTrimAfterWait && LoadEntry(cache->ownEntries, front).IsStale())
            ++front;
    __atomic_store_n(&cache->ownTaken, front, __ATOMIC_RELAXED);
    if (front == tail || front - head >= kOwnTrimAfterWait)
        __atomic_compare_exchange_n(&cache->ownHead, &head, front, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}

int JobQueue::ExecuteOneOwnEntry(RecordCache* cache, RecordCache* owner, bool* searching)
{
    std::uint64_t head = __atomic_load_n(&owner->ownHead, __ATOMIC_ACQUIRE);
    OwnQueueEntry entry;
    for (;;)
    {
        // The tail never falls behind the head, so a tail read after the head bounds it.
        if (head == __atomic_load_n(&owner->ownTail, __ATOMIC_ACQUIRE))
            return 0;
        entry = LoadEntry(owner->ownEntries, head);
        // The owner rewrites an entry only once the head passed it, so a claim that
        // succeeds read the entry as it was appended.
        if (__atomic_compare_exchange_n(&owner->ownHead, &head, head + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            break;
    }
    std::uint64_t tag;
    JobInfo* jobs = ReadList(entry.group, tag);
    if (tag != entry.tag || jobs == nullptr)
        return 1;
    if (searching != nullptr)
        StopSearching(*searching);
    return Steal(cache, entry.group, jobs, tag, 1) != 0 ? 2 : 1;
}

int JobQueue::ExecuteOneQueuedGroup(RecordCache* cache, bool* searching, bool othersOwnQueues)
{
    if (const int outcome = ExecuteOneGroupFromQueue(cache, searching))
        return outcome;
    // Its own queue first, then the others' from the next one on, so that stealers spread.
    const std::uint32_t own = cache != nullptr ? static_cast<std::uint32_t>(cache - m_Caches) : 0;
    if (cache != nullptr && !othersOwnQueues)
        return ExecuteOneOwnEntry(cache, cache, searching);
    for (std::uint32_t i = 0; i < m_CacheCount; ++i)
    {
        RecordCache* owner = &m_Caches[(own + i) % m_CacheCount];
        if (const int outcome = ExecuteOneOwnEntry(cache, owner, searching))
            return outcome;
    }
    return 0;
}

bool JobQueue::QueuedWorkIsVisible() const
{
    return !m_GroupQueue->IsEmpty() || OwnQueuesHoldWork();
}

bool JobQueue::OwnQueueWorkIsLeft(bool afterSmallJob)
{
    // Two looks a grace apart: a queue whose owner took its own groups meanwhile is being
    // taken by that owner, waiting for what it scheduled, and a stealer would only take the
    // owner's next group to another processor. A queue whose owner took nothing has work
    // left, however many stealers take from it.
    constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
    std::uint64_t fronts[kMaxWorkerThreads + 1];
    bool any = false;
    for (std::uint32_t i = 0; i < m_CacheCount; ++i)
    {
        const RecordCache& cache = m_Caches[i];
        const std::uint64_t head = __atomic_load_n(&cache.ownHead, __ATOMIC_RELAXED);
        const bool holdsWork = head != __atomic_load_n(&cache.ownTail, __ATOMIC_RELAXED);
        fronts[i] = holdsWork ? __atomic_load_n(&cache.ownTaken, __ATOMIC_RELAXED) : kEmpty;
        any = any || holdsWork;
    }
    if (!any)
        return false;
    if (afterSmallJob)
        Thread::Sleep(kSmallJobGraceSeconds);
    else
        PauseFor(kQueueGraceTicks);
    for (std::uint32_t i = 0; i < m_CacheCount; ++i)
    {
        const RecordCache& cache = m_Caches[i];
        if (fronts[i] != kEmpty && __atomic_load_n(&cache.ownTaken, __ATOMIC_RELAXED) == fronts[i] &&
            __atomic_load_n(&cache.ownHead, __ATOMIC_RELAXED) != __atomic_load_n(&cache.ownTail, __ATOMIC_RELAXED))
            return true;
    }
    return !m_HighPriorityStack->IsEmpty() || !m_GroupQueue->IsEmpty();
}

bool JobQueue::OwnQueuesHoldWork() const
{
    for (std::uint32_t i = 0; i < m_CacheCount; ++i)
    {
        const RecordCache& cache = m_Caches[i];
        if (__atomic_load_n(&cache.ownHead, __ATOMIC_RELAXED) != __atomic_load_n(&cache.ownTail, __ATOMIC_RELAXED))
            return true;
    }
    return false;
}

// ---- Waking and scheduling ------------------------------------------------------------

__attribute__((always_inline)) inline void JobQueue::WakeWorkers(std::uint32_t count)
{
    std::int32_t m = static_cast<std::int32_t>(count < m_ThreadCount ? count : m_ThreadCount);
    if (m <= 0)
        return;
    // Searching workers will see the work: only the rest needs waking. A searcher looks
    // once more after it stops searching to sleep, so work published before this read is
    // never missed.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    m -= AtomicLoad(m_SearchingWorkers);
    if (m <= 0)
        return;
    ReleaseSleepers(m);
}

void JobQueue::ReleaseSleepers(std::int32_t m)
{
    std::int32_t current = AtomicLoad(m_WakeCount);
    std::int32_t target;
    for (;;)
    {
        // At most m sleeping workers are released (releasing every sleeper for a single
        // job would cost a system call per worker and a herd of threads finding nothing).
        target = current + m;
        if (target > m_WakeBound)
            target = m_WakeBound;
        if (target == current)
            return;
        if (__atomic_compare_exchange_n(&m_WakeCount, &current, target, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            break;
    }
    // Every wake-up added brings one worker back from its sleep step as a searcher; it is
    // counted here, after the exchange, so the count may lag (costing at most a spare
    // wake-up) but never stands for a searcher that will not come.
    AtomicAdd(m_SearchingWorkers, target - current);
    const std::int32_t releases = (target < 0 ? target : 0) - (current < 0 ? current : 0);
    for (std::int32_t i = 0; i < releases; ++i)
        m_WakeSemaphore.Signal();
}

void JobQueue::StopSearching(bool& searching)
{
    if (!searching)
        return;
    searching = false;
    // Schedulers woke nobody for work published while this worker searched: when it was
    // the last searcher and more work is waiting, someone else must look. A napping worker
    // will; otherwise a sleeper is woken to take over the search.
    if (AtomicAdd(m_SearchingWorkers, -1) <= 0 && AtomicLoad(m_NappingWorkers) <= 0 && AtomicLoad(m_WakeCount) < 0 &&
        (QueuedWorkIsVisible() || !m_HighPriorityStack->IsEmpty()))
        ReleaseSleepers(1);
}

void JobQueue::PushReady(JobInfo* first, JobInfo* last, std::uint32_t count)
{
    m_HighPriorityStack->PushAll(first, last);
    WakeWorkers(count);
}

JobGroupID JobQueue::ScheduleGroup(JobGroup* group, JobQueuePriority priority)
{
    return ScheduleGroup(CurrentCache(), group, priority);
}

__attribute__((always_inline)) inline JobGroupID JobQueue::ScheduleGroup(RecordCache* cache, JobGroup* group,
                                                                         JobQueuePriority priority)
{
    const std::uint64_t tag = group->list.Tag();
    JobInfo* head = group->FirstJob();
    if (head == nullptr)
    {
        // A group without jobs makes no work: its completion runs now and the group goes
        // back to the pool instead of being lost.
        if (group != m_EmptyGroup)
        {
            if (group->completion != nullptr)
                group->completion(group->completionData);
            ReturnGroupToPool(cache, group);
        }
        return JobGroupID();
    }
    const std::uint32_t n = JobsOf(group);
    group->priority = priority;

    const JobGroupID id{group, static_cast<std::uint32_t>(tag) + 2};
    if (priority == kJobQueuePriorityHigh)
    {
        // Not yet visible to any other thread: mark it running with a plain store.
        group->list.Reset(nullptr, tag + 1);
        if (IsRealDependency(group->dependency))
            ScheduleDependencies(cache, group, head, group->lastJob);
        else
            m_HighPriorityStack->PushAll(head, group->lastJob);
    }
    else
    {
        AddPendingJobs(cache, static_cast<std::int32_t>(n));
        // The group may be taken, finished and recycled as soon as it is queued: nothing
        // below reads it. A batch's group already holds the group queue's reference.
        if (cache == nullptr || (group->count & JobGroup::kQueueReferenceBit) != 0 || !PushOwn(cache, group, tag))
        {
            group->count |= JobGroup::kQueueReferenceBit;
            m_GroupQueue->Enqueue(group->poolNode);
        }
    }
    WakeWorkers(n);
    return id;
}

void JobQueue::ScheduleGroups(JobGroup* first, JobGroup* last)
{
    if (first == nullptr)
        return;
    RecordCache* cache = CurrentCache();
    std::uint32_t total = 0;
    AtomicNode* lastNode = first->poolNode;
    for (AtomicNode* node = first->poolNode; node != nullptr; node = node->Next())
    {
        JobGroup* group = static_cast<JobGroup*>(node->data[0]);
        total += JobsOf(group);
        lastNode = node;
        if (group == last)
            break;
    }
    AddPendingJobs(cache, static_cast<std::int32_t>(total));
    m_GroupQueue->EnqueueAll(first->poolNode, lastNode);
    WakeWorkers(total);
}

JobGroupID JobQueue::ScheduleJob(JobFunc function, void* userData, JobGroupID dependency, JobQueuePriority priority)
{
    RecordCache* cache = CurrentCache();
    JobGroup* group = CreateGroup(cache, 1, dependency);
    JobInfo* job = &group->firstJob;
    job->SetFunction(reinterpret_cast<void*>(function));
    job->SetUserData(userData);
    job->index = 0;
    return ScheduleGroup(cache, group, priority);
}

JobGroupID JobQueue::ScheduleZeroJobsForEach(void* userData, JobCompletionFunc completion, JobGroupID dependency,
                                             JobQueuePriority priority)
{
    if (completion == nullptr)
        return JobGroupID();
    if (!IsRealDependency(dependency) || HasJobGroupCompleted(dependency))
    {
        completion(userData);
        return JobGroupID();
    }
    // The completion must not overtake the dependency: it becomes the one job of a group.
    return ScheduleJob(reinterpret_cast<JobFunc>(completion), userData, dependency, priority);
}

JobGroup* JobQueue::CreateForEachGroup(RecordCache* cache, JobForEachFunc function, void* userData, std::uint32_t count,
                                       JobCompletionFunc completion, JobGroupID dependency)
{
    // One job for each thread that can take part (the workers and one waiting thread): more
    // would only be records that find nothing left to claim.
    const std::uint32_t jobs = count < m_ThreadCount + 1 ? count : m_ThreadCount + 1;
    JobGroup* group = CreateGroup(cache, jobs, dependency);
    for (JobInfo* job = group->FirstJob(); job != nullptr; job = job->NextJob())
    {
        job->SetFunction(reinterpret_cast<void*>(function));
        job->SetUserData(userData);
        job->index = JobInfo::kForEachBit | JobInfo::kListBit;
    }
    group->itemCount = count;
    group->claimDivisor = 2 * jobs;
    // The group's earlier use ended with its last claimer's adds, before that job finished.
    __atomic_store_n(&group->nextItem, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&group->itemsLeft, count, __ATOMIC_RELAXED);
    if (completion != nullptr)
    {
        group->completion = completion;
        group->completionData = userData;
    }
    // The items' token: dropped by the job that finishes the last item, once the group is done.
    group->count += 1;
    return group;
}

JobGroupID JobQueue::ScheduleJobsForEach(JobForEachFunc function, void* userData, std::uint32_t count,
                                         JobCompletionFunc completion, JobGroupID dependency,
                                         JobQueuePriority priority)
{
    if (count == 0)
        return ScheduleZeroJobsForEach(userData, completion, dependency, priority);
    RecordCache* cache = CurrentCache();
    JobGroup* group = CreateForEachGroup(cache, function, userData, count, completion, dependency);
    return ScheduleGroup(cache, group, priority);
}

JobGroup* JobQueue::CreateJobBatch(JobFunc function, void* userData, JobGroupID dependency, JobGroup* previousGroup)
{
    JobGroup* group = CreateGroup(1, dependency);
    JobInfo* job = group->FirstJob();
    job->SetFunction(reinterpret_cast<void*>(function));
    job->SetUserData(userData);
    job->index = 0;
    group->count |= JobGroup::kQueueReferenceBit;
    if (previousGroup != nullptr)
        previousGroup->poolNode->SetNext(group->poolNode);
    return group;
}

JobGroup* JobQueue::CreateForEachJobBatch(JobForEachFunc function, void* userData, std::uint32_t count,
                                          JobCompletionFunc completion, JobGroupID dependency,
                                          JobGroup* previousGroup)
{
    if (count == 0)
    {
        if (completion == nullptr)
            return nullptr;
        if (!IsRealDependency(dependency) || HasJobGroupCompleted(dependency))
        {
            completion(userData);
            return nullptr;
        }
        return CreateJobBatch(reinterpret_cast<JobFunc>(completion), userData, dependency, previousGroup);
    }
    JobGroup* group = CreateForEachGroup(CurrentCache(), function, userData, count, completion, dependency);
    group->count |= JobGroup::kQueueReferenceBit;
    if (previousGroup != nullptr)
        previousGroup->poolNode->SetNext(group->poolNode);
    return group;
}

// ---- Running jobs -----------------------------------------------------------------------

__attribute__((always_inline)) inline bool JobQueue::TakeJobs(RecordCache* cache, JobGroup* group, JobInfo* head,
                                                              std::uint64_t tag)
{
    if (group->list.Clear(head, tag) == nullptr)
        return false;
    AddPendingJobs(cache, -static_cast<std::int32_t>(JobsOf(group)));
    return true;
}

void JobQueue::ReleaseQueueReference(RecordCache* cache, JobGroup* group)
{
    const std::uint32_t full = AtomicAdd(group->count, JobGroup::kQueueReferenceBit);
    if (full != 0)
        return;
    // Finished, and the finishing thread left the freeing to us; it may be recycled once
    // that thread published the done tag (and released the waiters). Until then the group
    // is parked rather than waited for: a finishing thread that lost its processor between
    // its count and its tag would hold this one for a whole time slice.
    if ((group->list.Tag() & 1u) != 0)
    {
        m_ParkedGroups->Push(group->poolNode);
        return;
    }
    SynchronizeWithList(group);
    ReturnGroupToPool(cache, group);
}

void JobQueue::RecycleParkedGroups(RecordCache* cache)
{
    AtomicNode* node = m_ParkedGroups->PopAll();
    while (node != nullptr)
    {
        AtomicNode* next = node->Next();
        JobGroup* group = static_cast<JobGroup*>(node->data[0]);
        if ((group->list.Tag() & 1u) == 0)
        {
            SynchronizeWithList(group);
            ReturnGroupToPool(cache, group);
        }
        else
            m_ParkedGroups->Push(node);
        node = next;
    }
}

__attribute__((always_inline)) inline int JobQueue::Steal(RecordCache* cache, JobGroup* group, JobInfo* head,
                                                          std::uint64_t tag, std::uint32_t decrement,
                                                          bool* inGroupQueue)
{
    if (head != nullptr && TakeJobs(cache, group, head, tag))
    {
        // Read while this thread holds the jobs, before the group can be recycled.
        if (inGroupQueue != nullptr)
            *inGroupQueue = (LoadCount(group) & JobGroup::kQueueReferenceBit) != 0;
        JobInfo* last = group->lastJob;
        if (IsRealDependency(group->dependency))
            ScheduleDependencies(cache, group, head, last);
        else if (head == last)
        {
            Exec(cache, head, tag + 2, decrement);
            return 1;
        }
        else
        {
            PushReady(head->NextJob(), last, JobsOf(group) - 1u);
            Exec(cache, head, tag + 2, decrement);
            return -1;
        }
    }
    if (static_cast<std::int32_t>(decrement) < 0)
        ReleaseQueueReference(cache, group);
    return 0;
}

bool JobQueue::ExecReady(RecordCache* cache, JobInfo* job)
{
    // A job on the ready stack belongs to a running group, whose tag is odd and stays so
    // until its last job finished.
    return Exec(cache, job, job->GetGroup()->list.Tag() + 1, 1);
}

__attribute__((always_inline)) inline bool JobQueue::Exec(RecordCache* cache, JobInfo* job, std::uint64_t doneTag,
                                                          std::uint32_t decrement)
{
    JobGroup* group = job->GetGroup();
    if (IsRealDependency(group->dependency))
        ResolveDependency(cache, group);
    if ((job->index & JobInfo::kForEachBit) != 0)
        return ExecForEach(cache, job, doneTag, decrement);

    reinterpret_cast<JobFunc>(job->GetFunction())(job->GetUserData());

    // Read before the decrement: once it is done another thread may finish the group, and
    // the pool may hand it to new work with a completion of its own.
    const JobCompletionFunc completion = group->completion;
    // Shares of the count only ever go, each with its holder: when this call holds all of
    // them (the one job of a group its scheduler took), no other thread can touch the count.
    // Acquire: a holder that went before (the group queue's) wrote the group's node first.
    std::uint32_t full = 0;
    if (__atomic_load_n(&group->count, __ATOMIC_ACQUIRE) == decrement)
        __atomic_store_n(&group->count, 0u, __ATOMIC_RELAXED);
    else
        full = AtomicSub(group->count, decrement);
    const std::uint32_t remaining = full & JobGroup::kCountMask;
    if (remaining == 1 && completion != nullptr)
    {
        completion(group->completionData);
        full = AtomicSub(group->count, 1);
    }
    else if (remaining != 0)
    {
        FreeGroupJob(cache, group, job);
        return false;
    }
    FinishGroup(cache, group, doneTag);
    // With the queue's reference still held, the thread that dequeues the group frees it.
    if (full == 0)
        ReturnGroupToPool(cache, group);
    FreeGroupJob(cache, group, job);
    return true;
}

bool JobQueue::ExecForEach(RecordCache* cache, JobInfo* job, std::uint64_t doneTag, std::uint32_t decrement)
{
    JobGroup* group = job->GetGroup();
    const std::uint32_t ran = RunForEachItems(job);
    // The group is done when its last item is, not when its last job is: a job that a worker
    // took but has not run yet (or that still sits on the ready stack) finds nothing left and
    // holds nobody up. Until it ran, its share of the count keeps the group from the pool.
    const bool finished = ran != 0 && AtomicSub(group->itemsLeft, ran) == 0;
    if (finished)
    {
        if (group->completion != nullptr)
            group->completion(group->completionData);
        FinishGroup(cache, group, doneTag);
        decrement += 1; // the items' token
    }
    FreeGroupJob(cache, group, job);
    if (AtomicSub(group->count, decrement) == 0)
        ReturnGroupToPool(cache, group);
    return finished;
}

__attribute__((always_inline)) inline void JobQueue::FinishGroup(RecordCache* cache, JobGroup* group,
                                                                 std::uint64_t doneTag)
{
    // One atomic step: the tag says done, and the waiters that arrived while the group ran
    // are ours to release; none can be added after it.
    if (JobInfo* entry = static_cast<JobInfo*>(group->list.Touch(doneTag)))
        ReleaseWaiters(cache, entry);
}

void JobQueue::ReleaseWaiters(RecordCache* cache, JobInfo* entry)
{
    JobInfo* readyFirst = nullptr;
    JobInfo* readyLast = nullptr;
    std::uint32_t readyCount = 0;
    JobInfo* signalled = nullptr;
    while (entry != nullptr)
    {
        JobInfo* next = entry->NextJob();
        if (entry->GetFunction() == reinterpret_cast<void*>(&SignalWaiter))
        {
            SignalWaiter(entry->GetUserData());
            entry->SetNext(signalled);
            signalled = entry;
        }
        else
        {
            entry->SetNext(nullptr);
            if (readyLast != nullptr)
                readyLast->SetNext(entry);
            else
                readyFirst = entry;
            readyLast = entry;
            ++readyCount;
        }
        entry = next;
    }
    if (readyFirst != nullptr)
        PushReady(readyFirst, readyLast, readyCount);
    while (signalled != nullptr)
    {
        JobInfo* next = signalled->NextJob();
        FreeJob(cache, signalled);
        signalled = next;
    }
}

void JobQueue::ScheduleDependencies(RecordCache* cache, JobGroup* group, JobInfo* first, JobInfo* last)
{
    JobInfo* chainFirst = first;
    JobInfo* chainLast = last;
    JobGroupID dependency = group->dependency;
    while (IsRealDependency(dependency))
    {
        JobGroup* d = dependency.group;
        std::uint64_t tag;
        JobInfo* head = ReadList(d, tag);
        const std::uint32_t tag32 = static_cast<std::uint32_t>(tag);
        if (tag32 == dependency.tag - 2)
        {
            if (head != nullptr && TakeJobs(cache, d, head, tag))
            {
                // We hold D's jobs, so its list is ours to add to under the running tag.
                d->list.Add(chainFirst, chainLast, tag + 1);
                chainFirst = head;
                chainLast = d->lastJob;
                dependency = d->dependency;
                continue;
            }
            if (d->list.Add(chainFirst, chainLast, tag + 1))
                return;
            break; // D finished meanwhile
        }
        if (tag32 == dependency.tag - 1)
        {
            if (d->list.Add(chainFirst, chainLast, tag))
                return;
            break; // D finished meanwhile
        }
        break;
    }
    PushReady(chainFirst, chainLast, CountChain(chainFirst, chainLast));
}

void JobQueue::ResolveDependency(RecordCache* cache, JobGroup* group)
{
    const JobGroupID dependency = group->dependency;
    JobGroup* d = dependency.group;
    std::uint64_t tag;
    JobInfo* head = ReadList(d, tag);
    if (static_cast<std::uint32_t>(tag) == dependency.tag - 2 && head != nullptr && TakeJobs(cache, d, head, tag))
    {
        if (IsRealDependency(d->dependency))
            ScheduleDependencies(cache, d, head, d->lastJob);
        else
        {
            if (head != d->lastJob)
            {
                PushReady(head->NextJob(), d->lastJob, JobsOf(d) - 1u);
            }
            if (Exec(cache, head, tag + 2, 1))
                return;
        }
    }
    while (d->Tag32() == dependency.tag - 1)
    {
        JobInfo* job = static_cast<JobInfo*>(m_HighPriorityStack->Pop());
        if (job == nullptr)
        {
            _mm_pause();
            continue;
        }
        JobGroup* owner = job->GetGroup();
        if (ExecReady(cache, job) && owner == d)
            return;
    }
    SynchronizeWithList(d);
}

int JobQueue::ExecuteOneGroupFromQueue(RecordCache* cache, bool* searching)
{
    AtomicNode* node = DequeueNode(m_GroupQueue);
    if (node == nullptr)
        return 0;
    JobGroup* group = static_cast<JobGroup*>(node->data[0]);
    // The queue hands back another node than it was given; it is the group's node now.
    group->poolNode = node;
    std::uint64_t tag;
    JobInfo* head = ReadList(group, tag);
    if (head != nullptr && (tag & 1u) == 0)
    {
        if (searching != nullptr)
            StopSearching(*searching);
        if (Steal(cache, group, head, tag, JobGroup::kQueueReferenceBit | 1u) != 0)
            return 2;
        return 1;
    }
    ReleaseQueueReference(cache, group);
    return 1;
}

bool JobQueue::WorkIsVisible() const
{
    return !m_HighPriorityStack->IsEmpty() || QueuedWorkIsVisible() ||
           __atomic_load_n(&m_ShutdownMode, __ATOMIC_RELAXED) != kShutdownNone;
}

bool JobQueue::WatchForWork(bool afterSmallJob, bool brief)
{
    // Only a few searchers watch; the others go to sleep at once.
    if (AtomicLoad(m_SearchingWorkers) > kMaxWatchingWorkers)
        return false;
    const std::uint64_t start = __rdtsc();
    std::uint64_t now = start;
    std::uint64_t nextOwnQueueLook = start;
    const std::uint64_t watchTicks = brief ? kOwnQueueWatchTicks : kWatchTicks;
    while (now - start < watchTicks)
    {
        if (!m_HighPriorityStack->IsEmpty() || __atomic_load_n(&m_ShutdownMode, __ATOMIC_RELAXED) != kShutdownNone)
            return true;
        // The threads' own queues less often: their owners write them with every schedule
        // and take, and each look makes the owner's next write wait for the line to come
        // back. Their work is mostly taken by the owner anyway.
        if (m_GroupQueue->IsEmpty())
        {
            if (now >= nextOwnQueueLook)
            {
                if (OwnQueueWorkIsLeft(afterSmallJob))
                    return true;
                nextOwnQueueLook = __rdtsc() + kOwnQueueWatchTicks;
            }
        }
        else
        {
            // A thread that schedules a job and waits for it at once takes the job itself
            // and drops its node within a few hundred nanoseconds; an idle watcher gives it
            // that moment instead of fetching the group's records to another processor.
            if (afterSmallJob)
                Thread::Sleep(kSmallJobGraceSeconds);
            else
                PauseFor(kQueueGraceTicks);
            if (QueuedWorkIsVisible())
                return true;
        }
        // Looks now and then rather than all the time: each look pulls the lines that a
        // scheduler writes next into this processor's cache.
        PauseFor(kWatchPollTicks);
        now = __rdtsc();
    }
    return false;
}

void JobQueue::DropOneQueuedNode(RecordCache* cache)
{
    AtomicNode* node = DequeueNode(m_GroupQueue);
    if (node == nullptr)
        return;
    JobGroup* group = static_cast<JobGroup*>(node->data[0]);
    group->poolNode = node;
    std::uint64_t tag;
    JobInfo* head = ReadList(group, tag);
    if (head != nullptr && (tag & 1u) == 0 && TakeJobs(cache, group, head, tag))
    {
        // Another group whose jobs nobody took: they go where the workers look, since a
        // thread done waiting does not run other work.
        if (IsRealDependency(group->dependency))
            ScheduleDependencies(cache, group, head, group->lastJob);
        else
            PushReady(head, group->lastJob, JobsOf(group));
    }
    ReleaseQueueReference(cache, group);
}

bool JobQueue::ExecuteOneJob()
{
    RecordCache* cache = CurrentCache();
    if (JobInfo* job = static_cast<JobInfo*>(m_HighPriorityStack->Pop()))
    {
        ExecReady(cache, job);
        return true;
    }
    return ExecuteOneQueuedGroup(cache, nullptr) != 0;
}

void* JobQueue::WorkLoop(void* queue)
{
    static_cast<JobQueue*>(queue)->ProcessJobs();
    return nullptr;
}

void JobQueue::ProcessJobs()
{
    RecordCache* cache = &m_Caches[AtomicAdd(m_StartedWorkers, 1) - 1];
    t_WorkerQueue = this;
    t_WorkerCache = cache;
    AtomicAdd(m_ActiveWorkers, 1);
    // A worker is searching from the moment it finds nothing until it takes work or
    // sleeps; schedulers count on searchers instead of waking sleepers.
    bool searching = true;
    AtomicAdd(m_SearchingWorkers, 1);
    // The last group this worker took from the queue was small (see kSmallJobTicks): it
    // leaves the queue alone before it looks again.
    bool leaveQueue = false;
    // Set while the only work in sight sits in other threads' own queues and is being
    // taken there: this worker watches it (see WatchForWork) instead of taking it.
    bool watchOwnQueues = false;
    int spin = 0;
    while (AtomicLoad(m_ShutdownMode) != kShutdownImmediate)
    {
        if (JobInfo* job = static_cast<JobInfo*>(m_HighPriorityStack->Pop()))
        {
            StopSearching(searching);
            ExecReady(cache, job);
            spin = 0;
            continue;
        }
        if (!leaveQueue)
        {
            const std::uint64_t start = __rdtsc();
            const bool othersOwnQueues =
                !watchOwnQueues || __atomic_load_n(&m_ShutdownMode, __ATOMIC_RELAXED) != kShutdownNone;
            if (const int outcome = ExecuteOneQueuedGroup(cache, &searching, othersOwnQueues))
            {
                leaveQueue = outcome == 2 && __rdtsc() - start < kSmallJobTicks;
                spin = 0;
                continue;
            }
            if (AtomicLoad(m_ShutdownMode) == kShutdownWhenQueueEmpty)
                break;
        }
        if (!searching)
        {
            searching = true;
            AtomicAdd(m_SearchingWorkers, 1);
        }
        // (Not between naps: the pending count is mostly the owners' own, and reading it
        // pulls their lines.)
        if (!leaveQueue && !watchOwnQueues && spin < kWorkerSpinCount &&
            GetPendingJobCount() >= AtomicLoad(m_ActiveWorkers))
        {
            Thread::Sleep(0);
            ++spin;
            continue;
        }
        // A short watch before sleeping: work that arrives within a few microseconds then
        // costs its scheduler no system call and this worker no wake-up.
        if (WatchForWork(leaveQueue, watchOwnQueues))
        {
            leaveQueue = false;
            watchOwnQueues = false;
            spin = 0;
            continue;
        }

        // Stop searching, then look once more: a scheduler that still counted this worker
        // as searching woke nobody for its work. After a small job the queue's groups are
        // left to the searchers that remain, if any.
        searching = false;
        const std::int32_t othersSearching = AtomicAdd(m_SearchingWorkers, -1);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        const bool shuttingDown = __atomic_load_n(&m_ShutdownMode, __ATOMIC_RELAXED) != kShutdownNone;
        bool takeable = !m_HighPriorityStack->IsEmpty() || !m_GroupQueue->IsEmpty() || shuttingDown;
        // Work that threads' own queues hold and their owners leave is taken; while the
        // owners take it themselves it needs one searcher to stay, the last one, which naps.
        bool ownersTakeTheirs = false;
        if (!takeable && OwnQueuesHoldWork())
        {
            takeable = OwnQueueWorkIsLeft(false);
            ownersTakeTheirs = !takeable && othersSearching <= 0;
        }
        // A short nap instead of a sleep, so that no wake-up is needed to bring this worker
        // back, and none of its looks compete with the schedulers meanwhile: when small jobs
        // keep coming and others search, and while owners take their own groups. The
        // searchers that remain, and the schedulers, leave the search to a napper rather
        // than waking a sleeper. Back from the nap it watches the own queues, taking what
        // their owners left only after a look.
        const bool nap =
            !shuttingDown && (ownersTakeTheirs || (leaveQueue && othersSearching > 0 &&
                                                   m_HighPriorityStack->IsEmpty() && QueuedWorkIsVisible()));
        leaveQueue = false;
        if (nap)
        {
            AtomicAdd(m_NappingWorkers, 1);
            Thread::Sleep(kNapSeconds);
            AtomicAdd(m_NappingWorkers, -1);
        }
        if (nap || takeable)
        {
            watchOwnQueues = nap;
            searching = true;
            AtomicAdd(m_SearchingWorkers, 1);
            spin = 0;
            continue;
        }

        AtomicAdd(m_ActiveWorkers, -1);
        std::int32_t before = AtomicLoad(m_WakeCount);
        while (before != INT_MIN + 1 &&
               !__atomic_compare_exchange_n(&m_WakeCount, &before, before - 1, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST))
        {
        }
        if (before <= 0)
            m_WakeSemaphore.WaitForSignal();
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        AtomicAdd(m_ActiveWorkers, 1);
        // Whoever released this wake-up counted this worker as searching.
        searching = true;
        spin = 0;
    }
    if (searching)
        AtomicAdd(m_SearchingWorkers, -1);
    AtomicAdd(m_ActiveWorkers, -1);
    t_WorkerQueue = nullptr;
    t_WorkerCache = nullptr;
}

// ---- Waiting ----------------------------------------------------------------------------

bool JobQueue::HasJobGroupCompleted(JobGroupID id) const
{
    if (id.group == nullptr)
        return true;
    const std::uint32_t tag = id.group->Tag32();
    if (tag == id.tag - 2 || tag == id.tag - 1)
        return false;
    SynchronizeWithList(id.group);
    return true;
}

void JobQueue::WaitForJobGroup(JobGroupID id)
{
    JobGroup* group = id.group;
    if (group == nullptr)
        return;
    RecordCache* cache = CurrentCache();
    std::uint64_t tag;
    JobInfo* head = ReadList(group, tag);
    if (static_cast<std::uint32_t>(tag) == id.tag - 2)
    {
        bool inGroupQueue = false;
        const int stolen = Steal(cache, group, head, tag, 1, &inGroupQueue);
        if (inGroupQueue)
        {
            // The group's node is still in the group queue, holding the group from the
            // pool. Dropping a node here keeps the queue as short as this thread made it
            // and, when the node is this group's, returns the group to this thread's own
            // cache while its records are still in this processor's cache.
            if (stolen != 0)
                DropOneQueuedNode(cache);
        }
        else if (stolen != 0 && cache != nullptr)
        {
            // Its entry in this thread's own queue is stale now: dropped, so that no other
            // thread comes looking.
            DropOwnEntry(cache, group, tag);
        }
        if (stolen == 1)
            return;
    }

    const bool isMainThread = CurrentThreadIsMainThread();
    int mainRounds = 0;
    while (group->Tag32() == id.tag - 1)
    {
        if (JobInfo* job = static_cast<JobInfo*>(m_HighPriorityStack->Pop()))
        {
            JobGroup* owner = job->GetGroup();
            if (ExecReady(cache, job) && owner == group)
                return;
            continue;
        }
        if (!isMainThread)
        {
            _mm_pause();
            continue;
        }
        // The main thread also spins a little first: a job that finishes within a few
        // microseconds is not worth two context switches.
        if (++mainRounds < kMainThreadWaitRounds)
        {
            _mm_pause();
            continue;
        }
        mainRounds = 0;
        // Going to sleep: groups still queued behind busy workers get a worker of their own
        // first (nothing else may wake one while this thread sleeps).
        if (QueuedWorkIsVisible() && AtomicLoad(m_SearchingWorkers) <= 0 && AtomicLoad(m_WakeCount) < 0)
            ReleaseSleepers(1);
        Semaphore* semaphore = g_Semaphore.Get();
        if (semaphore == nullptr)
        {
            semaphore = PLX_NEW(Semaphore, kMemThread)();
            g_Semaphore.Set(semaphore);
        }
        if (SignalOnFinish(id, semaphore))
            semaphore->WaitForSignal();
    }
    SynchronizeWithList(group);
}

bool JobQueue::SignalOnFinish(JobGroupID id, Semaphore* semaphore)
{
    JobGroup* group = id.group;
    if (group == nullptr)
        return false;
    RecordCache* cache = CurrentCache();
    std::uint64_t tag;
    JobInfo* head = ReadList(group, tag);
    if (static_cast<std::uint32_t>(tag) == id.tag - 2 && head != nullptr && TakeJobs(cache, group, head, tag))
    {
        if (IsRealDependency(group->dependency))
            ScheduleDependencies(cache, group, head, group->lastJob);
        else
            PushReady(head, group->lastJob, JobsOf(group));
        tag += 1;
    }
    if (static_cast<std::uint32_t>(tag) != id.tag - 1)
    {
        tag = group->list.Tag();
        if (static_cast<std::uint32_t>(tag) != id.tag - 1)
            return false;
    }
    JobInfo* waiter = AllocateJob(cache);
    waiter->SetFunction(reinterpret_cast<void*>(&SignalWaiter));
    waiter->SetUserData(semaphore);
    waiter->SetGroup(nullptr);
    waiter->index = 0;
    if (group->list.Add(waiter, waiter, tag))
        return true;
    FreeJob(cache, waiter);
    return false;
}

void JobQueue::ReleaseCurrentThreadSemaphore()
{
    Semaphore* semaphore = g_Semaphore.Get();
    if (semaphore == nullptr)
        return;
    g_Semaphore.Set(nullptr);
    PLX_DELETE(semaphore, kMemThread);
}

// ---- The global queue -------------------------------------------------------------------

std::uint32_t CalculateJobQueueThreadCount(std::int32_t requested, int processorCount)
{
    std::int64_t count = requested;
    if (requested == -1)
        count = static_cast<std::int64_t>(processorCount < 1 ? 1 : processorCount) - 1;
    if (count < 0)
        count = 0;
    if (count > static_cast<std::int64_t>(JobQueue::kMaxWorkerThreads))
        count = JobQueue::kMaxWorkerThreads;
    return count == 0 ? 1u : static_cast<std::uint32_t>(count);
}

void SetJobQueueProcessorCountQuery(ProcessorCountQuery query)
{
    g_ProcessorCountQuery = query;
}

void CreateJobQueue(const char* queueName, const char* threadName, std::int32_t threadCount)
{
    if (g_JobQueue != nullptr)
        return;
    Thread::SetCurrentThreadProcessor(0);
    const int processors = g_ProcessorCountQuery != nullptr ? g_ProcessorCountQuery() : systeminfo::GetProcessorCount();
    const std::uint32_t count = CalculateJobQueueThreadCount(threadCount, processors);
    g_JobQueue = PLX_NEW(JobQueue, kMemThread)(count, kWorkerTempAllocatorSize, 1, 3, queueName, threadName);
}

void DestroyJobQueue()
{
    if (g_JobQueue == nullptr)
        return;
    JobQueue* queue = g_JobQueue;
    queue->Shutdown(JobQueue::kShutdownImmediate);
    g_JobQueue = nullptr;
    PLX_DELETE(queue, kMemThread);
    JobQueue::ReleaseCurrentThreadSemaphore();
}

JobQueue* GetJobQueue()
{
    return g_JobQueue;
}

bool JobQueueCreated()
{
    return g_JobQueue != nullptr;
}
