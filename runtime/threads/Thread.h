#pragma once
// The engine's thread. Every thread the engine starts runs one fixed sequence on the new
// thread: its temporary stack allocator is set up with the thread's temporary-memory size,
// the processor affinity is applied, the thread is named, the entry function runs, the
// running flag is cleared, and the thread's allocator state is released. Owners set the
// name, the priority and the temporary-memory size before Run; entry functions poll
// IsQuitSignaled to end their loops.
//
// A Thread is idle, running, finished (its entry returned) or joined (after WaitForExit,
// which may run it again). Destroying a Thread does not join it: owners call WaitForExit
// first.

#include "runtime/threads/PlatformThread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class Thread
{
public:
    typedef void* (*EntryFunction)(void* userData);

    static constexpr std::size_t kDefaultTempAllocatorSize = 65536;

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts entry(userData) on a new thread. A stack size of 0 takes the platform's default
    // stack; processor -1 applies no affinity. False (logged) when the platform refuses, and
    // the thread stays idle.
    [[nodiscard]] bool Run(EntryFunction entry, void* userData, std::size_t stackSize = 0, int processor = -1);
    // With signalQuit and the thread running, sets the quit flag first; then joins. Returns
    // at once for a thread that was never run.
    void WaitForExit(bool signalQuit = true);
    // Sets the quit flag. Any thread.
    void SignalQuit();

    bool IsRunning() const { return m_Running.load(); }
    bool IsQuitSignaled() const { return m_QuitRequested.load(); }

    // Records the priority and, while the thread runs, applies it at once. Any thread.
    void SetPriority(ThreadPriority priority);
    ThreadPriority GetPriority() const { return m_Priority.load(std::memory_order_relaxed); }
    // The name is not owned: a text that lives as long as the thread runs.
    void SetName(const char* name) { m_Name = name; }
    const char* GetName() const { return m_Name; }
    void SetTempAllocatorSize(std::size_t size) { m_TempAllocatorSize = size; }
    std::size_t GetTempAllocatorSize() const { return m_TempAllocatorSize; }
    const PlatformThread& GetPlatformThread() const { return m_Thread; }

    // Suspends the calling thread (microsecond resolution; 0 yields, negative returns).
    static void Sleep(double seconds);
    // The calling thread's POSIX id.
    static std::uint64_t GetCurrentThreadID() { return PlatformThread::GetCurrentThreadID(); }
    static bool CurrentThreadIsMainThread() { return GetCurrentThreadID() == mainThreadId; }
    static bool EqualsCurrentThreadID(std::uint64_t id) { return GetCurrentThreadID() == id; }
    // Applies affinity to the calling thread.
    static void SetCurrentThreadProcessor(int processor);
    // CPU seconds (user and system) that the thread with this id has used; 0 when unknown.
    static double GetThreadRunningTime(std::uint64_t threadId);

    // The thread that ran static initialisation; set again by the runtime start to the
    // thread that starts the runtime, and not changed afterwards.
    static std::uint64_t mainThreadId;

private:
    friend class PlatformThread;
    // The thread's start routine: the fixed sequence above.
    static void* RunThreadWrapper(void* thread);

    PlatformThread m_Thread;
    void* m_UserData = nullptr;
    EntryFunction m_EntryPoint = nullptr;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_QuitRequested{false};
    std::atomic<ThreadPriority> m_Priority{kNormalThreadPriority};
    std::size_t m_TempAllocatorSize = kDefaultTempAllocatorSize;
    const char* m_Name = nullptr;
};
