/*
 * Keeps the registry's maps in step with bundle registration and unloading. It answers scene
 * lookups by full path or by bare scene name, and it builds preload lists. A preload list starts
 * from a set of instance IDs and walks each ID's preload data through its bundle and that bundle's
 * dependencies, using an explicit stack. It then orders the result through the persistent
 * manager's type and identifier lookup. A static object in this file registers, during static
 * initialisation, the callback through which the unused-asset collection asks for what finished
 * asset loads hold.
 */
#include "runtime/assetbundles/AssetBundleManager.h"

#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleLoadAssetOperation.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/gamecode/GarbageCollectSharedAssets.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/StringUtilities.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"

#include <algorithm>
#include <set>

namespace
{
// Scoped read lock that is taken only when the caller passes held as false. This lets
// CollectPreloadData serve both outside callers and the recursive walk, which already holds the
// lock, without locking twice.
class ReadLockIfNeeded
{
public:
    ReadLockIfNeeded(ReadWriteLock& lock, bool held) : m_Lock(held ? nullptr : &lock)
    {
        if (m_Lock != nullptr)
            m_Lock->ReadLock();
    }
    ~ReadLockIfNeeded()
    {
        if (m_Lock != nullptr)
            m_Lock->ReadUnlock();
    }

private:
    ReadWriteLock* m_Lock;
};

// An ID that already resolves to a live object needs no preload expansion. InsertIDsToSearchList
// still counts it as visited, so it stays in the result.
bool IsLoadedObject(int instanceID)
{
    return Object::IDToPointerThreadSafe(instanceID) != nullptr;
}

bool HasCaseInsensitivePrefix(const core::string& text, const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    return text.size() >= length && StrNICmp(text.c_str(), prefix, length) == 0;
}

// The length guard keeps the pointer arithmetic inside the string. For example, "Assets/A.PLENX"
// ends with ".plenx" because only the last six characters are compared, ignoring case.
bool HasCaseInsensitiveSuffix(const core::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && StrICmp(text.c_str() + text.size() - length, suffix) == 0;
}

// A name that would leave the archive's root once joined into an "archive:/" path.
bool EscapesArchive(const core::string& name)
{
    // Any occurrence of ".." counts, so a name such as "a..b" is rejected as well.
    return name.find("..") != core::string::npos;
}

// What finished asset loads hold stays through the collection of unused assets.
void CollectLoadedAssetRoots(dynamic_array<int>& instanceIDs)
{
    GetAssetBundleManager().CollectPreloadObjectsFromAssetBundleLoadAssetOperations(instanceIDs);
}

// Its constructor runs during static initialisation of this translation unit and installs
// CollectLoadedAssetRoots as the loaded-asset-roots function.
struct LoadedAssetRootsInstaller
{
    LoadedAssetRootsInstaller() { SetLoadedAssetRootsFunction(&CollectLoadedAssetRoots); }
};
LoadedAssetRootsInstaller s_LoadedAssetRootsInstaller;
} // namespace

// Scripts come first (rank -1 before 0), then entries are ordered by serialized file index, then
// by local identifier. For example, rank 0, file 2, id 9 sorts before rank 0, file 3, id 1.
bool AssetBundleManager::SortPreloadDataByIdentifier::operator()(const PreloadData& a, const PreloadData& b) const
{
    if (a.scriptRank != b.scriptRank)
        return a.scriptRank < b.scriptRank;
    if (a.identifier.serializedFileIndex != b.identifier.serializedFileIndex)
        return a.identifier.serializedFileIndex < b.identifier.serializedFileIndex;
    return a.identifier.localIdentifierInFile < b.identifier.localIdentifierInFile;
}

AssetBundleManager::AssetBundleManager()
    : m_Operations(kMemManager), m_ScenePaths(kMemManager), m_SceneNames(kMemManager)
{
}

AssetBundleManager::~AssetBundleManager() = default;

void GetAllScenePathsFromAssetBundle(const AssetBundle& bundle, std::vector<core::string>& out)
{
    if (!bundle.m_IsStreamedSceneAssetBundle)
        return;
    for (const auto& entry : bundle.m_Container)
        out.push_back(entry.first);
}

// The scene list is read from the bundle before the write lock is taken. Scene bundles get no
// entry in the name map. Ordinary bundles overwrite any entry under the same name. For scenes, the
// first bundle to register a path keeps it, and a later bundle with the same path only causes a
// warning. The bare scene name is inserted only when the path itself was new.
void AssetBundleManager::RegisterAssetBundle(AssetBundle* bundle)
{
    if (bundle == nullptr)
        return;
    std::vector<core::string> scenes;
    GetAllScenePathsFromAssetBundle(*bundle, scenes);
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    if (!bundle->m_IsStreamedSceneAssetBundle)
        m_AssetBundles[core::string(bundle->m_AssetBundleName.c_str())] = bundle;
    for (const core::string& path : scenes)
    {
        auto inserted = m_ScenePaths.insert(path, bundle);
        if (inserted.second)
            m_SceneNames.insert(DeletePathNameExtension(GetLastPathNameComponent(path)), bundle);
        else if (inserted.first->second != bundle)
            WarningString(
                Format("Scene '%s' from AssetBundle '%s' is already registered with another AssetBundle '%s'.",
                       path.c_str(), bundle->GetName(), inserted.first->second->GetName()));
    }
}

void AssetBundleManager::UnloadAssetBundle(AssetBundle* bundle)
{
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    UnloadAssetBundleLocked(bundle);
}

// A null bundle is ignored. Each map entry is erased only when it still points at this bundle, so
// unloading a bundle whose name or scene path was taken by another bundle leaves the other
// bundle's entries intact. Scene names are keyed by the file name without its extension, as during
// registration.
void AssetBundleManager::UnloadAssetBundleLocked(AssetBundle* bundle)
{
    if (bundle == nullptr)
        return;
    std::vector<core::string> scenes;
    GetAllScenePathsFromAssetBundle(*bundle, scenes);
    if (!bundle->m_IsStreamedSceneAssetBundle)
    {
        auto found = m_AssetBundles.find(core::string(bundle->m_AssetBundleName.c_str()));
        if (found != m_AssetBundles.end() && found->second == bundle)
            m_AssetBundles.erase(found);
    }
    for (const core::string& path : scenes)
    {
        auto found = m_ScenePaths.find(path);
        if (found != m_ScenePaths.end() && found->second == bundle)
            m_ScenePaths.erase(found);
        auto name = m_SceneNames.find(DeletePathNameExtension(GetLastPathNameComponent(path)));
        if (name != m_SceneNames.end() && name->second == bundle)
            m_SceneNames.erase(name);
    }
}

void AssetBundleManager::GetAllLoadedAssetBundles(AssetBundleMap& out)
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    out = m_AssetBundles;
}

std::size_t AssetBundleManager::GetLoadedAssetBundleCount()
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    return m_AssetBundles.size();
}

// The map serves as a set keyed by the operation pointer; adding the same operation twice keeps
// one entry, and the stored value is never read.
void AssetBundleManager::AddAssetBundleLoadAssetOperation(AssetBundleLoadAssetOperation* operation)
{
    if (operation == nullptr)
        return;
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    m_Operations.insert(operation, true);
}

void AssetBundleManager::RemoveAssetBundleLoadAssetOperation(AssetBundleLoadAssetOperation* operation)
{
    if (operation == nullptr)
        return;
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    m_Operations.erase(operation);
}

// Only operations that report IsDone contribute, using both of their preload lists. The std::set
// removes duplicates and sorts the IDs. The IDs are appended to whatever out already holds, after
// the lock is released.
void AssetBundleManager::CollectPreloadObjectsFromAssetBundleLoadAssetOperations(dynamic_array<int>& out)
{
    if (m_Operations.empty())
        return;
    std::set<int> ids;
    {
        ReadWriteLock::AutoReadLock lock(m_Lock);
        for (const auto& entry : m_Operations)
        {
            if (!entry.first->IsDone())
                continue;
            ids.insert(entry.first->GetPreloadList().begin(), entry.first->GetPreloadList().end());
            ids.insert(entry.first->GetLoadedAssetPreloadList().begin(),
                       entry.first->GetLoadedAssetPreloadList().end());
        }
    }
    out.reserve(out.size() + ids.size());
    for (int id : ids)
        out.push_back(id);
}

// A name containing '/' is treated as a path. Unless it already has the form "Assets/...plenx", it
// goes through the build settings conversion first. Otherwise the exact name string is looked up
// in the name map. The owning bundle's container is then scanned for the first key whose file name
// without extension matches case-insensitively. If none matches, bundle is set but scenePath is
// left untouched.
void AssetBundleManager::GetAssetBundleAndScenePathBySceneName(const core::string& sceneName, AssetBundle*& bundle,
                                                               core::string& scenePath)
{
    if (sceneName.find('/') != core::string::npos)
    {
        core::string path = sceneName;
        if (!(sceneName.size() > 6 && HasCaseInsensitivePrefix(sceneName, "Assets/") &&
              HasCaseInsensitiveSuffix(sceneName, ".plenx")))
            path = BuildSettings::ConvertDisplayScenePathToScenePath(sceneName);
        auto found = m_ScenePaths.find(path);
        if (found != m_ScenePaths.end())
        {
            scenePath = found->first;
            bundle = found->second;
        }
        return;
    }
    auto found = m_SceneNames.find(sceneName);
    if (found == m_SceneNames.end())
        return;
    bundle = found->second;
    for (const auto& entry : bundle->m_Container)
    {
        const core::string name = DeletePathNameExtension(GetLastPathNameComponent(entry.first));
        if (name.size() == sceneName.size() && StrICmp(name, sceneName) == 0)
        {
            scenePath = entry.first;
            return;
        }
    }
}

// This needs a bundle whose archive directory is known and non-empty. With a scene hash, the
// shared-assets base is the mount prefix minus its last character. Without one, both names become
// "BuildPlayer-" plus the scene's file name without extension. For example, "Levels/One" yields
// "BuildPlayer-One" and "BuildPlayer-One.sharedAssets" under the bundle root.
bool AssetBundleManager::GetAssetBundleScenePaths(const core::string& sceneName, core::string& scenePath,
                                                  core::string& sceneFilePath, core::string& sharedAssetsPath)
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    AssetBundle* bundle = nullptr;
    GetAssetBundleAndScenePathBySceneName(sceneName, bundle, scenePath);
    if (bundle == nullptr)
        return false;
    const ArchiveStorageReader* reader = bundle->GetArchiveReader();
    if (reader == nullptr || !reader->IsDirectoryKnown() || reader->GetDirectoryInfo().nodes.empty())
        return false;
    const core::string& prefix = reader->GetMountPrefix();
    const core::string root = AppendPathName(AssetBundle::kAssetBundleRootPath, prefix);
    core::string sceneFile;
    core::string sharedBase;
    if (bundle->GetSceneHash(scenePath, sceneFile))
        sharedBase = prefix.empty() ? core::string() : core::string(prefix.c_str(), prefix.size() - 1);
    else
        sceneFile = sharedBase = "BuildPlayer-" + DeletePathNameExtension(GetLastPathNameComponent(sceneName));
    // All three parts are checked before any path is built; on rejection the output strings are
    // left unassigned.
    if (EscapesArchive(prefix) || EscapesArchive(sceneFile) || EscapesArchive(sharedBase))
    {
        ErrorString(Format("The AssetBundle '%s' names a scene file outside its archive: '%s'.",
                           bundle->m_AssetBundleName.c_str(), sceneFile.c_str()));
        return false;
    }
    sceneFilePath = AppendPathName(root, sceneFile);
    sharedAssetsPath = AppendPathNameExtension(AppendPathName(root, sharedBase), "sharedAssets");
    return true;
}

// The caller holds m_Lock. The ConstantString is copied into a core::string key for the lookup.
AssetBundle* AssetBundleManager::FindLoadedBundleLocked(const ConstantString& name) const
{
    auto found = m_AssetBundles.find(core::string(name.c_str()));
    return found != m_AssetBundles.end() ? found->second : nullptr;
}

// The given bundle is tried first, then each dependency name in list order. Names that are not
// currently loaded are skipped. The first bundle that has preload data for the ID is returned, so
// the walk continues with that bundle's own dependency list.
AssetBundle* AssetBundleManager::CollectPreloadData(int instanceID, const AssetBundle* bundle,
                                                    const std::vector<ConstantString>& dependencies,
                                                    dynamic_array<int>& out, bool lockHeld)
{
    ReadLockIfNeeded lock(m_Lock, lockHeld);
    if (bundle != nullptr && bundle->GetPreloadData(instanceID, out))
        return const_cast<AssetBundle*>(bundle);
    for (const ConstantString& name : dependencies)
    {
        AssetBundle* dependency = FindLoadedBundleLocked(name);
        if (dependency != nullptr && dependency->GetPreloadData(instanceID, out))
            return dependency;
    }
    return nullptr;
}

namespace
{
// The dependencies pointer refers either to the caller's list or to a bundle's m_Dependencies. It
// stays valid only while the lock keeps those bundles from being unloaded.
struct SearchEntry
{
    std::int32_t instanceID;
    const AssetBundle* bundle;
    const std::vector<ConstantString>* dependencies;
};

// Each ID is handled once across the whole walk. The visited set is what prevents cycles from
// looping.
void InsertIDsToSearchList(const dynamic_array<int>& ids, const AssetBundle* bundle,
                           const std::vector<ConstantString>* dependencies, std::vector<SearchEntry>& work,
                           std::set<int>& visited)
{
    for (int id : ids)
    {
        if (!visited.insert(id).second)
            continue;
        if (!IsLoadedObject(id))
            work.push_back(SearchEntry{id, bundle, dependencies});
    }
}
} // namespace

void AssetBundleManager::CollectPreloadDataRecursively(const AssetBundle* bundle,
                                                       const std::vector<ConstantString>& dependencies,
                                                       dynamic_array<int>& ids, bool lockHeld)
{
    // Without a bundle or dependencies no entry can lead anywhere: the result is the ids
    // themselves, and the walk would only take the lock once per id.
    if (bundle == nullptr && dependencies.empty())
    {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return;
    }
    // The walk keeps bundles and their dependency lists between entries, so the lock is held
    // across all of it, not taken per entry.
    ReadLockIfNeeded lock(m_Lock, lockHeld);
    // Preload graphs come from data and may be deep or cyclic: an explicit stack and a
    // visited set, never recursion.
    std::set<int> visited;
    std::vector<SearchEntry> work;
    InsertIDsToSearchList(ids, bundle, &dependencies, work, visited);
    dynamic_array<int> found(kMemTempAlloc);
    // For example, ids {5} where 5 preloads {7, 5}: 5 is already visited, so only 7 is pushed.
    // Entry 7 is then searched in the bundle that owned 5 and in that bundle's dependencies.
    while (!work.empty())
    {
        const SearchEntry entry = work.back();
        work.pop_back();
        found.clear();
        if (AssetBundle* owner =
                CollectPreloadData(entry.instanceID, entry.bundle, *entry.dependencies, found, true))
            InsertIDsToSearchList(found, owner, &owner->m_Dependencies, work, visited);
    }
    // The input is replaced by every visited ID in ascending order, including the starting IDs and
    // already-loaded objects.
    ids.clear();
    ids.reserve(visited.size());
    for (int id : visited)
        ids.push_back(id);
}

// When there are no IDs, or the bundle uses an explicit data layout, ids is returned unchanged and
// unsorted.
void AssetBundleManager::CollectPreloadDataDependencies(const AssetBundle* bundle,
                                                        const std::vector<ConstantString>& dependencies,
                                                        dynamic_array<int>& ids, bool scriptsOnly, bool lockHeld)
{
    if (ids.empty() || (bundle != nullptr && bundle->m_ExplicitDataLayout))
        return;
    CollectPreloadDataRecursively(bundle, dependencies, ids, lockHeld);
    SortPreloadObjects(ids, scriptsOnly);
}

// Takes the read lock itself and passes lockHeld as true further down. An unloaded bundle produces
// a warning. An object that is not an AssetBundle returns silently with ids unchanged.
void AssetBundleManager::CollectPreloadDataDependencies(const PPtr<AssetBundle>& bundlePtr, dynamic_array<int>& ids,
                                                        bool scriptsOnly)
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    Object* object = Object::IDToPointerThreadSafe(bundlePtr.GetInstanceID());
    if (object == nullptr)
    {
        WarningString("Asset bundle was already unloaded.");
        return;
    }
    const AssetBundle* bundle = dynamic_cast<const AssetBundle*>(object);
    if (bundle == nullptr || ids.empty() || bundle->m_ExplicitDataLayout)
        return;
    CollectPreloadDataRecursively(bundle, bundle->m_Dependencies, ids, true);
    SortPreloadObjects(ids, scriptsOnly);
}

// types and identifiers run parallel to ids. Positions beyond their length count as non-script
// with a default identifier. Records are appended to out; with scriptsOnly set, non-scripts are
// dropped.
void AssetBundleManager::PopulatePreloadData(const dynamic_array<int>& ids, dynamic_array<PreloadData>& out,
                                             bool scriptsOnly)
{
    dynamic_array<const Plenx::Type*> types(kMemTempAlloc);
    dynamic_array<SerializedObjectIdentifier> identifiers(kMemTempAlloc);
    GetPersistentManager().GetSerializedTypesAndIdentifiers(ids, types, identifiers);
    // The script asset's class lies above the bundles: found by name.
    static const TypeByName s_ScriptType("MonoScript");
    out.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const bool script = i < types.size() && s_ScriptType.IsExactly(types[i]);
        if (scriptsOnly && !script)
            continue;
        PreloadData record;
        record.instanceID = ids[i];
        record.identifier = i < identifiers.size() ? identifiers[i] : SerializedObjectIdentifier();
        record.scriptRank = script ? -1 : 0;
        out.push_back(record);
    }
}

// ids is overwritten in sorted record order. With scriptsOnly set it shrinks to the script IDs
// only. resize_uninitialized is enough because every slot is assigned right after.
void AssetBundleManager::SortPreloadObjects(dynamic_array<int>& ids, bool scriptsOnly)
{
    if (ids.empty())
        return;
    dynamic_array<PreloadData> records(kMemTempAlloc);
    PopulatePreloadData(ids, records, scriptsOnly);
    std::sort(records.begin(), records.end(), SortPreloadDataByIdentifier());
    ids.resize_uninitialized(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        ids[i] = records[i].instanceID;
}

// The function-local static is built on first use, with initialisation made thread-safe by the
// language. The loaded-asset-roots callback also reaches the manager through here.
AssetBundleManager& GetAssetBundleManager()
{
    static AssetBundleManager s_Manager;
    return s_Manager;
}
