/*
 * Tests the module registry. A load registers each linked table entry once, in table order, into
 * all three callback lists, and binding refuses unknown names and conflicting functions. Each
 * runtime gets a fresh, unloaded manager, and a full callback list refuses a registration with a
 * logged error. The job system's module registers once per process.
 */
#include "runtime/modules/ModuleManager.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Defined in EmptyModules.cpp and declared here for the direct calls in the last test.
void RegisterModule_Jobs();

namespace
{
class ModuleManagerTest : public plenxtest::RuntimeTest
{
};

void NoOp()
{
}

// Position of a module in the table, -1 when absent.
int TablePosition(const char* name)
{
    for (int i = 0; i < kStaticallyLinkedModuleCount; ++i)
        if (std::strcmp(kStaticallyLinkedModules[i].name, name) == 0)
            return i;
    return -1;
}

TEST_F(ModuleManagerTest, LoadingRegistersEveryLinkedModuleOnceInTableOrder)
{
    ModuleManager& manager = ModuleManager::Get();
    EXPECT_EQ(&manager, &ModuleManager::Get());
    // Counts the entries that have a function, from the table or bound, which is how many callback
    // triples Load adds.
    int linked = 0;
    for (int i = 0; i < kStaticallyLinkedModuleCount; ++i)
        if (GetStaticallyLinkedModuleRegistration(i) != nullptr)
            ++linked;
    // Taken before the first Load, so the checks count only what loading adds.
    const unsigned before = manager.m_InitializeCallbacks.GetNumRegistered();
    manager.Load();
    // The second Load must add nothing, so each count grows by linked exactly once.
    manager.Load();
    EXPECT_TRUE(manager.IsLoaded());
    EXPECT_EQ(manager.m_InitializeCallbacks.GetNumRegistered(), before + linked);
    EXPECT_EQ(manager.m_RegisterICallsCallbacks.GetNumRegistered(), before + linked);
    EXPECT_EQ(manager.m_CleanupCallbacks.GetNumRegistered(), before + linked);
    // These positions are fixed, so inserting or reordering table entries changes registration
    // order and breaks these checks.
    EXPECT_EQ(TablePosition("ClusterRenderer"), 0);
    EXPECT_EQ(TablePosition("Audio"), 27);
    EXPECT_EQ(TablePosition("Jobs"), 46);
    EXPECT_EQ(TablePosition("SpriteShape"), 47);
}

TEST_F(ModuleManagerTest, BindingRefusesUnknownModulesAndEntriesLinkedElsewhere)
{
    EXPECT_LOG(kLogTypeError, "There is no statically linked module named 'Teleportation'.");
    // Teleportation is not a table name, so the scan runs to the end and logs.
    EXPECT_FALSE(BindStaticallyLinkedModule("Teleportation", NoOp));
    // The job system's entry is the table's own.
    EXPECT_LOG(kLogTypeError, "The module 'Jobs' is already linked with another registration.");
    EXPECT_FALSE(BindStaticallyLinkedModule("Jobs", NoOp));
    void (*jobs)() = GetStaticallyLinkedModuleRegistration(TablePosition("Jobs"));
    ASSERT_NE(jobs, nullptr);
    // This is the table's own function, so there is no conflict and the call returns true.
    EXPECT_TRUE(BindStaticallyLinkedModule("Jobs", jobs)) << "binding the same function again is harmless";
    EXPECT_EQ(GetStaticallyLinkedModuleRegistration(-1), nullptr);
    EXPECT_EQ(GetStaticallyLinkedModuleRegistration(kStaticallyLinkedModuleCount), nullptr);
}

int g_ManagerInits = 0;
void CountManagerInit(ModuleManager&)
{
    ++g_ManagerInits;
}

TEST(ModuleManager, EachRuntimeHasItsOwnManagerAndAFullListRefusesOnlyThatRegistration)
{
    g_ManagerInits = 0;
    {
        plenxtest::ScopedRuntime runtime;
        ModuleManager& manager = ModuleManager::Get();
        manager.AddInitCallback(CountManagerInit);
        // Loading runs the manager-init list once, after the modules registered.
        manager.Load();
        manager.Load();
        // Starts from the initialise list's count and registers until that list holds kMaxCallback
        // entries.
        for (unsigned i = manager.m_InitializeCallbacks.GetNumRegistered(); i < kMaxCallback; ++i)
            manager.RegisterModule(NoOp, NoOp, NoOp);
        // One error is expected per list, because RegisterModule registers into each of the three
        // lists separately and each refuses on its own.
        EXPECT_LOG(kLogTypeError, "Callback registration failed. Increase kMaxCallback.");
        EXPECT_LOG(kLogTypeError, "Callback registration failed. Increase kMaxCallback.");
        EXPECT_LOG(kLogTypeError, "Callback registration failed. Increase kMaxCallback.");
        manager.RegisterModule(NoOp, NoOp, NoOp);
        EXPECT_EQ(manager.m_InitializeCallbacks.GetNumRegistered(), kMaxCallback);
        EXPECT_EQ(manager.m_CleanupCallbacks.GetNumRegistered(), kMaxCallback);
        // The second Load skipped the manager-init list, so the counter saw exactly one call.
        EXPECT_EQ(g_ManagerInits, 1);
    }
    // A new runtime, after the first one's shut-down, sees an empty manager that has not loaded.
    plenxtest::ScopedRuntime runtime;
    EXPECT_EQ(ModuleManager::Get().m_InitializeCallbacks.GetNumRegistered(), 0u) << "freed at shut-down";
    EXPECT_FALSE(ModuleManager::Get().IsLoaded());
}

// The job system's module registers with the module manager once per process: checked in a
// process of its own, since an earlier test's runtime may have registered it already.
TEST(JobSystem, TheJobsModuleRegistersOncePerProcess)
{
    // The threadsafe style re-runs the test binary for the child, so the child starts with the
    // once-per-process flag of RegisterModule_Jobs still unset.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the first call added exactly one callback and the second
    // added none. std::_Exit skips static destructors and atexit handlers, and the printed counts
    // appear in the failure output.
    EXPECT_EXIT(
        {
            plenxtest::ScopedRuntime runtime;
            const unsigned before = ModuleManager::Get().m_InitializeCallbacks.GetNumRegistered();
            RegisterModule_Jobs();
            const unsigned registered = ModuleManager::Get().m_InitializeCallbacks.GetNumRegistered();
            RegisterModule_Jobs();
            const bool once = registered == before + 1 &&
                              registered == ModuleManager::Get().m_InitializeCallbacks.GetNumRegistered();
            std::fprintf(stderr, "before %u, after the first call %u\n", before, registered);
            std::_Exit(once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
