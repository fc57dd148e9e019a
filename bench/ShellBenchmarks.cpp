// The player shell's hot paths, each beside a reference:
// - a preference read (PlayerPrefs::GetInt over 200 stored keys: the store's ordered
//   lookup, and the key mapping for keys with "@"), beside a std::unordered_map<std::string, int> lookup of the
//   same keys;
// - writing a store of 200 preferences to disk (PlayerPrefs::Sync: read back under the
//   lock, write a temporary file, flush, rename), beside writing the same bytes with one
//   fopen/fwrite/fclose;
// - the frame timer's dispatch (a run-loop timer armed at the minimum interval), beside
//   handing the same number of calls to the loop with Perform.

#include "platform/corefoundation/RunLoop.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int kKeys = 200;

std::string KeyName(int i, const char* separator = " ")
{
    return "Screenmanager setting" + std::string(separator) + std::to_string(i);
}

struct Home
{
    Home()
    {
        char pattern[] = "/tmp/plenx-bench-home-XXXXXX";
        path = mkdtemp(pattern);
        setenv("HOME", path.c_str(), 1);
        RuntimeInitialize();
        for (int i = 0; i < kKeys; ++i)
        {
            PlayerPrefs::SetInt(core::string(KeyName(i).c_str()), i);
            PlayerPrefs::SetInt(core::string(KeyName(i, "_").c_str()), i);
        }
    }
    ~Home()
    {
        RuntimeCleanup();
        const std::string command = "rm -rf '" + path + "'";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
    }
    std::string path;
};

Home& GetHome()
{
    static Home s_Home;
    return s_Home;
}

// Keys written with "@" are stored with "_": they are mapped on every read.
void BM_PlayerPrefsGetInt(benchmark::State& state)
{
    GetHome();
    std::vector<core::string> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.emplace_back(KeyName(i, state.range(0) != 0 ? "@" : " ").c_str());
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(PlayerPrefs::GetInt(keys[i], -1));
        i = (i + 1) % kKeys;
    }
}
BENCHMARK(BM_PlayerPrefsGetInt)->ArgName("mapped")->Arg(0)->Arg(1);

void BM_UnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<std::string, int> map;
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i)
    {
        keys.push_back(KeyName(i));
        map[keys.back()] = i;
    }
    int i = 0;
    for (auto _ : state)
    {
        const auto found = map.find(keys[i]);
        benchmark::DoNotOptimize(found == map.end() ? -1 : found->second);
        i = (i + 1) % kKeys;
    }
}
BENCHMARK(BM_UnorderedMapFind);

void BM_PlayerPrefsSync(benchmark::State& state)
{
    GetHome();
    int i = 0;
    for (auto _ : state)
    {
        // One change, so that every Sync writes the whole store.
        PlayerPrefs::SetInt(core::string("changed"), ++i);
        PlayerPrefs::Sync();
    }
}
BENCHMARK(BM_PlayerPrefsSync)->Unit(benchmark::kMicrosecond);

void BM_PlainFileWrite(benchmark::State& state)
{
    GetHome();
    PropertyListDictionary store;
    for (int i = 0; i < kKeys; ++i)
        store[core::string(KeyName(i).c_str())] = PropertyListValue::Int32(i);
    const core::string text = PropertyList::Write(store);
    const std::string path = GetHome().path + "/plain.plist";
    for (auto _ : state)
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.c_str(), 1, text.size(), file);
        std::fclose(file);
    }
}
BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMicrosecond);

constexpr int kTicks = 1000;

struct TickCounter
{
    RunLoop* loop;
    int ticks;
};

void CountTick(void* data)
{
    TickCounter& counter = *static_cast<TickCounter*>(data);
    if (++counter.ticks == kTicks)
        counter.loop->Stop();
}

void BM_RunLoopTimerTicks(benchmark::State& state)
{
    RunLoop* loop = RunLoop::GetCurrent();
    for (auto _ : state)
    {
        TickCounter counter{loop, 0};
        const RunLoop::TimerID timer = loop->AddTimer(0.0, CountTick, &counter);
        loop->Run();
        loop->RemoveTimer(timer);
    }
    state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_RunLoopTimerTicks)->Unit(benchmark::kMillisecond);

void PerformTick(void* data)
{
    TickCounter& counter = *static_cast<TickCounter*>(data);
    if (++counter.ticks == kTicks)
        counter.loop->Stop();
    else
        counter.loop->Perform(PerformTick, data);
}

void BM_RunLoopPerformCalls(benchmark::State& state)
{
    RunLoop* loop = RunLoop::GetCurrent();
    for (auto _ : state)
    {
        TickCounter counter{loop, 0};
        loop->Perform(PerformTick, &counter);
        loop->Run();
    }
    state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_RunLoopPerformCalls)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
