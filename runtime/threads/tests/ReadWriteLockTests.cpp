/*
 * Tests the reader-writer lock. A writer waits for the active readers to leave, and readers
 * arriving while a writer is queued wait behind it. When a writer leaves, waiting readers get in
 * before a writer that came later. The counters GetActiveReaders, GetWaitingReaders and GetWriters
 * let the test wait for each thread to reach its blocking point instead of guessing with sleeps.
 * The second test uses scoped locks to check that readers never see a writer's half-done update.
 */
#include "runtime/threads/ReadWriteLock.h"

#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Polls every half millisecond with no time-out, so a lock that never grants hangs the test.
template <typename Condition>
void WaitUntil(Condition condition)
{
    while (!condition())
        Thread::Sleep(0.0005);
}

// Records the order in which threads got the lock; the mutex keeps concurrent Add calls and the
// final read consistent.
class Order
{
public:
    void Add(const char* step)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Steps.push_back(step);
    }
    std::vector<std::string> Steps()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Steps;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Steps;
};
} // namespace

TEST(ReadWriteLock, WriterWaitsForReadersAndLeavingWriterAdmitsReadersFirst)
{
    ReadWriteLock lock;
    Order order;
    std::atomic<bool> firstWriterHolds{false}, releaseFirstWriter{false}, secondWriterIn{false};
    std::atomic<bool> readerSawSecondWriter{false};

    lock.ReadLock();
    lock.ReadLock(); // two active readers
    EXPECT_EQ(lock.GetActiveReaders(), 2);

    std::thread writer([&] {
        lock.WriteLock();
        order.Add("writer");
        firstWriterHolds = true;
        WaitUntil([&] { return releaseFirstWriter.load(); });
        lock.WriteUnlock();
    });
    // GetWriters already counts the writer while it is still blocked, which is how the test knows
    // the writer is queued.
    WaitUntil([&] { return lock.GetWriters() == 1; });

    std::thread reader([&] {
        lock.ReadLock();
        order.Add("reader");
        // Give a wrongly admitted second writer every chance to show.
        Thread::Sleep(0.005);
        readerSawSecondWriter = secondWriterIn.load();
        lock.ReadUnlock();
    });
    // The reader is made to wait although only readers hold the lock, because a writer is queued.
    WaitUntil([&] { return lock.GetWaitingReaders() == 1; });
    EXPECT_FALSE(firstWriterHolds.load()); // blocked behind the two readers

    lock.ReadUnlock();
    Thread::Sleep(0.002);
    EXPECT_FALSE(firstWriterHolds.load()); // one reader is still in
    lock.ReadUnlock(); // the last reader hands over to the writer
    WaitUntil([&] { return firstWriterHolds.load(); });
    EXPECT_EQ(lock.GetWaitingReaders(), 1); // the reader keeps waiting behind the writer

    std::thread secondWriter([&] {
        lock.WriteLock();
        secondWriterIn = true;
        order.Add("second writer");
        lock.WriteUnlock();
    });
    // Both writers are now counted, one holding and one waiting. The first is released only at
    // this point, so the second writer is already queued when the reader gets its turn.
    WaitUntil([&] { return lock.GetWriters() == 2; });
    releaseFirstWriter = true;

    writer.join();
    reader.join();
    secondWriter.join();
    EXPECT_FALSE(readerSawSecondWriter.load());
    // The reader ran between the two writers, ahead of the later writer.
    EXPECT_EQ(order.Steps(), (std::vector<std::string>{"writer", "reader", "second writer"}));
    EXPECT_EQ(lock.GetActiveReaders(), 0);
    EXPECT_EQ(lock.GetWaitingReaders(), 0);
    EXPECT_EQ(lock.GetWriters(), 0);
}

// Writers keep two plain counters equal under the lock; readers must never see them differ
// (and the thread sanitizer must see no race on them).
TEST(ReadWriteLock, ManyReadersAndWritersKeepTheDataConsistent)
{
    ReadWriteLock lock;
    std::uint64_t a = 0, b = 0;
    std::atomic<int> inconsistent{0};
    constexpr int kWriters = 3, kReaders = 5, kSteps = 3000;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i)
            {
                ReadWriteLock::AutoWriteLock hold(lock);
                ++a;
                ++b;
            }
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i)
            {
                ReadWriteLock::AutoReadLock hold(lock);
                if (a != b)
                    ++inconsistent;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_EQ(a, static_cast<std::uint64_t>(kWriters * kSteps));
    // Every counter is back to zero once all the scoped locks have been released.
    EXPECT_EQ(lock.GetWriters() + lock.GetActiveReaders() + lock.GetWaitingReaders(), 0);
}
