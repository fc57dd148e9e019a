#pragma once
// The storage of core::basic_string: a data pointer, a 64-bit capacity overlaid by a
// 16-byte inline buffer, a 64-bit size and the memory label of the heap block.
//
// Three states follow from the first two fields:
//   inline    data is null; the text (at most 15 characters and its zero) sits in the
//             buffer. No allocation.
//   owned     data points at a block of capacity + 1 bytes (capacity >= 16), aligned
//             to 16 and allocated and freed under the label.
//   borrowed  data points at a zero-terminated text that outlives the string and is
//             never written nor freed; the capacity field holds 0.
// The inline state is marked by the null pointer, never by a pointer into the object,
// so a string can be relocated byte for byte (the dynamic arrays do that).

#include "runtime/allocator/MemLabelId.h"

#include <cstddef>
#include <cstdint>

namespace core
{
template <typename TChar>
struct StringStorageDefault
{
    typedef TChar value_type;
    typedef std::size_t size_type;

    static constexpr std::size_t kInlineBufferBytes = 16;
    // Characters that fit inline besides the terminating zero.
    static constexpr size_type kInlineCapacity = kInlineBufferBytes / sizeof(TChar) - 1;
    // Texts of this length and more live in a heap block.
    static constexpr size_type kMinHeapCapacity = kInlineCapacity + 1;

    TChar* m_data;
    union
    {
        std::uint64_t m_capacity;
        TChar m_buffer[kInlineCapacity + 1];
    };
    std::uint64_t m_size;
    MemLabelId m_label;

    explicit StringStorageDefault(MemLabelId label) noexcept
        : m_data(nullptr), m_capacity(0), m_size(0), m_label(label)
    {
    }

    bool is_inline() const noexcept { return m_data == nullptr; }
    bool is_borrowed() const noexcept { return m_data != nullptr && m_capacity == 0; }
    bool owns_block() const noexcept { return m_data != nullptr && m_capacity != 0; }

    TChar* storage_data() noexcept { return m_data != nullptr ? m_data : m_buffer; }
    const TChar* storage_data() const noexcept { return m_data != nullptr ? m_data : m_buffer; }

    // 15 inline, the block's capacity when owned, the size when borrowed.
    size_type storage_capacity() const noexcept
    {
        if (m_data == nullptr)
            return kInlineCapacity;
        return m_capacity != 0 ? static_cast<size_type>(m_capacity) : static_cast<size_type>(m_size);
    }

    // Back to the empty inline state; the caller has released any block.
    void reset_inline() noexcept
    {
        m_data = nullptr;
        m_capacity = 0;
        m_size = 0;
    }
};

static_assert(sizeof(StringStorageDefault<char>) == 40, "data, capacity/buffer, size, label");
}
