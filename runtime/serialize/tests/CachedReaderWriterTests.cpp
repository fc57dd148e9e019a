/*
 * Exercises the paged reader and writer over several byte sources. CachedReader reads through a
 * cacher that hands out fixed-size blocks, 256 bytes in the memory tests, and reads runs of whole
 * blocks through DirectRead. It bounds reads by both a window and the content, answering
 * out-of-range reads with zeros and one logged error. CachedWriter fills a cacher block by block
 * and is finished by CompleteWriting. The random test checks memory, block and file sources
 * against a plain byte vector. FileCacherRead and ResourceImage cover short files and ranges
 * outside an image.
 */
#include "runtime/serialize/CachedReader.h"

#include "runtime/file/AsyncReadManager.h"
#include "runtime/serialize/BlockMemoryCacheWriter.h"
#include "runtime/serialize/CachedWriter.h"
#include "runtime/serialize/FileCacherRead.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/MemoryCacherReadBlocks.h"
#include "runtime/serialize/ResourceImage.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// The i / 256 term shifts each 256-byte block, so block 1 does not repeat block 0's bytes the way
// i * 7 alone would.
dynamic_array<std::uint8_t> Pattern(std::size_t size)
{
    dynamic_array<std::uint8_t> bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
    return bytes;
}

// Counts the direct reads a reader makes.
class CountingMemoryReader : public MemoryCacheReader
{
public:
    using MemoryCacheReader::MemoryCacheReader;
    // Records position and size before forwarding, so tests can check which ranges bypassed the
    // block cache.
    void DirectRead(void* destination, std::size_t position, std::size_t size) override
    {
        directReads.push_back({position, size});
        MemoryCacheReader::DirectRead(destination, position, size);
    }
    std::vector<std::pair<std::size_t, std::size_t>> directReads;
};

// The runtime and the read manager that file cachers read through.
struct ScopedFileReading
{
    // The runtime is started before the read manager and torn down after it.
    ScopedFileReading()
    {
        RuntimeInitialize();
        InitializeAsyncReadManager();
    }
    ~ScopedFileReading()
    {
        CleanupAsyncReadManager();
        RuntimeCleanup();
    }
};

// mkdtemp creates a new directory on each call, so every returned path lies in its own directory.
std::string TempFilePath(const char* name)
{
    char pattern[] = "/tmp/plenx-serialize-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    return std::string(pattern) + "/" + name;
}

// A failed ASSERT returns from this function only; the calling test goes on.
void WriteFile(const std::string& path, const dynamic_array<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

TEST(CachedReader, ReadsAcrossABlockBoundaryAndWholeBlocksDirectly)
{
    const dynamic_array<std::uint8_t> data = Pattern(1024);
    CountingMemoryReader cacher(data);
    CachedReader reader;
    reader.InitRead(cacher, 0, data.size());

    // 10 bytes from 4 before the end of block 0: 4 from it, 6 from block 1.
    std::uint8_t small[10];
    // Position 252 is 4 bytes before the first block boundary at 256, so 10 bytes span blocks 0
    // and 1.
    reader.SetPosition(252);
    reader.Read(small, sizeof(small));
    EXPECT_EQ(0, std::memcmp(small, data.data() + 252, sizeof(small)));
    EXPECT_EQ(262u, reader.GetPosition());
    EXPECT_TRUE(cacher.directReads.empty());

    // 3 blocks and 10 bytes from a boundary: one direct read of the 3 blocks.
    std::vector<std::uint8_t> large(3 * 256 + 10);
    reader.SetPosition(0);
    reader.Read(large.data(), large.size());
    ASSERT_EQ(1u, cacher.directReads.size());
    // Only the three whole blocks, 0 to 767, go through DirectRead; the last 10 bytes come through
    // the cache, leaving the position at 778.
    EXPECT_EQ(std::make_pair(std::size_t(0), std::size_t(768)), cacher.directReads[0]);
    EXPECT_EQ(0, std::memcmp(large.data(), data.data(), large.size()));
    EXPECT_EQ(778u, reader.GetPosition());

    // A direct read that ends on a boundary leaves the reader usable at that boundary.
    reader.SetPosition(256);
    std::uint8_t two[2 * 256];
    // From 256 two whole blocks end exactly at 768, where the following 4-byte read must still
    // land.
    reader.Read(two, sizeof(two));
    std::uint32_t word = 0;
    reader.Read(word);
    EXPECT_EQ(0, std::memcmp(&word, data.data() + 768, 4));
    // End returns the final position, 772, and afterwards no block stays locked.
    EXPECT_EQ(772u, reader.End());
    EXPECT_FALSE(reader.OutOfBoundsRead());
    EXPECT_EQ(0, cacher.GetLockCount());
}

TEST(CachedReader, ReadOutsideTheWindowLogsOnceAndYieldsZeros)
{
    const dynamic_array<std::uint8_t> data = Pattern(1024);
    MemoryCacheReader cacher(data);
    CachedReader reader;
    // The window covers bytes 100 to 119 only.
    reader.InitRead(cacher, 100, 20);
    EXPECT_LOG(kLogTypeError, "The file 'MemoryStream' is corrupted! Remove it and launch plenx again!\n"
                              "[Position out of bounds!]");
    std::uint8_t bytes[30];
    std::memset(bytes, 0xAB, sizeof(bytes));
    // 30 bytes from 100 pass the window's end at 120, so all 30 come back zero, not just the 10
    // beyond the end.
    reader.Read(bytes, sizeof(bytes));
    EXPECT_EQ(std::vector<std::uint8_t>(30, 0), std::vector<std::uint8_t>(bytes, bytes + 30));
    EXPECT_TRUE(reader.OutOfBoundsRead());

    // Still inside the locked block: served; leaving it: zeros, no second message; moving
    // across blocks: the cursor stays.
    std::uint8_t inside = 0;
    reader.Read(inside);
    // The failed read did not move the cursor, so this read still gets byte 100.
    EXPECT_EQ(data[100], inside);
    reader.SetPosition(600);
    // Seeking outside the locked block leaves the cursor where it was, at 101.
    EXPECT_EQ(101u, reader.GetPosition());
    std::uint8_t more[300];
    std::memset(more, 0xAB, sizeof(more));
    reader.Read(more, sizeof(more));
    EXPECT_EQ(std::vector<std::uint8_t>(300, 0), std::vector<std::uint8_t>(more, more + 300));
    // Only one message was logged across all the failing reads.
    EXPECT_EQ(1u, plenxtest::GetCapturedLogs().size());
}

TEST(CachedReader, WindowAndContentBoundsAreBothChecked)
{
    const dynamic_array<std::uint8_t> data = Pattern(300);
    struct Case
    {
        std::size_t windowStart, windowSize, seek, readSize;
        bool fails;
    };
    // The cases cover both limits: window 1000 over 300 bytes fails at the content, window 50 to
    // 150 refuses position 40, and a SIZE_MAX window's end saturates while the content still
    // limits reads.
    const Case cases[] = {
        {0, 300, 290, 10, false},      // exactly to the end
        {0, 300, 290, 11, true},       // one past the content
        {0, 1000, 299, 8, true},       // window larger than the content
        {50, 100, 40, 4, true},        // below the window
        {50, 100, 146, 4, false},      // to the window's end
        {0, SIZE_MAX, 296, 8, true},   // window sum saturates, content still bounds
    };
    for (const Case& c : cases)
    {
        MemoryCacheReader cacher(data);
        CachedReader reader;
        reader.InitRead(cacher, c.windowStart, c.windowSize);
        if (c.fails)
            EXPECT_LOG(kLogTypeError, "[Position out of bounds!]");
        reader.SetPosition(c.seek);
        std::vector<std::uint8_t> out(c.readSize, 0xAB);
        // A seek below the window can already set the out-of-bounds flag, so no read is tried
        // then.
        if (!reader.OutOfBoundsRead())
            reader.Read(out.data(), out.size());
        EXPECT_EQ(c.fails, reader.OutOfBoundsRead()) << c.seek << " " << c.readSize;
        if (!c.fails)
        {
            EXPECT_EQ(0, std::memcmp(out.data(), data.data() + c.seek, c.readSize));
        }
    }
}

// An alignment after the last bytes of a window or a content that ends unaligned moves
// the cursor past the locked bytes: the next read is outside and must say so.
TEST(CachedReader, AReadAfterAnAlignmentPastTheEndIsOutOfBounds)
{
    const dynamic_array<std::uint8_t> data = Pattern(1024);
    dynamic_array<std::uint8_t> shortData = Pattern(6);
    struct Case
    {
        const char* name;
        const dynamic_array<std::uint8_t>& content;
        std::size_t windowSize;
    };
    const Case cases[] = {{"window end", data, 6}, {"content end", shortData, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryCacheReader cacher(c.content);
        CachedReader reader;
        reader.InitRead(cacher, 0, c.windowSize);
        std::uint8_t head[5];
        reader.Read(head, sizeof(head));
        // Aligning from 5 goes to 8, past both a 6-byte window and a 6-byte content, without yet
        // flagging anything.
        reader.Align4Read();
        EXPECT_EQ(8u, reader.GetPosition());
        EXPECT_FALSE(reader.OutOfBoundsRead());
        EXPECT_LOG(kLogTypeError, "[Position out of bounds!]");
        std::uint8_t byte = 0xAB;
        // Only the read that follows is refused: zero comes back and the flag is set.
        reader.Read(&byte, 1);
        EXPECT_EQ(0, byte);
        EXPECT_TRUE(reader.OutOfBoundsRead());
    }
}

TEST(CachedWriter, BlockFillingWritesAndCompletion)
{
    dynamic_array<std::uint8_t> bytes;
    {
        MemoryCacheWriter cacher(bytes);
        CachedWriter writer;
        writer.InitWrite(cacher);
        const dynamic_array<std::uint8_t> data = Pattern(256);
        // 256 bytes fill exactly one block.
        writer.Write(data.data(), data.size());
        EXPECT_EQ(256u, writer.GetPosition());
        EXPECT_TRUE(writer.CompleteWriting());
    }
    EXPECT_EQ(256u, bytes.size());
    // The target array ends with capacity 256, exactly its length.
    EXPECT_EQ(256u, bytes.capacity());

    BlockMemoryCacheWriter blocks(kMemTempAlloc);
    CachedWriter writer;
    writer.InitWrite(blocks);
    const std::uint8_t one = 1;
    writer.Write(one);
    // Aligning from 1 pads to 4 with zero bytes, and the 252 bytes after them bring the length to
    // 256.
    writer.Align4Write();
    EXPECT_EQ(4u, writer.GetPosition());
    const dynamic_array<std::uint8_t> data = Pattern(252);
    writer.Write(data.data(), data.size());
    EXPECT_TRUE(writer.CompleteWriting());
    EXPECT_EQ(256u, blocks.GetFileLength());
    EXPECT_EQ(2u, blocks.GetBlockCount());
    // The padding byte at position 3 is 0.
    EXPECT_EQ(0, blocks.GetBlocks()[0][3]);
}

// Random writes and reads of every size against a plain byte vector, through each pair of
// writer and reader, the file cacher included.
TEST(CachedReaderWriter, RandomOperationsMatchAByteVector)
{
    const ScopedFileReading files;
    std::mt19937 random(1234);
    for (int round = 0; round < 8; ++round)
    {
        std::vector<std::uint8_t> reference;
        dynamic_array<std::uint8_t> memory;
        BlockMemoryCacheWriter blocks(kMemTempAlloc);
        MemoryCacheWriter memoryCacher(memory);
        CachedWriter toMemory;
        CachedWriter toBlocks;
        toMemory.InitWrite(memoryCacher);
        toBlocks.InitWrite(blocks);
        for (int step = 0; step < 300; ++step)
        {
            // About a third of the pieces are up to 699 bytes long, the rest up to 8, so both the
            // cached and the direct paths get used.
            std::vector<std::uint8_t> piece(random() % 3 == 0 ? random() % 700 : random() % 9);
            for (std::uint8_t& b : piece)
                b = static_cast<std::uint8_t>(random());
            if (random() % 10 == 0)
            {
                toMemory.Align4Write();
                toBlocks.Align4Write();
                // The reference mimics Align4Write by rounding up to a multiple of 4 with zeros: a
                // size of 5 becomes 8.
                reference.resize((reference.size() + 3) & ~std::size_t(3), 0);
            }
            toMemory.Write(piece.data(), piece.size());
            toBlocks.Write(piece.data(), piece.size());
            reference.insert(reference.end(), piece.begin(), piece.end());
        }
        ASSERT_EQ(reference.size(), toMemory.GetPosition());
        ASSERT_TRUE(toMemory.CompleteWriting());
        ASSERT_TRUE(toBlocks.CompleteWriting());
        ASSERT_EQ(reference.size(), memory.size());
        ASSERT_EQ(0, std::memcmp(reference.data(), memory.data(), reference.size()));

        const std::string path = TempFilePath("stream.bin");
        WriteFile(path, memory);
        MemoryCacheReader fromMemory(memory);
        MemoryCacherReadBlocks fromBlocks(blocks.GetBlocks(), blocks.GetFileLength(), 256);
        // The file cacher's block size alternates between rounds, 7168 on even rounds and 64 on
        // odd ones.
        FileCacherRead fromFile(kMemTempAlloc, core::string(path.c_str()), round % 2 ? 64 : 7168);
        CacheReaderBase* cachers[] = {&fromMemory, &fromBlocks, &fromFile};
        for (CacheReaderBase* cacher : cachers)
        {
            CachedReader reader;
            reader.InitRead(*cacher, 0, reference.size());
            // Seeding with the round number gives each source in a round the same sequence of
            // reads.
            std::mt19937 readRandom(round);
            for (int step = 0; step < 300; ++step)
            {
                // Positions run up to the length itself, and sizes are clipped to what remains, so
                // reads never pass the end; a 0-byte read at the end still happens.
                const std::size_t position = readRandom() % (reference.size() + 1);
                const std::size_t size = std::min<std::size_t>(
                    readRandom() % 2 ? readRandom() % 1000 : readRandom() % 9, reference.size() - position);
                // Half the seeks use SetPosition and half use Skip from 0, so both ways of moving
                // the cursor are checked.
                if (readRandom() % 2)
                    reader.SetPosition(position);
                else
                {
                    reader.SetPosition(0);
                    reader.Skip(position);
                }
                // The extra byte keeps data() valid when size is 0.
                std::vector<std::uint8_t> out(size + 1);
                reader.Read(out.data(), size);
                ASSERT_EQ(position + size, reader.GetPosition());
                ASSERT_EQ(0, std::memcmp(out.data(), reference.data() + position, size)) << position << " " << size;
            }
            EXPECT_FALSE(reader.OutOfBoundsRead());
            reader.End();
        }
        std::remove(path.c_str());
    }
}

TEST(FileCacherRead, ShortDirectReadLogsAndZeroFills)
{
    const ScopedFileReading files;
    const std::string path = TempFilePath("short.bin");
    WriteFile(path, Pattern(100));
    FileCacherRead cacher(kMemTempAlloc, core::string(path.c_str()), 64);
    EXPECT_EQ(100u, cacher.GetFileLength());
    EXPECT_EQ(core::string(path.c_str()), cacher.GetPathName());
    EXPECT_LOG(kLogTypeError, "m_FileSize - position < size");
    std::vector<std::uint8_t> out(128, 0xAB);
    // A 128-byte direct read from a 100-byte file logs and zero-fills all 128 bytes, not only the
    // 28 missing ones.
    cacher.DirectRead(out.data(), 0, out.size());
    EXPECT_EQ(std::vector<std::uint8_t>(128, 0), out);

    // A block past the end is empty.
    std::uint8_t* start = nullptr;
    std::uint8_t* end = nullptr;
    // With 64-byte blocks, block 5 would start at 320, past the file's 100 bytes, so it comes back
    // empty.
    cacher.LockCacheBlock(5, &start, &end);
    EXPECT_EQ(start, end);
    cacher.UnlockCacheBlock(5);
    std::remove(path.c_str());
}

TEST(ResourceImage, LoadsWholeFilesAndReportsMissingImages)
{
    const ScopedFileReading files;
    const std::string path = TempFilePath("data.resS");
    const dynamic_array<std::uint8_t> bytes = Pattern(1000);
    WriteFile(path, bytes);
    ResourceImage image{core::string(path.c_str())};
    ASSERT_EQ(1000u, image.GetSize());
    EXPECT_EQ(0, std::memcmp(bytes.data(), image.GetBuffer(), bytes.size()));

    ResourceImageGroup group;
    group.resourceImages[kStreamingResourceImage] = &image;
    MemoryCacheReader cacher(bytes);
    CachedReader reader;
    reader.InitRead(cacher, 0, bytes.size());
    reader.InitResourceImages(group);
    // Fetched data points into the image's own buffer.
    EXPECT_EQ(image.GetBuffer() + 10, reader.FetchResourceImageData(kStreamingResourceImage, 10, 4));
    EXPECT_LOG(kLogTypeError, "Resource image for 'MemoryStream' couldn't be loaded!");
    // No GPU image is set in the group, so the fetch logs and returns null.
    EXPECT_EQ(nullptr, reader.FetchResourceImageData(kResourceImageGPU, 0, 4));
    // A range ending exactly at the image's end, 996 plus 4, is accepted.
    EXPECT_EQ(image.GetBuffer() + 996, reader.FetchResourceImageData(kStreamingResourceImage, 996, 4));
    // Ranges a corrupt file names past the image are refused.
    for (const auto& [offset, size] : {std::pair<std::size_t, std::size_t>{997, 4}, {1001, 0},
                                       {std::size_t(1) << 32, 1}, {4, std::size_t(-1)}})
    {
        EXPECT_LOG(kLogTypeError, "Resource image range outside the image of 'MemoryStream'");
        EXPECT_EQ(nullptr, reader.FetchResourceImageData(kStreamingResourceImage, offset, size));
    }

    EXPECT_LOG(kLogTypeError, "GetAddressOfMemory called on CacheReaderBase which does not support it");
    FileCacherRead file(kMemTempAlloc, core::string(path.c_str()), 7168);
    // FileCacherRead gives no memory address; it logs the error and returns null.
    EXPECT_EQ(nullptr, file.GetAddressOfMemory());
    std::remove(path.c_str());
}
} // namespace
