#pragma once
// A reader-writer lock whose uncontended paths are one compare-and-swap on one state word
// and no system call. Any number of readers hold it together; a writer holds it alone.
// A writer that holds or waits for the lock keeps new readers out; the last leaving reader
// hands the lock to one writer; a leaving writer admits every waiting reader at once,
// before the next writer.
//
// State word: bits 0-20 count the active readers, bits 21-41 the waiting readers and bits
// 42-63 the writers (the one holding the lock plus those waiting for it). Readers and
// writers block only on their own semaphore, and only when the state word says so.

#include "runtime/threads/Semaphore.h"

#include <atomic>
#include <cstdint>

class ReadWriteLock
{
public:
    ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

    // The fields of the state word, for diagnostics and tests.
    int GetActiveReaders() const { return static_cast<int>(m_State.load() & kFieldMask); }
    int GetWaitingReaders() const { return static_cast<int>((m_State.load() >> kWaitingShift) & kFieldMask); }
    int GetWriters() const { return static_cast<int>(static_cast<std::uint64_t>(m_State.load()) >> kWriterShift); }

    // Scoped forms.
    class AutoReadLock
    {
    public:
        explicit AutoReadLock(ReadWriteLock& lock) : m_Lock(lock) { m_Lock.ReadLock(); }
        ~AutoReadLock() { m_Lock.ReadUnlock(); }
        AutoReadLock(const AutoReadLock&) = delete;
        AutoReadLock& operator=(const AutoReadLock&) = delete;

    private:
        ReadWriteLock& m_Lock;
    };
    class AutoWriteLock
    {
    public:
        explicit AutoWriteLock(ReadWriteLock& lock) : m_Lock(lock) { m_Lock.WriteLock(); }
        ~AutoWriteLock() { m_Lock.WriteUnlock(); }
        AutoWriteLock(const AutoWriteLock&) = delete;
        AutoWriteLock& operator=(const AutoWriteLock&) = delete;

    private:
        ReadWriteLock& m_Lock;
    };

private:
    static constexpr int kWaitingShift = 21;
    static constexpr int kWriterShift = 42;
    static constexpr std::int64_t kFieldMask = (std::int64_t(1) << 21) - 1;
    static constexpr std::int64_t kOneReader = 1;
    static constexpr std::int64_t kOneWaitingReader = std::int64_t(1) << kWaitingShift;
    static constexpr std::int64_t kOneWriter = std::int64_t(1) << kWriterShift;

    static std::int64_t ActiveReaders(std::int64_t state) { return state & kFieldMask; }
    static std::int64_t WaitingReaders(std::int64_t state) { return (state >> kWaitingShift) & kFieldMask; }
    static std::int64_t Writers(std::int64_t state)
    {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(state) >> kWriterShift);
    }

    std::atomic<std::int64_t> m_State{0};
    Semaphore m_ReaderSemaphore;
    Semaphore m_WriterSemaphore;
};
