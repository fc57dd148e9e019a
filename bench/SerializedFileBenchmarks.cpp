// Loading a file of 100,000 objects through the threaded path (read on a loading thread,
// integrated on the main thread) beside pread of the same file into memory, for two files:
// plain small objects, and 50,000 game objects each with its Transform (in hierarchies of
// ten: one root, nine children). Reports objects per second, MB/s and the main thread's
// integration time per object.
#include "runtime/baseclasses/EditorExtension.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/transform/Transform.h"
#include "bench/BenchEngine.h"
#include "bench/GameObjectHierarchyFile.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

// A serialized class with four fields; SmallObjectsFile writes 100,000 of them, each pointing
// through m_Next at the one written before it.
class BenchSmallObject : public EditorExtension
{
    PLX_DECLARE_OBJECT(BenchSmallObject, EditorExtension)
    PLX_DECLARE_SERIALIZE()
    BenchSmallObject(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}
    // SmallObjectsFile sets these from the file ID i: for i = 3, m_A is 3, m_B is 1.5, and m_Next
    // refers to object 2.
    std::int32_t m_A = 0;
    float m_B = 0;
    core::string m_Name;
    PPtr<Object> m_Next;
};
template <class TransferFunction>
void BenchSmallObject::Transfer(TransferFunction& transfer)
{
    // The base class's fields go first, then the four fields in this order; that order is the
    // order of the bytes in the written file, so writing and reading both follow it.
    Super::Transfer(transfer);
    transfer.Transfer(m_A, "m_A");
    transfer.Transfer(m_B, "m_B");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Next, "m_Next");
}
PLX_IMPLEMENT_SERIALIZE(BenchSmallObject)
PLX_IMPLEMENT_CLASS(BenchSmallObject, 9990, kClassNoFlags)

namespace
{
// Both files hold this many objects (the second as 50,000 game objects plus their 50,000
// Transforms), so the loaded-object check in ThreadedLoadAndIntegrate compares against it for
// either file.
constexpr int kObjectCount = 100000;
constexpr int kHierarchySize = 10;
const core::string kSmallObjectsPath("/tmp/plenx-bench-serializedfile");
const core::string kGameObjectsPath("/tmp/plenx-bench-serializedfile-gameobjects");

void UnloadAll()
{
    bench::UnloadAllObjects();
}

void RegisterBenchClasses()
{
    RegisterClass<BenchSmallObject>();
}

void StartEngine()
{
    bench::StartEngine(RegisterBenchClasses);
}

void WriteOrAbort(SerializedFileWriter& writer, const core::string& path)
{
    if (!writer.WriteToFile(path))
        std::abort();
}

// Writes the file once per process: the static size stays 0 until the file exists, and every later
// call returns the cached length without starting the engine again.
std::uint64_t SmallObjectsFile()
{
    static std::uint64_t s_Size = 0;
    if (s_Size != 0)
        return s_Size;
    StartEngine();
    SerializedFileWriter writer;
    BenchSmallObject* previous = nullptr;
    // File IDs run from 1 to kObjectCount; the first object's m_Next stays a null PPtr because
    // previous starts as nullptr.
    for (int i = 1; i <= kObjectCount; ++i)
    {
        BenchSmallObject* object = SerializedFileWriter::CreateObject<BenchSmallObject>(kSmallObjectsPath, i);
        object->m_A = i;
        object->m_B = static_cast<float>(i) * 0.5f;
        object->m_Name = "object";
        object->m_Next = PPtr<Object>(previous);
        previous = object;
        writer.AddObject(*object, i);
    }
    WriteOrAbort(writer, kSmallObjectsPath);
    // Unloads the objects just written, so the first timed load starts with no objects loaded and
    // the count check sees only what the load produced.
    UnloadAll();
    s_Size = GetFileLength(kSmallObjectsPath);
    return s_Size;
}

std::uint64_t GameObjectsFile()
{
    static std::uint64_t s_Size = 0;
    if (s_Size != 0)
        return s_Size;
    StartEngine();
    // With kObjectCount / 2 = 50,000 game objects in hierarchies of 10, the file holds 5,000
    // hierarchies.
    bench::WriteGameObjectHierarchyFile(kGameObjectsPath, kObjectCount / 2, kHierarchySize);
    s_Size = GetFileLength(kGameObjectsPath);
    return s_Size;
}

// CLOCK_THREAD_CPUTIME_ID counts only the calling thread's CPU time, so the loader must take its
// own readings inside the lambda.
double ThreadCPUSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Besides wall time, the CPU time of the loading thread and of the integration: on a busy
// machine the wall time also holds the waits for a core.
void ThreadedLoadAndIntegrate(benchmark::State& state, const core::string& path, std::uint64_t size)
{
    PersistentManager& manager = GetPersistentManager();
    double integrationSeconds = 0;
    double integrationCPUSeconds = 0;
    double loadingCPUSeconds = 0;
    for (auto _ : state)
    {
        LoadProgress progress;
        double loadingCPU = 0;
        // The loader writes loadingCPU and progress by reference; join completes before either is
        // read and before integration starts, so integration always sees a fully read file.
        std::thread loader([&] {
            const double start = ThreadCPUSeconds();
            if (manager.LoadFileCompletelyThreaded(path, nullptr, nullptr, -1, false, progress) == kLoadFileFailed)
                std::abort();
            loadingCPU = ThreadCPUSeconds() - start;
        });
        loader.join();
        loadingCPUSeconds += loadingCPU;
        const auto start = std::chrono::steady_clock::now();
        const double startCPU = ThreadCPUSeconds();
        manager.IntegrateAllThreadedObjects();
        integrationCPUSeconds += ThreadCPUSeconds() - startCPU;
        integrationSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The count check and unloading run outside the timed region.
        state.PauseTiming();
        if (Object::GetLoadedObjectCount() != static_cast<std::size_t>(kObjectCount))
        {
            state.SkipWithError("not every object of the file was loaded");
            break;
        }
        UnloadAll();
        // Drops the stream for the path as well as the objects, so each iteration starts again
        // from the same state.
        manager.UnloadStream(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    // Per-object counters divide totals over all iterations: 2 iterations with 0.3 s of
    // integration give 0.3e9 / 200,000 = 1,500 ns per object.
    const double objects = static_cast<double>(state.iterations()) * kObjectCount;
    state.counters["integration_ns_per_object"] = integrationSeconds * 1e9 / objects;
    state.counters["integration_cpu_ns_per_object"] = integrationCPUSeconds * 1e9 / objects;
    state.counters["loading_cpu_ns_per_object"] = loadingCPUSeconds * 1e9 / objects;
}

void PreadWholeFile(benchmark::State& state, const core::string& path, std::uint64_t size)
{
    // The buffer is allocated once, so each iteration times only open, the pread loop and close.
    std::vector<std::uint8_t> buffer(size);
    for (auto _ : state)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::uint64_t done = 0;
        while (done < size)
        {
            // pread may return fewer bytes than asked; the loop continues at offset done until the
            // whole size is read, and stops early on an error or end of file (n <= 0).
            const ssize_t n = ::pread(fd, buffer.data() + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                break;
            done += static_cast<std::uint64_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Items are counted per object, like the loading benchmarks, so their objects-per-second
    // figures compare directly.
    state.SetItemsProcessed(state.iterations() * kObjectCount);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void BM_ThreadedLoadAndIntegrate(benchmark::State& state)
{
    ThreadedLoadAndIntegrate(state, kSmallObjectsPath, SmallObjectsFile());
}
// Wall time is reported because the loading runs on another thread, whose CPU time the main
// thread's timer would not see.
BENCHMARK(BM_ThreadedLoadAndIntegrate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreadWholeFile(benchmark::State& state)
{
    PreadWholeFile(state, kSmallObjectsPath, SmallObjectsFile());
}
BENCHMARK(BM_PreadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreadedLoadAndIntegrateGameObjects(benchmark::State& state)
{
    ThreadedLoadAndIntegrate(state, kGameObjectsPath, GameObjectsFile());
}
BENCHMARK(BM_ThreadedLoadAndIntegrateGameObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreadWholeFileGameObjects(benchmark::State& state)
{
    PreadWholeFile(state, kGameObjectsPath, GameObjectsFile());
}
BENCHMARK(BM_PreadWholeFileGameObjects)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
