#pragma once
// One bit per 16-byte granule of address space, set for every block an allocator handed
// out, so that the allocator can say whether any pointer is one of its blocks without
// touching the block. The address space is cut into windows of 4 GB (one per value of
// the upper 32 address bits in use); below a window a four-level tree indexes the lower
// 32 bits. Nodes are made when first needed and freed as soon as nothing below them is
// registered, so the cost follows the memory in use.
//
// Not thread-safe: the owning allocator serialises every call.

#include <cstddef>
#include <cstdint>

class BlockRegistry
{
public:
    // Windows of the upper 32 address bits that can be in use at once. On Linux the main
    // heap, the per-thread malloc arenas (64 MB each, up to eight per core), thread stacks
    // and mapped large blocks spread over many 4 GB windows, and the sanitizer's allocator
    // puts every size class in its own region; 128 windows cover both with room to spare
    // for 16 bytes each.
    static constexpr int kWindowCount = 128;

    BlockRegistry() = default;
    BlockRegistry(const BlockRegistry&) = delete;
    BlockRegistry& operator=(const BlockRegistry&) = delete;

    // Sets the pointer's bit. False (nothing changed) when no window is free for its upper
    // bits or a node cannot be had. bookkeeping grows by the bytes of nodes created.
    [[nodiscard]] bool Register(const void* ptr, std::size_t& bookkeeping);
    // Clears the pointer's bit; false when it was not set (nothing changed). bookkeeping
    // shrinks by the bytes of the nodes freed.
    bool Unregister(const void* ptr, std::size_t& bookkeeping);
    bool Contains(const void* ptr) const;

    int GetUsedWindowCount() const;

    // Node sizes, for bookkeeping checks.
    static std::size_t GetTopNodeSize();

private:
    struct Level1;
    struct Window
    {
        std::uint32_t upperBits;
        Level1* node; // null: the window is free
    };
    // The nodes on the way to the leaf used last, for the address bits above 13: blocks
    // allocated and freed together mostly share a leaf (8 KB of address space).
    struct CachedPath
    {
        std::uint64_t key; // address >> 13; kNoPath when empty
        void* nodes[4];    // level 1, level 2, level 3, leaf
    };
    static constexpr std::uint64_t kNoPath = ~std::uint64_t(0);

    int FindWindow(std::uint32_t upperBits) const;

    Window m_Windows[kWindowCount] = {};
    // Windows at or above this index have never been taken.
    int m_WindowsTouched = 0;
    mutable CachedPath m_Cache = {kNoPath, {}};
};
