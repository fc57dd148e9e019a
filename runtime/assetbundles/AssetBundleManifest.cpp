/*
 * Answers name, hash and dependency queries over the manifest's three serialized tables. The
 * tables are keyed by bundle index: the names, the indices with variants, and per-index info
 * holding a hash and a dependency set. A name lookup lowercases the name, turns backslashes into
 * slashes and then scans the name table linearly. Each list handed out is sorted by name, not by
 * index. Transitive dependencies come from an iterative walk with a visited set, so cyclic
 * dependency data still ends.
 */
#include "runtime/assetbundles/AssetBundleManifest.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/RemapPPtrTransfer.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <type_traits>

namespace
{
void SortNames(std::vector<core::string>& names)
{
    std::sort(names.begin(), names.end());
}

// For example, "Data\\UI" becomes "data/ui". Stored names are compared byte for byte, so they
// match only if they are already in this form.
core::string NormalizeBundleName(const core::string& name)
{
    core::string normalized = ToLower(name);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    return normalized;
}
} // namespace

AssetBundleManifest::AssetBundleManifest(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode)
{
    SetHideFlags(kHideAndDontSave);
}

AssetBundleManifest::~AssetBundleManifest() = default;

// An index missing from the name table yields an empty string.
core::string AssetBundleManifest::GetName(int index) const
{
    auto found = AssetBundleNames.find(index);
    return found != AssetBundleNames.end() ? found->second : core::string();
}

void AssetBundleManifest::GetAllAssetBundles(std::vector<core::string>& out) const
{
    out.clear();
    for (const auto& entry : AssetBundleNames)
        out.push_back(entry.second);
    SortNames(out);
}

void AssetBundleManifest::GetAllAssetBundlesWithVariant(std::vector<core::string>& out) const
{
    out.clear();
    for (int index : AssetBundlesWithVariant)
        out.push_back(GetName(index));
    SortNames(out);
}

// Returns the first matching index in map order, or -1 when no stored name matches.
int AssetBundleManifest::GetAssetBundleIndex(const core::string& name) const
{
    const core::string normalized = NormalizeBundleName(name);
    for (const auto& entry : AssetBundleNames)
        if (std::strcmp(entry.second.c_str(), normalized.c_str()) == 0)
            return entry.first;
    return -1;
}

// An unknown name causes a warning. A known name without an info entry returns the default hash
// without a warning.
Hash128 AssetBundleManifest::GetAssetBundleHash(const core::string& name) const
{
    const int index = GetAssetBundleIndex(name);
    if (index == -1)
    {
        WarningString(Format("AssetBundle with name \"%s\" doesn't exist in the AssetBundleManifest.", name.c_str()));
        return Hash128();
    }
    auto found = AssetBundleInfos.find(index);
    return found != AssetBundleInfos.end() ? found->second.AssetBundleHash : Hash128();
}

// The output is cleared first, so an unknown name or a missing info entry leaves it empty.
void AssetBundleManifest::CollectDirectDependencies(const core::string& name, std::vector<core::string>& out) const
{
    out.clear();
    const int index = GetAssetBundleIndex(name);
    if (index == -1)
        return;
    auto found = AssetBundleInfos.find(index);
    if (found == AssetBundleInfos.end())
        return;
    for (int dependency : found->second.AssetBundleDependencies)
        out.push_back(GetName(dependency));
    SortNames(out);
}

// The start index enters visited only if a cycle leads back to it. Every index is pushed at most
// once, which bounds the walk.
void AssetBundleManifest::CollectAllDependenciesRecursively(int index, std::set<int>& visited) const
{
    std::vector<int> work{index};
    while (!work.empty())
    {
        const int current = work.back();
        work.pop_back();
        auto found = AssetBundleInfos.find(current);
        if (found == AssetBundleInfos.end())
            continue;
        // Pushed in reverse so the walk visits dependencies in stored order.
        const std::set<int>& dependencies = found->second.AssetBundleDependencies;
        for (auto it = dependencies.rbegin(); it != dependencies.rend(); ++it)
            if (visited.insert(*it).second)
                work.push_back(*it);
    }
}

void AssetBundleManifest::CollectAllDependencies(const core::string& name, std::vector<core::string>& out) const
{
    out.clear();
    const int index = GetAssetBundleIndex(name);
    if (index == -1)
        return;
    std::set<int> visited;
    CollectAllDependenciesRecursively(index, visited);
    // The start is removed in case a cycle added it, so a bundle never lists itself.
    visited.erase(index);
    for (int dependency : visited)
        out.push_back(GetName(dependency));
    SortNames(out);
}

// The remap pass transfers only the base class; the index tables are read and written only by the
// other transfer functions.
template <class TransferFunction> void AssetBundleManifest::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, RemapPPtrTransfer>)
    {
        transfer.Transfer(AssetBundleNames, "AssetBundleNames");
        transfer.Transfer(AssetBundlesWithVariant, "AssetBundlesWithVariant");
        transfer.Transfer(AssetBundleInfos, "AssetBundleInfos");
    }
}

PLX_IMPLEMENT_SERIALIZE(AssetBundleManifest)
PLX_IMPLEMENT_CLASS(AssetBundleManifest, 290, kClassNoFlags)
