/*
 * Records which 16-byte granules of the address space hold registered blocks, one bit per granule,
 * in a four-level radix tree over the lower 32 address bits. There is one tree per window of
 * distinct upper 32 bits. Every node's count is the number of set bits beneath it, so Unregister
 * frees nodes bottom-up as counts reach zero. Node memory is added to or taken from the caller's
 * bookkeeping total. A cache of the last path Register linked, keyed by address >> 13, lets later
 * calls in that span skip the window search and tree walk.
 */
#include "runtime/allocator/internal/BlockRegistry.h"

#include "runtime/allocator/MemoryManager.h"

namespace
{
// Index bits of the lower 32 address bits: level 1 takes bits 25-31, level 2 bits 18-24,
// level 3 bits 13-17; a leaf holds 16 words of 32 bits, bits 9-12 choose the word and
// bits 4-8 the bit.
struct Leaf
{
    // One bit per 16-byte granule: 16 words of 32 bits cover 512 granules, an 8 KiB span.
    std::uint32_t bits[16];
    // Number of set bits, from 0 to 512; the leaf is freed when it reaches 0.
    std::uint32_t count;
};
struct Level3
{
    Leaf* children[32];
    std::uint32_t count;
};
struct Level2
{
    Level3* children[128];
    std::uint32_t count;
};

struct Path
{
    std::uint32_t i1, i2, i3, word, bit;
};

// Example: lower bits 0x23456780 give i1 17, i2 81, i3 11, word 3, bit 24. The upper bits choose
// the window, not the path.
inline Path PathOf(std::uintptr_t address)
{
    const std::uint32_t lower = static_cast<std::uint32_t>(address);
    return {lower >> 25, (lower >> 18) & 127u, (lower >> 13) & 31u, (lower >> 9) & 15u, (lower >> 4) & 31u};
}

inline std::uint32_t UpperBits(std::uintptr_t address)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(address) >> 32);
}

// Adds the node's size to bookkeeping only when the allocation succeeds, so a refused node costs
// nothing.
template <typename Node>
Node* NewNode(std::size_t& bookkeeping)
{
    Node* node = static_cast<Node*>(MemoryManager::LowLevelCAllocate(1, sizeof(Node)));
    if (node != nullptr)
        bookkeeping += sizeof(Node);
    return node;
}

template <typename Node>
void DeleteNode(Node* node, std::size_t& bookkeeping)
{
    bookkeeping -= sizeof(Node);
    MemoryManager::LowLevelFree(node, sizeof(Node));
}
} // namespace

struct BlockRegistry::Level1
{
    Level2* children[128];
    std::uint32_t count;
};

std::size_t BlockRegistry::GetTopNodeSize()
{
    return sizeof(Level1);
}

int BlockRegistry::FindWindow(std::uint32_t upperBits) const
{
    // Addresses whose upper bits are 0 get a window of their own like any other value, so
    // that they never alias the blocks of another window.
    for (int i = 0; i < m_WindowsTouched; ++i)
        if (m_Windows[i].node != nullptr && m_Windows[i].upperBits == upperBits)
            return i;
    return -1;
}

bool BlockRegistry::Register(const void* ptr, std::size_t& bookkeeping)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(ptr);
    // Same 8 KiB span as the last linked path, upper bits included. The cached leaf and its
    // ancestors are used directly, and only their counts change.
    if ((address >> 13) == m_Cache.key)
    {
        const Path path = PathOf(address);
        Leaf* leaf = static_cast<Leaf*>(m_Cache.nodes[3]);
        const std::uint32_t mask = 1u << path.bit;
        // A granule already set is not counted again, so two pointers differing only in their low
        // 4 bits share one bit and one count.
        if (leaf->bits[path.word] & mask)
            return true;
        leaf->bits[path.word] |= mask;
        ++leaf->count;
        ++static_cast<Level3*>(m_Cache.nodes[2])->count;
        ++static_cast<Level2*>(m_Cache.nodes[1])->count;
        ++static_cast<Level1*>(m_Cache.nodes[0])->count;
        return true;
    }

    const std::uint32_t upper = UpperBits(address);
    int w = FindWindow(upper);
    bool newWindow = false;
    // With no live window for these upper bits, the first empty slot is chosen. It is claimed only
    // once the path is built, and the call fails when every slot is live.
    if (w < 0)
    {
        for (int i = 0; i < kWindowCount && w < 0; ++i)
            if (m_Windows[i].node == nullptr)
                w = i;
        if (w < 0)
            return false;
        newWindow = true;
    }

    const Path path = PathOf(address);
    Level1* l1 = m_Windows[w].node;
    if (l1 == nullptr && (l1 = NewNode<Level1>(bookkeeping)) == nullptr)
        return false;

    // Create the missing nodes first, so that a refused node leaves the tree as it was.
    Level2* l2 = l1->children[path.i1];
    Level2* newL2 = nullptr;
    if (l2 == nullptr && (l2 = newL2 = NewNode<Level2>(bookkeeping)) == nullptr)
    {
        if (newWindow)
            DeleteNode(l1, bookkeeping);
        return false;
    }
    Level3* l3 = l2->children[path.i2];
    Level3* newL3 = nullptr;
    if (l3 == nullptr && (l3 = newL3 = NewNode<Level3>(bookkeeping)) == nullptr)
    {
        if (newL2)
            DeleteNode(newL2, bookkeeping);
        if (newWindow)
            DeleteNode(l1, bookkeeping);
        return false;
    }
    Leaf* leaf = l3->children[path.i3];
    if (leaf == nullptr && (leaf = NewNode<Leaf>(bookkeeping)) == nullptr)
    {
        if (newL3)
            DeleteNode(newL3, bookkeeping);
        if (newL2)
            DeleteNode(newL2, bookkeeping);
        if (newWindow)
            DeleteNode(l1, bookkeeping);
        return false;
    }

    const std::uint32_t mask = 1u << path.bit;
    if (leaf->bits[path.word] & mask)
        return true; // already registered: the counts stay exact

    if (newWindow)
    {
        m_Windows[w].upperBits = upper;
        m_Windows[w].node = l1;
        if (w >= m_WindowsTouched)
            m_WindowsTouched = w + 1;
    }
    l1->children[path.i1] = l2;
    l2->children[path.i2] = l3;
    l3->children[path.i3] = leaf;
    leaf->bits[path.word] |= mask;
    ++leaf->count;
    ++l3->count;
    ++l2->count;
    ++l1->count;
    // Caches the path so later calls in this 8 KiB span skip the window search.
    m_Cache = {address >> 13, {l1, l2, l3, leaf}};
    return true;
}

bool BlockRegistry::Unregister(const void* ptr, std::size_t& bookkeeping)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(ptr);
    const Path path = PathOf(address);
    int w = -1;
    Level1* l1;
    Level2* l2;
    Level3* l3;
    Leaf* leaf;
    // On a cache hit w stays -1; the window is needed only to clear a freed top node.
    if ((address >> 13) == m_Cache.key)
    {
        l1 = static_cast<Level1*>(m_Cache.nodes[0]);
        l2 = static_cast<Level2*>(m_Cache.nodes[1]);
        l3 = static_cast<Level3*>(m_Cache.nodes[2]);
        leaf = static_cast<Leaf*>(m_Cache.nodes[3]);
    }
    else
    {
        w = FindWindow(UpperBits(address));
        if (w < 0)
            return false;
        l1 = m_Windows[w].node;
        l2 = l1->children[path.i1];
        if (l2 == nullptr)
            return false;
        l3 = l2->children[path.i2];
        if (l3 == nullptr)
            return false;
        leaf = l3->children[path.i3];
        if (leaf == nullptr)
            return false;
    }
    const std::uint32_t mask = 1u << path.bit;
    if ((leaf->bits[path.word] & mask) == 0)
        return false;

    leaf->bits[path.word] &= ~mask;
    // The top node's count is at least the leaf's, so it can reach 0 only when this leaf's count
    // is 1; only then is the window looked up.
    if (leaf->count == 1 && w < 0)
        w = FindWindow(UpperBits(address));
    if (--leaf->count == 0)
    {
        // The cache points at this leaf and at ancestors that can only be freed after it, so the
        // cache is dropped here.
        m_Cache.key = kNoPath;
        DeleteNode(leaf, bookkeeping);
        l3->children[path.i3] = nullptr;
    }
    if (--l3->count == 0)
    {
        DeleteNode(l3, bookkeeping);
        l2->children[path.i2] = nullptr;
    }
    if (--l2->count == 0)
    {
        DeleteNode(l2, bookkeeping);
        l1->children[path.i1] = nullptr;
    }
    if (--l1->count == 0)
    {
        DeleteNode(l1, bookkeeping);
        m_Windows[w].node = nullptr;
        // Trailing empty slots are trimmed so FindWindow and GetUsedWindowCount scan only up to
        // the last live window.
        while (m_WindowsTouched > 0 && m_Windows[m_WindowsTouched - 1].node == nullptr)
            --m_WindowsTouched;
    }
    return true;
}

// Same lookup as Unregister, without changes; a missing window or node means not registered.
bool BlockRegistry::Contains(const void* ptr) const
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(ptr);
    if ((address >> 13) == m_Cache.key)
    {
        const Path path = PathOf(address);
        const Leaf* leaf = static_cast<const Leaf*>(m_Cache.nodes[3]);
        return (leaf->bits[path.word] & (1u << path.bit)) != 0;
    }
    const int w = FindWindow(UpperBits(address));
    if (w < 0)
        return false;
    const Path path = PathOf(address);
    const Level2* l2 = m_Windows[w].node->children[path.i1];
    if (l2 == nullptr)
        return false;
    const Level3* l3 = l2->children[path.i2];
    if (l3 == nullptr)
        return false;
    const Leaf* leaf = l3->children[path.i3];
    return leaf != nullptr && (leaf->bits[path.word] & (1u << path.bit)) != 0;
}

// Slots below m_WindowsTouched can be empty after earlier windows are freed, so live ones are
// counted rather than read from m_WindowsTouched.
int BlockRegistry::GetUsedWindowCount() const
{
    int used = 0;
    for (int i = 0; i < m_WindowsTouched; ++i)
        used += m_Windows[i].node != nullptr;
    return used;
}
