// The virtual file system beside the system calls it stands on: a small file opened,
// read and closed through the local handler beside open/fstat/read/close; path-to-handler
// resolution with eight mounted handlers; a 64 MB read beside one read(); reading a memory
// file beside memcpy; 256 asynchronous reads of 256 KB beside serial pread.
#include "runtime/allocator/Allocation.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/file/File.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/MemoryFileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const std::string& Folder()
{
    static const std::string s_Folder = [] {
        // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder. If creation
        // fails, the process aborts.
        char pattern[] = "/tmp/plenx-bench-files-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        return std::string(pattern);
    }();
    return s_Folder;
}

// A file of size bytes, written once per process (and left in the page cache).
std::string FileOfSize(const char* name, std::size_t size)
{
    const std::string path = Folder() + "/" + name;
    struct stat info;
    // An existing file of the right size is reused. The 64 MB "large" file serves three benchmarks
    // but is written only once.
    if (stat(path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) == size)
        return path;
    std::vector<char> bytes(size);
    // A fixed pattern in which byte i is i * 31 truncated to a char.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31);
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A write that fails or comes up short aborts the process.
    if (descriptor < 0 || write(descriptor, bytes.data(), size) != static_cast<ssize_t>(size))
        std::abort();
    close(descriptor);
    return path;
}

void StartRuntime()
{
    // Runtime and async read manager start once per process, in whichever runtime benchmark runs
    // first.
    static const bool s_Started = [] {
        RuntimeInitialize();
        InitializeAsyncReadManager();
        return true;
    }();
    (void)s_Started;
}

// ---- 4 KB open, read, close ---------------------------------------------------------------

void BM_SmallFile_Raw(benchmark::State& state)
{
    const std::string path = FileOfSize("small", 4096);
    char buffer[4096];
    for (auto _ : state)
    {
        // Open, fstat for the size, read and close on every pass: the work the handler path does
        // for a small file.
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        fstat(descriptor, &info);
        benchmark::DoNotOptimize(read(descriptor, buffer, static_cast<std::size_t>(info.st_size)));
        close(descriptor);
    }
}
BENCHMARK(BM_SmallFile_Raw);

void BM_SmallFile_LocalHandler(benchmark::State& state)
{
    StartRuntime();
    const std::string path = FileOfSize("small", 4096);
    char buffer[4096];
    for (auto _ : state)
    {
        FileAccessor file;
        file.Open(path.c_str(), kReadPermission, 0);
        std::uint64_t count = 0;
        // Reads Size() bytes, which is the 4096 the buffer holds.
        file.Read(file.Size(), buffer, &count);
        benchmark::DoNotOptimize(count);
        file.Close();
    }
}
BENCHMARK(BM_SmallFile_LocalHandler);

void BM_SmallFile_File(benchmark::State& state)
{
    StartRuntime();
    const core::string path(FileOfSize("small", 4096).c_str());
    char buffer[4096];
    for (auto _ : state)
    {
        File file;
        file.Open(path, kReadPermission);
        // Reads from offset 0 for the file's whole length, which is 4096 here.
        benchmark::DoNotOptimize(file.Read(0, buffer, file.GetFileLength()));
        file.Close();
    }
}
BENCHMARK(BM_SmallFile_File);

// ---- Path resolution ----------------------------------------------------------------------

void BM_HandlerLookup_EightMounts(benchmark::State& state)
{
    StartRuntime();
    std::vector<MemoryFileSystem*> mounted;
    // Eight memory file systems with roots mount0:/ to mount7:/. They are allocated with the
    // kMemFile label and freed with the same label afterwards.
    for (int i = 0; i < 8; ++i)
    {
        const std::string root = "mount" + std::to_string(i) + ":/";
        mounted.push_back(PLX_NEW(MemoryFileSystem, kMemFile)(root.c_str()));
        GetFileSystem().MountHandler(mounted.back());
    }
    // A disk path: every mounted handler is asked and refuses.
    const char* path = "/home/player/Game/Data/StreamingAssets/level0.resS";
    // Only the lookup is timed. Mounting and unmounting lie outside the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(GetFileSystem().GetHandlerForPath(path));
    for (MemoryFileSystem* handler : mounted)
    {
        // Each handler is unmounted before it is deleted, so the file system keeps no pointer to
        // freed memory.
        GetFileSystem().UnmountHandler(handler);
        plx_delete(handler, kMemFile);
    }
}
BENCHMARK(BM_HandlerLookup_EightMounts);

// ---- 64 MB read ---------------------------------------------------------------------------

constexpr std::size_t kLargeSize = 64 << 20;

void BM_LargeRead_Raw(benchmark::State& state)
{
    const std::string path = FileOfSize("large", kLargeSize);
    std::unique_ptr<char[]> buffer(new char[kLargeSize]);
    // Touching every page here keeps first-use page faults out of the timed reads.
    std::memset(buffer.get(), 0, kLargeSize);
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Opened once. Each pass is one pread of all 64 MB at offset 0.
    for (auto _ : state)
        benchmark::DoNotOptimize(pread(descriptor, buffer.get(), kLargeSize, 0));
    close(descriptor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_LargeRead_Raw)->Unit(benchmark::kMillisecond);

void BM_LargeRead_File(benchmark::State& state)
{
    StartRuntime();
    const core::string path(FileOfSize("large", kLargeSize).c_str());
    std::unique_ptr<char[]> buffer(new char[kLargeSize]);
    std::memset(buffer.get(), 0, kLargeSize);
    File file;
    // Opened once outside the loop, so only Read is timed, matching the raw pread.
    file.Open(path, kReadPermission);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.Read(0, buffer.get(), kLargeSize));
    file.Close();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_LargeRead_File)->Unit(benchmark::kMillisecond);

// ---- Memory files -------------------------------------------------------------------------

constexpr std::size_t kMemorySize = 1 << 20;

void BM_MemoryRead_Memcpy(benchmark::State& state)
{
    std::vector<char> source(kMemorySize, 'm');
    std::vector<char> destination(kMemorySize);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), kMemorySize);
        // Makes the copied stores count, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMemorySize));
}
BENCHMARK(BM_MemoryRead_Memcpy);

void BM_MemoryRead_MemoryFileSystem(benchmark::State& state)
{
    StartRuntime();
    MemoryFileSystem* memory = GetFileSystem().MountMemoryFileSystem();
    {
        FileAccessor writer;
        std::vector<char> source(kMemorySize, 'm');
        writer.Open("mem:/bench", kWritePermission, 0);
        writer.Write(kMemorySize, source.data(), nullptr);
    }
    std::vector<char> destination(kMemorySize);
    for (auto _ : state)
    {
        // Opening happens on every pass, as in the small-file benchmarks, so open and read are
        // timed together.
        FileAccessor file;
        file.Open("mem:/bench", kReadPermission, 0);
        std::uint64_t count = 0;
        file.Read(kMemorySize, destination.data(), &count);
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    // The file is deleted and the memory mount removed, leaving no mount behind for later
    // benchmarks.
    FileSystemEntry entry("mem:/bench");
    memory->Delete(entry, false);
    GetFileSystem().UnmountMemoryFileSystem();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMemorySize));
}
BENCHMARK(BM_MemoryRead_MemoryFileSystem);

// ---- Asynchronous reads -------------------------------------------------------------------

constexpr std::size_t kBlockSize = 256 << 10;
// 256 blocks of 256 KB make 64 MB, the whole large file.
constexpr int kBlocks = 256;

void BM_BlockReads_SerialPread(benchmark::State& state)
{
    const std::string path = FileOfSize("large", kLargeSize);
    std::unique_ptr<char[]> buffer(new char[kLargeSize]);
    std::memset(buffer.get(), 0, kLargeSize);
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state)
    {
        for (int i = 0; i < kBlocks; ++i)
            benchmark::DoNotOptimize(pread(descriptor, buffer.get() + i * kBlockSize, kBlockSize,
                                           static_cast<off_t>(i * kBlockSize)));
    }
    close(descriptor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_BlockReads_SerialPread)->Unit(benchmark::kMillisecond);

void BM_BlockReads_AsyncReadManager(benchmark::State& state)
{
    StartRuntime();
    const core::string path(FileOfSize("large", kLargeSize).c_str());
    std::unique_ptr<char[]> buffer(new char[kLargeSize]);
    std::memset(buffer.get(), 0, kLargeSize);
    std::vector<std::unique_ptr<AsyncReadCommand>> commands;
    // Commands are built once, outside timing, and reused on every pass.
    for (int i = 0; i < kBlocks; ++i)
    {
        commands.push_back(std::make_unique<AsyncReadCommand>());
        commands.back()->fileName = path;
        commands.back()->buffer = buffer.get() + i * kBlockSize;
        commands.back()->size = kBlockSize;
        commands.back()->offset = static_cast<std::uint64_t>(i) * kBlockSize;
    }
    for (auto _ : state)
    {
        // All 256 are requested before any is waited on, so many reads can be in flight at once,
        // unlike the serial preads.
        for (auto& command : commands)
            AsyncReadRequest(command.get());
        for (auto& command : commands)
            AsyncReadWaitDone(command.get());
    }
    // Every pass reads all 64 MB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_BlockReads_AsyncReadManager)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
