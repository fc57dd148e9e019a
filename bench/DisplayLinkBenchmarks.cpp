// The display link's pacing: the interval between two callbacks beside the display's
// refresh interval (60 Hz), as counters of the mean and the largest deviation in
// microseconds over one second of refreshes; the reference is a loop of relative
// nanosleeps of one period on the same clock.

#include "platform/metal/DisplayLink.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
// The period is 1e6 / 60, about 16666.7 microseconds, so 60 refreshes span about one second.
constexpr double kRefresh = 60.0;
constexpr int kRefreshes = 60;

struct Recorder
{
    std::vector<std::chrono::steady_clock::time_point> times;
    std::atomic<int> count{0};
};

void Record(void* userData)
{
    Recorder& recorder = *static_cast<Recorder*>(userData);
    const int index = recorder.count.load(std::memory_order_relaxed);
    // Calls after the sixtieth are ignored, so the callback never writes past the vector while the
    // link runs until Stop.
    if (index < kRefreshes)
    {
        recorder.times[static_cast<std::size_t>(index)] = std::chrono::steady_clock::now();
        // The release store follows the write of the time. Once the waiting thread's acquire load
        // sees the new count, it also sees that slot.
        recorder.count.store(index + 1, std::memory_order_release);
    }
}

void Report(benchmark::State& state, const std::vector<std::chrono::steady_clock::time_point>& times)
{
    const double period = 1e6 / kRefresh;
    double sum = 0;
    double worst = 0;
    // 60 timestamps give 59 intervals. An interval of 17000 microseconds deviates by about 333.3.
    for (std::size_t i = 1; i < times.size(); ++i)
    {
        const double interval = std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count();
        const double deviation = std::fabs(interval - period);
        sum += deviation;
        worst = deviation > worst ? deviation : worst;
    }
    // Divides by size - 1, the interval count. Both callers pass exactly kRefreshes times.
    state.counters["mean_jitter_us"] = sum / static_cast<double>(times.size() - 1);
    state.counters["max_jitter_us"] = worst;
}

void BM_DisplayLinkPacing(benchmark::State& state)
{
    for (auto _ : state)
    {
        Recorder recorder;
        // Sized before Start so the callback only fills existing slots.
        recorder.times.resize(kRefreshes);
        DisplayLink link;
        link.Start(kRefresh, Record, &recorder);
        // Polls every 5 ms, while the callback does all the recording.
        while (recorder.count.load(std::memory_order_acquire) < kRefreshes)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        link.Stop();
        // Reported after Stop, so the times can no longer change under the report.
        Report(state, recorder.times);
    }
}
// A single one-second run. The counters carry the result, not the loop's time.
BENCHMARK(BM_DisplayLinkPacing)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RelativeSleepPacing(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<std::chrono::steady_clock::time_point> times(kRefreshes);
        // 16666666 nanoseconds. Each sleep is relative to waking from the previous one, so
        // lateness accumulates.
        const timespec period{0, static_cast<long>(1e9 / kRefresh)};
        for (auto& time : times)
        {
            nanosleep(&period, nullptr);
            time = std::chrono::steady_clock::now();
        }
        Report(state, times);
    }
}
BENCHMARK(BM_RelativeSleepPacing)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
