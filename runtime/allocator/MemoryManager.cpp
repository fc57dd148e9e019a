/*
 * Implements the process-wide memory manager, a singleton that maps each label to an allocator and
 * routes allocation, reallocation and freeing through that map. The manager and every built-in
 * allocator are built inside one fixed static byte block. On the main thread, the first
 * ThreadInitialize builds one allocator set (standard, system-heap or debug, chosen by
 * command-line switches), records it in m_Allocators, fills m_Labels and then sets m_Active. Until
 * then, and again after DestroyAllocatorSet clears m_Active, every request goes to the fallback
 * heap. TempAlloc is served by a per-thread stack allocator that spills into an overflow label.
 * Labels from 144 up name allocators registered in a 512-slot table whose free slots form a chain
 * guarded by m_CustomAllocatorMutex. When an allocation fails, OutOfMemoryError prints the request
 * and a per-allocator usage overview.
 */
#include "runtime/allocator/MemoryManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/BucketAllocator.h"
#include "runtime/allocator/DebugAllocator.h"
#include "runtime/allocator/DualThreadAllocator.h"
#include "runtime/allocator/DynamicHeapAllocator.h"
#include "runtime/allocator/LowLevelAllocator.h"
#include "runtime/allocator/MemoryPoisoning.h"
#include "runtime/allocator/PlenxDefaultAllocator.h"
#include "runtime/allocator/StackAllocator.h"
#include "runtime/allocator/TLSAllocator.h"
#include "runtime/allocator/ThreadsafeLinearAllocator.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/Format.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <utility>

namespace
{
using DynamicHeapType = DynamicHeapAllocator<LowLevelAllocator>;
using DualThreadType = DualThreadAllocator<DynamicHeapType>;
using TempAllocatorType = TLSAllocator<StackAllocator>;
using SystemHeapType = PlenxDefaultAllocator<LowLevelAllocator>;

constexpr std::size_t kStaticAlignment = 16;

// Rounds up to a multiple of 16: 40 becomes 48, 48 stays 48 and 0 stays 0.
constexpr std::size_t RoundToStatic(std::size_t size)
{
    return (size + kStaticAlignment - 1) / kStaticAlignment * kStaticAlignment;
}

constexpr std::size_t Max(std::size_t a, std::size_t b)
{
    return a > b ? a : b;
}

// The standard set: the bucket allocator, ten heaps, five dual-thread allocators and two
// linear allocators; the system variant: four system-heap allocators and the two linear
// allocators; the debug set: one debug allocator.
constexpr std::size_t kStandardSetSize = RoundToStatic(sizeof(BucketAllocator)) +
                                         10 * RoundToStatic(sizeof(DynamicHeapType)) +
                                         5 * RoundToStatic(sizeof(DualThreadType)) +
                                         2 * RoundToStatic(sizeof(ThreadsafeLinearAllocator));
constexpr std::size_t kSystemSetSize =
    4 * RoundToStatic(sizeof(SystemHeapType)) + 2 * RoundToStatic(sizeof(ThreadsafeLinearAllocator));
constexpr std::size_t kDebugSetSize = RoundToStatic(sizeof(DebugAllocator));

// Holds the manager, the fallback heap and the temporary allocator, plus room for the largest of
// the three sets rather than their sum. InitializeMainThreadAllocators places either the debug set
// or one of the other two.
constexpr std::size_t kStaticBlockSize = RoundToStatic(sizeof(MemoryManager)) +
                                         RoundToStatic(sizeof(DynamicHeapType)) +
                                         RoundToStatic(sizeof(TempAllocatorType)) +
                                         Max(kStandardSetSize, Max(kSystemSetSize, kDebugSetSize));

// The block starts 64-byte aligned and every placement is rounded to 16 bytes, so each placed
// object is 16-byte aligned.
alignas(64) unsigned char s_StaticBlock[kStaticBlockSize];
// Bytes handed out so far. It only grows, so the space of an allocator destroyed by
// DestroyAllocatorSet is never handed out again.
std::size_t s_StaticBlockUsed = 0;

// The bump pointer of the static block; the block is sized for the largest set, so
// running past it is a broken build, not a run-time condition.
void* PlaceInStaticBlock(std::size_t size)
{
    size = RoundToStatic(size);
    // Comparing with the remaining space, instead of computing used + size, cannot wrap even for a
    // huge size.
    if (size > kStaticBlockSize - s_StaticBlockUsed)
        __builtin_trap();
    void* memory = s_StaticBlock + s_StaticBlockUsed;
    s_StaticBlockUsed += size;
    return memory;
}

// Spin lock taken only by CreateMemoryManager. It is a plain atomic flag, which needs no
// construction at run time.
std::atomic_flag s_CreationLock = ATOMIC_FLAG_INIT;

constexpr const char* kOverflowMessage = "Overflow in memory allocator.";
// Alignments beyond this cannot be passed on to an allocator (they take an int).
constexpr std::size_t kMaxAlignment = std::size_t(1) << 30;

// Fixed text used when the full report cannot be formatted into the buffer at hand.
constexpr const char* kOutOfMemoryShort = "Could not allocate memory: System out of memory!\n";
// The report buffer is requested from TempAlloc. If that fails, a 512-byte stack buffer holds the
// request lines but no overview. Each overview line is first formatted into its own 256 bytes.
constexpr std::size_t kReportBufferSize = 32768;
constexpr std::size_t kStackReportBufferSize = 512;
constexpr std::size_t kOverviewLineSize = 256;

// A request marked return-null-if-out-of-memory logs the overflow as a scripting warning; any
// other request logs it as a fatal error.
void ReportOverflow(AllocateOptions options)
{
    const std::uint32_t flags =
        (options & kAllocateOptionReturnNullIfOutOfMemory) ? kLogFlagScriptingWarning : (kLogFlagError | kLogFlagFatal);
    DebugStringToFile(kOverflowMessage, 0, "", 0, flags);
}

// Every out-of-memory report goes both to the console and to the log as a fatal internal error.
void PrintAndLogReport(const char* text)
{
    printf_console("%s", text);
    DebugStringToFile(text, 0, "", 0, kLogFlagError | kLogFlagFatal | kLogFlagInternalFault);
}

// size and align as Allocate sees them after its first steps; false on overflow.
inline bool NormaliseRequest(std::size_t& size, std::size_t& align, AllocateOptions options)
{
    // A zero-byte request still gets a real block, and an alignment of zero means no alignment.
    if (size == 0)
        size = 1;
    if (align == 0)
        align = 1;
    // m is align - 1 with its low four bits set, so the alignment becomes at least 16. Align 8
    // gives m = 15 and so 16; align 64 stays 64; a non-power-of-two 24 gives 23 | 15 = 31 and so
    // 32.
    const std::size_t m = (align - 1) | 15;
    // The size test keeps size + m + 65537 within SIZE_MAX. An m of 2^30 or more would not fit the
    // int alignment the allocators take.
    if (size > SIZE_MAX - m - 65537 || m >= kMaxAlignment)
    {
        ReportOverflow(options);
        return false;
    }
    align = m + 1;
    return true;
}

// Each built-in allocator is placed in the static block.
template <typename T, typename... TArgs>
T* PlaceAllocator(TArgs&&... arguments)
{
    // Allocators live in the static block and are never deleted; DestroyAllocatorSet runs their
    // destructors explicitly.
    return new (PlaceInStaticBlock(sizeof(T))) T(std::forward<TArgs>(arguments)...);
}

DynamicHeapType* PlaceHeap(std::size_t poolSize, std::size_t smallRequestLimit, bool useLocking, const char* name)
{
    return PlaceAllocator<DynamicHeapType>(poolSize, smallRequestLimit, useLocking, nullptr, name);
}

ThreadsafeLinearAllocator* PlaceLinearAllocator(const char* name)
{
    return PlaceAllocator<ThreadsafeLinearAllocator>(1048576, 64, name);
}

// The allocator a custom slot's word names, or null for a free slot's link.
inline BaseAllocator* SlotAllocator(std::uintptr_t word)
{
    // A free slot holds the index of the next free slot, a value from 0 to 512, where 512 ends the
    // chain. Any word above 512 is therefore taken as an allocator address: a word of 3 gives
    // null, and a stored pointer gives itself.
    return word > static_cast<std::uintptr_t>(kCustomMemLabelSlots) ? reinterpret_cast<BaseAllocator*>(word) : nullptr;
}

inline bool IsTemporaryLabel(MemLabelId label)
{
    // Temporary labels are identifiers 0 to 4, TempLabels through TempBackgroundJobAlloc.
    return label.identifier >= kMemTempLabelsId && label.identifier <= kMemTempBackgroundJobAllocId;
}
} // namespace

namespace memorymanager_detail
{
// Set once, with release, after the manager is fully constructed in the static block.
std::atomic<MemoryManager*> g_MemoryManager{nullptr};

MemoryManager& CreateMemoryManager()
{
    // A second caller arriving during construction spins here until the first clears the flag, and
    // then finds the manager already set.
    while (s_CreationLock.test_and_set(std::memory_order_acquire))
    {
    }
    // A relaxed load is enough: the spin lock's acquire orders it after any earlier creator's
    // store.
    MemoryManager* manager = g_MemoryManager.load(std::memory_order_relaxed);
    if (manager == nullptr)
    {
        manager = new (PlaceInStaticBlock(sizeof(MemoryManager))) MemoryManager();
        g_MemoryManager.store(manager, std::memory_order_release);
    }
    s_CreationLock.clear(std::memory_order_release);
    return *manager;
}
} // namespace memorymanager_detail

// The fallback heap is created first and with locking, because until a set is built it serves
// every thread for every label.
MemoryManager::MemoryManager()
{
    m_FallbackAllocator = PlaceHeap(1048576, 0, true, "ALLOC_FALLBACK");
    // Slot i stores i + 1, forming the free chain 0, 1, and so on up to 511, which links to 512,
    // the end marker. The head starts at slot 0.
    for (int slot = 0; slot < kCustomMemLabelSlots; ++slot)
        m_CustomAllocators[slot].store(static_cast<std::uintptr_t>(slot + 1), std::memory_order_relaxed);
    m_FirstFreeCustomSlot = 0;
    // Every built-in label starts on the fallback heap with thread label 0, which
    // GetCorrespondingThreadLabel reads as none.
    for (LabelEntry& entry : m_Labels)
        entry = {m_FallbackAllocator, 0};
}

MemoryManager::~MemoryManager()
{
    // Only the main thread tears down the allocator set, because ThreadCleanup on that thread ends
    // in DestroyAllocatorSet.
    if (Thread::CurrentThreadIsMainThread())
        ThreadCleanup();
}

// ---- Building the allocator set ---------------------------------------------------------

int MemoryManager::AddAllocator(BaseAllocator* allocator, BaseAllocator* mainHeap, BaseAllocator* workerHeap)
{
    // Indices follow the order of calls, so the first allocator added becomes m_Allocators[0],
    // which RouteLabel returns for every label in single-allocator mode. The heaps are recorded so
    // DestroyAllocatorSet can destroy them after the allocator that uses them.
    const int index = m_AllocatorCount++;
    m_Allocators[index] = allocator;
    m_MainThreadHeaps[index] = mainHeap;
    m_WorkerHeaps[index] = workerHeap;
    return index;
}

void MemoryManager::SetLabel(MemLabelId label, BaseAllocator* allocator, MemLabelId threadLabel)
{
    // A thread label with identifier 0 is stored as 0, the value that means none, so TempLabels
    // can never serve as a thread label.
    m_Labels[label.identifier] = {allocator, threadLabel.identifier};
}

void MemoryManager::StaticInitialize()
{
    // Builds the set only if it is not built yet. On a thread other than the main one,
    // ThreadInitialize builds nothing and only sets up that thread's stack, if a temporary
    // allocator exists.
    MemoryManager& manager = GetMemoryManager();
    if (!manager.m_MainAllocatorsBuilt)
        manager.ThreadInitialize(kMainThreadTempAllocatorSize);
}

void MemoryManager::InitializeMainThreadAllocators()
{
    // The debug switch overrides the other switches. Single-allocator mode is set after the debug
    // allocator is added, so the debug allocator is m_Allocators[0].
    if (HasARGV("debugallocator"))
    {
        InitializeDebugAllocator();
        m_SingleAllocatorMode = true;
    }
    else if (!m_SingleAllocatorMode)
        InitializeDefaultAllocators();

    // The temporary allocator is placed in every mode, after the set, so it is added last and
    // destroyed first. Its TempJobAlloc thread label replaces the kMemThread entry that the
    // standard set's loop gave TempAlloc.
    m_TempAllocator = PlaceAllocator<TempAllocatorType>("ALLOC_TEMP_THREAD");
    SetLabel(kMemTempAlloc, m_TempAllocator, kMemTempJobAlloc);
    AddAllocator(m_TempAllocator);

    // m_Active is set last. Until here, Allocate, Reallocate and Deallocate keep using the
    // fallback heap even though the label table is already filled.
    m_MainAllocatorsBuilt = true;
    m_Active = true;
}

void MemoryManager::InitializeDefaultAllocators()
{
    if (HasARGV("systemallocator"))
        InitializeSystemAllocators();
    else
        InitializeStandardAllocators();
}

void MemoryManager::InitializeStandardAllocators()
{
    m_BucketAllocator = PlaceAllocator<BucketAllocator>("ALLOC_BUCKET", 16, 8, 4194304, 1);
    auto heap = [](std::size_t poolSize, std::size_t smallLimit, bool locking, const char* name) {
        return PlaceHeap(poolSize, smallLimit, locking, name);
    };
    // Each dual-thread allocator shares the one bucket allocator and gets its own pair of heaps:
    // the main-thread heap is built without locking and the worker heap with it.
    auto dual = [this](const char* name, DynamicHeapType* mainHeap, DynamicHeapType* workerHeap) {
        return PlaceAllocator<DualThreadType>(name, m_BucketAllocator, mainHeap, workerHeap);
    };
    auto linear = [](const char* name) { return PlaceLinearAllocator(name); };

    // Only the default heaps get a small-request limit (1024); the other heaps pass 0.
    DynamicHeapType* defaultMain = heap(4194304, 1024, false, "ALLOC_DEFAULT_MAIN");
    DynamicHeapType* defaultThread = heap(1048576, 1024, true, "ALLOC_DEFAULT_THREAD");
    BaseAllocator* defaultAllocator = dual("ALLOC_DEFAULT", defaultMain, defaultThread);
    AddAllocator(defaultAllocator, defaultMain, defaultThread);

    BaseAllocator* tempJob = linear("ALLOC_TEMP_JOB");
    AddAllocator(tempJob);
    BaseAllocator* tempBackgroundJob = linear("ALLOC_TEMP_BACKGROUND_JOB");
    AddAllocator(tempBackgroundJob);

    DynamicHeapType* gfxMain = heap(4194304, 0, false, "ALLOC_GFX_MAIN");
    DynamicHeapType* gfxThread = heap(1048576, 0, true, "ALLOC_GFX_THREAD");
    BaseAllocator* gfx = dual("ALLOC_GFX", gfxMain, gfxThread);
    AddAllocator(gfx, gfxMain, gfxThread);

    DynamicHeapType* cacheMain = heap(8388608, 0, false, "ALLOC_CACHEOBJECTS_MAIN");
    DynamicHeapType* cacheThread = heap(2097152, 0, true, "ALLOC_CACHEOBJECTS_THREAD");
    BaseAllocator* cacheObjects = dual("ALLOC_CACHEOBJECTS", cacheMain, cacheThread);
    AddAllocator(cacheObjects, cacheMain, cacheThread);

    DynamicHeapType* typeTreeMain = heap(4194304, 0, false, "ALLOC_TYPETREE_MAIN");
    DynamicHeapType* typeTreeThread = heap(1048576, 0, true, "ALLOC_TYPETREE_THREAD");
    BaseAllocator* typeTree = dual("ALLOC_TYPETREE", typeTreeMain, typeTreeThread);
    AddAllocator(typeTree, typeTreeMain, typeTreeThread);

    DynamicHeapType* profilerMain = heap(4194304, 0, false, "ALLOC_PROFILER_MAIN");
    DynamicHeapType* profilerThread = heap(4194304, 0, true, "ALLOC_PROFILER_THREAD");
    BaseAllocator* profiler = dual("ALLOC_PROFILER", profilerMain, profilerThread);
    AddAllocator(profiler, profilerMain, profilerThread);

    // Every built-in label first goes to the default allocator, and the overrides follow. A later
    // SetLabel replaces an earlier one, so the overrides must come after this loop.
    for (int id = 0; id < kMemLabelCount; ++id)
        SetLabel(MakeMemLabel(id), defaultAllocator);
    SetLabel(kMemTempJobAlloc, tempJob);
    SetLabel(kMemTempBackgroundJobAlloc, tempBackgroundJob);
    // The Thread label is served by the default allocator's worker heap directly, not through the
    // dual allocator.
    SetLabel(kMemThread, defaultThread);
    // Geometry and texture labels share the graphics allocator and report GfxThread as their
    // thread label; GfxThread is itself served by the graphics worker heap.
    for (MemLabelId label : {kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry,
                             kMemBatchedGeometry, kMemTexture})
        SetLabel(label, gfx, kMemGfxThread);
    SetLabel(kMemGfxThread, gfxThread);
    for (MemLabelId label : {kMemTextureCache, kMemSerialization, kMemFile})
        SetLabel(label, cacheObjects);
    SetLabel(kMemTypeTree, typeTree);
    for (MemLabelId label : {kMemProfiler, kMemMemoryProfiler, kMemMemoryProfilerString})
        SetLabel(label, profiler);
    // Runs after all overrides. Each label still on the default allocator gets kMemThread as its
    // thread label, including TempAlloc until InitializeMainThreadAllocators resets it. Labels
    // moved elsewhere keep what their SetLabel gave them.
    for (LabelEntry& entry : m_Labels)
        if (entry.allocator == defaultAllocator)
            entry.threadLabel = kMemThreadId;
    // Bootstrap moves to the fallback heap after the loop, so its kMemThread thread label is given
    // explicitly.
    SetLabel(kMemBootstrap, m_FallbackAllocator, kMemThread);
}

void MemoryManager::InitializeSystemAllocators()
{
    // The system set has no dual allocators and no worker heaps, and this function sets no thread
    // label beyond SetLabel's default.
    auto system = [](const char* name) -> BaseAllocator* { return PlaceAllocator<SystemHeapType>(name); };
    auto linear = [](const char* name) { return PlaceLinearAllocator(name); };

    BaseAllocator* defaultAllocator = system("ALLOC_DEFAULT");
    AddAllocator(defaultAllocator);
    BaseAllocator* tempJob = linear("ALLOC_TEMP_JOB");
    AddAllocator(tempJob);
    BaseAllocator* tempBackgroundJob = linear("ALLOC_TEMP_BACKGROUND_JOB");
    AddAllocator(tempBackgroundJob);
    BaseAllocator* gameObject = system("ALLOC_GAMEOBJECT");
    AddAllocator(gameObject);
    BaseAllocator* gfx = system("ALLOC_GFX");
    AddAllocator(gfx);
    BaseAllocator* profiler = system("ALLOC_PROFILER");
    AddAllocator(profiler);

    for (int id = 0; id < kMemLabelCount; ++id)
        SetLabel(MakeMemLabel(id), defaultAllocator);
    SetLabel(kMemTempJobAlloc, tempJob);
    SetLabel(kMemTempBackgroundJobAlloc, tempBackgroundJob);
    for (MemLabelId label : {kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry,
                             kMemBatchedGeometry, kMemTexture})
        SetLabel(label, gfx);
    SetLabel(kMemBaseObject, gameObject);
    for (MemLabelId label : {kMemProfiler, kMemMemoryProfiler, kMemMemoryProfilerString})
        SetLabel(label, profiler);
    SetLabel(kMemBootstrap, m_FallbackAllocator);
}

void MemoryManager::InitializeDebugAllocator()
{
    // The switch's value picks the protection: a value starting with 0 means none, one starting
    // with 1 means read-only, and anything else, or no value at all, means no access.
    DebugAllocator* debug = PlaceAllocator<DebugAllocator>("ALLOC_DEBUG");
    const core::string value = GetFirstValueForARGV("debugallocator");
    DebugAllocator::ProtectionMode mode = DebugAllocator::kProtectionNoAccess;
    if (!value.empty() && value[0] == '0')
        mode = DebugAllocator::kProtectionNone;
    else if (!value.empty() && value[0] == '1')
        mode = DebugAllocator::kProtectionReadOnly;
    debug->SetBufferOverrunProtectionMode(mode);
    AddAllocator(debug);
    // Every built-in label routes to the one debug allocator.
    for (int id = 0; id < kMemLabelCount; ++id)
        SetLabel(MakeMemLabel(id), debug);
}

// ---- Threads and maintenance ------------------------------------------------------------

void MemoryManager::ThreadInitialize(std::size_t tempSize)
{
    // Only the main thread builds the set, and only once.
    if (Thread::CurrentThreadIsMainThread() && !m_MainAllocatorsBuilt)
        InitializeMainThreadAllocators();
    // Threads started before the runtime get no stack: the fallback heap serves them.
    if (m_SingleAllocatorMode || m_TempAllocator == nullptr)
        return;
    // The main thread's stack spills into TempJobAlloc; any other thread's stack spills into
    // TempOverflow.
    const MemLabelId fallback = Thread::CurrentThreadIsMainThread() ? kMemTempJobAlloc : kMemTempOverflow;
    // The stack object is allocated under the Manager label. If that allocation fails, the calling
    // thread gets no stack.
    if (StackAllocator* stack = PLX_NEW(StackAllocator, kMemManager)(tempSize, fallback, "ALLOC_TEMP_THREAD"))
        m_TempAllocator->ThreadInitialize(stack);
}

void MemoryManager::ThreadCleanup()
{
    // Each allocator first drops the calling thread's state. The bucket allocator is not in
    // m_Allocators, so worker threads clean it up here; on the main thread it is destroyed along
    // with the rest of the set.
    for (int i = 0; i < m_AllocatorCount; ++i)
        m_Allocators[i]->ThreadCleanup();
    if (!Thread::CurrentThreadIsMainThread())
    {
        if (m_BucketAllocator != nullptr)
            m_BucketAllocator->ThreadCleanup();
        return;
    }
    DestroyAllocatorSet();
}

void MemoryManager::DestroyAllocatorSet()
{
    // The temporary allocator is dropped, TempAllocatorCache is invalidated and m_Active is
    // cleared before anything is destroyed, so later requests go to the fallback heap.
    m_TempAllocator = nullptr;
    TempAllocatorCache::InvalidateAll();
    m_Active = false;
    // Runs in reverse order of AddAllocator: the temporary allocator goes first, and each dual
    // allocator goes before the two heaps it uses. The bucket allocator is destroyed only after
    // every dual allocator that shares it.
    for (int i = m_AllocatorCount - 1; i >= 0; --i)
    {
        m_Allocators[i]->~BaseAllocator();
        if (m_MainThreadHeaps[i] != nullptr)
            m_MainThreadHeaps[i]->~BaseAllocator();
        if (m_WorkerHeaps[i] != nullptr)
            m_WorkerHeaps[i]->~BaseAllocator();
        m_Allocators[i] = m_MainThreadHeaps[i] = m_WorkerHeaps[i] = nullptr;
    }
    m_AllocatorCount = 0;
    if (m_BucketAllocator != nullptr)
        m_BucketAllocator->~BucketAllocator();
    m_BucketAllocator = nullptr;
    // Labels point back to the fallback heap, the same state the constructor left.
    for (LabelEntry& entry : m_Labels)
        entry = {m_FallbackAllocator, 0};
}

void MemoryManager::FrameMaintenance(bool cleanup)
{
    for (int i = 0; i < m_AllocatorCount; ++i)
        m_Allocators[i]->FrameMaintenance(cleanup);
    // Freed large blocks kept for reuse go back once unused for a while, and all of them at
    // the final maintenance.
    if (cleanup)
        LowLevelAllocator::ReleaseRetainedBlocks();
    else
        LowLevelAllocator::FrameMaintenance();
}

void MemoryManager::ThreadTempAllocFrameMaintenance()
{
    if (m_TempAllocator != nullptr)
        m_TempAllocator->FrameMaintenance(false);
}

bool MemoryManager::SetTempAllocatorRequestedSize(std::size_t size)
{
    // Sizes below the main thread's default are refused with false. Any other size returns true,
    // even when the calling thread has no stack to update.
    if (size < kMainThreadTempAllocatorSize)
        return false;
    if (m_TempAllocator != nullptr)
        if (auto* stack = m_TempAllocator->GetCurrentAllocator())
            stack->SetRequestedSize(size);
    return true;
}

// Block size of the calling thread's stack, or 0 when the thread has none or the temporary
// allocator is gone.
std::size_t MemoryManager::GetTempAllocatorSize()
{
    if (m_TempAllocator == nullptr)
        return 0;
    auto* stack = m_TempAllocator->GetCurrentAllocator();
    return stack != nullptr ? stack->GetBlockSize() : 0;
}

void MemoryManager::SetTempAllocatorSize(std::size_t size)
{
    if (m_TempAllocator != nullptr)
        if (auto* stack = m_TempAllocator->GetCurrentAllocator())
            stack->SetBlockSize(size);
}

// ---- Routing ----------------------------------------------------------------------------

BaseAllocator* MemoryManager::GetCustomSlotAllocator(MemLabelId label)
{
    // Only the upper end is checked here. The full-table label 656 gives slot 512 and so returns
    // null.
    const int slot = label.identifier - kFirstCustomMemLabel;
    if (slot >= kCustomMemLabelSlots)
        return nullptr;
    // The word is published with release under the mutex, so the allocator it names is
    // seen constructed; a stale read names a slot the caller does not own, which is the
    // caller's error.
    return SlotAllocator(m_CustomAllocators[slot].load(std::memory_order_acquire));
}

BaseAllocator* MemoryManager::RouteLabel(MemLabelId label) const
{
    // Negative identifiers route to nothing. Otherwise the table is indexed with no upper bound
    // check, so callers must pass built-in identifiers only.
    if (label.identifier < 0)
        return nullptr;
    if (m_SingleAllocatorMode)
        return m_Allocators[0];
    return m_Labels[label.identifier].allocator;
}

BaseAllocator* MemoryManager::GetAllocator(MemLabelId label)
{
    if (IsCustomAllocator(label))
        return GetCustomSlotAllocator(label);
    return RouteLabel(label);
}

void* MemoryManager::Allocate(std::size_t size, std::size_t align, MemLabelId label, AllocateOptions options,
                              const char* file, int line)
{
    if (!NormaliseRequest(size, align, options))
        return nullptr;
    // Before the set is built, or after it is destroyed, the label is ignored and no out-of-memory
    // report is made.
    if (!m_Active)
        return m_FallbackAllocator->Allocate(size, static_cast<int>(align));

    // The common case is one table read: a built-in label other than TempAlloc.
    const std::uint32_t id = static_cast<std::uint32_t>(label.identifier);
    BaseAllocator* allocator;
    if (id < static_cast<std::uint32_t>(kMemLabelCount) && id != kMemTempAllocId && !m_SingleAllocatorMode)
        allocator = m_Labels[id].allocator;
    else
    {
        // TempAlloc tries the calling thread's stack first. When that returns null, the request is
        // retried under TempOverflow, and a final failure reports TempOverflow as the label.
        if (label == kMemTempAlloc)
        {
            if (void* ptr = m_TempAllocator->Allocate(size, static_cast<int>(align)))
                return ptr;
            label = kMemTempOverflow;
        }
        // Covers custom slots, negative identifiers, TempAlloc's overflow retry and every label in
        // single-allocator mode.
        allocator = GetAllocator(label);
    }

    // A missing allocator (a free custom slot, the full-table label or a negative identifier)
    // counts as a failed allocation, and it is reported unless the caller asked for null.
    void* ptr = allocator != nullptr ? allocator->Allocate(size, static_cast<int>(align)) : nullptr;
    if (ptr == nullptr && !(options & kAllocateOptionReturnNullIfOutOfMemory))
        OutOfMemoryError(size, align, label, line, file);
    return ptr;
}

void* MemoryManager::Reallocate(void* ptr, std::size_t size, std::size_t align, MemLabelId label,
                                AllocateOptions options, const char* file, int line)
{
    if (ptr == nullptr)
        return Allocate(size, align, label, options, file, line);
    // Size 0 frees the block and returns null. This test comes before NormaliseRequest, which
    // would turn 0 into 1.
    if (size == 0)
    {
        Deallocate(ptr, label);
        return nullptr;
    }
    if (!NormaliseRequest(size, align, options))
        return nullptr;
    if (!m_Active)
        return m_FallbackAllocator->Reallocate(ptr, size, static_cast<int>(align));

    // TempOverflow takes the path of the regular labels below: it is also where a failed
    // temporary reallocation is retried, with a block its allocator may not hold, and a
    // failure there is final.
    if (IsTemporaryLabel(label) && label != kMemTempOverflow)
    {
        // In single-allocator mode, RouteLabel sends TempJobAlloc, TempBackgroundJobAlloc and
        // TempLabels to the debug allocator.
        BaseAllocator* allocator = label == kMemTempAlloc ? static_cast<BaseAllocator*>(m_TempAllocator) : RouteLabel(label);
        if (void* result = allocator->Reallocate(ptr, size, static_cast<int>(align)))
            return result;
        // One retry under TempOverflow, which takes the regular path below, so the recursion ends
        // there.
        return Reallocate(ptr, size, align, kMemTempOverflow, options, file, line);
    }

    BaseAllocator* allocator = GetAllocator(label);
    // The block is resized in place only when the label's allocator holds it; a block filed under
    // another label falls through to the move.
    if (allocator != nullptr && allocator->Contains(ptr))
    {
        void* result = allocator->Reallocate(ptr, size, static_cast<int>(align));
        if (result == nullptr && !(options & kAllocateOptionReturnNullIfOutOfMemory))
            OutOfMemoryError(size, align, label, line, file);
        return result;
    }

    // The block moves to the label's allocator.
    void* result = Allocate(size, align, label, options, file, line);
    // On failure the old block is left untouched and stays with the caller.
    if (result == nullptr)
        return nullptr;
    BaseAllocator* owner = GetAllocatorContainingPtr(ptr);
    // The old size comes from the owning allocator, or from malloc_usable_size for a block no
    // allocator holds. Only the smaller of the old and new sizes is copied, e.g. 40 of 100 bytes
    // when shrinking to 40.
    const std::size_t oldSize = owner != nullptr ? owner->GetPtrSize(ptr) : malloc_usable_size(ptr);
    memorypoisoning::CopyBlockContents(result, ptr, oldSize < size ? oldSize : size);
    if (owner != nullptr)
        owner->Deallocate(ptr);
    else
        FreeForeignBlock(ptr);
    return result;
}

void MemoryManager::FreeForeignBlock(void* ptr)
{
    // While the manager is inactive, a block no allocator holds is not passed to free.
    if (m_Active)
        std::free(ptr);
}

void MemoryManager::Deallocate(void* ptr, MemLabelId label)
{
    if (ptr == nullptr)
        return;
    // While inactive, the label is ignored, and only a block some allocator holds is freed.
    if (!m_Active)
    {
        if (BaseAllocator* owner = GetAllocatorContainingPtr(ptr))
            owner->Deallocate(ptr);
        return;
    }

    const std::uint32_t id = static_cast<std::uint32_t>(label.identifier);
    BaseAllocator* allocator;
    // Single lookup for identifiers 5 to 143. Temporary, negative and custom identifiers, and
    // single-allocator mode, take the branches below.
    if (id > static_cast<std::uint32_t>(kMemTempBackgroundJobAllocId) && id < static_cast<std::uint32_t>(kMemLabelCount) &&
        !m_SingleAllocatorMode)
        allocator = m_Labels[id].allocator;
    else if (label == kMemTempAlloc)
    {
        // A block the thread's stack does not hold is treated as an overflow block and goes to
        // TempOverflow's allocator.
        if (!m_TempAllocator->TryDeallocate(ptr))
            RouteLabel(kMemTempOverflow)->Deallocate(ptr);
        return;
    }
    else if (IsTemporaryLabel(label))
    {
        // Other temporary labels, TempOverflow included, are freed directly through their
        // allocator without the ownership search used below.
        RouteLabel(label)->Deallocate(ptr);
        return;
    }
    else
        allocator = GetAllocator(label);

    // TryDeallocate fails for a block the routed allocator does not hold, such as one filed under
    // the wrong label. The block is then looked up among all allocators, and if none holds it, it
    // is passed to free.
    if (allocator != nullptr && allocator->TryDeallocate(ptr))
        return;
    if (BaseAllocator* owner = GetAllocatorContainingPtr(ptr))
        owner->Deallocate(ptr);
    else
        FreeForeignBlock(ptr);
}

// Label-free variant: it always searches for the owner.
void MemoryManager::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    if (BaseAllocator* owner = GetAllocatorContainingPtr(ptr))
        owner->Deallocate(ptr);
    else
        FreeForeignBlock(ptr);
}

BaseAllocator* MemoryManager::GetAllocatorContainingPtr(const void* ptr)
{
    // Search order: the set's allocators whose IsAssigned holds, the fallback heap, the custom
    // slots under their mutex, then the temporary allocator. The cost grows with the allocator
    // count and all 512 slots.
    for (int i = 0; i < m_AllocatorCount; ++i)
        if (m_Allocators[i]->IsAssigned() && m_Allocators[i]->Contains(ptr))
            return m_Allocators[i];
    if (m_FallbackAllocator->Contains(ptr))
        return m_FallbackAllocator;
    {
        Mutex::AutoLock lock(m_CustomAllocatorMutex);
        for (const std::atomic<std::uintptr_t>& word : m_CustomAllocators)
        {
            BaseAllocator* allocator = SlotAllocator(word.load(std::memory_order_relaxed));
            if (allocator != nullptr && allocator->Contains(ptr))
                return allocator;
        }
    }
    if (m_TempAllocator != nullptr && m_TempAllocator->Contains(ptr))
        return m_TempAllocator;
    return nullptr;
}

MemLabelId MemoryManager::GetCorrespondingThreadLabel(MemLabelId label) const
{
    // Custom and negative identifiers come back unchanged, and a table value of 0 also returns the
    // label itself. With the standard set, Texture gives GfxThread, Default gives Thread and
    // TempAlloc gives TempJobAlloc.
    if (label.identifier < 0 || label.identifier >= kMemLabelCount)
        return label;
    const std::int32_t threadLabel = m_Labels[label.identifier].threadLabel;
    return threadLabel != 0 ? MakeMemLabel(threadLabel) : label;
}

// ---- Custom allocators ------------------------------------------------------------------

MemLabelId MemoryManager::AddCustomAllocator(BaseAllocator* allocator)
{
    {
        Mutex::AutoLock lock(m_CustomAllocatorMutex);
        // Pops the head of the free chain: the popped slot's word holds the next free index, which
        // becomes the head. On a fresh table, slot 0 is taken, the head moves to 1 and the label
        // is 144.
        const std::uint64_t slot = m_FirstFreeCustomSlot;
        if (slot < static_cast<std::uint64_t>(kCustomMemLabelSlots))
        {
            m_FirstFreeCustomSlot = m_CustomAllocators[slot].load(std::memory_order_relaxed);
            // Stored with release after the head update, pairing with the acquire load in
            // GetCustomSlotAllocator.
            m_CustomAllocators[slot].store(reinterpret_cast<std::uintptr_t>(allocator), std::memory_order_release);
            return MakeMemLabel(kFirstCustomMemLabel + static_cast<std::int32_t>(slot));
        }
    }
    // Every slot is taken: a label that no allocator serves, so its requests fail cleanly.
    ErrorString("Too many custom allocators: every custom memory label is in use.");
    // Identifier 656 lies past the slots, so GetCustomSlotAllocator and GetCustomAllocator both
    // return null for it.
    return MakeMemLabel(kFirstCustomMemLabel + kCustomMemLabelSlots);
}

BaseAllocator* MemoryManager::GetCustomAllocator(MemLabelId label)
{
    const int slot = label.identifier - kFirstCustomMemLabel;
    if (slot < 0 || slot >= kCustomMemLabelSlots)
        return nullptr;
    Mutex::AutoLock lock(m_CustomAllocatorMutex);
    return SlotAllocator(m_CustomAllocators[slot].load(std::memory_order_relaxed));
}

BaseAllocator* MemoryManager::RemoveCustomAllocator(MemLabelId label)
{
    const int slot = label.identifier - kFirstCustomMemLabel;
    if (slot < 0 || slot >= kCustomMemLabelSlots)
        return nullptr;
    Mutex::AutoLock lock(m_CustomAllocatorMutex);
    BaseAllocator* allocator = SlotAllocator(m_CustomAllocators[slot].load(std::memory_order_relaxed));
    if (allocator == nullptr)
        return nullptr; // already free: linking it again would break the chain
    // Pushes the slot onto the free chain, linked to the old head, so this slot is the next one
    // AddCustomAllocator hands out.
    m_CustomAllocators[slot].store(static_cast<std::uintptr_t>(m_FirstFreeCustomSlot), std::memory_order_release);
    m_FirstFreeCustomSlot = static_cast<std::uint64_t>(slot);
    return allocator;
}

// ---- Lists and statistics ---------------------------------------------------------------

int MemoryManager::GetAllocatorIndex(const BaseAllocator* allocator) const
{
    for (int i = 0; i < m_AllocatorCount; ++i)
        if (m_Allocators[i] == allocator)
            return i;
    // An allocator that is not found gives m_AllocatorCount, which GetAllocatorName reports as
    // Custom.
    return m_AllocatorCount;
}

const char* MemoryManager::GetAllocatorName(int index) const
{
    if (index < 0 || index >= m_AllocatorCount)
        return "Custom";
    return m_Allocators[index]->GetName();
}

std::size_t MemoryManager::SumOverAllocators(std::size_t (BaseAllocator::*statistic)() const)
{
    // The bucket allocator is not in m_Allocators, so it is counted separately. The fallback heap
    // and the heaps inside the dual allocators are not summed here.
    std::size_t total = m_BucketAllocator != nullptr ? (m_BucketAllocator->*statistic)() : 0;
    for (int i = 0; i < m_AllocatorCount; ++i)
        total += (m_Allocators[i]->*statistic)();
    Mutex::AutoLock lock(m_CustomAllocatorMutex);
    for (const std::atomic<std::uintptr_t>& word : m_CustomAllocators)
        if (BaseAllocator* allocator = SlotAllocator(word.load(std::memory_order_relaxed)))
            total += (allocator->*statistic)();
    return total;
}

std::size_t MemoryManager::GetTotalAllocatedMemory()
{
    return SumOverAllocators(&BaseAllocator::GetAllocatedMemorySize);
}

std::size_t MemoryManager::GetTotalReservedMemory()
{
    return SumOverAllocators(&BaseAllocator::GetReservedMemorySize);
}

std::size_t MemoryManager::GetTotalUnusedReservedMemory()
{
    // Reserved minus allocated, each taken from its own pass over the allocators.
    return GetTotalReservedMemory() - GetTotalAllocatedMemory();
}

std::size_t MemoryManager::GetTotalProfilerMemory()
{
    // Uses whatever the Profiler label routes to. In the standard and system sets, that allocator
    // also serves the two memory-profiler labels; in debug mode it is the one debug allocator.
    BaseAllocator* allocator = RouteLabel(kMemProfiler);
    return allocator != nullptr ? allocator->GetAllocatedMemorySize() : 0;
}

bool MemoryManager::ValidateAllocatorIntegrity(MemLabelId label)
{
    BaseAllocator* allocator = GetAllocator(label);
    // A label with no allocator counts as intact.
    return allocator == nullptr || allocator->CheckIntegrity();
}

void MemoryManager::StartLoggingAllocations(std::size_t threshold, bool flag)
{
    m_LogAllocations = true;
    m_LogAllocationsThreshold = threshold;
    m_LogAllocationsFlag = flag;
}

void MemoryManager::StopLoggingAllocations()
{
    m_LogAllocations = false;
}

// ---- The system heap --------------------------------------------------------------------

void* MemoryManager::LowLevelAllocate(std::size_t size)
{
    return std::malloc(size);
}

void* MemoryManager::LowLevelCAllocate(std::size_t count, std::size_t size)
{
    // Rejects a count * size that would wrap: with size 16, any count above SIZE_MAX / 16 fails.
    // Size 0 skips the test and asks malloc for 0 bytes.
    if (size != 0 && count > SIZE_MAX / size)
    {
        DebugStringToFile(kOverflowMessage, 0, "", 0, kLogFlagError | kLogFlagFatal);
        return nullptr;
    }
    void* ptr = std::malloc(count * size);
    if (ptr != nullptr)
        std::memset(ptr, 0, count * size);
    return ptr;
}

void* MemoryManager::LowLevelReallocate(void* ptr, std::size_t size, std::size_t)
{
    // The alignment argument is ignored, so only realloc's own alignment applies.
    return std::realloc(ptr, size);
}

void MemoryManager::LowLevelFree(void* ptr, std::size_t)
{
    if (ptr != nullptr)
        std::free(ptr);
}

void* MemoryManager::GetPreallocatedMemory(std::size_t size)
{
    // Creates the manager first if needed, so it takes the start of the static block before this
    // request. Memory handed out here is never returned.
    GetMemoryManager();
    return PlaceInStaticBlock(size);
}

// ---- Out of memory ----------------------------------------------------------------------

void MemoryManager::OutOfMemoryError(std::size_t size, std::size_t align, MemLabelId label, int line,
                                     const char* file)
{
    char stackBuffer[kStackReportBufferSize];
    // The report buffer is requested with the return-null option, so a failure here cannot start a
    // second report.
    char* buffer = static_cast<char*>(
        Allocate(kReportBufferSize, 16, kMemTempAlloc, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__));
    const std::size_t capacity = buffer != nullptr ? kReportBufferSize : kStackReportBufferSize;
    char* text = buffer != nullptr ? buffer : stackBuffer;

    const int length = VFormatBuffer(text, capacity,
                                     "Could not allocate memory: System out of memory!\n"
                                     "Trying to allocate: %zuB with %zu alignment. MemoryLabel: %s\n"
                                     "Allocation happend at: Line:%d in %s\n",
                                     size, align, GetMemLabelName(label), line, file != nullptr ? file : "");
    // Formatting failed or was cut off, so the short fixed message goes out instead and the buffer
    // is returned.
    if (length < 0 || static_cast<std::size_t>(length) >= capacity)
    {
        PrintAndLogReport(kOutOfMemoryShort);
        if (buffer != nullptr)
            Deallocate(buffer, kMemTempAlloc);
        return;
    }
    // The stack buffer holds the request lines only.
    if (buffer == nullptr)
    {
        PrintAndLogReport(text);
        return;
    }

    std::size_t used = static_cast<std::size_t>(length);
    static const char kOverviewTitle[] = "Memory overview\n\n";
    // The title is copied with its terminator, but used advances past the text alone, so the next
    // line overwrites the terminator.
    if (capacity - used >= sizeof(kOverviewTitle))
    {
        std::memcpy(text + used, kOverviewTitle, sizeof(kOverviewTitle));
        used += sizeof(kOverviewTitle) - 1;
        char lineBuffer[kOverviewLineSize];
        // Only the set's allocators are listed, not the bucket allocator, the fallback heap or
        // custom allocators.
        for (int i = 0; i < m_AllocatorCount; ++i)
        {
            BaseAllocator* allocator = m_Allocators[i];
            const int lineLength = VFormatBuffer(lineBuffer, sizeof(lineBuffer),
                                                 "[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n",
                                                 allocator->GetName(), allocator->GetAllocatedMemorySize(),
                                                 allocator->GetPeakAllocatedMemorySize(),
                                                 allocator->GetReservedMemorySize());
            // A line of 256 characters or more is skipped. The first line that would leave no room
            // for its terminator ends the list, so the text always stays terminated.
            if (lineLength < 0 || lineLength >= static_cast<int>(sizeof(lineBuffer)))
                continue;
            if (static_cast<std::size_t>(lineLength) >= capacity - used)
                break;
            std::memcpy(text + used, lineBuffer, static_cast<std::size_t>(lineLength) + 1);
            used += static_cast<std::size_t>(lineLength);
        }
    }
    PrintAndLogReport(text);
    Deallocate(buffer, kMemTempAlloc);
}
