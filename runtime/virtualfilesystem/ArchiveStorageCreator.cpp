/*
 * Writes an archive by appending block data to a file whose start is kept free for the header.
 * Initialize opens the file and reserves that room. BeginBlock picks a block kind and a
 * compressor, and AppendData sends bytes either into fixed-size chunks (StoreChunk) or into a
 * plain stream block (StoreStream). AppendRawNode records directory nodes, each with a unique path
 * and a range that overlaps no other node. Finalize stores the open block, appends the blocks info
 * and directory, then seeks back and writes the header. m_CurrentBlock carries the open block's
 * flags and running sizes between calls, and m_TotalStored counts every data byte written, which
 * both the header size and the final length check depend on.
 */
#include "runtime/virtualfilesystem/ArchiveStorageCreator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Compression.h"
#include "runtime/utilities/Format.h"
#include "runtime/virtualfilesystem/MemoryFile.h"

#include <algorithm>

using namespace ArchiveStorageHeader;

namespace
{
// Largest size a block's 32-bit size fields can hold; StoreStream opens a new block of the same
// kind when the current one reaches it.
constexpr std::uint64_t kMaxStreamBlockSize = 0xFFFFFFFFu;
// Shared by AppendData and StoreCurrentBlock; LogError fills its single %s with the archive path.
constexpr const char* kBeginBlockFirst = "BeginBlock must be called before adding any data to the archive '%s'!";
} // namespace

// No compressor and no block begun yet; Initialize must still open the file before anything is
// stored.
ArchiveStorageCreator::ArchiveStorageCreator()
    : m_Path(kMemString), m_TotalUncompressed(0), m_TotalStored(0), m_CompressionLevel(kCompressionLevelMaximum),
      m_ChunkSize(0), m_Compressor(nullptr), m_CompressorStreamState(nullptr), m_InputBuffer(kMemDynamicArray),
      m_OutputBuffer(kMemDynamicArray), m_CurrentBlock{0, 0, 0}, m_BlockBegun(false)
{
}

ArchiveStorageCreator::~ArchiveStorageCreator()
{
    // The stream state is ended while its compressor still exists, because the deinit call goes
    // through that compressor.
    EndCompressorStream();
    plx_delete(m_Compressor, kMemFile);
}

void ArchiveStorageCreator::LogError(const char* format) const
{
    // format must hold exactly one %s, which receives the archive path.
    ErrorString(Format(format, m_Path.c_str()));
}

void ArchiveStorageCreator::EndCompressorStream()
{
    if (m_Compressor != nullptr && m_CompressorStreamState != nullptr)
        m_Compressor->CompressStreamDeinit(m_CompressorStreamState);
    // Cleared even when no compressor exists, so a repeated call or a later CompressStreamInit
    // starts from no state.
    m_CompressorStreamState = nullptr;
}

// Resets all bookkeeping so one creator can write several archives in turn. SetLength grows the
// file to the size of a default header, and the seek to the end puts the first data byte right
// after it. StoreDirectory changes only flags and sizes, never the strings, so the header written
// by Finalize fits this room exactly.
bool ArchiveStorageCreator::Initialize(const char* path)
{
    m_Path = path;
    m_NodeIndexByPath.clear();
    m_BlocksInfo.blocks.clear();
    m_DirectoryInfo.nodes.clear();
    m_TotalUncompressed = 0;
    m_TotalStored = 0;
    m_InputBuffer.clear();
    m_CurrentBlock = StorageBlock{0, 0, 0};
    m_BlockBegun = false;
    m_Header = Header();
    m_Header.flags |= kHeaderBlocksInfoAtEnd;

    if (!m_File.Open(path, kWritePermission, 0))
    {
        LogError("Unable to open archive file for writing: '%s'");
        return false;
    }
    if (!m_File.SetLength(GetHeaderSize(m_Header)) || !m_File.Seek(0, kEnd))
    {
        LogError("Unable to reserve header in the archive file: '%s'");
        return false;
    }
    return true;
}

// Closes any open block as final first. The compressor is replaced only when the type changes, so
// a run of blocks of one type reuses one compressor. A chunk block with chunkSize 0 is refused,
// but a streamed block accepts it because StoreStream never reads m_ChunkSize.
bool ArchiveStorageCreator::BeginBlock(bool streamed, CompressionType type, CompressionLevel level,
                                       std::uint32_t chunkSize)
{
    if (m_BlockBegun && !StoreCurrentBlock(true))
        return false;
    m_BlockBegun = false;
    if (m_Compressor != nullptr && m_Compressor->GetType() != type)
    {
        EndCompressorStream();
        PLX_DELETE(m_Compressor, kMemFile);
    }
    m_ChunkSize = chunkSize;
    m_CompressionLevel = level;
    if (!streamed && chunkSize == 0)
    {
        LogError("A chunk size of 0 cannot cut the data of the archive '%s' into blocks");
        return false;
    }
    if (type != kCompressionNone && m_Compressor == nullptr)
    {
        m_Compressor = CreateCompressor(type, kMemFile);
        if (m_Compressor == nullptr)
            return false;
    }
    if (streamed && m_Compressor != nullptr)
    {
        EndCompressorStream();
        // Each streamed block gets a fresh stream state; the previous one was ended just above.
        if (!m_Compressor->CompressStreamInit(&m_CompressorStreamState, level))
            return false;
    }
    // Flags keep only the compression-type bits plus the streamed bit; both sizes start at zero
    // and grow as data is stored.
    m_CurrentBlock = StorageBlock{0, 0,
                                  static_cast<std::uint16_t>((static_cast<std::uint32_t>(type) & kBlockCompressionMask) | (streamed ? std::uint32_t(kBlockStreamed) : 0u))};
    m_BlockBegun = true;
    return true;
}

// The path is entered in the index first, so a duplicate is caught by one lookup; each later
// failure erases that entry again, keeping index and node list in step. Ranges are half-open: with
// a node at offset 10 and size 5 (bytes 10 to 14), a new node at 15 is accepted and one at 14 is
// refused. The overlap check walks every node already declared.
bool ArchiveStorageCreator::AppendRawNode(const char* path, std::uint32_t nodeFlags, std::uint64_t offset,
                                          std::uint64_t size)
{
    const core::string key(path, kMemFile);
    if (!m_NodeIndexByPath.emplace(key, m_DirectoryInfo.nodes.size()).second)
    {
        ErrorString(Format("Node '%s' already exists in the archive", path));
        return false;
    }
    const std::uint64_t end = offset + size;
    // An offset plus size that wraps past 64 bits is refused before the overlap test, which relies
    // on end.
    if (end < offset)
    {
        ErrorString(Format("Node '%s' lies beyond the data of the archive '%s'", path, m_Path.c_str()));
        m_NodeIndexByPath.erase(key);
        return false;
    }
    for (const Node& node : m_DirectoryInfo.nodes)
    {
        if (node.offset < end && offset < node.offset + node.size)
        {
            ErrorString(Format("Node '%s' overlaps with existing node '%s' in the archive", path, node.path.c_str()));
            m_NodeIndexByPath.erase(key);
            return false;
        }
    }
    Node& node = m_DirectoryInfo.nodes.emplace_back();
    node.offset = offset;
    node.size = size;
    node.flags = nodeFlags;
    node.path = path;
    return true;
}

// Stream blocks take the data as it comes. Chunk blocks cut it into m_ChunkSize pieces: with chunk
// size 4 and an empty buffer, 10 bytes store two chunks straight from the caller's memory and
// buffer 2. A following 3 bytes adds 2 to complete the buffered chunk, stores it, and buffers the
// last 1.
bool ArchiveStorageCreator::AppendData(const void* data, std::uint64_t size)
{
    if (!m_BlockBegun)
    {
        LogError(kBeginBlockFirst);
        return false;
    }
    const std::uint8_t* in = static_cast<const std::uint8_t*>(data);
    if (m_CurrentBlock.flags & kBlockStreamed)
        return StoreStream(in, size, false);

    while (size > 0)
    {
        const std::uint64_t buffered = m_InputBuffer.size();
        if (buffered == 0 && size >= m_ChunkSize)
        {
            // A whole chunk of the caller's memory is compressed where it lies.
            if (!StoreChunk(in, m_ChunkSize))
                return false;
            in += m_ChunkSize;
            size -= m_ChunkSize;
            continue;
        }
        // Takes only what fills the buffer up to one chunk, so the buffer never holds more than
        // m_ChunkSize bytes.
        const std::uint64_t take = std::min<std::uint64_t>(m_ChunkSize - buffered, size);
        m_InputBuffer.insert(m_InputBuffer.end(), in, in + take);
        in += take;
        size -= take;
        if (m_InputBuffer.size() == m_ChunkSize)
        {
            if (!StoreChunk(m_InputBuffer.data(), m_ChunkSize))
                return false;
            // Resets the size but keeps the capacity for the next chunk.
            m_InputBuffer.resize_uninitialized(0);
        }
    }
    return true;
}

// Each non-empty chunk becomes one block entry whose stored size is the number of bytes actually
// written. A zero length, such as StoreCurrentBlock flushing an empty buffer, records no block.
bool ArchiveStorageCreator::StoreChunk(const std::uint8_t* chunk, std::uint32_t length)
{
    if (length == 0)
        return true;
    std::uint16_t flags = m_CurrentBlock.flags;
    const std::uint8_t* out = chunk;
    std::size_t outLength = length;
    if (m_Compressor != nullptr)
    {
        // The output room is only the input length. A failed call and a result that is not smaller
        // both drop the compression bits from this block's flags.
        m_OutputBuffer.resize_uninitialized(length);
        std::size_t compressed = length;
        // A chunk that does not shrink is stored as it is, so readers copy it without decoding.
        if (m_Compressor->CompressMemory(chunk, length, m_OutputBuffer.data(), compressed, m_CompressionLevel) &&
            compressed < length)
        {
            out = m_OutputBuffer.data();
            outLength = compressed;
        }
        else
            flags = static_cast<std::uint16_t>(flags & ~kBlockCompressionMask);
    }
    if (!WriteData(out, outLength, "Failed to write compressed chunk to the archive '%s'!"))
        return false;
    m_TotalUncompressed += length;
    AppendBlock(StorageBlock{length, static_cast<std::uint32_t>(outLength), flags});
    return true;
}

// A short write counts as failure. Only complete writes add to m_TotalStored, which Finalize
// compares against the file's length.
bool ArchiveStorageCreator::WriteData(const std::uint8_t* data, std::uint64_t size, const char* failure)
{
    std::uint64_t written = 0;
    if (!m_File.Write(size, data, &written) || written != size)
    {
        LogError(failure);
        return false;
    }
    m_TotalStored += size;
    return true;
}

void ArchiveStorageCreator::AppendBlock(const StorageBlock& block)
{
    // The block is copied before the sizes are zeroed, so passing m_CurrentBlock itself works; its
    // flags remain for the next block.
    m_BlocksInfo.blocks.push_back(block);
    m_CurrentBlock.uncompressedSize = 0;
    m_CurrentBlock.compressedSize = 0;
}

// Bytes are written plain and added to the current block. Example: with 3 bytes of room and 10
// given, 3 fill this block, it is appended, and 7 start the next one. When final is set, the open
// block is appended only if it holds data, so a stream block that received nothing leaves no
// entry.
bool ArchiveStorageCreator::StoreStream(const std::uint8_t* data, std::uint64_t size, bool final)
{
    while (size > 0)
    {
        const std::uint64_t room = kMaxStreamBlockSize - m_CurrentBlock.uncompressedSize;
        if (room == 0)
        {
            // A block holds at most 4 GiB: the stream goes on in a new block of the same kind.
            AppendBlock(m_CurrentBlock);
            continue;
        }
        const std::uint64_t take = std::min(room, size);
        if (!WriteData(data, take, "Failed to write compressed stream to the archive '%s'!"))
            return false;
        m_TotalUncompressed += take;
        // take never exceeds room, so neither 32-bit size can pass kMaxStreamBlockSize.
        m_CurrentBlock.uncompressedSize += static_cast<std::uint32_t>(take);
        m_CurrentBlock.compressedSize += static_cast<std::uint32_t>(take);
        data += take;
        size -= take;
    }
    if (final && m_CurrentBlock.uncompressedSize > 0)
        AppendBlock(m_CurrentBlock);
    return true;
}

// A stream block is closed through StoreStream with no data. A chunk block stores its partly
// filled buffer as a short last chunk; final has no effect there.
bool ArchiveStorageCreator::StoreCurrentBlock(bool final)
{
    if (!m_BlockBegun)
    {
        LogError(kBeginBlockFirst);
        return false;
    }
    if (m_CurrentBlock.flags & kBlockStreamed)
        return StoreStream(nullptr, 0, final);
    const bool ok = StoreChunk(m_InputBuffer.data(), static_cast<std::uint32_t>(m_InputBuffer.size()));
    m_InputBuffer.resize_uninitialized(0);
    return ok;
}

// Serialises blocks info and directory into one memory buffer through a memory-backed accessor,
// checks that exactly the computed size came out, and writes it after the data. The header then
// records the section as uncompressed (equal sizes) and also holding the directory. It refuses a
// section over 32 bits because the header's size fields are 32-bit.
bool ArchiveStorageCreator::StoreDirectory(std::uint64_t& size)
{
    size = GetBlocksInfoSize(m_BlocksInfo) + GetDirectoryInfoSize(m_DirectoryInfo);
    if (size > 0xFFFFFFFFu)
        return false;
    dynamic_array<std::uint8_t, 16> bytes(kMemTempAlloc);
    bytes.resize_uninitialized(static_cast<std::size_t>(size));
    {
        // Scoped so the memory file is closed before bytes is written to the archive.
        FileAccessor section;
        if (!section.Open(MemoryFile::CreateFileSystemEntry(kMemTempAlloc, kWritePermission, bytes.data(), size, false),
                          kWritePermission, 0) ||
            !WriteBlocksInfo(section, m_BlocksInfo) || !WriteDirectoryInfo(section, m_DirectoryInfo) ||
            section.Position() != size)
            return false;
    }
    std::uint64_t written = 0;
    if (!m_File.Write(size, bytes.data(), &written) || written != size)
        return false;
    // Replaces the low seven flag bits; bits above them keep the value Initialize gave them.
    m_Header.flags = (m_Header.flags & ~0x7Fu) | kHeaderDirectoryInBlocksInfo;
    m_Header.compressedBlocksInfoSize = static_cast<std::uint32_t>(size);
    m_Header.uncompressedBlocksInfoSize = static_cast<std::uint32_t>(size);
    m_Header.size = GetHeaderSize(m_Header) + size + m_TotalStored;
    return true;
}

// The header comes last because its size and section sizes are known only once the directory is
// stored. Example: a 40-byte header, 1000 stored bytes and a 60-byte section must give a file of
// exactly 1100 bytes, or Finalize fails.
bool ArchiveStorageCreator::Finalize(std::uint32_t* crc)
{
    if (!StoreCurrentBlock(true))
    {
        LogError("Unable to process final block of to archive file: '%s'");
        return false;
    }
    // A node that reaches beyond the data is written as declared: readers read it up to the
    // end of the stream, as they read it from the archive this one is converted from.
    std::uint64_t directorySize = 0;
    if (!StoreDirectory(directorySize))
    {
        LogError("Unable to write directory to archive file: '%s'");
        return false;
    }
    if (!m_File.Seek(0, kBeginning))
    {
        LogError("Unable to seek archive file: '%s'");
        return false;
    }
    if (!WriteHeader(m_File, m_Header))
    {
        LogError("Unable to write header to archive file: '%s'");
        return false;
    }
    const std::uint64_t expected = GetHeaderSize(m_Header) + m_TotalStored + directorySize;
    const std::uint64_t actual = m_File.Size();
    if (actual != expected)
    {
        ErrorString(Format("Mismatching archive size: '%s'. Expected %llu, got %llu", m_Path.c_str(),
                           static_cast<unsigned long long>(expected), static_cast<unsigned long long>(actual)));
        return false;
    }
    if (!m_File.Close())
    {
        LogError("Failed to close archive file: '%s'");
        return false;
    }
    // A later AppendData or StoreCurrentBlock now fails until BeginBlock is called again.
    m_BlockBegun = false;
    if (crc != nullptr)
        *crc = 0;
    return true;
}
