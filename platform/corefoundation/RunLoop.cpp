#include "platform/corefoundation/RunLoop.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
// Frees the thread's loop when the thread ends.
struct RunLoopHolder
{
    RunLoop* loop = nullptr;
    ~RunLoopHolder();
};

thread_local RunLoopHolder t_RunLoop;

double MonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The write end of the loop's terminate pipe; the handler only writes one byte to it.
std::atomic<int> s_TerminateWriteDescriptor{-1};

void TerminateSignalHandler(int)
{
    const int savedErrno = errno;
    const int descriptor = s_TerminateWriteDescriptor.load(std::memory_order_relaxed);
    if (descriptor >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

RunLoopHolder::~RunLoopHolder()
{
    if (loop != nullptr)
        PLX_DELETE(loop, kMemThread);
}
} // namespace

RunLoop* RunLoop::GetCurrent()
{
    if (t_RunLoop.loop == nullptr)
    {
        const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0)
        {
            ErrorString("The run loop cannot create its wake-up descriptor");
            return nullptr;
        }
        t_RunLoop.loop = PLX_NEW(RunLoop, kMemThread)(wake);
    }
    return t_RunLoop.loop;
}

RunLoop::RunLoop(int wakeDescriptor)
    : m_WakeDescriptor(wakeDescriptor), m_Pending(kMemThread), m_Descriptors(kMemThread), m_Timers(kMemThread)
{
}

RunLoop::~RunLoop()
{
    StopWatchingTerminateSignals();
    close(m_WakeDescriptor);
}

void RunLoop::Stop()
{
    // The loop's thread may leave Run as soon as it sees the request, and its loop is freed
    // when the thread ends: the wake-up goes out under the lock that the last drain of Run
    // takes, so that it is done before the loop can go.
    Mutex::AutoLock lock(m_PendingLock);
    m_StopRequested.store(true, std::memory_order_release);
    WakeUp();
}

void RunLoop::WakeUp()
{
    const std::uint64_t one = 1;
    // A full counter still wakes the loop, so a failed write needs no retry.
    [[maybe_unused]] const ssize_t written = write(m_WakeDescriptor, &one, sizeof(one));
}

void RunLoop::Perform(PerformFunction function, void* userData)
{
    // Woken under the lock, as for Stop: once the work is in, a stopping loop may take it,
    // run it and end before this call would otherwise have written the wake-up.
    Mutex::AutoLock lock(m_PendingLock);
    m_Pending.push_back(PendingWork{function, userData});
    WakeUp();
}

void RunLoop::AddDescriptor(int descriptor, DescriptorCallback callback, void* userData)
{
    for (WatchedDescriptor& watched : m_Descriptors)
        if (watched.descriptor == descriptor)
        {
            watched.callback = callback;
            watched.userData = userData;
            return;
        }
    m_Descriptors.push_back(WatchedDescriptor{descriptor, callback, userData});
}

void RunLoop::RemoveDescriptor(int descriptor)
{
    for (std::size_t i = 0; i < m_Descriptors.size(); ++i)
        if (m_Descriptors[i].descriptor == descriptor)
        {
            m_Descriptors.erase(m_Descriptors.begin() + i);
            return;
        }
}

RunLoop::TimerID RunLoop::AddTimer(double intervalSeconds, TimerCallback callback, void* userData)
{
    if (!(intervalSeconds >= kMinimumTimerInterval))
        intervalSeconds = kMinimumTimerInterval;
    TimerID id = m_NextTimerID++;
    if (id == 0)
        id = m_NextTimerID++;
    m_Timers.push_back(Timer{id, intervalSeconds, MonotonicSeconds() + intervalSeconds, callback, userData});
    return id;
}

void RunLoop::RemoveTimer(TimerID timer)
{
    for (std::size_t i = 0; i < m_Timers.size(); ++i)
        if (m_Timers[i].id == timer)
        {
            m_Timers.erase(m_Timers.begin() + i);
            return;
        }
}

bool RunLoop::HasTimer(TimerID timer) const
{
    for (const Timer& entry : m_Timers)
        if (entry.id == timer)
            return true;
    return false;
}

double RunLoop::TimeoutForTimers(int timeoutMilliseconds) const
{
    const double bound = timeoutMilliseconds < 0 ? -1.0 : timeoutMilliseconds / 1000.0;
    if (m_Timers.empty())
        return bound;
    double earliest = m_Timers[0].nextFire;
    for (const Timer& entry : m_Timers)
        earliest = std::fmin(earliest, entry.nextFire);
    const double wait = std::fmax(earliest - MonotonicSeconds(), 0.0);
    return bound < 0 ? wait : std::fmin(wait, bound);
}

void RunLoop::FireDueTimers()
{
    // Callbacks may add and remove timers: the due ones are collected by id first and each
    // is looked up again before it runs.
    const double now = MonotonicSeconds();
    dynamic_array<TimerID> due(kMemThread);
    for (const Timer& entry : m_Timers)
        if (entry.nextFire <= now)
            due.push_back(entry.id);
    for (TimerID id : due)
    {
        TimerCallback callback = nullptr;
        void* userData = nullptr;
        for (Timer& entry : m_Timers)
            if (entry.id == id)
            {
                entry.nextFire = entry.nextFire + entry.interval > now ? entry.nextFire + entry.interval
                                                                       : now + entry.interval;
                callback = entry.callback;
                userData = entry.userData;
                break;
            }
        if (callback != nullptr)
            callback(userData);
    }
}

bool RunLoop::WatchTerminateSignals(PerformFunction callback, void* userData)
{
    // Already watching: only the receiver changes, so a signal that arrived meanwhile is
    // still delivered to the new one.
    if (m_TerminatePipe[0] >= 0 && s_TerminateWriteDescriptor.load() == m_TerminatePipe[1])
    {
        m_TerminateCallback = callback;
        m_TerminateUserData = userData;
        return true;
    }
    StopWatchingTerminateSignals();
    if (pipe2(m_TerminatePipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        m_TerminatePipe[0] = m_TerminatePipe[1] = -1;
        ErrorString("The run loop cannot create its terminate-signal pipe");
        return false;
    }
    m_TerminateCallback = callback;
    m_TerminateUserData = userData;
    AddDescriptor(m_TerminatePipe[0], HandleTerminatePipe, this);
    s_TerminateWriteDescriptor.store(m_TerminatePipe[1]);

    struct sigaction action = {};
    action.sa_handler = TerminateSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0)
    {
        ErrorString("The run loop cannot handle the terminate signals");
        StopWatchingTerminateSignals();
        return false;
    }
    return true;
}

void RunLoop::StopWatchingTerminateSignals()
{
    if (m_TerminatePipe[0] < 0)
        return;
    int expected = m_TerminatePipe[1];
    if (s_TerminateWriteDescriptor.compare_exchange_strong(expected, -1))
    {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
    RemoveDescriptor(m_TerminatePipe[0]);
    close(m_TerminatePipe[0]);
    close(m_TerminatePipe[1]);
    m_TerminatePipe[0] = m_TerminatePipe[1] = -1;
    m_TerminateCallback = nullptr;
    m_TerminateUserData = nullptr;
}

void RunLoop::HandleTerminatePipe(int descriptor, void* userData)
{
    RunLoop& loop = *static_cast<RunLoop*>(userData);
    char bytes[16];
    ssize_t count = 0;
    int signals = 0;
    while ((count = ::read(descriptor, bytes, sizeof(bytes))) > 0)
        signals += static_cast<int>(count);
    // One request per signal; the callback may stop watching, which ends the requests.
    for (int i = 0; i < signals && loop.m_TerminateCallback != nullptr; ++i)
        loop.m_TerminateCallback(loop.m_TerminateUserData);
}

void RunLoop::DeliverTerminateSignals()
{
    if (m_TerminatePipe[0] >= 0)
        HandleTerminatePipe(m_TerminatePipe[0], this);
}

void RunLoop::Run()
{
    while (!m_StopRequested.exchange(false, std::memory_order_acq_rel))
        WaitAndHandle(-1);
    // Work handed in before the stop still runs, so that nobody waits for it forever. Its
    // lock also waits for a Stop still inside its wake-up.
    HandlePerformed();
}

void RunLoop::RunOnce(double timeoutSeconds)
{
    const int milliseconds = timeoutSeconds <= 0 ? 0 : static_cast<int>(timeoutSeconds * 1000.0 + 0.5);
    WaitAndHandle(milliseconds);
}

void RunLoop::HandlePerformed()
{
    // Taken out under the lock and called outside it, so that work may hand in more work.
    dynamic_array<PendingWork> due(kMemThread);
    {
        Mutex::AutoLock lock(m_PendingLock);
        due.swap(m_Pending);
    }
    for (const PendingWork& work : due)
        work.function(work.userData);
}

void RunLoop::WaitAndHandle(int timeoutMilliseconds)
{
    dynamic_array<pollfd> polled(kMemThread);
    polled.reserve(m_Descriptors.size() + 1);
    polled.push_back(pollfd{m_WakeDescriptor, POLLIN, 0});
    for (const WatchedDescriptor& watched : m_Descriptors)
        polled.push_back(pollfd{watched.descriptor, POLLIN, 0});

    // ppoll waits to the nanosecond: timers of a fraction of a millisecond (the frame timer
    // without a target rate) are not rounded up to whole milliseconds.
    const double timeout = TimeoutForTimers(timeoutMilliseconds);
    timespec wait;
    wait.tv_sec = static_cast<time_t>(timeout);
    wait.tv_nsec = static_cast<long>((timeout - static_cast<double>(wait.tv_sec)) * 1e9);
    const int ready = ppoll(polled.data(), polled.size(), timeout < 0 ? nullptr : &wait, nullptr);
    if (ready < 0)
    {
        if (errno != EINTR)
            ErrorString("The run loop's wait failed");
        // A signal that interrupted the wait wrote its byte: the next wait sees it.
        FireDueTimers();
        return;
    }
    if ((polled[0].revents & POLLIN) != 0)
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_WakeDescriptor, &count, sizeof(count));
    }
    HandlePerformed();

    // Callbacks may add or remove descriptors: each ready one is looked up again by value
    // before its callback runs, never through an index kept across a callback.
    for (std::size_t i = 1; i < polled.size(); ++i)
    {
        if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        DescriptorCallback callback = nullptr;
        void* userData = nullptr;
        for (const WatchedDescriptor& watched : m_Descriptors)
            if (watched.descriptor == polled[i].fd)
            {
                callback = watched.callback;
                userData = watched.userData;
            }
        if (callback != nullptr)
            callback(polled[i].fd, userData);
    }
    FireDueTimers();
}
