/*
 * Tests a ring that many writers fill and one reader drains. A writer reserves a record and gets a
 * handle, then copies the payload in one or more pieces, and its last copy publishes the record.
 * The reader asks for the next payload size and copies that payload out. The offsets the tests
 * expect follow a 4-byte header plus the payload rounded up to 4 bytes, so 10 bytes take 16, 20
 * take 24 and 23 take 28. Records publish in reservation order, and under concurrency they arrive
 * whole and in each writer's sequence.
 */
#include "runtime/threads/MultiWriterSingleReaderAtomicCircularBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Ring = MultiWriterSingleReaderAtomicCircularBuffer;

void Write(Ring& ring, const std::string& text)
{
    // An ASSERT inside a void helper ends only this helper, so a refused reservation skips the
    // copy while the calling test goes on.
    AtomicCircularBufferHandle h = ring.ReserveSpaceForData(static_cast<std::uint32_t>(text.size()));
    ASSERT_NE(h, nullptr);
    ring.CopyDataAndMakeAvailableForRead(h, text.data(), 0, static_cast<std::int32_t>(text.size()));
}

std::string Read(Ring& ring)
{
    std::vector<char> out(ring.GetNextPayloadSize() + 4);
    std::uint32_t length = ring.GetNextPayloadSize();
    if (!ring.ReadNextPayload(out.data(), static_cast<std::uint32_t>(out.size())))
        return "<none>";
    return std::string(out.data(), length);
}

TEST(MultiWriterSingleReaderAtomicCircularBuffer, ReservationsNeverFillTheRing)
{
    Ring ring(64);
    std::uint8_t* base = nullptr;
    const char payload[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    AtomicCircularBufferHandle h[3];
    for (int i = 0; i < 3; ++i)
    {
        h[i] = ring.ReserveSpaceForData(10);
        ASSERT_NE(h[i], nullptr);
        if (i == 0)
            base = h[0];
        // Each 10-byte payload takes 16 bytes, so the reservations sit at 0, 16 and 32.
        EXPECT_EQ(h[i] - base, 16 * i);
        ring.CopyDataAndMakeAvailableForRead(h[i], payload, 0, 10);
    }
    // A fourth record would bring the used bytes to 64, the whole ring, so it is refused although
    // 16 bytes remain.
    EXPECT_EQ(ring.ReserveSpaceForData(10), nullptr);

    char out[12];
    EXPECT_EQ(ring.GetNextPayloadSize(), 10u);
    ASSERT_TRUE(ring.ReadNextPayload(out, sizeof(out)));
    EXPECT_EQ(std::memcmp(out, payload, 10), 0);
    AtomicCircularBufferHandle fourth = ring.ReserveSpaceForData(10);
    ASSERT_NE(fourth, nullptr);
    // Reading the first record frees its 16 bytes, so the fourth record now fits at 48.
    EXPECT_EQ(fourth - base, 48);
}

TEST(MultiWriterSingleReaderAtomicCircularBuffer, RefusalsAndEmptyReads)
{
    Ring ring(64);
    char out[64];
    EXPECT_EQ(ring.GetNextPayloadSize(), 0u);
    EXPECT_FALSE(ring.ReadNextPayload(out, sizeof(out)));
    // Records that cannot fit even in an empty ring.
    EXPECT_EQ(ring.ReserveSpaceForData(60), nullptr);
    EXPECT_EQ(ring.ReserveSpaceForData(1000), nullptr);
    // The expected refusal at the largest 32-bit size covers sizes where adding the header would
    // pass the 32-bit range.
    EXPECT_EQ(ring.ReserveSpaceForData(0xFFFFFFFFu), nullptr);

    // A destination too small for the payload leaves the record where it is.
    Write(ring, "hello world");
    EXPECT_FALSE(ring.ReadNextPayload(out, 5));
    EXPECT_EQ(Read(ring), "hello world");
    // A successful read consumes the record and leaves the ring empty again.
    EXPECT_EQ(ring.GetNextPayloadSize(), 0u);
}

TEST(MultiWriterSingleReaderAtomicCircularBuffer, WrappingRecordsReadBackWholeInOrder)
{
    Ring ring(64);
    Write(ring, std::string(20, 'a')); // 24 bytes at 0
    Write(ring, std::string(20, 'b')); // 24 bytes at 24
    EXPECT_EQ(Read(ring), std::string(20, 'a'));
    // 28 bytes from 48: the header fits before the end, the payload wraps to the start.
    Write(ring, "0123456789abcdefghijklm");
    EXPECT_EQ(Read(ring), std::string(20, 'b'));
    EXPECT_EQ(Read(ring), "0123456789abcdefghijklm");

    Write(ring, std::string(20, 'c')); // 12 to 36
    EXPECT_EQ(Read(ring), std::string(20, 'c'));
    // Payload written in two pieces from 40, the second crossing the end.
    AtomicCircularBufferHandle h = ring.ReserveSpaceForData(30);
    ASSERT_NE(h, nullptr);
    // CopyDataToBuffer fills part of the payload without publishing it; the final call at offset
    // 15 writes the rest and publishes the record.
    ring.CopyDataToBuffer(h, "ABCDEFGHIJKLMNO", 0, 15);
    ring.CopyDataAndMakeAvailableForRead(h, "PQRSTUVWXYZ1234", 15, 15);
    EXPECT_EQ(Read(ring), "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
}

TEST(MultiWriterSingleReaderAtomicCircularBuffer, RecordsPublishInReservationOrder)
{
    Ring ring(256);
    AtomicCircularBufferHandle a = ring.ReserveSpaceForData(1);
    AtomicCircularBufferHandle b = ring.ReserveSpaceForData(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::atomic<bool> bPublished{false};
    std::thread writerB(
        [&]
        {
            // B was reserved after A, so its publishing call is expected to block until A is
            // published.
            ring.CopyDataAndMakeAvailableForRead(b, "B", 0, 1);
            bPublished = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(bPublished.load());
    // Neither record is readable while A is unpublished, even though B's bytes are already being
    // copied.
    EXPECT_EQ(ring.GetNextPayloadSize(), 0u);
    ring.CopyDataAndMakeAvailableForRead(a, "A", 0, 1);
    writerB.join();
    EXPECT_EQ(Read(ring), "A");
    EXPECT_EQ(Read(ring), "B");
}

// Many writers, one reader: every record arrives intact and each writer's records in order.
TEST(MultiWriterSingleReaderAtomicCircularBuffer, ManyWritersOneReader)
{
    Ring ring(4096);
    constexpr int kWriters = 6;
    constexpr int kPerWriter = 3000;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back(
            [&ring, w]
            {
                for (int i = 0; i < kPerWriter; ++i)
                {
                    std::uint8_t record[64];
                    // The payload length runs from 8 to 57 bytes, so the 64-byte buffers always
                    // fit it; for writer 2, record 3 it is 8 + 23 = 31.
                    const std::uint32_t length = 8 + static_cast<std::uint32_t>((i * 7 + w) % 50);
                    // The first 8 bytes carry the writer and its sequence number, so the reader
                    // can check order for each writer.
                    std::memcpy(record, &w, 4);
                    std::memcpy(record + 4, &i, 4);
                    for (std::uint32_t k = 8; k < length; ++k)
                        record[k] = static_cast<std::uint8_t>(w * 31 + i + k);
                    AtomicCircularBufferHandle h;
                    // A full ring refuses the reservation, so the writer yields and retries until
                    // the reader frees space.
                    while ((h = ring.ReserveSpaceForData(length)) == nullptr)
                        std::this_thread::yield();
                    // Two copies, the first one not publishing, exercise split writes under
                    // contention.
                    ring.CopyDataToBuffer(h, record, 0, 4);
                    ring.CopyDataAndMakeAvailableForRead(h, record + 4, 4, static_cast<std::int32_t>(length - 4));
                }
            });

    std::vector<int> next(kWriters, 0);
    int received = 0;
    bool intact = true;
    while (received < kWriters * kPerWriter)
    {
        std::uint8_t record[64];
        const std::uint32_t length = ring.GetNextPayloadSize();
        // A size of zero means nothing is published yet; the reader yields instead of blocking.
        if (length == 0 || !ring.ReadNextPayload(record, sizeof(record)))
        {
            std::this_thread::yield();
            continue;
        }
        int w, i;
        std::memcpy(&w, record, 4);
        std::memcpy(&i, record + 4, 4);
        // A record is good only if it comes from a known writer, is that writer's next sequence
        // number, has the length that writer computed for it and carries the expected filler.
        bool ok = w >= 0 && w < kWriters && i == next[w] && length == 8 + static_cast<std::uint32_t>((i * 7 + w) % 50);
        for (std::uint32_t k = 8; ok && k < length; ++k)
            ok = record[k] == static_cast<std::uint8_t>(w * 31 + i + k);
        // The expected sequence advances only on a good record, so a lost or reordered record also
        // fails later checks for that writer.
        if (ok)
            ++next[w];
        intact = intact && ok;
        ++received;
    }
    // Writers are joined only after the reader has taken every record, since until then they may
    // be retrying for ring space.
    for (auto& t : writers)
        t.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(received, kWriters * kPerWriter);
}
} // namespace
