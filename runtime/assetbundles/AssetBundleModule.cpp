#include "runtime/assetbundles/AssetBundleModule.h"

#include "runtime/assetbundles/AssetBundleBindingsStandIn.h"
#include "runtime/modules/ModuleManager.h"

void InitializeModule_AssetBundle() {}

void CleanupModule_AssetBundle() {}

void RegisterModule_AssetBundle()
{
    ModuleManager::Get().RegisterModule(RegisterModuleICalls_AssetBundle, InitializeModule_AssetBundle,
                                        CleanupModule_AssetBundle);
}
