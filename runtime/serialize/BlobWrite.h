#pragma once
// Lays a live structure graph out as one relocatable blob: every structure, array and
// pointee one after another in one byte array, each pointer rewritten as an offset pointer
// (the target's offset in the blob minus the pointer field's own offset, 0 for none) of
// the target's pointer width and byte order. One pass: a structure knows its size in the
// target layout, and pointees are appended behind the structure that points to them.
//
// A structure used with the writer gives its target-layout size and alignment through
// GetBlobSize(bool use64BitPointers) and kBlobAlignment when they differ from the native
// ones; its Transfer visits basic values, nested structures, offset pointers
// (TransferOffsetPointer) and arrays behind offset pointers (TransferOffsetPointerArray).

#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/SerializeTraits.h"
#include "runtime/serialize/SwapEndianBytes.h"
#include "runtime/serialize/TransferBackEndBase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Size and alignment of a value in a blob of the given pointer width.
template <class T>
constexpr std::size_t BlobAlignmentOf()
{
    if constexpr (requires { T::kBlobAlignment; })
        return T::kBlobAlignment;
    else
        return alignof(T);
}
template <class T>
std::size_t BlobSizeOf(bool use64BitPointers)
{
    if constexpr (requires { T::GetBlobSize(true); })
        return T::GetBlobSize(use64BitPointers);
    else
        return sizeof(T);
}

class BlobWrite : public TransferBackEndBase
{
public:
    typedef dynamic_array<std::uint8_t, 16> container_type;

    struct TypeContext
    {
        std::uint64_t m_DataOffset; // the block's start in the output
        std::uint64_t m_Offset;     // where the next field goes inside the block
        const std::uint8_t* m_Root; // the live structure the block copies
        std::uint64_t m_Size;       // the block's size in the target layout
    };

    // What is known of a pointer just written: its place, where its pointee's block begins
    // and the output's length before the pointee; all kNone for a pointer to nothing.
    struct ReduceCopyData
    {
        static constexpr std::uint64_t kNone = 0xFFFFF;
        std::uint64_t ptrPosition = kNone;
        std::uint64_t blobDataStart = kNone;
        std::uint64_t lengthBefore = kNone;
    };

    BlobWrite(container_type& output, TransferInstructionFlags flags, BuildTargetPlatform target);
    BlobWrite(const BlobWrite&) = delete;
    BlobWrite& operator=(const BlobWrite&) = delete;

    bool Is64BitPointers() const { return m_Use64Ptr; }
    // Writers of this program leave it off: pointees are never shared.
    void SetReduceCopy(bool reduce) { m_ReduceCopy = reduce; }
    bool HasOffsetPtrWithDebugPtr() const { return false; }
    void ValidateSerializedLayout(const void*, const char*) {}

    // Opens a block of size bytes at the output's end, aligned.
    void Push(std::size_t size, const void* source, std::size_t alignment);
    void Pop();
    // Writes one offset pointer in the current block; the next value transferred opens the
    // pointee's block when valid.
    void TransferPtrImpl(bool valid, ReduceCopyData* data, std::size_t alignment);
    void ReduceCopyImpl(const ReduceCopyData& data, std::size_t alignment);

    template <class T>
    void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        const bool opensBlock = m_OpensBlock;
        constexpr std::size_t kAlignment = BlobAlignmentOf<T>();
        if (opensBlock)
            Push(BlobSizeOf<T>(m_Use64Ptr), &data, kAlignment);
        AlignOffset(kAlignment);
        if constexpr (SerializeTraits<T>::kIsBasicType)
            WriteBasic(data);
        else
            data.Transfer(*this);
        if (opensBlock)
            Pop();
    }
    template <class T>
    void TransferBase(T& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, Plenx::CommonString::gLiteral_Base, metaFlags);
    }
    template <class T>
    void TransferBasicData(T& data)
    {
        WriteBasic(data);
    }

    // An offset pointer to target (null for none), then its pointee in a block of its own.
    template <class U>
    void TransferOffsetPointer(U* target, const char* name)
    {
        ReduceCopyData data;
        AlignOffset(PointerAlignment());
        TransferPtrImpl(target != nullptr, &data, BlobAlignmentOf<U>());
        if (target != nullptr)
            Transfer(*target, Plenx::CommonString::gLiteral_data);
        ReduceCopyImpl(data, BlobAlignmentOf<U>());
    }
    // An offset pointer to count elements, which follow in one block of their own.
    template <class U>
    void TransferOffsetPointerArray(U* elements, std::uint32_t count, const char* name)
    {
        ReduceCopyData data;
        AlignOffset(PointerAlignment());
        TransferPtrImpl(count != 0, &data, BlobAlignmentOf<U>());
        if (count != 0)
        {
            Push(count * BlobSizeOf<U>(m_Use64Ptr), elements, BlobAlignmentOf<U>());
            for (std::uint32_t i = 0; i < count; ++i)
                Transfer(elements[i], Plenx::CommonString::gLiteral_data);
            Pop();
        }
        ReduceCopyImpl(data, BlobAlignmentOf<U>());
    }

    // Offset pointers and the structures holding them align to 8 on every target.
    static constexpr std::size_t PointerAlignment() { return 8; }

private:
    void AlignOffset(std::size_t alignment);
    template <class T>
    void WriteBasic(T value)
    {
        SwapEndianBytesIf(value, m_SwapEndianess);
        TypeContext& context = m_Context.back();
        std::memcpy(m_Output.data() + context.m_DataOffset + context.m_Offset, &value, sizeof(T));
        context.m_Offset += sizeof(T);
    }
    void WritePointerValue(std::uint64_t position, std::int64_t value);

    container_type& m_Output;
    BuildTargetPlatform m_TargetPlatform;
    bool m_OpensBlock;
    bool m_ReduceCopy;
    bool m_Use64Ptr;
    bool m_SwapEndianess;
    dynamic_array<TypeContext> m_Context;
};
