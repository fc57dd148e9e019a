#pragma once
// Sanitizer builds see the engine's own heaps. The allocators carve their blocks out of
// large system blocks, which the address sanitizer sees as one live object each; so every
// allocator keeps poisoned what it has not handed out (free blocks, block headers, pages
// and pools not yet carved), and a block is usable for exactly the bytes asked for. A read
// past a block or after its free is then reported ("use-after-poison") as it would be for
// a block of the system heap. The allocators reach their own words inside poisoned memory
// only through the unchecked accessors below.
//
// Outside address-sanitizer builds every function here is a plain access or nothing.

#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define PLX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLX_ADDRESS_SANITIZER 1
#endif
#endif
// Set for the sources that run in an instrumented process without being instrumented
// themselves (the TLSF core, which walks its headers inside poisoned pools).
#if !defined(PLX_ADDRESS_SANITIZER) && defined(PLENX_ADDRESS_SANITIZER_RUNTIME)
#define PLX_ADDRESS_SANITIZER 1
#endif

#if defined(PLX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define PLX_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#else
#define PLX_NO_SANITIZE_ADDRESS
#endif

namespace memorypoisoning
{
#if defined(PLX_ADDRESS_SANITIZER)
constexpr bool kEnabled = true;
#else
constexpr bool kEnabled = false;
#endif

// The bytes the small-block allocators keep poisoned after each block in sanitizer builds,
// so that a write just past a block lands in no live neighbour even when the block's size
// fills its slot exactly. Normal builds pack their blocks as before.
constexpr std::size_t kRedzoneSize = kEnabled ? 16 : 0;
// Freed blocks an allocator holds back (poisoned) before it may hand them out again.
constexpr std::size_t kQuarantineLength = 256;

// Marks [ptr, ptr + size) as not the caller's. A granule (8 bytes) that ends past the range
// is poisoned only as far as the rest of it already is.
inline void Poison(const void* ptr, std::size_t size)
{
#if defined(PLX_ADDRESS_SANITIZER)
    if (size != 0)
        __asan_poison_memory_region(ptr, size);
#endif
}

// Hands [ptr, ptr + size) to the caller.
inline void Unpoison(const void* ptr, std::size_t size)
{
#if defined(PLX_ADDRESS_SANITIZER)
    if (size != 0)
        __asan_unpoison_memory_region(ptr, size);
#endif
}

// The number of bytes from ptr, at most size, that are not poisoned: the part of a block's
// usable size that its owner asked for.
inline std::size_t UnpoisonedPrefix(const void* ptr, std::size_t size)
{
#if defined(PLX_ADDRESS_SANITIZER)
    if (const void* poisoned = __asan_region_is_poisoned(const_cast<void*>(ptr), size))
        return static_cast<std::size_t>(static_cast<const char*>(poisoned) - static_cast<const char*>(ptr));
#endif
    return size;
}

// A reallocation's copy of the old contents: size bytes, of which (in sanitizer builds)
// only the part the old block's owner asked for; the bytes past it are nobody's.
inline void CopyBlockContents(void* destination, const void* source, std::size_t size)
{
    size = UnpoisonedPrefix(source, size);
    Unpoison(destination, size);
    std::memcpy(destination, source, size);
}

#if defined(PLX_ADDRESS_SANITIZER)
// Freed blocks wait here, still poisoned, before their allocator may reuse them, so that a
// use after free is reported even when requests of the same size came meanwhile (the
// sanitizer's own heap does the same). First in, first out; the owner serialises access.
template <typename Entry, std::size_t Length = kQuarantineLength>
class Quarantine
{
public:
    // Holds entry back; true with the entry that leaves (the oldest) once the quarantine
    // is full, which its owner then frees for real.
    bool Admit(const Entry& entry, Entry& leaving)
    {
        const bool full = m_Count == Length;
        if (full)
            leaving = m_Entries[m_Next];
        else
            ++m_Count;
        m_Entries[m_Next] = entry;
        m_Next = (m_Next + 1) % Length;
        return full;
    }

    // Takes out, oldest first, every entry that pick selects and hands it to release.
    template <typename Pick, typename Release>
    void Remove(Pick pick, Release release)
    {
        std::size_t kept = 0;
        const std::size_t first = (m_Next + Length - m_Count) % Length;
        for (std::size_t i = 0; i < m_Count; ++i)
        {
            Entry entry = m_Entries[(first + i) % Length];
            if (pick(entry))
                release(entry);
            else
                m_Entries[(first + kept++) % Length] = entry;
        }
        m_Count = kept;
        m_Next = (first + kept) % Length;
    }

    void Clear() { m_Count = m_Next = 0; }
    std::size_t Count() const { return m_Count; }

private:
    Entry m_Entries[Length] = {};
    std::size_t m_Next = 0;
    std::size_t m_Count = 0;
};
#endif

// A value at any alignment.
template <typename T>
struct __attribute__((packed)) UnalignedValue
{
    T value;
};

// An allocator's own words inside memory it keeps poisoned (free-list links, headers), at
// any alignment.
template <typename T>
PLX_NO_SANITIZE_ADDRESS inline T LoadUnchecked(const void* address)
{
    return static_cast<const UnalignedValue<T>*>(address)->value;
}

template <typename T>
PLX_NO_SANITIZE_ADDRESS inline void StoreUnchecked(void* address, T value)
{
    static_cast<UnalignedValue<T>*>(address)->value = value;
}
} // namespace memorypoisoning
