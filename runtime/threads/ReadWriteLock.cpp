#include "runtime/threads/ReadWriteLock.h"

// Every change of the state word acquires as well as releases: a thread woken through a
// semaphore then sees what every earlier holder wrote, not only what the signalling thread
// did (the last reader to leave has acquired the other readers' releases).

void ReadWriteLock::ReadLock()
{
    std::int64_t seen = m_State.load(std::memory_order_relaxed);
    std::int64_t next;
    do
    {
        next = Writers(seen) == 0 ? seen + kOneReader : seen + kOneWaitingReader;
    } while (!m_State.compare_exchange_weak(seen, next, std::memory_order_acquire, std::memory_order_relaxed));
    if (Writers(seen) != 0)
        m_ReaderSemaphore.WaitForSignal();
}

void ReadWriteLock::ReadUnlock()
{
    const std::int64_t before = m_State.fetch_sub(kOneReader, std::memory_order_acq_rel);
    if (ActiveReaders(before) == 1 && Writers(before) > 0)
        m_WriterSemaphore.Signal();
}

void ReadWriteLock::WriteLock()
{
    const std::int64_t before = m_State.fetch_add(kOneWriter, std::memory_order_acq_rel);
    if (ActiveReaders(before) > 0 || Writers(before) > 0)
        m_WriterSemaphore.WaitForSignal();
}

void ReadWriteLock::WriteUnlock()
{
    std::int64_t seen = m_State.load(std::memory_order_relaxed);
    std::int64_t next;
    do
    {
        next = seen - kOneWriter;
        const std::int64_t waiting = WaitingReaders(next);
        if (waiting > 0)
            next = next - waiting * kOneWaitingReader + waiting * kOneReader;
    } while (!m_State.compare_exchange_weak(seen, next, std::memory_order_acq_rel, std::memory_order_relaxed));

    const std::int64_t admitted = ActiveReaders(next);
    if (admitted > 0)
    {
        for (std::int64_t i = 0; i < admitted; ++i)
            m_ReaderSemaphore.Signal();
    }
    else if (Writers(next) > 0)
        m_WriterSemaphore.Signal();
}
