#pragma once
// Serves random-access reads of one archive container's uncompressed stream, for any of
// the four archive forms, from a file at a given offset (a file on disk, or a memory file
// that fills while a bundle downloads). Any thread may read at the same time: the loading
// thread, the asynchronous read thread, the main thread and the converter thread.
//
// Compressed blocks are decoded into a cache that every thread shares, so a block read by
// several threads is decoded once. Stored blocks bypass the cache. A chunk block is decoded
// whole and shared by any number of readers; a stream block is decoded front to back in
// windows of 64 KB and owned by one reader at a time, because its decoder only moves
// forward. The cache has no fixed size: it grows to the number of blocks in simultaneous
// use and reuses idle blocks, oldest first. A read of a whole chunk that no cache block
// holds is decoded straight into the reader's memory.
//
// The archive file is open while its storage is used (MakeStorageUsed/MakeStorageUnused).
// With closeWhenUnused, the file is closed and the cache emptied whenever the last user
// leaves, and opened again by the next one. Reads need a use: without one, stored blocks
// and blocks not in the cache cannot be read.
//
// The reader is reference counted; the creator holds the first reference and the last
// Release destroys it.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/threads/Mutex.h"
#include "runtime/virtualfilesystem/ArchiveStorageHeader.h"
#include "runtime/virtualfilesystem/FileAccessor.h"

#include <atomic>
#include <cstdint>

class Decompressor;
class MemoryFileData;

class ArchiveStorageReader
{
public:
    static constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;
    static constexpr std::uint32_t kStreamWindowSize = 65536;
    static constexpr int kDecompressorSlots = 5;

    // Results of filling a cache block.
    enum FillResult : int
    {
        kFillOk = 0,
        kFillNoMoreData = 1,    // a chunk read short, or a stream that moved no further
        kFillCannotDecode = -1, // decoder missing or failed, or a chunk of the wrong size
        kFillReadFailed = -2,   // reading the stored bytes failed
    };
    typedef int CacheResult;

    // One decoded block, or a window of a stream block.
    struct CachedBlock
    {
        explicit CachedBlock(MemLabelId label) : data(label), input(label) {}

        std::uint32_t blockIndex = kNoBlock;
        std::uint32_t windowStart = 0; // offset within the block of data[0]
        dynamic_array<std::uint8_t> data;
        std::atomic<std::int32_t> refCount{0}; // readers copying from the block
        std::atomic<std::int32_t> busy{0};     // being filled; a stream block's owner
        std::uint32_t lastUse = 0;
        void* streamState = nullptr;
        std::uint32_t streamStateType = 0;
        dynamic_array<std::uint8_t> input; // stored bytes read but not yet decoded
        std::uint32_t inputPos = 0;
        std::uint32_t inputTotal = 0; // stored bytes of the block read so far
    };

    explicit ArchiveStorageReader(MemLabelId label);
    virtual ~ArchiveStorageReader();
    ArchiveStorageReader(const ArchiveStorageReader&) = delete;
    ArchiveStorageReader& operator=(const ArchiveStorageReader&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Dropping the last reference destroys the reader and frees it under its label.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // Opens the storage, reads everything the form stores before its data and prepares the
    // offset tables: 0, 1 (the source ended early) or -1 (no supported archive, logged).
    // On success the caller holds one storage use.
    [[nodiscard]] int Initialize(const FileEntryData& entry, std::uint64_t offset, bool closeWhenUnused);
    // The first user opens the file; false (logged) when it cannot be opened. Every call is
    // paired with MakeStorageUnused, whatever it answered.
    bool MakeStorageUsed();
    void MakeStorageUnused();

    // Copies up to size bytes of the uncompressed stream from offset. False at or beyond
    // the end, without blocks, and when a block cannot be read or decoded; a read that
    // reaches the end, or a source that has no more data yet, copies what there is.
    bool Read(std::uint64_t offset, std::uint64_t size, void* buffer, std::uint64_t* bytesRead);

    // Compressed stream blocks: such archives are converted before they are read from disk.
    bool HasStreamBlocks() const;

    const ArchiveStorageHeader::Header& GetHeader() const { return m_Header; }
    const ArchiveStorageHeader::BlocksInfo& GetBlocksInfo() const { return m_BlocksInfo; }
    // Fixed once known; read it only after IsDirectoryKnown.
    const ArchiveStorageHeader::DirectoryInfo& GetDirectoryInfo() const { return m_DirectoryInfo; }
    bool IsDirectoryKnown() const { return m_DirectoryKnown.load(std::memory_order_acquire); }
    const dynamic_array<std::uint64_t>& GetBlockUncompressedOffsets() const { return m_BlockUncompressedOffsets; }
    std::uint64_t GetUncompressedSize() const;
    // The block that holds the stream offset; the block count at or beyond the end.
    std::size_t FindBlockIndex(std::uint64_t offset) const;
    // Where a block's stored bytes start in the file.
    std::uint64_t GetBlockStoragePosition(std::size_t blockIndex) const;
    std::uint32_t GetMaxBlockSizeEstimate() const { return m_MaxBlockSizeEstimate; }
    std::uint64_t GetDataOffset() const { return m_DataOffset; }

    const core::string& GetMountPrefix() const { return m_MountPrefix; }
    void SetMountPrefix(const core::string& prefix) { m_MountPrefix = prefix; }
    const core::string& GetArchiveDirectory() const { return m_ArchiveDirectory; }
    void SetArchiveDirectory(const core::string& directory) { m_ArchiveDirectory = directory; }
    bool GetCloseWhenUnused() const { return m_CloseWhenUnused; }
    const FileSystemEntry& GetEntry() const { return m_Entry; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // For tests and diagnostics.
    std::size_t GetCachedBlockCount() const;
    bool IsStorageOpen() const;

private:
    int ReadHeader(std::uint64_t offset);
    int ReadCurrentFormBlocksInfo(std::uint64_t offset);
    int PrepareOffsets();
    void ComputeMaxBlockSizeEstimate();

    // A file on the archive: the first one, or one more for a reader while every other
    // file is busy.
    struct StorageAccessor
    {
        FileAccessor accessor;
        Mutex mutex; // held while it reads, and by whoever closes it
    };
    // Eight files at most per archive: as many readers as the engine's threads read at once,
    // without one archive taking many of the process's descriptors.
    static constexpr std::size_t kMaxExtraAccessors = 7;
    // A file to read through, its mutex held; none while the storage is closed.
    StorageAccessor* AcquireStorageAccessor();
    void ReleaseStorageAccessor(StorageAccessor* storage);
    void DestroyExtraAccessor(StorageAccessor* extra);

    bool ReadFromStorage(std::uint64_t offset, std::uint64_t size, void* buffer, std::uint64_t* bytesRead);
    bool ReadFromStorageLocked(std::uint64_t position, std::uint64_t size, std::uint8_t* buffer,
                               std::uint64_t* bytesRead);
    int ReadStoredBytes(std::uint64_t offset, std::uint64_t size, dynamic_array<std::uint8_t>& out);
    bool ReadBlock(std::uint32_t blockIndex, std::uint32_t offsetInBlock, std::uint32_t size, std::uint8_t* buffer,
                   std::uint32_t& bytesRead);

    CachedBlock* AcquireCachedBlock(std::uint32_t blockIndex, std::uint32_t offsetInBlock, CacheResult& result);
    CachedBlock* AcquireAndPrefillUnusedBlock(std::uint32_t blockIndex, CacheResult& result);
    void ReinitCachedBlock(CachedBlock& block, std::uint32_t blockIndex);
    int FillChunkCachedBlock(CachedBlock& block);
    int DecodeChunk(std::uint32_t blockIndex, dynamic_array<std::uint8_t>& input, dynamic_array<std::uint8_t>& data,
                    std::uint8_t* destination);
    bool DecodeChunkInto(std::uint32_t blockIndex, std::uint8_t* buffer, std::uint32_t& bytesRead);
    bool IsBlockCached(std::uint32_t blockIndex) const;
    int FillStreamCachedBlock(CachedBlock& block);
    // Cuts an LZMA stream's dictionary claim to what the block can need; false (logged)
    // when even that is more than a stream may allocate.
    bool LimitLzmaDictionary(std::uint32_t blockIndex, std::uint8_t* properties);
    void ReleaseCachedBlock(CachedBlock& block);
    void DestroyCachedBlock(CachedBlock* block);
    void StampUse(CachedBlock& block) { block.lastUse = m_UseSequence++; }
    bool IsStreamBlock(std::uint32_t blockIndex) const;
    std::uint32_t BlockType(std::uint32_t blockIndex) const;

    Decompressor* GetDecompressor(std::uint32_t type);
    void TryToReadDirectoryFromBlockData(std::uint64_t offset, const void* data, std::uint64_t size);
    int TryReadDirectoryInfoFromFile(MemoryFileData* data);

    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount;

    ArchiveStorageHeader::Header m_Header;
    ArchiveStorageHeader::BlocksInfo m_BlocksInfo;
    ArchiveStorageHeader::DirectoryInfo m_DirectoryInfo;
    dynamic_array<std::uint64_t> m_BlockUncompressedOffsets;
    dynamic_array<std::uint64_t> m_BlockCompressedOffsets;
    std::uint32_t m_MaxBlockSizeEstimate;

    // The older web form's directory comes out of decoded data, collected until it parses.
    MemoryFileData* m_DirectoryAccumulator;
    std::atomic<bool> m_DirectoryKnown;
    bool m_DirectoryInvalid;
    Mutex m_DirectoryMutex;

    FileSystemEntry m_Entry;
    // The file a use opens, through which the header is read; its mutex is held while a
    // read uses it, and by whoever closes it.
    StorageAccessor m_Primary;
    bool m_CloseWhenUnused;
    std::uint64_t m_DataOffset;
    int m_OpenCount;
    bool m_StorageOpen;
    // Held while the archive file is opened or closed, so it comes before the mutex of any
    // file-system handler the opening may ask (ArchiveFileSystem's included): no caller may
    // make or end a use of the storage while it holds such a mutex. The cache mutex and the
    // files' own mutexes come after it. Reads do not hold it: each takes a file of its own
    // (the first one, or one of the extra files opened while all are busy) under it, and
    // reads under that file's mutex only.
    mutable Mutex m_StorageMutex;
    dynamic_array<StorageAccessor*> m_ExtraAccessors;
    bool m_CanOpenMoreAccessors = true;
    bool m_OpeningAccessor = false;

    core::string m_MountPrefix;
    core::string m_ArchiveDirectory;
    bool m_SkipLzmaLengthField;

    dynamic_array<CachedBlock*> m_CachedBlocks;
    mutable Mutex m_CacheMutex;
    std::uint32_t m_UseSequence;

    std::atomic<Decompressor*> m_Decompressors[kDecompressorSlots];
    Mutex m_DecompressorMutex;
};
