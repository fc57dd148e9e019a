// The new input system's event queue: 100,000 generic records queued from 4 threads (and
// from one, as the HID thread queues them) and delivered by the main thread as fast as it
// can send them, in events per second, beside a queue of a std::mutex and a std::vector
// of bytes doing the same work. And one frame
// of the input manager's axis update with its 18 default axes (keys held, joysticks and
// mouse moving), beside the same arithmetic over 18 plain records.

#include "runtime/mono/InputScriptingStandIn.h"
#include "modules/input/InputSystemState.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/utilities/Argv.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// 100,000 records in all, from state.range(0) producers.
constexpr std::int64_t kEvents = 100000;

// Grows only in CountEvents; it is reset by the main thread before each iteration and read there
// to decide when delivery is complete.
std::atomic<std::int64_t> g_Received{0};
// Summed only by the consuming main thread, and passed to DoNotOptimize so the record reads cannot
// be dropped.
std::int64_t g_Checksum = 0;

// Records are read by memcpy because the byte stream gives no alignment guarantee, and the cursor
// advances by each record's own size field, so records of differing sizes walk correctly.
void CountEvents(int count, void* events)
{
    const std::uint8_t* cursor = static_cast<const std::uint8_t*>(events);
    for (int i = 0; i < count; ++i)
    {
        GenericInputEventData record;
        std::memcpy(&record, cursor, sizeof(record));
        g_Checksum += record.value;
        cursor += record.size;
    }
    // Relaxed ordering is enough here: the count gates a loop on the thread that made the
    // deliveries itself.
    g_Received.fetch_add(count, std::memory_order_relaxed);
}

void BM_NewInputSystemQueue(benchmark::State& state)
{
    const int producerCount = static_cast<int>(state.range(0));
    // With 4 producers each queues 25,000 and with 1 it queues 100,000, exactly kEvents in both
    // cases.
    const int perProducer = static_cast<int>(kEvents / producerCount);
    // Routes every delivery into CountEvents, which is the only path by which g_Received and the
    // checksum advance.
    GetInputScriptingClasses().notifyEvents = CountEvents;
    for (auto _ : state)
    {
        g_Received = 0;
        std::atomic<int> finished{0};
        std::vector<std::thread> producers;
        for (int p = 0; p < producerCount; ++p)
            producers.emplace_back(
                [p, perProducer, &finished]
                {
                    for (int i = 0; i < perProducer; ++i)
                        QueueGenericEvent(kInputEventGeneric, p + 1, 0.0, 0x10030, i, 0.5);
                    finished.fetch_add(1, std::memory_order_release);
                });
        // Once every producer is done, one more delivery takes what they left: the queue
        // is then empty, and whatever has not arrived is lost.
        for (bool done = false; !done && g_Received.load(std::memory_order_relaxed) < kEvents;)
        {
            // Read before the send, so that the pass which sees every producer finished still
            // delivers once more after their release increments.
            done = finished.load(std::memory_order_acquire) == producerCount;
            InputSendEvents();
        }
        for (std::thread& producer : producers)
            producer.join();
        const std::int64_t received = g_Received.load(std::memory_order_relaxed);
        // A shortfall means the final drain found the queue empty while records were still
        // missing, so the iteration is abandoned rather than timed.
        if (received != kEvents)
        {
            state.SkipWithError(
                ("input records went missing: " + std::to_string(received) + " of " + std::to_string(kEvents)).c_str());
            break;
        }
    }
    // Unhooked after the run, so later deliveries do not call into this file.
    GetInputScriptingClasses().notifyEvents = nullptr;
    state.SetItemsProcessed(state.iterations() * kEvents);
    benchmark::DoNotOptimize(g_Checksum);
}
BENCHMARK(BM_NewInputSystemQueue)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: producers append under a mutex, the consumer swaps the bytes out.
struct MutexVectorQueue
{
    std::mutex lock;
    std::vector<std::uint8_t> bytes;
    // Kept in step with bytes under the same lock, so the consumer knows how many records a
    // swapped-out buffer holds.
    std::int64_t count = 0;
};

void BM_MutexVectorQueue(benchmark::State& state)
{
    const int producerCount = static_cast<int>(state.range(0));
    const int perProducer = static_cast<int>(kEvents / producerCount);
    MutexVectorQueue queue;
    std::vector<std::uint8_t> taken;
    for (auto _ : state)
    {
        std::int64_t received = 0;
        std::vector<std::thread> producers;
        for (int p = 0; p < producerCount; ++p)
            producers.emplace_back(
                [p, perProducer, &queue]
                {
                    for (int i = 0; i < perProducer; ++i)
                    {
                        // Value-initialised so padding bytes are zero, then filled to match the
                        // arguments QueueGenericEvent receives above.
                        GenericInputEventData record = {};
                        record.type = kInputEventGeneric;
                        record.size = sizeof(record);
                        record.deviceId = p + 1;
                        record.controlId = 0x10030;
                        record.value = i;
                        record.scaledValue = 0.5;
                        // The lock is held only for the append; building the record happens
                        // outside it.
                        std::lock_guard<std::mutex> guard(queue.lock);
                        const std::uint8_t* first = reinterpret_cast<const std::uint8_t*>(&record);
                        queue.bytes.insert(queue.bytes.end(), first, first + sizeof(record));
                        ++queue.count;
                    }
                });
        // Spins until all records arrive; a swap that finds nothing passes a count of 0, which
        // CountEvents handles as an empty loop.
        while (received < kEvents)
        {
            std::int64_t count;
            {
                std::lock_guard<std::mutex> guard(queue.lock);
                // The swap hands the producers taken's emptied buffer, whose capacity clear()
                // kept, so after warm-up appends seldom reallocate.
                taken.swap(queue.bytes);
                count = queue.count;
                queue.count = 0;
            }
            CountEvents(static_cast<int>(count), taken.data());
            received += count;
            taken.clear();
        }
        for (std::thread& producer : producers)
            producer.join();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    benchmark::DoNotOptimize(g_Checksum);
}
BENCHMARK(BM_MutexVectorQueue)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

InputManager* g_Input = nullptr;

void BM_InputManagerAxisUpdate(benchmark::State& state)
{
    // Both keys stay held for the whole run, so key-driven axes keep ramping or stay saturated.
    g_Input->SetKeyState(StringToKey("right"), true);
    g_Input->SetKeyState(StringToKey("space"), true);
    float phase = 0;
    for (auto _ : state)
    {
        phase += 0.01f;
        g_Input->SetJoystickPosition(1, 0, std::sin(phase));
        g_Input->SetJoystickPosition(2, 1, std::cos(phase));
        // The mouse delta is written straight into the member field, next to two joysticks driven
        // by sine and cosine of a phase that grows by 0.01 per frame.
        g_Input->m_MouseDelta = Vector2f(phase, -phase);
        g_Input->ProcessInput();
        benchmark::DoNotOptimize(g_Input->GetAxes().data());
    }
    // Items are axes updated: with the 18 default axes, 18 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g_Input->GetAxes().size()));
}
BENCHMARK(BM_InputManagerAxisUpdate);

// The reference: the same three kinds of update over plain records whose keys are
// already resolved to booleans and whose joystick and mouse inputs are plain floats.
struct PlainAxis
{
    int type;
    bool positive;
    bool negative;
    float input;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
    float value;
    float rawValue;
};

void UpdatePlainAxis(PlainAxis& axis, float dt)
{
    // Undoes last frame's inversion so the update below works on the uninverted value; the end of
    // the function inverts again.
    if (axis.invert)
        axis.value = -axis.value;
    if (axis.type == 2)
    {
        const float v = axis.input * axis.sensitivity;
        axis.rawValue = axis.input;
        if (v > 1)
            axis.value = 1;
        else if (v < -1)
            axis.value = -1;
        else if (std::fabs(v) < axis.dead)
            axis.value = 0;
        else
            axis.value = (v > 0 ? 1.0f : -1.0f) * (std::fabs(v) - axis.dead) / (1 - axis.dead);
    }
    else if (axis.type == 1)
    {
        axis.rawValue = axis.input;
        axis.value = axis.input * axis.sensitivity;
    }
    else if (axis.positive && !axis.negative)
    {
        // Ramps toward 1 by sensitivity × dt each frame; with sensitivity 3 and dt 0.016 that is
        // 0.048 per frame, reaching the cap after 21 frames.
        axis.value = std::fmin(axis.value + axis.sensitivity * dt, 1.0f);
        axis.rawValue = 1;
    }
    else if (axis.negative && !axis.positive)
    {
        axis.value = std::fmax(axis.value - axis.sensitivity * dt, -1.0f);
        axis.rawValue = -1;
    }
    else if (!axis.positive && !axis.negative && axis.gravity != 0)
        axis.value = axis.value > 0 ? std::fmax(axis.value - axis.gravity * dt, 0.0f)
                                    : std::fmin(axis.value + axis.gravity * dt, 0.0f);
    if (axis.invert)
    {
        axis.value = -axis.value;
        axis.rawValue = -axis.rawValue;
    }
}

void BM_PlainAxisLoop(benchmark::State& state)
{
    std::vector<PlainAxis> axes;
    for (const InputAxis& axis : g_Input->GetAxes())
        axes.push_back(PlainAxis{axis.m_Type, false, false, 0, axis.m_Gravity, axis.m_Dead, axis.m_Sensitivity,
                                 axis.m_Snap, axis.m_Invert, 0, 0});
    // Two axes are held positive for the whole run; indexing 5 assumes the manager provides at
    // least six axes.
    axes[0].positive = true;
    axes[5].positive = true;
    float phase = 0;
    for (auto _ : state)
    {
        phase += 0.01f;
        for (PlainAxis& axis : axes)
        {
            // Every non-key axis gets the same sine input; key axes rely only on their held flags.
            if (axis.type != 0)
                axis.input = std::sin(phase);
            UpdatePlainAxis(axis, 0.016f);
        }
        benchmark::DoNotOptimize(axes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(axes.size()));
}
BENCHMARK(BM_PlainAxisLoop);
} // namespace

int main(int argc, char** argv)
{
    static const char* const kArguments[] = {"bench_input"};
    SetupArgv(1, kArguments);
    // Runtime, engine, time manager and then input manager are brought up in that order, and torn
    // down below in reverse; g_Input must be set before any benchmark runs.
    RuntimeInitialize();
    (void)InitializeEngineNoGraphics();
    TimeManager* time = Object::Produce<TimeManager>();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    g_Input = Object::Produce<InputManager>();
    SetManagerPtrInContext(ManagerContext::kInputManager, g_Input);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    DestroySingleObject(g_Input);
    DestroySingleObject(time);
    CleanupEngine();
    RuntimeCleanup();
    return 0;
}
