#pragma once
// dynamic_block_array: an array kept in blocks of N elements, so that an element never
// moves while the array lives: pointers to elements stay valid as it grows. Element i is
// at position i % N of block i / N. Each block is a dynamic_array whose header is
// allocated under the array's label and whose storage is reserved for exactly N elements
// when the block is created. Not thread-safe.

#include "runtime/containers/DynamicArray.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemLabelId.h"

#include <cstddef>
#include <new>
#include <utility>

template <typename T, std::size_t N = 32>
class dynamic_block_array
{
public:
    using value_type = T;
    using size_type = std::size_t;
    using block_type = dynamic_array<T>;

    static constexpr size_type kBlockSize = N;

    dynamic_block_array() : dynamic_block_array(kMemDynamicArray) {}
    explicit dynamic_block_array(MemLabelId label) : m_Size(0), m_Label(label), m_Blocks(label) {}
    dynamic_block_array(const dynamic_block_array&) = delete;
    dynamic_block_array& operator=(const dynamic_block_array&) = delete;
    dynamic_block_array(dynamic_block_array&& other) noexcept
        : m_Size(other.m_Size), m_Label(other.m_Label), m_Blocks(std::move(other.m_Blocks))
    {
        other.m_Size = 0;
    }
    ~dynamic_block_array() { free_blocks(); }

    T& operator[](size_type i) { return (*m_Blocks[i / N])[i % N]; }
    const T& operator[](size_type i) const { return (*m_Blocks[i / N])[i % N]; }
    T& back() { return (*this)[m_Size - 1]; }

    size_type size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    size_type block_count() const { return m_Blocks.size(); }
    MemLabelId get_memory_label() const { return m_Label; }

    // Adds one element without constructing it and returns its address; the caller
    // constructs it in place before it is read or the array is destroyed.
    T* emplace_back_uninitialized()
    {
        ++m_Size;
        grow(m_Size);
        block_type& block = *m_Blocks[(m_Size - 1) / N];
        block.resize_uninitialized(block.size() + 1);
        return &block.back();
    }
    void push_back(const T& value) { dynamic_array_detail::ConstructCopy(emplace_back_uninitialized(), value, m_Label); }
    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        T* p = emplace_back_uninitialized();
        if constexpr (sizeof...(Args) == 0)
            dynamic_array_detail::ConstructDefault(p, m_Label);
        else
            ::new (static_cast<void*>(p)) T(std::forward<Args>(args)...);
        return *p;
    }
    void pop_back()
    {
        --m_Size;
        m_Blocks[m_Size / N]->pop_back();
    }

    // Creates empty blocks until n elements fit.
    void grow(size_type n)
    {
        while (m_Blocks.size() * N < n)
        {
            block_type* block = PLX_NEW(block_type, m_Label)(m_Label);
            block->reserve(N);
            m_Blocks.push_back(block);
        }
    }

    // Destroys every element and frees the blocks.
    void clear()
    {
        free_blocks();
        m_Blocks.clear();
        m_Size = 0;
    }

private:
    void free_blocks()
    {
        for (block_type* block : m_Blocks)
            plx_delete(block, m_Label);
    }

    size_type m_Size;
    MemLabelId m_Label;
    dynamic_array<block_type*> m_Blocks;
};
