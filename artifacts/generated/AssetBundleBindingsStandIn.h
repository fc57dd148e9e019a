#pragma once
// Stands in for the asset-bundle module's script bindings until the binding layer is
// built: the internal-call registration the module registry calls.

void RegisterModuleICalls_AssetBundle();
