/*
 * Implements an asset bundle's table of contents. Transfer reads or writes the path container, the
 * preload table, the names, the flags and the scene hashes. After every read and every pointer
 * remap, BuildLookupAndNameContainerFromPathContainer derives the bare-name indexes and the
 * instance-ID lookups from m_Container. GetPathRange answers path queries and falls back to bare
 * file names. GetImpl and AppendPreloadSlice work on the entries it finds. m_AssetLookup holds
 * pointers into m_Container's nodes, so it must be rebuilt whenever the container is replaced.
 */
#include "runtime/assetbundles/AssetBundle.h"

#include "runtime/baseclasses/Attributes.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/RemapPPtrTransfer.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"

#include <algorithm>
#include <type_traits>

AssetBundle::AssetBundle(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_PreloadTable(label), m_SceneHashes(kMemHashMap), m_AssetLookup(label),
      m_TypeLookup(label)
{
    SetHideFlags(kHideAndDontSave);
}

AssetBundle::~AssetBundle() = default;

AssetBundle::range AssetBundle::GetPathRange(const core::string& path) const
{
    // The caller's string is copied and backslashes become slashes, so "Assets\Tex\a.png" is
    // looked up as "Assets/Tex/a.png".
    core::string key(path);
    std::replace(key.begin(), key.end(), '\\', '/');
    // Without explicit data layout the key is lower-cased before lookup, so "A.PNG" is searched as
    // "a.png". With explicit layout, case must match exactly.
    if (!m_ExplicitDataLayout)
        key = ToLower(key);
    range found = m_Container.equal_range(key);
    if (found.first != found.second)
        return found;
    // A key containing a slash counts as a path, so it gets no bare-name fallback and the empty
    // range is returned.
    if (key.find('/') != core::string::npos)
        return found;
    // A bare name is tried without extension first, then with it: "a" can hit m_NameContainer,
    // while "a.png" falls through to m_ExtensionNameContainer. Each index is only filled when its
    // path flag is set.
    found = m_NameContainer.equal_range(key);
    if (found.first != found.second)
        return found;
    return m_ExtensionNameContainer.equal_range(key);
}

Object* AssetBundle::GetImpl(const Plenx::Type* type, const core::string& path) const
{
    const range found = GetPathRange(path);
    // Several entries can share one key. They are walked in multimap order, and an entry whose
    // pointer resolves to null is skipped.
    for (iterator it = found.first; it != found.second; ++it)
    {
        Object* object = it->second.asset;
        if (object != nullptr && object->GetType()->IsDerivedFrom(type))
            return object;
    }
    return nullptr;
}

bool AssetBundle::AppendPreloadSlice(const AssetInfo& info, dynamic_array<int>& out) const
{
    // The sum is taken in 64 bits so it cannot wrap. For example, index 2147483000 and size 1000
    // give 2147484000, which the table-size check below refuses.
    const std::int64_t begin = info.preloadIndex;
    const std::int64_t end = begin + static_cast<std::int64_t>(info.preloadSize);
    // An empty slice appends nothing and is accepted whatever its index.
    if (info.preloadSize == 0)
        return true;
    // For a table of 10 entries, index 8 with size 3 ends at 11 and is logged and refused. Index 8
    // with size 2 ends at 10 and appends the IDs at 8 and 9.
    if (begin < 0 || info.preloadSize < 0 || end > static_cast<std::int64_t>(m_PreloadTable.size()))
    {
        ErrorString(Format("The AssetBundle '%s' has a corrupt preload entry (index %d, size %d, table of %zu).",
                           m_AssetBundleName.c_str(), info.preloadIndex, info.preloadSize, m_PreloadTable.size()));
        return false;
    }
    out.reserve(out.size() + static_cast<std::size_t>(info.preloadSize));
    for (std::int64_t i = begin; i < end; ++i)
        out.push_back(m_PreloadTable[static_cast<std::size_t>(i)].GetInstanceID());
    return true;
}

bool AssetBundle::GetPreloadData(int instanceID, dynamic_array<int>& out) const
{
    // Only assets listed in m_Container are in the lookup, keyed by instance ID.
    auto found = m_AssetLookup.find(instanceID);
    if (found == m_AssetLookup.end())
        return false;
    AppendPreloadSlice(*found->second, out);
    return true;
}

bool AssetBundle::GetSceneHash(const core::string& scenePath, core::string& out) const
{
    // The scene path must match exactly, with none of the separator or case normalisation that
    // GetPathRange applies.
    auto found = m_SceneHashes.find(scenePath);
    if (found == m_SceneHashes.end())
        return false;
    out = found->second;
    return true;
}

const Plenx::Type* AssetBundle::GetAssetType(int instanceID) const
{
    auto found = m_TypeLookup.find(instanceID);
    return found != m_TypeLookup.end() ? found->second : nullptr;
}

// Every derived index is cleared first, so repeated calls do not add duplicate entries to the
// multimaps.
void AssetBundle::BuildLookupAndNameContainerFromPathContainer()
{
    m_NameContainer.clear();
    m_ExtensionNameContainer.clear();
    m_AssetLookup.clear();
    m_TypeLookup.clear();
    // IDs are gathered in container order so they can be paired index by index with the types the
    // persistent manager returns.
    dynamic_array<int> ids(kMemTempAlloc);
    ids.reserve(m_Container.size());
    for (const auto& entry : m_Container)
    {
        const int id = entry.second.asset.GetInstanceID();
        ids.push_back(id);
        // With the default flags (both bits set), "assets/tex/a.png" is indexed as "a" in
        // m_NameContainer and as "a.png" in m_ExtensionNameContainer.
        if ((m_PathFlags & kIndexByFileNameWithoutExtension) != 0)
            m_NameContainer.emplace(DeletePathNameExtension(GetLastPathNameComponent(entry.first)), entry.second);
        if ((m_PathFlags & kIndexByFileNameWithExtension) != 0)
            m_ExtensionNameContainer.emplace(GetLastPathNameComponent(entry.first), entry.second);
        // The stored pointer refers to the entry inside m_Container's node. It stays valid until
        // the container is cleared or replaced.
        m_AssetLookup.insert(id, &entry.second);
    }
    // Without a persistent manager the type lookup stays empty, so GetAssetType returns null for
    // every asset.
    if (PersistentManager* manager = GetPersistentManagerPtr())
    {
        dynamic_array<const Plenx::Type*> types(kMemTempAlloc);
        manager->GetSerializedTypes(ids, types);
        // Only as many pairs as the shorter of the two arrays are recorded.
        for (std::size_t i = 0; i < ids.size() && i < types.size(); ++i)
            m_TypeLookup.insert(ids[i], types[i]);
    }
}

void AssetBundle::DebugPrintContents() const
{
    for (const auto& entry : m_Container)
        printf_console("- %s\n", entry.first.c_str());
}

// Version 1 data stored bare object pointers. They are wrapped into AssetInfo with an empty
// preload slice (index 0, size 0), which AppendPreloadSlice accepts and for which it appends
// nothing.
template <class TransferFunction> void AssetBundle::TransferVersion1(TransferFunction& transfer)
{
    std::multimap<core::string, PPtr<Object>> container;
    PPtr<Object> mainAsset;
    transfer.Transfer(container, "m_Container");
    transfer.Transfer(mainAsset, "m_MainAsset");
    m_Container.clear();
    for (const auto& entry : container)
    {
        AssetInfo info;
        info.asset = entry.second;
        m_Container.emplace(entry.first, info);
    }
    m_MainAsset = AssetInfo();
    m_MainAsset.asset = mainAsset;
}

template <class TransferFunction> void AssetBundle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // Older data lacks these fields and keeps these values.
        m_RuntimeCompatibility = 0;
        m_PathFlags = kDefaultPathFlags;
        // Version 1 data ends after the main asset, so the indexes are rebuilt and none of the
        // later fields are read.
        if (transfer.IsOldVersion(1))
        {
            TransferVersion1(transfer);
            BuildLookupAndNameContainerFromPathContainer();
            return;
        }
    }

    transfer.Transfer(m_PreloadTable, "m_PreloadTable");
    transfer.Align();
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_MainAsset, "m_MainAsset");
    transfer.Transfer(m_RuntimeCompatibility, "m_RuntimeCompatibility");

    // The remap pass only rewrites object pointers, so the names, flags and scene hashes are left
    // out of it.
    if constexpr (!std::is_same_v<TransferFunction, RemapPPtrTransfer>)
    {
        core::string name(kMemString);
        std::vector<core::string> dependencies;
        // The ConstantString fields go through plain strings: they are copied out before writing
        // and copied back after reading.
        if (!transfer.IsReading())
        {
            name = m_AssetBundleName.c_str();
            for (const ConstantString& dependency : m_Dependencies)
                dependencies.emplace_back(dependency.c_str());
        }
        transfer.Transfer(name, "m_AssetBundleName");
        transfer.Align();
        transfer.Transfer(dependencies, "m_Dependencies");
        transfer.Align();
        if (transfer.IsReading())
        {
            m_AssetBundleName.assign(name.c_str(), kMemString);
            m_Dependencies.clear();
            m_Dependencies.reserve(dependencies.size());
            for (const core::string& dependency : dependencies)
                m_Dependencies.emplace_back(dependency.c_str());
        }

        transfer.Transfer(m_IsStreamedSceneAssetBundle, "m_IsStreamedSceneAssetBundle");
        transfer.Align();
        // The bool travels as a 32-bit integer, and any nonzero value read back counts as true.
        std::int32_t explicitDataLayout = m_ExplicitDataLayout ? 1 : 0;
        transfer.Transfer(explicitDataLayout, "m_ExplicitDataLayout");
        // When the reader finds no such field, the temporary keeps its initial value, so older
        // data ends with the default flags set above.
        std::int32_t pathFlags = m_PathFlags;
        transfer.Transfer(pathFlags, "m_PathFlags");

        // The hash map is copied into an ordered map, so it is written in sorted key order.
        std::map<core::string, core::string> sceneHashes;
        if (!transfer.IsReading())
            for (const auto& entry : m_SceneHashes)
                sceneHashes.emplace(entry.first, entry.second);
        transfer.Transfer(sceneHashes, "m_SceneHashes");
        if (transfer.IsReading())
        {
            m_ExplicitDataLayout = explicitDataLayout != 0;
            m_PathFlags = static_cast<PathFlags>(pathFlags);
            m_SceneHashes.clear();
            for (const auto& entry : sceneHashes)
                m_SceneHashes.insert(entry.first, entry.second);
        }
    }
    // Reading and remapping both change m_Container's pointers or keys, so the derived indexes
    // must be rebuilt to match.
    if (transfer.IsReading() || std::is_same_v<TransferFunction, RemapPPtrTransfer>)
        BuildLookupAndNameContainerFromPathContainer();
}

PLX_IMPLEMENT_SERIALIZE(AssetBundle)
PLX_CLASS_ATTRIBUTES(AssetBundle, HasNoReferencesAttribute)
PLX_IMPLEMENT_CLASS(AssetBundle, 142, kClassNoFlags)
