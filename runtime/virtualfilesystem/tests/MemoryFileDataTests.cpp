/*
 * Tests the stores that hold the contents of memory files. The block-list store allocates only the
 * blocks that writes touch and reads holes as zeros. The single-block store can borrow a caller's
 * buffer or take one over, and the ring buffer streams bytes between a writer thread and a reader
 * thread. Each store is created through Make and reference counted, so it is released rather than
 * deleted. A random test checks the first two stores against a byte vector, and the ring tests use
 * short sleeps to put one side into a wait.
 */
#include "runtime/virtualfilesystem/MultiBlocksMemoryFileData.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/virtualfilesystem/RingBufferMemoryFileData.h"
#include "runtime/virtualfilesystem/SingleBlockMemoryFileData.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Each byte is seed + 13·i cut to 8 bits, so seed 1 gives 1, 14, 27, and different seeds give
// different contents.
std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}

// Reads the whole content from position 0 and expects a full read.
std::vector<std::uint8_t> ReadAll(const MemoryFileData& data)
{
    std::vector<std::uint8_t> out(data.Size());
    EXPECT_EQ(data.Read(0, out.size(), out.data()), out.size());
    return out;
}

// Each store takes the allocation label first, then its own arguments.
template <typename T, typename... Args>
T* Make(Args&&... args)
{
    return PLX_NEW(T, kMemFile)(kMemFile, std::forward<Args>(args)...);
}

TEST(MultiBlocksMemoryFileData, WritesFarOutAllocateOnlyTheBlocksTheyTouch)
{
    // With 8192-byte blocks, position 20000 falls in block 2 (16384 to 24575), so that is the only
    // block allocated.
    MultiBlocksMemoryFileData* data = Make<MultiBlocksMemoryFileData>(8192);
    const std::vector<std::uint8_t> ten = Bytes(10, 1);
    EXPECT_EQ(data->Write(20000, 10, ten.data()), 10u);
    EXPECT_EQ(data->Size(), 20010u);
    EXPECT_EQ(data->GetAllocatedBlockCount(), 1u);
    EXPECT_TRUE(data->IsBlockAllocated(2));
    // The buffer is filled with 0xAA first, so it is clear that the read overwrote it with zeros.
    std::vector<std::uint8_t> front(16384, 0xAA);
    EXPECT_EQ(data->Read(0, front.size(), front.data()), front.size());
    EXPECT_EQ(front, std::vector<std::uint8_t>(16384, 0)); // holes read as zeros
    std::vector<std::uint8_t> back(20);
    // 19995 + 20 runs past the size of 20010, so only 15 bytes come back: 5 zeros from the hole,
    // then the ten written bytes.
    EXPECT_EQ(data->Read(19995, 20, back.data()), 15u); // cut at the end
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 5), std::vector<std::uint8_t>(5, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 5, back.begin() + 15), ten);
    EXPECT_EQ(data->Read(20010, 1, back.data()), 0u);

    // A clone keeps the holes; shrinking to 0 keeps one entry and frees the rest.
    MemoryFileData* copy = data->Clone();
    // The clone also has just one allocated block, and it reads the same bytes.
    EXPECT_EQ(static_cast<MultiBlocksMemoryFileData*>(copy)->GetAllocatedBlockCount(), 1u);
    EXPECT_EQ(ReadAll(*copy), ReadAll(*data));
    copy->Release();
    // After shrinking to 0, one block entry is still kept and no block is allocated.
    data->SetLength(0);
    EXPECT_EQ(data->GetBlockEntryCount(), 1u);
    EXPECT_EQ(data->GetAllocatedBlockCount(), 0u);

    // Bytes cut off by a shrink read as zeros when the file grows again.
    data->Write(0, 10, ten.data());
    // Shrinking to 4 and growing back to 10 gives zeros in bytes 4 to 9, not the old content.
    data->SetLength(4);
    data->SetLength(10);
    std::vector<std::uint8_t> grown(10);
    data->Read(0, 10, grown.data());
    EXPECT_EQ(std::vector<std::uint8_t>(grown.begin() + 4, grown.end()), std::vector<std::uint8_t>(6, 0));
    data->Release();
}

// A position whose block list memory cannot hold is refused, logged, and leaves the file as
// it was, as a single block refuses a size it cannot allocate.
TEST(MultiBlocksMemoryFileData, WritesAndLengthsFarBeyondMemoryAreRefused)
{
    // 2^50; the logged sizes are that value plus the write's 10 bytes, and the value itself for
    // SetLength.
    const std::uint64_t far = std::uint64_t(1) << 50;
    const std::vector<std::uint8_t> ten = Bytes(10, 5);
    MultiBlocksMemoryFileData* data = Make<MultiBlocksMemoryFileData>(8192);
    ASSERT_EQ(data->Write(0, 10, ten.data()), 10u);
    EXPECT_LOG(kLogTypeError, "A memory file cannot grow to 1125899906842634 bytes");
    EXPECT_EQ(data->Write(far, 10, ten.data()), 0u);
    EXPECT_LOG(kLogTypeError, "A memory file cannot grow to 1125899906842624 bytes");
    data->SetLength(far);
    // After both refusals the size, the single block entry and the content are unchanged, and the
    // data can still be written.
    EXPECT_EQ(data->Size(), 10u);
    EXPECT_EQ(data->GetBlockEntryCount(), 1u);
    EXPECT_EQ(ReadAll(*data), ten);
    ASSERT_EQ(data->Write(10, 10, ten.data()), 10u);
    EXPECT_EQ(data->Size(), 20u);
    data->Release();
}

TEST(MultiBlocksMemoryFileData, LockGivesTheFirstBlockOrAWholeCopy)
{
    MultiBlocksMemoryFileData* data = Make<MultiBlocksMemoryFileData>(64);
    // A non-null value placed in the pointer shows that Lock overwrites it with null when the data
    // is empty.
    void* bytes = reinterpret_cast<void*>(1);
    EXPECT_TRUE(data->Lock(bytes));
    EXPECT_EQ(bytes, nullptr);
    data->Unlock(bytes);
    const std::vector<std::uint8_t> content = Bytes(200, 3);
    data->Write(0, 40, content.data());
    // 40 bytes fit in the first 64-byte block, so Lock hands out that block itself.
    ASSERT_TRUE(data->Lock(bytes));
    void* first = bytes;
    EXPECT_EQ(0, std::memcmp(bytes, content.data(), 40));
    data->Unlock(bytes);
    // 200 bytes span four 64-byte blocks, so Lock returns a contiguous copy at a different
    // address.
    data->Write(0, 200, content.data());
    ASSERT_TRUE(data->Lock(bytes));
    EXPECT_NE(bytes, first);
    EXPECT_EQ(0, std::memcmp(bytes, content.data(), 200));
    data->Unlock(bytes);
    data->Release();
}

// Random writes, reads and length changes against a byte vector.
TEST(MemoryFileData, RandomOperationsMatchAByteVector)
{
    // A fixed seed makes every run perform the same operations.
    std::mt19937 random(77);
    for (int kind = 0; kind < 2; ++kind)
    {
        // The block list uses 100-byte blocks so that writes cross block edges; the single-block
        // store starts without a caller's buffer.
        MemoryFileData* data = kind == 0 ? static_cast<MemoryFileData*>(Make<MultiBlocksMemoryFileData>(100))
                                         : Make<SingleBlockMemoryFileData>(nullptr, 16, false);
        std::vector<std::uint8_t> reference;
        for (int step = 0; step < 3000; ++step)
        {
            // Positions go up to 1499 and sizes up to 299, so writes reach 1798 and land in holes
            // beyond the end.
            const std::uint64_t position = random() % 1500;
            const std::uint64_t size = random() % 300;
            // Half of the steps are writes, a quarter are reads, and a quarter are length changes.
            switch (random() % 4)
            {
            case 0:
            case 1:
            {
                const std::vector<std::uint8_t> bytes = Bytes(size, static_cast<std::uint8_t>(step));
                ASSERT_EQ(data->Write(position, size, bytes.data()), size);
                // A write of nothing lengthens neither kind's content.
                if (size == 0)
                    break;
                // A write past the end fills the gap with zeros in the reference, matching holes
                // that read as zeros.
                if (reference.size() < position + size)
                    reference.resize(position + size, 0);
                std::memcpy(reference.data() + position, bytes.data(), size);
                break;
            }
            case 2:
            {
                std::vector<std::uint8_t> out(size);
                // A read is cut at the end; for example, with a reference of 1000 bytes, position
                // 900 and size 300 give 100.
                const std::uint64_t expected = position >= reference.size() ? 0 : std::min<std::uint64_t>(size, reference.size() - position);
                ASSERT_EQ(data->Read(position, size, out.data()), expected);
                if (expected != 0)
                {
                    ASSERT_EQ(0, std::memcmp(out.data(), reference.data() + position, expected));
                }
                break;
            }
            default:
                data->SetLength(position);
                // The length change either truncates or pads with zeros, in the reference as in
                // the store.
                reference.resize(position, 0);
                break;
            }
            ASSERT_EQ(data->Size(), reference.size()) << step;
        }
        EXPECT_EQ(ReadAll(*data), reference);
        data->Release();
    }
}

TEST(SingleBlockMemoryFileData, BorrowedContentNeverGrowsUntilItsLengthChanges)
{
    std::vector<std::uint8_t> lender = Bytes(100, 9);
    SingleBlockMemoryFileData* data = Make<SingleBlockMemoryFileData>(lender.data(), 100, false);
    const std::vector<std::uint8_t> fifty(50, 0xEE);
    // A borrowed buffer cannot grow, so a 50-byte write at 80 is cut to the 20 bytes before 100.
    EXPECT_EQ(data->Write(80, 50, fifty.data()), 20u);
    EXPECT_EQ(lender[99], 0xEE); // written into the lender's memory
    EXPECT_EQ(data->Write(100, 1, fifty.data()), 0u);
    EXPECT_EQ(data->Size(), 100u);
    EXPECT_TRUE(data->IsBorrowed());

    // Changing the length moves the content into the store's own memory, after which the lender's
    // buffer is no longer used.
    data->SetLength(200);
    EXPECT_FALSE(data->IsBorrowed());
    EXPECT_EQ(data->Size(), 200u);
    EXPECT_EQ(data->Write(150, 50, fifty.data()), 50u);
    lender[0] = 0; // no longer seen
    std::uint8_t first = 0;
    data->Read(0, 1, &first);
    // The first byte is still 9, the seed's first byte, because the copy was made before the
    // lender changed.
    EXPECT_EQ(first, 9);
    data->Release();

    // Handed-over memory is freed with the data.
    void* owned = PLX_MALLOC(kMemFile, 32);
    std::memset(owned, 7, 32);
    // Passing true hands the allocation over, so the store frees it when it is released.
    data = Make<SingleBlockMemoryFileData>(owned, 32, true);
    EXPECT_FALSE(data->IsBorrowed());
    // The clone holds its own bytes and outlives the original.
    MemoryFileData* clone = data->Clone();
    data->Release();
    EXPECT_EQ(ReadAll(*clone), std::vector<std::uint8_t>(32, 7));
    clone->Release();
}

TEST(MemoryFileData, TheLastReferenceDestroysTheData)
{
    MultiBlocksMemoryFileData* data = Make<MultiBlocksMemoryFileData>(8192);
    data->AddRef();
    EXPECT_EQ(data->GetRefCount(), 2);
    MemoryFileData* held = data;
    // Drops one reference and sets the caller's pointer to null, while the data itself lives on
    // with a count of 1.
    ReleaseMemoryFileData(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(data->GetRefCount(), 1);
    data->Release();
}

// ---- Ring buffer --------------------------------------------------------------------------

TEST(RingBufferMemoryFileData, ABoundedBufferHoldsTheWriterUntilTheReaderGivesBlocksBack)
{
    RingBufferMemoryFileData* ring = Make<RingBufferMemoryFileData>();
    // Not growable, so this ring stops at four blocks, as the later checks show.
    ring->SetGrowable(false);
    const std::uint64_t block = RingBufferMemoryFileData::kDefaultBlockSize;
    const std::vector<std::uint8_t> content = Bytes(block * 5 + 100, 5);
    std::atomic<std::uint64_t> written{0};
    std::thread writer([&] {
        // Both writes pass position 0, yet the second one carries on the stream after the first
        // four blocks.
        written = ring->Write(0, block * 4, content.data());
        written += ring->Write(0, content.size() - block * 4, content.data() + block * 4);
        // Marks the end of the stream, so readers stop waiting for more bytes.
        ring->NotifyWriteDone();
    });
    // The writer fills all four blocks and waits for a fifth.
    while (ring->Size() < block * 4)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ring->GetAllocatedBlocksCount(), 4u);
    EXPECT_EQ(ring->Size(), block * 4);

    std::vector<std::uint8_t> out(content.size());
    // A read does not consume, so the same block can be read twice until ConsumeReadBytes gives it
    // back.
    EXPECT_EQ(ring->Read(0, block, out.data()), block);
    EXPECT_EQ(ring->Read(0, block, out.data()), block); // read again: nothing consumed yet
    ring->ConsumeReadBytes(block);
    EXPECT_EQ(ring->Read(0, 10, out.data()), 0u); // given back
    // The reader waits for the rest, including the partly filled last block, giving each
    // block back once read so that the writer can go on.
    for (std::uint64_t position = block; position < content.size();)
    {
        const std::uint64_t count = std::min<std::uint64_t>(block, content.size() - position);
        ASSERT_EQ(ring->Read(position, count, out.data() + position), count);
        position += count;
        // ConsumeReadBytes takes the total number of bytes read so far; for example, 2·block after
        // the second block.
        ring->ConsumeReadBytes(position);
    }
    writer.join();
    EXPECT_EQ(written.load(), content.size());
    EXPECT_EQ(0, std::memcmp(out.data() + block, content.data() + block, content.size() - block));
    // The writer reused the four freed blocks rather than allocating new ones.
    EXPECT_EQ(ring->GetAllocatedBlocksCount(), 4u);
    EXPECT_EQ(ring->Size(), content.size());
    ring->Release();
}

TEST(RingBufferMemoryFileData, ReadersWaitForDataOnlyWhileTheStreamGoesOn)
{
    RingBufferMemoryFileData* ring = Make<RingBufferMemoryFileData>();
    // With 50-byte blocks, the 60 bytes written fill one block and start a second.
    ring->SetBlockSize(50);
    const std::vector<std::uint8_t> content = Bytes(200, 1);
    ring->Write(0, 60, content.data());
    ring->SetBlockSize(1000); // too late: blocks exist
    EXPECT_EQ(ring->Size(), 50u); // the unfinished block does not count yet
    std::vector<std::uint8_t> out(100);

    // Without blocking, a read returns at once with the 50 bytes of finished blocks.
    ring->SetBlocking(false);
    EXPECT_EQ(ring->Read(0, 100, out.data()), 50u);
    // The 40 bytes complete the second block, bringing the readable total to 100.
    EXPECT_EQ(ring->Write(0, 40, content.data() + 60), 40u); // growable: never short
    EXPECT_EQ(ring->Read(0, 100, out.data()), 100u);

    // The writer adds 20 bytes after 30 ms and then ends the stream, which makes the partial last
    // block readable: 120 bytes in all.
    ring->SetBlocking(true);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ring->Write(0, 20, content.data() + 100);
        ring->NotifyWriteDone();
    });
    std::vector<std::uint8_t> more(200);
    // Waits for the writer, then gets the finished stream's last bytes; asking beyond the
    // end of a finished stream returns at once instead of waiting for ever.
    EXPECT_EQ(ring->Read(0, 200, more.data()), 120u);
    writer.join();
    EXPECT_EQ(ring->Size(), 120u);
    EXPECT_EQ(0, std::memcmp(more.data(), content.data(), 120));
    EXPECT_EQ(ring->Write(0, 1, content.data()), 0u); // after the end nothing is written
    void* bytes = nullptr;
    // A ring buffer can neither be locked into one pointer nor cloned.
    EXPECT_FALSE(ring->Lock(bytes));
    EXPECT_EQ(ring->Clone(), nullptr);
    ring->Release();
}

TEST(RingBufferMemoryFileData, SwitchingBlockingOffReleasesAWaitingWriter)
{
    RingBufferMemoryFileData* ring = Make<RingBufferMemoryFileData>();
    ring->SetGrowable(false);
    // Four 16-byte blocks hold 64 bytes, so the 100-byte write blocks after 64.
    ring->SetBlockSize(16);
    const std::vector<std::uint8_t> content = Bytes(100, 2);
    std::atomic<std::uint64_t> written{0};
    std::thread writer([&] { written = ring->Write(0, 100, content.data()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Turning blocking off lets the waiting write return short instead of waiting for a fifth
    // block.
    ring->SetBlocking(false);
    writer.join();
    EXPECT_EQ(written.load(), 64u); // four blocks, no fifth to be had
    ring->Release();
}
} // namespace
