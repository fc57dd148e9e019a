/*
 * Runs one thread that sleeps to absolute deadlines spaced one period apart and calls the callback
 * after each deadline. Start first stops any running thread, so the old thread never sees the
 * period or callback change.
 */
#include "platform/metal/DisplayLink.h"

#include <cerrno>
#include <ctime>

void DisplayLink::Start(double refreshRate, OutputCallback callback, void* userData)
{
    Stop();
    // A rate of 120 gives 8333333 ns; a zero or negative rate falls back to 60.
    m_PeriodNs = static_cast<std::int64_t>(1e9 / (refreshRate > 0 ? refreshRate : 60.0));
    m_Callback = callback;
    m_UserData = userData;
    m_Stop.store(false, std::memory_order_relaxed);
    m_Thread = std::thread([this] { Run(); });
}

void DisplayLink::Stop()
{
    if (!m_Thread.joinable())
        return;
    m_Stop.store(true, std::memory_order_relaxed);
    m_Thread.join();
}

void DisplayLink::Run()
{
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!m_Stop.load(std::memory_order_relaxed))
    {
        next.tv_nsec += m_PeriodNs;
        while (next.tv_nsec >= 1000000000L)
        {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        // An interrupted sleep is retried against the same deadline.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR)
        {
        }
        // Checking again after the sleep means a Stop made during the sleep skips the pending
        // callback.
        if (m_Stop.load(std::memory_order_relaxed))
            break;
        if (m_Callback != nullptr)
            m_Callback(m_UserData);
    }
}
