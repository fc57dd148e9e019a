/*
 * Tests the ordered start-up and shut-down registry. Entries start in ascending order of their
 * order value and stop in descending order, and each probe callback appends a signed event to
 * g_Events. The fixture runs a full cleanup after each test, so entries registered elsewhere in
 * the executable are left stopped. Other tests cover repeated execution, registering during
 * start-up, unregistering, the registration limit, and RuntimeStatic objects that are built at
 * start-up and destroyed at cleanup.
 */
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <vector>

namespace
{
// Every start-up and shut-down of the entries below appends "+order" or "-order".
std::vector<int> g_Events;

// Passed as the user pointer so the shared callbacks can record which entry ran.
struct Probe
{
    int order;
};

// The offset of 1000 keeps every recorded order non-zero, so start and stop events differ in sign:
// order -1 records 999 on start and -999 on stop.
void Startup(void* user)
{
    g_Events.push_back(static_cast<Probe*>(user)->order + 1000);
}
void Shutdown(void* user)
{
    g_Events.push_back(-(static_cast<Probe*>(user)->order + 1000));
}

// Builds the start events expected for the given orders, kept in the order listed.
std::vector<int> Starts(std::initializer_list<int> orders)
{
    std::vector<int> v;
    for (int o : orders)
        v.push_back(o + 1000);
    return v;
}
std::vector<int> Stops(std::initializer_list<int> orders)
{
    std::vector<int> v;
    for (int o : orders)
        v.push_back(-(o + 1000));
    return v;
}

// Other units of the test executable register their own entries; each test runs a full
// start-up and shut-down so their holders are left as they were found.
class OrderedCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Events.clear(); }
    // Cleanup runs before the log is cleared, so stop events from entries still registered do not
    // show up in the next test.
    void TearDown() override
    {
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        g_Events.clear();
    }
};

TEST_F(OrderedCallbacksTest, StartsAscendingAndStopsDescending)
{
    Probe a{1}, b{-1}, c{0};
    RegisterRuntimeInitializeAndCleanup ra(Startup, Shutdown, a.order, &a);
    RegisterRuntimeInitializeAndCleanup rb(Startup, Shutdown, b.order, &b);
    RegisterRuntimeInitializeAndCleanup rc(Startup, Shutdown, c.order, &c);

    // Registered as 1, -1, 0 but started as -1, 0, 1.
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ(g_Events, Starts({-1, 0, 1}));

    g_Events.clear();
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ(g_Events, Stops({1, 0, -1}));
}

TEST_F(OrderedCallbacksTest, SecondExecutionRunsOnlyNewEntriesAndShutdownOnlyEntriesStillStop)
{
    Probe a{5}, b{3}, keyOnly{7};
    RegisterRuntimeInitializeAndCleanup ra(Startup, Shutdown, a.order, &a);
    // An entry with no start callback still has its shutdown run at cleanup.
    RegisterRuntimeInitializeAndCleanup rk(nullptr, Shutdown, keyOnly.order, &keyOnly);
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    // The second call finds no new entries and records nothing.
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ(g_Events, Starts({5}));

    // A registration after start-up (module loading) runs on the next execution alone.
    RegisterRuntimeInitializeAndCleanup rb(Startup, Shutdown, b.order, &b);
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ(g_Events, Starts({5, 3}));

    g_Events.clear();
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    // Cleanup stops every entry, including the shutdown-only one and the one added late, strictly
    // by descending order: 7, 5, 3.
    EXPECT_EQ(g_Events, Stops({7, 5, 3}));
}

Probe g_Late{-50};
std::optional<RegisterRuntimeInitializeAndCleanup> g_LateRegistration;

// Registers one more entry from inside a start callback, only the first time it runs.
void StartupThatRegisters(void* user)
{
    Startup(user);
    if (!g_LateRegistration)
        g_LateRegistration.emplace(Startup, Shutdown, g_Late.order, &g_Late);
}

TEST_F(OrderedCallbacksTest, EntryRegisteredDuringStartupRunsInTheSamePassAfterTheSortedOnes)
{
    Probe a{10}, b{20};
    RegisterRuntimeInitializeAndCleanup ra(StartupThatRegisters, Shutdown, a.order, &a);
    RegisterRuntimeInitializeAndCleanup rb(Startup, Shutdown, b.order, &b);
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    // The -50 entry runs last although its order is lowest, because it was added after this pass
    // had sorted its entries.
    EXPECT_EQ(g_Events, Starts({10, 20, -50}));

    // From the next execution on its order counts.
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    g_Events.clear();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ(g_Events, Starts({-50, 10, 20}));
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    // Destroying the registration before the test ends keeps the entry out of later tests.
    g_LateRegistration.reset();
}

TEST_F(OrderedCallbacksTest, RemovingAMiddleEntryKeepsTheOthersOrdered)
{
    Probe a{3}, b{1}, c{2}, d{0};
    RegisterRuntimeInitializeAndCleanup ra(Startup, Shutdown, a.order, &a);
    std::optional<RegisterRuntimeInitializeAndCleanup> rb;
    rb.emplace(Startup, Shutdown, b.order, &b);
    RegisterRuntimeInitializeAndCleanup rc(Startup, Shutdown, c.order, &c);
    // Register returns a token that Unregister takes, so no holder object is needed.
    const std::uint64_t token = RegisterRuntimeInitializeAndCleanup::Register(Startup, Shutdown, d.order, &d);
    // Destroying a holder removes its entry, just as Unregister does for a token.
    rb.reset();
    RegisterRuntimeInitializeAndCleanup::Unregister(token);
    RegisterRuntimeInitializeAndCleanup::Unregister(token); // unknown now: nothing happens

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    // Only c (order 2) and a (order 3) remain after b and d are removed.
    EXPECT_EQ(g_Events, Starts({2, 3}));
}

// EXPECT_EXIT runs the body in a child process and matches the message on standard error; the dup2
// inside points standard output at standard error.
TEST(OrderedCallbacksDeathTest, The701stRegistrationEndsTheProcessWith255)
{
    // Fill up to the limit from whatever the executable registered statically; the
    // message reports the count, so it also shows the 700th registration succeeded.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // the console is standard output
            for (;;)
                RegisterRuntimeInitializeAndCleanup::Register(Startup, Shutdown, 0, nullptr);
        },
        ::testing::ExitedWithCode(255), "RegisterRuntimeInitializeAndCleanup::Register has reached the limit 700 MaxLimit 700");
}

// Counts constructions and destructions and keeps the label passed to the constructor, so the test
// can tell which constructor RuntimeStatic called.
struct Counted
{
    static int s_Constructed;
    static int s_Destroyed;
    MemLabelId label{};
    Counted() { ++s_Constructed; }
    explicit Counted(MemLabelId l) : label(l) { ++s_Constructed; }
    ~Counted() { ++s_Destroyed; }
};
int Counted::s_Constructed = 0;
int Counted::s_Destroyed = 0;

// With true the object is built with the label given here; with false it is default-constructed,
// as the label checks below show.
RuntimeStatic<Counted, true> g_WithLabel(kMemUtility, 16, "An area name longer than thirty-two characters");
RuntimeStatic<Counted, false> g_Default(kMemUtility);

TEST_F(OrderedCallbacksTest, RuntimeStaticLivesFromStartupToShutdown)
{
    Counted::s_Constructed = Counted::s_Destroyed = 0;
    EXPECT_TRUE(g_WithLabel.IsNull());

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    ASSERT_FALSE(g_WithLabel.IsNull());
    ASSERT_FALSE(g_Default.IsNull());
    EXPECT_EQ(g_WithLabel->label, kMemUtility);
    EXPECT_EQ(g_Default->label, MemLabelId{});
    Counted* first = g_WithLabel.Get();
    // A second StaticInitialize on a live object keeps the same instance, so only two
    // constructions happen in all.
    decltype(g_WithLabel)::StaticInitialize(&g_WithLabel);
    EXPECT_EQ(g_WithLabel.Get(), first);
    EXPECT_EQ(Counted::s_Constructed, 2);

    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_TRUE(g_WithLabel.IsNull());
    EXPECT_TRUE(g_Default.IsNull());
    EXPECT_EQ(Counted::s_Destroyed, 2);
}
} // namespace
