#pragma once
// Bit-packed vectors, the stored form of compressed meshes and of compressed animation
// curves: every item quantised to a fixed number of bits and packed into one little-endian
// bit stream (item k of b bits occupies stream bits k*b .. k*b+b-1; stream bit p is bit
// p mod 8 of byte p / 8). Floats are quantised over [m_Start, m_Start + m_Range], integers
// keep their low bits, rotations take 32 bits each (the largest component implied).
//
// Packing starts from an empty vector. Unpacking trusts the vector: readers of stored data
// test IsConsistent (and the item range they read) first. Plain values; any thread.

#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/serialize/SerializeTraits.h"

#include <cstdint>

struct PackedFloatVector
{
    std::uint32_t m_NumItems = 0;
    float m_Range = 0;
    float m_Start = 0;
    std::uint8_t m_BitSize = 0;
    dynamic_array<std::uint8_t> m_Data{kMemVertexData};

    // chunkCount chunks of itemsPerChunk consecutive floats, chunk c at c * chunkStride bytes
    // from data. With adjustBitSize the bit count grows by ceil(log2(range)) (bits per unit
    // of range); the count stored is kept within 1 to 24, and is 0 when every value is equal.
    void PackFloats(const float* data, int itemsPerChunk, int chunkStride, int chunkCount, int bitSize,
                    bool adjustBitSize);
    // Writes chunkCount chunks (-1: m_NumItems / itemsPerChunk) in the same arrangement from
    // item firstItem on.
    void UnpackFloats(float* data, int itemsPerChunk, int chunkStride, int firstItem = 0, int chunkCount = -1) const;
    // The data holds every item's bits and the bit count is at most 32.
    bool IsConsistent() const;

    static const char* GetTypeString() { return "PackedBitVector"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Range, "m_Range");
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }
};

struct PackedIntVector
{
    std::uint32_t m_NumItems = 0;
    std::uint8_t m_BitSize = 0;
    dynamic_array<std::uint8_t> m_Data{kMemVertexData};

    // The bit count is that of the largest value (0 when all are 0).
    void PackInts(const std::uint16_t* data, int count);
    void PackInts(const std::uint32_t* data, int count);
    // Items first .. first + count - 1, each cut to its low m_BitSize bits.
    void UnpackInts(std::uint32_t* out, std::uint32_t first, std::uint32_t count) const;
    void UnpackInts(std::uint16_t* out, std::uint32_t first, std::uint32_t count) const;
    bool IsConsistent() const;

    static const char* GetTypeString() { return "PackedBitVector"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }
};

struct PackedQuatVector
{
    std::uint32_t m_NumItems = 0;
    dynamic_array<std::uint8_t> m_Data{kMemVertexData};

    // Each rotation: a 3-bit header (index of the largest component, + 4 when negative),
    // then the other three components from x to w in 9 bits (the one after the largest) or
    // 10 bits, quantised over [-1, 1] by truncation.
    void PackQuats(const Quaternionf* data, int count);
    void UnpackQuats(Quaternionf* out) const;
    bool IsConsistent() const { return m_Data.size() / 4 >= m_NumItems; }

    static const char* GetTypeString() { return "PackedBitVector"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
    }
};

template <class T>
struct PackedVectorSerializeTraits : SerializeTraitsBase<T>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 8;
    static const char* GetTypeString(const T* = nullptr) { return T::GetTypeString(); }
    template <class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};
template <> struct SerializeTraits<PackedFloatVector> : PackedVectorSerializeTraits<PackedFloatVector> {};
template <> struct SerializeTraits<PackedIntVector> : PackedVectorSerializeTraits<PackedIntVector> {};
template <> struct SerializeTraits<PackedQuatVector> : PackedVectorSerializeTraits<PackedQuatVector> {};
