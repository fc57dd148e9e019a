#pragma once
// The classes of the libraries up to scene loading, for tests that load scenes and bundles:
// input and time's (runtime/input/tests/InputClassesForTests.h) with the preload data, the
// asset bundle and its manifest.

#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleManifest.h"
#include "runtime/input/tests/InputClassesForTests.h"
#include "runtime/preloadmanager/PreloadData.h"

namespace plenxtest
{
inline void RegisterSceneLoadingClassesForTests()
{
    RegisterInputClassesForTests();
    RegisterClass<PreloadData>();
    RegisterClass<AssetBundle>();
    RegisterClass<AssetBundleManifest>();
}
} // namespace plenxtest
