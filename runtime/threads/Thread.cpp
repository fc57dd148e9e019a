/*
 * Starts, joins and tunes engine threads. Run stores the entry function and user data and marks
 * the thread running before the platform creates it. The platform then starts RunThreadWrapper on
 * the new thread. WaitForExit can set the quit flag that entry functions poll, then joins.
 * SetPriority records the priority and applies it only while the thread runs.
 */
#include "runtime/threads/Thread.h"

#include "runtime/allocator/MemoryManager.h"
#include "runtime/threads/ThreadHelper.h"

std::uint64_t Thread::mainThreadId = 0;

namespace
{
// Runs before the ordinary static constructors, so that code they run already knows the
// main thread.
__attribute__((constructor(101))) void RecordMainThread()
{
    // Constructor priority 101 places this ahead of default-priority static constructors.
    Thread::mainThreadId = Thread::GetCurrentThreadID();
}
} // namespace

bool Thread::Run(EntryFunction entry, void* userData, std::size_t stackSize, int processor)
{
    m_QuitRequested.store(false);
    m_UserData = userData;
    m_EntryPoint = entry;
    // Set before Create so that the new thread's clear can never be overwritten by this store.
    // Otherwise a quick entry could finish first and leave the thread marked running.
    m_Running.store(true);
    if (m_Thread.Create(this, stackSize, processor))
        return true;
    // The platform refused, so the thread stays idle.
    m_Running.store(false);
    return false;
}

void* Thread::RunThreadWrapper(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    GetMemoryManager().ThreadInitialize(thread->m_TempAllocatorSize);
    thread->m_Thread.Enter(thread);
    ThreadHelper::SetThreadName(thread);
    void* result = thread->m_EntryPoint(thread->m_UserData);
    // Cleared before allocator clean-up, so IsRunning can read false while the thread is still
    // exiting.
    thread->m_Running.store(false);
    GetMemoryManager().ThreadCleanup();
    thread->m_Thread.Exit(thread, result);
    return result;
}

void Thread::WaitForExit(bool signalQuit)
{
    if (signalQuit && m_Running.load())
        SignalQuit();
    m_Thread.Join(this);
    m_Running.store(false);
}

void Thread::SignalQuit()
{
    m_QuitRequested.store(true);
}

void Thread::SetPriority(ThreadPriority priority)
{
    // exchange returns the old value, so setting an unchanged priority makes no platform call.
    if (m_Priority.exchange(priority, std::memory_order_relaxed) == priority)
        return;
    // A thread that is not running keeps only the recorded value, which the next creation reads.
    if (m_Running.load())
        m_Thread.UpdatePriority(this);
}

void Thread::Sleep(double seconds)
{
    ThreadHelper::SleepInSeconds(seconds);
}

void Thread::SetCurrentThreadProcessor(int processor)
{
    ThreadHelper::SetThreadProcessor(nullptr, processor);
}

double Thread::GetThreadRunningTime(std::uint64_t threadId)
{
    return ThreadHelper::GetThreadRunningTime(threadId);
}
