#pragma once
// dynamic_array: the engine's growable array. Every array carries the memory label its
// block is allocated under, may wrap memory it does not own (a view of elements that live
// elsewhere), and grows in a way chosen per operation: appending one element doubles the
// capacity, bulk operations allocate exactly what they need. No operation shrinks the
// capacity; clear() gives the block back.
//
// A view (assign_external) never frees its memory and never constructs or destroys
// elements in it: the first operation that adds elements, inserts or erases copies the
// viewed elements into an owned block first and leaves the view untouched. Writing
// through operator[] writes the viewed memory.
//
// When the block moves, elements that are trivially relocatable (ElementTraits.h) move
// with the allocator's reallocation; all others are move-constructed into a new block.
// Not thread-safe: one thread at a time, or read-only by several.

#include "runtime/containers/ElementTraits.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemLabelId.h"
#include "runtime/logging/LogAssert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// How resize_initialized and resize_uninitialized grow a block that is too small.
enum ResizePolicy : int
{
    kDoubleOnResize = 0, // the larger of twice the capacity and the new size
    kExactResize = 1,    // exactly the new size
};

namespace dynamic_array_detail
{
template <typename T>
inline void ConstructDefault(T* p, MemLabelId label)
{
    if constexpr (core::takes_container_label_v<T>)
        ::new (static_cast<void*>(p)) T(label);
    else
        ::new (static_cast<void*>(p)) T();
}

template <typename T, typename U>
inline void ConstructCopy(T* p, U&& value, MemLabelId label)
{
    if constexpr (core::takes_container_label_v<T> && std::is_same_v<std::remove_cvref_t<U>, T>)
        ::new (static_cast<void*>(p)) T(static_cast<const T&>(value), label);
    else
        ::new (static_cast<void*>(p)) T(std::forward<U>(value));
}

// Moves n elements from src to dst (dst below src, or the ranges apart), first to last.
template <typename T>
inline void RelocateDown(T* dst, T* src, std::size_t n)
{
    if (n == 0 || dst == src)
        return;
    if constexpr (core::is_trivially_relocatable_v<T>)
        std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    else
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            ::new (static_cast<void*>(dst + i)) T(std::move(src[i]));
            src[i].~T();
        }
    }
}

// Moves n elements from src to dst (dst above src), last to first.
template <typename T>
inline void RelocateUp(T* dst, T* src, std::size_t n)
{
    if (n == 0 || dst == src)
        return;
    if constexpr (core::is_trivially_relocatable_v<T>)
        std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    else
    {
        for (std::size_t i = n; i-- > 0;)
        {
            ::new (static_cast<void*>(dst + i)) T(std::move(src[i]));
            src[i].~T();
        }
    }
}
} // namespace dynamic_array_detail

template <typename T, std::size_t Align = alignof(T)>
class dynamic_array
{
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    static constexpr std::size_t kAlignment = Align > alignof(T) ? Align : alignof(T);

    dynamic_array() noexcept : m_Data(nullptr), m_Label(kMemDynamicArray), m_Size(0), m_Capacity(0) {}
    explicit dynamic_array(MemLabelId label) noexcept : m_Data(nullptr), m_Label(label), m_Size(0), m_Capacity(0) {}
    // count default-constructed elements in a block of exactly count.
    explicit dynamic_array(size_type count, MemLabelId label = kMemDynamicArray) : dynamic_array(label)
    {
        resize_initialized(count, kExactResize);
    }
    dynamic_array(size_type count, const T& value, MemLabelId label = kMemDynamicArray) : dynamic_array(label)
    {
        resize_initialized(count, value, kExactResize);
    }
    dynamic_array(std::initializer_list<T> values, MemLabelId label = kMemDynamicArray) : dynamic_array(label)
    {
        assign(values.begin(), values.end());
    }
    template <std::forward_iterator It>
    dynamic_array(It first, It last, MemLabelId label = kMemDynamicArray) : dynamic_array(label)
    {
        assign(first, last);
    }
    // Copies take exactly the source's size (no block for an empty source) and its label.
    dynamic_array(const dynamic_array& other) : dynamic_array(other.m_Label) { assign(other.begin(), other.end()); }
    // A copy under another label (a container of arrays hands its own label down).
    dynamic_array(const dynamic_array& other, MemLabelId label) : dynamic_array(label)
    {
        assign(other.begin(), other.end());
    }
    // Takes the block, its label and its ownership; the source is left empty.
    dynamic_array(dynamic_array&& other) noexcept
        : m_Data(other.m_Data), m_Label(other.m_Label), m_Size(other.m_Size), m_Capacity(other.m_Capacity)
    {
        other.m_Data = nullptr;
        other.m_Size = 0;
        other.m_Capacity = 0;
    }
    ~dynamic_array() { release(); }

    dynamic_array& operator=(const dynamic_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    // Takes the other array's block together with the label it was allocated under.
    dynamic_array& operator=(dynamic_array&& other) noexcept
    {
        if (this != &other)
        {
            release();
            m_Data = other.m_Data;
            m_Label = other.m_Label;
            m_Size = other.m_Size;
            m_Capacity = other.m_Capacity;
            other.m_Data = nullptr;
            other.m_Size = 0;
            other.m_Capacity = 0;
        }
        return *this;
    }
    dynamic_array& operator=(std::initializer_list<T> values)
    {
        assign(values.begin(), values.end());
        return *this;
    }

    // Element access; no bounds checks.
    T& operator[](size_type i) { return m_Data[i]; }
    const T& operator[](size_type i) const { return m_Data[i]; }
    T& front() { return m_Data[0]; }
    const T& front() const { return m_Data[0]; }
    T& back() { return m_Data[m_Size - 1]; }
    const T& back() const { return m_Data[m_Size - 1]; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }

    iterator begin() { return m_Data; }
    iterator end() { return m_Data + m_Size; }
    const_iterator begin() const { return m_Data; }
    const_iterator end() const { return m_Data + m_Size; }
    const_iterator cbegin() const { return m_Data; }
    const_iterator cend() const { return m_Data + m_Size; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    size_type size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    size_type capacity() const { return m_Capacity & ~kNotOwnedBit; }
    // False for a view of memory that lives elsewhere.
    bool owns_data() const { return (m_Capacity & kNotOwnedBit) == 0; }
    MemLabelId get_memory_label() const { return m_Label; }
    // Only while the array has no owned block: a block is freed under the label it was
    // allocated with.
    void set_memory_label(MemLabelId label)
    {
        AssertMsg(m_Data == nullptr || !owns_data(), "dynamic_array: the label of an allocated block cannot change");
        if (m_Data == nullptr || !owns_data())
            m_Label = label;
    }

    void push_back(const T& value)
    {
        if (!has_room(1))
        {
            if (contains(&value))
            {
                T copy(value);
                grow(next_capacity(m_Size + 1));
                dynamic_array_detail::ConstructCopy(m_Data + m_Size, std::move(copy), m_Label);
                ++m_Size;
                return;
            }
            grow(next_capacity(m_Size + 1));
        }
        dynamic_array_detail::ConstructCopy(m_Data + m_Size, value, m_Label);
        ++m_Size;
    }
    void push_back(T&& value)
    {
        if (!has_room(1))
        {
            if (contains(&value))
            {
                T moved(std::move(value));
                grow(next_capacity(m_Size + 1));
                ::new (static_cast<void*>(m_Data + m_Size)) T(std::move(moved));
                ++m_Size;
                return;
            }
            grow(next_capacity(m_Size + 1));
        }
        ::new (static_cast<void*>(m_Data + m_Size)) T(std::move(value));
        ++m_Size;
    }
    // Without arguments the element is default-constructed (under the array's label when
    // it takes one); with arguments it is built from them.
    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0)
        {
            if (!has_room(1))
                grow(next_capacity(m_Size + 1));
            dynamic_array_detail::ConstructDefault(m_Data + m_Size, m_Label);
        }
        else
        {
            if (!has_room(1))
            {
                // The arguments may refer to elements of this array.
                T made(std::forward<Args>(args)...);
                grow(next_capacity(m_Size + 1));
                ::new (static_cast<void*>(m_Data + m_Size)) T(std::move(made));
            }
            else
                ::new (static_cast<void*>(m_Data + m_Size)) T(std::forward<Args>(args)...);
        }
        return m_Data[m_Size++];
    }
    void pop_back()
    {
        --m_Size;
        if (owns_data())
            std::destroy_at(m_Data + m_Size);
    }

    iterator insert(const_iterator position, const T& value) { return insert(position, 1, value); }
    iterator insert(const_iterator position, T&& value) { return emplace(position, std::move(value)); }
    // Moves the tail up by count and constructs count copies of value at position.
    iterator insert(const_iterator position, size_type count, const T& value)
    {
        const size_type index = static_cast<size_type>(position - m_Data);
        if (count == 0)
            return m_Data + index;
        if (contains(&value))
        {
            T copy(value);
            return insert(m_Data + index, count, static_cast<const T&>(copy));
        }
        open_gap(index, count);
        for (size_type i = 0; i < count; ++i)
            dynamic_array_detail::ConstructCopy(m_Data + index + i, value, m_Label);
        m_Size += count;
        return m_Data + index;
    }
    // Copies [first, last) in at position; the range must not lie inside this array.
    template <std::forward_iterator It>
    iterator insert(const_iterator position, It first, It last)
    {
        const size_type index = static_cast<size_type>(position - m_Data);
        const size_type count = static_cast<size_type>(std::distance(first, last));
        if (count == 0)
            return m_Data + index;
        open_gap(index, count);
        T* out = m_Data + index;
        for (; first != last; ++first, ++out)
            dynamic_array_detail::ConstructCopy(out, *first, m_Label);
        m_Size += count;
        return m_Data + index;
    }
    iterator insert(const_iterator position, std::initializer_list<T> values)
    {
        return insert(position, values.begin(), values.end());
    }
    template <typename... Args>
    iterator emplace(const_iterator position, Args&&... args)
    {
        const size_type index = static_cast<size_type>(position - m_Data);
        // Built first: the arguments may refer to elements that the gap moves.
        T made(std::forward<Args>(args)...);
        open_gap(index, 1);
        ::new (static_cast<void*>(m_Data + index)) T(std::move(made));
        ++m_Size;
        return m_Data + index;
    }

    iterator erase(const_iterator position) { return erase(position, position + 1); }
    // Destroys [first, last) and moves the tail down; returns the element after the last
    // one erased.
    iterator erase(const_iterator first, const_iterator last)
    {
        const size_type index = static_cast<size_type>(first - m_Data);
        const size_type count = static_cast<size_type>(last - first);
        if (count == 0)
            return m_Data + index;
        if (!owns_data())
            grow(capacity());
        std::destroy_n(m_Data + index, count);
        dynamic_array_detail::RelocateDown(m_Data + index, m_Data + index + count, m_Size - index - count);
        m_Size -= count;
        return m_Data + index;
    }
    // Erases by moving the last element into the gap: O(1), changes the order.
    iterator erase_swap_back(const_iterator position)
    {
        const size_type index = static_cast<size_type>(position - m_Data);
        if (!owns_data())
            grow(capacity());
        std::destroy_at(m_Data + index);
        --m_Size;
        dynamic_array_detail::RelocateDown(m_Data + index, m_Data + m_Size, index == m_Size ? 0 : 1);
        return m_Data + index;
    }

    // Grows the block to at least n elements, exactly n when it grows.
    void reserve(size_type n)
    {
        if (n > capacity())
            grow(n);
    }

    void resize_initialized(size_type n, ResizePolicy policy = kExactResize)
    {
        if (n > m_Size)
        {
            reserve_for_resize(n, policy);
            for (size_type i = m_Size; i < n; ++i)
                dynamic_array_detail::ConstructDefault(m_Data + i, m_Label);
        }
        else
            shrink_to(n);
        m_Size = n;
    }
    void resize_initialized(size_type n, const T& value, ResizePolicy policy = kExactResize)
    {
        if (n > m_Size)
        {
            if (contains(&value))
            {
                T copy(value);
                resize_initialized(n, static_cast<const T&>(copy), policy);
                return;
            }
            reserve_for_resize(n, policy);
            for (size_type i = m_Size; i < n; ++i)
                dynamic_array_detail::ConstructCopy(m_Data + i, value, m_Label);
        }
        else
            shrink_to(n);
        m_Size = n;
    }
    // Sets the size without constructing the new elements: the caller constructs them
    // (or they are plain data it fills) before they are read or destroyed. Removed
    // elements are destroyed.
    void resize_uninitialized(size_type n, ResizePolicy policy = kExactResize)
    {
        if (n > m_Size)
            reserve_for_resize(n, policy);
        else
            shrink_to(n);
        m_Size = n;
    }

    // Destroys every element, then copies the range in; a block that is too small is
    // replaced by one of exactly the range's length. The range must not lie inside this
    // array.
    template <std::forward_iterator It>
    void assign(It first, It last)
    {
        const size_type count = static_cast<size_type>(std::distance(first, last));
        if (!owns_data())
        {
            m_Data = nullptr;
            m_Capacity = 0;
        }
        else
            std::destroy_n(m_Data, m_Size);
        m_Size = 0;
        if (count > m_Capacity)
        {
            free_block();
            m_Data = allocate(count);
            m_Capacity = count;
        }
        T* out = m_Data;
        for (; first != last; ++first, ++out)
            dynamic_array_detail::ConstructCopy(out, *first, m_Label);
        m_Size = count;
    }
    void assign(std::initializer_list<T> values) { assign(values.begin(), values.end()); }

    // Makes this array a view of [first, last): nothing is copied, and the memory is
    // neither freed nor its elements destroyed by the array.
    void assign_external(T* first, T* last)
    {
        release();
        m_Data = first;
        m_Size = static_cast<size_type>(last - first);
        m_Capacity = m_Size | kNotOwnedBit;
    }

    // Destroys the elements and frees an owned block: data null, size 0, capacity 0.
    void clear()
    {
        release();
        m_Data = nullptr;
        m_Size = 0;
        m_Capacity = 0;
    }

    void swap(dynamic_array& other) noexcept
    {
        std::swap(m_Data, other.m_Data);
        std::swap(m_Label, other.m_Label);
        std::swap(m_Size, other.m_Size);
        std::swap(m_Capacity, other.m_Capacity);
    }

private:
    static constexpr size_type kNotOwnedBit = size_type(1) << 63;

    // True when n more elements fit in an owned block; a view never has room.
    bool has_room(size_type n) const
    {
        return static_cast<std::int64_t>(m_Capacity - m_Size) >= static_cast<std::int64_t>(n);
    }
    bool contains(const T* p) const
    {
        return std::less_equal<const T*>()(m_Data, p) && std::less<const T*>()(p, m_Data + m_Size);
    }
    // The element-at-a-time rule: twice the capacity (1 from empty), at least needed.
    size_type next_capacity(size_type needed) const
    {
        const size_type doubled = capacity() == 0 ? 1 : capacity() * 2;
        return doubled > needed ? doubled : needed;
    }
    void reserve_for_resize(size_type n, ResizePolicy policy)
    {
        if (n > capacity())
            grow(policy == kExactResize ? n : std::max(capacity() * 2, n));
        else if (!owns_data())
            grow(capacity());
    }
    void shrink_to(size_type n)
    {
        if (owns_data())
            std::destroy_n(m_Data + n, m_Size - n);
    }
    // Makes room for count elements at index: grows by the insertion rule and moves the
    // tail up; the gap is left unconstructed.
    void open_gap(size_type index, size_type count)
    {
        if (!has_room(count))
        {
            const size_type twice = capacity() * 2;
            const size_type needed = m_Size + count;
            grow(twice > needed ? twice : needed);
        }
        dynamic_array_detail::RelocateUp(m_Data + index + count, m_Data + index, m_Size - index);
    }

    T* allocate(size_type count)
    {
        return static_cast<T*>(malloc_internal(count * sizeof(T), kAlignment, m_Label, kAllocateOptionNone, __FILE__,
                                               __LINE__));
    }
    void free_block()
    {
        if (m_Data != nullptr && owns_data())
            free_alloc_internal(m_Data, m_Label);
    }
    // Destroys the elements and frees the block when owned; leaves the fields as they are.
    void release()
    {
        if (owns_data() && m_Data != nullptr)
        {
            std::destroy_n(m_Data, m_Size);
            free_alloc_internal(m_Data, m_Label);
        }
    }

    // Moves the elements into an owned block of newCapacity (>= size). A view is copied
    // and left untouched.
    void grow(size_type newCapacity)
    {
        if (!owns_data())
        {
            T* block = allocate(newCapacity);
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                if (m_Size != 0)
                    std::memcpy(static_cast<void*>(block), static_cast<const void*>(m_Data), m_Size * sizeof(T));
            }
            else
            {
                for (size_type i = 0; i < m_Size; ++i)
                    ::new (static_cast<void*>(block + i)) T(m_Data[i]);
            }
            m_Data = block;
        }
        else if constexpr (core::is_trivially_relocatable_v<T>)
        {
            if (m_Data == nullptr)
                m_Data = allocate(newCapacity);
            else
                m_Data = static_cast<T*>(realloc_internal(m_Data, newCapacity * sizeof(T), kAlignment, m_Label,
                                                          kAllocateOptionNone, __FILE__, __LINE__));
        }
        else
        {
            T* block = allocate(newCapacity);
            if (m_Data != nullptr)
            {
                dynamic_array_detail::RelocateDown(block, m_Data, m_Size);
                free_alloc_internal(m_Data, m_Label);
            }
            m_Data = block;
        }
        m_Capacity = newCapacity;
    }

    T* m_Data;
    MemLabelId m_Label;
    size_type m_Size;
    size_type m_Capacity;
};

template <typename T, std::size_t Align>
inline void swap(dynamic_array<T, Align>& a, dynamic_array<T, Align>& b) noexcept
{
    a.swap(b);
}

namespace core
{
// An array holds only a pointer to its block, never into itself.
template <typename T, std::size_t Align>
struct is_trivially_relocatable<dynamic_array<T, Align>> : std::true_type
{
};
template <typename T, std::size_t Align>
struct takes_container_label<dynamic_array<T, Align>> : std::true_type
{
};
} // namespace core
