/*
 * Keeps the single global light manager: a list of every registered light, a transform-change
 * system that flags lights whose transforms moved, and falloff table handles kept unique by hash.
 * InitializeClass creates the manager and registers the system, and CleanupClass releases the
 * tables, deletes the manager and unregisters the system. AddLight and RemoveLight switch each
 * light's transform interest on or off, so UpdateAllLightTransformData can collect the moved
 * transforms in one pass and refresh those lights' data. Falloff tables are appended unsorted and
 * only sorted and deduplicated when a lookup or a count needs it.
 */
#include "runtime/camera/LightManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/Light.h"
#include "runtime/transform/Transform.h"

#include <algorithm>

// A value of -1 means no system is registered, and every transform path checks it and then does
// nothing or reports the light as stale.
TransformChangeSystemHandle LightManager::kSystemTRS = -1;

namespace
{
LightManager* s_LightManager = nullptr;

Hash128 DefaultTableHash()
{
    EnlightenRuntimeManager* manager = EnlightenRuntimeManager::Get();
    return manager != nullptr ? manager->GetDefaultFalloffTable().GetHash() : Hash128();
}

LightManager::FalloffHandle DefaultTable()
{
    EnlightenRuntimeManager* manager = EnlightenRuntimeManager::Get();
    return manager != nullptr ? manager->GetDefaultFalloffTable() : LightManager::FalloffHandle();
}
} // namespace

LightManager& GetLightManager()
{
    return *s_LightManager;
}

LightManager* GetLightManagerPtr()
{
    return s_LightManager;
}

LightManager::LightManager() : m_FalloffTables(kMemDynamicArray), m_FalloffTablesNeedSort(false) {}

LightManager::~LightManager()
{
    // RemoveFromList unlinks the node, so each pass takes the new first element until the list is
    // empty.
    while (!m_Lights.empty())
        m_Lights.begin()->RemoveFromList();
}

void LightManager::InitializeClass()
{
    // A second call keeps the existing manager and its system registration.
    if (s_LightManager != nullptr)
        return;
    s_LightManager = PLX_NEW(LightManager, kMemRenderer)();
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch)
        kSystemTRS = dispatch->RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest |
                                              TransformChangeDispatch::kGlobalRotationInterest |
                                              TransformChangeDispatch::kGlobalScaleInterest);
}

void LightManager::CleanupClass()
{
    if (s_LightManager == nullptr)
        return;
    s_LightManager->m_FalloffTables.clear();
    PLX_DELETE(s_LightManager, kMemRenderer);
    s_LightManager = nullptr;
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch)
        if (kSystemTRS != -1)
            dispatch->UnregisterSystem(kSystemTRS);
    // The reset lets a later InitializeClass register a fresh system.
    kSystemTRS = -1;
}

void LightManager::AddLight(Light& light)
{
    m_Lights.push_back(light.GetLightListNode());
    if (Transform* transform = light.GetGameObject().QueryTransform())
        if (kSystemTRS != -1)
            TransformChangeDispatch::gTransformChangeDispatch->SetSystemInterested(transform->GetTransformAccess(),
                                                                                   kSystemTRS, true);
}

void LightManager::RemoveLight(Light& light)
{
    light.GetLightListNode().RemoveFromList();
    const GameObject* gameObject = light.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->QueryTransform() : nullptr;
    // Interest is only cleared for a transform that still belongs to a hierarchy.
    if (transform != nullptr && transform->GetTransformHierarchy() != nullptr)
        if (kSystemTRS != -1)
            TransformChangeDispatch::gTransformChangeDispatch->SetSystemInterested(transform->GetTransformAccess(),
                                                                                   kSystemTRS, false);
}

std::vector<Light*> LightManager::GetLights(LightType type, int layer) const
{
    std::vector<Light*> lights;
    // Layers outside 0..31 give a zero bit, so no light matches and the result is empty; layer 5,
    // for example, tests bit 0x20.
    const std::uint32_t bit = layer >= 0 && layer < 32 ? 1u << layer : 0u;
    for (const ListNode<Light>& node : const_cast<LightList&>(m_Lights))
    {
        Light* light = node.GetData();
        if (light->GetLightType() == type && (light->GetLightData().m_CullingMask & bit) != 0)
            lights.push_back(light);
    }
    return lights;
}

bool LightManager::IsLightTransformDataUpToDate(const Light& light) const
{
    // A light outside the manager, or with no system registered, counts as stale, while a light
    // without a transform counts as current.
    if (!light.IsInLightManager() || kSystemTRS == -1)
        return false;
    const Transform* transform = light.GetGameObject().QueryTransform();
    if (transform == nullptr)
        return true;
    const TransformAccess access = transform->GetTransformAccess();
    // The light is current while this system's bit in the changed mask is clear; system 3, for
    // example, tests bit 0x8.
    return (access.hierarchy->systemChanged[access.index] & (1ull << kSystemTRS)) == 0;
}

void LightManager::UpdateAllLightTransformData()
{
    if (kSystemTRS == -1)
        return;
    dynamic_array<TransformAccessReadOnly> changed(kMemTempAlloc);
    // Fetching also clears the flags, so each moved transform is handled once; transforms whose
    // object has no Light are skipped.
    TransformChangeDispatch::gTransformChangeDispatch->GetAndClearChangedTransforms(kSystemTRS, changed);
    for (const TransformAccessReadOnly& access : changed)
    {
        const Transform* transform = access.hierarchy->transforms[access.index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (Light* light = gameObject != nullptr ? gameObject->QueryComponent<Light>() : nullptr)
            light->UpdateLightDataTransforms();
    }
}

// ---- Falloff tables --------------------------------------------------------------------------

LightManager::FalloffHandle LightManager::AddFalloffTable(const SharedLightData::FalloffTable& table)
{
    // Without a manager, every table maps to the default handle.
    if (s_LightManager == nullptr)
        return DefaultTable();
    return s_LightManager->AddFalloffTableInternal(table);
}

LightManager::FalloffHandle LightManager::AddFalloffTableInternal(const SharedLightData::FalloffTable& table)
{
    const float* values = table.GetValues();
    // Only entries 0 to 12 are checked: entry 12 and each sum of entries i, i+4 and i+8 for i from
    // 0 to 3 must all be zero for the table to fall back to the default handle.
    bool allZero = values[12] == 0.0f;
    for (int i = 0; i < 4 && allZero; ++i)
        allZero = values[i] + values[i + 4] + values[i + 8] == 0.0f;
    if (allZero)
        return DefaultTable();

    const Hash128 hash = table.GetHash();
    if (hash == DefaultTableHash())
        return DefaultTable();

    // Sorting first keeps lower_bound valid over a hash-ordered array; a newly added handle is
    // only flagged, and the next lookup sorts it in.
    SortFalloffTables();
    const FalloffHandle* found =
        std::lower_bound(m_FalloffTables.begin(), m_FalloffTables.end(), hash,
                         [](const FalloffHandle& element, const Hash128& key) { return element.GetHash() < key; });
    // An existing handle with the same hash is returned, so equal tables share one handle.
    if (found != m_FalloffTables.end() && found->GetHash() == hash)
        return *found;

    m_FalloffTables.push_back(FalloffHandle::Adopt(PlenxInputLightFalloffTable::Create(values)));
    m_FalloffTablesNeedSort = true;
    return m_FalloffTables.back();
}

void LightManager::SortFalloffTables()
{
    if (!m_FalloffTablesNeedSort)
        return;
    // stable_sort keeps insertion order among equal hashes, so the unique pass below keeps the
    // earliest handle.
    std::stable_sort(m_FalloffTables.begin(), m_FalloffTables.end(),
                     [](const FalloffHandle& a, const FalloffHandle& b) { return a.GetHash() < b.GetHash(); });
    // Equal tables keep the first; the handles of the others are released.
    dynamic_array<FalloffHandle> unique(kMemDynamicArray);
    for (const FalloffHandle& handle : m_FalloffTables)
        if (unique.empty() || unique.back().GetHash() != handle.GetHash())
            unique.push_back(handle);
    m_FalloffTables = unique;
    m_FalloffTablesNeedSort = false;
}

std::size_t LightManager::GetFalloffTableCount()
{
    // Sorting also drops duplicate hashes, so the count is of distinct tables.
    SortFalloffTables();
    return m_FalloffTables.size();
}
