#pragma once
// An allocator that serves every request straight from the system heap. Each block
// carries an 8-byte header with its size (so the system block can be found again from the
// caller's pointer) and is recorded in a bit registry of addresses, so that Contains can
// answer for any pointer without reading it. Used for every heap under the
// "systemallocator" option and as the stand-in of heaps not written yet.
//
// Layout of a block: the system block has size + align + 7 bytes; pad bytes of 0xAA bring
// (start + pad + 8) to the alignment, the 4 bytes before the header hold pad when it is not
// 0; the header is (size << 1) | (pad != 0); the caller's data follows.
//
// Any thread may call any operation: the system heap is thread-safe and the statistics and
// the registry change only under the allocator's mutex.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/LowLevelAllocator.h"
#include "runtime/allocator/internal/BlockRegistry.h"
#include "runtime/threads/Mutex.h"

#include <cstddef>
#include <cstdint>

template <class LLAllocator>
class PlenxDefaultAllocator : public BaseAllocator
{
public:
    explicit PlenxDefaultAllocator(const char* name);

    // align is a power of two; null when the system heap refuses or the registry has no
    // room for the block's address.
    void* Allocate(std::size_t size, int align) override;
    // Keeps the first min(old size, size) bytes; on failure returns null and the old block
    // stays valid and registered.
    void* Reallocate(void* ptr, std::size_t size, int align) override;
    void Deallocate(void* ptr) override;
    // Contains, then Deallocate, under one hold of the mutex.
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    std::size_t GetPtrSize(const void* ptr) const override;

    // Bytes that every block costs beyond its size in the statistics.
    static std::size_t GetOverheadSize(const void* ptr) { return kOverhead; }
    // Windows of the address registry in use (diagnostics and tests).
    int GetUsedRegistryWindowCount() const;

private:
    static constexpr std::size_t kOverhead = 23;

    // Writes the padding and the header into a system block; returns the caller's pointer.
    static void* AddHeaderAndFooter(void* block, std::size_t size, int align);
    static std::uint64_t ReadHeader(const void* ptr);
    static std::size_t ReadPad(const void* ptr);
    static void* SystemBlockOf(const void* ptr);

    // Statistics and registry, under the mutex; false when the block cannot be registered.
    bool RegisterAllocation(const void* ptr);
    // False (nothing changed) when the block is not registered here.
    bool RegisterDeallocation(const void* ptr);

    BlockRegistry m_Registry;
    mutable Mutex m_Mutex;
};

extern template class PlenxDefaultAllocator<LowLevelAllocator>;
