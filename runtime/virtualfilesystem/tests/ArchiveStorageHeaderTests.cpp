/*
 * Tests the header, blocks-info and directory readers and writers of ArchiveStorageHeader on bytes
 * held in memory. ReadHeaderSignature runs first; it names the form and adjusts the header flags.
 * The later reads branch on that signature, so tests either read it from real bytes or set it by
 * hand before ReadHeader or ReadDirectoryInfo. Results follow one scheme: 0 for a complete read, 1
 * for a read cut short and -1 for bytes that can never parse. The older forms and the archive form
 * are built whole by the test support and then altered byte by byte.
 */
#include "runtime/virtualfilesystem/ArchiveStorageHeader.h"

#include "runtime/utilities/CompressionTypes.h"
#include "runtime/virtualfilesystem/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace archivetest;
using namespace ArchiveStorageHeader;

// An archive's bytes, open and read past their signature.
struct OpenedArchive
{
    // Reads only the signature, keeping its result for each test to check before it goes on with
    // the same accessor.
    explicit OpenedArchive(Bytes& bytes)
    {
        EXPECT_TRUE(OpenBytes(accessor, bytes));
        signature = ReadHeaderSignature(accessor, header);
    }
    FileAccessor accessor;
    Header header;
    BlocksInfo blocks;
    DirectoryInfo directory;
    // Stays -1 until the constructor stores the signature result.
    int signature = -1;
};

class ArchiveStorageHeaderTest : public plenxtest::RuntimeTest
{
protected:
    // The current-form header fields after the signature.
    static Bytes HeaderFields(std::uint32_t version, std::uint32_t compressed, std::uint32_t uncompressed,
                              std::uint32_t flags = 0x40)
    {
        Bytes out;
        PutU32(out, version);
        PutString(out, "5.x.x");
        PutString(out, "5.7.0f1");
        PutU64(out, 1000);
        PutU32(out, compressed);
        PutU32(out, uncompressed);
        PutU32(out, flags);
        return out;
    }
    static int ReadFields(Bytes bytes, Header& header)
    {
        FileAccessor accessor;
        EXPECT_TRUE(OpenBytes(accessor, bytes));
        // ReadHeader is told the signature is kSignature, so these fields are read as the current
        // form.
        header.signature = kSignature;
        return ReadHeader(accessor, header);
    }
};

TEST_F(ArchiveStorageHeaderTest, HeaderRoundTripsAndEveryCutShortHeaderIsAShortRead)
{
    Header written;
    written.size = 123456789012ull;
    written.compressedBlocksInfoSize = 40;
    written.uncompressedBlocksInfoSize = 50;
    written.flags = kHeaderDirectoryInBlocksInfo | kHeaderBlocksInfoAtEnd | kCompressionLz4;
    // The buffer is exactly GetHeaderSize long, and the writer's final position shows the written
    // header fills it.
    Bytes bytes(GetHeaderSize(written));
    {
        FileAccessor out;
        ASSERT_TRUE(out.Open(MemoryFile::CreateFileSystemEntry(kMemTest, kWritePermission, bytes.data(), bytes.size(), false),
                             kWritePermission, 0));
        ASSERT_TRUE(WriteHeader(out, written));
        EXPECT_EQ(bytes.size(), out.Position());
    }
    // This header takes 46 bytes.
    EXPECT_EQ(7u + 5 + 7 + 27, bytes.size());

    // Every prefix from empty to whole is read again; the header itself is read only when the
    // signature stage returned 0.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
    {
        Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        FileAccessor in;
        ASSERT_TRUE(OpenBytes(in, prefix));
        Header read;
        // flags are reset to 0 so that the value read is compared, not a leftover.
        read.flags = 0;
        const int signature = ReadHeaderSignature(in, read);
        const int result = signature != 0 ? signature : ReadHeader(in, read);
        if (cut == bytes.size())
        {
            ASSERT_EQ(0, result);
            EXPECT_EQ(written.version, read.version);
            EXPECT_EQ(written.engineVersion, read.engineVersion);
            EXPECT_EQ(written.size, read.size);
            EXPECT_EQ(written.compressedBlocksInfoSize, read.compressedBlocksInfoSize);
            EXPECT_EQ(written.uncompressedBlocksInfoSize, read.uncompressedBlocksInfoSize);
            EXPECT_EQ(written.flags, read.flags);
        }
        else if (cut < 7) // the signature cut short matches none; "PlenxFS" without its NUL does
            EXPECT_EQ(-1, result) << cut;
        else
            EXPECT_EQ(1, result) << cut;
    }
}

TEST_F(ArchiveStorageHeaderTest, VersionsAboveSixAndBlocksInfoSizesThatShrinkAreRefused)
{
    struct Case
    {
        std::uint32_t version, compressed, uncompressed;
        int expected;
    };
    // Versions 0 to 6 read, while 7 and the largest value are refused; a compressed blocks-info
    // size may equal or undercut the uncompressed one (9/9, 9/10), but 10 over 9 is refused.
    const Case cases[] = {{0, 0, 0, 0}, {3, 9, 9, 0}, {6, 9, 10, 0}, {7, 0, 0, -1}, {0xFFFFFFFF, 0, 0, -1},
                          {6, 10, 9, -1}};
    for (const Case& c : cases)
    {
        Header header;
        EXPECT_EQ(c.expected, ReadFields(HeaderFields(c.version, c.compressed, c.uncompressed), header))
            << c.version << " " << c.compressed << " " << c.uncompressed;
    }
}

TEST_F(ArchiveStorageHeaderTest, SignaturesAreClassified)
{
    struct Case
    {
        Bytes bytes;
        int expected;
        const char* signature;
        std::uint32_t flags;
    };
    auto signature = [](const std::string& text, std::uint32_t version, bool withVersion) {
        Bytes out;
        PutString(out, text);
        if (withVersion)
            PutU32(out, version);
        return out;
    };
    // flags start at 0xFFFF007F so each case shows which bits the read changes: PlenxFS leaves
    // them; PlenxArchive and PlenxRaw give 0xFFFF0040; PlenxWeb at version 6 is renamed PlenxFS
    // with 0xFFFF0100; PlenxWeb at 5 or without a version keeps its name with 0xFFFF0000.
    const Case cases[] = {
        {signature("PlenxFS", 6, true), 0, "PlenxFS", 0xFFFF007Fu},
        {signature("PlenxArchive", 0, false), 0, "PlenxArchive", 0xFFFF0040u},
        {signature("PlenxRaw", 3, true), 0, "PlenxRaw", 0xFFFF0040u},
        {signature("PlenxWeb", 6, true), 0, "PlenxFS", 0xFFFF0100u},
        {signature("PlenxWeb", 5, true), 0, "PlenxWeb", 0xFFFF0000u},
        {signature("PlenxWeb", 0, false), 0, "PlenxWeb", 0xFFFF0000u},
        {signature("PlenxFSX", 6, true), -1, "PlenxFSX", 0},
        {Bytes{'P', 'l', 'e', 'n'}, -1, "Plen", 0},
        {Bytes(100, 'A'), -1, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        Bytes bytes = c.bytes;
        FileAccessor accessor;
        ASSERT_TRUE(OpenBytes(accessor, bytes));
        Header header;
        header.flags = 0xFFFF007Fu;
        // Unknown texts, a cut-short signature and bytes without a NUL all return -1.
        ASSERT_EQ(c.expected, ReadHeaderSignature(accessor, header)) << header.signature.c_str();
        if (c.signature == nullptr)
        {
            EXPECT_LE(header.signature.size(), 16u); // an unterminated text is not read on
            continue;
        }
        EXPECT_STREQ(c.signature, header.signature.c_str());
        if (c.expected == 0)
        {
            EXPECT_EQ(c.flags, header.flags) << c.signature;
            // The web check reads the version ahead and leaves the accessor after the signature.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.bytes.data())).size() + 1, accessor.Position());
        }
    }
}

TEST_F(ArchiveStorageHeaderTest, OffsetsAndRequiredSizesFollowThePlacementOfTheBlocksInfo)
{
    Header header;
    header.compressedBlocksInfoSize = 100;
    header.uncompressedBlocksInfoSize = 200;
    // This is 46, as in the round trip.
    const std::uint64_t headerSize = GetHeaderSize(header);
    EXPECT_EQ(7u + 5 + 7 + 27, headerSize);

    header.flags = kHeaderDirectoryInBlocksInfo;
    header.size = 5000;
    // Blocks info right after the header: it starts at 46, and the data starts at 46 + 100, the
    // compressed blocks-info size, which is also all a parser needs.
    EXPECT_EQ(headerSize, GetBlocksInfoOffset(header));
    EXPECT_EQ(headerSize + 100, GetDataOffset(header));
    EXPECT_EQ(headerSize + 100, GetSizeRequiredToParseHeaderAndBlocksInfo(header));

    header.flags |= kHeaderBlocksInfoAtEnd;
    // At the end, the blocks info fills the last 100 bytes of the 5000-byte archive from 4900, the
    // data follows the header directly, and all 5000 bytes are needed before parsing.
    EXPECT_EQ(4900u, GetBlocksInfoOffset(header));
    EXPECT_EQ(headerSize, GetDataOffset(header));
    EXPECT_EQ(5000u, GetSizeRequiredToParseHeaderAndBlocksInfo(header));
    header.size = 0;
    // With size 0 the end cannot be found: the offset is all ones and the required size is 0.
    EXPECT_EQ(~std::uint64_t(0), GetBlocksInfoOffset(header));
    EXPECT_EQ(0u, GetSizeRequiredToParseHeaderAndBlocksInfo(header));

    // The web-signature variant counts its signature as 9 characters, whatever it holds.
    header.flags = kHeaderWebSignature;
    EXPECT_EQ(5u + 7 + 36, GetHeaderSize(header));
    // 48 bytes, 2 more than the 46 of the PlenxFS header.
    EXPECT_EQ(headerSize + 2, GetHeaderSize(header));

    // The older forms keep their data offset in the blocks-info sizes.
    header.flags = 0;
    header.signature = kSignatureRaw;
    // For PlenxRaw both the data offset and the required size equal the compressed blocks-info
    // size, 100.
    EXPECT_EQ(100u, GetDataOffset(header));
    EXPECT_EQ(100u, GetSizeRequiredToParseHeaderAndBlocksInfo(header));
    header.signature = kSignatureArchive;
    header.flags = kHeaderDirectoryInBlocksInfo;
    EXPECT_EQ(100u, GetDataOffset(header));
}

TEST_F(ArchiveStorageHeaderTest, BlocksAndDirectoryRoundTripAndAnEmptyDirectoryIsItsCount)
{
    BlocksInfo blocks;
    blocks.blocks.push_back(StorageBlock{131072, 5000, 2});
    blocks.blocks.push_back(StorageBlock{7, 7, 0x40});
    DirectoryInfo directory;
    directory.nodes.emplace_back();
    directory.nodes.back().offset = 5;
    directory.nodes.back().size = 1ull << 40;
    directory.nodes.back().flags = kNodeSerializedFile;
    directory.nodes.back().path = "CAB-1/CAB-1.resS";
    // Two blocks take 40 bytes.
    EXPECT_EQ(40u, GetBlocksInfoSize(blocks));
    // A 4-byte count, then offset and size of 8 each, then 4 bytes of flags and the 16-character
    // path with its NUL (17): 4 + 16 + 21 = 41.
    EXPECT_EQ(4u + 16 + 21, GetDirectoryInfoSize(directory));

    // Room for both writes plus 4 bytes for the empty directory, which holds only its count.
    Bytes bytes(GetBlocksInfoSize(blocks) + GetDirectoryInfoSize(directory) + 4);
    {
        FileAccessor out;
        ASSERT_TRUE(out.Open(MemoryFile::CreateFileSystemEntry(kMemTest, kWritePermission, bytes.data(), bytes.size(), false),
                             kWritePermission, 0));
        ASSERT_TRUE(WriteBlocksInfo(out, blocks));
        ASSERT_TRUE(WriteDirectoryInfo(out, directory));
        ASSERT_TRUE(WriteDirectoryInfo(out, DirectoryInfo()));
        EXPECT_EQ(bytes.size(), out.Position());
        // A write that does not fit is refused.
        EXPECT_FALSE(WriteDirectoryInfo(out, directory));
    }
    FileAccessor in;
    ASSERT_TRUE(OpenBytes(in, bytes));
    Header header;
    BlocksInfo readBlocks;
    DirectoryInfo readDirectory, empty;
    // Seeded with a node, so the read of the empty directory is seen to clear it.
    empty.nodes.emplace_back();
    ASSERT_EQ(0, ReadBlocksInfo(in, header, readBlocks));
    ASSERT_EQ(0, ReadDirectoryInfo(in, header, readDirectory));
    ASSERT_EQ(0, ReadDirectoryInfo(in, header, empty));
    ASSERT_EQ(2u, readBlocks.blocks.size());
    EXPECT_EQ(5000u, readBlocks.blocks[0].compressedSize);
    EXPECT_EQ(0x40, readBlocks.blocks[1].flags);
    ASSERT_EQ(1u, readDirectory.nodes.size());
    EXPECT_EQ(1ull << 40, readDirectory.nodes[0].size);
    EXPECT_STREQ("CAB-1/CAB-1.resS", readDirectory.nodes[0].path.c_str());
    EXPECT_TRUE(empty.nodes.empty());

    header.signature = kSignatureArchive;
    // Under the archive signature, ReadDirectoryInfo returns -1 at this position.
    EXPECT_EQ(-1, ReadDirectoryInfo(in, header, readDirectory));
}

TEST_F(ArchiveStorageHeaderTest, CountsAndPathsBeyondTheSectionAreShortReadsAndLongPathsRead)
{
    // Counts of four thousand million records in a few bytes: a short read, found before the
    // records would be allocated.
    Bytes blocks(16, 0);
    // The count sits after 16 bytes; 0xFFFFFFFF records with only four bytes behind them are
    // reported as a short read.
    PutU32(blocks, 0xFFFFFFFFu);
    PutU32(blocks, 1);
    Bytes nodes;
    PutU32(nodes, 0xFFFFFFFFu);
    // Padded to 64 bytes, still far short of 0xFFFFFFFF nodes.
    nodes.resize(64, 0);
    Bytes older;
    // The older directory layout: a count of 0x10000000 with nothing after it.
    PutU32(older, 0x10000000u);
    // A path far longer than any version string reads whole; one whose NUL lies beyond the
    // section is a short read.
    const std::string path(20000, 'a');
    Bytes longPath;
    PutU32(longPath, 1);
    PutU64(longPath, 0);
    PutU64(longPath, 0);
    PutU32(longPath, 0);
    // One current-form node: offset, size and flags, then the 20000-character path with its NUL.
    PutString(longPath, path);
    // Dropping the path's NUL leaves the text running to the end of the section.
    Bytes cutPath(longPath.begin(), longPath.end() - 1);
    Bytes olderLongPath;
    PutU32(olderLongPath, 1);
    // The older layout puts the path first, with two 32-bit values after it, as in the extension
    // test below.
    PutString(olderLongPath, path);
    PutU32(olderLongPath, 0);
    PutU32(olderLongPath, 0);

    Header current, raw;
    raw.signature = kSignatureRaw;
    BlocksInfo blocksInfo;
    DirectoryInfo directory, olderDirectory;
    FileAccessor a, b, c, d, e, f;
    ASSERT_TRUE(OpenBytes(a, blocks) && OpenBytes(b, nodes) && OpenBytes(c, older) && OpenBytes(d, longPath) &&
                OpenBytes(e, cutPath) && OpenBytes(f, olderLongPath));
    EXPECT_EQ(1, ReadBlocksInfo(a, current, blocksInfo));
    EXPECT_EQ(1, ReadDirectoryInfo(b, current, directory));
    // The raw signature selects the older directory layout.
    EXPECT_EQ(1, ReadDirectoryInfo(c, raw, directory));
    ASSERT_EQ(0, ReadDirectoryInfo(d, current, directory));
    ASSERT_EQ(1u, directory.nodes.size());
    EXPECT_EQ(path, directory.nodes[0].path.c_str());
    EXPECT_EQ(1, ReadDirectoryInfo(e, current, directory));
    ASSERT_EQ(0, ReadDirectoryInfo(f, raw, olderDirectory));
    EXPECT_EQ(path, olderDirectory.nodes[0].path.c_str());
}

TEST_F(ArchiveStorageHeaderTest, OlderDirectoriesMarkSerializedFilesByExtension)
{
    // level0 and folder.d/file, whose last part has no dot, are marked, as are the exact endings
    // .assets and .sharedAssets; x.Assets and x.sharedassets stay unmarked, so the match keeps
    // letter case, and x.resS is not marked.
    const char* const paths[] = {"level0", "sharedassets0.assets", "x.sharedAssets", "x.Assets", "x.sharedassets",
                                 "x.resS", "folder.d/file"};
    const std::uint32_t expected[] = {kNodeSerializedFile, kNodeSerializedFile, kNodeSerializedFile, 0, 0, 0,
                                      kNodeSerializedFile};
    Bytes bytes;
    PutU32(bytes, std::uint32_t(std::size(paths)));
    for (const char* path : paths)
    {
        PutString(bytes, path);
        PutU32(bytes, 1);
        PutU32(bytes, 2);
    }
    FileAccessor in;
    ASSERT_TRUE(OpenBytes(in, bytes));
    Header header;
    // The web signature selects the older directory layout.
    header.signature = kSignatureWeb;
    DirectoryInfo directory;
    ASSERT_EQ(0, ReadDirectoryInfo(in, header, directory));
    ASSERT_EQ(std::size(paths), directory.nodes.size());
    for (std::size_t i = 0; i < std::size(paths); ++i)
        EXPECT_EQ(expected[i], directory.nodes[i].flags) << paths[i];
}

TEST_F(ArchiveStorageHeaderTest, OlderFormsReadTheirHeadersAndBlockTables)
{
    ArchiveLayout layout;
    layout.data = Pattern(3000, 1);
    layout.nodes = {{"a", 0, 1000, 0}, {"b.assets", 1000, 2000, 0}};
    for (Form form : {Form::Raw, Form::OlderWeb})
    {
        for (std::uint32_t version : {1u, 2u, 3u, 4u, 5u})
        {
            layout.form = form;
            layout.version = version;
            BuiltArchive built = BuildArchive(layout);
            OpenedArchive in(built.file);
            ASSERT_EQ(0, in.signature);
            Header& header = in.header;
            BlocksInfo& blocks = in.blocks;
            DirectoryInfo& directory = in.directory;
            // Raw is read whole with ReadAll; the older web form is read through its header and
            // blocks info only.
            const int result = form == Form::Raw ? ReadAll(in.accessor, header, blocks, directory)
                                                 : ReadHeaderAndBlocksInfo_PlenxWebAndPlenxRaw(in.accessor, header, blocks);
            ASSERT_EQ(0, result) << version;
            ASSERT_EQ(1u, blocks.blocks.size());
            EXPECT_EQ(built.stream.size(), blocks.blocks[0].uncompressedSize);
            // Raw gives flags 0x40 and the older web form 0x41, the same value as the streamed
            // type-1 block of the archive form below.
            EXPECT_EQ(form == Form::Raw ? 0x40 : 0x41, blocks.blocks[0].flags);
            // Version 1 stores no archive size, so header.size stays 0; from version 2 it equals
            // the file length.
            EXPECT_EQ(version >= 2 ? built.file.size() : 0u, header.size);
            EXPECT_EQ(header.compressedBlocksInfoSize, header.uncompressedBlocksInfoSize);
            if (form == Form::Raw)
            {
                ASSERT_EQ(2u, directory.nodes.size());
                EXPECT_EQ(built.nodes[1].offset, directory.nodes[1].offset);
                EXPECT_EQ(kNodeSerializedFile, directory.nodes[1].flags);
            }
        }
    }

    // More levels before streaming than levels: a read failure.
    BuiltArchive built = BuildArchive(layout);
    const std::size_t levelsAt = 9 + 4 + 6 + 8 + 20 + 4 + 4;
    // Fields are big-endian, so +3 is the low byte of the four-byte count at levelsAt; setting it
    // to 3 gives a count the read rejects with 1.
    built.file[levelsAt + 3] = 3;
    OpenedArchive in(built.file);
    ASSERT_EQ(0, in.signature);
    EXPECT_EQ(1, ReadHeaderAndBlocksInfo_PlenxWebAndPlenxRaw(in.accessor, in.header, in.blocks));
}

TEST_F(ArchiveStorageHeaderTest, ArchiveFormReadsWholeAndRefusesOtherVersionsAndBackwardOffsets)
{
    ArchiveLayout layout;
    layout.form = Form::Archive;
    layout.data = Pattern(5000, 2);
    // A chunked type-2 block of 2000 and a streamed type-1 block of 3000; the nodes split the 5000
    // bytes at 4000, with flags 4 on the first.
    layout.blocks = {{2000, 2, false}, {3000, 1, true}};
    layout.nodes = {{"one", 0, 4000, 4}, {"two", 4000, 1000, 0}};
    BuiltArchive built = BuildArchive(layout);
    {
        OpenedArchive in(built.file);
        ASSERT_EQ(0, in.signature);
        const Header& header = in.header;
        const BlocksInfo& blocks = in.blocks;
        const DirectoryInfo& directory = in.directory;
        ASSERT_EQ(0, ReadAll(in.accessor, in.header, in.blocks, in.directory));
        EXPECT_EQ(5u, header.version);
        // The archive form reads as version 5 with only kHeaderDirectoryInBlocksInfo set.
        EXPECT_EQ(std::uint32_t(kHeaderDirectoryInBlocksInfo), header.flags);
        ASSERT_EQ(2u, blocks.blocks.size());
        EXPECT_EQ(2000u, blocks.blocks[0].uncompressedSize);
        EXPECT_EQ(2, blocks.blocks[0].flags);
        EXPECT_EQ(0x41, blocks.blocks[1].flags);
        EXPECT_EQ(Compress(1, layout.data.data() + 2000, 3000).size(), blocks.blocks[1].compressedSize);
        ASSERT_EQ(2u, directory.nodes.size());
        EXPECT_STREQ("two", directory.nodes[1].path.c_str());
        // The data ends exactly at the end of the file.
        EXPECT_EQ(GetDataOffset(header) + blocks.blocks[0].compressedSize + blocks.blocks[1].compressedSize,
                  built.file.size());
    }
    // The header position is below 256 here, so its low byte alone gives where the version field
    // starts.
    const std::size_t versionAt = built.file[13 + 7]; // the header position's low byte
    for (std::uint8_t version : {4, 6})
    {
        Bytes changed = built.file;
        // Rewrites the version's low byte; 4 and 6 are both refused, and only 5 reads.
        changed[versionAt + 3] = version;
        OpenedArchive in(changed);
        ASSERT_EQ(0, in.signature);
        EXPECT_EQ(-1, ReadAll(in.accessor, in.header, in.blocks, in.directory));
    }
    // The last uncompressed end running back below the one before it.
    Bytes changed = built.file;
    // The cumulative uncompressed ends are 2000 and 5000; the second is the 64-bit value 8 bytes
    // after endsAt.
    const std::size_t endsAt = built.file.size() - Compress(2, layout.data.data(), 2000).size() -
                               Compress(1, layout.data.data() + 2000, 3000).size() - 3 * 16 - 2 * 8;
    // Zeroing its two low bytes turns 5000 into 0, below 2000, which ReadAll refuses with -1.
    changed[endsAt + 8 + 7] = 0;
    changed[endsAt + 8 + 6] = 0;
    OpenedArchive in(changed);
    ASSERT_EQ(0, in.signature);
    EXPECT_EQ(-1, ReadAll(in.accessor, in.header, in.blocks, in.directory));
}
} // namespace
