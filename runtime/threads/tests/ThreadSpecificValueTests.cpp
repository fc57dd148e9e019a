/*
 * Tests ThreadSpecificValue for pointers, enums and ints: each thread starts from a zero value and
 * sees only what it stored itself, and the registered runtime clean-up resets the value in every
 * thread. Holder runs a thread that records its starting value, stores its own, then waits to read
 * it back. This way several threads hold values at once while the test checks the main thread's.
 */
#include "runtime/threads/ThreadSpecificValue.h"

#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
enum class Mode : std::int32_t
{
    kNone = 0,
    kDeep = -7,
};

// A thread that sets its value, then waits until told to read it back.
template <typename T>
class Holder
{
public:
    Holder(ThreadSpecificValue<T>& value, T mine)
        : m_Thread([this, &value, mine] {
            m_SeenAtStart = value.Get();
            value = mine;
            m_Set = true;
            while (!m_Read)
                std::this_thread::yield();
            m_SeenAtEnd = value;
        })
    {
        // The constructor returns only once the thread has stored its value, so the test's checks
        // overlap with the thread holding it.
        while (!m_Set)
            std::this_thread::yield();
    }
    T Finish()
    {
        m_Read = true;
        m_Thread.join();
        return m_SeenAtEnd;
    }
    T m_SeenAtStart{};

private:
    std::atomic<bool> m_Set{false};
    std::atomic<bool> m_Read{false};
    T m_SeenAtEnd{};
    // Declared last so that the flags and results the thread uses are initialized before the
    // thread starts.
    std::thread m_Thread;
};
} // namespace

TEST(ThreadSpecificValue, EachThreadHasItsOwnSlot)
{
    ThreadSpecificValue<int*> pointer;
    ThreadSpecificValue<Mode> mode;
    ThreadSpecificValue<int> depth;
    EXPECT_EQ(pointer.Get(), nullptr);
    EXPECT_EQ(mode.Get(), Mode::kNone);
    EXPECT_EQ(static_cast<int>(depth), 0);

    int mine = 1, theirs = 2;
    pointer = &mine;
    mode = Mode::kDeep;
    depth = -3;
    Holder<int*> pointerThread(pointer, &theirs);
    Holder<Mode> modeThread(mode, Mode::kNone);
    Holder<int> depthThread(depth, 12);
    EXPECT_EQ(pointerThread.m_SeenAtStart, nullptr);
    EXPECT_EQ(depthThread.m_SeenAtStart, 0);
    EXPECT_EQ(pointer.Get(), &mine);
    EXPECT_EQ(pointer.operator->(), &mine);
    EXPECT_EQ(mode.Get(), Mode::kDeep);
    EXPECT_EQ(static_cast<int>(depth), -3);
    EXPECT_EQ(pointerThread.Finish(), &theirs);
    EXPECT_EQ(modeThread.Finish(), Mode::kNone);
    EXPECT_EQ(depthThread.Finish(), 12);
}

TEST(ThreadSpecificValue, CleanupResetsEveryThreadsValue)
{
    ThreadSpecificValue<int> value;
    value = 5;
    Holder<int> other(value, 9);
    {
        // An instance destroyed before the clean-up is no longer registered.
        ThreadSpecificValue<int> gone;
        gone = 1;
    }
    // The clean-up also resets the value in the thread still waiting inside Holder, so Finish
    // reads 0.
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ(static_cast<int>(value), 0);
    EXPECT_EQ(other.Finish(), 0);
    // The instance stays usable after the clean-up.
    value = 4;
    EXPECT_EQ(static_cast<int>(value), 4);
}
