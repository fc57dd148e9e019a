#pragma once
// The asset-bundle module's registration with the module registry: its internal-call
// registration (the script bindings), its initialisation and its clean-up. The module table
// binds it to the module's entry (runtime/modules/ModuleManager.h).

void RegisterModule_AssetBundle();
