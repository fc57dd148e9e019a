#include "platform/corefoundation/RunLoop.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"

#include <cerrno>
#include <cstdint>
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
    : m_WakeDescriptor(wakeDescriptor), m_Pending(kMemThread), m_Descriptors(kMemThread)
{
}

RunLoop::~RunLoop()
{
    close(m_WakeDescriptor);
}

void RunLoop::Stop()
{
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
    {
        Mutex::AutoLock lock(m_PendingLock);
        m_Pending.push_back(PendingWork{function, userData});
    }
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

void RunLoop::Run()
{
    while (!m_StopRequested.exchange(false, std::memory_order_acq_rel))
        WaitAndHandle(-1);
    // Work handed in before the stop still runs, so that nobody waits for it forever.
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

    const int ready = poll(polled.data(), polled.size(), timeoutMilliseconds);
    if (ready < 0)
    {
        if (errno != EINTR)
            ErrorString("The run loop's wait failed");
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
}
