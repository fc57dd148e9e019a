#pragma once
// The state records that the cluster master sends each frame, written and read back as
// the cluster-rendering transfer does: the unswapped streamed writer and reader.

#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace plenxtest
{
template <class Manager> dynamic_array<std::uint8_t> WriteStateRecord(Manager& manager)
{
    dynamic_array<std::uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
        manager.VirtualTransferState(writer);
        EXPECT_TRUE(writer.GetCachedWriter().CompleteWriting());
    }
    return buffer;
}

template <class Manager> void ReadStateRecord(Manager& manager, const dynamic_array<std::uint8_t>& bytes)
{
    dynamic_array<std::uint8_t> copy(bytes);
    MemoryCacheReader cacher(copy);
    StreamedBinaryRead<false> reader;
    reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 0, copy.size());
    manager.VirtualTransferState(reader);
    reader.GetCachedReader().End();
}
} // namespace plenxtest
