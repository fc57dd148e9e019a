/*
 * Tests the counting semaphore: each Signal lets one WaitForSignal pass, and signals given before
 * anyone waits are kept. Reset drops the signals still pending. A PlatformSemaphore can be created
 * and destroyed, and after a second Destroy it still reports itself as not created.
 */
#include "runtime/threads/Semaphore.h"

#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Semaphore, CountsSignalsAcrossThreads)
{
    Semaphore semaphore;
    semaphore.Signal();
    semaphore.Signal();
    semaphore.WaitForSignal(); // both are taken without blocking
    semaphore.WaitForSignal();

    std::atomic<int> woken{0};
    std::thread waiter([&] {
        for (int i = 0; i < 3; ++i)
        {
            semaphore.WaitForSignal();
            ++woken;
        }
    });
    // The signals may come before or after the waiter blocks; the count keeps each of them.
    for (int i = 0; i < 3; ++i)
        semaphore.Signal();
    waiter.join();
    EXPECT_EQ(woken.load(), 3);
}

TEST(Semaphore, ResetDropsPendingSignals)
{
    Semaphore semaphore;
    semaphore.Signal();
    semaphore.Reset();
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        semaphore.WaitForSignal();
        passed = true;
    });
    Thread::Sleep(0.01);
    EXPECT_FALSE(passed.load()); // the signal before the reset is gone
    semaphore.Signal();
    waiter.join();
    EXPECT_TRUE(passed.load());

    PlatformSemaphore platform;
    EXPECT_FALSE(platform.IsCreated());
    platform.Create();
    EXPECT_TRUE(platform.IsCreated());
    platform.Destroy();
    platform.Destroy();
    EXPECT_FALSE(platform.IsCreated());
}
