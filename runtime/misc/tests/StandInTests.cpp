#include "runtime/misc/PlayerLifecycleStandIn.h"
#include "runtime/misc/PlayerShellStandIn.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::vector<int> g_Calls;
void First(int value)
{
    g_Calls.push_back(value * 10 + 1);
}
void Second(int value)
{
    g_Calls.push_back(value * 10 + 2);
}
void WithData(void* userData, int value)
{
    g_Calls.push_back(value * 10 + *static_cast<int*>(userData));
}

typedef CallbackArrayBase<void (*)(int), void (*)(void*, int)> IntCallbacks;

TEST(CallbackArray, CallsInRegistrationOrderAndRemovesTheFirstMatch)
{
    g_Calls.clear();
    IntCallbacks list;
    int three = 3, four = 4;
    list.Register(First);
    list.Register(WithData, &three);
    list.Register(Second);
    list.Register(First);
    list.Register(WithData, &four);

    list.Unregister(First);           // only the first of the two
    list.Unregister(WithData, &four); // by function and user data
    list.Unregister(WithData, &four); // gone already: nothing happens
    list.Unregister(Second);
    list.Invoke(7);
    EXPECT_EQ(g_Calls, (std::vector<int>{73, 71}));
    EXPECT_EQ(list.GetNumRegistered(), 2u);
}

TEST(CallbackArray, The66thRegistrationIsRefused)
{
    g_Calls.clear();
    IntCallbacks list;
    for (unsigned i = 0; i < kMaxCallback; ++i)
        ASSERT_TRUE(list.Register(First));
    EXPECT_LOG(kLogTypeError, "Callback registration failed. Increase kMaxCallback.");
    EXPECT_FALSE(list.Register(Second));
    EXPECT_EQ(list.GetNumRegistered(), kMaxCallback);
    list.Invoke(0);
    EXPECT_EQ(g_Calls, std::vector<int>(kMaxCallback, 1));
}

void NoOp()
{
}

TEST(ModuleManager, AFullListRefusesOnlyThatRegistration)
{
    ModuleManager& manager = ModuleManager::Get();
    EXPECT_EQ(&manager, &ModuleManager::Get());
    const unsigned before = manager.m_InitializeCallbacks.GetNumRegistered();
    for (unsigned i = before; i < kMaxCallback; ++i)
        manager.RegisterModule(NoOp, NoOp, NoOp);
    EXPECT_LOG(kLogTypeError, "Callback registration failed. Increase kMaxCallback.");
    EXPECT_LOG(kLogTypeError, "Callback registration failed. Increase kMaxCallback.");
    EXPECT_LOG(kLogTypeError, "Callback registration failed. Increase kMaxCallback.");
    manager.RegisterModule(NoOp, NoOp, NoOp);
    EXPECT_EQ(manager.m_InitializeCallbacks.GetNumRegistered(), kMaxCallback);
    EXPECT_EQ(manager.m_CleanupCallbacks.GetNumRegistered(), kMaxCallback);
}

int g_Starts = 0;
int g_Stops = 0;
int g_CleanWrites = 0;
bool CountCleanWrites(LogType, const char*, va_list)
{
    ++g_CleanWrites;
    return true;
}

TEST(RuntimeStandIn, StartsAndStopsOnceAndReleasesTheLogHandlers)
{
    g_Starts = g_Stops = g_CleanWrites = 0;
    RegisterRuntimeInitializeAndCleanup entry([](void*) { ++g_Starts; }, [](void*) { ++g_Stops; });
    {
        plenxtest::ScopedRuntime runtime;
        RuntimeInitialize();
        EXPECT_TRUE(IsRuntimeInitialized());
        EXPECT_EQ(g_Starts, 1);
        AddCleanLogEntryHandler(CountCleanWrites);
        LogString("cleaned once");
        EXPECT_EQ(g_CleanWrites, 1);
    }
    EXPECT_FALSE(IsRuntimeInitialized());
    EXPECT_EQ(g_Stops, 1);
    RuntimeCleanup();
    EXPECT_EQ(g_Stops, 1);
    LogString("no handler any more");
    EXPECT_EQ(g_CleanWrites, 1);
}

TEST(PlayerShellStandIn, ProcessorCountIsTheMachines)
{
    EXPECT_EQ(systeminfo::GetProcessorCount(), static_cast<int>(std::thread::hardware_concurrency()));
}

// The desktop opener is a script on PATH that records its arguments, one per line.
TEST(PlayerShellStandIn, OpenWithDefaultAppPassesThePathAsOneArgumentWithoutAShell)
{
    char pattern[] = "/tmp/plenx-open-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path record = dir / "args.txt";
    const fs::path opener = dir / "xdg-open";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir / "partial").string()
               << "\"\nmv \"" << (dir / "partial").string() << "\" \"" << record.string() << "\"\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    const fs::path target = dir / "a file; touch injected $(touch injected2).log";
    std::ofstream(target) << "x";
    const fs::path link = dir / "link.log";
    fs::create_symlink(target, link);

    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
    OpenWithDefaultApp(link.c_str());
    setenv("PATH", savedPath.c_str(), 1);

    for (int i = 0; i < 400 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), target.string() + "\n"); // the link resolved, one argument
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_FALSE(fs::exists("injected2"));
    EXPECT_FALSE(fs::exists(dir / "injected"));
    fs::remove_all(dir);
}
} // namespace
