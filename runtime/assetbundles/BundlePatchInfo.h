#pragma once
// What a bundle patch must carry across the reload of its bundles: for every object of
// every serialized file of the patched bundles, its instance ID, whether it was alive, its
// type and (held strongly, so it survives the unload) its managed object. The persistent
// manager asks GetScriptingObjectPTRCallback for a managed object to reuse while the patch
// bundles' objects are created, so scripts keep their references across the patch.
// Main thread; the callback is consulted on whatever thread creates the objects.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/HashMap.h"
#include "runtime/containers/String.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <cstdint>
#include <vector>

class AssetBundle;
class Object;

class BundlePatchInfo
{
public:
    static constexpr std::uint32_t kScriptClassHashSeed = 0x8F37154B;

    struct PatchEntry
    {
        std::int32_t bundleIndex = 0;
        std::int64_t localIdentifier = 0;
        std::int32_t instanceID = 0;
        bool wasLoaded = false;
        ScriptingGCHandle managedObject;
        const Plenx::Type* type = nullptr;
        std::uint32_t scriptClassHash = 0;
        Object* newObject = nullptr;
    };

    BundlePatchInfo(const dynamic_array<AssetBundle*>& bundles, MemLabelId label);
    ~BundlePatchInfo();
    BundlePatchInfo(const BundlePatchInfo&) = delete;
    BundlePatchInfo& operator=(const BundlePatchInfo&) = delete;

    void GetLoadedList(dynamic_array<int>& out) const;
    const dynamic_array<core::string>& GetInternalNames() const { return m_InternalNames; }
    const dynamic_array<PatchEntry>& GetEntries() const { return m_Entries; }

    static void* GetScriptingObjectPTRCallback(void* userData, int instanceID, const Plenx::Type* type,
                                               Object* object);
    void CheckScriptReferencesWereReapplied() const;

private:
    core::hash_map<int, int> m_InstanceIDIndex;
    dynamic_array<PatchEntry> m_Entries;
    core::hash_map<std::uint32_t, core::string> m_ScriptClassNames;
    dynamic_array<core::string> m_InternalNames;
};

// Replaces the content of loaded bundles in place with new builds read from the paths (one
// per bundle); loaded objects keep their instance IDs and managed objects. The objects whose
// runtime data depends on the patched files are awoken again through the hot-reload hook.
void PatchAssetBundles(const dynamic_array<AssetBundle*>& bundles, const std::vector<core::string>& patchPaths);

// The asset hot reload after a patch (runtime/application/AssetHotreload.h): the engine start
// sets it; main thread. Left null, a patch reloads nothing beyond its bundles.
typedef void (*AssetHotreloadFunction)(bool flag);
void SetAssetHotreloadFunction(AssetHotreloadFunction function);
