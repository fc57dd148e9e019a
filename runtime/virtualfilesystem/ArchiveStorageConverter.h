#pragma once
// Turns an archive container that arrives as a byte stream (a downloaded asset bundle)
// into an archive file the reader can serve in place. The bytes are fed in order; once
// header and block table are complete the listener chooses the target file and its
// compression. An archive whose blocks are all chunk blocks of that compression is copied
// as it is; any other is decoded and written again through the archive creator, with the
// directory and header after the data.
//
// Threaded, the work runs on a thread of its own, fed through a ring buffer that makes the
// conversion wait for data and the feeding side wait while the buffer is full, so memory
// stays bounded by the source's block sizes. The listener is then called on that thread;
// otherwise on the feeding thread. Only the feeding thread calls the converter itself.

#include "runtime/containers/DynamicArray.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/CompressionTypes.h"
#include "runtime/virtualfilesystem/ArchiveStorageHeader.h"

#include <atomic>
#include <cstdint>

class ArchiveStorageConverter;
class ArchiveStorageCreator;
class ArchiveStorageReader;
class FileAccessor;
class MemoryFile;
class RingBufferMemoryFileData;

class IArchiveStorageConverterListener
{
public:
    virtual ~IArchiveStorageConverterListener() = default;
    // Header and block table are known; the listener normally calls InitializeTargetArchive
    // here. False aborts the conversion.
    virtual bool OnArchiveStorageBlocksInfoProcessed(ArchiveStorageConverter& converter,
                                                     ArchiveStorageReader& reader) = 0;
    // The directory is known. False aborts the conversion.
    virtual bool OnArchiveStorageDirectoryInfoProcessed(ArchiveStorageConverter& converter,
                                                        ArchiveStorageReader& reader) = 0;
};

class ArchiveStorageConverter
{
public:
    static constexpr std::uint64_t kCopyStep = 65536;
    // Enough received bytes to tell every signature.
    static constexpr std::uint64_t kSignatureBytes = 13;

    ArchiveStorageConverter(IArchiveStorageConverterListener* listener, bool threaded);
    ~ArchiveStorageConverter();
    ArchiveStorageConverter(const ArchiveStorageConverter&) = delete;
    ArchiveStorageConverter& operator=(const ArchiveStorageConverter&) = delete;

    // Appends the bytes and advances the work. Not threaded: 0 when everything is done,
    // 1 when more data is needed, -1 on failure. Threaded: 0, or -1 once the work failed.
    // After a failure every call answers -1.
    int ProcessData(const void* data, std::uint64_t size);
    // Copy or conversion into path; valid once the header is processed and before a target
    // exists.
    bool InitializeTargetArchive(const char* path, CompressionType compressionType, std::uint32_t chunkSize);
    // Compressed stream blocks, or blocks of another compression than the target's (LZ4
    // targets take LZ4 high-compression blocks as they are).
    bool ArchiveRequiresConversion(CompressionType compressionType) const;
    // Completes the target once every byte was fed; crc receives 0.
    bool FinalizeTargetArchive(std::uint32_t* crc);
    void SetPriority(ThreadPriority priority) { m_Thread.SetPriority(priority); }
    // The ring buffer's block limit in threaded conversion: room for a few of the source's
    // largest blocks and the target's chunks.
    static std::uint64_t GetRingBufferBlockLimit(std::uint32_t blockSizeEstimate, std::uint32_t chunkSize);

    bool IsHeaderProcessed() const { return m_HeaderProcessed.load(std::memory_order_acquire); }
    const ArchiveStorageHeader::BlocksInfo* GetBlocksInfo() const;
    const ArchiveStorageHeader::DirectoryInfo* GetDirectoryInfo() const;
    std::uint64_t GetOriginalArchiveSize() const;
    std::uint64_t GetUncompressedArchiveSize() const;
    std::uint64_t GetProcessedArchiveSize() const { return m_ProcessedSize.load(std::memory_order_relaxed); }
    float GetProgress() const;

private:
    int DecompressAndStore();
    // False when the listener refuses the directory.
    bool ReportDirectoryOnceKnown();
    int ReadHeaderFromMemoryFile();
    int CopyArchive();
    int ConvertArchive();
    // Where the bytes the conversion still needs begin; earlier ones can go.
    std::uint64_t NeededPosition() const;
    void Fail();
    static void* ConversionThread(void* userData);

    IArchiveStorageConverterListener* m_Listener;
    RingBufferMemoryFileData* m_RingData;
    MemoryFile* m_MemoryFile;
    std::uint64_t m_ReceivedSize;
    std::uint64_t m_ConsumedPosition;
    ArchiveStorageReader* m_Reader;
    std::uint64_t m_RequiredHeaderSize;
    std::atomic<bool> m_HeaderProcessed;
    bool m_DirectoryReported;
    std::uint64_t m_SourceSize;
    std::atomic<std::uint64_t> m_ProcessedSize;
    FileAccessor* m_TargetFile;
    ArchiveStorageCreator* m_Creator;
    dynamic_array<std::uint8_t> m_CopyBuffer;
    std::uint32_t m_ChunkSize;
    Thread m_Thread;
    bool m_Threaded;
    bool m_ThreadStarted;
    std::atomic<bool> m_Failed;
};
