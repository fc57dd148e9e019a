/*
 * Tests for the archive storage reader. Each test builds an archive in memory with the archive
 * test helpers, then either writes it to a file or wraps it in an in-memory or gated file object,
 * and opens a reader over it. The tests check the uncompressed stream, the node directory, the
 * block cache and the failure paths. ExpectReadsBack compares a reader with the archive it was
 * built from. GatedFile can hold reads while threads race, which lets tests show when a fill is
 * shared and which cache block gets reused. Tests on damaged archives patch bytes at offsets
 * reckoned from the layout the builder writes, so they depend on that layout.
 */
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"

#include "runtime/threads/Thread.h"
#include "runtime/virtualfilesystem/ArchiveReadFile.h"
#include "runtime/virtualfilesystem/IFile.h"
#include "runtime/virtualfilesystem/IFileAdapter.h"
#include "runtime/virtualfilesystem/MultiBlocksMemoryFileData.h"
#include "runtime/virtualfilesystem/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

namespace
{
using namespace archivetest;
using namespace ArchiveStorageHeader;

// Fixture adding two helpers on top of ArchiveTest, whose Open, Write and m_Folder the tests below
// use.
class ArchiveStorageReaderTest : public ArchiveTest
{
protected:
    // Every node, and the stream in pieces of several sizes from several starts, match the
    // data the archive was made from.
    void ExpectReadsBack(ArchiveStorageReader& reader, const BuiltArchive& built, const std::string& what)
    {
        // An archive with no nodes must have its directory known from the start. One with nodes
        // may only learn it from the stream, which is checked again once every byte has been read.
        ASSERT_TRUE(reader.IsDirectoryKnown() || !built.nodes.empty()) << what;
        ASSERT_EQ(built.stream.size(), reader.GetUncompressedSize()) << what;
        // A 4 GB piece reads the whole stream in one call; 64 KiB and 777-byte pieces make reads
        // start and end at many places inside blocks.
        for (std::uint64_t piece : {std::uint64_t(1) << 32, std::uint64_t(65536), std::uint64_t(777)})
            EXPECT_EQ(built.stream, ReadStream(reader, 0, built.stream.size(), piece)) << what << " piece " << piece;
        // Starting a third of the way in with 4093-byte pieces makes reads begin mid-block rather
        // than at a block boundary.
        const std::uint64_t middle = built.stream.size() / 3;
        const Bytes tail(built.stream.begin() + static_cast<std::ptrdiff_t>(middle), built.stream.end());
        EXPECT_EQ(tail, ReadStream(reader, middle, tail.size(), 4093)) << what;
        // Every stream byte has been read by now, so even a directory stored inside the stream
        // must be known.
        ASSERT_TRUE(reader.IsDirectoryKnown()) << what;
        const dynamic_array<Node>& nodes = reader.GetDirectoryInfo().nodes;
        ASSERT_EQ(built.nodes.size(), nodes.size()) << what;
        for (std::size_t i = 0; i < nodes.size(); ++i)
        {
            EXPECT_STREQ(built.nodes[i].path.c_str(), nodes[i].path.c_str()) << what;
            EXPECT_EQ(built.nodes[i].offset, nodes[i].offset) << what;
            EXPECT_EQ(built.nodes[i].size, nodes[i].size) << what;
        }
    }

    // The first node takes the first half of the pattern and is flagged as a serialized file; the
    // second takes the rest, so an odd size such as 1001 gives 500 and 501 bytes. An empty block
    // plan leaves the blocks to the builder.
    static ArchiveLayout TwoNodeSpec(std::size_t size, std::vector<BlockPlan> blocks)
    {
        ArchiveLayout layout;
        layout.data = Pattern(size, 7);
        layout.blocks = std::move(blocks);
        layout.nodes = {{"CAB-a/CAB-a", 0, size / 2, kNodeSerializedFile}, {"CAB-a/CAB-a.resS", size / 2, size - size / 2, 0}};
        return layout;
    }
};

// Runs one table of layouts through the same checks: each block type, stream blocks, mixed plans,
// compressed or trailing blocks info, the web signature, an offset start, and the raw, older web
// and archive forms.
TEST_F(ArchiveStorageReaderTest, EveryFormAndBlockKindReadsBackByteForByte)
{
    const std::size_t size = 300000;
    struct Case
    {
        const char* name;
        ArchiveLayout layout;
    };
    std::vector<Case> cases;
    // One case per block type 0 to 3, each cut into 64 KiB chunks with the last flag false.
    for (std::uint32_t type : {0u, 1u, 2u, 3u})
        cases.push_back({"chunks", TwoNodeSpec(size, EvenBlocks(size, 65536, type, false))});
    // The last flag true makes the single 300000-byte block a stream block; type 1 is the LZMA
    // stream the case name gives.
    cases.push_back({"one LZMA stream", TwoNodeSpec(size, EvenBlocks(size, size, 1, true))});
    cases.push_back({"stored stream", TwoNodeSpec(size, EvenBlocks(size, size, 0, true))});
    // The five block sizes add up to 1000 + 100000 + 99000 + 50000 + 50000 = 300000, the whole
    // pattern, mixing every type with one stream block.
    cases.push_back({"mixed", TwoNodeSpec(size, {{1000, 0, false}, {100000, 1, true}, {99000, 2, false},
                                                 {50000, 3, false}, {50000, 1, false}})});
    // The same type-2 chunks, with the blocks info itself compressed by each of types 1 to 3.
    for (std::uint32_t infoType : {1u, 2u, 3u})
    {
        cases.push_back({"compressed blocks info", TwoNodeSpec(size, EvenBlocks(size, 65536, 2, false))});
        cases.back().layout.blocksInfoType = infoType;
    }
    cases.push_back({"blocks info at the end", TwoNodeSpec(size, EvenBlocks(size, 65536, 2, false))});
    cases.back().layout.blocksInfoAtEnd = true;
    cases.push_back({"web signature", TwoNodeSpec(size, EvenBlocks(size, 65536, 2, false))});
    cases.back().layout.webSignature = true;
    cases.push_back({"web signature, info at the end, LZ4 info", TwoNodeSpec(size, EvenBlocks(size, 65536, 1, true))});
    cases.back().layout.webSignature = true;
    cases.back().layout.blocksInfoAtEnd = true;
    cases.back().layout.blocksInfoType = 2;
    // The archive starts 4321 bytes into its file; the loop below passes that start offset on to
    // Open.
    cases.push_back({"version 0 inside a larger file", TwoNodeSpec(size, EvenBlocks(size, 100000, 2, false))});
    cases.back().layout.version = 0;
    cases.back().layout.startOffset = 4321;
    // These two forms take an empty block plan, so their blocks come from the builder.
    for (Form form : {Form::Raw, Form::OlderWeb})
    {
        cases.push_back({form == Form::Raw ? "raw" : "older web", TwoNodeSpec(size, {})});
        cases.back().layout.form = form;
        cases.back().layout.version = 3; // version 6 would be the current form under the web signature
    }
    // Archive form over blocks of 100000 + 150000 + 50000 = 300000 bytes, one of them a stream
    // block.
    cases.push_back({"archive", TwoNodeSpec(size, {{100000, 2, false}, {150000, 1, true}, {50000, 0, false}})});
    cases.back().layout.form = Form::Archive;
    // One type-3 block holds all 300000 bytes, with the archive beginning 100 bytes into the file.
    cases.push_back({"archive inside a larger file", TwoNodeSpec(size, {{300000, 3, false}})});
    cases.back().layout.form = Form::Archive;
    cases.back().layout.startOffset = 100;

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const BuiltArchive built = BuildArchive(cases[i].layout);
        const std::string path = Write("case" + std::to_string(i), built.file);
        int result = 0;
        // Open writes the status of opening into result, and zero is required.
        ReaderRef reader(Open(path, &result, cases[i].layout.startOffset));
        ASSERT_EQ(0, result) << cases[i].name;
        ExpectReadsBack(*reader.get(), built, cases[i].name);
    }
}

TEST_F(ArchiveStorageReaderTest, ReadsAtAndAcrossTheEndAndArchivesWithoutBlocksOrDirectory)
{
    ArchiveLayout layout = TwoNodeSpec(1000, {{600, 2, false}, {400, 0, false}});
    ReaderRef reader(Open(Write("a", layout)));
    ASSERT_NE(nullptr, reader.get());
    Bytes buffer(100);
    std::uint64_t count = 99;
    // A read that starts exactly at the stream's end (offset 1000) fails and sets the count to 0,
    // overwriting the 99 placed there.
    EXPECT_FALSE(reader->Read(1000, 10, buffer.data(), &count));
    EXPECT_EQ(0u, count);
    // A read from 950 asking for 100 bytes succeeds with only the 50 bytes that remain before the
    // end.
    EXPECT_TRUE(reader->Read(950, 100, buffer.data(), &count));
    EXPECT_EQ(50u, count);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 50, layout.data.begin() + 950));

    // A directory outside the blocks info: no nodes, known at once.
    layout.directoryInBlocksInfo = false;
    // The same layout written again, with the directory kept out of the blocks info.
    ReaderRef withoutDirectory(Open(Write("b", layout)));
    ASSERT_NE(nullptr, withoutDirectory.get());
    EXPECT_TRUE(withoutDirectory->IsDirectoryKnown());
    EXPECT_TRUE(withoutDirectory->GetDirectoryInfo().nodes.empty());

    // A default layout has no data and no blocks: reading even one byte fails, and the block size
    // estimate is 0.
    ArchiveLayout empty;
    ReaderRef noBlocks(Open(Write("c", empty)));
    ASSERT_NE(nullptr, noBlocks.get());
    EXPECT_FALSE(noBlocks->Read(0, 1, buffer.data(), &count));
    EXPECT_EQ(0u, noBlocks->GetMaxBlockSizeEstimate());
}

TEST_F(ArchiveStorageReaderTest, StoredBlocksBypassTheCacheAndCompressedOnesShareIt)
{
    const std::size_t size = 200000;
    ReaderRef stored(Open(Write("stored", TwoNodeSpec(size, EvenBlocks(size, 65536, 0, false)))));
    ASSERT_NE(nullptr, stored.get());
    // Every 1000-byte read lands in a stored chunk and goes straight to the file, so no cache
    // block is ever created.
    ReadStream(*stored.get(), 0, size, 1000);
    EXPECT_EQ(0u, stored->GetCachedBlockCount());

    // One reader at a time needs one cache block, reused block after block.
    const ArchiveLayout layout = TwoNodeSpec(size, EvenBlocks(size, 65536, 2, false));
    ReaderRef chunks(Open(Write("chunks", layout)));
    ASSERT_NE(nullptr, chunks.get());
    ReadStream(*chunks.get(), 0, size, 1000);
    // Type-2 chunks are decoded into a cache block. A single thread reading in order keeps reusing
    // that one block.
    EXPECT_EQ(1u, chunks->GetCachedBlockCount());

    // Whole chunks that no cache block holds decode straight into the caller's memory.
    ReaderRef whole(Open(Write("whole", layout)));
    ASSERT_NE(nullptr, whole.get());
    // 128 KiB pieces from 0 cover chunks whole: 0..131071 holds chunks 0 and 1, and 131072..199999
    // holds chunk 2 plus the 3392-byte last chunk, which ends with the stream. Nothing is cached.
    EXPECT_EQ(layout.data, ReadStream(*whole.get(), 0, size, 65536 * 2));
    EXPECT_EQ(0u, whole->GetCachedBlockCount());
}

TEST_F(ArchiveStorageReaderTest, StreamBlocksReadBackwardsRestartAndReadForwardsContinue)
{
    const std::size_t size = 600000;
    ArchiveLayout layout = TwoNodeSpec(size, EvenBlocks(size, size, 1, true));
    ReaderRef reader(Open(Write("s", layout)));
    ASSERT_NE(nullptr, reader.get());
    // Going from 500000 to 100, from 300000 to 299990 and from 590000 to 0 moves backwards through
    // the one 600000-byte stream block, so decoding restarts. The other steps move forwards and
    // continue.
    const std::uint64_t offsets[] = {500000, 100, 300000, 299990, 590000, 0, 65536 * 3 - 5};
    for (std::uint64_t offset : offsets)
    {
        const Bytes expected(layout.data.begin() + static_cast<std::ptrdiff_t>(offset),
                             layout.data.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset + 9000, size)));
        EXPECT_EQ(expected, ReadStream(*reader.get(), offset, expected.size(), 9000)) << offset;
    }
    // All of this restarting and continuing uses a single cache block.
    EXPECT_EQ(1u, reader->GetCachedBlockCount());
}

TEST_F(ArchiveStorageReaderTest, OlderWebDirectoryIsFoundOnceItsBytesHaveBeenRead)
{
    ArchiveLayout layout;
    layout.form = Form::OlderWeb;
    layout.version = 5;
    layout.data = Pattern(100000, 3);
    // Forty nodes of 2500 bytes tile the 100000-byte pattern end to end.
    for (int i = 0; i < 40; ++i)
        layout.nodes.push_back({"folder/node" + std::to_string(i), std::uint64_t(i) * 2500, 2500, 0});
    const BuiltArchive built = BuildArchive(layout);
    ReaderRef reader(Open(Write("web", built.file)));
    ASSERT_NE(nullptr, reader.get());
    EXPECT_FALSE(reader->IsDirectoryKnown());
    EXPECT_TRUE(reader->HasStreamBlocks());
    // Block 0 holds the stored LZMA bytes less the 8-byte length field after the properties.
    ASSERT_EQ(1u, reader->GetBlocksInfo().blocks.size());
    // The block's stored size is the bytes from the data offset to the end of the file, less the
    // 8-byte field.
    EXPECT_EQ(built.file.size() - reader->GetDataOffset() - 8, reader->GetBlocksInfo().blocks[0].compressedSize);

    // The size the test reckons the directory to be. "folder/node" has 11 characters, giving 10
    // one-digit and 30 two-digit paths: 4 + 510 + 40 * 9 = 874 bytes.
    std::uint64_t directorySize = 4;
    for (const NodePlan& node : layout.nodes)
        directorySize += node.path.size() + 9;
    // Read it 100 bytes at a time.
    Bytes piece(100);
    std::uint64_t offset = 0, count = 0;
    // The 5000 cap ends the loop should the directory never become known. With 874 directory
    // bytes, it should end after nine reads, at offset 900.
    while (!reader->IsDirectoryKnown() && offset < 5000)
    {
        ASSERT_TRUE(reader->Read(offset, piece.size(), piece.data(), &count));
        offset += count;
    }
    EXPECT_TRUE(reader->IsDirectoryKnown());
    // The directory becomes known once its bytes have been read, and no later than the 100-byte
    // piece that completes them.
    EXPECT_GE(offset, directorySize);
    EXPECT_LT(offset, directorySize + 100);
    ExpectReadsBack(*reader.get(), built, "older web");
}

TEST_F(ArchiveStorageReaderTest, StorageUsesOpenAndCloseTheFileAndEmptyTheCache)
{
    const std::size_t size = 200000;
    ReaderRef reader(Open(Write("a", TwoNodeSpec(size, {{100000, 2, false}, {100000, 0, false}}))));
    ASSERT_NE(nullptr, reader.get());
    Bytes buffer(10);
    std::uint64_t count = 0;
    ASSERT_TRUE(reader->Read(0, 10, buffer.data(), &count));
    // The first read decodes the type-2 block into the cache.
    EXPECT_EQ(1u, reader->GetCachedBlockCount());

    // Giving up the storage closes the file and drops the cached block, so neither stored nor
    // uncached compressed bytes can be read.
    reader->MakeStorageUnused();
    EXPECT_FALSE(reader->IsStorageOpen());
    EXPECT_EQ(0u, reader->GetCachedBlockCount());
    EXPECT_FALSE(reader->Read(150000, 10, buffer.data(), &count)); // stored
    EXPECT_FALSE(reader->Read(10, 10, buffer.data(), &count));     // compressed, not cached

    // Taking the storage back reopens it, and stored bytes at 150000 read again.
    ASSERT_TRUE(reader->MakeStorageUsed());
    EXPECT_TRUE(reader->Read(150000, 10, buffer.data(), &count));
    EXPECT_EQ(10u, count);

    // Opening a path that does not exist logs the error, returns no reader and reports -1.
    EXPECT_LOG(kLogTypeError, "Unable to open archive file: ");
    int result = 0;
    EXPECT_EQ(nullptr, Open(m_Folder.Path("missing"), &result));
    EXPECT_EQ(-1, result);
}

// Storage that holds every read until the test lets it go, and counts the reads.
class GatedFile : public IFile
{
public:
    // The size starts as the full byte count; Truncate can only lower it.
    explicit GatedFile(Bytes bytes) : m_Bytes(std::move(bytes)) {}
    bool IsOpen() const override { return true; }
    bool Close() override { return true; }
    // Counts the call before waiting at the gate, so a test can see that a read has reached the
    // file while it is still held.
    bool Read(std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override
    {
        ++reads;
        while (closed.load())
            Thread::Sleep(0.0005);
        // Reads at or past the current size, which Truncate may have lowered, give 0 bytes.
        const std::uint64_t end = m_Size.load();
        const std::uint64_t count = position < end ? std::min<std::uint64_t>(size, end - position) : 0;
        std::memcpy(buffer, m_Bytes.data() + position, count);
        *bytesRead = count;
        m_Position = position + count;
        // A read succeeds if it gave bytes or started exactly at the end; one starting beyond the
        // end fails.
        return count > 0 || position == end;
    }
    bool Read(std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override
    {
        // Reads at the position the last read or seek left behind.
        return Read(m_Position, size, buffer, bytesRead);
    }
    bool Write(std::uint64_t, std::uint64_t, const void*, std::uint64_t*) override { return false; }
    bool Write(std::uint64_t, const void*, std::uint64_t*) override { return false; }
    bool Seek(std::int64_t offset, FileOrigin origin) override
    {
        // kEnd counts from the current size, kCurrent from the position, and any other origin is
        // absolute. A seek past the end keeps the new position but reports failure.
        m_Position = origin == kEnd ? m_Size.load() + offset : origin == kCurrent ? m_Position.load() + offset : offset;
        return m_Position.load() <= m_Size.load();
    }
    std::uint64_t Position() override { return m_Position; }
    bool SetLength(std::uint64_t) override { return false; }
    std::uint64_t Size() override { return m_Size; }
    // The bytes from size on are gone, as when the file is cut on disk.
    void Truncate(std::uint64_t size) { m_Size = std::min<std::uint64_t>(size, m_Size); }
    bool Flush() override { return true; }

    // Incremented by every positioned read, including the ones that forward here from the
    // unpositioned Read.
    std::atomic<int> reads{0};
    // While true, every read spins in the loop at the top of Read until a test clears it.
    std::atomic<bool> closed{false};

private:
    Bytes m_Bytes;
    // Initialised from m_Bytes, which is declared first and so is already constructed.
    std::atomic<std::uint64_t> m_Size{m_Bytes.size()};
    std::atomic<std::uint64_t> m_Position{0};
};

TEST_F(ArchiveStorageReaderTest, AReaderOfAChunkBeingFilledWaitsAndSharesTheFill)
{
    const std::size_t size = 100000;
    const ArchiveLayout layout = TwoNodeSpec(size, {{size, 2, false}});
    GatedFile file(BuildArchive(layout).file);
    ReaderRef reader(PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile));
    // The reader opens over an adapter around the gated file and starts at offset 0.
    ASSERT_EQ(0, reader->Initialize(IFileAdapter::CreateFileSystemEntry(&file, kMemTest, false), 0, false));

    // The gate closes only after Initialize, so the header reads have already passed.
    file.closed = true;
    const int readsBefore = file.reads.load();
    Bytes first(1000), second(1000);
    std::uint64_t firstCount = 0, secondCount = 0;
    std::thread filler([&] { reader->Read(0, 1000, first.data(), &firstCount); });
    // Waiting until the filler's read reaches the file makes sure the filler owns the fill of the
    // single 100000-byte chunk.
    while (file.reads.load() == readsBefore)
        Thread::Sleep(0.0005);
    // The waiter reads elsewhere in the same chunk while that fill is held.
    std::thread waiter([&] { reader->Read(50000, 1000, second.data(), &secondCount); });
    // The 20 ms pause gives the waiter time to reach the fill in progress before the gate opens.
    Thread::Sleep(0.02);
    file.closed = false;
    filler.join();
    waiter.join();
    // Exactly one file read for both threads shows the waiter used the filler's result instead of
    // filling again.
    EXPECT_EQ(readsBefore + 1, file.reads.load()); // one fill for both
    EXPECT_EQ(1u, reader->GetCachedBlockCount());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), layout.data.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), layout.data.begin() + 50000));
    EXPECT_EQ(1000u, firstCount);
    EXPECT_EQ(1000u, secondCount);
}

// The victim of a new fill is the idle block used longest ago: with two cache blocks, parts
// of chunks A, B and then C leave B cached and A not, which the file cut short shows.
TEST_F(ArchiveStorageReaderTest, TheCacheReusesTheBlockUsedLongestAgo)
{
    const std::uint32_t chunk = 16384;
    const std::size_t size = 6 * chunk;
    // Six 16384-byte type-2 chunks; chunks 4 and 5 fill the cache, and 0, 1 and 2 are A, B and C.
    const ArchiveLayout layout = TwoNodeSpec(size, EvenBlocks(size, chunk, 2, false));
    GatedFile file(BuildArchive(layout).file);
    ReaderRef reader(PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile));
    ASSERT_EQ(0, reader->Initialize(IFileAdapter::CreateFileSystemEntry(&file, kMemTest, false), 0, false));

    // Two readers at once, both held in their fills, make the cache two blocks large.
    file.closed = true;
    Bytes first(100), second(100);
    std::uint64_t firstCount = 0, secondCount = 0;
    std::thread one([&] { reader->Read(4 * chunk + 10, 100, first.data(), &firstCount); });
    // Waits until the first reader's fill has taken a cache block.
    while (reader->GetCachedBlockCount() < 1)
        std::this_thread::yield();
    // A second reader on chunk 5, while the first is held, cannot reuse the busy block and adds a
    // second.
    std::thread two([&] { reader->Read(5 * chunk + 10, 100, second.data(), &secondCount); });
    while (reader->GetCachedBlockCount() < 2)
        std::this_thread::yield();
    file.closed = false;
    one.join();
    two.join();
    ASSERT_EQ(2u, reader->GetCachedBlockCount());

    // Reads 100 bytes starting 10 bytes into the chunk, and is true only when all 100 arrive.
    const auto readPart = [&](std::uint32_t index, Bytes& out) {
        out.assign(100, 0);
        std::uint64_t count = 0;
        return reader->Read(std::uint64_t(index) * chunk + 10, 100, out.data(), &count) && count == 100;
    };
    const auto expected = [&](std::uint32_t index) {
        const auto from = layout.data.begin() + static_cast<std::ptrdiff_t>(std::uint64_t(index) * chunk + 10);
        return Bytes(from, from + 100);
    };
    Bytes out;
    // Blocks hold 4, then 5, in that order of last use. A takes 4's block, B takes 5's, and C
    // takes A's, since A was used before B: B and C remain.
    for (std::uint32_t index : {0u, 1u, 2u}) // A, B, C
    {
        ASSERT_TRUE(readPart(index, out)) << index;
        EXPECT_EQ(expected(index), out) << index;
    }
    // Cutting the file at the data offset removes every chunk's stored bytes, so only cached
    // chunks can still be read.
    file.Truncate(reader->GetDataOffset());
    EXPECT_TRUE(readPart(1, out)); // B, from the cache
    EXPECT_EQ(expected(1), out);
    EXPECT_TRUE(readPart(2, out)); // C too
    EXPECT_FALSE(readPart(0, out)); // A was the victim: its stored bytes are gone
    EXPECT_EQ(2u, reader->GetCachedBlockCount());
}

// A chunk whose stored bytes have not all arrived gives nothing yet, and is not kept as a
// block of what arrived: once the rest is there the same read gives the bytes.
TEST_F(ArchiveStorageReaderTest, AChunkReadBeforeItsBytesArriveIsReadAgainOnceTheyAre)
{
    const std::size_t size = 100000;
    const ArchiveLayout layout = TwoNodeSpec(size, {{size, 2, false}});
    const Bytes file = BuildArchive(layout).file;
    // Keeps all of the file except the last half of the one chunk's compressed bytes.
    const std::size_t present = file.size() - Compress(2, layout.data.data(), size).size() / 2;
    MultiBlocksMemoryFileData* data = PLX_NEW(MultiBlocksMemoryFileData, kMemTest)(kMemTest);
    ASSERT_EQ(present, data->Write(0, present, file.data()));
    ReaderRef reader(PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile));
    // The extra reference lets the test keep writing into the data after the entry is handed over;
    // it is released at the end.
    data->AddRef();
    ASSERT_EQ(0, reader->Initialize(MemoryFile::CreateFileSystemEntry(kMemTest, kReadPermission, data, true), 0, false));

    Bytes buffer(1000);
    std::uint64_t count = 99;
    // While the chunk's bytes are incomplete, the read succeeds but gives 0 bytes.
    EXPECT_TRUE(reader->Read(1000, buffer.size(), buffer.data(), &count));
    EXPECT_EQ(0u, count);
    ASSERT_EQ(file.size() - present, data->Write(present, file.size() - present, file.data() + present));
    // The same read now gives all 1000 bytes, so the partial decode was not kept as a cache block.
    EXPECT_TRUE(reader->Read(1000, buffer.size(), buffer.data(), &count));
    EXPECT_EQ(buffer.size(), count);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), layout.data.begin() + 1000));
    data->Release();
}

TEST_F(ArchiveStorageReaderTest, ManyThreadsReadTheRightBytesWhileTheCacheTurnsOver)
{
    const std::size_t size = 2000000;
    ArchiveLayout layout = TwoNodeSpec(size, EvenBlocks(size, 32768, 2, false));
    // Mixes in type-1 blocks: the last chunk, and chunk 10 as a stream block.
    layout.blocks.back().type = 1;
    layout.blocks[10] = BlockPlan{32768, 1, true};
    ReaderRef reader(Open(Write("a", layout)));
    ASSERT_NE(nullptr, reader.get());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&, t] {
            // Seeding with the thread's index makes each thread's offsets the same from run to
            // run.
            std::mt19937 rng(t);
            Bytes buffer(70000);
            for (int i = 0; i < 300; ++i)
            {
                const std::uint64_t offset = rng() % size;
                // Lengths run from 1 to 70000, clipped at the stream's end.
                const std::uint64_t length = std::min<std::uint64_t>(rng() % buffer.size() + 1, size - offset);
                std::uint64_t count = 0;
                if (!reader->Read(offset, length, buffer.data(), &count) || count != length ||
                    !std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length),
                                layout.data.begin() + static_cast<std::ptrdiff_t>(offset)))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    // Eight threads at once turning the cache over never push it past 16 blocks.
    EXPECT_LE(reader->GetCachedBlockCount(), 16u);
}

// Many threads read at once, half of them the same chunks and half chunks of their own,
// from stored and LZ4 blocks: through an archive on disk, whose readers each get a file of
// their own, and through a source that opens only once, whose reads take turns.
TEST_F(ArchiveStorageReaderTest, ThreadsReadingTheSameAndDifferentChunksGetTheirBytes)
{
    const std::uint32_t chunk = 65536;
    const std::size_t size = 64 * chunk;
    ArchiveLayout layout = TwoNodeSpec(size, EvenBlocks(size, chunk, 2, false));
    // Chunks 0, 3, 6, ..., 63 are stored and the rest are type 2.
    for (std::size_t i = 0; i < layout.blocks.size(); i += 3)
        layout.blocks[i].type = 0;
    const BuiltArchive built = BuildArchive(layout);
    for (const bool onDisk : {true, false})
    {
        // Used only when not on disk, and made anew on each pass.
        GatedFile once(built.file);
        ReaderRef reader(PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile));
        const FileSystemEntry entry = onDisk ? FileSystemEntry(Write("threads", built.file).c_str())
                                             : IFileAdapter::CreateFileSystemEntry(&once, kMemTest, false);
        // An entry around one file object cannot be opened again once closed: kept open.
        ASSERT_EQ(0, reader->Initialize(entry, 0, onDisk));
        const int threadCount = 8;
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
        {
            threads.emplace_back([&, t] {
                Bytes buffer(3 * chunk);
                for (int round = 0; round < 40; ++round)
                {
                    // Even threads share chunks round by round; odd ones keep to their own eighth.
                    const std::uint64_t first = t % 2 == 0 ? std::uint64_t(round % 16) * 4
                                                           : std::uint64_t(t) * 8 + std::uint64_t(round % 6);
                    // Starts round * 97 bytes into the chunk, so reads rarely begin at a chunk
                    // boundary.
                    const std::uint64_t offset = first * chunk + std::uint64_t(round * 97 % chunk);
                    // Even rounds read three chunks less one byte, crossing two boundaries; odd
                    // rounds read 777. Both are clipped at the end of the stream.
                    const std::uint64_t length = std::min<std::uint64_t>(round % 2 == 0 ? 3 * chunk - 1 : 777, size - offset);
                    std::uint64_t count = 0;
                    if (!reader->Read(offset, length, buffer.data(), &count) || count != length ||
                        !std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length),
                                    layout.data.begin() + static_cast<std::ptrdiff_t>(offset)))
                        ++wrong;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(0, wrong.load()) << onDisk;
        // The single file object is kept open, so giving up the storage is tested only on disk.
        if (!onDisk)
            continue;
        // The last use closes every file the readers opened and empties the cache.
        reader->MakeStorageUnused();
        EXPECT_FALSE(reader->IsStorageOpen());
        EXPECT_EQ(0u, reader->GetCachedBlockCount());
        Bytes buffer(10);
        std::uint64_t count = 0;
        EXPECT_FALSE(reader->Read(0, 10, buffer.data(), &count)); // a stored block, without a use
        ASSERT_TRUE(reader->MakeStorageUsed());
        // After taking the storage again, the last 10 bytes, in the last chunk, read correctly.
        EXPECT_TRUE(reader->Read(size - 10, 10, buffer.data(), &count));
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), layout.data.end() - 10));
        reader->MakeStorageUnused();
    }
}

// A node past the stream opens and reads up to the stream's end; one whose range wraps
// past the largest offset reads nothing, never the stream's first bytes.
TEST_F(ArchiveStorageReaderTest, NodesPastTheStreamReadOnlyWhatTheStreamHolds)
{
    const std::size_t size = 100000;
    Bytes file = BuildArchive(TwoNodeSpec(size, {{50000, 2, false}, {50000, 0, false}})).file;
    // The header fields add up to 46 bytes, where the blocks info begins.
    const std::size_t header = 7 + 1 + 4 + 6 + 8 + 8 + 4 + 4 + 4;
    // The offset of the second node's 8-byte offset field, which the check on nodes[1].offset
    // below confirms.
    const std::size_t secondNode = header + 16 + 4 + 20 + 4 + 8 + 8 + 4 + std::string("CAB-a/CAB-a").size() + 1;
    // One offset leaves 10 stream bytes for the node. The other is 15 below the largest value, so
    // adding even 100 wraps.
    for (const std::uint64_t offset : {std::uint64_t(size - 10), ~std::uint64_t(0) - 15})
    {
        // Writes the offset big-endian, most significant byte first.
        for (int i = 0; i < 8; ++i)
            file[secondNode + std::size_t(i)] = std::uint8_t(offset >> (56 - 8 * i));
        ReaderRef reader(Open(Write("past", file)));
        ASSERT_NE(nullptr, reader.get()) << offset;
        EXPECT_EQ(offset, reader->GetDirectoryInfo().nodes[1].offset);
        ArchiveReadFile node(reader.get(), 1);
        Bytes buffer(100, 0xAA);
        std::uint64_t count = 0;
        const bool inside = offset < size;
        // Inside the stream, the read succeeds with the 100000 - 99990 = 10 bytes left; a wrapping
        // node reads nothing.
        EXPECT_EQ(inside, node.Read(0, 100, buffer.data(), &count)) << offset;
        EXPECT_EQ(inside ? 10u : 0u, count) << offset;
        // Offset 20 in the node lies at 100010, past the stream, or wraps round.
        EXPECT_FALSE(node.Read(20, 10, buffer.data(), &count)) << offset; // past the stream, or wrapping round
        EXPECT_EQ(0u, count) << offset;
    }
}

TEST_F(ArchiveStorageReaderTest, DamagedArchivesFailCleanly)
{
    const std::size_t size = 100000;
    const ArchiveLayout layout = TwoNodeSpec(size, {{50000, 2, false}, {50000, 1, true}});
    const Bytes good = BuildArchive(layout).file;
    const std::size_t header = 7 + 1 + 4 + 6 + 8 + 8 + 4 + 4 + 4;
    // The block table starts 16 bytes after the header with the block count; each entry is a
    // 4-byte size, another 4-byte size and 2 bytes of flags.
    const std::size_t blockTable = header + 16;
    // Stored blocks sit at the file's end in order, so the first block starts where both
    // compressed sizes have been taken from the file size.
    const std::size_t lz4Block =
        good.size() - Compress(1, layout.data.data() + 50000, 50000).size() - Compress(2, layout.data.data(), 50000).size();

    struct Case
    {
        const char* name;
        std::function<void(Bytes&)> damage;
        int result; // of Initialize; 0 when the damage shows only in reads
        const char* log;
        bool bytesKnown = true; // LZ4 has no checksum: damaged bytes may decode to others
    };
    const auto setU32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    const Case cases[] = {
        {"block count beyond the section", [&](Bytes& b) { setU32(b, blockTable, 0x7FFFFFFF); }, 1, nullptr},
        {"blocks info beyond the file",
         [&](Bytes& b) {
             // Both fields, 12 and 8 bytes before the blocks info, are set to 0x7FFFFFF0.
             setU32(b, header - 12, 0x7FFFFFF0);
             setU32(b, header - 8, 0x7FFFFFF0);
         },
         1, nullptr},
        {"unknown block codec", [&](Bytes& b) { b[blockTable + 4 + 9] = 7; }, 0,
         "Decompressing this format (7) is not supported on this platform."},
        {"chunk claiming 4 GB", [&](Bytes& b) { setU32(b, blockTable + 4, 0xFFFFFFFF); }, 0, nullptr},
        {"LZ4 bytes damaged", [&](Bytes& b) { for (std::size_t i = 0; i < 200; ++i) b[lz4Block + i * 7] ^= 0x5A; }, 0,
         nullptr, false},
        {"cut inside the data", [&](Bytes& b) { b.resize(b.size() - 30000); }, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        Bytes bytes = good;
        c.damage(bytes);
        // Expected errors are declared before opening, so the log check covers both Initialize and
        // the read.
        if (c.log != nullptr)
            EXPECT_LOG(kLogTypeError, c.log);
        int result = 0;
        ReaderRef reader(Open(Write("damaged", bytes), &result));
        EXPECT_EQ(c.result, result) << c.name;
        // Damage that Initialize catches leaves no reader to read from.
        if (reader.get() == nullptr)
            continue;
        // Whatever a damaged block gives, nothing but the archive's own bytes comes back.
        Bytes buffer(size);
        std::uint64_t count = 0;
        const bool ok = reader->Read(0, size, buffer.data(), &count);
        EXPECT_LE(count, size) << c.name;
        if (!c.bytesKnown)
            continue;
        // With no decoding surprises, damage must stop the read short or fail it, and whatever
        // came back must be the start of the true data.
        EXPECT_TRUE(count < size || !ok) << c.name;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count), layout.data.begin()))
            << c.name;
    }
}

TEST_F(ArchiveStorageReaderTest, AStreamDictionaryClaimBeyondTheBlockIsCutAndStillDecodes)
{
    const std::size_t size = 200000;
    ArchiveLayout layout = TwoNodeSpec(size, {{size, 1, true}});
    BuiltArchive built = BuildArchive(layout);
    // The stream's properties follow the header and blocks info: claim a 4 GB dictionary.
    const std::size_t data = built.file.size() - Compress(1, layout.data.data(), size).size();
    for (int i = 1; i <= 4; ++i)
        built.file[data + i] = 0xFF;
    ReaderRef reader(Open(Write("a", built.file)));
    ASSERT_NE(nullptr, reader.get());
    EXPECT_EQ(layout.data, ReadStream(*reader.get(), 0, size, 70000));
}

// A small older web archive whose header states a stream of 3 GB and whose stream asks for a
// 3 GB dictionary: the decoder must not allocate it, and the block fails with a logged error.
// The same archive with the dictionary its writer chose still reads, whatever sizes it states.
TEST_F(ArchiveStorageReaderTest, AStreamThatNeedsAHugeDictionaryFailsItsBlockWithoutAllocatingIt)
{
    ArchiveLayout layout;
    layout.form = Form::OlderWeb;
    layout.version = 5;
    layout.data = Pattern(40, 9);
    layout.nodes = {{"level0", 0, 40, 0}};
    const BuiltArchive built = BuildArchive(layout);
    // The header's last level pair holds the stored and the stream end; the stored stream
    // (its properties first) takes the rest of the file.
    const auto u32At = [&](std::size_t at) {
        return (std::uint32_t(built.file[at]) << 24) | (std::uint32_t(built.file[at + 1]) << 16) |
               (std::uint32_t(built.file[at + 2]) << 8) | built.file[at + 3];
    };
    // Looks for the first place where the second of two 32-bit values equals the stream size: that
    // is the level pair.
    std::size_t levelAt = 0;
    while (levelAt + 8 < built.file.size() && u32At(levelAt + 4) != built.stream.size())
        ++levelAt;
    ASSERT_LT(levelAt + 8, built.file.size());
    // The first value of the pair is the stored size, and the stored stream runs to the end of the
    // file.
    const std::size_t dataOffset = built.file.size() - u32At(levelAt);
    ASSERT_LT(built.file.size(), 200u);
    ASSERT_EQ(0x5D, built.file[dataOffset]); // the properties' first byte, as the writer sets it

    for (const bool hugeDictionary : {false, true})
    {
        Bytes file = built.file;
        // Writes 0xC0000000 big-endian into both values of the pair, making each 3 GB.
        for (int i = 0; i < 8; ++i)
            file[levelAt + std::size_t(i)] = i % 4 == 0 ? 0xC0 : 0; // both ends 3 GB
        if (hugeDictionary)
        {
            file[dataOffset + 1] = 0;
            file[dataOffset + 2] = 0;
            file[dataOffset + 3] = 0;
            file[dataOffset + 4] = 0xC0;
        }
        ReaderRef reader(Open(Write("web", file)));
        ASSERT_NE(nullptr, reader.get());
        EXPECT_EQ(0xC0000000u, reader->GetUncompressedSize());
        if (hugeDictionary)
            EXPECT_LOG(kLogTypeError, "needs a dictionary of 3221225472 bytes");
        Bytes buffer(built.stream.size());
        std::uint64_t count = 0;
        // The read fails only when the dictionary is huge. With the original dictionary, the 3 GB
        // sizes still let the real 40 bytes decode.
        EXPECT_NE(hugeDictionary, reader->Read(0, buffer.size(), buffer.data(), &count));
        if (hugeDictionary)
            continue;
        EXPECT_EQ(built.stream, buffer);
        EXPECT_TRUE(reader->IsDirectoryKnown());
    }
}

TEST_F(ArchiveStorageReaderTest, ABlockThatEndsEarlyEndsTheReadInsteadOfShiftingTheNextBlock)
{
    // The stream block claims 1000 bytes more than its stored stream holds: its decoding
    // runs dry before its end, and the stored block after it must not fill the gap.
    const std::size_t size = 100000;
    ArchiveLayout layout = TwoNodeSpec(size, {{50000, 1, true}, {50000, 0, false}});
    BuiltArchive built = BuildArchive(layout);
    // The first block entry follows the 46-byte header, 16 bytes and the 4-byte count; its
    // uncompressed size comes first.
    const std::size_t firstBlock = 46 + 16 + 4;
    built.file[firstBlock + 2] = 0xC7; // 50000 (0xC350) becomes 51000 (0xC738)
    built.file[firstBlock + 3] = 0x38;
    ReaderRef reader(Open(Write("a", built.file)));
    ASSERT_NE(nullptr, reader.get());
    Bytes buffer(size + 1000);
    std::uint64_t count = 0;
    EXPECT_TRUE(reader->Read(0, buffer.size(), buffer.data(), &count));
    // The read succeeds but stops at the 50000 bytes the stream really gives. It does not go on
    // into the stored block.
    EXPECT_EQ(50000u, count);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 50000, layout.data.begin()));
    // The stored block itself reads where it lies.
    EXPECT_TRUE(reader->Read(51000, 10, buffer.data(), &count));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, layout.data.begin() + 50000));
}

TEST_F(ArchiveStorageReaderTest, TheBlockSizeEstimateNeverDividesByZeroOrWraps)
{
    struct Case
    {
        std::vector<StorageBlock> blocks;
        std::uint32_t expected;
    };
    // Each case lists blocks as uncompressed size, compressed size and flags, and gives the
    // estimate expected for them.
    const Case cases[] = {
        {{{131072, 131072, 0}}, 65536 * 2},               // stored: ratio 1
        {{{131072, 65536, 2}}, 131072},                   // half size
        {{{0, 0, 2}, {65536, 65536, 0}}, 65536},          // a block of nothing takes no part
        {{{100, 0, 2}}, 0xFFFFFFFFu},                     // nothing stored for something
        {{{1000, 5000, 2}}, 65536},                       // grew: counts as ratio 1
        {{{0xFFFFFFFF, 1, 1}}, 0xFFFFFFFFu},              // a tiny ratio saturates
        {{{4000000, 4000000, 0x41}, {100, 50, 2}}, 131072}, // stream blocks take no part in the size
        {{{7, 1, 2}}, 458751},                            // single precision: 65536 / (1 / 7) truncated
    };
    for (const Case& c : cases)
    {
        // Builds a minimal archive by hand: signature, version 6, two strings, a zero 64-bit size,
        // and the blocks info length twice with flags 0x40. Then come the info itself: 16 zero
        // bytes, the block entries and a zero node count.
        Bytes file;
        PutString(file, "PlenxFS");
        Bytes info(16, 0);
        PutU32(info, std::uint32_t(c.blocks.size()));
        for (const StorageBlock& block : c.blocks)
        {
            PutU32(info, block.uncompressedSize);
            PutU32(info, block.compressedSize);
            PutU16(info, block.flags);
        }
        PutU32(info, 0);
        PutU32(file, 6);
        PutString(file, "5.x.x");
        PutString(file, "5.7.0f1");
        PutU64(file, 0);
        PutU32(file, std::uint32_t(info.size()));
        PutU32(file, std::uint32_t(info.size()));
        PutU32(file, 0x40);
        file.insert(file.end(), info.begin(), info.end());
        ReaderRef reader(Open(Write("e", file)));
        ASSERT_NE(nullptr, reader.get());
        // The estimate is compared exactly, so the single-precision rounding in the 7-to-1 case is
        // part of the expected behaviour.
        EXPECT_EQ(c.expected, reader->GetMaxBlockSizeEstimate());
    }
}
} // namespace
