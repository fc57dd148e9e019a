#pragma once
// How the memory manager constructs the allocators of its sets, and stand-ins for those
// not written yet: the dual-thread allocators, the thread-safe linear allocators and the
// per-thread temporary stacks. The manager builds its sets only through the functions
// below, with the arguments the real allocators take, so putting the real ones in place
// changes this header and its source file and nothing else:
//   - the dynamic heaps (the fallback heap included) and the bucket allocator are the real
//     ones;
//   - a dual-thread allocator is a system-heap allocator that also answers for the blocks
//     of its two heaps (ownership, size, statistics), as the real one does, and does not
//     use the bucket allocator;
//   - a linear allocator is a system-heap allocator;
//   - the temporary allocator gives no thread a stack, so TempAlloc requests take the path
//     of a thread without one (served under TempOverflow);
//   - until threads are written, the main thread is the thread stand-in's (the one that ran
//     static initialisation).

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/BucketAllocator.h"
#include "runtime/allocator/DynamicHeapAllocator.h"
#include "runtime/allocator/LowLevelAllocator.h"
#include "runtime/allocator/MemLabelId.h"
#include "runtime/allocator/PlenxDefaultAllocator.h"

#include <cstddef>

using DynamicHeapType = DynamicHeapAllocator<LowLevelAllocator>;
using ThreadsafeLinearAllocatorStandIn = PlenxDefaultAllocator<LowLevelAllocator>;

class DualThreadAllocatorStandIn : public PlenxDefaultAllocator<LowLevelAllocator>
{
public:
    DualThreadAllocatorStandIn(const char* name, BaseAllocator* mainHeap, BaseAllocator* workerHeap);

    void* Reallocate(void* ptr, std::size_t size, int align) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    std::size_t GetPtrSize(const void* ptr) const override;
    std::size_t GetAllocatedMemorySize() const override;
    std::size_t GetReservedMemorySize() const override;
    std::size_t GetBookKeepingMemorySize() const override;

private:
    BaseAllocator* HeapContaining(const void* ptr) const;

    BaseAllocator* m_MainHeap;
    BaseAllocator* m_WorkerHeap;
};

// The calling thread's temporary stack; nothing creates one yet.
class StackAllocatorStandIn
{
public:
    void SetRequestedSize(std::size_t size) {}
    void SetBlockSize(std::size_t size) {}
    std::size_t GetBlockSize() const { return 0; }
};

// The temporary allocator for a process in which no thread has a stack.
class TLSAllocatorStandIn : public BaseAllocator
{
public:
    explicit TLSAllocatorStandIn(const char* name) : BaseAllocator(name) {}

    void* Allocate(std::size_t size, int align) override { return nullptr; }
    void* Reallocate(void* ptr, std::size_t size, int align) override { return nullptr; }
    void Deallocate(void* ptr) override {}
    bool TryDeallocate(void* ptr) override { return false; }
    bool Contains(const void* ptr) const override { return false; }
    std::size_t GetPtrSize(const void* ptr) const override { return 0; }
    bool IsAssigned() const override { return false; }

    StackAllocatorStandIn* GetCurrentAllocator() const { return nullptr; }
};

using TempAllocatorType = TLSAllocatorStandIn;

// Object sizes the manager's static block is sized from.
inline constexpr std::size_t kBucketAllocatorObjectSize = sizeof(BucketAllocator);
inline constexpr std::size_t kDynamicHeapObjectSize = sizeof(DynamicHeapType);
inline constexpr std::size_t kDualThreadAllocatorObjectSize = sizeof(DualThreadAllocatorStandIn);
inline constexpr std::size_t kThreadsafeLinearAllocatorObjectSize = sizeof(ThreadsafeLinearAllocatorStandIn);
inline constexpr std::size_t kTempAllocatorObjectSize = sizeof(TempAllocatorType);

// Each constructs its allocator in memory of the matching size above.
BaseAllocator* ConstructBucketAllocator(void* memory, const char* name, int granularity, int bucketCount,
                                        int largeBlockSize, int maxLargeBlocks);
BaseAllocator* ConstructDynamicHeap(void* memory, std::size_t poolSize, std::size_t smallRequestLimit,
                                    bool useLocking, BaseAllocator* bucketAllocator, const char* name);
BaseAllocator* ConstructDualThreadAllocator(void* memory, const char* name, BaseAllocator* bucketAllocator,
                                            BaseAllocator* mainHeap, BaseAllocator* workerHeap);
BaseAllocator* ConstructThreadsafeLinearAllocator(void* memory, int blockSize, int maxBlocks, const char* name);
TempAllocatorType* ConstructTempAllocator(void* memory, const char* name);

// The calling thread's stack allocator for TempAlloc, or null when there is none.
BaseAllocator* NewThreadStackAllocator(std::size_t blockSize, MemLabelId fallbackLabel, const char* name);

bool CurrentThreadIsMainThread();
