#pragma once
// A pointer and a 64-bit tag changed together by the processor's 16-byte compare-exchange.
// The lock-free stack, queue and list are built on it: every successful change of their
// head also changes (or checks) the tag, so a node that was popped, reused and pushed
// again between another thread's read and its swap cannot satisfy that stale swap.
//
// The builtins below compile to an inline lock cmpxchg16b with -mcx16 (no libatomic).

#include <cstdint>

struct alignas(16) AtomicDoubleWord
{
    void* ptr;
    std::uint64_t tag;
};
static_assert(sizeof(AtomicDoubleWord) == 16, "one 16-byte compare-exchange unit");

namespace atomicdw
{
inline unsigned __int128 Pack(void* ptr, std::uint64_t tag)
{
    return static_cast<unsigned __int128>(reinterpret_cast<std::uintptr_t>(ptr)) |
           (static_cast<unsigned __int128>(tag) << 64);
}

inline AtomicDoubleWord Unpack(unsigned __int128 value)
{
    return AtomicDoubleWord{reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)),
                            static_cast<std::uint64_t>(value >> 64)};
}

// Reads both words with two loads. They may come from different moments; every user
// validates the pair with a compare-exchange, which then fails and returns the true pair.
inline AtomicDoubleWord LoadRelaxedPair(const AtomicDoubleWord& word)
{
    AtomicDoubleWord out;
    out.ptr = __atomic_load_n(&word.ptr, __ATOMIC_ACQUIRE);
    out.tag = __atomic_load_n(&word.tag, __ATOMIC_ACQUIRE);
    return out;
}

// Reads both words in one 16-byte operation (a compare-exchange that stores what it read).
inline AtomicDoubleWord LoadPair(AtomicDoubleWord& word)
{
    auto* p = reinterpret_cast<unsigned __int128*>(&word);
    return Unpack(__sync_val_compare_and_swap(p, static_cast<unsigned __int128>(0), static_cast<unsigned __int128>(0)));
}

// Swaps expected for desired when the word still holds expected; on failure expected
// receives the word's current value. A full barrier either way.
inline bool CompareExchange(AtomicDoubleWord& word, AtomicDoubleWord& expected, void* desiredPtr,
                            std::uint64_t desiredTag)
{
    auto* p = reinterpret_cast<unsigned __int128*>(&word);
    const unsigned __int128 old = Pack(expected.ptr, expected.tag);
    const unsigned __int128 seen = __sync_val_compare_and_swap(p, old, Pack(desiredPtr, desiredTag));
    if (seen == old)
        return true;
    expected = Unpack(seen);
    return false;
}

// Two plain stores: only while no other thread can reach the word.
inline void StorePair(AtomicDoubleWord& word, void* ptr, std::uint64_t tag)
{
    __atomic_store_n(&word.ptr, ptr, __ATOMIC_RELEASE);
    __atomic_store_n(&word.tag, tag, __ATOMIC_RELEASE);
}
} // namespace atomicdw
