/*
 * Drives ArchiveStorageConverter through whole archives built by the test support, fed in pieces
 * of chosen sizes, and checks what lands in the target file. A TargetListener picks the target
 * compression and chunk size when the converter reports the blocks info, and it counts each
 * callback so tests can check them. Sources whose chunks already suit the target must come out
 * byte for byte. Other sources are rewritten and read back through a reader to compare their
 * stream and nodes. Further tests cover a header that arrives in parts, failures that persist once
 * a step fails, the ring buffer limit and the size queries.
 */
#include "runtime/virtualfilesystem/ArchiveStorageConverter.h"

#include "runtime/virtualfilesystem/ArchiveStorageCreator.h"
#include "runtime/virtualfilesystem/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace archivetest;
using namespace ArchiveStorageHeader;

// Chooses its target when the header is known, as a download does.
class TargetListener : public IArchiveStorageConverterListener
{
public:
    // With choose false the listener answers the blocks-info callback with true but never calls
    // InitializeTargetArchive, so a test can watch the converter go on without a target.
    TargetListener(std::string path, CompressionType type, std::uint32_t chunkSize, bool choose = true)
        : m_Path(std::move(path)), m_Type(type), m_ChunkSize(chunkSize), m_Choose(choose)
    {
    }
    bool OnArchiveStorageBlocksInfoProcessed(ArchiveStorageConverter& converter, ArchiveStorageReader&) override
    {
        ++blocksInfoCalls;
        requiresConversion = converter.ArchiveRequiresConversion(m_Type);
        // The assignment sits on the right of ||, so targetChosen is written only when m_Choose is
        // true; otherwise it stays false and the callback returns true.
        return !m_Choose || (targetChosen = converter.InitializeTargetArchive(m_Path.c_str(), m_Type, m_ChunkSize));
    }
    bool OnArchiveStorageDirectoryInfoProcessed(ArchiveStorageConverter&, ArchiveStorageReader& reader) override
    {
        ++directoryCalls;
        // Records the node count the reader holds at this callback, compared later with the
        // source's nodes.
        nodes = reader.GetDirectoryInfo().nodes.size();
        return true;
    }

    int blocksInfoCalls = 0;
    int directoryCalls = 0;
    std::size_t nodes = 0;
    bool requiresConversion = false;
    bool targetChosen = false;

private:
    std::string m_Path;
    CompressionType m_Type;
    std::uint32_t m_ChunkSize;
    bool m_Choose;
};

class ArchiveStorageConverterTest : public ArchiveTest
{
protected:
    // Any form other than Current is given version 3. The two nodes split the data at a quarter:
    // for size 400000 the serialized file covers 0..100000 and the .resS node covers
    // 100000..400000.
    static ArchiveLayout Bundle(std::size_t size, std::vector<BlockPlan> blocks, Form form = Form::Current)
    {
        ArchiveLayout layout;
        layout.form = form;
        if (form != Form::Current)
            layout.version = 3;
        layout.data = Pattern(size, 11);
        layout.blocks = std::move(blocks);
        layout.nodes = {{"CAB-x/CAB-x", 0, size / 4, kNodeSerializedFile}, {"CAB-x/CAB-x.resS", size / 4, size - size / 4, 0}};
        return layout;
    }

    static ArchiveLayout WithVersion(ArchiveLayout layout, std::uint32_t version)
    {
        layout.version = version;
        return layout;
    }

    // Feeds the archive in pieces; the last result of ProcessData, -2 when it failed early.
    static int Feed(ArchiveStorageConverter& converter, const Bytes& file, std::size_t piece)
    {
        // Starting at 1 makes an empty file report that more data is needed. Pieces are taken in
        // order and the last one may be short: 20000 bytes in pieces of 7000 go as 7000, 7000,
        // 6000.
        int result = 1;
        for (std::size_t at = 0; at < file.size(); at += piece)
        {
            result = converter.ProcessData(file.data() + at, std::min(piece, file.size() - at));
            // Stops at the first negative result, so later pieces never reach a converter that has
            // failed.
            if (result < 0)
                return result;
        }
        return result;
    }

    // The target read back through a reader: its stream and its nodes.
    void ExpectTargetHolds(const std::string& target, const BuiltArchive& source, const char* what)
    {
        // Opens the target afresh, so the check sees only what FinalizeTargetArchive left on disk.
        ReaderRef reader(Open(target));
        ASSERT_NE(nullptr, reader.get()) << what;
        EXPECT_EQ(source.stream, ReadStream(*reader.get(), 0, source.stream.size(), 1 << 20)) << what;
        ASSERT_EQ(source.nodes.size(), reader->GetDirectoryInfo().nodes.size()) << what;
        for (std::size_t i = 0; i < source.nodes.size(); ++i)
        {
            EXPECT_STREQ(source.nodes[i].path.c_str(), reader->GetDirectoryInfo().nodes[i].path.c_str()) << what;
            EXPECT_EQ(source.nodes[i].offset, reader->GetDirectoryInfo().nodes[i].offset) << what;
        }
    }
};

TEST_F(ArchiveStorageConverterTest, ChunkArchivesOfTheTargetCompressionAreCopiedByteForByte)
{
    const std::size_t size = 400000;
    // The threaded and unthreaded converter, chunk types 2 and 3, and blocks info at the front or
    // at the end all go through the same copy path.
    for (bool threaded : {false, true})
    {
        for (std::uint32_t type : {2u, 3u})
        {
            for (bool atEnd : {false, true})
            {
                ArchiveLayout layout = Bundle(size, EvenBlocks(size, 65536, type, false));
                layout.blocksInfoAtEnd = atEnd;
                const BuiltArchive source = BuildArchive(layout);
                const std::string target = m_Folder.Path("copy");
                TargetListener listener(target, kCompressionLz4, 131072);
                ArchiveStorageConverter converter(&listener, threaded);
                // Pieces of 7000 bytes cross block and header borders at varying places.
                ASSERT_GE(Feed(converter, source.file, 7000), 0);
                // crc starts at 1, so its ending at 0 shows that FinalizeTargetArchive wrote it.
                std::uint32_t crc = 1;
                ASSERT_TRUE(converter.FinalizeTargetArchive(&crc)) << threaded << type << atEnd;
                EXPECT_EQ(0u, crc);
                // Neither chunk type is reported as needing conversion to an LZ4 target, which is
                // why the file is expected unchanged.
                EXPECT_FALSE(listener.requiresConversion);
                EXPECT_EQ(1, listener.blocksInfoCalls);
                EXPECT_EQ(1, listener.directoryCalls);
                EXPECT_EQ(source.file, ReadFile(target)) << threaded << type << atEnd;
                // In the copy case the processed size counts the source file's bytes, header
                // included; in the conversion test below it counts the uncompressed stream
                // instead.
                EXPECT_EQ(source.file.size(), converter.GetProcessedArchiveSize());
                EXPECT_FLOAT_EQ(1.0f, converter.GetProgress());
            }
        }
    }
}

TEST_F(ArchiveStorageConverterTest, OtherArchivesAreWrittenAgainInTheTargetForm)
{
    const std::size_t size = 700000;
    struct Case
    {
        const char* name;
        ArchiveLayout layout;
        CompressionType target;
        bool threaded;
        std::size_t piece;
    };
    // Each case gives a source layout, the target compression, threading and piece size; pieces of
    // 3000 bytes fall well inside one LZMA stream.
    const Case cases[] = {
        {"LZ4 chunks to one stored stream", Bundle(size, EvenBlocks(size, 65536, 2, false)), kCompressionNone, false, 10000},
        {"LZ4 chunks to one stored stream, threaded", Bundle(size, EvenBlocks(size, 65536, 2, false)), kCompressionNone,
         true, 10000},
        {"LZMA stream to LZ4 chunks", Bundle(size, {{size, 1, true}}), kCompressionLz4, false, 3000},
        {"LZMA stream to LZ4 chunks, threaded", Bundle(size, {{size, 1, true}}), kCompressionLz4, true, 3000},
        {"mixed to LZ4 chunks, threaded", Bundle(size, {{200000, 1, false}, {300000, 0, false}, {200000, 3, false}}),
         kCompressionLz4, true, 50000},
        {"older web to LZ4 chunks", Bundle(size, {}, Form::OlderWeb), kCompressionLz4, false, 4096},
        {"older web to LZ4 chunks, threaded", Bundle(size, {}, Form::OlderWeb), kCompressionLz4, true, 100000},
        {"raw to LZ4 chunks", Bundle(size, {}, Form::Raw), kCompressionLz4, true, 20000},
        // Version 1 keeps no archive size: a copy could not know where to end.
        {"raw without its size to a stored stream", WithVersion(Bundle(size, {}, Form::Raw), 1), kCompressionNone, false,
         30000},
    };
    for (const Case& c : cases)
    {
        const BuiltArchive source = BuildArchive(c.layout);
        // Every case writes to the same path, so each conversion replaces the file of the case
        // before.
        const std::string target = m_Folder.Path("converted");
        TargetListener listener(target, c.target, 131072);
        ArchiveStorageConverter converter(&listener, c.threaded);
        ASSERT_GE(Feed(converter, source.file, c.piece), 0) << c.name;
        ASSERT_TRUE(converter.FinalizeTargetArchive(nullptr)) << c.name;
        EXPECT_TRUE(listener.targetChosen) << c.name;
        EXPECT_EQ(1, listener.directoryCalls) << c.name;
        EXPECT_EQ(source.nodes.size(), listener.nodes) << c.name;
        EXPECT_EQ(source.stream.size(), converter.GetProcessedArchiveSize()) << c.name;
        ExpectTargetHolds(target, source, c.name);
        ReaderRef reader(Open(target));
        ASSERT_NE(nullptr, reader.get());
        // A converted target is expected to report no stream blocks through HasStreamBlocks, while
        // each of its blocks has kBlockStreamed set exactly when the target is stored
        // uncompressed.
        EXPECT_FALSE(reader->HasStreamBlocks()) << c.name;
        for (const StorageBlock& block : reader->GetBlocksInfo().blocks)
            EXPECT_EQ(c.target == kCompressionNone, (block.flags & kBlockStreamed) != 0) << c.name;
    }
}

// A bundle whose last node reaches beyond its stream converts: the node keeps what it
// declares and reads up to the end of the stream.
TEST_F(ArchiveStorageConverterTest, ABundleWhoseNodeReachesBeyondItsStreamIsConverted)
{
    const std::size_t size = 100000;
    ArchiveLayout layout = Bundle(size, {{size, 1, true}});
    // Makes the .resS node 80000 bytes long (100000 - 25000 + 5000), while the stream holds only
    // 75000 of it.
    layout.nodes.back().size += 5000;
    const BuiltArchive source = BuildArchive(layout);
    const std::string target = m_Folder.Path("converted");
    TargetListener listener(target, kCompressionLz4, 131072);
    ArchiveStorageConverter converter(&listener, false);
    ASSERT_GE(Feed(converter, source.file, 30000), 0);
    ASSERT_TRUE(converter.FinalizeTargetArchive(nullptr));
    ExpectTargetHolds(target, source, "beyond");
    ReaderRef reader(Open(target));
    ASSERT_NE(nullptr, reader.get());
    // The target keeps the declared 80000, not the 75000 bytes the stream can supply.
    EXPECT_EQ(size - size / 4 + 5000, reader->GetDirectoryInfo().nodes.back().size);
}

TEST_F(ArchiveStorageConverterTest, TheHeaderWaitsForItsBytesAndATargetMustBeChosen)
{
    const std::size_t size = 100000;
    const BuiltArchive source = BuildArchive(Bundle(size, EvenBlocks(size, 65536, 2, false)));
    {
        TargetListener listener(m_Folder.Path("t"), kCompressionLz4, 131072);
        ArchiveStorageConverter converter(&listener, false);
        // Twelve bytes do not cover the header, so the converter asks for more (1) and reports
        // nothing yet: no blocks info, zero uncompressed size and no callback.
        EXPECT_EQ(1, converter.ProcessData(source.file.data(), 12));
        EXPECT_FALSE(converter.IsHeaderProcessed());
        EXPECT_EQ(nullptr, converter.GetBlocksInfo());
        EXPECT_EQ(0u, converter.GetUncompressedArchiveSize());
        EXPECT_EQ(0, listener.blocksInfoCalls);
        // A partly filled piece of the buffer shows once the stream ends: more is needed.
        EXPECT_EQ(1, Feed(converter, Bytes(source.file.begin() + 12, source.file.end()), 65536));
        EXPECT_TRUE(converter.IsHeaderProcessed());
        ASSERT_NE(nullptr, converter.GetBlocksInfo());
        // Once parsed, the original size is the whole source file.
        EXPECT_EQ(source.file.size(), converter.GetOriginalArchiveSize());
        EXPECT_TRUE(converter.FinalizeTargetArchive(nullptr));
    }
    {
        // Blocks info at the end of an archive whose size is unknown: the header never parses.
        ArchiveLayout layout = Bundle(size, EvenBlocks(size, 65536, 2, false));
        layout.blocksInfoAtEnd = true;
        // Without the archive size the converter cannot locate blocks info placed at the end.
        layout.writeSize = false;
        TargetListener listener(m_Folder.Path("u"), kCompressionLz4, 131072);
        ArchiveStorageConverter converter(&listener, false);
        // The last piece still returns 1, so the converter keeps waiting, and only
        // FinalizeTargetArchive turns that into a failure.
        EXPECT_EQ(1, Feed(converter, BuildArchive(layout).file, 10000));
        EXPECT_FALSE(converter.FinalizeTargetArchive(nullptr));
        EXPECT_EQ(0, listener.blocksInfoCalls);
    }
    {
        // A listener that chooses no target fails the next step, and every one after it.
        TargetListener listener(m_Folder.Path("v"), kCompressionLz4, 131072, false);
        ArchiveStorageConverter converter(&listener, false);
        // The whole file goes in one piece: the callback returns true without a target, and the
        // step that needs one returns -1.
        EXPECT_EQ(-1, Feed(converter, source.file, source.file.size()));
        // The failure persists: even one more byte is refused.
        EXPECT_EQ(-1, converter.ProcessData("x", 1));
        EXPECT_FALSE(converter.FinalizeTargetArchive(nullptr));
    }
    {
        // No LZMA compressor: such a target cannot be chosen.
        TargetListener listener(m_Folder.Path("w"), kCompressionLzma, 131072);
        ArchiveStorageConverter converter(&listener, false);
        EXPECT_LOG(kLogTypeError, "Compressing this format (1) is not supported on this platform.");
        EXPECT_EQ(-1, Feed(converter, source.file, source.file.size()));
        // The source's LZ4 chunks differ from an LZMA target, so conversion is reported as
        // required before the choice fails.
        EXPECT_TRUE(listener.requiresConversion);
        EXPECT_FALSE(listener.targetChosen);
    }
    {
        // The older container form is not converted.
        TargetListener listener(m_Folder.Path("x"), kCompressionLz4, 131072);
        ArchiveStorageConverter converter(&listener, true);
        Bytes older = BuildArchive(Bundle(size, {{size, 2, false}}, Form::Archive)).file;
        // The result of Feed is not checked here; only the failures afterwards are.
        Feed(converter, older, older.size());
        EXPECT_FALSE(converter.FinalizeTargetArchive(nullptr));
        EXPECT_EQ(-1, converter.ProcessData("x", 1));
    }
}

TEST(ArchiveStorageConverterLimits, TheRingBufferHoldsAFewOfTheLargestBlocksWithoutWrappingRound)
{
    const std::uint64_t block = 32768;
    // With no estimate the chunk size decides: 131072 * 2 / 32768 + 2 = 10; with an estimate of
    // 100000, 3 * 100000 * 2 / 32768 = 18 by integer division, + 2 = 20.
    EXPECT_EQ(131072 * 2 / block + 2, ArchiveStorageConverter::GetRingBufferBlockLimit(0, 131072));
    EXPECT_EQ(3 * 100000 * 2 / block + 2, ArchiveStorageConverter::GetRingBufferBlockLimit(100000, 131072));
    // Three times a saturated estimate is beyond 32 bits.
    EXPECT_EQ(3ull * 0xFFFFFFFFu * 2 / block + 2, ArchiveStorageConverter::GetRingBufferBlockLimit(0xFFFFFFFFu, 131072));
    // A chunk size of 1 leaves three times the estimate to decide the limit.
    EXPECT_EQ(3ull * 0x60000000u * 2 / block + 2, ArchiveStorageConverter::GetRingBufferBlockLimit(0x60000000u, 1));
}

TEST_F(ArchiveStorageConverterTest, QueriesReportTheSourceAndTheTargetSizes)
{
    const std::size_t size = 300000;
    const BuiltArchive source = BuildArchive(Bundle(size, {{size, 1, true}}));
    TargetListener listener(m_Folder.Path("t"), kCompressionLz4, 65536);
    ArchiveStorageConverter converter(&listener, false);
    ASSERT_GE(Feed(converter, source.file, source.file.size()), 0);
    ASSERT_TRUE(converter.IsHeaderProcessed());
    EXPECT_TRUE(listener.requiresConversion);
    // The header size the header tests also expect (46), a blocks info of 20 + 10 bytes, the
    // directory as written and the 300000 data bytes, all counted uncompressed.
    const std::uint64_t expected = 7 + 5 + 7 + 27 + (20 + 10) + GetDirectoryInfoSize(*converter.GetDirectoryInfo()) + size;
    EXPECT_EQ(expected, converter.GetUncompressedArchiveSize());
    EXPECT_LT(converter.GetProcessedArchiveSize(), size); // the buffer's last piece shows at the end
    EXPECT_GT(converter.GetProgress(), 0.0f);
    EXPECT_TRUE(converter.FinalizeTargetArchive(nullptr));
    // After finalizing, the last buffered piece counts and the processed size reaches the full
    // 300000.
    EXPECT_EQ(size, converter.GetProcessedArchiveSize());
}
} // namespace
