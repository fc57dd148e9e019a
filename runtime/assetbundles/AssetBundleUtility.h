#pragma once
// Loading assets out of a bundle synchronously, the bundle's asset names, the compatibility
// tests that decide whether a freshly opened bundle can be used, and the rules by which a
// bundle's files are named inside the archive file system.

#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <map>
#include <vector>

// Where converted archives are written while their bundles are loaded.
inline constexpr const char* kMemoryFileSystemMountPoint = "mem:/";

// The first asset under the path of the requested type; null when none.
Object* LoadNamedObjectFromAssetBundle(AssetBundle& bundle, const core::string& path,
                                       ScriptingSystemTypeObjectPtr type);
// Every asset under the path (the whole bundle for an empty path) of the requested type.
void LoadAssetWithSubAssetFromAssetBundle(AssetBundle& bundle, const core::string& path,
                                          ScriptingSystemTypeObjectPtr type, dynamic_array<Object*>& out);
void LoadAssetsFromAssetBundle(AssetBundle& bundle, AssetBundle::range range, dynamic_array<int>* unused,
                               ScriptingSystemTypeObjectPtr type, bool singleAsset, dynamic_array<Object*>& out);
// The main asset with what it needs; null when the bundle has none or it cannot be loaded.
Object* LoadMainObjectFromAssetBundle(AssetBundle& bundle);
// Each distinct container key once, in key order; nothing for a scene bundle.
void GetAllAssetNamesFromAssetBundle(const AssetBundle& bundle, std::vector<core::string>& out);

[[nodiscard]] bool TestAssetBundleCompatibility(const AssetBundle& bundle, const core::string& bundleName,
                                                core::string& message);
[[nodiscard]] bool TestAssetBundleCompatibility(const core::string& serializedFilePath, const core::string& bundleName,
                                                core::string& message);

bool IsAssetBundleFilename(const core::string& fileName);
// The file name without extension and a "/" for bundle files; empty for anything else.
core::string GetAssetBundlePrefix(const core::string& path);
core::string GetAbsoluteAssetBundlePrefix(const core::string& path);
void UnloadAssetBundleFileStreams(const std::vector<core::string>& paths);
// The serialized files of a bundle's archive, as the persistent manager names them.
void GetAssetBundleSerializedFilePaths(const AssetBundle& bundle, std::vector<core::string>& out);
// Unregisters the bundle, closes its files' streams (taking their loaded objects down first
// with unloadAllObjects), unmounts and releases its archive, releases where it was unpacked
// and takes the bundle object down. Objects are destroyed with forgetInstanceIDs; without
// it they are only unloaded, so their IDs load them again from a bundle of the same files.
// Main thread.
void UnloadAssetBundle(AssetBundle* bundle, bool unloadAllObjects, bool forgetInstanceIDs);
// Every loaded asset bundle by name.
void GetAllAssetBundles(std::map<core::string, AssetBundle*>& bundles);
// Unloads every loaded bundle, forgetting the paths of their files.
void UnloadAllAssetBundles(bool unloadObjects);
// Unloads one bundle: with unloadObjects every object loaded from its files dies (the
// components added at run time first), otherwise those objects stay alive; its files are
// closed, their streams unloaded and its archive dropped either way, and its temporary
// storage is given back. A bundle already unloaded logs an error and changes nothing.
void UnloadAssetBundle(AssetBundle& bundle, bool unloadObjects, bool removeFromPath);
// Deletes the temporary folder of a converted archive; one under "mem:/" also gives back
// its use of the memory file system.
void ReleaseConvertedArchiveFolder(const core::string& folder);
