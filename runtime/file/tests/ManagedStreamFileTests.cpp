/*
 * Tests ManagedStreamFile, which reads a script's managed stream through the runtime's stream
 * helpers. The stream here is FakeManagedStream, which serves 150 bytes whose values equal their
 * offsets and counts its reads, seeks and length queries. The tests check buffered chunk reads,
 * seeks that happen only when a read needs them, a length asked once, refused writes, logged
 * stream and helper failures, release of the strong handle on close, and opening through a
 * FileSystemEntry and FileAccessor. Install in SetUp and Remove in TearDown keep the helpers
 * pointed at the fake only while a test runs.
 */
#include "runtime/file/ManagedStreamFile.h"

#include "runtime/file/tests/FakeManagedStream.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
using filetest::FakeManagedStream;

FakeManagedStream& Stream()
{
    return FakeManagedStream::Get();
}

class ManagedStreamFileTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        FakeManagedStream::Install();
        // Byte i holds value i, so the first byte of any read shows the offset it came from.
        for (int i = 0; i < 150; ++i)
            Stream().bytes.push_back(static_cast<std::uint8_t>(i));
    }
    void TearDown() override
    {
        FakeManagedStream::Remove();
        RuntimeTest::TearDown();
    }

    // Each call takes a fresh strong handle on the object; after a close the tests expect the
    // object's strong-handle count to be back at 0.
    static ScriptingGCHandle Handle() { return FakeManagedStream::StrongHandle(); }
};

TEST_F(ManagedStreamFileTest, ReadsAreServedFromOneBufferedChunkWithoutSkippingIt)
{
    // With a buffer size of 0 the chunk requested from the stream is 32768 bytes, as the error in
    // the failure test shows, so all 150 bytes fit in one chunk.
    ManagedStreamFile file(&FakeManagedStream::Object(), Handle(), nullptr, 0);
    std::uint8_t out[100];
    std::uint64_t read = 0;
    EXPECT_TRUE(file.Read(100, out, &read));
    EXPECT_EQ(read, 100u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[99], 99);
    // The second read starts at 100, where only 50 of the 150 bytes remain; at the end a read
    // returns false with 0 bytes.
    EXPECT_TRUE(file.Read(100, out, &read));
    EXPECT_EQ(read, 50u);
    EXPECT_EQ(out[0], 100) << "the second read continues where the first ended";
    EXPECT_EQ(out[49], 149);
    EXPECT_FALSE(file.Read(100, out, &read));
    EXPECT_EQ(read, 0u);
}

TEST_F(ManagedStreamFileTest, SmallBuffersRefillInStepAndBackwardReadsSeekTheStream)
{
    // A 16-byte buffer: a 40-byte read needs three chunks, and each must land at its place.
    ManagedStreamFile file(&FakeManagedStream::Object(), Handle(), nullptr, 16);
    std::uint8_t out[40];
    std::uint64_t read = 0;
    // With a 16-byte buffer, 40 bytes take chunks at 0, 16 and 32, so 3 managed reads; only the
    // first chunk needs a seek.
    ASSERT_TRUE(file.Read(0, 40, out, &read));
    ASSERT_EQ(read, 40u);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(out[i], i) << "byte " << i;
    EXPECT_EQ(Stream().reads, 3);
    EXPECT_EQ(Stream().seeks, 1) << "sequential chunks need no seek";

    // Two reads inside the buffered chunk make no managed call.
    const int reads = Stream().reads;
    // Offsets 32 to 39 lie inside the chunk held for 32 to 47.
    ASSERT_TRUE(file.Read(32, 4, out, &read));
    ASSERT_TRUE(file.Read(36, 4, out, &read));
    EXPECT_EQ(Stream().reads, reads);
    EXPECT_EQ(out[0], 36);

    // Offset 5 comes before the buffered chunk at 32, so the stream has to be sought back.
    ASSERT_TRUE(file.Read(5, 3, out, &read));
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(Stream().seeks, 2) << "a read before the buffer seeks the stream back";
}

TEST_F(ManagedStreamFileTest, SeeksMoveOnlyThePositionAndTheLengthIsAskedOnce)
{
    ManagedStreamFile file(&FakeManagedStream::Object(), Handle(), nullptr, 0);
    Stream().bytes.resize(100);
    // With 100 bytes, -5 from the end gives 95, -5 from the beginning stops at 0, and 7 from there
    // gives 7.
    EXPECT_TRUE(file.Seek(-5, kEnd));
    EXPECT_EQ(file.Position(), 95u);
    EXPECT_TRUE(file.Seek(-5, kBeginning));
    EXPECT_EQ(file.Position(), 0u);
    EXPECT_TRUE(file.Seek(7, kCurrent));
    EXPECT_EQ(file.Position(), 7u);
    EXPECT_EQ(file.Size(), 100u);
    // Seeking from the end and Size both need the length, yet the stream is asked only once.
    EXPECT_EQ(Stream().lengths, 1);
    EXPECT_EQ(Stream().seeks, 0) << "the stream moves only when a read needs it";

    std::uint64_t written = 0;
    // The file is read-only: writes, SetLength and Flush all fail.
    EXPECT_FALSE(file.Write(1, "x", &written));
    EXPECT_FALSE(file.Write(0, 1, "x", &written));
    EXPECT_FALSE(file.SetLength(10));
    EXPECT_FALSE(file.Flush());
}

TEST_F(ManagedStreamFileTest, FailingStreamsAreLoggedAndEndTheRead)
{
    ManagedStreamFile file(&FakeManagedStream::Object(), Handle(), nullptr, 0);
    std::uint8_t out[10];
    std::uint64_t read = 0;
    // From offset 0 every managed read throws; the exception is logged with its managed message
    // and the read returns 0 bytes.
    Stream().throwFrom = 0;
    EXPECT_LOG(kLogTypeException, "IOException: the stream broke");
    EXPECT_FALSE(file.Read(10, out, &read));
    EXPECT_EQ(read, 0u);

    Stream().throwFrom = -1;
    // The fake then claims 150 + 40000 = 40150 bytes for a 32768-byte request, which is logged as
    // an error and fails the read.
    Stream().overReport = 40000;
    EXPECT_LOG(kLogTypeError, "ManagedStreamFile: stream Read returned more bytes read 40150 than requested 32768");
    EXPECT_FALSE(file.Read(10, out, &read));

    Stream().overReport = 0;
    // After Close the read is refused because the helpers are no longer usable for this file.
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_LOG(kLogTypeError, "ManagedStreamFile: Stream Read method is not valid");
    EXPECT_FALSE(file.Read(0, 10, out, &read));
    EXPECT_EQ(FakeManagedStream::Object().strongHandles, 0) << "closing releases the stream";
}

TEST_F(ManagedStreamFileTest, ARuntimeWithoutTheHelpersOrMemoryReportsIt)
{
    // A managed array limit of 1024 cannot hold the 4096-byte buffer, so the allocation fails and
    // its size is logged in KB and bytes.
    GetManagedStreamHelpersStandIn().maxArraySize = 1024;
    ManagedStreamFile file(&FakeManagedStream::Object(), Handle(), nullptr, 4096);
    std::uint8_t out[10];
    std::uint64_t read = 0;
    EXPECT_LOG(kLogTypeError, "ManagedStreamFile: failed to allocate managed read buffer 4KB 4096B");
    EXPECT_FALSE(file.Read(10, out, &read));

    // Clearing the helpers removes Read, Seek and Length: Size logs and returns 0, and the read
    // fails at its seek.
    GetManagedStreamHelpersStandIn() = ManagedStreamHelpersStandIn();
    EXPECT_LOG(kLogTypeError, "ManagedStreamFile: Stream Size method is not valid");
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_LOG(kLogTypeError, "ManagedStreamFile: Stream Seek method is not valid");
    EXPECT_FALSE(file.Read(10, out, &read));
}

TEST_F(ManagedStreamFileTest, TheEntryOpensWithAnAccessorLikeAnyFile)
{
    // Through an accessor, a 20-byte read at 140 gets the last 10 bytes, and closing the accessor
    // releases the stream's handle.
    FileSystemEntry entry = ManagedStreamFile::CreateFileSystemEntry(kMemFile, &FakeManagedStream::Object(), Handle(), nullptr, 0);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kReadPermission, 0));
    std::uint8_t out[20];
    std::uint64_t read = 0;
    ASSERT_TRUE(accessor.Read(140, 20, out, &read));
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(out[0], 140);
    EXPECT_TRUE(accessor.Close());
    EXPECT_EQ(FakeManagedStream::Object().strongHandles, 0);
}
} // namespace
