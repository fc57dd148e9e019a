#include "artifacts/generated/AssetBundleBindingsStandIn.h"

// No managed runtime binds internal calls yet.
void RegisterModuleICalls_AssetBundle() {}
