#pragma once
// A standard-library allocator that allocates through the memory manager under a fixed
// label, so that standard containers carry their label like the engine's own:
//   std::vector<int, stl_allocator<int, kMemSerializationId>>
// Allocation failure is reported by the manager and then thrown as std::bad_alloc, which
// is what standard containers expect of an allocator.

#include "runtime/allocator/Allocation.h"

#include <cstddef>
#include <new>
#include <type_traits>

template <typename T, MemLabelIdentifier kLabel = kMemSTLId, int kAlign = 16>
class stl_allocator
{
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    template <typename U>
    struct rebind
    {
        using other = stl_allocator<U, kLabel, kAlign>;
    };

    stl_allocator() noexcept = default;
    template <typename U>
    stl_allocator(const stl_allocator<U, kLabel, kAlign>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        void* ptr = malloc_internal(n * sizeof(T), kAlign, MakeMemLabel(kLabel), kAllocateOptionNone, __FILE__,
                                    __LINE__);
        if (ptr == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(ptr);
    }

    void deallocate(T* ptr, std::size_t) noexcept { free_alloc_internal(ptr, MakeMemLabel(kLabel)); }

    static constexpr MemLabelId GetLabel() { return MakeMemLabel(kLabel); }

    template <typename U>
    bool operator==(const stl_allocator<U, kLabel, kAlign>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const stl_allocator<U, kLabel, kAlign>&) const noexcept
    {
        return false;
    }
};
