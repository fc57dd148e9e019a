// The asset-bundle module as a statically linked module: its table entry bound by the class
// registration, and its three functions registered with the module registry.
#include "artifacts/generated/AssetBundleModuleRegistration.h"

#include "artifacts/generated/AssetBundleBindingsStandIn.h"
#include "runtime/assetbundles/AssetBundleModule.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/modules/ModuleManager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The object model started with what the engine's class registration does for the module:
// it binds the module table's entry and loads the module manager.
class AssetBundleLoadTest : public plenxtest::ObjectModelTest
{
protected:
    void RegisterClasses() override
    {
        ObjectModelTest::RegisterClasses();
        static_cast<void>(BindStaticallyLinkedModule("AssetBundle", RegisterModule_AssetBundle));
        ModuleManager::Get().Load();
    }
};

TEST_F(AssetBundleLoadTest, TheModuleIsAStaticallyLinkedModuleAndRegistersItsThreeFunctions)
{
    // Class registration bound the module to its entry and loaded the manager, whose
    // RegisterStaticallyLinkedModules registered it with the rest of the table.
    int entry = -1;
    for (int i = 0; i < kStaticallyLinkedModuleCount; ++i)
        if (std::strcmp(kStaticallyLinkedModules[i].name, "AssetBundle") == 0)
            entry = i;
    ASSERT_EQ(entry, 44);
    EXPECT_EQ(GetStaticallyLinkedModuleRegistration(entry), &RegisterModule_AssetBundle);
    ModuleManager& modules = ModuleManager::Get();
    ASSERT_TRUE(modules.IsLoaded());
    EXPECT_TRUE(modules.m_RegisterICallsCallbacks.IsRegistered(RegisterModuleICalls_AssetBundle));
    EXPECT_TRUE(modules.m_InitializeCallbacks.IsRegistered(InitializeModule_AssetBundle));
    EXPECT_TRUE(modules.m_CleanupCallbacks.IsRegistered(CleanupModule_AssetBundle));

    const unsigned before = modules.m_InitializeCallbacks.GetNumRegistered();
    RegisterModule_AssetBundle();
    EXPECT_EQ(modules.m_InitializeCallbacks.GetNumRegistered(), before + 1);
    modules.m_RegisterICallsCallbacks.Unregister(RegisterModuleICalls_AssetBundle);
    modules.m_InitializeCallbacks.Unregister(InitializeModule_AssetBundle);
    modules.m_CleanupCallbacks.Unregister(CleanupModule_AssetBundle);
}
} // namespace
