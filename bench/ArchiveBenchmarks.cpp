// Archive reading beside what it stands on: a 64 MB node read in 1 MB pieces from stored
// blocks beside pread of the same bytes, and from LZ4 chunks (each decoded once: a cold
// cache) beside LZ4_decompress_safe over the same blocks in memory; reads within a decoded
// block (a warm cache) beside memcpy; random 4 KB reads; eight threads reading at once.
#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/virtualfilesystem/ArchiveStorageCreator.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::size_t kNodeSize = 64u << 20;
constexpr std::uint32_t kChunkSize = 128u << 10;
constexpr std::size_t kPiece = 1u << 20;

// Game-like data: runs, repeated words and noise; LZ4 shrinks it to about a third.
const std::vector<std::uint8_t>& NodeData()
{
    static const std::vector<std::uint8_t> s_Data = [] {
        std::vector<std::uint8_t> data;
        data.reserve(kNodeSize);
        std::mt19937 rng(42);
        // Half the picks append a word, two in ten append a run of 1 to 32 copies of one byte, and
        // three in ten append 12 random bytes. The fixed seed 42 gives every run and every archive
        // the same bytes.
        static const char* const kWords[] = {"vertex ", "normal ", "texcoord ", "material ", "\x01\x02\x03\x04"};
        while (data.size() < kNodeSize)
        {
            const std::uint32_t pick = rng() % 10;
            if (pick < 5)
            {
                const char* word = kWords[rng() % 5];
                data.insert(data.end(), word, word + std::strlen(word));
            }
            else if (pick < 7)
                data.insert(data.end(), rng() % 32 + 1, std::uint8_t(rng()));
            else
                for (int i = 0; i < 12; ++i)
                    data.push_back(std::uint8_t(rng()));
        }
        // The loop can overshoot by up to 32 bytes, so the data is cut back to exactly 64 MB.
        data.resize(kNodeSize);
        return data;
    }();
    return s_Data;
}

// One archive file, with a reader opened over it that stays open for the life of the process.
struct Archive
{
    std::string path;
    ArchiveStorageReader* reader = nullptr;
};

// The benchmark's folder, removed with its archives when the process ends.
const std::string& Folder()
{
    static const struct Holder
    {
        Holder()
        {
            // mkdtemp replaces the trailing XXXXXX in this buffer, so the buffer must be writable
            // and is read back as the path.
            char pattern[] = "/tmp/plenx-bench-archive-XXXXXX";
            if (mkdtemp(pattern) == nullptr)
                std::abort();
            path = pattern;
        }
        ~Holder()
        {
            // The error_code overload keeps remove_all from throwing while statics are being
            // destroyed.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    } s_Folder;
    return s_Folder.path;
}

// The node as one archive, written and opened (its storage used) once per process.
Archive MakeArchive(bool compressed)
{
    // The runtime must be up before the first creator or reader is used; this static runs
    // RuntimeInitialize once, however many archives are made.
    static const bool s_Started = [] {
        RuntimeInitialize();
        return true;
    }();
    (void)s_Started;
    Archive archive;
    archive.path = Folder() + (compressed ? "/lz4.plenx3d" : "/stored.plenx3d");
    ArchiveStorageCreator creator;
    // The stored archive passes 0xFFFFFFFFu as its chunk size, and the LZ4 archive passes 128 KB.
    // The code below reads each LZ4 block as one 128 KB chunk, so 64 MB gives 512 blocks. Any
    // failed step aborts, because no benchmark can run without the file.
    if (!creator.Initialize(archive.path.c_str()) ||
        !creator.BeginBlock(!compressed, compressed ? kCompressionLz4 : kCompressionNone, kCompressionLevelFastest,
                            compressed ? kChunkSize : 0xFFFFFFFFu) ||
        !creator.AppendData(NodeData().data(), kNodeSize) || !creator.AppendRawNode("node", 0, 0, kNodeSize) ||
        !creator.Finalize(nullptr))
        std::abort();
    archive.reader = PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    // A nonzero result from Initialize means the reader could not open the archive.
    if (archive.reader->Initialize(FileSystemEntry(archive.path.c_str()), 0, true) != 0)
        std::abort();
    return archive;
}

Archive& ArchiveOf(bool compressed)
{
    // Both archives are written on the first call, stored first, whichever one was asked for.
    static Archive s_Stored = MakeArchive(false);
    static Archive s_Compressed = MakeArchive(true);
    return compressed ? s_Compressed : s_Stored;
}

void ReadNode(benchmark::State& state, bool compressed)
{
    ArchiveStorageReader& reader = *ArchiveOf(compressed).reader;
    std::vector<std::uint8_t> buffer(kPiece);
    for (auto _ : state)
    {
        // 64 reads of 1 MB cover the node; with LZ4 each read spans 8 chunks.
        for (std::uint64_t offset = 0; offset < kNodeSize; offset += kPiece)
        {
            std::uint64_t count = 0;
            // A short read marks the run as failed, but the loop still finishes its pieces.
            if (!reader.Read(offset, kPiece, buffer.data(), &count) || count != kPiece)
                state.SkipWithError("short read");
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kNodeSize));
}

// ---- Stored blocks beside pread ---------------------------------------------------------

void BM_Sequential_Stored_Archive(benchmark::State& state)
{
    ReadNode(state, false);
}
BENCHMARK(BM_Sequential_Stored_Archive)->Unit(benchmark::kMillisecond);

void BM_Sequential_Stored_Pread(benchmark::State& state)
{
    Archive& archive = ArchiveOf(false);
    // The stored node's bytes lie back to back from the data offset, so node offset n is file
    // offset start + n.
    const std::uint64_t start = archive.reader->GetDataOffset();
    const int descriptor = open(archive.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> buffer(kPiece);
    for (auto _ : state)
    {
        for (std::uint64_t offset = 0; offset < kNodeSize; offset += kPiece)
            benchmark::DoNotOptimize(pread(descriptor, buffer.data(), kPiece, static_cast<off_t>(start + offset)));
    }
    close(descriptor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kNodeSize));
}
BENCHMARK(BM_Sequential_Stored_Pread)->Unit(benchmark::kMillisecond);

// ---- LZ4 chunks, each decoded once, beside raw LZ4 over the same blocks -------------------

void BM_Sequential_Lz4Cold_Archive(benchmark::State& state)
{
    ReadNode(state, true);
}
BENCHMARK(BM_Sequential_Lz4Cold_Archive)->Unit(benchmark::kMillisecond);

// The archive's stored chunks, read into memory once.
struct StoredChunks
{
    std::vector<std::uint8_t> bytes;
    // Holds one more entry than there are chunks, so chunk i spans offsets[i] to offsets[i+1] in
    // bytes.
    std::vector<std::uint64_t> offsets; // of each chunk in bytes, and the end
};

const StoredChunks& Lz4Chunks()
{
    static const StoredChunks s_Chunks = [] {
        Archive& archive = ArchiveOf(true);
        StoredChunks chunks;
        const int descriptor = open(archive.path.c_str(), O_RDONLY | O_CLOEXEC);
        // The blocks are read back to back from the data offset; position moves on by each block's
        // compressed size.
        std::uint64_t position = archive.reader->GetDataOffset();
        chunks.offsets.push_back(0);
        for (const ArchiveStorageHeader::StorageBlock& block : archive.reader->GetBlocksInfo().blocks)
        {
            const std::size_t at = chunks.bytes.size();
            chunks.bytes.resize(at + block.compressedSize);
            // A short pread aborts, since DecodeChunks would otherwise decode a partly filled
            // chunk.
            if (pread(descriptor, chunks.bytes.data() + at, block.compressedSize, static_cast<off_t>(position)) !=
                static_cast<ssize_t>(block.compressedSize))
                std::abort();
            position += block.compressedSize;
            chunks.offsets.push_back(chunks.bytes.size());
        }
        close(descriptor);
        return chunks;
    }();
    return s_Chunks;
}

// Decodes chunks [first, last) into out, with chunk i at (i - first) * 128 KB, so out must hold
// (last - first) * 128 KB.
void DecodeChunks(const StoredChunks& chunks, std::size_t first, std::size_t last, std::uint8_t* out)
{
    for (std::size_t i = first; i < last; ++i)
    {
        const int stored = static_cast<int>(chunks.offsets[i + 1] - chunks.offsets[i]);
        const char* source = reinterpret_cast<const char*>(chunks.bytes.data() + chunks.offsets[i]);
        char* destination = reinterpret_cast<char*>(out + (i - first) * kChunkSize);
        // A chunk stored at full size is copied as it is rather than passed to LZ4.
        if (stored == static_cast<int>(kChunkSize))
            std::memcpy(destination, source, kChunkSize);
        else if (LZ4_decompress_safe(source, destination, stored, static_cast<int>(kChunkSize)) <= 0)
            std::abort();
    }
}

void BM_Sequential_Lz4_Raw(benchmark::State& state)
{
    const StoredChunks& chunks = Lz4Chunks();
    std::vector<std::uint8_t> out(kNodeSize);
    for (auto _ : state)
    {
        // offsets.size() - 1 is the chunk count, 512 here, so one iteration decodes the whole 64
        // MB.
        DecodeChunks(chunks, 0, chunks.offsets.size() - 1, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kNodeSize));
}
BENCHMARK(BM_Sequential_Lz4_Raw)->Unit(benchmark::kMillisecond);

// ---- Reads within a decoded block beside memcpy -------------------------------------------

void BM_Warm_Archive(benchmark::State& state)
{
    ArchiveStorageReader& reader = *ArchiveOf(true).reader;
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> buffer(size);
    std::uint64_t count = 0;
    // This untimed read brings chunk 7 (bytes 917,504 to 1,048,575) in before timing starts, so
    // the timed reads all fall inside one decoded chunk.
    reader.Read(kChunkSize * 7, size, buffer.data(), &count);
    for (auto _ : state)
    {
        for (std::uint64_t offset = kChunkSize * 7; offset + size <= kChunkSize * 8; offset += size)
        {
            reader.Read(offset, size, buffer.data(), &count);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkSize));
}
BENCHMARK(BM_Warm_Archive)->Arg(4096)->Arg(65536);

void BM_Warm_Memcpy(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    // Copies the first 128 KB of the same data, so memcpy works on a block the same size as the
    // archive chunk.
    std::vector<std::uint8_t> block(NodeData().begin(), NodeData().begin() + kChunkSize);
    std::vector<std::uint8_t> buffer(size);
    for (auto _ : state)
    {
        for (std::uint64_t offset = 0; offset + size <= kChunkSize; offset += size)
        {
            std::memcpy(buffer.data(), block.data() + offset, size);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkSize));
}
BENCHMARK(BM_Warm_Memcpy)->Arg(4096)->Arg(65536);

// ---- Random 4 KB reads --------------------------------------------------------------------

void RandomReads(benchmark::State& state, bool compressed)
{
    ArchiveStorageReader& reader = *ArchiveOf(compressed).reader;
    // Seed 7 is shared by all four random benchmarks, so each one reads the same sequence of
    // offsets.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> buffer(4096);
    for (auto _ : state)
    {
        std::uint64_t count = 0;
        // The offset is below 64 MB minus 4096, so every 4 KB read ends inside the node.
        reader.Read(rng() % (kNodeSize - 4096), 4096, buffer.data(), &count);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4096));
}

void BM_Random4K_Stored_Archive(benchmark::State& state)
{
    RandomReads(state, false);
}
BENCHMARK(BM_Random4K_Stored_Archive);

void BM_Random4K_Stored_Pread(benchmark::State& state)
{
    Archive& archive = ArchiveOf(false);
    const std::uint64_t start = archive.reader->GetDataOffset();
    const int descriptor = open(archive.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::mt19937 rng(7);
    std::vector<std::uint8_t> buffer(4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(pread(descriptor, buffer.data(), 4096, static_cast<off_t>(start + rng() % (kNodeSize - 4096))));
    close(descriptor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4096));
}
BENCHMARK(BM_Random4K_Stored_Pread);

// A random 4 KB read of LZ4 chunks decodes the 128 KB chunk that holds it.
void BM_Random4K_Lz4_Archive(benchmark::State& state)
{
    RandomReads(state, true);
}
BENCHMARK(BM_Random4K_Lz4_Archive);

void BM_Random4K_Lz4_Raw(benchmark::State& state)
{
    const StoredChunks& chunks = Lz4Chunks();
    std::mt19937 rng(7);
    std::vector<std::uint8_t> block(kChunkSize), buffer(4096);
    for (auto _ : state)
    {
        const std::uint64_t offset = rng() % (kNodeSize - 4096);
        // A read that starts near a chunk's end spills into the next chunk. For example, offset
        // 131,070 is chunk 0 at inChunk 131,070, so first = 2; chunk 1 is then decoded and its
        // first 4094 bytes are copied.
        const std::size_t chunk = static_cast<std::size_t>(offset / kChunkSize);
        DecodeChunks(chunks, chunk, chunk + 1, block.data());
        const std::size_t inChunk = static_cast<std::size_t>(offset % kChunkSize);
        const std::size_t first = std::min<std::size_t>(4096, kChunkSize - inChunk);
        std::memcpy(buffer.data(), block.data() + inChunk, first);
        if (first < 4096)
        {
            // chunk + 1 always exists, because the offset's bound keeps the read's last byte
            // within chunk 511.
            DecodeChunks(chunks, chunk + 1, chunk + 2, block.data());
            std::memcpy(buffer.data() + first, block.data(), 4096 - first);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4096));
}
BENCHMARK(BM_Random4K_Lz4_Raw);

// ---- Eight threads at once, each reading its own eighth of the node ------------------------

void ReadShare(benchmark::State& state, bool compressed)
{
    ArchiveStorageReader& reader = *ArchiveOf(compressed).reader;
    // With 8 threads each share is 8 MB, starting at 8 MB times the thread index.
    const std::uint64_t share = kNodeSize / static_cast<std::uint64_t>(state.threads());
    const std::uint64_t start = share * static_cast<std::uint64_t>(state.thread_index());
    std::vector<std::uint8_t> buffer(kPiece);
    for (auto _ : state)
    {
        for (std::uint64_t offset = start; offset < start + share; offset += kPiece)
        {
            std::uint64_t count = 0;
            // The min trims the last piece when the share is not a whole number of 1 MB pieces;
            // with 8 threads it always is.
            reader.Read(offset, std::min<std::uint64_t>(kPiece, start + share - offset), buffer.data(), &count);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    // Each thread reports only its own share; the library adds the threads' counts together.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * share));
}

void BM_Threads_Lz4_Archive(benchmark::State& state)
{
    ReadShare(state, true);
}
// Real time measures the wall clock across all eight threads instead of each thread's CPU time.
BENCHMARK(BM_Threads_Lz4_Archive)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Threads_Lz4_Raw(benchmark::State& state)
{
    const StoredChunks& chunks = Lz4Chunks();
    const std::size_t count = chunks.offsets.size() - 1;
    // 512 chunks over 8 threads gives 64 chunks per thread, decoded 8 at a time (1 MB, the size of
    // out).
    const std::size_t share = count / static_cast<std::size_t>(state.threads());
    const std::size_t first = share * static_cast<std::size_t>(state.thread_index());
    std::vector<std::uint8_t> out(kPiece);
    for (auto _ : state)
    {
        for (std::size_t chunk = first; chunk < first + share; chunk += kPiece / kChunkSize)
        {
            // The min stops the last batch at the end of this thread's share.
            DecodeChunks(chunks, chunk, std::min(chunk + kPiece / kChunkSize, first + share), out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * share * kChunkSize));
}
BENCHMARK(BM_Threads_Lz4_Raw)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Threads_Stored_Archive(benchmark::State& state)
{
    ReadShare(state, false);
}
BENCHMARK(BM_Threads_Stored_Archive)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Threads_Stored_Pread(benchmark::State& state)
{
    Archive& archive = ArchiveOf(false);
    const std::uint64_t share = kNodeSize / static_cast<std::uint64_t>(state.threads());
    // Each thread opens its own descriptor and reads its eighth from the data offset plus share
    // times its index.
    const std::uint64_t start = archive.reader->GetDataOffset() + share * static_cast<std::uint64_t>(state.thread_index());
    const int descriptor = open(archive.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> buffer(kPiece);
    for (auto _ : state)
    {
        for (std::uint64_t offset = 0; offset < share; offset += kPiece)
            benchmark::DoNotOptimize(pread(descriptor, buffer.data(), kPiece, static_cast<off_t>(start + offset)));
    }
    close(descriptor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * share));
}
BENCHMARK(BM_Threads_Stored_Pread)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

// Defines main; the runtime is started by the first MakeArchive call, not here.
BENCHMARK_MAIN();
