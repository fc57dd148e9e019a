#pragma once
// Writes a current-form archive container to a file: begin a block kind, stream data in,
// declare the directory's nodes over the uncompressed data, finalise. The data comes first;
// the blocks info and directory follow it uncompressed at the end of the file, and the
// header is written last into room kept for it at the start.
//
// Two block kinds exist: chunk blocks cut the data into chunks of a fixed size, each
// compressed on its own (LZ4) or stored plain when it does not shrink; a stream block
// takes everything up to the next BeginBlock (stored plain, at most 4 GiB per block).
// Whole chunks are compressed straight from the caller's memory where they can be.
//
// Failures are logged and answered false; nothing is rolled back and the file is left as
// it is: the caller discards the creator. Used by one thread; tools may use it too.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/utilities/CompressionTypes.h"
#include "runtime/virtualfilesystem/ArchiveStorageHeader.h"
#include "runtime/virtualfilesystem/FileAccessor.h"

#include <map>

class Compressor;

class ArchiveStorageCreator
{
public:
    ArchiveStorageCreator();
    ~ArchiveStorageCreator();
    ArchiveStorageCreator(const ArchiveStorageCreator&) = delete;
    ArchiveStorageCreator& operator=(const ArchiveStorageCreator&) = delete;

    // Starts a new archive at path, clearing what an earlier use left.
    bool Initialize(const char* path);
    // Stores the block kind begun before and starts a new one. Chunk blocks need a chunk
    // size; a stream block ignores it. Only LZ4 compresses, and only chunks.
    bool BeginBlock(bool streamed, CompressionType type, CompressionLevel level, std::uint32_t chunkSize);
    // Declares a node over the uncompressed data; paths are unique and ranges may not overlap.
    bool AppendRawNode(const char* path, std::uint32_t nodeFlags, std::uint64_t offset, std::uint64_t size);
    bool AppendData(const void* data, std::uint64_t size);
    // Stores the last block, writes blocks info, directory and header, closes the file. No
    // checksum is computed: crc (when given) receives 0.
    bool Finalize(std::uint32_t* crc);

    const ArchiveStorageHeader::Header& GetHeader() const { return m_Header; }
    const ArchiveStorageHeader::BlocksInfo& GetBlocksInfo() const { return m_BlocksInfo; }
    const ArchiveStorageHeader::DirectoryInfo& GetDirectoryInfo() const { return m_DirectoryInfo; }
    std::uint64_t GetTotalUncompressed() const { return m_TotalUncompressed; }
    std::uint64_t GetTotalStored() const { return m_TotalStored; }

private:
    bool StoreCurrentBlock(bool final);
    bool StoreChunk(const std::uint8_t* chunk, std::uint32_t length);
    bool StoreStream(const std::uint8_t* data, std::uint64_t size, bool final);
    bool StoreDirectory(std::uint64_t& size);
    // Writes the stored bytes of a block and counts them; logs failure and answers false.
    bool WriteData(const std::uint8_t* data, std::uint64_t size, const char* failure);
    // Appends a finished block and starts the current one afresh.
    void AppendBlock(const ArchiveStorageHeader::StorageBlock& block);
    void EndCompressorStream();
    void LogError(const char* format) const;

    core::string m_Path;
    FileAccessor m_File;
    std::map<core::string, std::size_t, std::less<core::string>,
             stl_allocator<std::pair<const core::string, std::size_t>, kMemFileId>>
        m_NodeIndexByPath;
    ArchiveStorageHeader::Header m_Header;
    ArchiveStorageHeader::BlocksInfo m_BlocksInfo;
    ArchiveStorageHeader::DirectoryInfo m_DirectoryInfo;
    std::uint64_t m_TotalUncompressed;
    std::uint64_t m_TotalStored;
    CompressionLevel m_CompressionLevel;
    std::uint32_t m_ChunkSize;
    Compressor* m_Compressor;
    void* m_CompressorStreamState;
    dynamic_array<std::uint8_t> m_InputBuffer;
    dynamic_array<std::uint8_t> m_OutputBuffer;
    ArchiveStorageHeader::StorageBlock m_CurrentBlock;
    bool m_BlockBegun;
};
