#pragma once
// The asset-bundle module's entry points for the module registry. The bundle manager's
// singleton is made and freed by the ordered start-up callbacks, so initialising and
// cleaning up the module have nothing to do. The module's registration, which joins them to
// its script bindings, is the bindings' (artifacts/generated/AssetBundleModuleRegistration.h).

void InitializeModule_AssetBundle();
void CleanupModule_AssetBundle();
