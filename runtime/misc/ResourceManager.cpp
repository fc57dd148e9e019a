/*
 * Answers path and dependency queries over the data that Transfer reads. Path lookups lower the
 * requested path and return the multimap's equal range. Dependency records are sorted by object
 * instance ID after each read, so FindDependencyRecord can binary-search them. WalkDependencies
 * runs a depth-first walk over those records with caller-supplied admit and per-dependency
 * callbacks; FindDependencies and the two preload passes build on it.
 */
#include "runtime/misc/ResourceManager.h"

#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/containers/HashMap.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"

#include <algorithm>

namespace
{
// A dependency record being walked (its index: loading may run code that reads the table)
// and the index of its next dependency.
struct WalkFrame
{
    std::size_t record;
    std::size_t next;
};
} // namespace

ResourceManager::ResourceManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_DependentAssets(kMemResource)
{
}

ResourceManager::~ResourceManager() = default;

ResourceManager::Range ResourceManager::GetPathRange(const core::string& path) const
{
    // Only the bytes A to Z change, so "Tex/Hero" becomes "tex/hero", and non-ASCII bytes keep
    // their value; the copy lives in temporary memory.
    core::string lowered(path, kMemTempAlloc);
    for (std::size_t i = 0; i < lowered.size(); ++i)
        if (lowered[i] >= 'A' && lowered[i] <= 'Z')
            lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
    return m_Container.equal_range(lowered);
}

std::size_t ResourceManager::FindDependencyRecord(int instanceID) const
{
    const Dependency* begin = m_DependentAssets.data();
    const Dependency* end = begin + m_DependentAssets.size();
    // Needs the records sorted by instance ID. With IDs 3, 7 and 9, asking for 7 gives index 1;
    // asking for 8 lands on 9, which does not match, so the result is kNoRecord. Among equal IDs
    // the first is found.
    const Dependency* found = std::lower_bound(
        begin, end, instanceID, [](const Dependency& record, int id) { return record.m_Object.GetInstanceID() < id; });
    return found != end && found->m_Object.GetInstanceID() == instanceID ? static_cast<std::size_t>(found - begin)
                                                                         : kNoRecord;
}

bool ResourceManager::NextDependency(std::size_t record, std::size_t& next, int& dependency) const
{
    // Both bounds are checked on every call, because code run while loading a dependency may
    // change the table between calls.
    if (record >= m_DependentAssets.size())
        return false;
    const dynamic_array<PPtr<Object>>& dependencies = m_DependentAssets[record].m_Dependencies;
    if (next >= dependencies.size())
        return false;
    dependency = dependencies[next++].GetInstanceID();
    return true;
}

template <class Admit, class OnDependency>
void ResourceManager::WalkDependencies(int instanceID, Admit admit, OnDependency onDependency) const
{
    dynamic_array<WalkFrame> stack(kMemTempAlloc);
    auto visit = [&](int id)
    {
        if (!admit(id))
            return;
        const std::size_t record = FindDependencyRecord(id);
        if (record != kNoRecord)
            stack.push_back(WalkFrame{record, 0});
    };
    visit(instanceID);
    while (!stack.empty())
    {
        int dependency = 0;
        // The top frame is read afresh on each turn, and its next index advances only when a
        // dependency is returned.
        if (!NextDependency(stack.back().record, stack.back().next, dependency))
        {
            stack.pop_back();
            continue;
        }
        // The callback sees every listing, including repeats and dependencies that admit then
        // rejects; only admitted objects that have a record are expanded.
        onDependency(dependency);
        visit(dependency);
    }
}

void ResourceManager::FindDependencies(int instanceID, dynamic_array<int>& ids) const
{
    // A set beside the list keeps the test for repeats constant-time on large closures.
    core::hash_map<int, bool> listed(kMemTempAlloc);
    // Seeding the set with the IDs already present means such an ID is neither appended again nor
    // expanded, and that includes the start object.
    for (int id : ids)
        listed.insert(id, true);
    WalkDependencies(
        instanceID,
        [&](int id)
        {
            // A repeat stops here, which ends cycles: in A to B to A, the second A is neither
            // listed nor expanded.
            if (!listed.insert(id, true).second)
                return false;
            ids.push_back(id);
            return true;
        },
        [](int) {});
}

void ResourceManager::PreloadDependencyPass(int instanceID, bool scriptsOnly)
{
    core::hash_map<int, bool> visited(kMemTempAlloc);
    // The script asset's class lies above the settings: found by name.
    static const TypeByName s_ScriptType("MonoScript");
    WalkDependencies(
        instanceID, [&](int id) { return visited.insert(id, true).second; },
        [&](int dependency)
        {
            bool load = !scriptsOnly;
            if (scriptsOnly)
            {
                const Object* loaded = Object::IDToPointer(dependency);
                // For an object not yet loaded, the type is asked of the persistent manager, so
                // the test itself loads nothing.
                const Plenx::Type* type =
                    loaded != nullptr ? loaded->GetType() : GetPersistentManager().GetSerializedType(dependency);
                load = s_ScriptType.IsExactly(type);
            }
            if (load)
                (void)PPtr<Object>(dependency).ForceLoadPtr();
        });
}

void ResourceManager::PreloadDependencies(int instanceID)
{
    // Scripts first: the objects that use them read their classes when they load.
    PreloadDependencyPass(instanceID, true);
    PreloadDependencyPass(instanceID, false);
}

void ResourceManager::SortDependencies()
{
    // Stable, so records sharing an ID keep their stored order, and the lookup finds the first of
    // them.
    std::stable_sort(m_DependentAssets.begin(), m_DependentAssets.end(),
                     [](const Dependency& a, const Dependency& b)
                     { return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID(); });
}

template <class TransferFunction> void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_DependentAssets, "m_DependentAssets");
    // Sorting after each read restores the order that the binary search in FindDependencyRecord
    // needs.
    if (transfer.IsReading())
        SortDependencies();
}

PLX_IMPLEMENT_SERIALIZE(ResourceManager)
PLX_CLASS_ATTRIBUTES(ResourceManager, HasNoReferencesAttribute)
PLX_IMPLEMENT_CLASS(ResourceManager, 147, kClassNoFlags)
