/*
 * Tests ThreadedStreamBuffer, a byte stream where a writer reserves space, writes and commits, and
 * a reader reserves the same sizes and alignments, reads and releases. Both sides must therefore
 * choose identical offsets, including skipping a tail too short for a value. In threaded mode the
 * stream is a fixed ring shared by two threads: a full ring puts the writer to sleep and an empty
 * one the reader, and wait callbacks report both. In growable mode it is a recording that grows
 * and can be replayed through a read-only stream over its bytes. Streaming calls carry blocks
 * larger than the ring in pieces, and ThreadedBlockAllocatingBuffer appends blocks so its writer
 * never waits.
 */
#include "runtime/threads/ThreadedStreamBuffer.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/threads/ThreadedBlockAllocatingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Waits (bounded) until the flag is set; false on time-out.
bool WaitFor(const std::atomic<bool>& flag)
{
    // Ten seconds bound the wait, so a thread that never gets there fails the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TEST(ThreadedStreamBuffer, BothSidesSkipTheSameTailWhenAValueDoesNotFitBeforeTheEnd)
{
    struct Case
    {
        std::uint32_t first;
        std::uint32_t second;
        std::uint32_t alignment;
        std::uint32_t expectedSecondOffset;
    };
    // Each case first writes and releases the first value, so the ring is empty and both cursors
    // stand at offset first when the second value comes.
    const Case cases[] = {
        {60, 4, 4, 60},  // ends exactly at the ring's end: fits
        {60, 8, 4, 0},   // four bytes more: both sides wrap to offset 0
        {40, 28, 4, 0},  // skips a 24-byte tail
        {52, 8, 16, 0},  // alignment moves the value past the end
        {36, 8, 16, 48}, // alignment within the ring
    };
    for (const Case& c : cases)
    {
        ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 64);
        EXPECT_EQ(0u, stream.ReserveWrite(c.first));
        stream.CommitWrite();
        EXPECT_EQ(0u, stream.ReserveRead(c.first));
        stream.ReleaseRead();

        const std::uint32_t writeOffset = stream.ReserveWrite(c.second, c.alignment);
        std::memset(stream.GetWriteData(writeOffset), 0x5A, c.second);
        stream.CommitWrite();
        const std::uint32_t readOffset = stream.ReserveRead(c.second, c.alignment);
        // For example, 36 aligned up to 16 is 48 and 48 + 8 fits in 64, while 52 aligned up is 64,
        // which leaves no room before the end.
        EXPECT_EQ(c.expectedSecondOffset, writeOffset) << c.first << "+" << c.second;
        // The reader is given only the size and alignment, so it must make the same wrap decision
        // to land on the writer's bytes.
        EXPECT_EQ(writeOffset, readOffset) << c.first << "+" << c.second;
        // The last written byte confirms the reader sees the whole value at that offset.
        EXPECT_EQ(0x5A, static_cast<const unsigned char*>(stream.GetReadData(readOffset))[c.second - 1]);
        stream.ReleaseRead();
        EXPECT_FALSE(stream.HasDataToRead());
    }
}

TEST(ThreadedStreamBuffer, HasDataToReadFollowsCommitsAndReleases)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 256);
    EXPECT_FALSE(stream.HasDataToRead());
    stream.WriteValueType<std::uint64_t>(7);
    EXPECT_FALSE(stream.HasDataToRead()); // reserved, not committed
    stream.CommitWrite();
    EXPECT_TRUE(stream.HasDataToRead());
    EXPECT_EQ(7u, stream.ReadValueType<std::uint64_t>());
    stream.ReleaseRead();
    EXPECT_FALSE(stream.HasDataToRead());
    // The test expects the largest single value to be half the ring, 128 of 256 bytes.
    EXPECT_EQ(128u, stream.GetMaxNonStreamSize());
    EXPECT_EQ(256u, stream.GetCurrentSize());
}

// Exposes the size of the writer's buffer.
class InspectableStream : public ThreadedStreamBuffer
{
public:
    using ThreadedStreamBuffer::ThreadedStreamBuffer;
    // m_Writer.size is the size of the writer's current buffer, read here to follow its growth.
    std::uint32_t WriterBufferSize() const { return m_Writer.size; }
};

TEST(ThreadedStreamBuffer, GrowableBufferGrowsToTheLargestOfEndMinimumAndTwice)
{
    InspectableStream recording(ThreadedStreamBuffer::kModeGrowable, 0);
    const struct
    {
        std::uint32_t end;
        std::uint32_t size;
    } steps[] = {{8, 4096}, {4096, 4096}, {5000, 8192}, {8192, 8192}, {28192, 28192}};
    std::uint8_t fill = 1;
    for (const auto& step : steps)
    {
        // Reserves just enough to move the end to step.end.
        const std::uint32_t offset = recording.ReserveWrite(step.end - recording.GetCurrentSize());
        // Each step fills its bytes with its own value, 1 to 5, so the checks below show which
        // step wrote a byte: byte 4999 lies in the third step's range from 4096 to 5000.
        std::memset(recording.GetWriteData(offset), fill++, step.end - offset);
        EXPECT_EQ(step.end, recording.GetCurrentSize());
        EXPECT_EQ(step.size, recording.WriterBufferSize()) << step.end;
        // After each growth the buffer is expected to start on a 64-byte boundary.
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(recording.GetBuffer()) % 64);
    }
    // Growth keeps what was recorded.
    const auto* bytes = static_cast<const std::uint8_t*>(recording.GetBuffer());
    EXPECT_EQ(1, bytes[0]);
    EXPECT_EQ(3, bytes[4999]);
    EXPECT_EQ(5, bytes[28191]);

    InspectableStream past(ThreadedStreamBuffer::kModeGrowable, 8192);
    past.ReserveWrite(20000);
    // 20000 exceeds twice the initial 8192, so the buffer grows to exactly the end.
    EXPECT_EQ(20000u, past.WriterBufferSize());
}

// A recording made in growable mode replays through a read-only stream over its bytes.
TEST(ThreadedStreamBuffer, GrowableRecordingReplaysThroughAReadOnlyStream)
{
    ThreadedStreamBuffer recording(ThreadedStreamBuffer::kModeGrowable, 0);
    std::vector<std::uint8_t> block(10000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7);
    for (int round = 0; round < 2; ++round)
    {
        // Resetting before each round makes the second round record over the same buffer from the
        // start.
        recording.ResetGrowable();
        recording.WriteValueType<std::uint32_t>(0xC0FFEE);
        recording.WriteValueType<double>(2.5);
        recording.WriteStreamingData(block.data(), static_cast<std::uint32_t>(block.size()), 16, 4096);
        recording.WriteValueType<std::uint8_t>(9);
        recording.CommitWrite();

        // Built over a pointer and a size, the stream is read-only and replays the recording in
        // the order it was written. The streaming read below passes the same alignment and size
        // arguments as the write.
        ThreadedStreamBuffer replay(recording.GetBuffer(), recording.GetCurrentSize());
        EXPECT_EQ(ThreadedStreamBuffer::kModeReadOnly, replay.GetMode());
        EXPECT_EQ(0xC0FFEEu, replay.ReadValueType<std::uint32_t>());
        EXPECT_EQ(2.5, replay.ReadValueType<double>());
        std::vector<std::uint8_t> out(block.size());
        replay.ReadStreamingData(out.data(), static_cast<std::uint32_t>(out.size()), 16, 4096);
        EXPECT_EQ(block, out);
        EXPECT_EQ(9, replay.ReadValueType<std::uint8_t>());
        EXPECT_FALSE(replay.HasDataToRead());
    }
}

TEST(ThreadedStreamBuffer, ReadingPastTheEndOfAReadOnlyStreamAssertsInsteadOfHanging)
{
    const std::uint32_t words[2] = {1, 2};
    ThreadedStreamBuffer replay(words, sizeof(words));
    EXPECT_EQ(1u, replay.ReadValueType<std::uint32_t>());
    EXPECT_EQ(2u, replay.ReadValueType<std::uint32_t>());
    EXPECT_LOG(kLogTypeAssert, "read past the end");
    // Both reads fall past the two words; the test expects an assert log rather than a wait for
    // data no writer will supply.
    replay.ReserveRead(0);
    replay.ReserveRead(4);
}

struct ChunkSource
{
    const std::vector<std::uint8_t>* bytes;
    std::size_t done;
};

// Copies up to capacity bytes from where the last call stopped and returns true while bytes
// remain, so false marks the final piece. Once everything is copied, a call writes 0 and returns
// false.
bool ProduceChunk(void* userData, void* destination, std::uint32_t capacity, std::uint32_t& written)
{
    auto* source = static_cast<ChunkSource*>(userData);
    const std::size_t left = source->bytes->size() - source->done;
    written = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, left));
    std::memcpy(destination, source->bytes->data() + source->done, written);
    source->done += written;
    return source->done < source->bytes->size();
}

// Appends each piece the reader hands over, rebuilding the block in order.
void ConsumeChunk(void* userData, const void* data, std::uint32_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(userData);
    out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
}

TEST(ThreadedStreamBuffer, BlocksLargerThanTheRingStreamThroughIt)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 1024);
    std::vector<std::uint8_t> block(10000);
    std::mt19937 random(5);
    for (auto& b : block)
        b = static_cast<std::uint8_t>(random());

    std::vector<std::uint8_t> copied(block.size());
    std::vector<std::uint8_t> produced;
    std::uint32_t producedTotal = 0;
    // The reader reads the two blocks in the writer's order with the same alignment and size
    // arguments. The 1024-byte ring cannot hold a 10000-byte block, so the writer can only finish
    // as the reader drains the ring.
    std::thread reader([&] {
        stream.ReadStreamingData(copied.data(), static_cast<std::uint32_t>(copied.size()), 4, 256);
        producedTotal = stream.ReadStreamingData(ConsumeChunk, &produced, 8, 300);
    });
    stream.WriteStreamingData(block.data(), static_cast<std::uint32_t>(block.size()), 4, 256);
    ChunkSource source{&block, 0};
    stream.WriteStreamingData(ProduceChunk, &source, 8, 300);
    reader.join();
    EXPECT_EQ(block, copied);
    EXPECT_EQ(block, produced);
    // The callback form returns the total number of bytes passed to the consumer.
    EXPECT_EQ(block.size(), producedTotal);
}

TEST(ThreadedStreamBuffer, AnEmptyProducedStreamEndsWithOneEmptyChunk)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 256);
    auto nothing = [](void*, void*, std::uint32_t, std::uint32_t& written) {
        written = 0;
        return false;
    };
    // A producer with nothing to give still yields one piece, of length zero, which ends the
    // stream.
    stream.WriteStreamingData(nothing, nullptr, 4, 64);
    int calls = 0;
    auto count = [](void* userData, const void*, std::uint32_t length) {
        EXPECT_EQ(0u, length);
        ++*static_cast<int*>(userData);
    };
    EXPECT_EQ(0u, stream.ReadStreamingData(count, &calls, 4, 64));
    EXPECT_EQ(1, calls);
    EXPECT_FALSE(stream.HasDataToRead());
}

// The wait callbacks are lambdas without captures, so the state they report lives in these
// globals, which each test resets before use.
std::atomic<int> g_WriterWaits{0};
std::atomic<bool> g_WriterAsleep{false};
std::atomic<int> g_ReaderWaits{0};
std::atomic<bool> g_ReaderAsleep{false};

TEST(ThreadedStreamBuffer, AFullRingPutsTheWriterToSleepUntilTheReaderReleases)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 64);
    g_WriterWaits = 0;
    g_WriterAsleep = false;
    stream.SetWriterWaitCallback([](bool waiting) {
        g_WriterAsleep = waiting;
        if (waiting)
            ++g_WriterWaits;
    });
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint32_t i = 0; i < 16; ++i) // fills the ring
            stream.WriteValueType<std::uint32_t>(i);
        // Sixteen 4-byte values take all 64 bytes, and the commit hands them to the reader.
        stream.CommitWrite();
        stream.WriteValueType<std::uint32_t>(16); // no room until the reader releases
        stream.CommitWrite();
        done = true;
    });
    // The callback reports true once the writer starts waiting; done is still false because
    // nothing has been read yet.
    ASSERT_TRUE(WaitFor(g_WriterAsleep));
    EXPECT_FALSE(done.load());
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i, stream.ReadValueType<std::uint32_t>());
    // Releasing frees the 64 bytes and wakes the writer, after which the callback reports false.
    stream.ReleaseRead();
    writer.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(g_WriterAsleep.load());
    EXPECT_GE(g_WriterWaits.load(), 1);
    EXPECT_EQ(16u, stream.ReadValueType<std::uint32_t>());
}

TEST(ThreadedStreamBuffer, AnEmptyRingPutsTheReaderToSleepUntilTheWriterCommits)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 64);
    g_ReaderWaits = 0;
    g_ReaderAsleep = false;
    stream.SetReaderWaitCallback([](bool waiting) {
        g_ReaderAsleep = waiting;
        if (waiting)
            ++g_ReaderWaits;
    });
    std::uint32_t value = 0;
    std::thread reader([&] { value = stream.ReadValueType<std::uint32_t>(); });
    // The reader is asleep on the empty ring before anything is written.
    ASSERT_TRUE(WaitFor(g_ReaderAsleep));
    stream.WriteValueType<std::uint32_t>(99);
    stream.CommitWrite();
    reader.join();
    EXPECT_EQ(99u, value);
    EXPECT_FALSE(g_ReaderAsleep.load());
    EXPECT_GE(g_ReaderWaits.load(), 1);
}

// The reader's poll function runs while it spins and keeps it from sleeping while it works.
std::atomic<int> g_Polls{0};

// Records of random sizes and alignments, each filled from its sequence number, cross from
// one thread to the other; streamed blocks larger than the ring come in between. Each side
// commits or releases at random, but often enough that what it holds back and the next value
// fit in the ring together: neither side can go on with bytes the other never handed over.
template <typename Stream>
void RoundTripRandomRecords(Stream& stream, std::uint32_t maxValueSize, int records, std::uint32_t ringSize)
{
    // Each side holds back at most room bytes, so that what one side holds and what the other
    // needs next fit in the ring together. For a 4096-byte ring and 512-byte values, room is (4096
    // - 2 * 528) / 2 = 1520; for 160 and 64 it is 0, which forces a commit or release after every
    // record.
    const std::int64_t room = (static_cast<std::int64_t>(ringSize) - 2 * (maxValueSize + 16)) / 2;
    std::thread reader([&] {
        // Reader and writer seed the same generator and draw three numbers for each ordinary
        // record and two for each streamed one. Both therefore compute the same size and alignment
        // for every record.
        std::mt19937 random(1234);
        std::uint32_t unreleased = 0;
        for (int n = 0; n < records; ++n)
        {
            // Sizes run from 4 to maxValueSize, and alignments are 4, 8 or 16.
            const std::uint32_t size = 4 + random() % (maxValueSize - 3);
            const std::uint32_t alignment = 4u << (random() % 3);
            // Every 97th record, starting with the first, is instead a block of about five values'
            // size streamed through the ring, filled from n + i.
            if (n % 97 == 0)
            {
                std::vector<std::uint8_t> big(maxValueSize * 5 + n % 13);
                stream.ReadStreamingData(big.data(), static_cast<std::uint32_t>(big.size()), alignment, maxValueSize);
                for (std::size_t i = 0; i < big.size(); ++i)
                    if (big[i] != static_cast<std::uint8_t>(n + i))
                    {
                        ADD_FAILURE() << "block " << n << " byte " << i;
                        return;
                    }
                unreleased = 0; // streaming releases
                continue;
            }
            const std::uint32_t offset = stream.ReserveRead(size, alignment);
            if (offset % alignment != 0)
            {
                ADD_FAILURE() << "record " << n << " misaligned";
                return;
            }
            const auto* bytes = static_cast<const std::uint8_t*>(stream.GetReadData(offset));
            for (std::uint32_t i = 0; i < size; ++i)
                if (bytes[i] != static_cast<std::uint8_t>(n * 31 + i))
                {
                    ADD_FAILURE() << "record " << n << " byte " << i;
                    return;
                }
            // Size plus alignment bounds the bytes a record takes, padding included.
            unreleased += size + alignment;
            if (random() % 4 == 0 || static_cast<std::int64_t>(unreleased) > room)
            {
                stream.ReleaseRead();
                unreleased = 0;
            }
        }
        // The last release hands back whatever the reader still holds.
        stream.ReleaseRead();
    });

    std::mt19937 random(1234);
    std::uint32_t uncommitted = 0;
    for (int n = 0; n < records; ++n)
    {
        const std::uint32_t size = 4 + random() % (maxValueSize - 3);
        const std::uint32_t alignment = 4u << (random() % 3);
        if (n % 97 == 0)
        {
            uncommitted = 0; // streaming commits
            std::vector<std::uint8_t> big(maxValueSize * 5 + n % 13);
            for (std::size_t i = 0; i < big.size(); ++i)
                big[i] = static_cast<std::uint8_t>(n + i);
            stream.WriteStreamingData(big.data(), static_cast<std::uint32_t>(big.size()), alignment, maxValueSize);
            continue;
        }
        auto* bytes = static_cast<std::uint8_t*>(stream.GetWriteDataPointer(size, alignment));
        for (std::uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(n * 31 + i);
        uncommitted += size + alignment;
        if (random() % 3 == 0 || static_cast<std::int64_t>(uncommitted) > room)
        {
            stream.CommitWrite();
            uncommitted = 0;
        }
    }
    // The final commit hands over the last records, which the reader may be waiting for.
    stream.CommitWrite();
    reader.join();
    // Once the reader has been joined, every committed byte has been consumed.
    EXPECT_FALSE(stream.HasDataToRead());
}

TEST(ThreadedStreamBuffer, RandomRecordsRoundTripBetweenTwoThreads)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 4096);
    g_Polls = 0;
    stream.SetPollFunction([] {
        ++g_Polls;
        return false;
    });
    // Values up to a quarter of the largest single value keep the records small next to the ring.
    RoundTripRandomRecords(stream, stream.GetMaxNonStreamSize() / 4, 8000, 4096);

    // A ring barely larger than twice the largest value wraps on almost every record.
    ThreadedStreamBuffer tight(ThreadedStreamBuffer::kModeThreaded, 160);
    RoundTripRandomRecords(tight, 64, 3000, 160);
}

// Counts the blocks handed out and taken back, so the test can check that every block is released.
struct BlockCounters
{
    std::atomic<int> allocated{0};
    std::atomic<int> released{0};
};
BlockCounters g_Blocks;

void* AllocateTestBlock(std::uint32_t size)
{
    ++g_Blocks.allocated;
    return PLX_MALLOC(kMemUtility, size);
}

// The size is not needed to free the block.
void ReleaseTestBlock(void* block, std::uint32_t size)
{
    ++g_Blocks.released;
    PLX_FREE(kMemUtility, block);
}

TEST(ThreadedBlockAllocatingBuffer, TheWriterNeverWaitsAndTheReaderFollowsTheBlocks)
{
    g_Blocks.allocated = 0;
    g_Blocks.released = 0;
    {
        ThreadedBlockAllocatingBuffer stream;
        EXPECT_EQ(ThreadedStreamBuffer::kModeBlockAllocating, stream.GetMode());
        // Minimum block size 1024, with the test's allocate and release functions.
        stream.CreateBlockAllocating(1024, AllocateTestBlock, ReleaseTestBlock);
        // Any wait by the writer fails the test.
        stream.SetWriterWaitCallback([](bool) { ADD_FAILURE() << "the writer waited"; });

        // Far more than one block, written before any reading: the writer appends blocks.
        for (std::uint32_t i = 0; i < 1000; ++i)
            stream.WriteValueType<std::uint32_t>(i);
        std::vector<std::uint8_t> large(3000, 0xAB); // larger than the minimum block
        std::memcpy(stream.GetWriteDataPointer(3000), large.data(), large.size());
        stream.CommitWrite();
        // The test expects five blocks for 4000 bytes of values plus the 3000-byte value.
        EXPECT_EQ(5u, stream.GetBlockCount());
        for (std::uint32_t i = 0; i < 1000; ++i)
            ASSERT_EQ(i, stream.ReadValueType<std::uint32_t>());
        EXPECT_EQ(0, std::memcmp(stream.GetReadDataPointer(3000), large.data(), large.size()));
        stream.ReleaseRead();

        stream.ResetBlockAllocating();
        // The reset returns all five blocks through the release function.
        EXPECT_EQ(5, g_Blocks.released.load());
        EXPECT_EQ(0u, stream.GetBlockCount());
        // A ring size of 1 << 30 makes room so large that commits and releases happen only on the
        // random draws.
        RoundTripRandomRecords(stream, 256, 8000, 1u << 30);
    }
    EXPECT_GT(g_Blocks.allocated.load(), 5);
    // Leaving the scope is expected to release every block the stream still held, so allocations
    // and releases match.
    EXPECT_EQ(g_Blocks.allocated.load(), g_Blocks.released.load());
}
} // namespace
