#pragma once
// The engine's mutex: recursive, so the owning thread may lock it again and must unlock
// it as often. Forwards to PlatformMutex, which holds the POSIX mutex.

#include "runtime/threads/PlatformMutex.h"

class Mutex
{
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { m_Mutex.Lock(); }
    void Unlock() { m_Mutex.Unlock(); }
    // True when acquired; succeeds for the thread that already holds it.
    bool TryLock() { return m_Mutex.TryLock(); }
    // Tries to lock: false when that succeeds (the owner itself reads false).
    bool IsLocked();
    void BlockUntilUnlocked();

    // Scoped lock.
    class AutoLock
    {
    public:
        explicit AutoLock(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        Mutex& m_Mutex;
    };

private:
    PlatformMutex m_Mutex;
};
