/*
 * Turns archive bytes fed in order into a target archive file. Each fed chunk goes into a ring
 * buffer that a MemoryFile reads by absolute stream position. Once enough bytes for header and
 * block table have arrived, an ArchiveStorageReader is built over that memory file and the
 * listener picks the target. The work then either copies the raw bytes into a FileAccessor, or
 * reads the decoded stream through the reader and appends it to an ArchiveStorageCreator. Bytes
 * the work has passed are consumed to free ring space. Calls go ProcessData (repeatedly),
 * InitializeTargetArchive (normally from the listener), then FinalizeTargetArchive once everything
 * is fed.
 */
#include "runtime/virtualfilesystem/ArchiveStorageConverter.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/virtualfilesystem/ArchiveStorageCreator.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/IFileAdapter.h"
#include "runtime/virtualfilesystem/MemoryFile.h"
#include "runtime/virtualfilesystem/RingBufferMemoryFileData.h"

#include <algorithm>

using namespace ArchiveStorageHeader;

ArchiveStorageConverter::ArchiveStorageConverter(IArchiveStorageConverterListener* listener, bool threaded)
    : m_Listener(listener), m_RingData(nullptr), m_MemoryFile(nullptr), m_ReceivedSize(0), m_ConsumedPosition(0),
      m_Reader(nullptr), m_RequiredHeaderSize(0), m_HeaderProcessed(false), m_DirectoryReported(false),
      m_SourceSize(0), m_ProcessedSize(0), m_TargetFile(nullptr), m_Creator(nullptr), m_CopyBuffer(kMemFile),
      m_ChunkSize(0), m_Threaded(threaded), m_ThreadStarted(false), m_Failed(false)
{
    // The buffer grows freely until a target is chosen; threaded conversion caps it later in
    // InitializeTargetArchive.
    m_RingData = PLX_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile);
    m_RingData->SetGrowable(true);
    // Blocking only when threaded: reads on the conversion thread then wait for data, and writes
    // from the feeding side wait while the buffer is full; inline work instead gets short reads
    // and answers 1.
    m_RingData->SetBlocking(threaded);
    m_MemoryFile = PLX_NEW(MemoryFile, kMemFile)(kMemFile, m_RingData, kReadPermission);
    m_Thread.SetName("ArchiveStorageConverter");
}

ArchiveStorageConverter::~ArchiveStorageConverter()
{
    // Blocking is turned off before the join so the conversion thread is not left waiting inside
    // the ring buffer for bytes that will never come.
    m_RingData->SetBlocking(false);
    if (m_ThreadStarted)
        m_Thread.WaitForExit(true);
    PLX_DELETE(m_TargetFile, kMemFile);
    PLX_DELETE(m_Creator, kMemFile);
    // The reader reads through m_MemoryFile, so its storage use and reference are given back
    // before the memory file is deleted.
    if (m_Reader != nullptr)
    {
        m_Reader->MakeStorageUnused();
        m_Reader->Release();
    }
    PLX_DELETE(m_MemoryFile, kMemFile);
    MemoryFileData* ringData = m_RingData;
    ReleaseMemoryFileData(ringData);
    m_RingData = nullptr;
}

// ---- Feeding ------------------------------------------------------------------------------

int ArchiveStorageConverter::ProcessData(const void* data, std::uint64_t size)
{
    if (m_Failed.load(std::memory_order_acquire))
        return -1;
    // The write lands at m_ReceivedSize, the stream offset of the first new byte; a short write
    // counts as failure.
    if (m_RingData->Write(m_ReceivedSize, size, data) < size)
        return -1;
    m_ReceivedSize += size;
    // Inline work runs on every call, so 1 here means the bytes so far are not enough yet.
    if (!m_Threaded)
    {
        const int result = DecompressAndStore();
        if (result < 0)
            Fail();
        return result;
    }
    // The thread starts on the first fed bytes; later calls only append, and threaded calls answer
    // 0 until Fail sets the flag.
    if (!m_ThreadStarted)
    {
        if (!m_Thread.Run(ConversionThread, this))
        {
            Fail();
            return -1;
        }
        m_ThreadStarted = true;
    }
    return 0;
}

void ArchiveStorageConverter::Fail()
{
    m_Failed.store(true, std::memory_order_release);
    // Nothing will read the buffer any more: the feeding side must never wait for it.
    m_RingData->SetBlocking(false);
    // Consuming up to the largest position lets go of every buffered byte, so nothing buffered is
    // kept for a reader that will never come.
    m_RingData->ConsumeReadBytes(~std::uint64_t(0));
}

void* ArchiveStorageConverter::ConversionThread(void* userData)
{
    ArchiveStorageConverter* self = static_cast<ArchiveStorageConverter*>(userData);
    while (!self->m_Thread.IsQuitSignaled())
    {
        // 0 ends the loop as finished and -1 as failed; 1 means the header still lacks bytes, so
        // the loop sleeps briefly and tries again.
        const int result = self->DecompressAndStore();
        if (result < 0)
        {
            self->Fail();
            break;
        }
        if (result == 0)
            break;
        // Reads wait inside the ring buffer; only a header still short of bytes comes back.
        Thread::Sleep(0.001);
    }
    return nullptr;
}

// ---- The work -----------------------------------------------------------------------------

int ArchiveStorageConverter::DecompressAndStore()
{
    if (m_Failed.load(std::memory_order_acquire))
        return -1;
    // The blocks-info callback fires in the same call that completes the header, and only once,
    // since IsHeaderProcessed stays true afterwards.
    if (!IsHeaderProcessed())
    {
        if (const int result = ReadHeaderFromMemoryFile(); result != 0)
            return result;
        if (m_Listener != nullptr && !m_Listener->OnArchiveStorageBlocksInfoProcessed(*this, *m_Reader))
            return -1;
    }
    if (!ReportDirectoryOnceKnown())
        return -1;
    // If the listener chose no target, neither branch runs and the work answers -1.
    int result = -1;
    if (m_TargetFile != nullptr)
        result = CopyArchive();
    else if (m_Creator != nullptr)
        result = ConvertArchive();
    // The older web form's directory comes out of the data just processed, maybe in the
    // very last step.
    return result >= 0 && !ReportDirectoryOnceKnown() ? -1 : result;
}

bool ArchiveStorageConverter::ReportDirectoryOnceKnown()
{
    // Answers true both while the directory is unknown and after it was reported, so the callback
    // fires at most once.
    if (!m_Reader->IsDirectoryKnown() || m_DirectoryReported)
        return true;
    m_DirectoryReported = true;
    return m_Listener == nullptr || m_Listener->OnArchiveStorageDirectoryInfoProcessed(*this, *m_Reader);
}

int ArchiveStorageConverter::CopyArchive()
{
    m_CopyBuffer.resize_uninitialized(kCopyStep);
    std::uint64_t processed = m_ProcessedSize.load(std::memory_order_relaxed);
    // Copies from stream offset 0, header included; for example a 150000-byte source goes out in
    // steps of 65536, 65536 and 18928 bytes.
    while (processed < m_SourceSize)
    {
        const std::uint64_t step = std::min(kCopyStep, m_SourceSize - processed);
        std::uint64_t count = 0;
        m_MemoryFile->Read(processed, step, m_CopyBuffer.data(), &count);
        // No bytes at the position yet: answer 1 and resume from m_ProcessedSize on the next call.
        if (count == 0)
            return 1;
        std::uint64_t written = 0;
        if (!m_TargetFile->Write(count, m_CopyBuffer.data(), &written) || written != count)
            return -1;
        processed += count;
        m_ProcessedSize.store(processed, std::memory_order_relaxed);
        m_ConsumedPosition = processed;
        // Everything before the copied position is already written to the target, so the ring may
        // drop it.
        m_RingData->ConsumeReadBytes(m_ConsumedPosition);
    }
    return 0;
}

int ArchiveStorageConverter::ConvertArchive()
{
    m_CopyBuffer.resize_uninitialized(m_ChunkSize);
    std::uint64_t processed = m_ProcessedSize.load(std::memory_order_relaxed);
    // Here processed counts bytes of the decoded stream, read through the reader in m_ChunkSize
    // steps and appended to the creator.
    while (processed < m_SourceSize)
    {
        const std::uint64_t step = std::min<std::uint64_t>(m_ChunkSize, m_SourceSize - processed);
        std::uint64_t count = 0;
        if (!m_Reader->Read(processed, step, m_CopyBuffer.data(), &count))
            return -1;
        if (count == 0)
            return 1;
        if (!m_Creator->AppendData(m_CopyBuffer.data(), count))
            return -1;
        processed += count;
        m_ProcessedSize.store(processed, std::memory_order_relaxed);
        // std::max keeps the consumed mark from moving backwards when NeededPosition falls back to
        // the start of a chunk block.
        m_ConsumedPosition = std::max(m_ConsumedPosition, NeededPosition());
        m_RingData->ConsumeReadBytes(m_ConsumedPosition);
    }
    return 0;
}

// The stored bytes of a chunk block are read whole, and read again from its start when a
// source that is still arriving held only part of them: they stay until the conversion is
// past the block. A stream block's bytes are taken in once, so what was read can go.
std::uint64_t ArchiveStorageConverter::NeededPosition() const
{
    // The memory file's position is how far the reader has read into the stored bytes; the block
    // is the one holding the next decoded offset.
    const std::uint64_t position = m_MemoryFile->Position();
    const std::uint64_t processed = m_ProcessedSize.load(std::memory_order_relaxed);
    const std::size_t block = m_Reader->FindBlockIndex(processed);
    if (block >= m_Reader->GetBlocksInfo().blocks.size() ||
        (m_Reader->GetBlocksInfo().blocks[block].flags & kBlockStreamed))
        return position;
    // For example, with the reader at 90000 and the current chunk block stored from 70000, bytes
    // from 70000 on are kept.
    return std::min(position, m_Reader->GetBlockStoragePosition(block));
}

int ArchiveStorageConverter::ReadHeaderFromMemoryFile()
{
    // A partly filled ring block cannot be read yet: what counts is what can be read.
    while (m_RequiredHeaderSize == 0)
    {
        // Fewer than kSignatureBytes readable bytes cannot be told apart yet, so more data is
        // needed.
        if (m_RingData->Size() < kSignatureBytes)
            return 1;
        if (!m_MemoryFile->Seek(0, kBeginning))
            return -1;
        FileAccessor accessor;
        if (!accessor.Open(IFileAdapter::CreateFileSystemEntry(m_MemoryFile, kMemTempAlloc, false), kReadPermission, 0))
            return -1;
        Header header;
        if (ReadHeaderSignature(accessor, header) != 0)
            return -1;
        int result = -1;
        if (header.signature == kSignatureWeb || header.signature == kSignatureRaw)
        {
            BlocksInfo blocks;
            // This parse only tells the header's size; the block table read here is thrown away
            // and read again by the reader.
            result = ReadHeaderAndBlocksInfo_PlenxWebAndPlenxRaw(accessor, header, blocks);
        }
        else if (header.signature == kSignature)
            result = ArchiveStorageHeader::ReadHeader(accessor, header);
        if (result != 0)
            return result;
        m_RequiredHeaderSize = GetSizeRequiredToParseHeaderAndBlocksInfo(header);
        // When the header does not yet tell the size it needs, answer 1; the next call parses from
        // the start again.
        if (m_RequiredHeaderSize == 0)
            return 1;
    }
    // Second phase: wait until the whole header and block table can be read, then build the reader
    // over the memory file.
    if (m_RingData->Size() < m_RequiredHeaderSize)
        return 1;

    if (!m_MemoryFile->Seek(0, kBeginning))
        return -1;
    m_Reader = PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    const int result = m_Reader->Initialize(IFileAdapter::CreateFileSystemEntry(m_MemoryFile, kMemFile, false), 0, true);
    if (result != 0)
    {
        // A failed reader is released here and parsing starts over on the next call, with
        // m_RequiredHeaderSize kept.
        m_Reader->Release();
        m_Reader = nullptr;
        return result;
    }
    m_ConsumedPosition = m_MemoryFile->Position();
    m_ProcessedSize.store(0, std::memory_order_relaxed);
    // The decoded size serves for progress until a target is chosen; InitializeTargetArchive sets
    // it again for the chosen mode.
    m_SourceSize = m_Reader->GetUncompressedSize();
    m_HeaderProcessed.store(true, std::memory_order_release);
    return 0;
}

// ---- The target ---------------------------------------------------------------------------

bool ArchiveStorageConverter::ArchiveRequiresConversion(CompressionType compressionType) const
{
    if (m_Reader == nullptr)
        return false;
    for (const StorageBlock& block : m_Reader->GetBlocksInfo().blocks)
    {
        const std::uint32_t type = block.flags & kBlockCompressionMask;
        // A compressed stream block always needs conversion, whatever the target.
        if ((block.flags & kBlockStreamed) && type != kCompressionNone)
            return true;
        // For example, with an LZ4 target an LZ4HC chunk block passes as it is, while an LZMA
        // block forces conversion.
        if (compressionType == kCompressionLz4 ? (type != kCompressionLz4 && type != kCompressionLz4HC)
                                               : type != compressionType)
            return true;
    }
    return false;
}

bool ArchiveStorageConverter::InitializeTargetArchive(const char* path, CompressionType compressionType,
                                                      std::uint32_t chunkSize)
{
    if (m_TargetFile != nullptr || m_Creator != nullptr || !IsHeaderProcessed() || chunkSize == 0)
        return false;
    // A copy needs the archive's total size; an older archive that does not tell it is
    // written again instead.
    if (ArchiveRequiresConversion(compressionType) || m_Reader->GetHeader().size == 0)
    {
        m_ChunkSize = chunkSize;
        m_Creator = PLX_NEW(ArchiveStorageCreator, kMemFile)();
        // An uncompressed target is written as a stream block with the largest 32-bit value as its
        // limit instead of chunkSize.
        const bool streamed = compressionType == kCompressionNone;
        if (!m_Creator->Initialize(path) ||
            !m_Creator->BeginBlock(streamed, compressionType, kCompressionLevelFastest, streamed ? 0xFFFFFFFFu : chunkSize))
        {
            PLX_DELETE(m_Creator, kMemFile);
            return false;
        }
        m_SourceSize = m_Reader->GetUncompressedSize();
        // The source's block sizes are known only now, so the threaded ring buffer stops growing
        // here and is capped; the feeding side then waits instead of buffering more.
        if (m_Threaded)
        {
            m_RingData->SetGrowable(false);
            m_RingData->SetMaxAllocatedBlocksCount(GetRingBufferBlockLimit(m_Reader->GetMaxBlockSizeEstimate(), chunkSize));
        }
        return true;
    }
    m_TargetFile = PLX_NEW(FileAccessor, kMemFile)();
    if (!m_TargetFile->Open(path, kWritePermission, 0))
    {
        ErrorString(Format("Unable to open archive file for writing: '%s'", path));
        PLX_DELETE(m_TargetFile, kMemFile);
        return false;
    }
    // A copy counts bytes of the archive file itself, header included, not the decoded stream.
    m_SourceSize = m_Reader->GetHeader().size;
    return true;
}

std::uint64_t ArchiveStorageConverter::GetRingBufferBlockLimit(std::uint32_t blockSizeEstimate, std::uint32_t chunkSize)
{
    // In 64 bits: a huge estimate must not wrap round into a buffer too small for one block.
    const std::uint64_t room = std::max<std::uint64_t>(3ull * blockSizeEstimate, chunkSize);
    // For example, an estimate of 100000 with chunkSize 131072 gives room 300000, so the limit is
    // 600000 divided by kDefaultBlockSize (integer division) plus 2.
    return room * 2 / RingBufferMemoryFileData::kDefaultBlockSize + 2;
}

bool ArchiveStorageConverter::FinalizeTargetArchive(std::uint32_t* crc)
{
    // Marking the input complete lets reads past the last byte return short instead of waiting, so
    // the thread can end before the join.
    m_RingData->NotifyWriteDone();
    m_RingData->SetBlocking(false);
    if (m_ThreadStarted)
    {
        m_Thread.WaitForExit(true);
        m_ThreadStarted = false;
    }
    // The last pass runs on the calling thread and must finish everything; 1 (bytes missing)
    // counts as failure like -1.
    if (DecompressAndStore() != 0)
        return false;
    if (m_TargetFile != nullptr)
    {
        if (!m_TargetFile->Close())
        {
            ErrorString("Failed to close archive file after conversion");
            return false;
        }
        if (crc != nullptr)
            *crc = 0;
        return true;
    }
    if (m_Creator != nullptr)
    {
        // The creator writes the directory after the data, so conversion cannot finish without it;
        // node offsets are positions in the decoded stream, which the creator writes unchanged.
        if (!m_Reader->IsDirectoryKnown())
            return false;
        for (const Node& node : m_Reader->GetDirectoryInfo().nodes)
            (void)m_Creator->AppendRawNode(node.path.c_str(), node.flags, node.offset, node.size);
        return m_Creator->Finalize(crc);
    }
    return true;
}

// ---- Queries ------------------------------------------------------------------------------

const BlocksInfo* ArchiveStorageConverter::GetBlocksInfo() const
{
    return IsHeaderProcessed() ? &m_Reader->GetBlocksInfo() : nullptr;
}

const DirectoryInfo* ArchiveStorageConverter::GetDirectoryInfo() const
{
    return IsHeaderProcessed() && m_Reader->IsDirectoryKnown() ? &m_Reader->GetDirectoryInfo() : nullptr;
}

std::uint64_t ArchiveStorageConverter::GetOriginalArchiveSize() const
{
    return IsHeaderProcessed() ? m_Reader->GetHeader().size : 0;
}

std::uint64_t ArchiveStorageConverter::GetUncompressedArchiveSize() const
{
    if (!IsHeaderProcessed())
        return 0;
    // Sized as a plain archive: the web signature and flag are replaced; an unknown directory
    // counts 4 bytes.
    Header current = m_Reader->GetHeader();
    current.signature = kSignature;
    current.flags &= ~kHeaderWebSignature;
    std::uint64_t size = GetHeaderSize(current) + GetBlocksInfoSize(m_Reader->GetBlocksInfo()) + m_SourceSize;
    size += m_Reader->IsDirectoryKnown() ? GetDirectoryInfoSize(m_Reader->GetDirectoryInfo()) : 4;
    return size;
}

float ArchiveStorageConverter::GetProgress() const
{
    if (!IsHeaderProcessed() || m_SourceSize == 0)
        return 0.0f;
    // For example, 50000 processed bytes of a 200000-byte source give 0.25; bytes mean
    // archive-file bytes when copying and decoded bytes when converting.
    return static_cast<float>(static_cast<double>(GetProcessedArchiveSize()) / static_cast<double>(m_SourceSize));
}
