#pragma once
// The POSIX thread under Thread: creation with a stack size or a quality-of-service class,
// the scheduling priority table, entering the new thread and joining it.

#include <cstddef>
#include <cstdint>
#include <pthread.h>

class Thread;

// 0 to 5; 2 is normal. Applied as a quality-of-service class when a thread is created with
// the default stack, and as a scheduling priority of the thread's current policy.
typedef std::int32_t ThreadPriority;
inline constexpr ThreadPriority kNormalThreadPriority = 2;

class PlatformThread
{
public:
    PlatformThread() = default;
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;

    // Starts the thread wrapper of thread. A stack size of 0 takes the platform's default
    // stack and a QoS class from the priority. False (with the error logged) when the
    // platform refuses; the handle then stays null.
    [[nodiscard]] bool Create(Thread* thread, std::size_t stackSize, int processor);
    // Applies the thread's priority while it runs (priority 2 means the initial priority).
    void UpdatePriority(const Thread* thread);
    // On the new thread: applies the stored processor.
    void Enter(Thread* thread);
    void Exit(Thread* thread, void* result) {}
    // Joins and clears the handle. A thread joining itself logs, does not block and keeps
    // the handle, so that its owner's join still collects it.
    void Join(const Thread* thread);

    static std::uint64_t GetCurrentThreadID() { return static_cast<std::uint64_t>(pthread_self()); }
    bool HasThread() const { return m_Thread != pthread_t{}; }
    pthread_t GetHandle() const { return m_Thread; }
    int GetInitialPriority() const { return m_InitialPriority; }
    int GetProcessor() const { return m_Processor; }

    // The tables. QoS class codes: background 0x09, utility 0x11, default 0x15,
    // user-initiated 0x19, user-interactive 0x21.
    static int QoSClassForPriority(ThreadPriority priority);
    // The scheduling priority for a priority, given the initial priority and the policy's
    // range; priority 2 keeps the initial priority.
    static int SchedulingPriorityFor(ThreadPriority priority, int initial, int minimum, int maximum);

private:
    // Sets the table's target when it differs from the current scheduling priority.
    void ApplyPriority(ThreadPriority priority);

    pthread_t m_Thread{};
    int m_InitialPriority = 0;
    int m_Processor = -1;
};
