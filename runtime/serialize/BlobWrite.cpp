/*
 * Lays out the blob one block at a time: Push appends a zeroed, aligned block for each structure
 * or array and pushes its context, and each field is written at the innermost context's offset.
 * TransferPtrImpl writes an offset pointer and arranges for the pointee's block to open at the
 * output's end. Push and Pop must stay balanced, since every write lands in the innermost block.
 * When enabled, ReduceCopyImpl folds a freshly written pointee into an identical earlier stretch
 * of the output.
 */
#include "runtime/serialize/BlobWrite.h"

#include "runtime/logging/LogAssert.h"

namespace
{
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment)
{
    // Alignment must be a power of two: AlignUp(13, 8) is 20 & ~7 = 16.
    return (value + alignment - 1) & ~(alignment - 1);
}

// The running player and the 64-bit desktop targets use 8-byte pointers.
bool UsesEightBytePointers(BuildTargetPlatform target)
{
    return target == 19 || target == 24 || target == 25 || target == kBuildNoTargetPlatform;
}
} // namespace

BlobWrite::BlobWrite(container_type& output, TransferInstructionFlags flags, BuildTargetPlatform target)
    : m_Output(output), m_TargetPlatform(target), m_OpensBlock(true), m_ReduceCopy(false),
      m_Use64Ptr(UsesEightBytePointers(target)), m_SwapEndianess((flags & kSwapByteOrder) != 0),
      m_Context(kMemTempAlloc)
{
    m_Flags = flags;
    m_MemLabel = MemLabelId{0};
}

void BlobWrite::Push(std::size_t size, const void* source, std::size_t alignment)
{
    const std::uint64_t start = AlignUp(m_Output.size(), alignment);
    m_Context.push_back(TypeContext{start, 0, static_cast<const std::uint8_t*>(source), size});
    const std::size_t previous = m_Output.size();
    const std::size_t needed = static_cast<std::size_t>(start + size);
    if (needed > m_Output.capacity())
        m_Output.reserve(needed);
    m_Output.resize_uninitialized(needed);
    // Zeroing from the old end covers the alignment padding and any field of the block that is
    // never written.
    std::memset(m_Output.data() + previous, 0, needed - previous);
    // Fields transferred next are written into this block instead of opening blocks of their own.
    m_OpensBlock = false;
}

void BlobWrite::Pop()
{
    m_Context.pop_back();
}

void BlobWrite::AlignOffset(std::size_t alignment)
{
    TypeContext& context = m_Context.back();
    // Aligns the absolute position in the output, not the offset inside the block: with block
    // start 4, offset 3 and alignment 8, AlignUp(7, 8) = 8, so the offset becomes 4.
    context.m_Offset = AlignUp(context.m_DataOffset + context.m_Offset, alignment) - context.m_DataOffset;
}

void BlobWrite::WritePointerValue(std::uint64_t position, std::int64_t value)
{
    if (m_Use64Ptr)
    {
        SwapEndianBytesIf(value, m_SwapEndianess);
        std::memcpy(m_Output.data() + position, &value, 8);
    }
    else
    {
        std::int32_t narrow = static_cast<std::int32_t>(value);
        SwapEndianBytesIf(narrow, m_SwapEndianess);
        std::memcpy(m_Output.data() + position, &narrow, 4);
    }
}

void BlobWrite::TransferPtrImpl(bool valid, ReduceCopyData* data, std::size_t alignment)
{
    // A valid pointer makes the next Transfer open the pointee's block. target uses the same
    // alignment that Push will use, so it is exactly where that block starts. For a pointer at 16
    // and a target of 48, the stored value is 32.
    m_OpensBlock = valid;
    TypeContext& context = m_Context.back();
    const std::uint64_t location = context.m_DataOffset + context.m_Offset;
    const std::uint64_t target = AlignUp(m_Output.size(), alignment);
    WritePointerValue(location, valid ? static_cast<std::int64_t>(target - location) : 0);
    if (data != nullptr)
    {
        if (valid)
            *data = ReduceCopyData{location, target, m_Output.size()};
        else
            *data = ReduceCopyData();
    }
    context.m_Offset += m_Use64Ptr ? 8 : 4;
}

void BlobWrite::ReduceCopyImpl(const ReduceCopyData& data, std::size_t alignment)
{
    if (!m_ReduceCopy || data.blobDataStart == ReduceCopyData::kNone || data.blobDataStart == 0)
        return;
    const std::uint64_t length = m_Output.size() - data.blobDataStart;
    const std::uint8_t* pointee = m_Output.data() + data.blobDataStart;
    // Tries each aligned offset where the whole pointee fits before its own start. On the first
    // identical match, the pointer is redirected there and the output is cut back to its length
    // before the pointee, which drops the pointee and its padding.
    for (std::uint64_t offset = 0; offset < data.blobDataStart; offset += alignment)
    {
        if (offset + length <= data.blobDataStart && std::memcmp(m_Output.data() + offset, pointee, length) == 0)
        {
            WritePointerValue(data.ptrPosition,
                              static_cast<std::int64_t>(offset) - static_cast<std::int64_t>(data.ptrPosition));
            m_Output.resize_uninitialized(static_cast<std::size_t>(data.lengthBefore));
            return;
        }
    }
}
