/*
 * Empty start-up and clean-up entry points for the asset-bundle module.
 */
#include "runtime/assetbundles/AssetBundleModule.h"

void InitializeModule_AssetBundle() {}

void CleanupModule_AssetBundle() {}
