#pragma once
// The engine's counting semaphore: created with count 0, destroyed with the object. Code
// that hands a semaphore between threads allocates it with the memory label Thread.

#include "runtime/threads/PlatformSemaphore.h"

class Semaphore
{
public:
    Semaphore() { m_Semaphore.Create(); }
    ~Semaphore() { m_Semaphore.Destroy(); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds one. Any thread.
    void Signal() { m_Semaphore.Signal(); }
    // Waits until the count is above 0 and takes one.
    void WaitForSignal() { m_Semaphore.WaitForSignal(); }
    // Count back to 0; only while no thread waits.
    void Reset() { m_Semaphore.Reset(); }

private:
    PlatformSemaphore m_Semaphore;
};
