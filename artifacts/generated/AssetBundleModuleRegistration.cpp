/*
 * Hands the module registry the asset-bundle module's three callbacks: internal-call registration,
 * initialisation and clean-up.
 */
#include "artifacts/generated/AssetBundleModuleRegistration.h"

#include "artifacts/generated/AssetBundleBindingsStandIn.h"
#include "runtime/assetbundles/AssetBundleModule.h"
#include "runtime/modules/ModuleManager.h"

void RegisterModule_AssetBundle()
{
    ModuleManager::Get().RegisterModule(RegisterModuleICalls_AssetBundle, InitializeModule_AssetBundle,
                                        CleanupModule_AssetBundle);
}
