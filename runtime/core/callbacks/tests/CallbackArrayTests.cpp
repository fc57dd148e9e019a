/*
 * Checks the callback lists through their observable behaviour: call order, matching on removal,
 * refusal when full, changes made during a pass, concurrent use and same-thread re-entry. Every
 * int callback appends value * 10 plus its own digit to g_Calls, so one recorded number shows both
 * the pass and the callback. g_List points at the list under test, so that callbacks can change
 * the list that is running them.
 */
#include "runtime/core/callbacks/CallbackArray.h"

#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/core/callbacks/ThreadSafeCallbackArray.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
typedef CallbackArray1<int> IntCallbacks;

std::vector<int> g_Calls;
IntCallbacks* g_List = nullptr;

void First(int value)
{
    g_Calls.push_back(value * 10 + 1);
}
void Second(int value)
{
    g_Calls.push_back(value * 10 + 2);
}
void Third(int value)
{
    g_Calls.push_back(value * 10 + 3);
}
// The digit comes from the user data, so registering with &three and invoking with 7 records 73.
void WithData(void* userData, int value)
{
    g_Calls.push_back(value * 10 + *static_cast<int*>(userData));
}

class CallbackArrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        g_List = &m_List;
    }
    void TearDown() override { g_List = nullptr; }
    IntCallbacks m_List;
};

// After the removals the list holds Second, First and WithData with &four, so a pass with 5
// records 52, 51, 54. The first-registered First was removed and the later one stayed.
TEST_F(CallbackArrayTest, CallsInRegistrationOrderAndRemovesOnlyTheFirstMatch)
{
    int three = 3, four = 4;
    m_List.Register(First);
    m_List.Register(WithData, &three);
    m_List.Register(Second);
    m_List.Register(First);
    m_List.Register(WithData, &four);
    m_List.Invoke(7);
    EXPECT_EQ(g_Calls, (std::vector<int>{71, 73, 72, 71, 74})) << "a function registered twice runs twice";

    g_Calls.clear();
    m_List.Unregister(First);           // only the first of the two
    m_List.Unregister(WithData, &three); // by function and user data
    m_List.Unregister(WithData, &three); // gone already: nothing happens
    m_List.Unregister(WithData, nullptr); // other user data: nothing happens
    EXPECT_TRUE(m_List.IsRegistered(WithData, &four));
    EXPECT_FALSE(m_List.IsRegistered(WithData, &three));
    m_List.Invoke(5);
    EXPECT_EQ(g_Calls, (std::vector<int>{52, 51, 54}));
    EXPECT_EQ(m_List.GetNumRegistered(), 3u);
}

// The full form runs the plain function when it is given (11) and the user-data one when the plain
// one is null (19). Because the stored entry carries &nine, looking up First with null user data
// fails, and removing it needs &nine.
TEST_F(CallbackArrayTest, TheFullFormStoresAGivenPlainFunctionWithItsUserDataForMatching)
{
    int nine = 9;
    m_List.Register(First, WithData, &nine);
    m_List.Register(nullptr, WithData, &nine);
    m_List.Invoke(1);
    EXPECT_EQ(g_Calls, (std::vector<int>{11, 19}));
    EXPECT_FALSE(m_List.IsRegistered(First));
    m_List.Unregister(First, &nine);
    EXPECT_EQ(m_List.GetNumRegistered(), 1u);
}

// The refused registration reports through ReportCallbackRegistrationFailed, and the entries
// already registered are unaffected.
TEST_F(CallbackArrayTest, The66thRegistrationIsRefusedAndTheFullListStillRuns)
{
    for (unsigned i = 0; i < kMaxCallback; ++i)
        ASSERT_TRUE(m_List.Register(First));
    EXPECT_LOG(kLogTypeError, "Callback registration failed. Increase kMaxCallback.");
    EXPECT_FALSE(m_List.Register(Second));
    EXPECT_EQ(m_List.GetNumRegistered(), kMaxCallback);
    m_List.Invoke(0);
    EXPECT_EQ(g_Calls, std::vector<int>(kMaxCallback, 1));
}

// Callbacks that change the list they are invoked from.
void RegisterThird(int value)
{
    g_Calls.push_back(value * 10 + 4);
    g_List->Register(Third);
}
void RemoveSelf(int value)
{
    g_Calls.push_back(value * 10 + 5);
    g_List->Unregister(RemoveSelf);
}
void RemoveFirst(int value)
{
    g_Calls.push_back(value * 10 + 6);
    g_List->Unregister(First);
}
void RemoveThird(int value)
{
    g_Calls.push_back(value * 10 + 7);
    g_List->Unregister(Third);
}
void InvokeAgainOnce(int value)
{
    g_Calls.push_back(value * 10 + 8);
    // Only the pass with value 1 nests, and the nested pass uses 2, so the recursion stops after
    // one level.
    if (value == 1)
        g_List->Invoke(2);
}

// Trace of the last case. The outer pass records 18 and starts a nested pass, which records 28,
// then 25 as RemoveSelf removes itself, then 22. Back in the outer pass RemoveSelf is gone, so
// Second records 12 next. In the first case RegisterThird appends a Third that runs at once (13).
// The second pass appends one more Third, so it records 23 twice.
TEST_F(CallbackArrayTest, ChangesDuringAPassNeverSkipAnEntry)
{
    const struct
    {
        const char* name;
        std::vector<void (*)(int)> entries;
        std::vector<int> calls;
        std::vector<int> nextPass;
    } cases[] = {
        {"an appended entry runs in the same pass", {First, RegisterThird}, {11, 14, 13}, {21, 24, 23, 23}},
        {"removing the running entry", {First, RemoveSelf, Second}, {11, 15, 12}, {21, 22}},
        {"removing an entry that already ran", {First, RemoveFirst, Second}, {11, 16, 12}, {26, 22}},
        {"removing an entry still to come", {RemoveThird, First, Third, Second}, {17, 11, 12}, {27, 21, 22}},
        {"a nested pass removes the entry the outer pass runs next",
         {InvokeAgainOnce, RemoveSelf, Second},
         {18, 28, 25, 22, 12},
         {28, 22}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        IntCallbacks list;
        g_List = &list;
        for (void (*entry)(int) : c.entries)
            list.Register(entry);
        g_Calls.clear();
        list.Invoke(1);
        EXPECT_EQ(g_Calls, c.calls);
        g_Calls.clear();
        list.Invoke(2);
        EXPECT_EQ(g_Calls, c.nextPass);
    }
}

// The log list is invoked by every thread that logs while another thread changes it.
std::atomic<int> g_LogCalls{0};
void CountLog(const DebugStringToFileData&, LogType, bool)
{
    g_LogCalls.fetch_add(1, std::memory_order_relaxed);
}
void CountLogWithData(void* counter, const DebugStringToFileData&, LogType, bool)
{
    static_cast<std::atomic<int>*>(counter)->fetch_add(1, std::memory_order_relaxed);
}

// Four threads invoke the list while this thread adds and removes the user-data entry 2000 times.
// After the joins, one more pass must leave counted unchanged and leave only CountLog registered.
TEST(ThreadSafeCallbackArray, InvokesFromManyThreadsWhileAnotherChangesTheList)
{
    LogMessageCallbackArray list;
    list.Register(CountLog);
    std::atomic<int> counted{0};
    std::atomic<bool> stop{false};
    DebugStringToFileData data;
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t)
        loggers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed))
                list.Invoke(data, kLogTypeLog, false);
        });
    for (int i = 0; i < 2000; ++i)
    {
        list.Register(CountLogWithData, &counted);
        list.Unregister(CountLogWithData, &counted);
    }
    stop = true;
    for (std::thread& logger : loggers)
        logger.join();
    // After the last removal nobody runs the removed entry any more.
    const int settled = counted.load();
    list.Invoke(data, kLogTypeLog, true);
    EXPECT_EQ(counted.load(), settled);
    EXPECT_EQ(list.GetNumRegistered(), 1u);
    EXPECT_GT(g_LogCalls.load(), 0);
}

int g_Nested = 0;
LogMessageCallbackArray* g_LogList = nullptr;
// The nested call raises g_Nested to 2 and removes the entry. The outer Unregister then finds
// nothing to remove. This can only work if the same thread may take the list's lock again.
void LogAgainAndLeave(const DebugStringToFileData& data, LogType type, bool main)
{
    ++g_Nested;
    // A callback may log (invoking the list again) and remove itself on the same thread.
    if (g_Nested == 1)
        g_LogList->Invoke(data, type, main);
    g_LogList->Unregister(LogAgainAndLeave);
}

TEST(ThreadSafeCallbackArray, ACallbackMayInvokeAndChangeItsListOnTheSameThread)
{
    LogMessageCallbackArray list;
    g_LogList = &list;
    g_Nested = 0;
    list.Register(LogAgainAndLeave);
    DebugStringToFileData data;
    list.Invoke(data, kLogTypeLog, true);
    EXPECT_EQ(g_Nested, 2);
    EXPECT_EQ(list.GetNumRegistered(), 0u);
}
} // namespace
