/*
 * Loads assets out of a bundle synchronously with their preload data, lists its asset names, tests
 * whether a bundle and its serialized files match the running build, derives the mount paths of a
 * bundle's files, and tears loaded bundles down. The load entry points go through
 * ProcessAssetBundleEntries or LoadMainObjectFromAssetBundle into LoadWithPreloadData, which loads
 * the preload list along with the requested assets. Unloading runs under the bundle manager's
 * write lock until the bundle object is destroyed, then unloads the file streams and releases the
 * archive and its storage outside that lock.
 */
#include "runtime/assetbundles/AssetBundleUtility.h"

#include "runtime/assetbundles/AssetBundleLoadAssetOperation.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/SerializedFile.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/AssetBundleFileSystem.h"
#include "runtime/virtualfilesystem/FileSystem.h"

#include <cstring>
#include <optional>
#include <set>

namespace
{
// Tested against each archive node's flags in UnloadAssetBundle to pick the serialized files; the
// other nodes only get their async uploads closed.
constexpr std::uint32_t kArchiveNodeSerializedFile = 4;

// Objects of the bundle's file die; the components a game object got at run time (not from
// any file) first, last to first, so they do not outlive their game object.
void DeleteObjectsLoadedFromPath(const core::string& path)
{
    // Instance IDs of the objects the persistent manager has loaded from this path; a set, so each
    // ID is handled once.
    std::set<int> ids;
    GetPersistentManager().GetLoadedInstanceIDsAtPath(path, ids);
    // Object creation stays locked over both passes and is unlocked only at the end.
    LockObjectCreation();
    for (int id : ids)
    {
        // Only game objects are scanned for run-time components; every other ID waits for the
        // second pass.
        auto* gameObject = dynamic_cast<GameObject*>(Object::IDToPointer(id));
        if (gameObject == nullptr)
            continue;
        // Counts down from the last index to 0, so removing the component at index never shifts
        // the ones still to be visited; with 3 components the indices run 2, 1, 0.
        for (int index = gameObject->GetComponentCount(); index-- > 0;)
        {
            Object* component = gameObject->GetComponentPtrAtIndex(index);
            // Components that came from a file are skipped here; only the run-time ones are
            // detached and deleted in this pass.
            if (component == nullptr || component->IsPersistent())
                continue;
            // Detached before deletion so the game object is not left listing a deleted component.
            gameObject->RemoveComponentAtIndex(index);
            delete_object_internal(component);
        }
    }
    // Second pass: every ID of the path, game objects included, is handed to deletion.
    for (int id : ids)
        delete_object_internal(Object::IDToPointer(id));
    UnlockObjectCreation();
}

// Loads every ID in order (dereferencing loads an object that is not alive).
void LoadAll(const dynamic_array<int>& ids)
{
    // Casting the PPtr is what triggers the load; the result is discarded.
    for (int id : ids)
        (void)static_cast<Object*>(PPtr<Object>(id));
}

// The closure of the list's scripts, then the given assets, then the whole closure in file
// order; with explicit data layout the list is loaded as stored.
void LoadWithPreloadData(AssetBundle& bundle, const dynamic_array<int>& preload,
                         const dynamic_array<PPtr<Object>>& assets)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    // With explicit data layout the script pass and the asset pass are skipped, and the list below
    // is neither expanded nor sorted.
    if (!bundle.m_ExplicitDataLayout)
    {
        // Copy of the preload list, grown by the manager into its closure over the bundle's
        // dependencies and sorted with the flag true before anything else loads.
        dynamic_array<int> scripts(preload);
        if (!scripts.empty())
        {
            manager.CollectPreloadDataRecursively(&bundle, bundle.m_Dependencies, scripts, false);
            AssetBundleManager::SortPreloadObjects(scripts, true);
            LoadAll(scripts);
        }
        // Then the requested assets themselves are loaded, after what the script pass brought in.
        for (const PPtr<Object>& asset : assets)
            (void)static_cast<Object*>(asset);
    }
    // A second copy of the original list, grown again and sorted with the flag false, so the final
    // pass covers the whole closure in that order; objects already alive are simply returned when
    // dereferenced.
    dynamic_array<int> all(preload);
    if (!bundle.m_ExplicitDataLayout && !all.empty())
    {
        manager.CollectPreloadDataRecursively(&bundle, bundle.m_Dependencies, all, false);
        AssetBundleManager::SortPreloadObjects(all, false);
    }
    // Final pass; with an empty preload list and no explicit layout only the asset pass above has
    // loaded anything.
    LoadAll(all);
}

void ProcessAssetBundleEntries(AssetBundle& bundle, AssetBundle::range range, ScriptingSystemTypeObjectPtr type,
                               dynamic_array<Object*>& out, bool singleAsset)
{
    // PreparePreloadAssets gives the preload list and the candidates for the range; loadedPreload
    // is passed along but not read afterwards.
    dynamic_array<int> preload(kMemTempAlloc);
    dynamic_array<int> loadedPreload(kMemTempAlloc);
    dynamic_array<PPtr<Object>> candidates(kMemTempAlloc);
    AssetBundleLoadAssetOperation::PreparePreloadAssets(bundle, range, type, singleAsset, preload, loadedPreload,
                                                        candidates);
    LoadWithPreloadData(bundle, preload, candidates);
    // Loading comes first; the loop then keeps, in candidate order, only objects of the requested
    // scripting class, so out may stay empty.
    ScriptingClassPtr requested = scripting_class_from_systemtypeinstance(type);
    for (const PPtr<Object>& candidate : candidates)
    {
        Object* object = candidate;
        if (IsObjectOfRequestedScriptingType(object, requested))
            out.push_back(object);
    }
}

bool StartsWithBundlePrefix(const core::string& name)
{
    // Compares each prefix against the start of the name only: "CAB-1234" and "BuildPlayer-Level1"
    // match, "MyCAB" does not.
    for (const char* prefix : {"BuildPlayer-", "CustomAssetBundle", "CAB"})
        if (name.compare(0, std::strlen(prefix), prefix) == 0)
            return true;
    return false;
}
} // namespace

// Runs the single-asset search over the entries under the path and returns the first match, or
// null when nothing matched.
Object* LoadNamedObjectFromAssetBundle(AssetBundle& bundle, const core::string& path, ScriptingSystemTypeObjectPtr type)
{
    dynamic_array<Object*> out(kMemTempAlloc);
    ProcessAssetBundleEntries(bundle, bundle.GetPathRange(path), type, out, true);
    return out.empty() ? nullptr : out[0];
}

void LoadAssetWithSubAssetFromAssetBundle(AssetBundle& bundle, const core::string& path,
                                          ScriptingSystemTypeObjectPtr type, dynamic_array<Object*>& out)
{
    // An empty path takes the whole container rather than the entries filed under an empty key.
    ProcessAssetBundleEntries(bundle, path.empty() ? bundle.GetAll() : bundle.GetPathRange(path), type, out, false);
}

// The int array argument is ignored; the range and flags go straight to ProcessAssetBundleEntries.
void LoadAssetsFromAssetBundle(AssetBundle& bundle, AssetBundle::range range, dynamic_array<int>*,
                               ScriptingSystemTypeObjectPtr type, bool singleAsset, dynamic_array<Object*>& out)
{
    ProcessAssetBundleEntries(bundle, range, type, out, singleAsset);
}

Object* LoadMainObjectFromAssetBundle(AssetBundle& bundle)
{
    // An instance ID of 0 means the bundle has no main asset.
    const int mainID = bundle.m_MainAsset.asset.GetInstanceID();
    if (mainID == 0)
        return nullptr;
    // An object already alive is returned as it is, without loading its preload list again.
    if (Object* loaded = Object::IDToPointerThreadSafe(mainID))
        return loaded;
    dynamic_array<int> preload(kMemTempAlloc);
    // Otherwise the main asset's preload list is loaded with it, and the result is the PPtr
    // dereferenced again, null if the object still cannot be loaded.
    AssetBundleLoadAssetOperation::PrepareMainAssetPreloadList(bundle, preload);
    dynamic_array<PPtr<Object>> main(kMemTempAlloc);
    main.push_back(bundle.m_MainAsset.asset);
    LoadWithPreloadData(bundle, preload, main);
    return bundle.m_MainAsset.asset;
}

void GetAllAssetNamesFromAssetBundle(const AssetBundle& bundle, std::vector<core::string>& out)
{
    // Scene bundles add nothing; out is only appended to, never cleared.
    if (bundle.m_IsStreamedSceneAssetBundle)
        return;
    // Only a key equal to the one just before it is skipped: keys a, a, b give a, b, so a key
    // appears once as long as equal keys sit next to each other.
    const core::string* previous = nullptr;
    for (const auto& entry : bundle.m_Container)
    {
        if (previous == nullptr || *previous != entry.first)
            out.push_back(entry.first);
        previous = &entry.first;
    }
}

bool TestAssetBundleCompatibility(const AssetBundle& bundle, const core::string& bundleName, core::string& message)
{
    // Cleared up front, so the message stays empty whenever the test passes.
    message.clear();
    // Any nonzero compatibility value passes; only 0 fails.
    if (bundle.m_RuntimeCompatibility != 0)
        return true;
    message = Format("The AssetBundle '%s' could not be loaded because it is not compatible with this newer version "
                     "of the Plenx runtime. Rebuild the AssetBundle to fix this error.",
                     bundleName.c_str());
    return false;
}

bool TestAssetBundleCompatibility(const core::string& serializedFilePath, const core::string& bundleName,
                                  core::string& message)
{
    PersistentManager& manager = GetPersistentManager();
    // The persistent manager stays locked over the lookup and the type walk, and is unlocked on
    // every path since nothing returns early.
    manager.Lock();
    const SerializedFile* file = manager.GetSerializedFileInternal(serializedFilePath);
    bool compatible = true;
    // A file that is not loaded, or that carries its own type trees, passes unchecked; only a file
    // without type trees must match this build's hashes exactly.
    if (file != nullptr && !file->HasTypeTrees())
    {
        // Without build settings the expected hash stays default-constructed, and each type is
        // compared against that.
        const BuildSettings* settings = GetBuildSettingsPtr();
        // The script behaviour's class lies above the bundles: found by name.
        static const TypeByName s_ScriptType("MonoBehaviour");
        for (const SerializedFile::SerializedType& type : file->GetTypes())
        {
            // Script types are matched through their script ID, every other type through its
            // class.
            const bool script = s_ScriptType.IsExactly(type.type);
            Hash128 expected;
            if (settings != nullptr)
                expected = script ? settings->GetHashOfScript(type.scriptID) : settings->GetHashOfType(type.type);
            // The first type whose hash differs sets the message for its kind and ends the walk;
            // later types are not checked.
            if (expected == type.typeHash)
                continue;
            message = Format(script ? "The AssetBundle '%s' could not be loaded because it references scripts that are "
                                      "not compatible with the currently loaded ones. Rebuild the AssetBundle to fix "
                                      "this error."
                                    : "The AssetBundle '%s' could not be loaded because it contains run-time classes "
                                      "of incompatible version. Rebuild the AssetBundle to fix this error.",
                             bundleName.c_str());
            compatible = false;
            break;
        }
    }
    manager.Unlock();
    return compatible;
}

bool IsAssetBundleFilename(const core::string& fileName)
{
    return StartsWithBundlePrefix(fileName);
}

core::string GetAssetBundlePrefix(const core::string& path)
{
    // The test looks at the start of the whole string while the prefix comes from its last
    // component: "CAB-12.resS" gives "CAB-12/", a name without a bundle prefix gives an empty
    // string.
    if (!StartsWithBundlePrefix(path))
        return core::string();
    return DeletePathNameExtension(GetLastPathNameComponent(path)) + "/";
}

core::string GetAbsoluteAssetBundlePrefix(const core::string& path)
{
    // For a name without a bundle prefix this is the root path alone.
    return AssetBundle::kAssetBundleRootPath + GetAssetBundlePrefix(path);
}

void UnloadAssetBundleFileStreams(const std::vector<core::string>& paths)
{
    for (const core::string& path : paths)
        GetPersistentManager().UnloadStream(path, true);
}

void GetAssetBundleSerializedFilePaths(const AssetBundle& bundle, std::vector<core::string>& out)
{
    // out is cleared first and stays empty when there is no reader, its directory is not yet
    // known, or it has no nodes.
    out.clear();
    const ArchiveStorageReader* reader = bundle.GetArchiveReader();
    if (reader == nullptr || !reader->IsDirectoryKnown())
        return;
    const ArchiveStorageHeader::DirectoryInfo& directory = reader->GetDirectoryInfo();
    if (directory.nodes.empty())
        return;
    // Every file is placed under the prefix from the first node's path: a first node "CAB-12"
    // gives the root plus "CAB-12/", followed by each node's own path.
    const core::string prefix = GetAbsoluteAssetBundlePrefix(directory.nodes[0].path);
    for (const ArchiveStorageHeader::Node& node : directory.nodes)
    {
        // Only nodes flagged as serialized files are listed.
        if ((node.flags & ArchiveStorageHeader::kNodeSerializedFile) != 0)
            out.push_back(AppendPathName(prefix, node.path));
    }
}

void UnloadAssetBundle(AssetBundle* bundle, bool unloadAllObjects, bool forgetInstanceIDs)
{
    // A null pointer does nothing; the last flag becomes the reference overload's removeFromPath.
    if (bundle != nullptr)
        UnloadAssetBundle(*bundle, unloadAllObjects, forgetInstanceIDs);
}

void ReleaseConvertedArchiveFolder(const core::string& folder)
{
    // An empty folder means nothing was unpacked, so nothing is deleted or unmounted.
    if (folder.empty())
        return;
    DeleteFileOrDirectoryIfExists(folder, true);
    // A folder under the memory mount point also unmounts the memory file system, after its
    // contents are deleted.
    if (folder.compare(0, std::strlen(kMemoryFileSystemMountPoint), kMemoryFileSystemMountPoint) == 0)
        GetFileSystem().UnmountMemoryFileSystem();
}

void GetAllAssetBundles(std::map<core::string, AssetBundle*>& bundles)
{
    GetAssetBundleManager().GetAllLoadedAssetBundles(bundles);
}

void UnloadAllAssetBundles(bool unloadObjects)
{
    // The bundles are copied into a local map first, since each unload removes its bundle from the
    // manager while this loop walks the copy.
    std::map<core::string, AssetBundle*> bundles;
    GetAllAssetBundles(bundles);
    // Each unload also forgets the paths of the bundle's files.
    for (const auto& entry : bundles)
        UnloadAssetBundle(*entry.second, unloadObjects, true);
}

void UnloadAssetBundle(AssetBundle& bundle, bool unloadObjects, bool removeFromPath)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    // A loading-thread reader may have found the bundle before it left the manager: the write
    // lock stays until the bundle is destroyed so no reader walks freed memory.
    std::optional<ReadWriteLock::AutoWriteLock> managerLock(std::in_place, manager.GetLock());
    // Taken out of the manager before anything else, while the write lock is held.
    manager.UnloadAssetBundleLocked(&bundle);
    ArchiveStorageReader* archive = bundle.GetArchiveReader();
    // A bundle without an archive reader was unloaded before; returning here still releases the
    // write lock as the optional leaves scope.
    if (archive == nullptr)
    {
        ErrorString("Resource file has already been unloaded.");
        return;
    }
    // The reader is detached from the bundle but kept in archive until it is unmounted and
    // released at the end.
    bundle.SetArchiveReader(nullptr);

    // Unloading the objects of the bundle's files destroys the bundle object itself, so
    // everything read from it is read before that.
    const int bundleID = bundle.GetInstanceID();
    const core::string storagePath = bundle.GetArchivePath();
    const bool storedInCache = bundle.IsStoredInCache();
    // The bundle's own path is cleared; storagePath keeps the copy used to give the storage back.
    bundle.SetArchivePath(core::string(), false);
    // The reader is mounted under the bundle prefix of its archive's name.
    const core::string prefix = core::string(AssetBundle::kAssetBundleRootPath) + archive->GetMountPrefix();

    // Serialized file paths are collected so their streams can be unloaded after the write lock is
    // released.
    dynamic_array<core::string> serializedFiles(kMemTempAlloc);
    // With the directory not known no file is visited, and only the bundle object, the archive and
    // its storage are dealt with.
    if (archive->IsDirectoryKnown())
        for (const ArchiveStorageHeader::Node& node : archive->GetDirectoryInfo().nodes)
        {
            const core::string path = AppendPathName(prefix, node.path);
            if ((node.flags & kArchiveNodeSerializedFile) != 0)
            {
                // Objects die before their path is removed, because DeleteObjectsLoadedFromPath
                // finds them by that path.
                if (unloadObjects)
                    DeleteObjectsLoadedFromPath(path);
                // Without removeFromPath the objects' IDs stay tied to the path and their file
                // IDs.
                if (removeFromPath)
                    (void)GetPersistentManager().RemoveObjectsFromPath(path);
                serializedFiles.push_back(path);
            }
            // Every node, serialized or not, has its async uploads closed when an upload manager
            // exists.
            if (IAsyncUploadManager* uploads = GetIAsyncUploadManager())
                uploads->AsyncResourceUploadCloseFile(path);
        }

    // Destroys the bundle object by the ID saved above; the bundle reference is not used after
    // this.
    DestroyWithoutLoadingButDontDestroyFromFile(bundleID, removeFromPath);
    // The write lock ends here; unloading streams, unmounting and giving back storage run outside
    // it.
    managerLock.reset();
    for (const core::string& path : serializedFiles)
        GetPersistentManager().UnloadStream(path, true);

    // The archive is unmounted before its reference is released.
    GetAssetBundleFileSystem().RemoveArchive(archive);
    archive->Release();

    // No stored path means there is no cache entry or converted folder to give back.
    if (storagePath.empty())
        return;
    // A cached bundle is reported to the caching manager when one exists; any other path is
    // treated as a converted archive folder and deleted.
    if (storedInCache)
    {
        if (CachingManager* caching = GetCachingManager())
            caching->RemoveloadedAssetBundle(storagePath);
    }
    else
        ReleaseConvertedArchiveFolder(storagePath);
}
