// Loading a file of 100,000 small objects through the threaded path (read on a loading
// thread, integrated on the main thread) beside pread of the same file into memory.
// Reports objects per second, MB/s and the main thread's integration time per object.
#include "runtime/baseclasses/EditorExtension.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/RegisterAllClasses.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/misc/PlayerLifecycleStandIn.h"
#include "runtime/serialize/PPtr.h"
#include "runtime/serialize/PersistentManager.h"
#include "runtime/serialize/SerializeMacros.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

class BenchSmallObject : public EditorExtension
{
    PLX_DECLARE_OBJECT(BenchSmallObject, EditorExtension)
    PLX_DECLARE_SERIALIZE()
    BenchSmallObject(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}
    std::int32_t m_A = 0;
    float m_B = 0;
    core::string m_Name;
    PPtr<Object> m_Next;
};
template <class TransferFunction>
void BenchSmallObject::Transfer(TransferFunction& transfer)
{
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
constexpr int kObjectCount = 100000;
const core::string kPath("/tmp/plenx-bench-serializedfile");

void UnloadAll()
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Object>(), objects);
    for (Object* object : objects)
        UnloadObject(object);
}

std::uint64_t Setup()
{
    static std::uint64_t s_Size = 0;
    if (s_Size != 0)
        return s_Size;
    RuntimeInitialize();
    RegisterAllClasses();
    RegisterClass<BenchSmallObject>();
    TypeManager::Get().InitializeAllTypes();
    MessageHandler::Get().Initialize(TypeOf<Object>());
    TypeManager::Get().CallInitializeTypes();
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
    InitPathNamePersistentManager();
    SerializedFileWriter writer;
    BenchSmallObject* previous = nullptr;
    for (int i = 1; i <= kObjectCount; ++i)
    {
        BenchSmallObject* object = SerializedFileWriter::CreateObject<BenchSmallObject>(kPath, i);
        object->m_A = i;
        object->m_B = static_cast<float>(i) * 0.5f;
        object->m_Name = "object";
        object->m_Next = PPtr<Object>(previous);
        previous = object;
        writer.AddObject(*object, i);
    }
    if (!writer.WriteToFile(kPath))
        std::abort();
    UnloadAll();
    s_Size = GetFileLength(kPath);
    return s_Size;
}

void BM_ThreadedLoadAndIntegrate(benchmark::State& state)
{
    const std::uint64_t size = Setup();
    PersistentManager& manager = GetPersistentManager();
    double integrationSeconds = 0;
    for (auto _ : state)
    {
        LoadProgress progress;
        std::thread loader([&] {
            if (manager.LoadFileCompletelyThreaded(kPath, nullptr, nullptr, -1, false, progress) == kLoadFileFailed)
                std::abort();
        });
        loader.join();
        const auto start = std::chrono::steady_clock::now();
        manager.IntegrateAllThreadedObjects();
        integrationSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        UnloadAll();
        manager.UnloadStream(kPath);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    state.counters["integration_ns_per_object"] =
        integrationSeconds * 1e9 / (static_cast<double>(state.iterations()) * kObjectCount);
}
BENCHMARK(BM_ThreadedLoadAndIntegrate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreadWholeFile(benchmark::State& state)
{
    const std::uint64_t size = Setup();
    std::vector<std::uint8_t> buffer(size);
    for (auto _ : state)
    {
        const int fd = ::open(kPath.c_str(), O_RDONLY);
        std::uint64_t done = 0;
        while (done < size)
        {
            const ssize_t n = ::pread(fd, buffer.data() + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                break;
            done += static_cast<std::uint64_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_PreadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
