#pragma once
// Round trips through the streamed back ends for the serialization tests.

#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace serializetest
{
// One field "value" of any type, then an int "after" that shows the reader stays in step.
template <class T>
struct Holder
{
    T value{};
    int after = 0x51525354;
    static const char* GetTypeString() { return "Holder"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value, "value");
        transfer.Transfer(after, "after");
    }
};

// A bool, then an int, then an alignment: the padding a stored layout must account for.
struct BoolIntAligned
{
    bool flag = false;
    int value = 0;
    static const char* GetTypeString() { return "BoolIntAligned"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(flag, "flag");
        transfer.Transfer(value, "value");
        transfer.Align();
    }
};

// The streamed bytes of a value, as its field "Base" would be transferred.
template <class T>
std::vector<std::uint8_t> WriteStreamed(T& value, TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
    dynamic_array<std::uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(flags).InitWrite(cacher);
        writer.Transfer(value, "Base");
        EXPECT_TRUE(writer.GetCachedWriter().CompleteWriting());
    }
    return std::vector<std::uint8_t>(buffer.begin(), buffer.end());
}

// Reads the value from the bytes; returns the end position of the read (the number of
// bytes consumed), and whether the reader found the data out of bounds.
template <class T>
std::size_t ReadStreamed(T& value, const std::vector<std::uint8_t>& bytes, bool* outOfBounds = nullptr,
                         TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    MemoryCacheReader cacher(buffer);
    StreamedBinaryRead<false> reader;
    reader.Init(flags).InitRead(cacher, 0, buffer.size());
    reader.Transfer(value, "Base");
    if (outOfBounds != nullptr)
        *outOfBounds = reader.GetCachedReader().OutOfBoundsRead();
    return reader.GetCachedReader().End();
}

inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Little-endian bytes of a 32-bit value.
inline void Append32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
} // namespace serializetest

#include "runtime/serialize/SafeBinaryRead.h"

namespace serializetest
{
// Reads the value with the safe reader from data stored under the tree; returns whether
// the reader found the data out of bounds.
template <class T>
bool ReadSafe(T& value, const TypeTree& storedTree, const std::vector<std::uint8_t>& bytes,
              TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    MemoryCacheReader cacher(buffer);
    SafeBinaryRead reader;
    reader.Init(storedTree.Root(), 0, static_cast<long long>(buffer.size()), flags).InitRead(cacher, 0, buffer.size());
    reader.Transfer(value, "Base");
    const bool outOfBounds = reader.GetCachedReader().OutOfBoundsRead();
    reader.GetCachedReader().End();
    return outOfBounds;
}
} // namespace serializetest

#include "runtime/serialize/tests/TypeTreeWriters.h"

namespace serializetest
{
// Reads an engine object with the safe reader from a stored form of it (a structure that
// transfers the stored fields), as a serialized file with type trees holds it; returns
// whether the reader found the data out of bounds.
template <class Target, class Stored>
bool ReadSafeFromStoredForm(Target& target, Stored& stored, TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
    const TypeTree tree = GenerateTree(stored);
    const std::vector<std::uint8_t> bytes = WriteStreamed(stored);
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    MemoryCacheReader cacher(buffer);
    SafeBinaryRead reader;
    reader.Init(tree.Root(), 0, static_cast<long long>(buffer.size()), flags).InitRead(cacher, 0, buffer.size());
    target.VirtualRedirectTransfer(reader);
    const bool outOfBounds = reader.GetCachedReader().OutOfBoundsRead();
    reader.GetCachedReader().End();
    return outOfBounds;
}

// An engine object's own streamed bytes.
template <class Target>
std::vector<std::uint8_t> WriteStreamedObject(Target& target, TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
    dynamic_array<std::uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(flags).InitWrite(cacher);
        target.VirtualRedirectTransfer(writer);
        EXPECT_TRUE(writer.GetCachedWriter().CompleteWriting());
    }
    return std::vector<std::uint8_t>(buffer.begin(), buffer.end());
}
} // namespace serializetest
