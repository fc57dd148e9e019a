#pragma once
// Reloads assets after asset bundles were patched: re-awakens the objects whose runtime
// data depends on the patched files (renderers, materials, lightmap settings, GUI
// textures, particle systems, fonts) and the terrain colliders still without a shape.
// Types of modules that are not linked are skipped. The asset bundles' patch reaches it
// through its hot-reload hook (runtime/assetbundles/BundlePatchInfo.h), which the engine start
// sets. Main thread.

void AssetHotreload(bool flag);
