#pragma once
// A record for SerializedFileWriter::AddRecord made from a structure with a Transfer of the
// stored fields (the stored form of an older layout): its tree is generated and its bytes
// streamed as the structure transfers itself under the root "Base".

#include "runtime/serialize/GenerateTypeTreeTransfer.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/serialize/TypeTree.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <cstdint>

template <class T>
class StoredRecord : public SerializedFileWriter::Record
{
public:
    explicit StoredRecord(std::int32_t persistentTypeID) : m_PersistentTypeID(persistentTypeID) {}

    std::int32_t GetPersistentTypeID() const override { return m_PersistentTypeID; }
    void GenerateTypeTree(TypeTree& tree) override
    {
        tree.Reset();
        GenerateTypeTreeTransfer generator(tree, kSerializedFileReferences, nullptr, 0);
        generator.Transfer(value, "Base");
    }
    void Write(dynamic_array<std::uint8_t>& bytes, TransferInstructionFlags flags) override
    {
        bytes.clear();
        MemoryCacheWriter cacher(bytes);
        StreamedBinaryWrite<false> writer;
        writer.Init(flags).InitWrite(cacher);
        writer.Transfer(value, "Base");
        (void)writer.GetCachedWriter().CompleteWriting();
    }

    T value;

private:
    std::int32_t m_PersistentTypeID;
};
