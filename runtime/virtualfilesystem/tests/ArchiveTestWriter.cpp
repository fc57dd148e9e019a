/*
 * Builds archive files in memory, in the current blocked form, the older single-stream forms and
 * the "PlenxArchive" form, for the reader's tests. BuildArchive picks a builder by layout.form.
 * The blocked builders cut layout.data by the block plans through StoreBlocks and Compress, then
 * write a header, a table of blocks and the nodes. The stream builder puts a directory in front of
 * the data and stores the stream whole, LZMA-packed for the web form. Every multi-byte field goes
 * through the Put helpers, most significant byte first.
 */
#include "runtime/virtualfilesystem/tests/ArchiveTestWriter.h"

#include <lz4.h>
#include <lz4hc.h>
#include <lzma/LzmaEnc.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace archivetest
{
void PutU16(Bytes& out, std::uint16_t v)
{
    // Big-endian: 0x1234 becomes the bytes 0x12, 0x34.
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void PutU32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

void PutU64(Bytes& out, std::uint64_t v)
{
    // High word first, so a 64-bit value is eight bytes, most significant first.
    PutU32(out, std::uint32_t(v >> 32));
    PutU32(out, std::uint32_t(v));
}

void PutString(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    // Each string is followed by a zero byte, which every header-size sum below counts as one
    // extra byte.
    out.push_back(0);
}

namespace
{
void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

const std::string kPlayerVersion = "5.x.x";
const std::string kEngineVersion = "5.7.0f1";

Bytes LzmaEncodeSdk(const std::uint8_t* data, std::size_t size)
{
    // The LZMA SDK takes its allocator as a pair of plain functions; these forward to malloc and
    // free.
    ISzAlloc alloc = {[](void*, size_t n) { return std::malloc(n); }, [](void*, void* p) { std::free(p); }};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = 1 << 20;
    // The output buffer holds the input plus half again plus 1024 bytes; when the packed data does
    // not fit, LzmaEncode fails and this throws.
    Bytes out(size + size / 2 + 1024);
    SizeT propsSize = LZMA_PROPS_SIZE;
    // destLength goes in as the room left after the property bytes and comes back as the number of
    // packed bytes written.
    SizeT destLength = out.size() - LZMA_PROPS_SIZE;
    if (LzmaEncode(out.data() + LZMA_PROPS_SIZE, &destLength, data, size, &props, out.data(), &propsSize, 0, nullptr,
                   &alloc, &alloc) != SZ_OK)
        throw std::runtime_error("LZMA encoding failed");
    // The result is the LZMA property bytes followed by the packed data, with no length field
    // between them.
    out.resize(LZMA_PROPS_SIZE + destLength);
    return out;
}

// The node count and the nodes in the current layout.
void PutNodes(Bytes& out, const std::vector<NodePlan>& nodes)
{
    PutU32(out, std::uint32_t(nodes.size()));
    for (const NodePlan& node : nodes)
    {
        PutU64(out, node.offset);
        PutU64(out, node.size);
        PutU32(out, node.flags);
        PutString(out, node.path);
    }
}

Bytes BlocksInfoBytes(const std::vector<BlockPlan>& plans, const std::vector<std::uint32_t>& storedSizes,
                      const std::vector<NodePlan>* nodes)
{
    // Sixteen zero bytes lead the info, before the block count.
    Bytes out(16, 0);
    PutU32(out, std::uint32_t(plans.size()));
    for (std::size_t i = 0; i < plans.size(); ++i)
    {
        PutU32(out, plans[i].size);
        PutU32(out, storedSizes[i]);
        // The low six bits carry the codec type; 0x40 marks a streamed block, so type 3 streamed
        // is 0x43.
        PutU16(out, std::uint16_t((plans[i].type & 0x3F) | (plans[i].streamed ? 0x40 : 0)));
    }
    if (nodes != nullptr)
        PutNodes(out, *nodes);
    return out;
}

// Each block compressed on its own; a compressed block is kept even when it did not shrink.
Bytes StoreBlocks(const ArchiveLayout& layout, std::vector<std::uint32_t>& storedSizes)
{
    Bytes out;
    std::uint64_t offset = 0;
    for (const BlockPlan& plan : layout.blocks)
    {
        // A plan that runs past the data throws: with 100 data bytes, plans of 60 and 60 fail on
        // the second.
        if (offset + plan.size > layout.data.size())
            throw std::runtime_error("block plan beyond the data");
        const Bytes stored = Compress(plan.type, layout.data.data() + offset, plan.size);
        storedSizes.push_back(std::uint32_t(stored.size()));
        Append(out, stored);
        offset += plan.size;
    }
    // Plans that stop short throw too, so the block sizes must add up to exactly the data's size.
    if (offset != layout.data.size())
        throw std::runtime_error("block plan does not cover the data");
    return out;
}

// The stream and nodes of a blocked form as they are given.
BuiltArchive AsGiven(const ArchiveLayout& layout)
{
    // For the blocked forms the blocks partition layout.data, so the uncompressed stream is the
    // data unchanged.
    BuiltArchive built;
    built.stream = layout.data;
    built.nodes = layout.nodes;
    return built;
}

BuiltArchive BuildCurrent(const ArchiveLayout& layout)
{
    BuiltArchive built = AsGiven(layout);
    std::vector<std::uint32_t> storedSizes;
    const Bytes data = StoreBlocks(layout, storedSizes);
    // The nodes go into the blocks info only when directoryInBlocksInfo is set; otherwise the info
    // ends after the block entries.
    const Bytes info = BlocksInfoBytes(layout.blocks, storedSizes, layout.directoryInBlocksInfo ? &layout.nodes : nullptr);
    const Bytes storedInfo = Compress(layout.blocksInfoType, info.data(), info.size());

    // The header's flags carry the info's codec in the low six bits, plus 0x40 for nodes in the
    // info, 0x80 for info at the end and 0x100 for the web signature.
    std::uint32_t flags = layout.blocksInfoType & 0x3F;
    if (layout.directoryInBlocksInfo)
        flags |= 0x40;
    if (layout.blocksInfoAtEnd)
        flags |= 0x80;
    if (layout.webSignature)
        flags |= 0x100;
    const std::string signature = layout.webSignature ? "PlenxWeb" : "PlenxFS";
    // The 27 is three zero terminators plus 24 bytes of fields (version, a 64-bit size, two info
    // sizes and the flags). For "PlenxFS" that gives 7 + 5 + 7 + 27 = 46 bytes, while the
    // "PlenxWeb" header counts 48.
    const std::uint64_t headerSize = layout.webSignature ? kPlayerVersion.size() + kEngineVersion.size() + 36
                                                       : signature.size() + kPlayerVersion.size() + kEngineVersion.size() + 27;
    // total leaves out the leading padding, so it is the archive's size counted from its
    // signature.
    const std::uint64_t total = headerSize + storedInfo.size() + data.size();

    Bytes& out = built.file;
    // startOffset bytes of 0xEE come before the signature, so a reader must be given that offset
    // to find it.
    out.assign(layout.startOffset, 0xEE);
    PutString(out, signature);
    PutU32(out, layout.version);
    PutString(out, kPlayerVersion);
    PutString(out, kEngineVersion);
    PutU64(out, layout.writeSize ? total : 0);
    PutU32(out, std::uint32_t(storedInfo.size()));
    PutU32(out, std::uint32_t(info.size()));
    PutU32(out, flags);
    // The web-signature header counts one byte more than it stores.
    out.resize(layout.startOffset + headerSize, 0);
    // With the info at the end, the block data follows the header directly and the info comes
    // last.
    if (layout.blocksInfoAtEnd)
    {
        Append(out, data);
        Append(out, storedInfo);
    }
    else
    {
        Append(out, storedInfo);
        Append(out, data);
    }
    return built;
}

// Older directory entries are a path string, then a 32-bit offset and a 32-bit size, and the
// offsets are shifted by base.
Bytes OlderDirectory(const std::vector<NodePlan>& nodes, std::uint64_t base)
{
    Bytes out;
    PutU32(out, std::uint32_t(nodes.size()));
    for (const NodePlan& node : nodes)
    {
        PutString(out, node.path);
        PutU32(out, std::uint32_t(base + node.offset));
        PutU32(out, std::uint32_t(node.size));
    }
    return out;
}

BuiltArchive BuildOlderStream(const ArchiveLayout& layout)
{
    BuiltArchive built;
    const bool web = layout.form == Form::OlderWeb;
    // The directory's size does not depend on the offsets it holds.
    const std::uint64_t directorySize = OlderDirectory(layout.nodes, 0).size();
    // Node offsets become positions within the stream, counted from its start, which holds the
    // directory.
    built.stream = OlderDirectory(layout.nodes, directorySize);
    Append(built.stream, layout.data);
    for (NodePlan node : layout.nodes)
    {
        node.offset += directorySize;
        built.nodes.push_back(node);
    }

    Bytes stored;
    if (web)
    {
        // The older web stream: 5 property bytes, an 8-byte length, the raw stream.
        const Bytes packed = LzmaEncodeSdk(built.stream.data(), built.stream.size());
        // The five property bytes come first, then the raw stream's length in little-endian order,
        // unlike the big-endian header fields, then the packed data.
        stored.assign(packed.begin(), packed.begin() + 5);
        for (int i = 0; i < 8; ++i)
            stored.push_back(std::uint8_t(std::uint64_t(built.stream.size()) >> (8 * i)));
        stored.insert(stored.end(), packed.begin() + 5, packed.end());
    }
    else
        stored = built.stream;

    Bytes header;
    PutString(header, web ? "PlenxWeb" : "PlenxRaw");
    PutU32(header, layout.version);
    PutString(header, kPlayerVersion);
    PutString(header, kEngineVersion);
    // From version 4, twenty zero bytes follow the version strings.
    if (layout.version >= 4)
        header.resize(header.size() + 20, 0);
    PutU32(header, 0);
    // The data offset is only known once the header is complete, so its place is remembered and
    // patched below.
    const std::size_t dataOffsetAt = header.size();
    PutU32(header, 0); // data offset, below
    PutU32(header, 1); // levels before streaming
    PutU32(header, 2); // level count
    PutU32(header, 7);
    PutU32(header, 9); // an earlier level pair that is not used
    PutU32(header, std::uint32_t(stored.size()));
    PutU32(header, std::uint32_t(built.stream.size()));
    const std::size_t sizeAt = header.size();
    // Version 2 adds a size field, patched below when writeSize is set; version 3 adds one more
    // zero field.
    if (layout.version >= 2)
        PutU32(header, 0);
    if (layout.version >= 3)
        PutU32(header, 0);
    // The data offset is counted from the archive's signature, not from the file's start, and
    // includes three bytes of zero padding.
    const std::uint32_t dataOffset = std::uint32_t(header.size() + 3); // a little padding
    for (int i = 0; i < 4; ++i)
        header[dataOffsetAt + i] = std::uint8_t(dataOffset >> (24 - 8 * i));
    // total is the header plus the stored stream, again leaving out startOffset.
    const std::uint32_t total = dataOffset + std::uint32_t(stored.size());
    if (layout.version >= 2 && layout.writeSize)
        for (int i = 0; i < 4; ++i)
            header[sizeAt + i] = std::uint8_t(total >> (24 - 8 * i));
    header.resize(dataOffset, 0);

    built.file.assign(layout.startOffset, 0xEE);
    Append(built.file, header);
    Append(built.file, stored);
    return built;
}

BuiltArchive BuildArchiveForm(const ArchiveLayout& layout)
{
    BuiltArchive built = AsGiven(layout);
    std::vector<std::uint32_t> storedSizes;
    const Bytes data = StoreBlocks(layout, storedSizes);

    Bytes out(layout.startOffset, 0xEE);
    PutString(out, "PlenxArchive");
    // The header position is absolute: with no padding, the signature and its zero byte take 13
    // bytes, so the header sits at 13 + 8 + 5 = 26, after the 64-bit field and five zero bytes.
    const std::uint64_t headerPosition = out.size() + 8 + 5; // counted from the file's start
    PutU64(out, headerPosition);
    out.resize(headerPosition, 0);
    PutU32(out, 5);
    PutString(out, kPlayerVersion);
    PutString(out, kEngineVersion);
    out.resize(out.size() + 16 + 8, 0);
    // The directory offset is relative to the header position and points just past its own field,
    // where the data offset field and then the nodes follow.
    const std::uint32_t directoryOffset = std::uint32_t(out.size() + 4 - headerPosition);
    PutU32(out, directoryOffset);

    Bytes directory;
    PutNodes(directory, layout.nodes);
    Bytes blocks;
    PutU32(blocks, std::uint32_t(layout.blocks.size()));
    if (!layout.blocks.empty())
    {
        // Block ends are cumulative uncompressed positions from a base of 1000: blocks of 10 and
        // 20 give 1000, 1010, 1030.
        PutU64(blocks, 1000); // the base of the uncompressed ends
        std::uint64_t end = 1000;
        for (const BlockPlan& plan : layout.blocks)
            PutU64(blocks, end += plan.size);
        std::uint64_t offset = 0;
        // There is one entry more than there are blocks. With stored sizes 7 and 12 the stored
        // offsets are 0, 7 and 19, and the last entry has type 0 and is not streamed.
        for (std::size_t j = 0; j <= layout.blocks.size(); ++j)
        {
            PutU64(blocks, offset);
            PutU32(blocks, j < layout.blocks.size() ? layout.blocks[j].type : 0);
            PutU32(blocks, j < layout.blocks.size() && layout.blocks[j].streamed ? 1 : 0);
            if (j < layout.blocks.size())
                offset += storedSizes[j];
        }
    }
    // Data offset D (from the archive's start), the nodes, the blocks, then the data at D.
    const std::uint64_t archiveStart = layout.startOffset;
    // dataPosition is absolute in the file; subtracting archiveStart makes the stored value
    // relative to the signature.
    const std::uint64_t dataPosition = out.size() + 4 + directory.size() + blocks.size();
    PutU32(out, std::uint32_t(dataPosition - archiveStart));
    Append(out, directory);
    Append(out, blocks);
    Append(out, data);
    built.file = out;
    return built;
}
} // namespace

Bytes Compress(std::uint32_t type, const std::uint8_t* data, std::size_t size)
{
    switch (type)
    {
    case 0:
        return Bytes(data, data + size);
    case 1:
        return LzmaEncodeSdk(data, size);
    case 2:
    case 3:
    {
        // The buffer is LZ4's worst-case bound plus 16 bytes, so the compressor always has room
        // for any input.
        Bytes out(LZ4_compressBound(int(size)) + 16);
        // Type 2 uses the default LZ4 compressor; type 3 uses the high-compression one at level 9.
        const int n = type == 2 ? LZ4_compress_default(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(out.data()),
                                                       int(size), int(out.size()))
                                : LZ4_compress_HC(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(out.data()),
                                                  int(size), int(out.size()), 9);
        // LZ4 returns zero or less when it fails, and then this throws rather than returning empty
        // bytes.
        if (n <= 0)
            throw std::runtime_error("LZ4 compression failed");
        out.resize(std::size_t(n));
        return out;
    }
    default:
        // An unknown codec: bytes that no decoder is asked to read.
        return Bytes(data, data + size);
    }
}

BuiltArchive BuildArchive(const ArchiveLayout& layout)
{
    switch (layout.form)
    {
    case Form::Current:
        return BuildCurrent(layout);
    case Form::OlderWeb:
    case Form::Raw:
        return BuildOlderStream(layout);
    case Form::Archive:
        return BuildArchiveForm(layout);
    }
    // Only reached for a value outside the four named forms, and then the result is empty.
    return BuiltArchive();
}

Bytes Pattern(std::size_t size, std::uint32_t seed)
{
    // mt19937 is fully specified by the standard, so a given seed gives the same bytes on every
    // platform.
    std::mt19937 rng(seed);
    static const char* const kWords[] = {"mesh ", "texture ", "shader ", "material ", "clip ", "\x01\x02\x03"};
    Bytes out;
    out.reserve(size);
    while (out.size() < size)
    {
        // Six picks in ten add a word, two a run of 1 to 64 copies of one byte, and two eight
        // random bytes.
        const std::uint32_t pick = rng() % 10;
        if (pick < 6)
        {
            const char* word = kWords[rng() % 6];
            out.insert(out.end(), word, word + std::char_traits<char>::length(word));
        }
        else if (pick < 8)
            out.insert(out.end(), rng() % 64 + 1, std::uint8_t(rng()));
        else
            for (int i = 0; i < 8; ++i)
                out.push_back(std::uint8_t(rng()));
    }
    // The last piece can overshoot, so the output is cut back to exactly size bytes.
    out.resize(size);
    return out;
}

std::vector<BlockPlan> EvenBlocks(std::uint64_t size, std::uint32_t blockSize, std::uint32_t type, bool streamed)
{
    std::vector<BlockPlan> blocks;
    // Size 10 with blockSize 4 gives blocks of 4, 4 and 2; size 0 gives no blocks.
    for (std::uint64_t offset = 0; offset < size; offset += blockSize)
        blocks.push_back(BlockPlan{std::uint32_t(std::min<std::uint64_t>(blockSize, size - offset)), type, streamed});
    return blocks;
}

bool WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The result is the stream's state after the write, so a file that failed to open or to write
    // gives false.
    return bool(out);
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads every byte until the end of the file; a missing file gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace archivetest
