#include "runtime/virtualfilesystem/ArchiveStorageReader.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Compression.h"
#include "runtime/utilities/Format.h"
#include "runtime/virtualfilesystem/IFileAdapter.h"
#include "runtime/virtualfilesystem/MemoryFile.h"
#include "runtime/virtualfilesystem/MultiBlocksMemoryFileData.h"
#include "runtime/virtualfilesystem/SingleBlockMemoryFileData.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace ArchiveStorageHeader;

namespace
{
constexpr std::uint32_t kMinBlockSizeEstimate = 65536;
// Stored bytes are read in pieces of at most this size, so that what a block takes in
// memory follows the bytes the source really holds rather than what its header claims.
constexpr std::uint64_t kStoredReadPiece = 1 << 20;
constexpr std::size_t kLzmaPropertiesSize = 5;
constexpr std::uint32_t kLzmaMinDictionarySize = 1 << 12;
// The largest dictionary a stream block may make the decoder allocate. The engine's own
// LZMA writers use 1 MB at most; a stream that really needs more than this is refused
// rather than let a damaged or hostile size allocate gigabytes.
constexpr std::uint32_t kLzmaMaxDictionarySize = 64u << 20;

// The most bytes a block of storedSize bytes can decode to. No LZ4 sequence yields more
// than 255 bytes per stored byte; an LZMA decision at its most likely probability costs
// at least 0.02 bits and a repeated match yields at most 273 bytes for 14 of them, so no
// LZMA stream yields more than about 7200 bytes per stored byte. Larger claims cannot be
// real and are refused before anything is allocated for them.
std::uint64_t MaxDecodedSize(std::uint32_t type, std::uint64_t storedSize)
{
    switch (type)
    {
    case kCompressionNone:
        return storedSize;
    case kCompressionLz4:
    case kCompressionLz4HC:
        return storedSize * 256;
    case kCompressionLzma:
        return storedSize * 16384 + 65536;
    default:
        return 0;
    }
}

bool AddWithoutOverflow(std::uint64_t a, std::uint64_t b, std::uint64_t& sum)
{
    sum = a + b;
    return sum >= a;
}

// Waits for a cache block being filled by another thread. A chunk decodes in tens of
// microseconds: yield first, and only sleep once the fill is taking long (a large LZMA
// chunk, a source that waits for downloaded data).
void WaitUntilNotBusy(const std::atomic<std::int32_t>& busy)
{
    for (int spin = 0; busy.load(std::memory_order_acquire) != 0; ++spin)
        Thread::Sleep(spin < 256 ? 0.0 : 0.001);
}
} // namespace

ArchiveStorageReader::ArchiveStorageReader(MemLabelId label)
    : m_Label(label), m_RefCount(1), m_BlockUncompressedOffsets(kMemFile), m_BlockCompressedOffsets(kMemFile),
      m_MaxBlockSizeEstimate(0), m_DirectoryAccumulator(nullptr), m_DirectoryKnown(false),
      m_DirectoryInvalid(false), m_CloseWhenUnused(true), m_DataOffset(0), m_OpenCount(0), m_StorageOpen(false),
      m_ExtraAccessors(kMemFile), m_MountPrefix(kMemString), m_ArchiveDirectory(kMemString), m_SkipLzmaLengthField(false),
      m_CachedBlocks(kMemFile), m_UseSequence(0)
{
    for (std::atomic<Decompressor*>& slot : m_Decompressors)
        slot.store(nullptr);
}

ArchiveStorageReader::~ArchiveStorageReader()
{
    ReleaseMemoryFileData(m_DirectoryAccumulator);
    for (CachedBlock* block : m_CachedBlocks)
        DestroyCachedBlock(block);
    m_CachedBlocks.clear();
    for (std::atomic<Decompressor*>& slot : m_Decompressors)
    {
        Decompressor* decompressor = slot.exchange(nullptr);
        plx_delete(decompressor, kMemFile);
    }
    if (m_StorageOpen)
        m_Primary.accessor.Close();
    for (StorageAccessor* extra : m_ExtraAccessors)
        DestroyExtraAccessor(extra);
}

void ArchiveStorageReader::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        ArchiveStorageReader* self = this;
        plx_delete(self, m_Label);
    }
}

// ---- Opening ------------------------------------------------------------------------------

int ArchiveStorageReader::Initialize(const FileEntryData& entry, std::uint64_t offset, bool closeWhenUnused)
{
    m_Entry = entry;
    m_CloseWhenUnused = closeWhenUnused;
    // An entry without a path wraps one file object, which cannot be opened a second time.
    m_CanOpenMoreAccessors = m_Entry.Path()[0] != '\0';
    if (!MakeStorageUsed())
    {
        MakeStorageUnused();
        return -1;
    }
    int result = ReadHeader(offset);
    if (result == 0)
        result = PrepareOffsets();
    if (result != 0)
    {
        if (result < 0)
            ErrorString(Format("Unable to read header from archive file: %s", m_Entry.Path()));
        MakeStorageUnused();
        return result;
    }
    ComputeMaxBlockSizeEstimate();
    return 0;
}

bool ArchiveStorageReader::MakeStorageUsed()
{
    Mutex::AutoLock lock(m_StorageMutex);
    if (m_OpenCount++ == 0)
    {
        Mutex::AutoLock accessorLock(m_Primary.mutex);
        m_StorageOpen = m_Primary.accessor.Open(m_Entry, kReadPermission, 0);
        if (!m_StorageOpen)
        {
            ErrorString(Format("Unable to open archive file: %s", m_Entry.Path()));
            return false;
        }
    }
    return true;
}

void ArchiveStorageReader::MakeStorageUnused()
{
    if (!m_CloseWhenUnused)
        return;
    Mutex::AutoLock lock(m_StorageMutex);
    if (m_OpenCount <= 0 || --m_OpenCount > 0)
        return;
    // A read in flight (by a reader without a use of its own) ends before its file closes.
    {
        Mutex::AutoLock accessorLock(m_Primary.mutex);
        if (m_StorageOpen)
            m_Primary.accessor.Close();
        m_StorageOpen = false;
    }
    for (StorageAccessor* extra : m_ExtraAccessors)
        DestroyExtraAccessor(extra);
    m_ExtraAccessors.clear();

    // Blocks still held by a reader (one that reads without a use of its own) stay; every
    // idle block goes.
    Mutex::AutoLock cacheLock(m_CacheMutex);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_CachedBlocks.size(); ++i)
    {
        CachedBlock* block = m_CachedBlocks[i];
        std::int32_t idle = 0;
        if (block->refCount.load() == 0 && block->busy.compare_exchange_strong(idle, 1))
            DestroyCachedBlock(block);
        else
            m_CachedBlocks[kept++] = block;
    }
    m_CachedBlocks.resize_uninitialized(kept);
}

bool ArchiveStorageReader::IsStorageOpen() const
{
    Mutex::AutoLock lock(m_StorageMutex);
    return m_StorageOpen;
}

std::size_t ArchiveStorageReader::GetCachedBlockCount() const
{
    Mutex::AutoLock lock(m_CacheMutex);
    return m_CachedBlocks.size();
}

int ArchiveStorageReader::ReadHeader(std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || !m_Primary.accessor.Seek(static_cast<std::int64_t>(offset), kBeginning))
        return 1;
    if (const int result = ReadHeaderSignature(m_Primary.accessor, m_Header); result != 0)
        return result;

    const bool older = m_Header.signature == kSignatureArchive || m_Header.signature == kSignatureRaw;
    const bool web = m_Header.signature == kSignatureWeb;
    if (older)
    {
        const int result = ReadAll(m_Primary.accessor, m_Header, m_BlocksInfo, m_DirectoryInfo);
        if (result != 0)
            return result;
        m_DirectoryKnown.store(true, std::memory_order_release);
    }
    else if (web)
    {
        if (const int result = ReadHeaderAndBlocksInfo_PlenxWebAndPlenxRaw(m_Primary.accessor, m_Header, m_BlocksInfo);
            result != 0)
            return result;
    }
    else
    {
        if (const int result = ArchiveStorageHeader::ReadHeader(m_Primary.accessor, m_Header); result != 0)
            return result;
        if (const int result = ReadCurrentFormBlocksInfo(offset); result != 0)
            return result;
    }

    std::uint64_t dataOffset = 0;
    if (!AddWithoutOverflow(offset, ArchiveStorageHeader::GetDataOffset(m_Header), dataOffset) ||
        dataOffset > static_cast<std::uint64_t>(INT64_MAX))
        return -1;
    m_DataOffset = dataOffset;
    if (!m_Primary.accessor.Seek(static_cast<std::int64_t>(m_DataOffset), kBeginning))
        return 1;

    // The older web stream keeps an 8-byte length field after its 5 property bytes.
    if (web && !m_BlocksInfo.blocks.empty() && m_BlocksInfo.blocks[0].compressedSize >= 9)
    {
        m_SkipLzmaLengthField = true;
        m_BlocksInfo.blocks[0].compressedSize -= 8;
    }
    return 0;
}

int ArchiveStorageReader::ReadCurrentFormBlocksInfo(std::uint64_t offset)
{
    const std::uint64_t relative = GetBlocksInfoOffset(m_Header);
    std::uint64_t position = 0;
    if (relative == ~std::uint64_t(0) || !AddWithoutOverflow(offset, relative, position))
        return -1;
    const std::uint32_t storedSize = m_Header.compressedBlocksInfoSize;
    const std::uint32_t size = m_Header.uncompressedBlocksInfoSize;
    const std::uint32_t type = m_Header.flags & kHeaderCompressionMask;
    std::uint64_t end = 0;
    if (!AddWithoutOverflow(position, storedSize, end) || end > m_Primary.accessor.Size())
        return 1;
    if (type != kCompressionNone && size > MaxDecodedSize(type, storedSize))
        return -1;

    dynamic_array<std::uint8_t> stored(kMemTempAlloc);
    stored.resize_uninitialized(storedSize);
    std::uint64_t count = 0;
    if (storedSize > 0 && (position > static_cast<std::uint64_t>(INT64_MAX) ||
                           !m_Primary.accessor.Read(position, storedSize, stored.data(), &count) || count != storedSize))
        return 1;

    dynamic_array<std::uint8_t> decoded(kMemTempAlloc);
    dynamic_array<std::uint8_t>* section = &stored;
    if (type != kCompressionNone)
    {
        Decompressor* decompressor = CreateDecompressor(static_cast<CompressionType>(type), kMemTempAlloc);
        if (decompressor == nullptr)
            return -1;
        decoded.resize_uninitialized(size);
        std::size_t consumed = storedSize, produced = size;
        const bool ok = decompressor->DecompressMemory(stored.data(), consumed, decoded.data(), produced);
        plx_delete(decompressor, kMemTempAlloc);
        if (!ok || produced != size)
            return 1;
        section = &decoded;
    }

    FileAccessor parser;
    if (!parser.Open(MemoryFile::CreateFileSystemEntry(kMemTempAlloc, kReadPermission, section->data(),
                                                       section->size(), false),
                     kReadPermission, 0))
        return 1;
    if (const int result = ReadBlocksInfo(parser, m_Header, m_BlocksInfo); result != 0)
        return result;
    if (m_Header.flags & kHeaderDirectoryInBlocksInfo)
    {
        if (const int result = ReadDirectoryInfo(parser, m_Header, m_DirectoryInfo); result != 0)
            return result;
    }
    else
        m_DirectoryInfo.nodes.clear();
    m_DirectoryKnown.store(true, std::memory_order_release);
    return 0;
}

int ArchiveStorageReader::PrepareOffsets()
{
    const std::size_t count = m_BlocksInfo.blocks.size();
    m_BlockUncompressedOffsets.resize_uninitialized(count + 1);
    m_BlockCompressedOffsets.resize_uninitialized(count + 1);
    m_BlockUncompressedOffsets[0] = 0;
    m_BlockCompressedOffsets[0] = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const StorageBlock& block = m_BlocksInfo.blocks[i];
        if (!AddWithoutOverflow(m_BlockUncompressedOffsets[i], block.uncompressedSize, m_BlockUncompressedOffsets[i + 1]) ||
            !AddWithoutOverflow(m_BlockCompressedOffsets[i], block.compressedSize, m_BlockCompressedOffsets[i + 1]))
            return -1;
    }
    std::uint64_t storageEnd = 0;
    return AddWithoutOverflow(m_DataOffset, m_BlockCompressedOffsets[count], storageEnd) ? 0 : -1;
}

// An upper estimate of a decoded block, from which the converter sizes its input: the
// largest stored chunk (at least 64 KB) divided by the smallest compression ratio, both in
// single precision, as the estimate has always been made. Blocks that decode to nothing
// take no part in the ratio, a ratio above 1 counts as 1, and the result saturates instead
// of overflowing.
void ArchiveStorageReader::ComputeMaxBlockSizeEstimate()
{
    if (m_BlocksInfo.blocks.empty())
    {
        m_MaxBlockSizeEstimate = 0;
        return;
    }
    std::uint32_t largest = kMinBlockSizeEstimate;
    float ratio = 1.0f;
    for (const StorageBlock& block : m_BlocksInfo.blocks)
    {
        if (!(block.flags & kBlockStreamed))
            largest = std::max(largest, block.compressedSize);
        if (block.uncompressedSize > 0)
            ratio = std::min(ratio, float(block.compressedSize) / float(block.uncompressedSize));
    }
    const float estimate = float(largest) / ratio; // ratio 0 gives infinity
    // 2^32 is the first float beyond every 32-bit value.
    m_MaxBlockSizeEstimate = estimate >= 4294967296.0f ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(estimate);
}

// ---- Queries ------------------------------------------------------------------------------

std::uint64_t ArchiveStorageReader::GetUncompressedSize() const
{
    return m_BlockUncompressedOffsets.empty() ? 0 : m_BlockUncompressedOffsets.back();
}

std::size_t ArchiveStorageReader::FindBlockIndex(std::uint64_t offset) const
{
    const std::size_t count = m_BlocksInfo.blocks.size();
    if (count == 0 || m_BlockUncompressedOffsets.size() != count + 1)
        return count;
    const std::uint64_t* first = m_BlockUncompressedOffsets.begin();
    const std::uint64_t* above = std::upper_bound(first, m_BlockUncompressedOffsets.end(), offset);
    const std::size_t index = static_cast<std::size_t>(above - first);
    return index == 0 || index > count ? count : index - 1;
}

std::uint64_t ArchiveStorageReader::GetBlockStoragePosition(std::size_t blockIndex) const
{
    std::uint64_t position = m_DataOffset + m_BlockCompressedOffsets[blockIndex];
    if (m_SkipLzmaLengthField && m_BlockCompressedOffsets[blockIndex] >= kLzmaPropertiesSize)
        position += 8;
    return position;
}

bool ArchiveStorageReader::HasStreamBlocks() const
{
    for (const StorageBlock& block : m_BlocksInfo.blocks)
    {
        if ((block.flags & kBlockStreamed) && (block.flags & kBlockCompressionMask) != kCompressionNone)
            return true;
    }
    return false;
}

bool ArchiveStorageReader::IsStreamBlock(std::uint32_t blockIndex) const
{
    return (m_BlocksInfo.blocks[blockIndex].flags & kBlockStreamed) != 0;
}

std::uint32_t ArchiveStorageReader::BlockType(std::uint32_t blockIndex) const
{
    return m_BlocksInfo.blocks[blockIndex].flags & kBlockCompressionMask;
}

// ---- Stored bytes -------------------------------------------------------------------------

// Readers on several threads each read through a file of their own, so one reader's file
// positioning never meets another's and the storage mutex is held only to choose the file.
// The first file is the one a use opens; more are opened, up to a limit, while every file
// is busy. A source that can be opened once only (an entry around one file object) has its
// reads serialised on the first file, as all reads once were.
ArchiveStorageReader::StorageAccessor* ArchiveStorageReader::AcquireStorageAccessor()
{
    bool grow = false;
    {
        Mutex::AutoLock lock(m_StorageMutex);
        if (!m_StorageOpen)
            return nullptr;
        if (m_Primary.mutex.TryLock())
            return &m_Primary;
        for (StorageAccessor* extra : m_ExtraAccessors)
        {
            if (extra->mutex.TryLock())
                return extra;
        }
        if (m_CanOpenMoreAccessors && !m_OpeningAccessor && m_ExtraAccessors.size() < kMaxExtraAccessors)
            grow = m_OpeningAccessor = true;
    }
    if (grow)
    {
        // Opened outside the storage mutex: opening asks the file system's handlers, and the
        // other readers go on meanwhile.
        StorageAccessor* extra = PLX_NEW(StorageAccessor, kMemFile)();
        const bool opened = extra->accessor.Open(m_Entry, kReadPermission, 0);
        Mutex::AutoLock lock(m_StorageMutex);
        m_OpeningAccessor = false;
        if (opened && m_StorageOpen)
        {
            extra->mutex.Lock();
            m_ExtraAccessors.push_back(extra);
            return extra;
        }
        // A source that does not open again is read through the first file from now on.
        if (!opened)
            m_CanOpenMoreAccessors = false;
        DestroyExtraAccessor(extra);
    }
    m_Primary.mutex.Lock();
    if (!m_StorageOpen)
    {
        m_Primary.mutex.Unlock();
        return nullptr;
    }
    return &m_Primary;
}

void ArchiveStorageReader::ReleaseStorageAccessor(StorageAccessor* storage)
{
    storage->mutex.Unlock();
}

// Waits for a read in flight on the file, then closes and frees it.
void ArchiveStorageReader::DestroyExtraAccessor(StorageAccessor* extra)
{
    extra->mutex.Lock();
    extra->accessor.Close();
    extra->mutex.Unlock();
    plx_delete(extra, kMemFile);
}

bool ArchiveStorageReader::ReadFromStorageLocked(std::uint64_t position, std::uint64_t size, std::uint8_t* buffer,
                                                 std::uint64_t* bytesRead)
{
    *bytesRead = 0;
    if (position > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    StorageAccessor* storage = AcquireStorageAccessor();
    if (storage == nullptr)
        return false;
    FileAccessor* accessor = &storage->accessor;
    std::uint64_t done = 0;
    bool ok = true;
    while (done < size)
    {
        std::uint64_t count = 0;
        const bool read = accessor->Read(position + done, size - done, buffer + done, &count);
        done += count;
        if (read && count > 0)
            continue;
        // Reaching the end of what the source holds (so far) is a short read, not a failure.
        ok = done > 0 || position + done >= accessor->Size();
        break;
    }
    ReleaseStorageAccessor(storage);
    *bytesRead = ok ? done : 0;
    return ok;
}

bool ArchiveStorageReader::ReadFromStorage(std::uint64_t offset, std::uint64_t size, void* buffer,
                                           std::uint64_t* bytesRead)
{
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    *bytesRead = 0;
    if (!m_SkipLzmaLengthField)
        return ReadFromStorageLocked(m_DataOffset + offset, size, out, bytesRead);

    // Logical bytes 0 to 4 are the stream's properties; the 8 length bytes after them are
    // not part of the stream.
    std::uint64_t done = 0;
    if (offset < kLzmaPropertiesSize)
    {
        const std::uint64_t head = std::min<std::uint64_t>(size, kLzmaPropertiesSize - offset);
        if (!ReadFromStorageLocked(m_DataOffset + offset, head, out, &done))
            return false;
        if (done < head || done == size)
        {
            *bytesRead = done;
            return true;
        }
    }
    std::uint64_t rest = 0;
    const bool ok = ReadFromStorageLocked(m_DataOffset + offset + done + 8, size - done, out + done, &rest);
    *bytesRead = done + rest;
    return ok || done > 0;
}

// Reads size stored bytes from the logical storage offset into out, growing out as the
// bytes arrive: kFillOk, kFillNoMoreData when the source ends first, kFillReadFailed.
int ArchiveStorageReader::ReadStoredBytes(std::uint64_t offset, std::uint64_t size, dynamic_array<std::uint8_t>& out)
{
    out.resize_uninitialized(0);
    std::uint64_t done = 0;
    while (done < size)
    {
        const std::uint64_t piece = std::min(size - done, kStoredReadPiece);
        out.resize_uninitialized(static_cast<std::size_t>(done + piece), kDoubleOnResize);
        std::uint64_t count = 0;
        if (!ReadFromStorage(offset + done, piece, out.data() + done, &count))
            return kFillReadFailed;
        done += count;
        if (count < piece)
            break;
    }
    out.resize_uninitialized(static_cast<std::size_t>(done));
    return done == size ? kFillOk : kFillNoMoreData;
}

// ---- Reading the stream -------------------------------------------------------------------

bool ArchiveStorageReader::Read(std::uint64_t offset, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    const std::size_t count = m_BlocksInfo.blocks.size();
    const std::size_t first = FindBlockIndex(offset);
    if (first >= count)
        return false;

    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t copied = 0;
    std::uint64_t inBlock = offset - m_BlockUncompressedOffsets[first];
    for (std::size_t block = first; copied < size && block < count; ++block, inBlock = 0)
    {
        const std::uint64_t left = m_BlocksInfo.blocks[block].uncompressedSize - inBlock;
        const std::uint32_t want = static_cast<std::uint32_t>(std::min(size - copied, left));
        if (want == 0)
            continue;
        std::uint32_t got = 0;
        if (!ReadBlock(static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(inBlock), want, out + copied, got))
        {
            if (bytesRead != nullptr)
                *bytesRead = copied;
            return false;
        }
        copied += got;
        // A block that gave less than asked ends the read: what follows it was not read,
        // and bytes of the next block must not land in its place.
        if (got < want)
            break;
    }
    if (copied > 0 && !IsDirectoryKnown())
        TryToReadDirectoryFromBlockData(offset, buffer, copied);
    if (bytesRead != nullptr)
        *bytesRead = copied;
    return true;
}

bool ArchiveStorageReader::ReadBlock(std::uint32_t blockIndex, std::uint32_t offsetInBlock, std::uint32_t size,
                                     std::uint8_t* buffer, std::uint32_t& bytesRead)
{
    bytesRead = 0;
    if (BlockType(blockIndex) == kCompressionNone)
    {
        const std::uint32_t stored = m_BlocksInfo.blocks[blockIndex].compressedSize;
        if (offsetInBlock >= stored)
            return true;
        std::uint64_t count = 0;
        const bool ok = ReadFromStorage(m_BlockCompressedOffsets[blockIndex] + offsetInBlock,
                                        std::min(size, stored - offsetInBlock), buffer, &count);
        bytesRead = static_cast<std::uint32_t>(count);
        return ok;
    }

    // A whole chunk that nobody holds decodes straight into the caller's memory: the same
    // single decode, without the copy out of a cache block.
    if (!IsStreamBlock(blockIndex) && offsetInBlock == 0 && size == m_BlocksInfo.blocks[blockIndex].uncompressedSize &&
        !IsBlockCached(blockIndex))
        return DecodeChunkInto(blockIndex, buffer, bytesRead);

    CacheResult result = kFillOk;
    CachedBlock* block = AcquireCachedBlock(blockIndex, offsetInBlock, result);
    if (block == nullptr)
        block = AcquireAndPrefillUnusedBlock(blockIndex, result);
    if (block == nullptr)
        return result >= 0;

    int fill = kFillOk;
    std::uint32_t copied = 0;
    while (copied < size)
    {
        const std::uint32_t position = offsetInBlock + copied;
        const std::uint32_t windowEnd = block->windowStart + static_cast<std::uint32_t>(block->data.size());
        if (position >= block->windowStart && position < windowEnd)
        {
            const std::uint32_t count = std::min(size - copied, windowEnd - position);
            std::memcpy(buffer + copied, block->data.data() + (position - block->windowStart), count);
            copied += count;
            continue;
        }
        // Only stream windows move; a chunk block holds its whole block.
        if (!IsStreamBlock(blockIndex))
            break;
        fill = FillStreamCachedBlock(*block);
        if (fill != kFillOk)
            break;
    }
    ReleaseCachedBlock(*block);
    bytesRead = copied;
    return fill >= 0;
}

// ---- The block cache ----------------------------------------------------------------------

ArchiveStorageReader::CachedBlock* ArchiveStorageReader::AcquireCachedBlock(std::uint32_t blockIndex,
                                                                            std::uint32_t offsetInBlock,
                                                                            CacheResult&)
{
    const bool streamed = IsStreamBlock(blockIndex);
    CachedBlock* found = nullptr;
    {
        Mutex::AutoLock lock(m_CacheMutex);
        for (CachedBlock* block : m_CachedBlocks)
        {
            if (block->blockIndex != blockIndex)
                continue;
            if (!streamed)
            {
                found = block;
                break;
            }
            // A stream window only moves forward: the free window closest below the position
            // serves it. Only holders of the cache mutex set busy, so a block seen idle here
            // stays idle until it is taken below.
            if (block->busy.load(std::memory_order_acquire) == 0 && block->windowStart <= offsetInBlock &&
                (found == nullptr || block->windowStart > found->windowStart))
                found = block;
        }
        if (found == nullptr)
            return nullptr;
        // Counted before the mutex is left, so the block cannot become another block's
        // victim while this reader waits for it.
        found->refCount.fetch_add(1, std::memory_order_acq_rel);
        StampUse(*found);
        if (streamed)
        {
            found->busy.store(1, std::memory_order_release);
            return found;
        }
    }
    WaitUntilNotBusy(found->busy);
    if (found->blockIndex == blockIndex)
        return found;
    // Its fill failed: this reader tries a block of its own.
    found->refCount.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
}

ArchiveStorageReader::CachedBlock* ArchiveStorageReader::AcquireAndPrefillUnusedBlock(std::uint32_t blockIndex,
                                                                                      CacheResult& result)
{
    const bool streamed = IsStreamBlock(blockIndex);
    for (;;)
    {
        CachedBlock* block = nullptr;
        bool shared = false;
        {
            Mutex::AutoLock lock(m_CacheMutex);
            // Another reader may have started on the same chunk since this one looked: share
            // its fill rather than decode the block twice.
            if (!streamed)
            {
                for (CachedBlock* cached : m_CachedBlocks)
                {
                    if (cached->blockIndex == blockIndex)
                    {
                        block = cached;
                        shared = true;
                        break;
                    }
                }
            }
            if (block == nullptr)
            {
                // The idle block used longest ago is the victim; without one the cache grows.
                for (CachedBlock* candidate : m_CachedBlocks)
                {
                    if (candidate->busy.load(std::memory_order_acquire) != 0 ||
                        candidate->refCount.load(std::memory_order_acquire) != 0)
                        continue;
                    if (block == nullptr || candidate->lastUse < block->lastUse)
                        block = candidate;
                }
                if (block == nullptr)
                {
                    block = PLX_NEW(CachedBlock, kMemFile)(kMemFile);
                    m_CachedBlocks.push_back(block);
                }
                block->busy.store(1, std::memory_order_release);
                ReinitCachedBlock(*block, blockIndex);
                block->refCount.store(0, std::memory_order_release);
            }
            block->refCount.fetch_add(1, std::memory_order_acq_rel);
            StampUse(*block);
        }
        if (shared)
        {
            WaitUntilNotBusy(block->busy);
            if (block->blockIndex == blockIndex)
                return block;
            block->refCount.fetch_sub(1, std::memory_order_acq_rel);
            continue;
        }

        result = streamed ? FillStreamCachedBlock(*block) : FillChunkCachedBlock(*block);
        if (result >= 0 && (streamed || result == kFillOk))
        {
            // Waiting readers of a chunk proceed; a stream block stays its filler's.
            if (!streamed)
                block->busy.store(0, std::memory_order_release);
            return block;
        }
        Mutex::AutoLock lock(m_CacheMutex);
        ReinitCachedBlock(*block, kNoBlock);
        block->refCount.fetch_sub(1, std::memory_order_acq_rel);
        block->busy.store(0, std::memory_order_release);
        return nullptr;
    }
}

void ArchiveStorageReader::ReinitCachedBlock(CachedBlock& block, std::uint32_t blockIndex)
{
    const bool newStream = blockIndex != kNoBlock && IsStreamBlock(blockIndex);
    const std::uint32_t newType = blockIndex != kNoBlock ? BlockType(blockIndex) : 0;
    if (block.streamState != nullptr && (!newStream || newType != block.streamStateType))
    {
        if (Decompressor* decompressor = GetDecompressor(block.streamStateType))
            decompressor->DecompressStreamDeinit(block.streamState);
        block.streamState = nullptr;
    }
    block.blockIndex = blockIndex;
    block.windowStart = 0;
    block.data.resize_uninitialized(0);
    if (newStream && newType != kCompressionNone)
    {
        if (Decompressor* decompressor = GetDecompressor(newType))
        {
            // A decoder without a stream mode leaves no state; its fills then fail.
            if (!decompressor->DecompressStreamInit(&block.streamState))
                block.streamState = nullptr;
            block.streamStateType = newType;
        }
    }
    block.input.resize_uninitialized(0);
    block.inputPos = 0;
    block.inputTotal = 0;
    StampUse(block);
}

int ArchiveStorageReader::FillChunkCachedBlock(CachedBlock& block)
{
    block.windowStart = 0;
    return DecodeChunk(block.blockIndex, block.input, block.data, nullptr);
}

// Decodes a chunk block into destination (when given, of the block's uncompressed size)
// or into data, grown as the stored bytes arrive; input holds the stored bytes.
int ArchiveStorageReader::DecodeChunk(std::uint32_t blockIndex, dynamic_array<std::uint8_t>& input,
                                      dynamic_array<std::uint8_t>& data, std::uint8_t* destination)
{
    const StorageBlock stored = m_BlocksInfo.blocks[blockIndex];
    const std::uint32_t type = stored.flags & kBlockCompressionMask;
    Decompressor* decompressor = GetDecompressor(type);
    if (type != kCompressionNone && decompressor == nullptr)
        return kFillCannotDecode;
    const std::uint64_t position = m_BlockCompressedOffsets[blockIndex];

    // A chunk that did not shrink is stored as it is, whatever its flags say.
    if (stored.compressedSize == stored.uncompressedSize || decompressor == nullptr)
    {
        if (destination == nullptr)
            return ReadStoredBytes(position, stored.uncompressedSize, data);
        std::uint64_t count = 0;
        if (!ReadFromStorage(position, stored.uncompressedSize, destination, &count))
            return kFillReadFailed;
        return count == stored.uncompressedSize ? kFillOk : kFillNoMoreData;
    }
    if (stored.uncompressedSize > MaxDecodedSize(type, stored.compressedSize))
        return kFillCannotDecode;
    if (const int result = ReadStoredBytes(position, stored.compressedSize, input); result != kFillOk)
        return result;
    if (destination == nullptr)
    {
        data.resize_uninitialized(stored.uncompressedSize);
        destination = data.data();
    }
    std::size_t consumed = stored.compressedSize, produced = stored.uncompressedSize;
    if (!decompressor->DecompressMemory(input.data(), consumed, destination, produced) ||
        produced != stored.uncompressedSize)
        return kFillCannotDecode;
    return kFillOk;
}

bool ArchiveStorageReader::DecodeChunkInto(std::uint32_t blockIndex, std::uint8_t* buffer, std::uint32_t& bytesRead)
{
    dynamic_array<std::uint8_t> input(kMemTempAlloc), unused(kMemTempAlloc);
    const int result = DecodeChunk(blockIndex, input, unused, buffer);
    bytesRead = result == kFillOk ? m_BlocksInfo.blocks[blockIndex].uncompressedSize : 0;
    return result >= 0;
}

bool ArchiveStorageReader::IsBlockCached(std::uint32_t blockIndex) const
{
    Mutex::AutoLock lock(m_CacheMutex);
    for (const CachedBlock* block : m_CachedBlocks)
    {
        if (block->blockIndex == blockIndex)
            return true;
    }
    return false;
}

int ArchiveStorageReader::FillStreamCachedBlock(CachedBlock& block)
{
    const StorageBlock stored = m_BlocksInfo.blocks[block.blockIndex];
    const std::uint32_t type = stored.flags & kBlockCompressionMask;
    Decompressor* decompressor = GetDecompressor(type);
    if (decompressor == nullptr || block.streamState == nullptr)
        return kFillCannotDecode;

    block.windowStart += static_cast<std::uint32_t>(block.data.size());
    block.data.resize_uninitialized(0);
    if (block.windowStart >= stored.uncompressedSize)
        return kFillNoMoreData;
    const std::uint32_t window = std::min(kStreamWindowSize, stored.uncompressedSize - block.windowStart);
    block.data.resize_uninitialized(window);
    const std::uint64_t position = m_BlockCompressedOffsets[block.blockIndex];

    int result = kFillOk;
    std::uint32_t produced = 0;
    while (produced < window)
    {
        std::uint32_t unconsumed = static_cast<std::uint32_t>(block.input.size()) - block.inputPos;
        const bool started = block.inputTotal > unconsumed;
        // Before the first decoder call the property bytes must be complete: a source that
        // is still filling may have handed over fewer.
        const bool needMore = unconsumed == 0 || (!started && type == kCompressionLzma && unconsumed < kLzmaPropertiesSize);
        if (needMore && block.inputTotal < stored.compressedSize)
        {
            if (block.inputPos > 0)
            {
                block.input.erase(block.input.begin(), block.input.begin() + block.inputPos);
                block.inputPos = 0;
            }
            const std::uint32_t have = static_cast<std::uint32_t>(block.input.size());
            const std::uint32_t piece = std::min(kStreamWindowSize, stored.compressedSize - block.inputTotal);
            block.input.resize_uninitialized(have + piece);
            std::uint64_t count = 0;
            if (!ReadFromStorage(position + block.inputTotal, piece, block.input.data() + have, &count))
            {
                block.input.resize_uninitialized(have);
                result = kFillReadFailed;
                break;
            }
            block.input.resize_uninitialized(have + static_cast<std::size_t>(count));
            block.inputTotal += static_cast<std::uint32_t>(count);
            if (count == 0)
            {
                result = kFillNoMoreData;
                break;
            }
            unconsumed = static_cast<std::uint32_t>(block.input.size());
            if (!started && type == kCompressionLzma && unconsumed < kLzmaPropertiesSize)
                continue;
        }
        if (!started && type == kCompressionLzma && unconsumed >= kLzmaPropertiesSize &&
            !LimitLzmaDictionary(block.blockIndex, block.input.data() + block.inputPos))
        {
            result = kFillCannotDecode;
            break;
        }
        // Without input the decoder still gets an address: it may offset it by nothing.
        static const std::uint8_t s_NoInput = 0;
        const std::uint8_t* source = unconsumed > 0 ? block.input.data() + block.inputPos : &s_NoInput;
        std::size_t sourceSize = unconsumed;
        std::size_t destinationSize = window - produced;
        // All stored bytes in, a call without input lets the decoder flush what it holds.
        if (!decompressor->DecompressStream(block.streamState, source, sourceSize, block.data.data() + produced,
                                            destinationSize, false))
        {
            result = kFillCannotDecode;
            break;
        }
        if (sourceSize == 0 && destinationSize == 0)
        {
            result = kFillNoMoreData;
            break;
        }
        block.inputPos += static_cast<std::uint32_t>(sourceSize);
        produced += static_cast<std::uint32_t>(destinationSize);
    }
    block.data.resize_uninitialized(produced);
    return result;
}

// The decoder allocates a window of the stream's dictionary size before it decodes a byte.
// A stream never looks further back than it decodes, so a claim beyond the block (or beyond
// what its stored bytes can decode to) is cut to that in the properties; what is left must
// stay under the fixed ceiling, or the block is not decoded.
bool ArchiveStorageReader::LimitLzmaDictionary(std::uint32_t blockIndex, std::uint8_t* properties)
{
    const StorageBlock& stored = m_BlocksInfo.blocks[blockIndex];
    std::uint32_t dictionary = std::uint32_t(properties[1]) | (std::uint32_t(properties[2]) << 8) |
                               (std::uint32_t(properties[3]) << 16) | (std::uint32_t(properties[4]) << 24);
    const std::uint64_t needed = std::max<std::uint64_t>(
        kLzmaMinDictionarySize,
        std::min<std::uint64_t>({dictionary, stored.uncompressedSize,
                                 MaxDecodedSize(kCompressionLzma, stored.compressedSize)}));
    if (needed > kLzmaMaxDictionarySize)
    {
        ErrorString(Format("The LZMA stream of block %u of the archive '%s' needs a dictionary of %llu bytes, more "
                           "than the %u bytes a stream may use: the block is not decoded",
                           blockIndex, m_Entry.Path(), static_cast<unsigned long long>(needed),
                           kLzmaMaxDictionarySize));
        return false;
    }
    if (dictionary > needed)
    {
        dictionary = static_cast<std::uint32_t>(needed);
        for (int i = 0; i < 4; ++i)
            properties[1 + i] = static_cast<std::uint8_t>(dictionary >> (8 * i));
    }
    return true;
}

void ArchiveStorageReader::ReleaseCachedBlock(CachedBlock& block)
{
    const bool streamed = block.blockIndex != kNoBlock && IsStreamBlock(block.blockIndex);
    block.refCount.fetch_sub(1, std::memory_order_acq_rel);
    if (streamed)
        block.busy.store(0, std::memory_order_release);
}

void ArchiveStorageReader::DestroyCachedBlock(CachedBlock* block)
{
    if (block == nullptr)
        return;
    if (block->streamState != nullptr)
    {
        if (Decompressor* decompressor = GetDecompressor(block->streamStateType))
            decompressor->DecompressStreamDeinit(block->streamState);
        block->streamState = nullptr;
    }
    plx_delete(block, kMemFile);
}

Decompressor* ArchiveStorageReader::GetDecompressor(std::uint32_t type)
{
    if (type == kCompressionNone)
        return nullptr;
    if (type >= kDecompressorSlots)
        return CreateDecompressor(static_cast<CompressionType>(type), kMemFile); // logs, gives none
    if (Decompressor* existing = m_Decompressors[type].load(std::memory_order_acquire))
        return existing;
    Mutex::AutoLock lock(m_DecompressorMutex);
    Decompressor* decompressor = m_Decompressors[type].load(std::memory_order_acquire);
    if (decompressor == nullptr)
    {
        decompressor = CreateDecompressor(static_cast<CompressionType>(type), kMemFile);
        m_Decompressors[type].store(decompressor, std::memory_order_release);
    }
    return decompressor;
}

// ---- The older web form's directory -------------------------------------------------------

void ArchiveStorageReader::TryToReadDirectoryFromBlockData(std::uint64_t offset, const void* data, std::uint64_t size)
{
    Mutex::AutoLock lock(m_DirectoryMutex);
    if (IsDirectoryKnown() || m_DirectoryInvalid)
        return;
    if (offset == 0 && m_DirectoryAccumulator == nullptr)
    {
        MemoryFileData* view =
            PLX_NEW(SingleBlockMemoryFileData, kMemTempAlloc)(kMemTempAlloc, const_cast<void*>(data), size, false);
        const int result = TryReadDirectoryInfoFromFile(view);
        ReleaseMemoryFileData(view);
        if (result != 1)
            return;
        // Too short yet: keep the bytes for the next read.
        m_DirectoryAccumulator = PLX_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile);
        m_DirectoryAccumulator->Write(0, size, data);
        return;
    }
    if (m_DirectoryAccumulator == nullptr)
        m_DirectoryAccumulator = PLX_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile);
    const std::uint64_t accumulated = m_DirectoryAccumulator->Size();
    // Only bytes that continue what is held help; bytes held already are skipped and a gap
    // is ignored.
    if (offset > accumulated || offset + size <= accumulated)
        return;
    const std::uint64_t skip = accumulated - offset;
    m_DirectoryAccumulator->Write(accumulated, size - skip, static_cast<const std::uint8_t*>(data) + skip);
    if (TryReadDirectoryInfoFromFile(m_DirectoryAccumulator) != 1)
        ReleaseMemoryFileData(m_DirectoryAccumulator);
}

// 0 when the directory parsed from the data's start (and is then known), 1 when more bytes
// are needed; a directory that cannot be valid however many bytes follow stops the tries.
int ArchiveStorageReader::TryReadDirectoryInfoFromFile(MemoryFileData* data)
{
    data->AddRef();
    FileAccessor accessor;
    if (!accessor.Open(MemoryFile::CreateFileSystemEntry(kMemTempAlloc, kReadPermission, data, true), kReadPermission,
                       0) ||
        !accessor.Seek(0, kBeginning))
        return 1;
    DirectoryInfo directory;
    const int result = ReadDirectoryInfo(accessor, m_Header, directory);
    if (result < 0)
    {
        m_DirectoryInvalid = true;
        return -1;
    }
    if (result != 0)
        return 1;
    m_DirectoryInfo = std::move(directory);
    m_DirectoryKnown.store(true, std::memory_order_release);
    return 0;
}
