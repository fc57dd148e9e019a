/*
 * Implements the counted-block side of ConstantString. Helper functions find a block's count and
 * label from the character pointer, given the fixed header size. Texts inside the common buffer,
 * and null, are never counted. assign looks a text up in the common table first and allocates a
 * block only when no common copy exists. cleanup drops one reference and frees the block under its
 * stored label when the count reaches zero.
 */
#include "runtime/utilities/ConstantString.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/CommonString.h"
#include "runtime/utilities/CommonStringTable.h"

namespace
{
std::int32_t* RefCountOf(const char* characters)
{
    return reinterpret_cast<std::int32_t*>(const_cast<char*>(characters) - ConstantString::kHeaderSize);
}

MemLabelId LabelOf(const char* characters)
{
    MemLabelId label;
    // Copied with memcpy because the label sits just behind the 4-byte count and need not be
    // aligned for MemLabelId.
    std::memcpy(&label, characters - sizeof(MemLabelId), sizeof(MemLabelId));
    return label;
}

bool IsCounted(const char* characters)
{
    return characters != nullptr && !Plenx::CommonString::IsInBuffer(characters);
}
} // namespace

void ConstantString::cleanup()
{
    if (IsCounted(m_Buffer))
    {
        // Only the thread whose decrement reaches zero frees the block, so concurrent releases of
        // shared copies free it exactly once.
        if (__atomic_sub_fetch(RefCountOf(m_Buffer), 1, __ATOMIC_SEQ_CST) == 0)
            free_alloc_internal(const_cast<char*>(m_Buffer) - kHeaderSize, LabelOf(m_Buffer));
    }
    m_Buffer = nullptr;
}

void ConstantString::assign(const char* text, MemLabelId label)
{
    // Found before releasing: text may be this string's own characters.
    const char* common = nullptr;
    if (Plenx::CommonString::IsInBuffer(text))
        common = text;
    else if (const CommonStringTable* table = GetCommonStringTable())
        common = table->FindCommonString(text, CommonStringTable::Hash(text));
    if (common != nullptr)
    {
        cleanup();
        m_Buffer = common;
        return;
    }

    const std::size_t length = std::strlen(text);
    // Allocates the header, the characters and one byte for the terminating zero.
    char* block = static_cast<char*>(
        malloc_internal(length + kHeaderSize + 1, 16, label, kAllocateOptionNone, __FILE__, __LINE__));
    const std::int32_t count = 1;
    std::memcpy(block, &count, sizeof(count));
    std::memcpy(block + sizeof(count), &label, sizeof(label));
    std::memcpy(block + kHeaderSize, text, length + 1);
    // Released only after the copy, because text may point into this string's own block, which
    // cleanup could free.
    cleanup();
    m_Buffer = block + kHeaderSize;
}

void ConstantString::assign(const ConstantString& other)
{
    if (other.m_Buffer == m_Buffer)
        return;
    // Referenced first, so that releasing this string cannot free the other's block.
    if (IsCounted(other.m_Buffer))
        __atomic_add_fetch(RefCountOf(other.m_Buffer), 1, __ATOMIC_SEQ_CST);
    const char* shared = other.m_Buffer;
    cleanup();
    m_Buffer = shared;
}

void ConstantString::create_empty()
{
    cleanup();
    m_Buffer = Plenx::CommonString::gLiteralEmpty;
}

bool ConstantString::owns_block() const
{
    return IsCounted(m_Buffer);
}

std::int32_t ConstantString::get_ref_count() const
{
    return IsCounted(m_Buffer) ? __atomic_load_n(RefCountOf(m_Buffer), __ATOMIC_SEQ_CST) : 0;
}
