/*
 * Patches loaded asset bundles in place: it snapshots every object of their serialized files,
 * unloads the bundles while their objects' IDs stay tied to their files, loads the patch bundles
 * with a persistent-manager callback that hands back each old object's managed object, then
 * reloads what was alive before. BundlePatchInfo holds the snapshot, indexed by instance ID, and
 * keeps strong handles on the managed objects until it is deleted at the end of PatchAssetBundles.
 * The callback is installed only between the unload and the final reload, and the hot-reload hook
 * runs last.
 */
#include "runtime/assetbundles/BundlePatchInfo.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleLoadFromFileAsyncOperation.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/assetbundles/AssetBundleUtility.h"
#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/gamecode/ScriptBehaviourHooks.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/serialize/persistentmanager/LoadProgress.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/XXHash.h"

#include <cstring>

namespace
{
// Null until SetAssetHotreloadFunction sets it; PatchAssetBundles calls it only when set.
AssetHotreloadFunction s_AssetHotreload = nullptr;

// The script behaviour's class lies above the bundles: found by name.
const TypeByName s_ScriptType("MonoBehaviour");

// The full class name of the script behaviour's class; empty without the scripting library.
core::string ScriptFullClassName(Object& behaviour)
{
    // Without hooks the name is empty, which the callback reports as a script it could not find.
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    return hooks != nullptr ? hooks->getScriptFullClassName(static_cast<Plenx::Component&>(behaviour)) : core::string();
}

std::uint32_t HashClassName(const core::string& name)
{
    // XXH32 of the name's bytes with the class's fixed seed; entries store only this hash and
    // m_ScriptClassNames maps it back to the name.
    return XXH32(name.c_str(), name.size(), BundlePatchInfo::kScriptClassHashSeed);
}

ScriptingObjectPtr ManagedObjectOf(const Object& object)
{
    // An object with an empty scripting handle has no managed object to keep.
    const ScriptingGCHandle& handle = object.GetScriptingHandle();
    return handle.IsEmpty() ? nullptr : handle.GetDirectTarget();
}
} // namespace

// Entries are appended bundle by bundle and file by file, in the order the persistent manager
// lists file IDs; a null bundle gets only an empty internal name.
BundlePatchInfo::BundlePatchInfo(const dynamic_array<AssetBundle*>& bundles, MemLabelId label)
    : m_InstanceIDIndex(kMemHashMap), m_Entries(label), m_ScriptClassNames(label), m_InternalNames(label)
{
    PersistentManager& manager = GetPersistentManager();
    for (std::size_t b = 0; b < bundles.size(); ++b)
    {
        AssetBundle* bundle = bundles[b];
        // A name is pushed for every bundle, null included, so m_InternalNames[i] lines up with
        // bundles[i] and with the i-th patch path.
        m_InternalNames.push_back(core::string(bundle != nullptr ? bundle->GetName() : "", kMemString));
        if (bundle == nullptr)
            continue;
        std::vector<core::string> paths;
        GetAssetBundleSerializedFilePaths(*bundle, paths);
        for (const core::string& path : paths)
        {
            dynamic_array<std::int64_t> identifiers(kMemTempAlloc);
            manager.GetAllFileIDs(path, identifiers);
            for (std::int64_t identifier : identifiers)
            {
                PatchEntry entry;
                entry.bundleIndex = static_cast<std::int32_t>(b);
                entry.localIdentifier = identifier;
                // Every file ID gets an entry whether or not its object is alive; only alive
                // objects record their type, managed object and script class.
                entry.instanceID = manager.GetInstanceIDFromPathAndFileID(path, identifier);
                if (Object* object = Object::IDToPointer(entry.instanceID))
                {
                    entry.wasLoaded = true;
                    // The strong handle keeps the managed object from being collected while the
                    // unload destroys its native object.
                    if (ScriptingObjectPtr managed = ManagedObjectOf(*object))
                        entry.managedObject.AcquireStrong(managed);
                    entry.type = object->GetType();
                    // Only exact script behaviours record a class-name hash; equal names give the
                    // same hash and share one map entry.
                    if (s_ScriptType.IsExactly(entry.type))
                    {
                        const core::string name = ScriptFullClassName(*object);
                        entry.scriptClassHash = HashClassName(name);
                        m_ScriptClassNames.insert(entry.scriptClassHash, name);
                    }
                }
                // Inserted before push_back, so the index is the new entry's position: the first
                // entry maps to 0, the third to 2.
                m_InstanceIDIndex.insert(entry.instanceID, static_cast<int>(m_Entries.size()));
                m_Entries.push_back(entry);
            }
        }
    }
}

BundlePatchInfo::~BundlePatchInfo()
{
    // Gives back every strong handle taken in the constructor, so the managed objects can be
    // collected.
    for (PatchEntry& entry : m_Entries)
        entry.managedObject.ReleaseAndClear();
}

void BundlePatchInfo::GetLoadedList(dynamic_array<int>& out) const
{
    out.clear();
    for (const PatchEntry& entry : m_Entries)
    {
        // Only objects alive when the snapshot was taken are listed for reloading after the patch.
        if (entry.wasLoaded)
            out.push_back(entry.instanceID);
    }
}

void* BundlePatchInfo::GetScriptingObjectPTRCallback(void* userData, int instanceID, const Plenx::Type* type,
                                                      Object* object)
{
    // userData is the BundlePatchInfo registered together with this callback.
    BundlePatchInfo& info = *static_cast<BundlePatchInfo*>(userData);
    auto found = info.m_InstanceIDIndex.find(instanceID);
    // An ID not in the snapshot, or one whose object was not alive, gets null: no managed object
    // is offered.
    if (found == info.m_InstanceIDIndex.end())
        return nullptr;
    PatchEntry& entry = info.m_Entries[static_cast<std::size_t>(found->second)];
    if (!entry.wasLoaded)
        return nullptr;
    // bundleIndex is the position in the constructor's bundle list, which indexes m_InternalNames.
    const core::string& internalName = info.m_InternalNames[static_cast<std::size_t>(entry.bundleIndex)];
    // Local identifiers are 64-bit: printed whole, so a large one is never shown truncated.
    const long long localIdentifier = static_cast<long long>(entry.localIdentifier);
    // The new object's type must be exactly the captured type; a mismatch logs both type names and
    // offers nothing.
    if (type != entry.type)
    {
        ErrorString(Format("Object at local file identifier %lld in asset bundle with internal name '%s' was of type "
                           "'%s', but in the patch asset bundle is of type '%s'",
                           localIdentifier, internalName.c_str(), entry.type != nullptr ? entry.type->GetName() : "",
                           type != nullptr ? type->GetName() : ""));
        return nullptr;
    }
    // Script behaviours also compare full class names; the expected one is found by the captured
    // hash and is empty when none was recorded.
    if (s_ScriptType.IsExactly(type) && object != nullptr)
    {
        auto recorded = info.m_ScriptClassNames.find(entry.scriptClassHash);
        const core::string expected = recorded != info.m_ScriptClassNames.end() ? recorded->second : core::string();
        const core::string actual = ScriptFullClassName(*object);
        // An empty class name means the script could not be resolved, reported apart from a name
        // mismatch.
        if (actual.empty())
        {
            ErrorString(Format("Could not find MonoScript for MonoBehavior or ScriptableObject at local file identifier "
                               "%lld in asset bundle with internal name '%s'. Expected MonoScript of type '%s'",
                               localIdentifier, internalName.c_str(), expected.c_str()));
            return nullptr;
        }
        if (actual != expected)
        {
            ErrorString(Format("Object at local file identifier %lld in asset bundle with internal name '%s' was of "
                               "type '%s', but in the patch asset bundle is of type '%s'",
                               localIdentifier, internalName.c_str(), expected.c_str(), actual.c_str()));
            return nullptr;
        }
    }
    // On success the new object is recorded against the entry and the captured managed object, or
    // null when it had none, is returned for reuse.
    entry.newObject = object;
    return entry.managedObject.IsEmpty() ? nullptr : entry.managedObject.GetDirectTarget();
}

void BundlePatchInfo::CheckScriptReferencesWereReapplied() const
{
    for (const PatchEntry& entry : m_Entries)
    {
        // Each formerly alive instance ID is dereferenced, which loads any that is not alive after
        // the threaded load.
        if (entry.wasLoaded)
            static_cast<void>(static_cast<Object*>(PPtr<Object>(entry.instanceID)));
    }
}

void PatchAssetBundles(const dynamic_array<AssetBundle*>& bundles, const std::vector<core::string>& patchPaths)
{
    // Bundles and patch paths pair by index; a count mismatch logs both counts and changes
    // nothing.
    if (bundles.size() != patchPaths.size())
    {
        ErrorString(Format("Incorrect number of patch bundles. %d asset bundles were provided, but %d patch bundles "
                           "were",
                           static_cast<int>(bundles.size()), static_cast<int>(patchPaths.size())));
        return;
    }
    dynamic_array<AssetBundle*> copy(bundles, kMemTempAlloc);
    // The snapshot is taken while the bundles are still loaded, since the unloads below destroy
    // their objects.
    BundlePatchInfo* info = PLX_NEW(BundlePatchInfo, kMemTempAlloc)(copy, kMemTempAlloc);
    // Each bundle dies with its objects but keeps its paths, so the instance IDs stay tied to
    // their files and file IDs.
    for (AssetBundle* bundle : copy)
        UnloadAssetBundle(bundle, true, false);

    PersistentManager& manager = GetPersistentManager();
    // Installed before any patch loads, so every object created from a patch bundle consults the
    // snapshot.
    manager.SetPreallocatedScriptingObjectCallback(BundlePatchInfo::GetScriptingObjectPTRCallback, info);
    for (std::size_t i = 0; i < patchPaths.size(); ++i)
    {
        AssetBundleLoadFromFileAsyncOperation* operation =
            PLX_NEW(AssetBundleLoadFromFileAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
        operation->SetPath(patchPaths[i]);
        // Each patch loads synchronously, and the operation is released once the bundle's ID has
        // been read.
        operation->ExecuteSynchronously();
        AssetBundle* patch = dynamic_cast<AssetBundle*>(Object::IDToPointer(operation->GetAssetBundleInstanceID()));
        operation->Release();
        // A path that did not load has logged its own failure.
        if (patch == nullptr)
            continue;
        const core::string& expected = info->GetInternalNames()[i];
        const char* actual = patch->GetName();
        // A patch must carry the internal name of the bundle at its index; otherwise it is logged
        // and unloaded with its objects and paths, while the other patches go on.
        if (std::strcmp(expected.c_str(), actual) != 0)
        {
            ErrorString(Format("Bundle at index %d has internal name '%s', but patch bundle has internal name '%s'",
                               static_cast<int>(i), expected.c_str(), actual));
            UnloadAssetBundle(patch, true, true);
        }
    }

    dynamic_array<int> loaded(kMemTempAlloc);
    info->GetLoadedList(loaded);
    // The formerly alive objects are sorted with the flag false and loaded in one threaded call;
    // an empty list skips the call.
    AssetBundleManager::SortPreloadObjects(loaded, false);
    LoadProgress progress;
    if (!loaded.empty())
        manager.LoadObjectsThreaded(loaded.data(), static_cast<int>(loaded.size()), progress, false);
    info->CheckScriptReferencesWereReapplied();
    // The callback is removed before the hot-reload hook runs.
    manager.SetPreallocatedScriptingObjectCallback(nullptr, nullptr);
    // The hook receives true only after the patched objects have been loaded.
    if (s_AssetHotreload != nullptr)
        s_AssetHotreload(true);
    // Deleting the snapshot gives back its strong handles on the managed objects.
    PLX_DELETE(info, kMemTempAlloc);
}

void SetAssetHotreloadFunction(AssetHotreloadFunction function)
{
    s_AssetHotreload = function;
}
