/*
 * Writes archives with ArchiveStorageCreator, checks its block table, header and directory, then
 * reads the files back through a reader to see the data survive. The creator is used in order:
 * Initialize on a path, BeginBlock to set how the following data is cut and compressed, AppendData
 * and AppendRawNode, then Finalize. A single creator is initialized again to start each new file.
 * Refused calls are expected to log an error and leave earlier nodes in place.
 */
#include "runtime/virtualfilesystem/ArchiveStorageCreator.h"

#include "runtime/virtualfilesystem/ArchiveReadFile.h"

#include "runtime/virtualfilesystem/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace archivetest;
using namespace ArchiveStorageHeader;

class ArchiveStorageCreatorTest : public ArchiveTest
{
protected:
    // Checks the count first, so a missing or extra block fails before the per-block comparison of
    // sizes and flags.
    void ExpectBlocks(const ArchiveStorageCreator& creator, const std::vector<StorageBlock>& expected)
    {
        const dynamic_array<StorageBlock>& blocks = creator.GetBlocksInfo().blocks;
        ASSERT_EQ(expected.size(), blocks.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(expected[i].uncompressedSize, blocks[i].uncompressedSize) << i;
            EXPECT_EQ(expected[i].compressedSize, blocks[i].compressedSize) << i;
            EXPECT_EQ(expected[i].flags, blocks[i].flags) << i;
        }
    }
};

TEST_F(ArchiveStorageCreatorTest, ChunksAreCutAtTheChunkSizeAndWhatDoesNotShrinkIsStored)
{
    const std::string path = m_Folder.Path("small");
    ArchiveStorageCreator creator;
    ASSERT_TRUE(creator.Initialize(path.c_str()));
    ASSERT_TRUE(creator.BeginBlock(false, kCompressionLz4, kCompressionLevelFastest, 4));
    // With a chunk size of 4, ten bytes give two full chunks at once, while the last two bytes
    // wait in the buffer until Finalize.
    ASSERT_TRUE(creator.AppendData("0123456789", 10));
    // Four bytes never shrink under LZ4: stored, type 0.
    ExpectBlocks(creator, {{4, 4, 0}, {4, 4, 0}});
    ASSERT_TRUE(creator.AppendRawNode("digits", 0, 0, 10));
    std::uint32_t crc = 7;
    // Finalize writes the tail block {2, 2, 0} and sets crc from 7 to 0.
    ASSERT_TRUE(creator.Finalize(&crc));
    EXPECT_EQ(0u, crc);
    ExpectBlocks(creator, {{4, 4, 0}, {4, 4, 0}, {2, 2, 0}});
    // The header flags are exactly these two: the directory inside the blocks info, and the blocks
    // info at the end of the file.
    EXPECT_EQ(std::uint32_t(kHeaderDirectoryInBlocksInfo | kHeaderBlocksInfoAtEnd), creator.GetHeader().flags);

    ReaderRef reader(Open(path));
    ASSERT_NE(nullptr, reader.get());
    EXPECT_EQ(std::string("0123456789"), std::string(reinterpret_cast<const char*>(ReadStream(*reader.get(), 0, 10, 3).data()), 10));

    // Compressible chunks are stored compressed; random ones plain.
    const std::string mixed = m_Folder.Path("mixed");
    const Bytes text = Pattern(200000, 1);
    Bytes noise(100000);
    std::mt19937 rng(2);
    for (std::uint8_t& b : noise)
        b = std::uint8_t(rng());
    // The same creator starts a second file; 300000 bytes cut at 65536 give five chunks, four full
    // and one of 37856.
    ASSERT_TRUE(creator.Initialize(mixed.c_str()));
    ASSERT_TRUE(creator.BeginBlock(false, kCompressionLz4, kCompressionLevelFastest, 65536));
    ASSERT_TRUE(creator.AppendData(text.data(), text.size()));
    ASSERT_TRUE(creator.AppendData(noise.data(), noise.size()));
    ASSERT_TRUE(creator.Finalize(nullptr));
    const dynamic_array<StorageBlock>& blocks = creator.GetBlocksInfo().blocks;
    ASSERT_EQ(5u, blocks.size());
    // The first chunk is pattern text and shrinks, so it keeps type 2; the fifth starts at 262144,
    // past the 200000 text bytes, holds only noise and is stored as type 0 with equal sizes.
    EXPECT_EQ(2, blocks[0].flags);
    EXPECT_LT(blocks[0].compressedSize, 65536u);
    EXPECT_EQ(0, blocks[4].flags);
    EXPECT_EQ(blocks[4].uncompressedSize, blocks[4].compressedSize);
}

TEST_F(ArchiveStorageCreatorTest, BlockKindsSwitchAndTheWholeReadsBack)
{
    const std::string path = m_Folder.Path("kinds");
    const Bytes data = Pattern(1000000, 3);
    ArchiveStorageCreator creator;
    ASSERT_TRUE(creator.Initialize(path.c_str()));
    // A streamed, uncompressed block with an unbounded chunk size gathers both appends into one
    // block of 400000 flagged kBlockStreamed.
    ASSERT_TRUE(creator.BeginBlock(true, kCompressionNone, kCompressionLevelNone, 0xFFFFFFFFu));
    ASSERT_TRUE(creator.AppendData(data.data(), 300000));
    ASSERT_TRUE(creator.AppendData(data.data() + 300000, 100000));
    // Switching to LZ4 chunks ends the streamed block; the next 600000 bytes are cut at 131072.
    ASSERT_TRUE(creator.BeginBlock(false, kCompressionLz4, kCompressionLevelFastest, 131072));
    ASSERT_TRUE(creator.AppendData(data.data() + 400000, 1000)); // buffered, then a whole chunk borrowed
    ASSERT_TRUE(creator.AppendData(data.data() + 401000, 599000));
    ASSERT_TRUE(creator.AppendRawNode("first", kNodeSerializedFile, 0, 400000));
    ASSERT_TRUE(creator.AppendRawNode("second", 0, 400000, 600000));
    // A zero-size node at 400000 touches the end of first and the start of second without
    // overlapping either.
    ASSERT_TRUE(creator.AppendRawNode("empty", 0, 400000, 0));
    ASSERT_TRUE(creator.Finalize(nullptr));
    EXPECT_EQ(1000000u, creator.GetTotalUncompressed());
    EXPECT_EQ(400000u, creator.GetBlocksInfo().blocks[0].uncompressedSize);
    EXPECT_EQ(kBlockStreamed, creator.GetBlocksInfo().blocks[0].flags);

    const Bytes file = ReadFile(path);
    // The header's size field equals the length of the written file.
    EXPECT_EQ(creator.GetHeader().size, file.size());
    ReaderRef reader(Open(path));
    ASSERT_NE(nullptr, reader.get());
    EXPECT_EQ(data, ReadStream(*reader.get(), 0, data.size(), 100000));
    ASSERT_EQ(3u, reader->GetDirectoryInfo().nodes.size());
    EXPECT_EQ(kNodeSerializedFile, reader->GetDirectoryInfo().nodes[0].flags);
}

TEST_F(ArchiveStorageCreatorTest, NodesAreUniqueAndDoNotOverlap)
{
    ArchiveStorageCreator creator;
    ASSERT_TRUE(creator.Initialize(m_Folder.Path("nodes").c_str()));
    ASSERT_TRUE(creator.AppendRawNode("a", 0, 0, 10));
    EXPECT_LOG(kLogTypeError, "Node 'a' already exists in the archive");
    // Same name as a node already added: refused even though its range 20..30 is free.
    EXPECT_FALSE(creator.AppendRawNode("a", 0, 20, 10));
    EXPECT_LOG(kLogTypeError, "Node 'b' overlaps with existing node 'a' in the archive");
    // The range 5..15 overlaps a at 0..10.
    EXPECT_FALSE(creator.AppendRawNode("b", 0, 5, 10));
    EXPECT_TRUE(creator.AppendRawNode("b", 0, 10, 10)); // refused names may come again
    EXPECT_TRUE(creator.AppendRawNode("c", 0, 20, 0));  // ranges that only touch do not overlap
    EXPECT_LOG(kLogTypeError, "Node 'd' lies beyond the data of the archive");
    // Offset 2^64 - 2 plus size 5 wraps past zero, which is caught as lying beyond the data.
    EXPECT_FALSE(creator.AppendRawNode("d", 0, ~std::uint64_t(0) - 1, 5)); // wraps round
    EXPECT_EQ(3u, creator.GetDirectoryInfo().nodes.size());
    // Nodes beyond the data are written as declared and read up to the end of the stream.
    ASSERT_TRUE(creator.BeginBlock(false, kCompressionLz4, kCompressionLevelFastest, 4));
    ASSERT_TRUE(creator.AppendData("short", 5));
    ASSERT_TRUE(creator.Finalize(nullptr));
    ReaderRef reader(Open(m_Folder.Path("nodes")));
    ASSERT_NE(nullptr, reader.get());
    ASSERT_EQ(3u, reader->GetDirectoryInfo().nodes.size());
    EXPECT_EQ(10u, reader->GetDirectoryInfo().nodes[1].offset);
    EXPECT_EQ(10u, reader->GetDirectoryInfo().nodes[1].size);
    ArchiveReadFile a(reader.get(), 0), b(reader.get(), 1);
    char bytes[16] = {};
    std::uint64_t count = 99;
    // A 16-byte read from a succeeds with a count of 5, since only the stream's five bytes exist.
    EXPECT_TRUE(a.Read(0, sizeof(bytes), bytes, &count));
    EXPECT_EQ(5u, count);
    EXPECT_EQ(std::string("short"), std::string(bytes, 5));
    // Node b starts beyond the stream, so its read fails and sets count to 0.
    EXPECT_FALSE(b.Read(0, sizeof(bytes), bytes, &count));
    EXPECT_EQ(0u, count);
}

// The reader takes every path the creator writes, however long.
TEST_F(ArchiveStorageCreatorTest, LongNodePathsRoundTrip)
{
    const std::string path = m_Folder.Path("long");
    // The path runs past 5000 characters and must come back unchanged.
    const std::string longPath = "CAB-long/" + std::string(5000, 'p') + ".resS";
    ArchiveStorageCreator creator;
    ASSERT_TRUE(creator.Initialize(path.c_str()));
    ASSERT_TRUE(creator.BeginBlock(false, kCompressionLz4, kCompressionLevelFastest, 131072));
    ASSERT_TRUE(creator.AppendData("0123456789", 10));
    ASSERT_TRUE(creator.AppendRawNode("short", 0, 0, 4));
    ASSERT_TRUE(creator.AppendRawNode(longPath.c_str(), 0, 4, 6));
    ASSERT_TRUE(creator.Finalize(nullptr));
    ReaderRef reader(Open(path));
    ASSERT_NE(nullptr, reader.get());
    ASSERT_EQ(2u, reader->GetDirectoryInfo().nodes.size());
    EXPECT_EQ(longPath, reader->GetDirectoryInfo().nodes[1].path.c_str());
    EXPECT_EQ(4u, reader->GetDirectoryInfo().nodes[1].offset);
}

TEST_F(ArchiveStorageCreatorTest, EmptyArchivesAndTheFailuresOfItsSteps)
{
    const std::string path = m_Folder.Path("empty");
    ArchiveStorageCreator creator;
    ASSERT_TRUE(creator.Initialize(path.c_str()));
    ASSERT_TRUE(creator.BeginBlock(false, kCompressionLz4, kCompressionLevelFastest, 131072));
    ASSERT_TRUE(creator.Finalize(nullptr));
    // An archive with no data and no nodes is still a complete file of header plus 24 bytes, which
    // the reader opens with an empty block table and a known directory.
    EXPECT_EQ(GetHeaderSize(creator.GetHeader()) + 24, ReadFile(path).size());
    ReaderRef reader(Open(path));
    ASSERT_NE(nullptr, reader.get());
    EXPECT_TRUE(reader->GetBlocksInfo().blocks.empty());
    EXPECT_TRUE(reader->IsDirectoryKnown());

    // Re-initializing resets the creator; without BeginBlock both AppendData and Finalize fail,
    // and Finalize logs twice.
    ASSERT_TRUE(creator.Initialize(path.c_str()));
    EXPECT_LOG(kLogTypeError, "BeginBlock must be called before adding any data to the archive '");
    EXPECT_FALSE(creator.AppendData("x", 1));
    EXPECT_LOG(kLogTypeError, "BeginBlock must be called before adding any data to the archive '");
    EXPECT_LOG(kLogTypeError, "Unable to process final block of to archive file: '");
    EXPECT_FALSE(creator.Finalize(nullptr));

    ASSERT_TRUE(creator.Initialize(path.c_str()));
    EXPECT_LOG(kLogTypeError, "Compressing this format (1) is not supported on this platform.");
    EXPECT_FALSE(creator.BeginBlock(false, kCompressionLzma, kCompressionLevelNormal, 131072));
    EXPECT_LOG(kLogTypeError, "Compressing this format (3) is not supported on this platform.");
    EXPECT_FALSE(creator.BeginBlock(false, kCompressionLz4HC, kCompressionLevelNormal, 131072));
    // Stream mode with LZ4 is refused without a logged error.
    EXPECT_FALSE(creator.BeginBlock(true, kCompressionLz4, kCompressionLevelNormal, 0xFFFFFFFFu)); // no stream mode
    EXPECT_LOG(kLogTypeError, "A chunk size of 0 cannot cut the data of the archive '");
    EXPECT_FALSE(creator.BeginBlock(false, kCompressionLz4, kCompressionLevelNormal, 0));

    EXPECT_LOG(kLogTypeError, "Unable to open archive file for writing: '");
    // A path in a folder that does not exist cannot be opened for writing.
    EXPECT_FALSE(creator.Initialize(m_Folder.Path("no/such/folder/x").c_str()));
}
} // namespace
