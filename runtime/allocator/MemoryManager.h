#pragma once
// The memory manager: one object per process through which every heap block of the engine
// passes, the process-wide operator new and delete included.
//
// Why it is built this way:
// - Memory is labelled, and the label (not the call site) chooses the allocator, so memory
//   of one kind lives in one heap and can be measured and tuned per heap, and memory that
//   another thread will release can be given the label of a heap built for that.
// - It must work before anything else does: static constructors allocate before the engine
//   starts. So the manager and every built-in allocator live in one static block, and the
//   manager is created on first use with a single locking fallback heap serving every
//   label. The real allocator set is built once, on the main thread, at runtime start
//   (StaticInitialize); blocks from before stay valid and are found by address later.
// - Routing takes no lock and allocates nothing: one table index per request. The tables
//   are written only while the main thread builds the set, before other engine threads
//   exist. Each allocator guards itself. TempAlloc scratch, the most frequent request, is
//   served by the entry points themselves (Allocation.h) when it fits the calling thread's
//   stack: a thread-local read and a bump.
// - Failure is reported, not fatal: an allocator that cannot serve gets the out-of-memory
//   report (with an overview of every heap) and the caller receives null.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/MemLabelId.h"
#include "runtime/threads/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class BucketAllocator;
class StackAllocator;
template <class TAllocator>
class TLSAllocator;

class MemoryManager
{
public:
    static constexpr int kMaxAllocators = 16;
    static constexpr std::size_t kMainThreadTempAllocatorSize = 1048576;

    // Constructed only by GetMemoryManager, in the static block.
    MemoryManager();
    // Never runs for the process-wide manager.
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Routing. Any thread. A size of 0 is served as 1 byte; alignments are rounded up to
    // a multiple of 16. Null when the request cannot be served (reported unless options
    // ask for null).
    void* Allocate(std::size_t size, std::size_t align, MemLabelId label,
                   AllocateOptions options = kAllocateOptionNone, const char* file = nullptr, int line = 0);
    // Null ptr allocates; size 0 frees and returns null; on failure the old block is kept.
    void* Reallocate(void* ptr, std::size_t size, std::size_t align, MemLabelId label,
                     AllocateOptions options = kAllocateOptionNone, const char* file = nullptr, int line = 0);
    // Frees a block with the label it was allocated with; null does nothing.
    void Deallocate(void* ptr, MemLabelId label);
    // Frees a block whatever its label: the allocator containing it frees it.
    void Deallocate(void* ptr);

    // The allocator serving a label; null for a custom label with no allocator.
    BaseAllocator* GetAllocator(MemLabelId label);
    // The allocator owning a block, or null.
    BaseAllocator* GetAllocatorContainingPtr(const void* ptr);
    // The label for memory that another thread will own (the label itself when none).
    MemLabelId GetCorrespondingThreadLabel(MemLabelId label) const;

    // Runtime start (main thread): builds the allocator set and the main thread's 1 MB
    // temporary stack, once.
    static void StaticInitialize();
    static void StaticDestroy() {}
    static void InitializeMemory() {}
    // Per-thread set-up and tear-down of an engine thread's temporary stack.
    void ThreadInitialize(std::size_t tempSize);
    void ThreadCleanup();
    // Every listed allocator's frame maintenance, in list order (main thread, once a frame;
    // cleanup at shut-down).
    void FrameMaintenance(bool cleanup);
    void ThreadTempAllocFrameMaintenance();

    // The calling thread's temporary stack.
    [[nodiscard]] bool SetTempAllocatorRequestedSize(std::size_t size);
    std::size_t GetTempAllocatorSize();
    void SetTempAllocatorSize(std::size_t size);

    // Brackets in which the calling thread must not allocate; nothing is checked.
    void DisallowAllocationsOnThisThread() {}
    void ReallowAllocationsOnThisThread() {}

    // Custom allocators: labels 144 to 655, any thread. The allocator is not owned.
    MemLabelId AddCustomAllocator(BaseAllocator* allocator);
    // The allocator of a custom label, null when the slot is free.
    BaseAllocator* GetCustomAllocator(MemLabelId label);
    static bool IsCustomAllocator(MemLabelId label) { return label.identifier > kMemCachingManagerId; }
    // Frees the slot for reuse and returns its allocator (null when it held none).
    BaseAllocator* RemoveCustomAllocator(MemLabelId label);

    int GetAllocatorCount() const { return m_AllocatorCount; }
    BaseAllocator* GetAllocatorAtIndex(int index) const { return m_Allocators[index]; }
    // The count when the allocator is not listed.
    int GetAllocatorIndex(const BaseAllocator* allocator) const;
    // "Custom" when index is not below the count.
    const char* GetAllocatorName(int index) const;
    static const char* GetMemcatName(MemLabelId label) { return GetMemLabelName(label); }

    std::size_t GetTotalAllocatedMemory();
    std::size_t GetTotalReservedMemory();
    std::size_t GetTotalUnusedReservedMemory();
    std::size_t GetTotalProfilerMemory();
    // Statistics are kept per allocator, not per label: these are always 0.
    std::size_t GetAllocatedMemory(MemLabelId label) const { return 0; }
    int GetAllocCount(MemLabelId label) const { return 0; }
    std::size_t GetLargestAlloc(MemLabelId label) const { return 0; }
    bool ValidateAllocatorIntegrity(MemLabelId label);

    // A switch with its threshold that no allocation path reads.
    void StartLoggingAllocations(std::size_t threshold, bool flag);
    void StopLoggingAllocations();

    // The system heap, for allocators' own blocks and bookkeeping.
    static void* LowLevelAllocate(std::size_t size);
    static void* LowLevelCAllocate(std::size_t count, std::size_t size);
    static void* LowLevelReallocate(void* ptr, std::size_t size, std::size_t oldSize);
    static void LowLevelFree(void* ptr, std::size_t size);

    // Prints and logs the out-of-memory report with the overview of every listed allocator.
    void OutOfMemoryError(std::size_t size, std::size_t align, MemLabelId label, int line, const char* file);

    // size bytes (rounded up to 16) from the static block; running past its end traps.
    static void* GetPreallocatedMemory(std::size_t size);

    bool IsActive() const { return m_Active; }
    // The allocator of TempAlloc while the manager is active, else null. The entry points
    // use it to serve the common TempAlloc requests on the calling thread's stack directly.
    // (The temp allocator exists exactly while the manager is active.)
    TLSAllocator<StackAllocator>* GetActiveTempAllocator() const { return m_TempAllocator; }
    bool IsSingleAllocatorMode() const { return m_SingleAllocatorMode; }

private:
    struct LabelEntry
    {
        BaseAllocator* allocator;
        std::int32_t threadLabel;
    };

    void InitializeMainThreadAllocators();
    void InitializeDefaultAllocators();
    void InitializeStandardAllocators();
    void InitializeSystemAllocators();
    void InitializeDebugAllocator();
    int AddAllocator(BaseAllocator* allocator, BaseAllocator* mainHeap = nullptr, BaseAllocator* workerHeap = nullptr);
    void SetLabel(MemLabelId label, BaseAllocator* allocator, MemLabelId threadLabel = MemLabelId{0});
    void DestroyAllocatorSet();

    // The allocator for labels 5 and up and the non-stack temporary labels.
    BaseAllocator* RouteLabel(MemLabelId label) const;
    BaseAllocator* GetCustomSlotAllocator(MemLabelId label);
    // A statistic summed over the bucket allocator, the listed and the custom allocators.
    std::size_t SumOverAllocators(std::size_t (BaseAllocator::*statistic)() const);
    void FreeForeignBlock(void* ptr);

    std::int32_t m_AllocatorCount = 0;
    bool m_MainAllocatorsBuilt = false;
    bool m_Active = false;
    bool m_SingleAllocatorMode = false;
    // Serves TempAlloc through each thread's own stack allocator.
    TLSAllocator<StackAllocator>* m_TempAllocator = nullptr;
    BucketAllocator* m_BucketAllocator = nullptr;
    BaseAllocator* m_FallbackAllocator = nullptr;
    BaseAllocator* m_Allocators[kMaxAllocators] = {};
    BaseAllocator* m_MainThreadHeaps[kMaxAllocators] = {};
    BaseAllocator* m_WorkerHeaps[kMaxAllocators] = {};
    Mutex m_CustomAllocatorMutex;
    // A word of kCustomMemLabelSlots or less links to the next free slot; larger is a pointer.
    // Written under the mutex; the allocation paths read a slot's word without it.
    std::atomic<std::uintptr_t> m_CustomAllocators[kCustomMemLabelSlots];
    std::uint64_t m_FirstFreeCustomSlot = 0;
    LabelEntry m_Labels[kMemLabelCount];

    std::size_t m_LogAllocationsThreshold = 0;
    bool m_LogAllocations = false;
    bool m_LogAllocationsFlag = false;
};

namespace memorymanager_detail
{
extern std::atomic<MemoryManager*> g_MemoryManager;
MemoryManager& CreateMemoryManager();
}

// The process-wide manager, created on first use.
inline MemoryManager& GetMemoryManager()
{
    MemoryManager* manager = memorymanager_detail::g_MemoryManager.load(std::memory_order_acquire);
    return manager != nullptr ? *manager : memorymanager_detail::CreateMemoryManager();
}
