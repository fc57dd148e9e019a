#pragma once
// The tag manager: the global game manager (context slot 2) that gives names to the
// numbers stored in game objects and renderers: tag numbers, the 32 layer indices, and the
// ordered list of sorting layers that renderers, sorting groups and canvases refer to by
// unique ID and sort by position. Built-in tags and layers 0 to 7 come from the defaults;
// user tags and layers 8 to 31 come from the data. Registration keeps the first entry of a
// name or a number and logs later ones. Name comparisons are exact. Main thread only.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/SerializeMacros.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

struct SortingLayerEntry
{
    core::string name;
    std::uint32_t uniqueID = 1;

    static const char* GetTypeString() { return "SortingLayerEntry"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(uniqueID, "uniqueID");
        transfer.Align();
    }
};

class TagManager : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(TagManager, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()
    TagManager(MemLabelId label, ObjectCreationMode mode);
    ~TagManager() override;

    static constexpr std::uint32_t kUntagged = 0;
    static constexpr std::uint32_t kFirstUserTag = 20000;
    static constexpr std::uint32_t kLastUserTag = 30000;
    static constexpr std::uint32_t kLayerCount = 32;
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;

    void Reset() override;
    void MainThreadCleanup() override;
    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    // The first registration of a name and of a number wins; later ones are logged.
    void RegisterTag(std::uint32_t tag, const core::string& name);
    // The layer must be below 32.
    void RegisterLayer(std::uint32_t layer, const core::string& name);
    // Empties the tables and registers the built-in tags, layers and sorting layer.
    void RegisterDefaultTagsAndLayerMasks();

    // kUnknown for a name no tag has; an empty text for an unknown number.
    std::uint32_t StringToTag(const core::string& name) const;
    core::string TagToString(std::uint32_t tag) const;
    // kUnknown for a name no layer has.
    std::uint32_t StringToLayer(const core::string& name) const;
    // Layers of 32 and above are refused with an error and give an empty text.
    core::string LayerToString(std::uint32_t layer) const;

    // Sorting layers: the value of a layer is its index minus the index of the default
    // layer (unique ID 0), so layers listed before the default one have negative values.
    int GetSortingLayerCount() const { return static_cast<int>(m_SortingLayers.size()); }
    // The caller passes a valid index.
    int GetSortingLayerUniqueID(int index) const { return static_cast<int>(m_SortingLayers[index].uniqueID); }
    // "Default" for 0; "<unknown layer>" when no layer has the ID.
    core::string GetSortingLayerNameFromUniqueID(int id) const;
    // "<unknown layer>" outside the list.
    core::string GetSortingLayerNameFromValue(int value) const;
    // 0 outside the list.
    int GetSortingLayerUniqueIDFromValue(int value) const;
    // 0 for an empty text or no match.
    int GetSortingLayerUniqueIDFromName(const core::string& name) const;
    // 0 for ID 0 and for an unknown ID.
    int GetSortingLayerValueFromUniqueID(int id) const;
    // 0 for an empty text or no match.
    int GetSortingLayerValueFromName(const core::string& name) const;
    bool IsSortingLayerUniqueIDValid(int id) const;
    int GetDefaultSortingPosition() const { return m_DefaultSortingPosition; }

private:
    typedef std::map<core::string, std::uint32_t, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, std::uint32_t>, kMemResourceId>>
        NameToNumberMap;
    typedef std::map<std::uint32_t, core::string, std::less<std::uint32_t>,
                     stl_allocator<std::pair<const std::uint32_t, core::string>, kMemResourceId>>
        NumberToNameMap;

    void AddDefaultLayerIfNeeded();
    void FindDefaultLayerIndex();
    // The index of the first sorting layer with the ID, -1 when none.
    int FindSortingLayerByUniqueID(int id) const;
    int FindSortingLayerByName(const core::string& name) const;
    template <class TransferFunction> void TransferLayers(TransferFunction& transfer);

    NameToNumberMap m_TagByName;
    NumberToNameMap m_NameByTag;
    NameToNumberMap m_LayerByName;
    core::string m_LayerNames[kLayerCount];
    dynamic_array<SortingLayerEntry> m_SortingLayers;
    int m_DefaultSortingPosition;
};

// The manager of context slot 2.
TagManager& GetTagManager();
TagManager* GetTagManagerPtr();
