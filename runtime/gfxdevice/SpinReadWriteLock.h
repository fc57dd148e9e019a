#pragma once
// The reader-writer lock of the shader vocabulary's process-wide tables (property names,
// keywords, tags). Critical sections are one tree search or one insertion, so waiting is a
// spin: one 64-bit word that is 0 when free, counts the readers inside from 1 upward, and
// holds kWriterMark while a writer is inside. Writers get no preference: a writer waits
// for the word to fall back to 0. Any thread; not recursive.

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class SpinReadWriteLock
{
public:
    static constexpr std::uint64_t kWriterMark = 0xFFFFFFF1u;

    void ReadLock()
    {
        std::uint64_t expected = 0;
        while (!m_Word.compare_exchange_weak(expected, expected + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
        {
            if (expected == kWriterMark)
            {
                Pause();
                expected = 0;
            }
        }
    }
    void ReadUnlock() { m_Word.fetch_sub(1, std::memory_order_release); }

    void WriteLock()
    {
        std::uint64_t expected = 0;
        while (!m_Word.compare_exchange_weak(expected, kWriterMark, std::memory_order_acquire,
                                             std::memory_order_relaxed))
        {
            Pause();
            expected = 0;
        }
    }
    void WriteUnlock() { m_Word.store(0, std::memory_order_release); }

    // The word as it is now (tests).
    std::uint64_t GetWord() const { return m_Word.load(std::memory_order_relaxed); }

    class AutoReadLock
    {
    public:
        explicit AutoReadLock(SpinReadWriteLock& lock) : m_Lock(lock) { m_Lock.ReadLock(); }
        ~AutoReadLock() { m_Lock.ReadUnlock(); }
        AutoReadLock(const AutoReadLock&) = delete;
        AutoReadLock& operator=(const AutoReadLock&) = delete;

    private:
        SpinReadWriteLock& m_Lock;
    };
    class AutoWriteLock
    {
    public:
        explicit AutoWriteLock(SpinReadWriteLock& lock) : m_Lock(lock) { m_Lock.WriteLock(); }
        ~AutoWriteLock() { m_Lock.WriteUnlock(); }
        AutoWriteLock(const AutoWriteLock&) = delete;
        AutoWriteLock& operator=(const AutoWriteLock&) = delete;

    private:
        SpinReadWriteLock& m_Lock;
    };

private:
    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#elif defined(__aarch64__)
        __asm__ __volatile__("yield");
#endif
    }

    std::atomic<std::uint64_t> m_Word{0};
};
