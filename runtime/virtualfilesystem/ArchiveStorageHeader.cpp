/*
 * Reads and writes the parts of an archive: a header that begins with a NUL-terminated signature,
 * a blocks info section with each block's uncompressed size, stored size and flags, and a
 * directory of nodes (offset, size, flags, path) over the uncompressed data. Every integer is
 * big-endian. Reading begins with ReadHeaderSignature, which leaves the signature in the header
 * and adjusts flags for older forms, and the later readers choose a layout by that signature. The
 * current form goes through ReadHeader, ReadBlocksInfo and ReadDirectoryInfo, while older forms
 * are converted into the same Header, BlocksInfo and DirectoryInfo values. The size helpers must
 * agree byte for byte with the writers, since the creator reserves room and checks lengths with
 * them.
 */
#include "runtime/virtualfilesystem/ArchiveStorageHeader.h"

#include "runtime/utilities/BuildIdentity.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/FileAccessor.h"

#include <cstring>

namespace ArchiveStorageHeader
{
namespace
{
// Readers answer kReadOk, kReadShort when the source ends before the needed bytes, or kReadInvalid
// for content they refuse.
constexpr int kReadOk = 0;
constexpr int kReadShort = 1;
constexpr int kReadInvalid = -1;

// Longest signature text read; a longer one comes back kReadInvalid and matches no known
// signature.
constexpr std::size_t kMaxSignatureLength = 16;
// Bytes per stored block: two 32-bit sizes and a 16-bit flags field.
constexpr std::uint64_t kStoredBlockSize = 10;
constexpr std::uint64_t kMinStoredNodeSize = 21; // offset, size, flags and the path's NUL
constexpr std::uint64_t kMinOlderNodeSize = 9;   // the path's NUL, offset and size

// Reads exactly size bytes, in as many calls as the source needs.
bool ReadExactly(FileAccessor& accessor, void* buffer, std::uint64_t size)
{
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    while (size > 0)
    {
        std::uint64_t count = 0;
        // A zero count is taken as the end of the source, which stops the loop from spinning; a
        // count above the request is refused.
        if (!accessor.Read(size, out, &count) || count == 0 || count > size)
            return false;
        out += count;
        size -= count;
    }
    return true;
}

bool Skip(FileAccessor& accessor, std::uint64_t size)
{
    // Discards by reading through a 32-byte scratch buffer rather than seeking, so a source that
    // is too short fails here just as a read would.
    std::uint8_t scratch[32];
    while (size > 0)
    {
        const std::uint64_t piece = size < sizeof(scratch) ? size : sizeof(scratch);
        if (!ReadExactly(accessor, scratch, piece))
            return false;
        size -= piece;
    }
    return true;
}

// Bytes the source holds after the accessor's position.
std::uint64_t Remaining(FileAccessor& accessor)
{
    const std::uint64_t size = accessor.Size();
    const std::uint64_t position = accessor.Position();
    // Zero when the position is at or past the end.
    return size > position ? size - position : 0;
}

// Whether count records of at least recordSize bytes (after fixed bytes) can still follow.
bool CountFits(FileAccessor& accessor, std::uint64_t count, std::uint64_t recordSize, std::uint64_t fixed = 0)
{
    // Checked before any array is sized. Example: 100 bytes left, fixed 24 and records of 24 give
    // (100 - 24) / 24 = 3, so at most 3 records pass. Dividing rather than multiplying keeps a
    // huge count from overflowing.
    const std::uint64_t remaining = Remaining(accessor);
    return fixed <= remaining && count <= (remaining - fixed) / recordSize;
}

bool ReadU16(FileAccessor& accessor, std::uint16_t& value)
{
    std::uint8_t b[2];
    if (!ReadExactly(accessor, b, 2))
        return false;
    // Big-endian: the first byte read is the high byte.
    value = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return true;
}

bool ReadU32(FileAccessor& accessor, std::uint32_t& value)
{
    std::uint8_t b[4];
    if (!ReadExactly(accessor, b, 4))
        return false;
    value = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    return true;
}

bool ReadU64(FileAccessor& accessor, std::uint64_t& value)
{
    std::uint32_t high = 0, low = 0;
    if (!ReadU32(accessor, high) || !ReadU32(accessor, low))
        return false;
    value = (std::uint64_t(high) << 32) | low;
    return true;
}

// A NUL-terminated string read one byte at a time: kReadShort when the source ends first,
// kReadInvalid when it is longer than maxLength.
int ReadString(FileAccessor& accessor, core::string& text, std::size_t maxLength)
{
    // The terminating NUL is consumed but never stored. A maxLength of 0 accepts only the empty
    // string, since the first other byte is refused.
    text.reserve(64);
    text.clear();
    for (;;)
    {
        char c = 0;
        std::uint64_t count = 0;
        if (!accessor.Read(1, &c, &count) || count != 1)
            return kReadShort;
        if (c == '\0')
            return kReadOk;
        if (text.size() == maxLength)
            return kReadInvalid;
        text.push_back(c);
    }
}

// A node path: the writer sets no limit, so only the end of the source (the section that
// holds the directory) ends it, as a short read.
int ReadPath(FileAccessor& accessor, core::string& path)
{
    return ReadString(accessor, path, SIZE_MAX);
}

// Appends big-endian values to a byte buffer, so a writer hands its whole part to one write.
class ByteWriter
{
public:
    ByteWriter() : m_Bytes(kMemTempAlloc) {}

    void U16(std::uint16_t v)
    {
        Byte(std::uint8_t(v >> 8));
        Byte(std::uint8_t(v));
    }
    void U32(std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            Byte(std::uint8_t(v >> shift));
    }
    void U64(std::uint64_t v)
    {
        U32(std::uint32_t(v >> 32));
        U32(std::uint32_t(v));
    }
    void String(const core::string& text)
    {
        Bytes(text.c_str(), text.size() + 1);
    }
    void Bytes(const void* data, std::size_t size)
    {
        const std::uint8_t* in = static_cast<const std::uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), in, in + size);
    }
    void Reserve(std::uint64_t size) { m_Bytes.reserve(static_cast<std::size_t>(size)); }

    // Writes the whole buffer in one call; an empty buffer succeeds without writing and a partial
    // write fails.
    bool WriteTo(FileAccessor& accessor) const
    {
        if (m_Bytes.empty())
            return true;
        std::uint64_t written = 0;
        return accessor.Write(m_Bytes.size(), m_Bytes.data(), &written) && written == m_Bytes.size();
    }

private:
    void Byte(std::uint8_t b) { m_Bytes.push_back(b); }

    dynamic_array<std::uint8_t> m_Bytes;
};

bool IsSignature(const Header& header, const char* signature)
{
    // The whole signature text must match exactly.
    return header.signature == signature;
}

// Older directories mark as serialized files the paths without an extension and those with
// the extensions the engine's own data files had, compared with case.
std::uint32_t OlderNodeFlags(const core::string& path)
{
    // Example: a path with no extension, or one ending in the extension assets, is flagged, while
    // the extension Assets is not, since the comparison is case-sensitive.
    const char* extension = GetPathNameExtension(path.c_str(), path.size());
    if (*extension == '\0' || std::strcmp(extension, "assets") == 0 || std::strcmp(extension, "sharedAssets") == 0)
        return kNodeSerializedFile;
    return 0;
}

// The node layout of the current form and of "PlenxArchive".
int ReadNodes(FileAccessor& accessor, DirectoryInfo& directoryInfo)
{
    // The layout WriteDirectoryInfo produces: a count, then each node's 64-bit offset, 64-bit
    // size, 32-bit flags and NUL-terminated path. A count larger than the rest of the source could
    // hold, at 21 bytes per node, fails as a short read before the array is sized.
    std::uint32_t count = 0;
    if (!ReadU32(accessor, count))
        return kReadShort;
    if (!CountFits(accessor, count, kMinStoredNodeSize))
        return kReadShort;
    directoryInfo.nodes.clear();
    directoryInfo.nodes.resize_initialized(count);
    for (Node& node : directoryInfo.nodes)
    {
        if (!ReadU64(accessor, node.offset) || !ReadU64(accessor, node.size) || !ReadU32(accessor, node.flags))
            return kReadShort;
        if (const int result = ReadPath(accessor, node.path); result != kReadOk)
            return result;
    }
    return kReadOk;
}

int ReadVersionStrings(FileAccessor& accessor, Header& header)
{
    // Player version then engine version, each refused when longer than kMaxStringLength.
    if (const int result = ReadString(accessor, header.playerVersion, kMaxStringLength); result != kReadOk)
        return result;
    return ReadString(accessor, header.engineVersion, kMaxStringLength);
}

int ReadAll_PlenxArchive(FileAccessor& accessor, Header& header, BlocksInfo& blocksInfo,
                         DirectoryInfo& directoryInfo)
{
    // The layout starts with the absolute position of its header. From there: the version, the two
    // strings, 24 skipped bytes, and a directory offset relative to the header. At the directory
    // come a data offset, the nodes, a block count, a base position, one uncompressed end per
    // block, and blockCount + 1 records of 64-bit offset, type and streamed flag. These are
    // rebuilt as current-form blocks.
    std::uint64_t headerPosition = 0;
    if (!ReadU64(accessor, headerPosition))
        return kReadShort;
    // Positions above INT64_MAX cannot be passed to the signed Seek and are treated as a short
    // read.
    if (headerPosition > static_cast<std::uint64_t>(INT64_MAX) ||
        !accessor.Seek(static_cast<std::int64_t>(headerPosition), kBeginning))
        return kReadShort;
    if (!ReadU32(accessor, header.version))
        return kReadShort;
    // Only version 5 of this layout is accepted.
    if (header.version != 5)
        return kReadInvalid;
    if (const int result = ReadVersionStrings(accessor, header); result != kReadOk)
        return result;
    std::uint32_t directoryOffset = 0;
    if (!Skip(accessor, 16 + 8) || !ReadU32(accessor, directoryOffset))
        return kReadShort;
    const std::uint64_t directoryPosition = headerPosition + directoryOffset;
    // A sum that wraps around, or a result too large to seek to, is refused.
    if (directoryPosition < headerPosition || directoryPosition > static_cast<std::uint64_t>(INT64_MAX))
        return kReadInvalid;
    if (!accessor.Seek(static_cast<std::int64_t>(directoryPosition), kBeginning))
        return kReadShort;

    std::uint32_t dataOffset = 0;
    if (!ReadU32(accessor, dataOffset))
        return kReadShort;
    if (const int result = ReadNodes(accessor, directoryInfo); result != kReadOk)
        return result;

    std::uint32_t blockCount = 0;
    if (!ReadU32(accessor, blockCount))
        return kReadShort;
    blocksInfo.blocks.clear();
    if (blockCount > 0)
    {
        // The base, the uncompressed ends and one record more than blocks of stored offsets.
        if (!CountFits(accessor, blockCount, 8 + 16, 8 + 16))
            return kReadShort;
        blocksInfo.blocks.resize_initialized(blockCount);
        std::uint64_t previousEnd = 0;
        if (!ReadU64(accessor, previousEnd))
            return kReadShort;
        for (StorageBlock& block : blocksInfo.blocks)
        {
            std::uint64_t end = 0;
            if (!ReadU64(accessor, end))
                return kReadShort;
            // Ends that run backwards or blocks beyond 32 bits cannot describe a stream.
            if (end < previousEnd || end - previousEnd > 0xFFFFFFFFu)
                return kReadInvalid;
            // Uncompressed sizes are the gaps between consecutive ends: a base of 0 with ends 100
            // and 250 gives blocks of 100 and 150 bytes.
            block.uncompressedSize = static_cast<std::uint32_t>(end - previousEnd);
            block.flags = 0;
            previousEnd = end;
        }
        std::uint64_t previousOffset = 0;
        // Record j's offset closes block j - 1 and its type and streamed flag open block j.
        // Offsets 40, 90 and 200 give stored sizes 50 and 110; the last record's type and streamed
        // flag are read but not used.
        for (std::uint32_t j = 0; j <= blockCount; ++j)
        {
            std::uint64_t offset = 0;
            std::uint32_t type = 0, streamed = 0;
            if (!ReadU64(accessor, offset) || !ReadU32(accessor, type) || !ReadU32(accessor, streamed))
                return kReadShort;
            if (j >= 1)
            {
                if (offset < previousOffset || offset - previousOffset > 0xFFFFFFFFu)
                    return kReadInvalid;
                blocksInfo.blocks[j - 1].compressedSize = static_cast<std::uint32_t>(offset - previousOffset);
            }
            if (j < blockCount)
                blocksInfo.blocks[j].flags =
                    static_cast<std::uint16_t>((type & kBlockCompressionMask) | ((streamed & 1) ? kBlockStreamed : 0));
            previousOffset = offset;
        }
    }
    // The data offset becomes both blocks info sizes, and flags mark the directory as held in that
    // section.
    header.compressedBlocksInfoSize = dataOffset;
    header.uncompressedBlocksInfoSize = dataOffset;
    header.flags = kHeaderDirectoryInBlocksInfo;
    return kReadOk;
}
} // namespace

// A default header describes the current form with this build's version strings; the creator
// reserves header room from its size.
Header::Header()
    : signature(kSignature, kMemString), version(kCurrentVersion), playerVersion(kPlayerVersion, kMemString),
      engineVersion(GetPlenxVersionString(), kMemString), size(0), compressedBlocksInfoSize(0),
      uncompressedBlocksInfoSize(0), flags(0)
{
}

// ---- Reading --------------------------------------------------------------------------

int ReadHeaderSignature(FileAccessor& accessor, Header& header)
{
    // A file that is no archive is classified by what was read: a short read or an
    // overlong text simply matches no signature.
    (void)ReadString(accessor, header.signature, kMaxSignatureLength);
    // For the current form the flags stay as they are; ReadHeader reads the real ones next.
    if (IsSignature(header, kSignature))
        return kReadOk;
    if (IsSignature(header, kSignatureArchive) || IsSignature(header, kSignatureRaw))
    {
        // These two older forms keep their directory in the blocks info section, so the low seven
        // flag bits are replaced to say so.
        header.flags = (header.flags & ~0x7Fu) | kHeaderDirectoryInBlocksInfo;
        return kReadOk;
    }
    if (IsSignature(header, kSignatureWeb))
    {
        // The web form is told apart by the 32-bit version that follows its signature. If it
        // equals kCurrentVersion, the header becomes current form with the web flag set; otherwise
        // it stays a web archive. Either way the accessor returns to just after the signature, so
        // the next reader reads the version again.
        const std::uint64_t position = accessor.Position();
        std::uint32_t version = 0;
        if (ReadU32(accessor, version) && version == kCurrentVersion)
        {
            header.signature = kSignature;
            header.flags |= kHeaderWebSignature;
        }
        if (position > static_cast<std::uint64_t>(INT64_MAX) ||
            !accessor.Seek(static_cast<std::int64_t>(position), kBeginning))
            return kReadShort;
        // Only the low seven bits are cleared here, so a web flag set just above survives.
        header.flags &= ~0x7Fu;
        return kReadOk;
    }
    return kReadInvalid;
}

int ReadHeader(FileAccessor& accessor, Header& header)
{
    // Reads the current form's fields in the order WriteHeader writes them. A version newer than
    // kCurrentVersion, or compressed blocks info larger than uncompressed, is refused.
    if (!IsSignature(header, kSignature))
        return kReadInvalid;
    if (!ReadU32(accessor, header.version))
        return kReadShort;
    if (header.version > kCurrentVersion)
        return kReadInvalid;
    if (const int result = ReadVersionStrings(accessor, header); result != kReadOk)
        return result;
    if (!ReadU64(accessor, header.size) || !ReadU32(accessor, header.compressedBlocksInfoSize) ||
        !ReadU32(accessor, header.uncompressedBlocksInfoSize))
        return kReadShort;
    if (header.compressedBlocksInfoSize > header.uncompressedBlocksInfoSize)
        return kReadInvalid;
    if (!ReadU32(accessor, header.flags))
        return kReadShort;
    return kReadOk;
}

int ReadHeaderAndBlocksInfo_PlenxWebAndPlenxRaw(FileAccessor& accessor, Header& header, BlocksInfo& blocksInfo)
{
    // The older web and raw header: version and strings, 20 skipped bytes from version 4 on, 4
    // more skipped, the data offset, two level counts and one pair of 32-bit ends per level. From
    // version 2 on an archive size follows, and from version 3 on 4 more bytes.
    if (!ReadU32(accessor, header.version))
        return kReadShort;
    if (const int result = ReadVersionStrings(accessor, header); result != kReadOk)
        return result;
    if (header.version >= 4 && !Skip(accessor, 16 + 4))
        return kReadShort;
    std::uint32_t dataOffset = 0, levelsBeforeStreaming = 0, levelCount = 0;
    if (!Skip(accessor, 4) || !ReadU32(accessor, dataOffset) || !ReadU32(accessor, levelsBeforeStreaming) ||
        !ReadU32(accessor, levelCount))
        return kReadShort;
    // levelsBeforeStreaming is checked only against levelCount. Each level needs 8 bytes, so an
    // oversized count fails as a short read.
    if (levelsBeforeStreaming > levelCount || !CountFits(accessor, levelCount, 8))
        return kReadShort;
    std::uint32_t compressedEnd = 0, uncompressedEnd = 0;
    // Only the last pair is kept: pairs (50, 80) then (120, 200) yield one block of 200
    // uncompressed and 120 stored bytes.
    for (std::uint32_t i = 0; i < levelCount; ++i)
    {
        if (!ReadU32(accessor, compressedEnd) || !ReadU32(accessor, uncompressedEnd))
            return kReadShort;
    }
    std::uint32_t archiveSize = 0;
    if (header.version >= 2 && !ReadU32(accessor, archiveSize))
        return kReadShort;
    if (header.version >= 3 && !Skip(accessor, 4))
        return kReadShort;

    // Stays 0 for versions below 2, which carry no archive size.
    header.size = archiveSize;
    header.compressedBlocksInfoSize = dataOffset;
    header.uncompressedBlocksInfoSize = dataOffset;
    header.flags = 0;
    const bool web = IsSignature(header, kSignatureWeb);
    blocksInfo.blocks.clear();
    // The whole data becomes one streamed block, with compression type 1 for the web signature and
    // 0 for the raw one.
    blocksInfo.blocks.push_back(StorageBlock{uncompressedEnd, compressedEnd,
                                             static_cast<std::uint16_t>(kBlockStreamed | (web ? 1 : 0))});
    return kReadOk;
}

int ReadDirectoryInfo_PlenxWebAndPlenxRaw(FileAccessor& accessor, const Header&, DirectoryInfo& directoryInfo)
{
    // Older directory layout: per node, a NUL-terminated path, then 32-bit offset and size. The
    // flags come from the path, and each node needs at least 9 bytes, which the count check uses.
    std::uint32_t count = 0;
    if (!ReadU32(accessor, count))
        return kReadShort;
    if (!CountFits(accessor, count, kMinOlderNodeSize))
        return kReadShort;
    directoryInfo.nodes.clear();
    directoryInfo.nodes.resize_initialized(count);
    for (Node& node : directoryInfo.nodes)
    {
        if (const int result = ReadPath(accessor, node.path); result != kReadOk)
            return result;
        std::uint32_t offset = 0, size = 0;
        if (!ReadU32(accessor, offset) || !ReadU32(accessor, size))
            return kReadShort;
        node.offset = offset;
        node.size = size;
        node.flags = OlderNodeFlags(node.path);
    }
    return kReadOk;
}

// The archive signature has its own layout. The raw form reads header and blocks info, then seeks
// to its directory at the data offset measured from the archive's start. Every other signature is
// refused here.
int ReadAll(FileAccessor& accessor, Header& header, BlocksInfo& blocksInfo, DirectoryInfo& directoryInfo)
{
    if (IsSignature(header, kSignatureArchive))
        return ReadAll_PlenxArchive(accessor, header, blocksInfo, directoryInfo);
    if (!IsSignature(header, kSignatureRaw))
        return kReadInvalid;
    // Called straight after the signature: the archive starts that many bytes back.
    const std::uint64_t afterSignature = accessor.Position();
    const std::uint64_t signatureSize = header.signature.size() + 1;
    if (afterSignature < signatureSize)
        return kReadShort;
    // Example: a 10-character signature plus its NUL is 11 bytes, so a position of 11 puts the
    // archive's start at 0.
    const std::uint64_t archiveStart = afterSignature - signatureSize;
    if (const int result = ReadHeaderAndBlocksInfo_PlenxWebAndPlenxRaw(accessor, header, blocksInfo); result != kReadOk)
        return result;
    // ReadHeaderAndBlocksInfo_PlenxWebAndPlenxRaw sets flags to 0, so GetDataOffset answers the
    // raw form's data offset.
    const std::uint64_t dataPosition = archiveStart + GetDataOffset(header);
    if (dataPosition > static_cast<std::uint64_t>(INT64_MAX) ||
        !accessor.Seek(static_cast<std::int64_t>(dataPosition), kBeginning))
        return kReadShort;
    return ReadDirectoryInfo_PlenxWebAndPlenxRaw(accessor, header, directoryInfo);
}

int ReadBlocksInfo(FileAccessor& accessor, const Header&, BlocksInfo& blocksInfo)
{
    std::uint32_t count = 0;
    // Layout as WriteBlocksInfo writes it: a 16-byte hash, a count, then 10 bytes per block, with
    // the count checked before the array is sized.
    if (!ReadExactly(accessor, blocksInfo.uncompressedDataHash, sizeof(blocksInfo.uncompressedDataHash)) ||
        !ReadU32(accessor, count))
        return kReadShort;
    if (!CountFits(accessor, count, kStoredBlockSize))
        return kReadShort;
    blocksInfo.blocks.clear();
    blocksInfo.blocks.resize_initialized(count);
    for (StorageBlock& block : blocksInfo.blocks)
    {
        if (!ReadU32(accessor, block.uncompressedSize) || !ReadU32(accessor, block.compressedSize) ||
            !ReadU16(accessor, block.flags))
            return kReadShort;
    }
    return kReadOk;
}

int ReadDirectoryInfo(FileAccessor& accessor, const Header& header, DirectoryInfo& directoryInfo)
{
    if (IsSignature(header, kSignatureRaw) || IsSignature(header, kSignatureWeb))
        return ReadDirectoryInfo_PlenxWebAndPlenxRaw(accessor, header, directoryInfo);
    // The archive form's directory is read by ReadAll, so it is refused here; any other signature
    // uses the current node layout.
    if (IsSignature(header, kSignatureArchive))
        return kReadInvalid;
    return ReadNodes(accessor, directoryInfo);
}

// ---- Writing --------------------------------------------------------------------------

bool WriteHeader(FileAccessor& accessor, const Header& header)
{
    // Built in memory and written with one call, in the order ReadHeader reads. The length is
    // signature + 1 + 4 + both strings + 2 + 8 + 12, which is the non-web GetHeaderSize.
    ByteWriter out;
    out.String(header.signature);
    out.U32(header.version);
    out.String(header.playerVersion);
    out.String(header.engineVersion);
    out.U64(header.size);
    out.U32(header.compressedBlocksInfoSize);
    out.U32(header.uncompressedBlocksInfoSize);
    out.U32(header.flags);
    return out.WriteTo(accessor);
}

bool WriteBlocksInfo(FileAccessor& accessor, const BlocksInfo& blocksInfo)
{
    ByteWriter out;
    // 16 zero bytes fill the hash field, then the count and 10 bytes per block: 20 + 10 per block,
    // as GetBlocksInfoSize computes.
    out.Reserve(GetBlocksInfoSize(blocksInfo));
    const std::uint8_t zeros[16] = {};
    out.Bytes(zeros, sizeof(zeros));
    out.U32(static_cast<std::uint32_t>(blocksInfo.blocks.size()));
    for (const StorageBlock& block : blocksInfo.blocks)
    {
        out.U32(block.uncompressedSize);
        out.U32(block.compressedSize);
        out.U16(block.flags);
    }
    return out.WriteTo(accessor);
}

bool WriteDirectoryInfo(FileAccessor& accessor, const DirectoryInfo& directoryInfo)
{
    ByteWriter out;
    out.Reserve(GetDirectoryInfoSize(directoryInfo));
    // A 4-byte count, then per node 21 bytes plus the path, matching GetDirectoryInfoSize and
    // ReadNodes.
    out.U32(static_cast<std::uint32_t>(directoryInfo.nodes.size()));
    for (const Node& node : directoryInfo.nodes)
    {
        out.U64(node.offset);
        out.U64(node.size);
        out.U32(node.flags);
        out.String(node.path);
    }
    return out.WriteTo(accessor);
}

// ---- Sizes and offsets ----------------------------------------------------------------

std::uint64_t GetHeaderSize(const Header& header)
{
    // Each string's NUL is part of the fixed numbers. The web count of 36 leaves out the signature
    // text.
    const std::uint64_t strings = header.playerVersion.size() + header.engineVersion.size();
    if (header.flags & kHeaderWebSignature)
        return strings + 36;
    return header.signature.size() + strings + 27;
}

std::uint64_t GetBlocksInfoSize(const BlocksInfo& blocksInfo)
{
    return 20 + kStoredBlockSize * blocksInfo.blocks.size();
}

std::uint64_t GetDirectoryInfoSize(const DirectoryInfo& directoryInfo)
{
    std::uint64_t size = 4;
    for (const Node& node : directoryInfo.nodes)
        size += node.path.size() + kMinStoredNodeSize;
    return size;
}

std::uint64_t GetBlocksInfoOffset(const Header& header)
{
    // At the end, the section fills the last compressedBlocksInfoSize bytes of header.size: size
    // 1100 and a 60-byte section give offset 1040. An unknown size of 0, or a section larger than
    // the file, gives all ones, which GetSizeRequiredToParseHeaderAndBlocksInfo maps to 0.
    // Otherwise the section follows the header directly.
    if (header.flags & kHeaderBlocksInfoAtEnd)
    {
        if (header.size == 0 || header.compressedBlocksInfoSize > header.size)
            return ~std::uint64_t(0);
        return header.size - header.compressedBlocksInfoSize;
    }
    return GetHeaderSize(header);
}

std::uint64_t GetDataOffset(const Header& header)
{
    // For the archive layout the stored data offset is kept in compressedBlocksInfoSize and is
    // answered as is.
    if (IsSignature(header, kSignatureArchive))
        return header.compressedBlocksInfoSize;
    if (IsSignature(header, kSignature))
    {
        // With blocks info at the end, data starts right after the header; otherwise it follows
        // the blocks info section.
        if (header.flags & kHeaderBlocksInfoAtEnd)
            return GetHeaderSize(header);
        return GetHeaderSize(header) + header.compressedBlocksInfoSize;
    }
    return (header.flags & kHeaderBlocksInfoAtEnd) ? 0 : header.compressedBlocksInfoSize;
}

std::uint64_t GetSizeRequiredToParseHeaderAndBlocksInfo(const Header& header)
{
    // Answers 0 when the header cannot tell the size: blocks info at the end of a file whose size
    // is 0, or an offset that could not be computed. The older web and raw forms need their
    // data-offset bytes; other forms need everything through the end of the blocks info section.
    if ((header.flags & kHeaderBlocksInfoAtEnd) && header.size == 0)
        return 0;
    if (IsSignature(header, kSignatureWeb) || IsSignature(header, kSignatureRaw))
        return header.compressedBlocksInfoSize;
    const std::uint64_t offset = GetBlocksInfoOffset(header);
    if (offset == ~std::uint64_t(0))
        return 0;
    return offset + header.compressedBlocksInfoSize;
}
} // namespace ArchiveStorageHeader
