#pragma once
// The light manager: the list of the lights that are enabled on active game objects (in the
// order they were added), the tracking of their transforms (a light's record follows its
// transform once per frame, not on every change) and the set of distinct falloff tables, each
// shared by every light with the same 13 samples and found by the hash of the samples. Made
// and destroyed with the render settings' class. Main thread only; the tables' counts change
// atomically because records that jobs hold keep them.

#include "runtime/camera/SharedLightData.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/List.h"
#include "runtime/transform/TransformChangeDispatch.h"

#include <vector>

class Light;

class LightManager
{
public:
    typedef LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable> FalloffHandle;
    typedef List<ListNode<Light>> LightList;

    LightManager();
    ~LightManager();
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    static void InitializeClass();
    static void CleanupClass();
    // The transform-change system of lights (position, rotation and scale).
    static TransformChangeSystemHandle kSystemTRS;

    // Moves the light to the end of the list; watches its transform.
    void AddLight(Light& light);
    // Unlinks it when linked; stops watching its transform either way.
    void RemoveLight(Light& light);
    const LightList& GetAllLights() const { return m_Lights; }
    LightList& GetAllLights() { return m_Lights; }
    // The listed lights of the type whose culling mask has the layer's bit, in list order.
    std::vector<Light*> GetLights(LightType type, int layer) const;
    bool IsLightTransformDataUpToDate(const Light& light) const;
    void UpdateAllLightTransformData();

    // A new reference to the shared table for the table's samples (the default table for all
    // zeros or the default's samples). Without a manager the default table.
    static FalloffHandle AddFalloffTable(const SharedLightData::FalloffTable& table);
    // Distinct tables held (tests).
    std::size_t GetFalloffTableCount();

private:
    FalloffHandle AddFalloffTableInternal(const SharedLightData::FalloffTable& table);
    void SortFalloffTables();

    LightList m_Lights;
    dynamic_array<FalloffHandle> m_FalloffTables;
    bool m_FalloffTablesNeedSort;
};

LightManager& GetLightManager();
LightManager* GetLightManagerPtr();
