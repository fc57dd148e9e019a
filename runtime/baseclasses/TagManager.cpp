/*
 * Keeps the tag and layer names and the sorting layer list of a game manager. Tags are held in two
 * maps, name to number and number to name. Layers are held in a fixed array of names plus a
 * name-to-index map. Construction, `Reset` and every read first install the built-in tags, the
 * built-in layers and a sorting list of only "Default". A read then adds user tags numbered from
 * `kFirstUserTag`, user layers from index 8, and replaces the sorting list. After a read, the
 * "Default" sorting layer (unique ID 0) is ensured and its index recorded. Sorting "values" are
 * list indices taken relative to that index.
 */
#include "runtime/baseclasses/TagManager.h"

#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <type_traits>

namespace
{
// "Default" names the sorting layer with unique ID 0. The second string is returned for IDs and
// values that match no layer.
const char* const kDefaultSortingLayerName = "Default";
const char* const kUnknownSortingLayer = "<unknown layer>";

// Whether a visited field was found in the data: only the safe reader can miss one.
template <class TransferFunction> bool WasPresent(const TransferFunction& transfer)
{
    // Only `SafeBinaryRead` can report a field as absent. For every other transfer this answers
    // true, so absent data is never distinguished there.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        return transfer.DidReadLastProperty();
    else
        return true;
}
} // namespace

// Fills in the defaults at construction, so tag, layer and sorting lookups work before any data is
// loaded.
TagManager::TagManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_SortingLayers(kMemDynamicArray), m_DefaultSortingPosition(0)
{
    RegisterDefaultTagsAndLayerMasks();
}

TagManager::~TagManager()
{
    m_SortingLayers.clear();
}

void TagManager::MainThreadCleanup()
{
    // Empties the maps and names before the base cleanup runs, leaving lookups returning unknown
    // or empty.
    m_TagByName.clear();
    m_NameByTag.clear();
    m_LayerByName.clear();
    for (core::string& name : m_LayerNames)
        name.clear();
    Super::MainThreadCleanup();
}

void TagManager::Reset()
{
    // The base resets first; then the defaults replace any loaded tags, layers and sorting layers.
    Super::Reset();
    RegisterDefaultTagsAndLayerMasks();
}

void TagManager::RegisterDefaultTagsAndLayerMasks()
{
    m_TagByName.clear();
    m_NameByTag.clear();
    m_LayerByName.clear();
    for (core::string& name : m_LayerNames)
        name.clear();
    // Leaves the sorting list as one "Default" entry with unique ID 0 at position 0, so value 0
    // maps to it.
    m_SortingLayers.clear();
    SortingLayerEntry entry;
    entry.name = core::string(kDefaultSortingLayerName, kMemString);
    entry.uniqueID = 0;
    m_SortingLayers.push_back(entry);
    m_DefaultSortingPosition = 0;

    static const struct
    {
        std::uint32_t number;
        const char* name;
    } kTags[] = {{0, "Untagged"}, {1, "Respawn"},     {2, "Finish"}, {3, "EditorOnly"},
                 {5, "MainCamera"}, {7, "GameController"}, {6, "Player"}};
    // Registration goes through maps keyed by number, so the listing order of the tags does not
    // matter. Numbers 4 and 8 upward stay free.
    for (const auto& tag : kTags)
        RegisterTag(tag.number, core::string(tag.name, kMemResource));
    static const struct
    {
        std::uint32_t index;
        const char* name;
    } kLayers[] = {{0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}, {5, "UI"}};
    // Layers 3, 6 and 7 and every user layer stay unnamed.
    for (const auto& layer : kLayers)
        RegisterLayer(layer.index, core::string(layer.name, kMemResource));
}

void TagManager::RegisterTag(std::uint32_t tag, const core::string& name)
{
    // The `insert` keeps the first mapping on a duplicate. A repeated name is logged only when
    // non-empty, so extra empty user tags pass silently in the name map. A repeated number is
    // always logged, and the first name stays.
    if (!m_TagByName.insert(std::make_pair(core::string(name, kMemResource), tag)).second && !name.empty())
        DebugStringToFile("Default GameObject Tag: " + name + " already registered", 0, __FILE__, __LINE__,
                          kLogFlagLog, GetInstanceID());
    if (!m_NameByTag.insert(std::make_pair(tag, core::string(name, kMemResource))).second)
        DebugStringToFile("Default GameObject Tag for name: " + name + " already registered", 0, __FILE__, __LINE__,
                          kLogFlagLog, GetInstanceID());
}

void TagManager::RegisterLayer(std::uint32_t layer, const core::string& name)
{
    if (!m_LayerByName.insert(std::make_pair(core::string(name, kMemResource), layer)).second && !name.empty())
        DebugStringToFile("Default GameObject BitMask: " + name + " already registered", 0, __FILE__, __LINE__,
                          kLogFlagLog, GetInstanceID());
    // The first name given to an index stays, and later ones are only logged. The index must be
    // below `kLayerCount`; the callers in this file keep it there.
    if (!m_LayerNames[layer].empty())
        DebugStringToFile("Default GameObject BitMask for name: " + name + " already registered", 0, __FILE__,
                          __LINE__, kLogFlagLog, GetInstanceID());
    else
        m_LayerNames[layer] = name;
}

// Both name lookups return `kUnknown` for a name never registered.
std::uint32_t TagManager::StringToTag(const core::string& name) const
{
    NameToNumberMap::const_iterator it = m_TagByName.find(name);
    return it != m_TagByName.end() ? it->second : kUnknown;
}

core::string TagManager::TagToString(std::uint32_t tag) const
{
    NumberToNameMap::const_iterator it = m_NameByTag.find(tag);
    return it != m_NameByTag.end() ? it->second : core::string();
}

std::uint32_t TagManager::StringToLayer(const core::string& name) const
{
    NameToNumberMap::const_iterator it = m_LayerByName.find(name);
    return it != m_LayerByName.end() ? it->second : kUnknown;
}

core::string TagManager::LayerToString(std::uint32_t layer) const
{
    // Out of range logs an error and returns "". An unnamed layer in range also returns "",
    // without an error.
    if (layer >= kLayerCount)
    {
        ErrorString("Layer index out of bounds");
        return core::string();
    }
    return m_LayerNames[layer];
}

// ---- Sorting layers ---------------------------------------------------------------------

int TagManager::FindSortingLayerByUniqueID(int id) const
{
    // Linear search. The ID is compared as unsigned, so -1 matches a stored 0xFFFFFFFF.
    for (std::size_t i = 0; i < m_SortingLayers.size(); ++i)
        if (m_SortingLayers[i].uniqueID == static_cast<std::uint32_t>(id))
            return static_cast<int>(i);
    return -1;
}

int TagManager::FindSortingLayerByName(const core::string& name) const
{
    // An empty name never matches, even if a layer has an empty name.
    if (name.empty())
        return -1;
    for (std::size_t i = 0; i < m_SortingLayers.size(); ++i)
        if (m_SortingLayers[i].name == name)
            return static_cast<int>(i);
    return -1;
}

core::string TagManager::GetSortingLayerNameFromUniqueID(int id) const
{
    // ID 0 answers "Default" without searching, whether or not the list holds it.
    if (id == 0)
        return core::string(kDefaultSortingLayerName);
    const int index = FindSortingLayerByUniqueID(id);
    return core::string(index >= 0 ? m_SortingLayers[index].name.c_str() : kUnknownSortingLayer);
}

core::string TagManager::GetSortingLayerNameFromValue(int value) const
{
    // The value is the offset from the default layer's position, computed in 64 bits so adding
    // cannot overflow. Example: with [Back, Default, Front] and position 1, -1 gives Back, 1 gives
    // Front, and 2 lands on index 3, giving "<unknown layer>".
    const std::int64_t index = static_cast<std::int64_t>(value) + m_DefaultSortingPosition;
    if (index < 0 || index >= static_cast<std::int64_t>(m_SortingLayers.size()))
        return core::string(kUnknownSortingLayer);
    return m_SortingLayers[static_cast<std::size_t>(index)].name;
}

int TagManager::GetSortingLayerUniqueIDFromValue(int value) const
{
    const std::int64_t index = static_cast<std::int64_t>(value) + m_DefaultSortingPosition;
    // Out of range gives 0, the default layer's ID.
    if (index < 0 || index >= static_cast<std::int64_t>(m_SortingLayers.size()))
        return 0;
    return static_cast<int>(m_SortingLayers[static_cast<std::size_t>(index)].uniqueID);
}

int TagManager::GetSortingLayerUniqueIDFromName(const core::string& name) const
{
    const int index = FindSortingLayerByName(name);
    return index >= 0 ? static_cast<int>(m_SortingLayers[index].uniqueID) : 0;
}

int TagManager::GetSortingLayerValueFromUniqueID(int id) const
{
    if (id == 0)
        return 0;
    const int index = FindSortingLayerByUniqueID(id);
    // The inverse of the value mapping. Example: Front at index 2 with position 1 gives 1. ID 0
    // and unknown IDs give 0.
    return index >= 0 ? index - m_DefaultSortingPosition : 0;
}

int TagManager::GetSortingLayerValueFromName(const core::string& name) const
{
    const int index = FindSortingLayerByName(name);
    return index >= 0 ? index - m_DefaultSortingPosition : 0;
}

bool TagManager::IsSortingLayerUniqueIDValid(int id) const
{
    // ID 0 counts as valid even when absent from the list.
    return id == 0 || FindSortingLayerByUniqueID(id) >= 0;
}

void TagManager::AddDefaultLayerIfNeeded()
{
    // A missing default is inserted at the front, shifting every other index by one;
    // `FindDefaultLayerIndex` must run after this.
    if (FindSortingLayerByUniqueID(0) >= 0)
        return;
    SortingLayerEntry entry;
    entry.name = core::string(kDefaultSortingLayerName, kMemString);
    entry.uniqueID = 0;
    m_SortingLayers.insert(m_SortingLayers.begin(), entry);
}

void TagManager::FindDefaultLayerIndex()
{
    const int index = FindSortingLayerByUniqueID(0);
    // Falls back to 0 if no entry has ID 0.
    m_DefaultSortingPosition = index >= 0 ? index : 0;
}

// ---- Serialized form -------------------------------------------------------------------------

template <class TransferFunction> void TagManager::TransferLayers(TransferFunction& transfer)
{
    // Version 1 and older store one field per layer, "Builtin Layer j" below 8 and "User Layer j"
    // above. Writing emits the current names. Reading registers only the user layers that were
    // found, since the built-ins come from the defaults.
    if (transfer.IsVersionSmallerOrEqual(1))
    {
        // Older data: one string field per layer.
        for (std::uint32_t j = 0; j < kLayerCount; ++j)
        {
            core::string name(m_LayerNames[j], kMemString);
            const core::string field = j < 8 ? Format("Builtin Layer %d", j) : Format("User Layer %d", j);
            transfer.Transfer(name, field.c_str());
            if (transfer.IsReading() && j >= 8 && WasPresent(transfer))
                RegisterLayer(j, name);
        }
        return;
    }
    // Version 2 stores all names as one list. On reading, the count is clamped to `kLayerCount`
    // and only indices from 8 up are registered. A shorter list leaves the remaining user layers
    // empty.
    dynamic_array<core::string> layers(kMemTempAlloc);
    for (const core::string& name : m_LayerNames)
        layers.push_back(core::string(name, kMemString));
    transfer.Transfer(layers, "layers");
    if (transfer.IsReading() && WasPresent(transfer))
    {
        const std::size_t count = layers.size() < kLayerCount ? layers.size() : kLayerCount;
        for (std::size_t j = 8; j < count; ++j)
            RegisterLayer(static_cast<std::uint32_t>(j), layers[j]);
    }
}

template <class TransferFunction> void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Setting version 2 before anything is read lets `TransferLayers` see the data's own version
    // when reading older data.
    transfer.SetVersion(2);
    // Restores the defaults so the loaded user tags and layers add to the built-ins rather than to
    // stale entries.
    if (transfer.IsReading())
        RegisterDefaultTagsAndLayerMasks();

    dynamic_array<core::string> tags(kMemTempAlloc);
    if (!transfer.IsReading())
    {
        // User tags in ascending number order; a later read numbers them from 20000 again.
        const bool toFile = transfer.HasFlag(kSerializedFileReferences);
        // Walks the user tag range in ascending number order; built-in tags lie below it and are
        // not written.
        for (NumberToNameMap::const_iterator it = m_NameByTag.lower_bound(kFirstUserTag);
             it != m_NameByTag.end() && it->first <= kLastUserTag; ++it)
            if (!(toFile && it->second.empty()))
                tags.push_back(core::string(it->second, kMemString));
    }
    transfer.Transfer(tags, "tags");
    // Tags are numbered by their position in the list, starting at `kFirstUserTag`.
    if (transfer.IsReading() && WasPresent(transfer))
        for (std::size_t i = 0; i < tags.size(); ++i)
            RegisterTag(kFirstUserTag + static_cast<std::uint32_t>(i), tags[i]);

    TransferLayers(transfer);

    // The read list replaces the default sorting list wholesale.
    transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    if (transfer.IsReading())
    {
        // The default must be inserted before its index is recorded, because the insertion shifts
        // the indices.
        AddDefaultLayerIfNeeded();
        FindDefaultLayerIndex();
    }
}

PLX_IMPLEMENT_SERIALIZE(TagManager)
PLX_CLASS_ATTRIBUTES(TagManager, HasNoReferencesAttribute)
PLX_IMPLEMENT_CLASS(TagManager, 78, kClassIsSealed)

TagManager& GetTagManager()
{
    // Assumes the manager slot holds a `TagManager`; `GetTagManagerPtr` checks both presence and
    // type.
    return *static_cast<TagManager*>(GetManagerFromContext(ManagerContext::kTagManager));
}

TagManager* GetTagManagerPtr()
{
    Object* manager = GetManagerPtrFromContext(ManagerContext::kTagManager);
    // Null when the slot is empty or holds an object of another type.
    return manager != nullptr && manager->Is<TagManager>() ? static_cast<TagManager*>(manager) : nullptr;
}
