// The load-time methods: the stored order lists run as they are, before and after the first
// scene, with missing classes and methods skipped, thrown exceptions logged and stored
// indices checked.
#include "runtime/misc/RuntimeInitializeOnLoadManager.h"

#include "runtime/baseclasses/AwakeFromLoadQueue.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Each test method appends its own name here, so a test can compare the whole run order as one
// vector; SetUp clears it so every test starts from an empty record.
std::vector<std::string> g_Calls;

void EngineFirst(ScriptingExceptionPtr&)
{
    g_Calls.push_back("EngineFirst");
}
void EngineSecond(ScriptingExceptionPtr&)
{
    g_Calls.push_back("EngineSecond");
}
void GameBefore(ScriptingExceptionPtr&)
{
    g_Calls.push_back("GameBefore");
}
// Records its call first, then sets the out-parameter to a function-level static exception, so the
// pointer stays valid after the function returns; the first test expects the manager to log that
// exception's text and go on to the next method.
void Throws(ScriptingExceptionPtr& exception)
{
    static const ScriptingExceptionStandIn kException{"NullReferenceException: thrown at load time"};
    g_Calls.push_back("Throws");
    exception = &kException;
}
void GameAfter(ScriptingExceptionPtr&)
{
    g_Calls.push_back("GameAfter");
}

// GameInit's table has no "NoLongerThere", so stored method 5 finds no method to call.
const ScriptingMethodStandIn kEngineMethods[] = {{"EngineFirst", 0, EngineFirst}, {"EngineSecond", 0, EngineSecond}};
const ScriptingMethodStandIn kGameMethods[] = {
    {"GameBefore", 0, GameBefore}, {"Throws", 0, Throws}, {"GameAfter", 0, GameAfter}};

// The assembly, namespace and class names filled in here are the ones the manager's stored entries
// name by index; the method table is the only code that actually runs.
ScriptingClassStandIn MakeClass(const char* assembly, const char* nameSpace, const char* name,
                                const ScriptingMethodStandIn* methods, int count)
{
    ScriptingClassStandIn klass;
    klass.assemblyName = assembly;
    klass.nameSpace = nameSpace;
    klass.name = name;
    klass.methods = methods;
    klass.methodCount = count;
    return klass;
}

class RuntimeInitializeOnLoadTest : public plenxtest::SettingsTest
{
protected:
    // Both classes are registered after the base fixture starts, so any manager built during the
    // test can resolve EngineInit and GameInit; TearDown removes the registrations before the base
    // fixture shuts down.
    void SetUp() override
    {
        SettingsTest::SetUp();
        g_Calls.clear();
        RegisterScriptingClassStandIn(&m_EngineClass);
        RegisterScriptingClassStandIn(&m_GameClass);
    }
    void TearDown() override
    {
        ClearScriptingClassesStandIn();
        SettingsTest::TearDown();
    }

    // Assemblies: 0 the engine's, 1 the game's, 2 one that is not loaded. Classes: 0 the
    // engine's, 1 the game's, 2 a removed class. Methods by index:
    // 0 EngineFirst, 1 EngineSecond, 2 GameBefore, 3 Throws, 4 GameAfter, 5 a removed
    // method, 6 a method of the removed class.
    RuntimeInitializeOnLoadManager* MakeManager()
    {
        RuntimeInitializeOnLoadManager* manager = Make<RuntimeInitializeOnLoadManager>();
        // The position in each list is the index that addClass uses below: 0, 1 and 2 for the
        // assemblies, 0 and 1 for the namespaces.
        for (const char* name : {"PlenxEngine.dll", "Assembly-CSharp.dll", "Gone.dll"})
            manager->m_AssemblyNames.push_back(core::string(name));
        for (const char* name : {"PlenxEngine", ""})
            manager->m_NamespaceNames.push_back(core::string(name));
        auto addClass = [&](int assembly, int nameSpace, const char* name, bool engine)
        {
            RuntimeInitializeOnLoadManager::ClassInfo info;
            info.m_AssemblyNameIndex = assembly;
            info.m_NamespaceIndex = nameSpace;
            info.m_ClassName = core::string(name);
            info.m_IsPlenxClass = engine;
            manager->m_ClassInfos.push_back(info);
        };
        addClass(0, 0, "EngineInit", true);
        addClass(1, 1, "GameInit", false);
        // Gone.dll matches no registered class, so this class cannot be found and method 6, which
        // belongs to it, is skipped.
        addClass(2, 1, "Removed", false);
        auto addMethod = [&](int klass, const char* name)
        {
            RuntimeInitializeOnLoadManager::ClassMethodInfo info;
            info.m_ClassIndex = klass;
            info.m_MethodName = core::string(name);
            manager->m_ClassMethodInfos.push_back(info);
        };
        addMethod(0, "EngineFirst");
        addMethod(0, "EngineSecond");
        addMethod(1, "GameBefore");
        addMethod(1, "Throws");
        addMethod(1, "GameAfter");
        // The class exists but has no method of this name, which gives the skipped method 5.
        addMethod(1, "NoLongerThere");
        addMethod(2, "AnyMethod");
        return manager;
    }

    ScriptingClassStandIn m_EngineClass = MakeClass("PlenxEngine.dll", "PlenxEngine", "EngineInit", kEngineMethods, 2);
    ScriptingClassStandIn m_GameClass = MakeClass("Assembly-CSharp.dll", "", "GameInit", kGameMethods, 3);
};

TEST_F(RuntimeInitializeOnLoadTest, TheEngineListRunsBeforeTheGamesAndFailuresDoNotStopIt)
{
    RuntimeInitializeOnLoadManager* stored = MakeManager();
    // The engine list is stored as 1 then 0, so the expected EngineSecond-before-EngineFirst order
    // shows that the stored order is used, not the index order.
    stored->m_BeforePlenxMethodExecutionOrders.push_back(1);
    stored->m_BeforePlenxMethodExecutionOrders.push_back(0);
    // Traced: 6 is skipped (its class is missing), 2 runs GameBefore, 3 runs Throws and is logged,
    // 5 is skipped (its method is missing), and the repeated 2 runs GameBefore a second time.
    for (int index : {6, 2, 3, 5, 2})
        stored->m_BeforeMethodExecutionOrders.push_back(index);
    stored->m_AfterMethodExecutionOrders.push_back(4);
    RuntimeInitializeOnLoadManager* manager = Make<RuntimeInitializeOnLoadManager>();
    // The run uses a manager read from the streamed bytes, so only lists and class entries that
    // survive streaming take part; the assertions check that the three classes and the engine flag
    // came through.
    CopyStreamed(*stored, *manager);
    ASSERT_EQ(manager->m_ClassInfos.size(), 3u);
    EXPECT_TRUE(manager->m_ClassInfos[0].m_IsPlenxClass);

    // The expectation is registered before the call that produces the log.
    EXPECT_LOG(kLogTypeException, "NullReferenceException: thrown at load time");
    manager->ExecuteInitializeOnLoad(kBeforeSceneLoad);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"EngineSecond", "EngineFirst", "GameBefore", "Throws", "GameBefore"}));

    g_Calls.clear();
    // The after list holds only index 4, so a single GameAfter is expected.
    manager->ExecuteInitializeOnLoad(kAfterSceneLoad);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"GameAfter"}));

    g_Calls.clear();
    // A manager with no stored lists runs nothing in either phase and does not fail.
    RuntimeInitializeOnLoadManager* empty = Make<RuntimeInitializeOnLoadManager>();
    empty->ExecuteInitializeOnLoad(kBeforeSceneLoad);
    empty->ExecuteInitializeOnLoad(kAfterSceneLoad);
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(RuntimeInitializeOnLoadTest, IndicesOutsideTheirArraysAreSkippedWithAnError)
{
    RuntimeInitializeOnLoadManager* manager = MakeManager();
    RuntimeInitializeOnLoadManager::ClassMethodInfo badClass;
    badClass.m_ClassIndex = 99;
    badClass.m_MethodName = core::string("Lost");
    // Nine entries in all: seven from MakeManager plus this one and the one pushed at index 8,
    // which is the count the error message reports.
    manager->m_ClassMethodInfos.push_back(badClass); // 7
    RuntimeInitializeOnLoadManager::ClassInfo badAssembly;
    badAssembly.m_AssemblyNameIndex = -1;
    badAssembly.m_ClassName = core::string("Nowhere");
    manager->m_ClassInfos.push_back(badAssembly); // 3
    RuntimeInitializeOnLoadManager::ClassMethodInfo inBadClass;
    inBadClass.m_ClassIndex = 3;
    inBadClass.m_MethodName = core::string("Lost");
    manager->m_ClassMethodInfos.push_back(inBadClass); // 8
    // Traced: 100 and -1 fall outside the nine methods; 7 names class 99, past the four classes; 8
    // names class 3, whose assembly index is -1; only 0 runs, giving EngineFirst.
    for (int index : {100, -1, 7, 8, 0})
        manager->m_AfterPlenxMethodExecutionOrders.push_back(index);

    EXPECT_LOG(kLogTypeError, "Load-time method 100 does not exist; the list names 9 methods.");
    EXPECT_LOG(kLogTypeError, "Load-time method -1 does not exist");
    EXPECT_LOG(kLogTypeError, "The load-time method Lost names class 99, which does not exist.");
    EXPECT_LOG(kLogTypeError, "The class Nowhere of load-time methods names an assembly or namespace");
    manager->ExecuteInitializeOnLoad(kAfterSceneLoad);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"EngineFirst"}));
}

// The scene manager's loading mode of the player's first scene, as the scene callbacks pass it.
constexpr int kLoadFirstSceneMode = 2;

TEST_F(RuntimeInitializeOnLoadTest, OnlyThePlayersFirstSceneRunsTheBeforeListFromTheSceneLoad)
{
    RuntimeInitializeOnLoadManager* manager = MakeManager();
    manager->m_BeforeMethodExecutionOrders.push_back(2);
    // The scene callback reaches the manager through the manager context, so the manager must be
    // set there before the list is invoked.
    SetManagerPtrInContext(ManagerContext::kRuntimeInitializeOnLoadManager, manager);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    auto& list = GlobalCallbacks::Get().sceneLoadedBeforeAwake;
    ASSERT_TRUE(list.IsRegistered(RuntimeInitializeOnSceneLoadedBeforeAwake)) << "registered by the class";
    // Each of these modes runs nothing, which the empty record after the loop confirms.
    for (int mode : {0, 1, 3, 5})
        list.Invoke(7, queue, mode);
    EXPECT_TRUE(g_Calls.empty());
    list.Invoke(7, queue, kLoadFirstSceneMode);
    // Mode 4 also runs the before list, so GameBefore appears twice.
    list.Invoke(7, queue, 4);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"GameBefore", "GameBefore"}));

    // CleanupClass unregisters the callback. Re-registering it afterwards leaves the callback
    // registered again, as the class's own initialization left it.
    RuntimeInitializeOnLoadManager::CleanupClass();
    EXPECT_FALSE(list.IsRegistered(RuntimeInitializeOnSceneLoadedBeforeAwake));
    RuntimeInitializeOnLoadManager::InitializeClass(); // the fixture's clean-up removes it again
}
} // namespace
