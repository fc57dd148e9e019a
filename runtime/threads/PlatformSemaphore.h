#pragma once
// A counting semaphore over a POSIX unnamed semaphore, created with count 0.

#include <semaphore.h>

class PlatformSemaphore
{
public:
    PlatformSemaphore() = default;
    PlatformSemaphore(const PlatformSemaphore&) = delete;
    PlatformSemaphore& operator=(const PlatformSemaphore&) = delete;

    void Create();
    // Idempotent; nothing may wait on the semaphore.
    void Destroy();
    bool IsCreated() const { return m_Created; }
    // Adds one.
    void Signal();
    // Waits without time-out until the count is above 0, then takes one.
    void WaitForSignal();
    // Replaces the semaphore by a new one with count 0; only while no thread waits on it.
    void Reset();

private:
    sem_t m_Semaphore;
    bool m_Created = false;
};
