/*
 * Appends text into a chain of equal-size blocks and joins them only in ToString. append drives
 * UpdateWritePtr, which commits how far the previous window was filled and returns a write
 * position and limit in the last block or in a newly allocated one. m_CompletedLength sums the
 * used counts of every block before the last, so size adds only the last block's count. Numbers go
 * through the text conversions, and an empty conversion result appends nothing.
 */
#include "runtime/utilities/StringBuilder.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/StringConversions.h"

#include <algorithm>
#include <cstring>

namespace core
{
StringBuilder::StringBuilder(MemLabelId label, std::size_t blockSize)
    : m_CompletedLength(0), m_BlockSize(blockSize != 0 ? blockSize : kDefaultBlockSize), m_Blocks(label)
{
}

StringBuilder::~StringBuilder()
{
    // Only blocks with a non-zero size are freed, under the label they were allocated with.
    for (const Block& block : m_Blocks)
    {
        if (block.size != 0)
            free_alloc_internal(block.begin, m_Blocks.get_memory_label());
    }
}

char* StringBuilder::UpdateWritePtr(char*& pointer, bool needMore)
{
    if (pointer != nullptr)
    {
        Block& last = m_Blocks.back();
        // The committed count is the distance from the block start to the pointer, so the pointer
        // must lie within the last block.
        last.used = static_cast<std::uint64_t>(pointer - last.begin);
    }
    if (!m_Blocks.empty())
    {
        Block& last = m_Blocks.back();
        if (!needMore || (last.used < last.size && last.size != 0))
        {
            pointer = last.begin + last.size;
            return last.begin + last.used;
        }
        // The last block is full and more is needed, so its count moves into m_CompletedLength
        // before a new block becomes the last one.
        m_CompletedLength += last.used;
    }
    else if (!needMore)
    {
        pointer = nullptr;
        return nullptr;
    }
    char* begin = static_cast<char*>(
        malloc_internal(m_BlockSize, 16, m_Blocks.get_memory_label(), kAllocateOptionNone, __FILE__, __LINE__));
    m_Blocks.push_back(Block{begin, 0, m_BlockSize});
    pointer = begin + m_BlockSize;
    return begin;
}

StringBuilder& StringBuilder::append(const char* text, std::size_t length)
{
    if (length == 0)
        return *this;
    char* limit = nullptr;
    // With 512-byte blocks, 700 characters into an empty builder: this call allocates a block, 512
    // are copied, the full window is committed and, with 188 left, a second block is started; the
    // final call commits its 188, so size gives 512 + 188.
    char* position = UpdateWritePtr(limit, true);
    while (length != 0)
    {
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(limit - position), length);
        std::memcpy(position, text, count);
        position += count;
        text += count;
        length -= count;
        if (position == limit)
        {
            limit = position;
            // needMore is false once everything is copied, so a text that exactly fills a block
            // starts no empty block.
            position = UpdateWritePtr(limit, length != 0);
        }
    }
    UpdateWritePtr(position, false);
    return *this;
}

namespace
{
StringBuilder& AppendConverted(StringBuilder& builder, const core::string& text)
{
    return text.empty() ? builder : builder.append(text.data(), text.size());
}
} // namespace

StringBuilder& StringBuilder::append(signed char value) { return AppendConverted(*this, IntToString(value)); }
StringBuilder& StringBuilder::append(short value) { return AppendConverted(*this, IntToString(value)); }
StringBuilder& StringBuilder::append(int value) { return AppendConverted(*this, IntToString(value)); }
StringBuilder& StringBuilder::append(long long value) { return AppendConverted(*this, Int64ToString(value)); }
StringBuilder& StringBuilder::append(unsigned char value)
{
    return AppendConverted(*this, UnsignedIntToString(value));
}
StringBuilder& StringBuilder::append(unsigned short value)
{
    return AppendConverted(*this, UnsignedIntToString(value));
}
StringBuilder& StringBuilder::append(unsigned int value)
{
    return AppendConverted(*this, UnsignedIntToString(value));
}
StringBuilder& StringBuilder::append(unsigned long long value)
{
    return AppendConverted(*this, UnsignedInt64ToString(value));
}
StringBuilder& StringBuilder::append(float value)
{
    return AppendConverted(*this, DoubleToString(static_cast<double>(value)));
}
StringBuilder& StringBuilder::append(double value) { return AppendConverted(*this, DoubleToString(value)); }

std::size_t StringBuilder::size() const
{
    return static_cast<std::size_t>(m_CompletedLength + (m_Blocks.empty() ? 0 : m_Blocks.back().used));
}

core::string StringBuilder::ToString() const
{
    core::string result(m_Blocks.get_memory_label());
    result.resize(size());
    char* out = result.data();
    for (const Block& block : m_Blocks)
    {
        std::memcpy(out, block.begin, static_cast<std::size_t>(block.used));
        out += block.used;
    }
    return result;
}
} // namespace core
