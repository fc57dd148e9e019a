#pragma once
// A display link: a thread of its own that calls its output callback once per refresh of
// the display, paced on the monotonic clock with absolute sleeps (so a late wake-up does not
// push every later refresh back). The refresh rate is the display's; 60 when it reports
// none. Start and Stop on one thread; the callback runs on the link's thread.

#include <atomic>
#include <cstdint>
#include <thread>

class DisplayLink
{
public:
    typedef void (*OutputCallback)(void* userData);

    DisplayLink() = default;
    ~DisplayLink() { Stop(); }
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Starts calling back at the refresh rate; a running link is restarted.
    void Start(double refreshRate, OutputCallback callback, void* userData);
    void Stop();
    bool IsRunning() const { return m_Thread.joinable(); }
    // The nominal refresh period in nanoseconds.
    std::int64_t GetPeriodNanoseconds() const { return m_PeriodNs; }

private:
    void Run();

    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::int64_t m_PeriodNs = 16666667;
    OutputCallback m_Callback = nullptr;
    void* m_UserData = nullptr;
};
